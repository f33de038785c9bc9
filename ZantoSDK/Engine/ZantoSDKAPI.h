#pragma once

#include <ZantoSDK/ZantoCustomConfig.h>
#include <ZantoSDK/ZantoGlobal.h>
#include <ZantoSDK/ZantoSDKNotifier.h>
#include <ZantoSDK/ZantoSocketServerDelegate.h>

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

class QWidget;
namespace ZantoPlatform {
class ViewController;
}

// The host's entry to the component. Call everything on the GUI thread of a
// running QApplication; completions and delegate callbacks arrive there too.
// A call from any other thread is refused with a log line: it does nothing
// and answers false, an empty text or null (a completion is called at once,
// on the calling thread, with an empty id; a screen handed in is not adopted).
//
// Order: the application-state hooks and the device token may come at any
// time; then one of the initialise calls (the outcome is the delegate's
// initSDKSuccess or initSDKError); after success, optionally
// setDefaultConfig; then identifier mapping and login.
class ZANTOSDK_EXPORT ZantoSDKAPI
{
public:
    ZantoSDKAPI() = delete;

    // Keeps the push device token (hexadecimal text) for the next push
    // binding. `error` is the registration's error text, empty when there was
    // none. An empty push version answers false and keeps nothing; otherwise
    // the answer is whether no error was given.
    static bool registerDeviceToken(const QString &deviceToken, const QString &error, const QString &pushVersion);

    // The application came to the foreground / went to the background. A
    // desktop host calls these when its window is shown or hidden (not on
    // every focus change).
    static void applicationDidBecomeActive();
    static void applicationDidEnterBackground();

    // Initialise against the built-in development or test open API (see
    // ZantoSDKSettings); each returns the base URL it used.
    static QString initSDKEnvDev(ZantoSocketServerDelegate *delegate, const QString &mapType, bool enableLog);
    static QString initSDKEnvTest(ZantoSocketServerDelegate *delegate, const QString &mapType, bool enableLog);
    // Initialise against the open API at `openAPI` (scheme, host and port).
    // Needs the host's own secrets (ZantoSDKSettings): while one still has
    // its development default, the start-up fails with
    // ZantoSDKErrorCode::InitHostSecretsMissing.
    //
    // Each initialise call makes `delegate` the one delegate (held weakly:
    // once deleted it receives nothing); a different delegate replaces the
    // earlier one, which hears nothing more (the log says so).
    static void initSDKEnvRelease(ZantoSocketServerDelegate *delegate, const QString &mapType,
                                  const QString &openAPI, bool enableLog);

    // Every callback as a Qt signal, for as many listeners as the host has,
    // beside the delegate (which hears each callback first). The same object
    // on every call, alive as long as the process; null off the GUI thread.
    static ZantoSDKNotifier *notifier();

    // Copies the options the host set; keeps no reference.
    static void setDefaultConfig(const ZantoCustomConfig &config);

    // The platform user id of a host user id (with the initialisation's map
    // type); empty when it cannot be found (sdkError says why).
    static void getQevUserIdByAppUserId(const QString &appUserId,
                                        std::function<void(const QString &qevUserId)> complete);

    // The result arrives as socketServerConnected(); with push wanted, also
    // pushServerBind().
    static void loginToSocketServer(const QString &qevUserId, const QString &nickName, const QString &headIcon,
                                    bool enableSocket, bool enablePush);
    // Ends the session: push unbound, the connection closed, the
    // component's screens closed and the lists emptied of the user.
    static void logoutFromSocketServer();

    // Reports every session of the user through messageNumChangeCallback().
    static void asyncUpdateMessageData();
    // The host's answer to innerActionClick(): accepted and ignored.
    static void innerActionClickCallback(qint64 actionType, const QVariantMap &actionPrama);
    // Sends the application's unread count (badge number) to the push service.
    static void updateUnreads(qint64 unreads);

    // ---- pages. `screen` is the host screen a page opens from (a
    // ZantoPlatform::ViewController on the host's window); screens handed in
    // to be shown are adopted.

    // Routes a tapped push notification ("pushNoticeParamJson": a map or
    // JSON text of one) to its conversation or list page; with `toast`, a
    // payload that opens nothing says why.
    static void handleRemoteNotification(const QVariantMap &userInfo, ZantoPlatform::ViewController *screen,
                                         bool toast);
    // The conversation list (session type 5) or a notice channel's list
    // embedded in `host`, its view at `viewHeight`; the same page again on
    // later calls for the same host and type. The host places the view.
    static QWidget *getMessagePageView(ZantoPlatform::ViewController *host, const QString &sessionTitle,
                                       qint64 sessionType, const QString &sessionTypeId, double viewHeight);
    // The embedded page's view after a refresh; null when `host` holds none.
    static QWidget *refreshMessagePageView(ZantoPlatform::ViewController *host, qint64 sessionType);
    // The list page presented whole over `screen`.
    static void gotoMessagePage(ZantoPlatform::ViewController *screen, const QString &sessionTitle,
                                qint64 sessionType, const QString &sessionTypeId);
    // A conversation with a host user (mapped with the initialisation's map
    // type) or a platform user, presented over `screen`; with a map type
    // given, pushed onto the screen's navigation.
    static void gotoSingleChatPageToAppUserId(ZantoPlatform::ViewController *screen, const QString &toAppUserId,
                                              const QString &toNickName, const QString &logoUrl);
    static void gotoSingleChatPageToQevUserId(ZantoPlatform::ViewController *screen, const QString &toQevUserId,
                                              const QString &toNickName, const QString &logoUrl);
    static void gotoSingleChatPageMapType(ZantoPlatform::ViewController *screen, const QString &mapType,
                                          const QString &toAppUserId, const QString &toNickName,
                                          const QString &logoUrl);
    // The same for groups.
    static void gotoGroupChatPageAppGroupId(ZantoPlatform::ViewController *screen, const QString &appGroupId,
                                            qint64 appGroupType, const QString &groupName, const QString &logoUrl);
    static void gotoGroupChatPageQevGroupId(ZantoPlatform::ViewController *screen, const QString &qevGroupId,
                                            const QString &groupName, const QString &logoUrl);
    static void gotoGroupChatPageMapType(ZantoPlatform::ViewController *screen, const QString &mapType,
                                         const QString &appGroupId, qint64 appGroupType, const QString &groupName,
                                         const QString &logoUrl);
    // A web page over `screen`. `params`: "hideNavigationBar" (default
    // false), "hideRightButton" (default true); `headParams`: extra request
    // headers.
    static void gotoWebviewPage(ZantoPlatform::ViewController *screen, const QString &linkUrl,
                                const QVariantMap &params);
    static void gotoWebviewPage(ZantoPlatform::ViewController *screen, const QString &linkUrl,
                                const QVariantMap &params, const QVariantMap &headParams);
    // Shows a host screen inside the component's navigation over `screen`.
    static void presentViewController(ZantoPlatform::ViewController *screen, ZantoPlatform::ViewController *toShow);
    // Goes back one screen in what `screen` presents (closing it at its
    // root); false when it presents nothing.
    static bool popViewController(ZantoPlatform::ViewController *screen);
    // The component's log files.
    static void gotoLogPage(ZantoPlatform::ViewController *screen);
};
