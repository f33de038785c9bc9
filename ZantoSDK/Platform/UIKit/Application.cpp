/*
 * Keeps the process-wide application state the UI layer asks for: status bar style and visibility,
 * the icon badge, the key window, screen size and scale, URL opening, and local notifications
 * shown through a tray icon. One Application is created on demand as a child of qApp and keeps its
 * fields in a Private struct. Test hooks, held in a separate static, can fix the status bar height
 * and intercept URLs and notifications, and ApplicationTesting::reset() restores both the hooks
 * and the state.
 */
#include "Platform/UIKit/Application.h"

#include "Platform/PlatformLog.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"

#include <QtCore/QLibraryInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtGui/QDesktopServices>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

namespace {
// Qt's own dialogs and controls (the file dialog, text menus) speak the
// component's language.
void installQtTranslations(QObject *owner)
{
    // Owned by `owner`, so it lives as long as the Application. If loading fails, it is deleted
    // again and only a warning is logged.
    auto *translator = new QTranslator(owner);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        QCoreApplication::installTranslator(translator);
        return;
    }
    ZPLOG_WARN(QStringLiteral("no qtbase_zh_CN translations in ") + folder + QStringLiteral(": Qt's dialogs stay English"));
    delete translator;
}

// What tests set through ApplicationTesting, process-wide like the shared
// instance; empty in a host.
struct TestHooks
{
    double statusBarHeight = 0;
    ApplicationTesting::UrlOpener opener;
    ApplicationTesting::LocalNotificationSink notificationSink;
};

TestHooks &testHooks()
{
    // Created on first use and shared by every Application instance.
    static TestHooks hooks;
    return hooks;
}
} // namespace

struct Application::Private
{
    int statusBarStyle = StatusBarStyleDefault;
    bool statusBarHidden = false;
    qint64 badge = 0;
    // A QPointer, so a destroyed window reads as null and keyWindow() falls back.
    QPointer<QWidget> keyWindow;
    QPointer<QSystemTrayIcon> tray;
};

Application::Application(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    installQtTranslations(this);
}

Application::~Application() = default;

Application *Application::shared()
{
    // A QPointer, so if the instance is deleted along with qApp, its parent, the next call creates
    // a new one.
    static QPointer<Application> instance;
    if (!instance) {
        Q_ASSERT(qApp);
        instance = new Application(qApp);
    }
    return instance;
}

int Application::statusBarStyle() const
{
    return d->statusBarStyle;
}

void Application::setStatusBarStyle(int style, bool)
{
    if (d->statusBarStyle == style)
        return;
    d->statusBarStyle = style;
    Q_EMIT statusBarStyleChanged(style);
}

bool Application::isStatusBarHidden() const
{
    return d->statusBarHidden;
}

void Application::setStatusBarHidden(bool hidden)
{
    d->statusBarHidden = hidden;
}

double Application::statusBarHeight() const
{
    // 0 while hidden, and otherwise 0 unless a test has set a height.
    return d->statusBarHidden ? 0 : testHooks().statusBarHeight;
}

QString Application::systemVersion() const
{
    return QStringLiteral("13.0");
}

qint64 Application::applicationIconBadgeNumber() const
{
    return d->badge;
}

void Application::setApplicationIconBadgeNumber(qint64 number)
{
    // A negative count becomes 0, and no signal fires when the badge is already 0.
    if (number < 0)
        number = 0;
    if (d->badge == number)
        return;
    d->badge = number;
    Q_EMIT applicationIconBadgeNumberChanged(number);
}

QWidget *Application::keyWindow() const
{
    // The order is the window given to setKeyWindow, then the active window, then the first
    // visible top-level that is not a popup or tooltip. The result is nullptr when none qualifies.
    if (d->keyWindow)
        return d->keyWindow;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::Popup) && w->windowType() != Qt::ToolTip)
            return w;
    }
    return nullptr;
}

void Application::setKeyWindow(QWidget *window)
{
    // Any widget may be passed; its top-level window is what gets stored.
    d->keyWindow = window ? window->window() : nullptr;
}

QSizeF Application::mainScreenSize() const
{
    if (QWidget *w = keyWindow()) {
        // A window with zero width or height gives way to defaultScreenSize().
        if (w->width() > 0 && w->height() > 0)
            return QSizeF(w->size());
    }
    return defaultScreenSize();
}

double Application::scale() const
{
    if (QWidget *w = keyWindow())
        return w->devicePixelRatioF();
    // Without a key window the application's ratio is used, and 1.0 before a QApplication exists.
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

void Application::openURL(const QUrl &url, std::function<void(bool)> completion)
{
    bool ok = false;
    // A refused URL still reaches the completion, with false.
    if (!url.isValid() || url.isEmpty()) {
        ZPLOG_WARN(QStringLiteral("openURL: invalid URL refused"));
    } else if (testHooks().opener) {
        ok = testHooks().opener(url);
    } else {
        ok = QDesktopServices::openUrl(url);
    }
    if (completion) {
        // Asynchronous like the platform's: the caller's stack unwinds first.
        QTimer::singleShot(0, this, [completion = std::move(completion), ok] { completion(ok); });
    }
}

bool Application::canOpenURL(const QUrl &url) const
{
    // Only the URL's form is checked; no handler for the scheme is looked up.
    return url.isValid() && !url.scheme().isEmpty();
}

void Application::presentLocalNotification(const QString &title, const QString &body, const QVariantMap &userInfo)
{
    ZPLOG_DEBUG(QStringLiteral("local notification: ") + title + u' ' + body);
    // A test sink takes the notification, and nothing reaches the tray.
    if (testHooks().notificationSink) {
        testHooks().notificationSink(title, body, userInfo);
        return;
    }
    // Where the system cannot show tray messages, the notification is dropped after the debug log.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return;
    // The tray icon is created once, with the application's window icon, and then reused.
    if (!d->tray) {
        d->tray = new QSystemTrayIcon(this);
        QIcon icon = QApplication::windowIcon();
        d->tray->setIcon(icon);
        d->tray->show();
    }
    d->tray->showMessage(title, body);
}

void ApplicationTesting::setStatusBarHeight(double height)
{
    // Negative heights become 0.
    testHooks().statusBarHeight = height < 0 ? 0 : height;
}

void ApplicationTesting::setUrlOpener(UrlOpener opener)
{
    testHooks().opener = std::move(opener);
}

void ApplicationTesting::setLocalNotificationSink(LocalNotificationSink sink)
{
    testHooks().notificationSink = std::move(sink);
}

void ApplicationTesting::reset()
{
    // The hooks go back to empty first. The setters then emit change signals only for values that
    // differed.
    testHooks() = TestHooks();
    Application *app = Application::shared();
    app->setStatusBarStyle(Application::StatusBarStyleDefault);
    app->setStatusBarHidden(false);
    app->setApplicationIconBadgeNumber(0);
    app->setKeyWindow(nullptr);
}

} // namespace ZantoPlatform
