// A tapped e-mail address, phone number or web address in a message: what
// is handed on is built by ZantoLinkTapUrls, never taken as it was tapped.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/internal/ZantoLinkTapUrls.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QUrl>

using namespace Qt::Literals::StringLiterals;
using namespace ZantoLinkTapUrls;

namespace {

// Tags that tell actionSheet which link kind a confirmed sheet belongs to: the e-mail tag composes
// mail, the phone tag places a call, and any other tag does nothing there.
constexpr qint64 kEmailSheetTag = 100;
constexpr qint64 kPhoneSheetTag = 101;

// Reads the "controller" entry of the link's info as a QObject pointer. When the entry is absent
// or holds another type, the result is null, and that null is still passed on to the screens.
QObject *controllerOf(const QVariantMap &info)
{
    return info.value(u"controller"_s).value<QObject *>();
}

} // namespace

// Link types 0 (e-mail) and 2 (phone) first ask the user through an action sheet, whose answer
// comes back in actionSheet. Type 1 opens a web page at once. Any other type is left alone.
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

    // The sheet callbacks may run after this object is gone. The guard makes them skip actionSheet
    // instead of calling a destroyed object.
    const QPointer<ZantoSocketServer> guard(this);
    switch (linkType) {
    case 0:
        // The value is checked here only to decide whether to show the sheet. actionSheet builds
        // the mail URL again from the stored info, so the sheet's text shows the trimmed value
        // while what is opened comes only from mailUrl.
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
        // Only the QUrl that webUrl builds is opened; an empty result stops here.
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

// Only button index 0 goes on. The link value is read again from linkInfo and turned into a URL
// again, so nothing the sheet displayed is handed on.
void ZantoSocketServer::actionSheet(qint64 tag, qint64 buttonIndex, const QVariantMap &linkInfo)
{
    if (buttonIndex != 0)
        return; // "取消"
    // The screens are fetched again because the registered hook may have changed or gone while the
    // sheet was open.
    const std::shared_ptr<ZantoLinkTapScreens> screens = ZantoSessionUiHooks::linkTapScreens();
    if (!screens)
        return;
    const QString linkValue = ZantoValueCoerce::toText(linkInfo.value(u"linkValue"_s));
    if (tag == kEmailSheetTag) {
        const QUrl url = mailUrl(linkValue);
        if (url.isEmpty())
            return;
        // A false result from presentMailComposer shows an alert asking the user to set up a mail
        // account.
        if (!screens->presentMailComposer(controllerOf(linkInfo), url))
            screens->showAlert(u"无邮件账户"_s, u"请设置邮件账户来发送电子邮件"_s, u"好的"_s);
    } else if (tag == kPhoneSheetTag) {
        const QUrl url = phoneUrl(linkValue);
        if (!url.isEmpty())
            screens->openPhoneUrl(url);
    }
}
