#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <memory>

class DemoPushChannel;
class NotificationBanner;
class ViewController;
namespace ZantoPlatform {
class NavigationController;
class Window;
}

// Start-up of the demonstration: builds the window around the main screen,
// hands the push token and the application's activity to the component, and
// routes a tapped notification to the component's pages. Also the colour and
// image helpers of the demonstration's screens.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The one instance of the process (nullptr before it exists).
    static AppDelegate *shared();

    // The application's id; its last part is the push version.
    static constexpr const char *applicationId = "org.example.dorvik";

    bool didFinishLaunching();

    ZantoPlatform::Window *window() const { return m_window; }
    ZantoPlatform::NavigationController *navigationController() const;
    ViewController *mainScreen() const;

    // ---- push stand-in: there is no remote-notification service on a
    // desktop. The token is 32 random bytes kept under the data root; the
    // local platform's push side hands payloads to DemoPushChannel.
    void registerAPNSRemoteNotification();
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token);
    void didFailToRegisterForRemoteNotificationsWithError(const QString &error);
    // Starts fetching the payloads the platform keeps for this device.
    void startPushChannel(const QString &openAPI);
    void stopPushChannel();
    QString deviceToken() const { return m_deviceToken; }

    static QString deviceTokenText(const QByteArray &token);
    static QString getPushVerison(const QString &bundleId = QString::fromLatin1(applicationId));
    static QVariant parseJSON(const QString &text);

    // Entry points of a received notification.
    // In the background it routes; in the foreground it only logs.
    void didReceiveRemoteNotification(const QVariantMap &userInfo, bool applicationActive);
    // A notification arriving in the foreground is shown (the banner).
    void willPresentNotification(const QVariantMap &userInfo);
    // The user tapped a notification.
    void didReceiveNotificationResponse(const QVariantMap &userInfo);
    // Routes "pushNoticeParamJson" to a page; false when it opened nothing.
    bool handleRemoteNotification(const QVariantMap &userInfo);
    NotificationBanner *banner() const;
    // What the last routing opened, for the tour: "<tagCode> <id>".
    QString lastRoute() const { return m_lastRoute; }

    // ---- helpers of the demonstration's screens
    static QColor colorWithString(const QString &text, double alpha = 1.0);
    static QImage imageWithString(const QString &text, const QSize &size = QSize(1, 1));
    // The images the demonstration ships: "icon_checkbox", "icon_checkbox_sel",
    // "img_list_user_default".
    static QPixmap bundleImage(const QString &name, int size);
    // The image server of the default notification logos.
    static QString demoImageServer();

    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void applicationWillTerminate();

private:
    void initCommonUI();
    void setNavigationBarStyle(ZantoPlatform::NavigationController *nav);

    ZantoPlatform::Window *m_window = nullptr;
    std::unique_ptr<ZantoPlatform::Window> m_windowOwner;
    DemoPushChannel *m_push = nullptr;
    QPointer<NotificationBanner> m_banner;
    QString m_deviceToken;
    QString m_lastRoute;
    bool m_active = false;
};
