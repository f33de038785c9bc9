// The addresses a tapped link in a message hands on, and the query-parameter
// reader: whatever the tapped text, a mail URL is "mailto:" and one plain
// recipient, a phone URL "tel:" and digits, a web URL http(s) with a host;
// a parameter's value is a piece of the URL without "&".
//
// The input: byte 0 picks what is tried, the rest is UTF-8 text; for
// getQueryString it is split at the first 0x00 into the URL and the name.

#include "Core/ZantoStringUtil.h"
#include "Engine/internal/ZantoLinkTapUrls.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool onlyIn(const QString &text, const QString &allowed)
{
    for (QChar c : text)
        if (!allowed.contains(c) && !c.isDigit())
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = QString::fromUtf8(rest);
    switch (data[0] % 4) {
    case 0: {
        const QUrl url = ZantoLinkTapUrls::mailUrl(text);
        if (url.isEmpty())
            break;
        check(url.scheme() == QLatin1String("mailto"));
        const QString encoded = url.toString(QUrl::FullyEncoded);
        check(encoded.startsWith(QLatin1String("mailto:")));
        // One recipient: no query, fragment, second address, blank or escape.
        const QString recipient = encoded.mid(7);
        check(recipient.count(QLatin1Char('@')) == 1);
        check(onlyIn(recipient, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._+-@")));
        check(recipient == text.trimmed());
        break;
    }
    case 1: {
        const QUrl url = ZantoLinkTapUrls::phoneUrl(text);
        if (url.isEmpty())
            break;
        const QString encoded = url.toString(QUrl::FullyEncoded);
        check(encoded.startsWith(QLatin1String("tel:")));
        const QString number = encoded.mid(4);
        check(number.size() >= 3 && number.lastIndexOf(QLatin1Char('+')) <= 0);
        check(onlyIn(number, QStringLiteral("+")));
        break;
    }
    case 2: {
        const QUrl url = ZantoLinkTapUrls::webUrl(text);
        if (url.isEmpty())
            break;
        check(url.isValid() && !url.host().isEmpty());
        check(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        // What is handed on reads back with the same scheme and host.
        const QUrl reread(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        check(reread.scheme() == url.scheme() && reread.host() == url.host());
        break;
    }
    default: {
        const qsizetype cut = rest.indexOf('\0');
        const QString address = QString::fromUtf8(cut < 0 ? rest : rest.left(cut));
        const QString name = cut < 0 ? QStringLiteral("id") : QString::fromUtf8(rest.mid(cut + 1));
        const QString value = ZantoStringUtil::getQueryString(address, name);
        if (value.isNull())
            break;
        check(!value.contains(QLatin1Char('&')));
        check(address.contains(value));
        check(address.contains(name + QLatin1Char('='), Qt::CaseInsensitive));
        break;
    }
    }
    return 0;
}
