/*
 * Brings the demonstration up. didFinishLaunching makes or reloads the device token and hands it
 * to ZantoSDKAPI, builds the window with a navigation stack rooted at the main ViewController, and
 * forwards the application's activity changes and its exit. Payloads from DemoPushChannel are
 * shown in a banner while active, or routed at once otherwise. A tapped banner routes through
 * handleRemoteNotification, which checks the payload's receiver against the logged-in user before
 * opening a chat or channel page. The static helpers turn "#rrggbb" text into colours and solid
 * images and draw the bundled icons.
 */
#include "AppDelegate.h"

#include "DemoPushChannel.h"
#include "DorvikLog.h"
#include "NotificationBanner.h"
#include "ViewController.h"

#include <ZantoSDK/Application.h>
#include <ZantoSDK/EdgeInsets.h>
#include <ZantoSDK/NavigationBar.h>
#include <ZantoSDK/ZantoSDKSettings.h>
#include <ZantoSDK/NavigationController.h>
#include <ZantoSDK/Window.h>
#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QRandomGenerator>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::StringLiterals;

namespace {
// Set by the constructor; as a QPointer it reads nullptr once the instance is destroyed.
QPointer<AppDelegate> s_shared;

// Only a value held as a string counts: a number stored under the key gives an empty string, not
// its digits.
QString text(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_push(new DemoPushChannel(this))
{
    s_shared = this;
    connect(m_push, &DemoPushChannel::notificationReceived, this, [this](const QVariantMap &userInfo) {
        // The desktop application is in the foreground while it fetches:
        // the notification is presented, and routed when tapped.
        if (m_active)
            willPresentNotification(userInfo);
        else
            didReceiveRemoteNotification(userInfo, false);
    });
}

AppDelegate::~AppDelegate() = default;

AppDelegate *AppDelegate::shared()
{
    return s_shared;
}

bool AppDelegate::didFinishLaunching()
{
    // The shipped page lives in a static library's resources.
    Q_INIT_RESOURCE(dorvik);
    // Fills m_deviceToken, which startPushChannel passes on; it stays empty when the token could
    // not be kept.
    registerAPNSRemoteNotification();
    initCommonUI();
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Losing focus alone is not the background: only hidden windows.
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                applicationDidEnterBackground();
        });
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    }
    connect(ZantoPlatform::Application::shared(), &ZantoPlatform::Application::applicationIconBadgeNumberChanged,
            this, [this](qint64 number) {
                // The badge number shows in the title, so 3 gives "Dorvik (3)"; 0 or less restores
                // the plain title.
                if (m_window)
                    m_window->setWindowTitle(number > 0 ? u"Dorvik (%1)"_s.arg(number) : u"Dorvik"_s);
            });
    // Counts the launch as the first activation; the m_active guard keeps a later
    // ApplicationActive from reporting it twice.
    applicationDidBecomeActive();
    return true;
}

void AppDelegate::initCommonUI()
{
    // The window is owned by m_windowOwner; m_window is the pointer the rest of the class reads
    // and tests.
    m_windowOwner = std::make_unique<ZantoPlatform::Window>();
    m_window = m_windowOwner.get();
    m_window->setWindowTitle(u"Dorvik"_s);
    auto root = ZantoPlatform::ViewController::make<ViewController>();
    // The owning pointers are released as the root is passed into the navigation controller, and
    // that controller into the window below.
    auto nav = ZantoPlatform::ViewController::make<ZantoPlatform::NavigationController>(root.release());
    setNavigationBarStyle(nav.get());
    m_window->setAutoFillBackground(true);
    m_window->setStyleSheet(QString());
    m_window->setRootViewController(nav.release());
    m_banner = new NotificationBanner(m_window);
    // A tapped banner is handled like a tapped notification and routed.
    connect(m_banner, &NotificationBanner::tapped, this, &AppDelegate::didReceiveNotificationResponse);
    m_window->makeKeyAndVisible();
}

void AppDelegate::setNavigationBarStyle(ZantoPlatform::NavigationController *nav)
{
    ZantoPlatform::NavigationBar *bar = nav->navigationBar();
    bar->setShadowRadius(6);
    bar->setShadowColor(colorWithString(u"#E2E0E0"_s, 0.5));
    bar->setShadowOpacity(1);
    bar->setShadowOffset(QPointF(0, -2));
    bar->setLayerBackgroundColor(Qt::white);
    bar->setTranslucent(false);
    bar->setBarTintColor(colorWithString(u"#ffffff"_s, 0.1));
    bar->setBackgroundImage(imageWithString(u"#ffffff"_s), ZantoPlatform::EdgeInsets{2, 2, 2, 2});
    // The second pass replaces the first shadow's radius and offset.
    bar->setShadowRadius(6.5);
    bar->setShadowOffset(QPointF(0, -1.5));
    bar->setBarStyle(1);
    bar->setTintColor(colorWithString(u"#333333"_s));
    QFont font = bar->font();
    font.setPixelSize(18);
    bar->setTitleTextAttributes({font, colorWithString(u"#333333"_s), Qt::transparent});
    bar->setShadowImage(QImage());
    ZantoPlatform::Application::shared()->setStatusBarStyle(ZantoPlatform::Application::StatusBarStyleDarkContent);
}

ZantoPlatform::NavigationController *AppDelegate::navigationController() const
{
    // Returns nullptr before initCommonUI runs, or when the window's root is not a
    // NavigationController.
    return m_window ? qobject_cast<ZantoPlatform::NavigationController *>(m_window->rootViewController()) : nullptr;
}

ViewController *AppDelegate::mainScreen() const
{
    ZantoPlatform::NavigationController *nav = navigationController();
    // The main screen is the stack's bottom entry, not the one on top.
    return nav && !nav->viewControllers().isEmpty() ? qobject_cast<ViewController *>(nav->viewControllers().first())
                                                    : nullptr;
}

NotificationBanner *AppDelegate::banner() const
{
    return m_banner;
}

// ---- push stand-in

void AppDelegate::registerAPNSRemoteNotification()
{
    // The token is made once per data root and kept, as a device keeps its.
    const QString path = ZantoSDKSettings::dataRoot() + u"/dorvik/device-token"_s;
    // Like everything under the data root, the owner's only (also when an
    // older build left them readable).
    const QFileDevice::Permissions folder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString dir = QFileInfo(path).absolutePath();
    // mkdir fails, for example, when the folder already exists; the permissions are then set on
    // the existing folder.
    if (!QDir().mkdir(dir, folder))
        QFile::setPermissions(dir, folder);
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, owner);
    QFile file(path);
    QByteArray token;
    if (file.open(QIODevice::ReadOnly))
        token = QByteArray::fromHex(file.read(128).trimmed());
    file.close();
    // Any size but 32 makes a new token from eight 4-byte random words, written back as 64 hex
    // digits.
    if (token.size() != 32) {
        token.resize(32);
        for (int i = 0; i < 32; i += 4) {
            const quint32 word = QRandomGenerator::system()->generate();
            memcpy(token.data() + i, &word, 4);
        }
        // A failed open or a short write reports the error and leaves m_deviceToken empty.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, owner) || file.write(token.toHex()) != 64) {
            didFailToRegisterForRemoteNotificationsWithError(u"cannot keep the device token: %1"_s.arg(file.errorString()));
            return;
        }
        file.close();
    }
    qCInfo(lcDorvik) << "request authorization succeeded!";
    didRegisterForRemoteNotificationsWithDeviceToken(token);
}

QString AppDelegate::deviceTokenText(const QByteArray &token)
{
    if (token.isEmpty())
        return QString();
    // 32 bytes become 64 lower-case hex digits; an empty token becomes an empty string.
    return QString::fromLatin1(token.toHex());
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray &token)
{
    m_deviceToken = deviceTokenText(token);
    // The push version is the last part of applicationId, "dorvik".
    ZantoSDKAPI::registerDeviceToken(m_deviceToken, QString(), getPushVerison());
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const QString &error)
{
    m_deviceToken.clear();
    // The component learns of the failure through the same call, with an empty token and the error
    // text.
    ZantoSDKAPI::registerDeviceToken(QString(), error, getPushVerison());
}

QString AppDelegate::getPushVerison(const QString &bundleId)
{
    // "org.example.dorvik" gives "dorvik"; an id without a dot gives an empty string.
    const qsizetype dot = bundleId.lastIndexOf(u'.');
    return dot < 0 ? QString() : bundleId.mid(dot + 1);
}

QVariant AppDelegate::parseJSON(const QString &jsonText)
{
    // A null string gives an invalid variant without a warning; empty but non-null text is parsed
    // and fails with one.
    if (jsonText.isNull())
        return QVariant();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(jsonText.toUtf8(), &error);
    if (doc.isNull()) {
        qCWarning(lcDorvik).noquote() << u"JSON字符串转成对象出错，原因：%1"_s.arg(error.errorString());
        return QVariant();
    }
    return doc.toVariant();
}

void AppDelegate::startPushChannel(const QString &openAPI)
{
    // Hands over whatever token registration left, which is empty after a failure.
    m_push->start(openAPI, m_deviceToken);
}

void AppDelegate::stopPushChannel()
{
    m_push->stop();
}

void AppDelegate::didReceiveRemoteNotification(const QVariantMap &userInfo, bool applicationActive)
{
    qCInfo(lcDorvik).noquote() << u"通知栏消息 ios7到ios10- userInfo:%1"_s.arg(
        QString::fromUtf8(QJsonDocument::fromVariant(userInfo).toJson(QJsonDocument::Compact)));
    // While active this only logs; nothing opens.
    if (applicationActive) {
        qCInfo(lcDorvik).noquote() << u"App运行在前台,不需要处理.可用在这里执行页面跳转."_s;
        return;
    }
    handleRemoteNotification(userInfo);
}

void AppDelegate::willPresentNotification(const QVariantMap &userInfo)
{
    QVariant inner = userInfo.value(u"pushNoticeParamJson"_s);
    // The parameters may arrive as a map; otherwise they are parsed as JSON text.
    QVariantMap p = inner.typeId() == QMetaType::QVariantMap ? inner.toMap() : parseJSON(inner.toString()).toMap();
    const QVariantMap aps = userInfo.value(u"aps"_s).toMap();
    // The title falls back from sendObjName to channelName to "Dorvik", and the body from
    // aps.alert to a fixed default.
    QString title = text(p, u"sendObjName"_s);
    if (title.isEmpty())
        title = text(p, u"channelName"_s);
    if (title.isEmpty())
        title = u"Dorvik"_s;
    QString body = aps.value(u"alert"_s).toString();
    if (body.isEmpty())
        body = u"你有一条新消息"_s;
    // Shown both as a platform notification and in the in-window banner, each given the whole
    // payload.
    ZantoPlatform::Application::shared()->presentLocalNotification(title, body, userInfo);
    if (m_banner)
        m_banner->present(title, body, userInfo);
}

void AppDelegate::didReceiveNotificationResponse(const QVariantMap &userInfo)
{
    qCInfo(lcDorvik).noquote() << u"通知栏消息 ios10+ userInfo:%1"_s.arg(
        QString::fromUtf8(QJsonDocument::fromVariant(userInfo).toJson(QJsonDocument::Compact)));
    handleRemoteNotification(userInfo);
}

bool AppDelegate::handleRemoteNotification(const QVariantMap &userInfo)
{
    ZantoPlatform::NavigationController *nav = navigationController();
    // Pages open from the screen on top of the stack; without one, nothing routes.
    ZantoPlatform::ViewController *from = nav ? nav->topViewController() : nullptr;
    const QVariant inner = userInfo.value(u"pushNoticeParamJson"_s);
    QVariantMap p;
    if (inner.typeId() == QMetaType::QVariantMap)
        p = inner.toMap();
    else if (inner.typeId() == QMetaType::QString)
        p = parseJSON(inner.toString()).toMap();
    // A payload that is empty, or neither a map nor parsable JSON text, opens nothing.
    if (p.isEmpty() || !from)
        return false;
    const QString receiveId = text(p, u"receiveId"_s);
    if (receiveId.isEmpty())
        return false;
    // A payload for another account (after a switch of user) opens nothing.
    ViewController *main = mainScreen();
    // Also returns false before a main screen exists.
    if (!main || receiveId != main->loggedInQevUserId()) {
        qCWarning(lcDorvik) << "notification for another user ignored";
        return false;
    }
    const QString tagCode = text(p, u"tagCode"_s);
    const QString name = text(p, u"sendObjName"_s);
    const QString logo = text(p, u"sendObjLogo"_s);
    // qevSingleChat and groupChat open a chat with sendObjId, defaulting the name and the logo;
    // any other tagCode opens the channel page.
    if (tagCode == u"qevSingleChat"_s) {
        ZantoSDKAPI::gotoSingleChatPageToQevUserId(
            from, text(p, u"sendObjId"_s), name.isEmpty() ? u"好友"_s : name,
            logo.isEmpty() ? demoImageServer() + u"/images/tabconfig/img_xx_ddzs.png"_s : logo);
        // For example, sendObjId "42" records "qevSingleChat 42".
        m_lastRoute = tagCode + u' ' + text(p, u"sendObjId"_s);
    } else if (tagCode == u"groupChat"_s) {
        ZantoSDKAPI::gotoGroupChatPageQevGroupId(
            from, text(p, u"sendObjId"_s), name.isEmpty() ? u"pc创建群聊"_s : name,
            logo.isEmpty() ? demoImageServer() + u"/images/tabconfig/img_xx_rbsq.png"_s : logo);
        m_lastRoute = tagCode + u' ' + text(p, u"sendObjId"_s);
    } else {
        // channelCode is read as text and converted to a number; non-numeric text gives 0.
        ZantoSDKAPI::gotoMessagePage(from, text(p, u"channelName"_s), p.value(u"channelCode"_s).toString().toLongLong(),
                                     text(p, u"channelId"_s));
        m_lastRoute = u"channel "_s + p.value(u"channelCode"_s).toString();
    }
    return true;
}

QString AppDelegate::demoImageServer()
{
    // DORVIK_IMAGE_SERVER takes precedence; otherwise the main screen's openAPI is used, or an
    // empty string when there is none, which leaves the logo path relative.
    const QString configured = qEnvironmentVariable("DORVIK_IMAGE_SERVER");
    if (!configured.isEmpty())
        return configured;
    ViewController *main = s_shared ? s_shared->mainScreen() : nullptr;
    return main ? main->openAPI() : QString();
}

// ---- activity

void AppDelegate::applicationDidBecomeActive()
{
    // Repeated activations are ignored, so the component sees active and background strictly
    // alternating.
    if (m_active)
        return;
    m_active = true;
    ZantoSDKAPI::applicationDidBecomeActive();
}

void AppDelegate::applicationDidEnterBackground()
{
    if (!m_active)
        return;
    m_active = false;
    ZantoSDKAPI::applicationDidEnterBackground();
}

void AppDelegate::applicationWillTerminate()
{
    qCInfo(lcDorvik).noquote() << u"applicationWillTerminate:%1"_s.arg(QCoreApplication::applicationName());
    // The badge number is handed to the component as its unread count on the way out.
    ZantoSDKAPI::updateUnreads(ZantoPlatform::Application::shared()->applicationIconBadgeNumber());
}

// ---- helpers

QColor AppDelegate::colorWithString(const QString &colorText, double alpha)
{
    // Only a leading "#" is dropped: text without it keeps all its digits.
    const QString hex = colorText.startsWith(u'#') ? colorText.mid(1) : colorText;
    bool ok = false;
    // "#20abfe" parses as 0x20abfe, giving red 32, green 171 and blue 254. Text that is not hex
    // gives black, and with seven or eight digits only the lowest six are used.
    const uint value = hex.toUInt(&ok, 16);
    const uint rgb = ok ? value : 0;
    QColor color(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff));
    // Alpha comes only from the argument, never from the text.
    color.setAlphaF(float(alpha));
    return color;
}

QImage AppDelegate::imageWithString(const QString &colorText, const QSize &size)
{
    // An invalid or empty size falls back to a single pixel.
    QImage image(size.isValid() && !size.isEmpty() ? size : QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(colorWithString(colorText));
    return image;
}

QPixmap AppDelegate::bundleImage(const QString &name, int size)
{
    // The pixmap is sized in device pixels, for example 48 × 48 for size 24 at ratio 2, while
    // painting stays in points.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point so strokes on the outline are not clipped at the pixmap's edge.
    const QRectF r(0.5, 0.5, size - 1, size - 1);
    if (name == u"icon_checkbox"_s || name == u"icon_checkbox_sel"_s) {
        const bool on = name.endsWith(u"_sel"_s);
        painter.setPen(QPen(on ? colorWithString(u"#20abfe"_s) : colorWithString(u"#b8b8b8"_s), 1.5));
        painter.setBrush(on ? colorWithString(u"#20abfe"_s) : QColor(Qt::white));
        painter.drawEllipse(r.adjusted(1, 1, -1, -1));
        if (on) {
            painter.setPen(QPen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            // The tick's points are fractions of size, so the tick scales with the icon.
            tick.moveTo(size * 0.28, size * 0.52);
            tick.lineTo(size * 0.44, size * 0.68);
            tick.lineTo(size * 0.73, size * 0.36);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        }
    } else {
        // "img_list_user_default": a grey head and shoulders on a light disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorWithString(u"#e3e6ea"_s));
        painter.drawEllipse(r);
        painter.setBrush(colorWithString(u"#b3bac4"_s));
        painter.drawEllipse(QRectF(size * 0.34, size * 0.2, size * 0.32, size * 0.32));
        QPainterPath body;
        body.addEllipse(QRectF(size * 0.2, size * 0.58, size * 0.6, size * 0.5));
        QPainterPath disc;
        disc.addEllipse(r);
        // The body ellipse reaches past the disc's bottom (0.58 + 0.5 of size); intersecting it
        // with the disc cuts the shoulders to the round edge.
        painter.drawPath(body.intersected(disc));
    }
    return pixmap;
}
