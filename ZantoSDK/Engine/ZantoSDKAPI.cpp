/*
 * Public entry points of the component: each checks that it runs on the GUI thread, then forwards
 * to the one process-wide socket server. A call from another thread, or before a QCoreApplication
 * exists, is logged and returns false, null or nothing without reaching the server. The three
 * environment setups share initialise, which installs the host delegate and log setting and, for a
 * release setup, refuses to start while built-in secrets remain. The message-page calls turn the
 * controller the server returns into a widget through the registered page openers.
 */
#include "Engine/ZantoSDKAPI.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoSDKSettings.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoPageOpeners.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/ZantoSocketServer.h"
#include "Core/ZantoLog.h"
#include "Engine/ZantoSDKNotifier.h"
#include "Engine/internal/ZantoHostErrors.h"
#include "Platform/ApplicationState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every public call reaches the same shared server through here.
ZantoSocketServer *session()
{
    return ZantoSocketServer::sharedSocketServer();
}

// The component lives on the GUI thread: a call from elsewhere would build
// its objects on a thread without their event loop, or race the GUI thread.
bool onGuiThread(const char *call)
{
    // With no application object there is no GUI thread to compare against, so the call is refused
    // as well.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return true;
    // The macro passes the caller's __func__, the bare name, so a loginToSocketServer call from a
    // worker logs "ZantoSDKAPI::loginToSocketServer refused: called off the GUI thread".
    ZLOG_ERROR(u"ZantoSDKAPI::%1 refused: %2"_s.arg(QLatin1StringView(call),
                                                    app ? u"called off the GUI thread"_s
                                                        : u"no QApplication runs"_s));
    return false;
}

void initialise(ZantoSocketServerDelegate *delegate, const QString &mapType, const QString &openAPI,
                bool enableLog, bool release)
{
    ZantoSocketServer *server = session();
    ZantoSocketServerDelegate *previous = server->delegate();
    // A different earlier delegate is warned about; passing the same one again is silent, and
    // passing null after one also warns and then sets null.
    if (previous && previous != delegate) {
        ZLOG_WARN(u"initialise: the host delegate was replaced; the earlier one hears no callback any more "
                  "(several listeners: ZantoSDKAPI::notifier())"_s);
    }
    // The delegate and log setting are applied before the release check, so they stay set even
    // when startup is refused.
    server->setDelegate(delegate);
    server->setEnableLog(enableLog);
    if (release) {
        // The built-in secrets are public development values: a release
        // build signing and encrypting with them would be open to anyone.
        const QStringList missing = ZantoSDKSettings::builtInSecrets();
        if (!missing.isEmpty()) {
            ZLOG_ERROR(u"initSDKEnvRelease refused: the host's own %1 not set"_s.arg(missing.join(u", "_s)));
            server->refuseStartup(ZantoSDKErrorCode::InitHostSecretsMissing,
                                  ZantoHostErrors::text(ZantoSDKErrorCode::InitHostSecretsMissing));
            // Returns before initSDKEnvironment, so the server is never set up with the requested
            // address.
            return;
        }
    }
    server->initSDKEnvironment(mapType, openAPI);
}

} // namespace

// __VA_ARGS__ is the refusal value, empty for void calls; do-while(false) lets the macro stand as
// one statement, even under an unbraced if.
#define ZANTO_GUI_THREAD_OR_RETURN(...)                                                                                \
    do {                                                                                                               \
        if (!onGuiThread(__func__))                                                                                    \
            return __VA_ARGS__;                                                                                        \
    } while (false)

bool ZantoSDKAPI::registerDeviceToken(const QString &deviceToken, const QString &error, const QString &pushVersion)
{
    ZANTO_GUI_THREAD_OR_RETURN(false);
    // An empty push version refuses before anything is stored; otherwise the version is stored
    // before the token is registered, and the server's answer is returned.
    if (pushVersion.isEmpty())
        return false;
    session()->setPushVersion(pushVersion);
    return session()->registerDeviceToken(deviceToken, error);
}

void ZantoSDKAPI::applicationDidBecomeActive()
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // A desktop has no system that moves the application: these calls do.
    ZantoPlatform::ApplicationState::shared()->setState(ZantoPlatform::ApplicationState::State::Active);
    // The state already reads Active when the session hears of it; entering background runs in the
    // reverse order.
    session()->applicationDidBecomeActive();
}

void ZantoSDKAPI::applicationDidEnterBackground()
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // The session handles the change while the state still reads Active; only then does the state
    // switch and the notification go out.
    session()->applicationDidEnterBackground();
    ZantoPlatform::ApplicationState::shared()->setState(ZantoPlatform::ApplicationState::State::Background);
    ZantoCommonUtil::postNotificationName(ZantoDidEnterBackgroundNotification);
}

QString ZantoSDKAPI::initSDKEnvDev(ZantoSocketServerDelegate *delegate, const QString &mapType, bool enableLog)
{
    ZANTO_GUI_THREAD_OR_RETURN(QString());
    // The development address from settings, returned to the caller; a refused call returns a null
    // string instead.
    const QString url = ZantoSDKSettings::devOpenAPI();
    initialise(delegate, mapType, url, enableLog, false);
    return url;
}

QString ZantoSDKAPI::initSDKEnvTest(ZantoSocketServerDelegate *delegate, const QString &mapType, bool enableLog)
{
    ZANTO_GUI_THREAD_OR_RETURN(QString());
    // Same as the development setup, with the test address.
    const QString url = ZantoSDKSettings::testOpenAPI();
    initialise(delegate, mapType, url, enableLog, false);
    return url;
}

void ZantoSDKAPI::initSDKEnvRelease(ZantoSocketServerDelegate *delegate, const QString &mapType,
                                    const QString &openAPI, bool enableLog)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // The address comes from the host, and only this setup checks for built-in secrets.
    initialise(delegate, mapType, openAPI, enableLog, true);
}

ZantoSDKNotifier *ZantoSDKAPI::notifier()
{
    // Null when refused, so a caller on the wrong thread gets no notifier to connect to.
    ZANTO_GUI_THREAD_OR_RETURN(nullptr);
    return session()->notifier();
}

void ZantoSDKAPI::setDefaultConfig(const ZantoCustomConfig &config)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->setDefaultConfig(config);
}

void ZantoSDKAPI::getQevUserIdByAppUserId(const QString &appUserId,
                                          std::function<void(const QString &qevUserId)> complete)
{
    // Cannot use the macro: the callback must still be answered before returning.
    if (!onGuiThread(__func__)) {
        // Called exactly once on every path; here, where it was asked.
        if (complete)
            complete(QString());
        return;
    }
    // The callback is moved on to the server call.
    session()->getQevUserIdByAppUserId(appUserId, std::move(complete));
}

void ZantoSDKAPI::loginToSocketServer(const QString &qevUserId, const QString &nickName, const QString &headIcon,
                                      bool enableSocket, bool enablePush)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // Both flags and all three texts pass straight through; nothing is checked here.
    session()->loginToSocketServer(qevUserId, nickName, headIcon, enableSocket, enablePush);
}

void ZantoSDKAPI::logoutFromSocketServer()
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->logoutFromSocketServer();
}

void ZantoSDKAPI::asyncUpdateMessageData()
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->asyncUpdateMessageData();
}

void ZantoSDKAPI::innerActionClickCallback(qint64 actionType, const QVariantMap &actionPrama)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // Passed on unchanged; the action type is not checked here.
    session()->innerActionClickCallback(actionType, actionPrama);
}

void ZantoSDKAPI::updateUnreads(qint64 unreads)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // Any count, negative included, is passed on unchecked.
    session()->updateUnreads(unreads);
}

void ZantoSDKAPI::handleRemoteNotification(const QVariantMap &userInfo, ZantoPlatform::ViewController *screen,
                                           bool toast)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // screen and toast are passed on; this layer opens and shows nothing itself.
    session()->handleRemoteNotification(userInfo, screen, toast);
}

QWidget *ZantoSDKAPI::getMessagePageView(ZantoPlatform::ViewController *host, const QString &sessionTitle,
                                         qint64 sessionType, const QString &sessionTypeId, double viewHeight)
{
    ZANTO_GUI_THREAD_OR_RETURN(nullptr);
    // The server finds or reuses the page controller; this layer only turns it into a widget.
    ZantoPlatform::ViewController *page
        = session()->getMessagePageView(host, sessionTitle, sessionType, sessionTypeId, viewHeight);
    // Without registered page openers no widget can be made, so the call returns null even when a
    // page exists.
    const std::shared_ptr<ZantoPageOpeners> pages = ZantoSessionUiHooks::pageOpeners();
    // The height applies on every call, to a reused page too.
    return page && pages ? pages->pageView(page, viewHeight) : nullptr;
}

QWidget *ZantoSDKAPI::refreshMessagePageView(ZantoPlatform::ViewController *host, qint64 sessionType)
{
    ZANTO_GUI_THREAD_OR_RETURN(nullptr);
    ZantoPlatform::ViewController *page = session()->refreshMessagePageView(host, sessionType);
    const std::shared_ptr<ZantoPageOpeners> pages = ZantoSessionUiHooks::pageOpeners();
    // std::nullopt leaves the page's height as it is; null when the host holds no page of that
    // type or no openers are registered.
    return page && pages ? pages->pageView(page, std::nullopt) : nullptr;
}

void ZantoSDKAPI::gotoMessagePage(ZantoPlatform::ViewController *screen, const QString &sessionTitle,
                                  qint64 sessionType, const QString &sessionTypeId)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // Opens the list page whole rather than embedding it; returns nothing, so a refusal shows only
    // in the log.
    session()->gotoMessagePage(screen, sessionTitle, sessionType, sessionTypeId);
}

// The three single-chat forms differ only in the id they take: an app user id, a platform id, or
// an app user id with a map type.
void ZantoSDKAPI::gotoSingleChatPageToAppUserId(ZantoPlatform::ViewController *screen, const QString &toAppUserId,
                                                const QString &toNickName, const QString &logoUrl)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoSingleChatPageToAppUserId(screen, toAppUserId, toNickName, logoUrl);
}

void ZantoSDKAPI::gotoSingleChatPageToQevUserId(ZantoPlatform::ViewController *screen, const QString &toQevUserId,
                                                const QString &toNickName, const QString &logoUrl)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoSingleChatPageToQevUserId(screen, toQevUserId, toNickName, logoUrl);
}

void ZantoSDKAPI::gotoSingleChatPageMapType(ZantoPlatform::ViewController *screen, const QString &mapType,
                                            const QString &toAppUserId, const QString &toNickName,
                                            const QString &logoUrl)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoSingleChatPageMapType(screen, mapType, toAppUserId, toNickName, logoUrl);
}

// Group chats come in the same three forms, the app-id forms also carrying the group type.
void ZantoSDKAPI::gotoGroupChatPageAppGroupId(ZantoPlatform::ViewController *screen, const QString &appGroupId,
                                              qint64 appGroupType, const QString &groupName, const QString &logoUrl)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoGroupChatPageAppGroupId(screen, appGroupId, appGroupType, groupName, logoUrl);
}

void ZantoSDKAPI::gotoGroupChatPageQevGroupId(ZantoPlatform::ViewController *screen, const QString &qevGroupId,
                                              const QString &groupName, const QString &logoUrl)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoGroupChatPageQevGroupId(screen, qevGroupId, groupName, logoUrl);
}

void ZantoSDKAPI::gotoGroupChatPageMapType(ZantoPlatform::ViewController *screen, const QString &mapType,
                                           const QString &appGroupId, qint64 appGroupType,
                                           const QString &groupName, const QString &logoUrl)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoGroupChatPageMapType(screen, mapType, appGroupId, appGroupType, groupName, logoUrl);
}

void ZantoSDKAPI::gotoWebviewPage(ZantoPlatform::ViewController *screen, const QString &linkUrl,
                                  const QVariantMap &params)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // Without head parameters; the overload below passes them as well.
    session()->gotoWebviewPage(screen, linkUrl, params);
}

void ZantoSDKAPI::gotoWebviewPage(ZantoPlatform::ViewController *screen, const QString &linkUrl,
                                  const QVariantMap &params, const QVariantMap &headParams)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoWebviewPage(screen, linkUrl, params, headParams);
}

void ZantoSDKAPI::presentViewController(ZantoPlatform::ViewController *screen, ZantoPlatform::ViewController *toShow)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    // Both controllers are passed on as given.
    session()->presentViewController(screen, toShow);
}

bool ZantoSDKAPI::popViewController(ZantoPlatform::ViewController *screen)
{
    ZANTO_GUI_THREAD_OR_RETURN(false);
    // False both when refused off the GUI thread and when the server pops nothing.
    return session()->popViewController(screen);
}

void ZantoSDKAPI::gotoLogPage(ZantoPlatform::ViewController *screen)
{
    ZANTO_GUI_THREAD_OR_RETURN();
    session()->gotoLogPage(screen);
}
