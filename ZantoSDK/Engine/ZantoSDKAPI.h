#pragma once

#include <ZantoSDK/ZantoCustomConfig.h>
#include <ZantoSDK/ZantoGlobal.h>
#include <ZantoSDK/ZantoSocketServerDelegate.h>

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

// The host's entry to the component. Call everything on the GUI thread of a
// running QApplication; completions and delegate callbacks arrive there too.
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
    // The delegate is held weakly: once deleted it receives nothing.
    static void initSDKEnvRelease(ZantoSocketServerDelegate *delegate, const QString &mapType,
                                  const QString &openAPI, bool enableLog);

    // Copies the options the host set; keeps no reference.
    static void setDefaultConfig(const ZantoCustomConfig &config);

    // The platform user id of a host user id (with the initialisation's map
    // type); empty when it cannot be found.
    static void getQevUserIdByAppUserId(const QString &appUserId,
                                        std::function<void(const QString &qevUserId)> complete);

    // The result arrives as socketServerConnected(); with push wanted, also
    // pushServerBind().
    static void loginToSocketServer(const QString &qevUserId, const QString &nickName, const QString &headIcon,
                                    bool enableSocket, bool enablePush);
    static void logoutFromSocketServer();

    // Reports every session of the user through messageNumChangeCallback().
    static void asyncUpdateMessageData();
    // The host's answer to innerActionClick(): accepted and ignored.
    static void innerActionClickCallback(qint64 actionType, const QVariantMap &actionPrama);
    // Sends the application's unread count (badge number) to the push service.
    static void updateUnreads(qint64 unreads);
};
