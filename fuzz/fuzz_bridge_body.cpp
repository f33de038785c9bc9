// The body of a message a web page posts over the bridge, read as the web
// screen reads it: any text is an object or nothing, every accessor answers,
// and the pictures a page asks to show are web addresses, never more than
// the screen's limit; ids are plain as given, names free of controls and
// broken surrogates.
//
// The input is the body's JSON text (UTF-8).

#include "Core/ZantoRuntimeState.h"
#include "Pages/ZantoBridgeBody.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The log sink would write files: its lines are not what is checked.
    ZantoRuntimeState::setEnableLog(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariantMap> body = ZantoBridgeBody::parse(text);
    check(!body || ZantoBridgeBody::utf8Size(text) <= ZantoBridgeBody::kMaxBodyBytes);
    if (!body)
        return 0;
    // The keys the screen reads.
    for (const QString &key : {QStringLiteral("url"), QStringLiteral("appUserId"), QStringLiteral("apGroupId"),
                               QStringLiteral("quickName"), QStringLiteral("iconUrl"), QStringLiteral("callBack")})
        ZantoBridgeBody::textValue(*body, key);
    for (const QString &key : {QStringLiteral("index"), QStringLiteral("apGroupType")})
        ZantoBridgeBody::integerValue(*body, key);
    for (const QString &key : {QStringLiteral("isHide"), QStringLiteral("hideNavigationBar")})
        ZantoBridgeBody::boolValue(*body, key, true);
    // Ids are refused or kept as given, never rewritten; names never keep a
    // control character or a lone surrogate.
    for (const QString &key : {QStringLiteral("appUserId"), QStringLiteral("apGroupId"), QStringLiteral("mapType")}) {
        if (const std::optional<QString> id = ZantoBridgeBody::idValue(*body, key)) {
            check(ZantoBridgeBody::isPlainId(*id));
            if (const std::optional<QString> text = ZantoBridgeBody::stringValue(*body, key))
                check(*text == *id);
        }
    }
    for (const QString &key : {QStringLiteral("userName"), QStringLiteral("groupName")}) {
        if (const std::optional<QString> name = ZantoBridgeBody::nameValue(*body, key)) {
            for (qsizetype i = 0; i < name->size(); ++i) {
                const QChar c = name->at(i);
                check(c.category() != QChar::Other_Control);
                if (c.isHighSurrogate()) {
                    check(i + 1 < name->size() && name->at(i + 1).isLowSurrogate());
                    ++i;
                } else {
                    check(!c.isLowSurrogate());
                }
            }
        }
    }
    ZantoBridgeBody::isPlainFunctionName(ZantoBridgeBody::textValue(*body, QStringLiteral("callBack")));
    constexpr qsizetype max = 3;
    if (const std::optional<QStringList> urls = ZantoBridgeBody::imageUrls(*body, max)) {
        check(urls->size() <= max);
        for (const QString &url : *urls) {
            const QUrl parsed(url);
            check(ZantoBridgeBody::isWebUrl(parsed));
            check(parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
                  || parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
        }
    }
    return 0;
}
