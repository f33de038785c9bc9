// A tapped e-mail address, phone number or web address in a message. The
// links come from message text (outside input): only a plain address, plain
// digits or an http(s) address is ever handed on, and mail and phone URLs
// are built here, never taken as they were tapped.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kEmailSheetTag = 100;
constexpr qint64 kPhoneSheetTag = 101;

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
QUrl phoneUrl(const QString &number)
{
    static const QRegularExpression allowed(uR"(^\+?[0-9 ()\-]{3,32}$)"_s);
    const QString trimmed = number.trimmed();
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

// http and https only; an address starting with "www." gets "http://".
QUrl webUrl(const QString &link)
{
    QString text = link.trimmed();
    if (text.startsWith(u"www."_s, Qt::CaseInsensitive))
        text.prepend(u"http://"_s);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return {};
    return url;
}

QObject *controllerOf(const QVariantMap &info)
{
    return info.value(u"controller"_s).value<QObject *>();
}

} // namespace

void ZantoSocketServer::onRecieveClickLinkNotification(const ZantoPlatform::Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap) {
        ZLOG_WARN(u"链接点击通知没有对象，已忽略"_s);
        return;
    }
    const QVariantMap info = notification.object.toMap();
    const qint64 linkType = ZantoValueCoerce::toInteger(info.value(u"linkType"_s));
    const QString linkValue = ZantoValueCoerce::toText(info.value(u"linkValue"_s));
    if (linkType != 0 && linkType != 1 && linkType != 2)
        return; // custom links of the rich text are someone else's
    const std::shared_ptr<ZantoLinkTapScreens> screens = ZantoSessionUiHooks::linkTapScreens();
    if (!screens) {
        ZLOG_WARN(u"没有可以打开链接的界面，已忽略链接(类型%1)"_s.arg(linkType));
        return;
    }

    const QPointer<ZantoSocketServer> guard(this);
    switch (linkType) {
    case 0:
        if (mailUrl(linkValue).isEmpty()) {
            ZLOG_WARN(u"不是有效的邮件地址，已忽略"_s);
            return;
        }
        screens->showActionSheet(u"%1\n可能是一个Email地址，你可以"_s.arg(linkValue.trimmed()), u"发送邮件"_s,
                                 u"取消"_s, [guard, info](qint64 index) {
                                     if (guard)
                                         guard->actionSheet(kEmailSheetTag, index, info);
                                 });
        return;
    case 2:
        if (phoneUrl(linkValue).isEmpty()) {
            ZLOG_WARN(u"不是有效的电话号码，已忽略"_s);
            return;
        }
        screens->showActionSheet(u"%1\n可能是一个电话号码，你可以"_s.arg(linkValue.trimmed()), u"呼叫"_s, u"取消"_s,
                                 [guard, info](qint64 index) {
                                     if (guard)
                                         guard->actionSheet(kPhoneSheetTag, index, info);
                                 });
        return;
    default: {
        const QUrl url = webUrl(linkValue);
        if (url.isEmpty()) {
            ZLOG_WARN(u"只打开http和https网址，已忽略"_s);
            return;
        }
        // Without a screen named, the component's topmost screen shows it.
        screens->pushWebPage(controllerOf(info), url);
        return;
    }
    }
}

void ZantoSocketServer::actionSheet(qint64 tag, qint64 buttonIndex, const QVariantMap &linkInfo)
{
    if (buttonIndex != 0)
        return; // "取消"
    const std::shared_ptr<ZantoLinkTapScreens> screens = ZantoSessionUiHooks::linkTapScreens();
    if (!screens)
        return;
    const QString linkValue = ZantoValueCoerce::toText(linkInfo.value(u"linkValue"_s));
    if (tag == kEmailSheetTag) {
        const QUrl url = mailUrl(linkValue);
        if (url.isEmpty())
            return;
        if (!screens->presentMailComposer(controllerOf(linkInfo), url))
            screens->showAlert(u"无邮件账户"_s, u"请设置邮件账户来发送电子邮件"_s, u"好的"_s);
    } else if (tag == kPhoneSheetTag) {
        const QUrl url = phoneUrl(linkValue);
        if (!url.isEmpty())
            screens->openPhoneUrl(url);
    }
}
