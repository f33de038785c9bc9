/*
 * Sorts the addresses a page navigates to. isEngineScheme and isLocalScheme read only the
 * lowercased scheme. outsideTarget picks the links that leave the component by matching the text
 * of the fully encoded address, case-sensitively. mayOpenOutside is the separate, stricter check
 * of what may reach the desktop.
 */
#include "Pages/ZantoWebLinks.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

using namespace Qt::Literals::StringLiterals;

namespace ZantoWebLinks {

bool isEngineScheme(const QUrl &url)
{
    static const QStringList engineSchemes{u"http"_s, u"https"_s, u"about"_s, u"data"_s, u"blob"_s, u"file"_s,
                                           u"ftp"_s,  u"qrc"_s,   u"javascript"_s};
    // An empty QUrl passes on the isEmpty test alone.
    return url.isEmpty() || engineSchemes.contains(url.scheme().toLower());
}

bool isLocalScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"file" || scheme == u"qrc";
}

std::optional<QUrl> outsideTarget(const QUrl &url, const QString &paymentScheme)
{
    // Matching runs on the encoded text, so "isExternalLink=1" anywhere in it, query or fragment
    // included, marks the link.
    const QString text = url.toString(QUrl::FullyEncoded);
    // "ms-se" names the app-install scheme; a path such as "/terms-service"
    // is an ordinary link.
    if (text.contains(u"isExternalLink=1"_s) || text.startsWith(u"itms-appss://"_s) || text.startsWith(u"tel:"_s)
        || url.scheme().contains(u"ms-se"_s))
        return url;
    if (text.startsWith(u"alipay://alipayclient/"_s)) {
        QString replaced = text;
        replaced.replace(u"alipays"_s, paymentScheme);
        return QUrl(replaced);
    }
    return std::nullopt;
}

bool mayOpenOutside(const QUrl &url, const QString &paymentScheme)
{
    const QString scheme = url.scheme().toLower();
    const QString text = url.toString();
    // Both patterns are anchored with \z: "tel:+12345" passes, while "tel:123-456" or a trailing
    // newline does not.
    static const QRegularExpression phone(u"^tel:\\+?[0-9]{1,32}\\z"_s);
    static const QRegularExpression mail(u"^mailto:[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\z"_s);
    const QString payment = paymentScheme.toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"tel")
        return phone.match(text).hasMatch();
    if (scheme == u"mailto")
        return mail.match(text).hasMatch();
    // Any other scheme passes only when it equals the payment scheme, both lowercased; with an
    // empty payment scheme, none passes.
    return !payment.isEmpty() && scheme == payment;
}

} // namespace ZantoWebLinks
