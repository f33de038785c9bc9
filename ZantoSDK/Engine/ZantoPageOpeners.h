#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

class QWidget;
namespace ZantoPlatform {
class ViewController;
}

// The component's screens as the session service opens them. The engine
// does not link the screen layers: the screen layer registers an
// implementation through ZantoSessionUiHooks::setPageOpeners, and without one
// every opener logs and shows nothing. GUI thread only.
//
// Screens handed in to be shown (`toShow`, `chatScreen`) are adopted on every
// path: shown, or destroyed when they are not needed.
class ZantoPageOpeners
{
public:
    using ViewController = ZantoPlatform::ViewController;

    virtual ~ZantoPageOpeners() = default;

    // The list page of a session type embedded as a child of `host` (reused
    // and refreshed when `host` already holds one); `host` is remembered.
    virtual ViewController *getMessagePageView(ViewController *host, const QString &sessionTitle,
                                               qint64 sessionType, const QString &sessionTypeId,
                                               double viewHeight) = 0;
    // The embedded page of that type in the remembered host, refreshed; null
    // when `host` is not the remembered one or holds none.
    virtual ViewController *refreshMessagePageView(ViewController *host, qint64 sessionType) = 0;
    // The view of a page, loaded, with the height applied when given.
    virtual QWidget *pageView(ViewController *page, std::optional<double> viewHeight) = 0;
    // The list page whole, over `screen`; forgets the remembered host unless
    // it still embeds a page.
    virtual void gotoMessagePage(ViewController *screen, const QString &sessionTitle, qint64 sessionType,
                                 const QString &sessionTypeId) = 0;

    // A conversation by platform ids: presented over `screen`, or pushed onto
    // its navigation. An empty id logs and opens nothing.
    virtual void gotoSingleChatPage(ViewController *screen, const QString &toQevUserId, const QString &toNickName,
                                    const QString &logoUrl, bool present) = 0;
    virtual void gotoGroupChatPage(ViewController *screen, const QString &qevGroupId, const QString &groupName,
                                   const QString &logoUrl, bool present) = 0;
    // A conversation screen over `screen`, never stacking one conversation
    // twice.
    virtual void gotoChatPage(ViewController *screen, ViewController *chatScreen) = 0;

    // A new drag-back navigation controller with `root`, ready to present.
    virtual ViewController *getNavController(ViewController *root) = 0;
    // From the remembered host (logged and dropped without one).
    virtual void presentViewController(ViewController *toShow) = 0;
    virtual void presentViewController(ViewController *screen, ViewController *toShow) = 0;
    virtual bool popViewController(ViewController *screen) = 0;
    // Closes the component's presented stack; the host then hears
    // exitSDKSuccess.
    virtual void dismissViewController(ViewController *screen, bool animated) = 0;
    // Closes every stack the component presents, at once (the user is
    // gone): the host hears exitSDKSuccess once per stack.
    virtual void closePresentedPages() = 0;
    // Closes, unanswered, every window the component opened for the user
    // outside its screens (pickers, file dialogs, alerts, sheets, menus, the
    // picture viewer): the user's session ended.
    virtual void closeUserWindows() = 0;

    virtual void gotoWebviewPage(ViewController *screen, const QString &linkUrl, const QVariantMap &params,
                                 const std::optional<QVariantMap> &headParams) = 0;
    virtual void gotoLogPage(ViewController *screen) = 0;
    // Records the host's bar states, put back when the stack closes.
    virtual void initAppInfo(ViewController *screen) = 0;
};
