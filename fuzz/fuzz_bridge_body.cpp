// The body of a message a web page posts over the bridge, read as the web
// screen reads it: any text is an object or nothing, every accessor answers,
// and the pictures a page asks to show are web addresses, never more than
// the screen's limit.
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
