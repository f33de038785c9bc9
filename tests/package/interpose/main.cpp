// A host whose executable exports a function named like the component's old
// log sink and one named like a public function the component calls inside
// itself. The component must keep its own: its log line reaches its day file
// under the data root, and neither of the host's functions is called.
//   interposing_host DATA_ROOT      exit 0 when so, 1 with the reason otherwise
#include <ZantoSDK/DataRoot.h>
#include <ZantoSDK/ViewController.h>
#include <ZantoSDK/Window.h>
#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>

static int g_hostSinkCalls = 0;
static int g_hostPathCalls = 0;

// The component's sink had this name and was exported.
void handleLogs(const QString &, bool)
{
    ++g_hostSinkCalls;
}

// Public, and called inside the component wherever it writes a file.
QString ZantoPlatform::DataRoot::path()
{
    ++g_hostPathCalls;
    return QStringLiteral("/nonexistent/interposed");
}

static bool dayFileHolds(const QString &root, const QByteArray &text)
{
    const QDir logs(root + QStringLiteral("/sdkLogs"));
    for (const QString &name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    ZantoPlatform::DataRoot::setPath(root);

    ZantoPlatform::Window window;
    auto home = ZantoPlatform::ViewController::make<ZantoPlatform::ViewController>();
    ZantoPlatform::ViewController *screen = home.get();
    window.setRootViewController(home.release());
    window.makeKeyAndVisible();

    // Logged by the component (its log is on until an initialise call turns
    // it off); the log page writes what it holds to the day file.
    ZantoSDKAPI::registerDeviceToken(QStringLiteral("0123456789abcdef"), QString(), QStringLiteral("1"));
    ZantoSDKAPI::gotoLogPage(screen);

    const QByteArray line = QStringLiteral("远程通知(推送)注册成功").toUtf8();
    const QDeadlineTimer deadline(60000);
    int status = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (dayFileHolds(root, line))
            status = 0;
        if (status == 0 || deadline.hasExpired())
            QCoreApplication::quit();
    });
    poll.start(50);
    app.exec();

    std::printf("component's day file holds its line: %s; host sink called %d time(s); host path() called %d time(s)\n",
                status == 0 ? "yes" : "no", g_hostSinkCalls, g_hostPathCalls);
    return status == 0 && g_hostSinkCalls == 0 && g_hostPathCalls == 0 ? 0 : 1;
}
