#include "Engine/internal/ZantoLinkTapUrls.h"

#include <QtCore/QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace ZantoLinkTapUrls {

// An address with nothing a mail program could read as more than a
// recipient: no query, no separators, no blanks or control characters.
QUrl mailUrl(const QString &address)
{
    static const QRegularExpression pattern(
        uR"(^[A-Za-z0-9._%+\-]{1,64}@[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?)+$)"_s);
    const QString trimmed = address.trimmed();
    if (!pattern.match(trimmed).hasMatch() || trimmed.contains(u'%'))
        return {};
    QUrl url;
    url.setScheme(u"mailto"_s);
    url.setPath(trimmed);
    return url;
}

// Digits (with a leading "+") only; the separators people type are dropped.
// Digits of any script (the text highlights them) are dialled as 0-9.
QUrl phoneUrl(const QString &number)
{
    static const QRegularExpression allowed(uR"(^\+?[0-9 ()\-]{3,32}$)"_s);
    QString trimmed = number.trimmed();
    for (QChar &c : trimmed)
        if (c.unicode() > 0x7f && c.isDigit())
            c = QChar(u'0' + c.digitValue());
    if (!allowed.match(trimmed).hasMatch())
        return {};
    QString digits;
    for (const QChar c : trimmed) {
        if (c.isDigit() || (c == u'+' && digits.isEmpty()))
            digits.append(c);
    }
    if (digits.size() < 3)
        return {};
    QUrl url;
    url.setScheme(u"tel"_s);
    url.setPath(digits);
    return url;
}

// http and https only; an address without a scheme ("www.…", "host.org/doc",
// "host.org:8080") gets "http://", as message texts write them.
QUrl webUrl(const QString &link)
{
    static const QRegularExpression schemePrefix(uR"(^[A-Za-z][A-Za-z0-9+.\-]*:(?!\d))"_s);
    QString text = link.trimmed();
    if (!text.contains(u"://"_s) && !schemePrefix.match(text).hasMatch())
        text.prepend(u"http://"_s);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return {};
    return url;
}

} // namespace ZantoLinkTapUrls
