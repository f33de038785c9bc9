#include "Engine/ZantoSDKAPI.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoSDKSettings.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoPageOpeners.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/ApplicationState.h"

namespace {

ZantoSocketServer *session()
{
    return ZantoSocketServer::sharedSocketServer();
}

} // namespace

bool ZantoSDKAPI::registerDeviceToken(const QString &deviceToken, const QString &error, const QString &pushVersion)
{
    if (pushVersion.isEmpty())
        return false;
    session()->setPushVersion(pushVersion);
    return session()->registerDeviceToken(deviceToken, error);
}

void ZantoSDKAPI::applicationDidBecomeActive()
{
    // A desktop has no system that moves the application: these calls do.
    ZantoPlatform::ApplicationState::shared()->setState(ZantoPlatform::ApplicationState::State::Active);
    session()->applicationDidBecomeActive();
}

void ZantoSDKAPI::applicationDidEnterBackground()
{
    session()->applicationDidEnterBackground();
    ZantoPlatform::ApplicationState::shared()->setState(ZantoPlatform::ApplicationState::State::Background);
    ZantoCommonUtil::postNotificationName(ZantoDidEnterBackgroundNotification);
}

QString ZantoSDKAPI::initSDKEnvDev(ZantoSocketServerDelegate *delegate, const QString &mapType, bool enableLog)
{
    const QString url = ZantoSDKSettings::devOpenAPI();
    initSDKEnvRelease(delegate, mapType, url, enableLog);
    return url;
}

QString ZantoSDKAPI::initSDKEnvTest(ZantoSocketServerDelegate *delegate, const QString &mapType, bool enableLog)
{
    const QString url = ZantoSDKSettings::testOpenAPI();
    initSDKEnvRelease(delegate, mapType, url, enableLog);
    return url;
}

void ZantoSDKAPI::initSDKEnvRelease(ZantoSocketServerDelegate *delegate, const QString &mapType,
                                    const QString &openAPI, bool enableLog)
{
    ZantoSocketServer *server = session();
    server->setDelegate(delegate);
    server->setEnableLog(enableLog);
    server->initSDKEnvironment(mapType, openAPI);
}

void ZantoSDKAPI::setDefaultConfig(const ZantoCustomConfig &config)
{
    session()->setDefaultConfig(config);
}

void ZantoSDKAPI::getQevUserIdByAppUserId(const QString &appUserId,
                                          std::function<void(const QString &qevUserId)> complete)
{
    session()->getQevUserIdByAppUserId(appUserId, std::move(complete));
}

void ZantoSDKAPI::loginToSocketServer(const QString &qevUserId, const QString &nickName, const QString &headIcon,
                                      bool enableSocket, bool enablePush)
{
    session()->loginToSocketServer(qevUserId, nickName, headIcon, enableSocket, enablePush);
}

void ZantoSDKAPI::logoutFromSocketServer()
{
    session()->logoutFromSocketServer();
}

void ZantoSDKAPI::asyncUpdateMessageData()
{
    session()->asyncUpdateMessageData();
}

void ZantoSDKAPI::innerActionClickCallback(qint64 actionType, const QVariantMap &actionPrama)
{
    session()->innerActionClickCallback(actionType, actionPrama);
}

void ZantoSDKAPI::updateUnreads(qint64 unreads)
{
    session()->updateUnreads(unreads);
}

void ZantoSDKAPI::handleRemoteNotification(const QVariantMap &userInfo, ZantoPlatform::ViewController *screen,
                                           bool toast)
{
    session()->handleRemoteNotification(userInfo, screen, toast);
}

QWidget *ZantoSDKAPI::getMessagePageView(ZantoPlatform::ViewController *host, const QString &sessionTitle,
                                         qint64 sessionType, const QString &sessionTypeId, double viewHeight)
{
    ZantoPlatform::ViewController *page
        = session()->getMessagePageView(host, sessionTitle, sessionType, sessionTypeId, viewHeight);
    const std::shared_ptr<ZantoPageOpeners> pages = ZantoSessionUiHooks::pageOpeners();
    // The height applies on every call, to a reused page too.
    return page && pages ? pages->pageView(page, viewHeight) : nullptr;
}

QWidget *ZantoSDKAPI::refreshMessagePageView(ZantoPlatform::ViewController *host, qint64 sessionType)
{
    ZantoPlatform::ViewController *page = session()->refreshMessagePageView(host, sessionType);
    const std::shared_ptr<ZantoPageOpeners> pages = ZantoSessionUiHooks::pageOpeners();
    return page && pages ? pages->pageView(page, std::nullopt) : nullptr;
}

void ZantoSDKAPI::gotoMessagePage(ZantoPlatform::ViewController *screen, const QString &sessionTitle,
                                  qint64 sessionType, const QString &sessionTypeId)
{
    session()->gotoMessagePage(screen, sessionTitle, sessionType, sessionTypeId);
}

void ZantoSDKAPI::gotoSingleChatPageToAppUserId(ZantoPlatform::ViewController *screen, const QString &toAppUserId,
                                                const QString &toNickName, const QString &logoUrl)
{
    session()->gotoSingleChatPageToAppUserId(screen, toAppUserId, toNickName, logoUrl);
}

void ZantoSDKAPI::gotoSingleChatPageToQevUserId(ZantoPlatform::ViewController *screen, const QString &toQevUserId,
                                                const QString &toNickName, const QString &logoUrl)
{
    session()->gotoSingleChatPageToQevUserId(screen, toQevUserId, toNickName, logoUrl);
}

void ZantoSDKAPI::gotoSingleChatPageMapType(ZantoPlatform::ViewController *screen, const QString &mapType,
                                            const QString &toAppUserId, const QString &toNickName,
                                            const QString &logoUrl)
{
    session()->gotoSingleChatPageMapType(screen, mapType, toAppUserId, toNickName, logoUrl);
}

void ZantoSDKAPI::gotoGroupChatPageAppGroupId(ZantoPlatform::ViewController *screen, const QString &appGroupId,
                                              qint64 appGroupType, const QString &groupName, const QString &logoUrl)
{
    session()->gotoGroupChatPageAppGroupId(screen, appGroupId, appGroupType, groupName, logoUrl);
}

void ZantoSDKAPI::gotoGroupChatPageQevGroupId(ZantoPlatform::ViewController *screen, const QString &qevGroupId,
                                              const QString &groupName, const QString &logoUrl)
{
    session()->gotoGroupChatPageQevGroupId(screen, qevGroupId, groupName, logoUrl);
}

void ZantoSDKAPI::gotoGroupChatPageMapType(ZantoPlatform::ViewController *screen, const QString &mapType,
                                           const QString &appGroupId, qint64 appGroupType,
                                           const QString &groupName, const QString &logoUrl)
{
    session()->gotoGroupChatPageMapType(screen, mapType, appGroupId, appGroupType, groupName, logoUrl);
}

void ZantoSDKAPI::gotoWebviewPage(ZantoPlatform::ViewController *screen, const QString &linkUrl,
                                  const QVariantMap &params)
{
    session()->gotoWebviewPage(screen, linkUrl, params);
}

void ZantoSDKAPI::gotoWebviewPage(ZantoPlatform::ViewController *screen, const QString &linkUrl,
                                  const QVariantMap &params, const QVariantMap &headParams)
{
    session()->gotoWebviewPage(screen, linkUrl, params, headParams);
}

void ZantoSDKAPI::presentViewController(ZantoPlatform::ViewController *screen, ZantoPlatform::ViewController *toShow)
{
    session()->presentViewController(screen, toShow);
}

bool ZantoSDKAPI::popViewController(ZantoPlatform::ViewController *screen)
{
    return session()->popViewController(screen);
}

void ZantoSDKAPI::gotoLogPage(ZantoPlatform::ViewController *screen)
{
    session()->gotoLogPage(screen);
}
