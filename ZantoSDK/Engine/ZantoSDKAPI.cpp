#include "Engine/ZantoSDKAPI.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoSDKSettings.h"
#include "Engine/ZantoEngineNotifications.h"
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
