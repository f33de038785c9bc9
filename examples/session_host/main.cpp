// A host that holds the component to what the integration guide promises
// about a session, built only from the installed package and the guide:
//
//   - a call before its step is refused with its code, inside the call, and
//     opens nothing (guide sections 2 and 8);
//   - a logout that never connected tells of no closed connection (section 7);
//   - every initialise call is answered (section 7);
//   - the embedding host hears of list changes while a whole list is
//     presented beside its embedded one (sections 3 and 7);
//   - popViewController closes the presented stack at its first page and the
//     host hears exitSDKSuccess once (sections 7 and 14);
//   - a logout closes what the component presented and tells of the closed
//     connection inside the call (section 11).
//
// It prints each promise as it holds and exits 0 once all did (1 at the
// first broken one, or after 120 s).
//
//   session_host [--data DIR]      against $ZANTO_DEV_OPEN_API, the local
//                                  platform started with --demo
#include <ZantoSDK/DataRoot.h>
#include <ZantoSDK/NavigationController.h>
#include <ZantoSDK/Window.h>
#include <ZantoSDK/ZantoSDKAPI.h>
#include <ZantoSDK/ZantoSDKNotifier.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <functional>

using ZantoPlatform::ViewController;

static void print(const QString &line)
{
    std::printf("host: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

static void broken(const QString &promise)
{
    print(QStringLiteral("BROKEN: ") + promise);
    QCoreApplication::exit(1);
}

class SessionHost : public ZantoSocketServerDelegate
{
public:
    ViewController *home = nullptr;
    int initialised = 0, connected = 0, disconnected = 0, exits = 0, listChanges = 0;
    QList<int> errors;
    std::function<void()> next; // the step waiting for a callback

    void initSDKSuccess() override { ++initialised, step(); }
    void initSDKError(const QString &message) override { broken(QStringLiteral("start-up failed: ") + message); }
    void socketServerConnected(bool success, const QString &message) override
    {
        if (!success)
            return broken(QStringLiteral("the login was refused: ") + message);
        ++connected, step();
    }
    void exitSDKSuccess() override { ++exits, step(); }
    void messageContentChangeCallback(const QString &sessionType) override
    {
        if (sessionType == QStringLiteral("5"))
            ++listChanges, step();
    }

    void step()
    {
        // A copy runs: the step may set the next one.
        if (const std::function<void()> current = next)
            current();
    }
    void then(std::function<bool()> ready, std::function<void()> action)
    {
        next = [this, ready = std::move(ready), action = std::move(action)] {
            if (!ready())
                return;
            next = nullptr;
            action();
        };
        // A callback may have come inside the call already.
        QTimer::singleShot(0, home, [this] { step(); });
    }
    void held(const QString &promise) { print(QStringLiteral("held: ") + promise); }

    // There is no send call: the host types as the user's keys would.
    void typeAndSend(const QString &text)
    {
        for (QTextEdit *edit : home->view()->window()->findChildren<QTextEdit *>()) {
            if (edit->isVisible() && !edit->isReadOnly()) {
                edit->setFocus();
                for (const QChar c : text) {
                    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                    QCoreApplication::sendEvent(edit, &key);
                }
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QCoreApplication::sendEvent(edit, &enter);
                return;
            }
        }
        QTimer::singleShot(100, home, [this, text] { typeAndSend(text); });
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("data root"), QStringLiteral("dir"));
    args.addOption(data);
    args.process(app);
    if (args.isSet(data))
        ZantoPlatform::DataRoot::setPath(args.value(data));

    ZantoPlatform::Window window;
    auto home = ViewController::make<ViewController>();
    (new QVBoxLayout(home->view()))->setContentsMargins(0, 0, 0, 0);
    SessionHost host;
    host.home = home.get();
    window.setRootViewController(ViewController::make<ZantoPlatform::NavigationController>(home.release()).release());
    window.makeKeyAndVisible();
    ViewController *screen = host.home;
    // Before the initialise call there is no delegate: the notifier hears.
    QObject::connect(ZantoSDKAPI::notifier(), &ZantoSDKNotifier::sdkError, &window,
                     [&host](ZantoSDKErrorCode code, const QString &message) {
                         print(QStringLiteral("error %1: %2").arg(int(code)).arg(message));
                         host.errors.append(int(code));
                     });
    QObject::connect(ZantoSDKAPI::notifier(), &ZantoSDKNotifier::socketServerDisconnected, &window,
                     [&host](bool, const QString &) { ++host.disconnected; });
    QTimer::singleShot(120000, &app, [] { broken(QStringLiteral("not done within 120 s")); });

    // Step 9 before step 5: refused inside the call, with its code, and
    // nothing opens. So is a conversation by platform user id.
    ZantoSDKAPI::gotoSingleChatPageToAppUserId(screen, QStringLiteral("app1002"), QStringLiteral("李四"), QString());
    ZantoSDKAPI::gotoSingleChatPageToQevUserId(screen, QStringLiteral("qev1002"), QStringLiteral("李四"), QString());
    if (host.errors != QList<int>{int(ZantoSDKErrorCode::MappingNotInitialised),
                                  int(ZantoSDKErrorCode::MappingNotInitialised)}
        || screen->presentedViewController())
        broken(QStringLiteral("conversations before initSDKSuccess are refused with 202"));
    else
        host.held(QStringLiteral("conversations before initSDKSuccess are refused with 202"));
    ZantoSDKAPI::logoutFromSocketServer();
    if (host.disconnected != 0)
        broken(QStringLiteral("a logout that never connected tells of no closed connection"));

    // Two initialise calls, two answers.
    ZantoSDKAPI::initSDKEnvDev(&host, QStringLiteral("1"), true);
    ZantoSDKAPI::initSDKEnvDev(&host, QStringLiteral("1"), true);
    host.then([&] { return host.initialised == 2; }, [&] {
        host.held(QStringLiteral("every initialise call is answered"));
        ZantoSDKAPI::getQevUserIdByAppUserId(QStringLiteral("app1001"), [&](const QString &qevUserId) {
            ZantoSDKAPI::loginToSocketServer(qevUserId, QStringLiteral("张三"), QString(), true, false);
        });
        host.then([&] { return host.connected == 1; }, [&] {
            // The list embedded in the host's screen, the whole list presented
            // beside it, a conversation above that.
            host.home->view()->layout()->addWidget(ZantoSDKAPI::getMessagePageView(
                screen, QStringLiteral("消息"), 5, QString(), 300));
            ZantoSDKAPI::gotoMessagePage(screen, QStringLiteral("消息"), 5, QString());
            ZantoSDKAPI::gotoSingleChatPageToQevUserId(screen, QStringLiteral("qev1002"), QStringLiteral("李四"),
                                                       QString());
            const int changes = host.listChanges;
            host.typeAndSend(QStringLiteral("在吗"));
            // The peer of the demonstration answers: a change of the list.
            host.then([&host, changes] { return host.listChanges > changes; }, [&] {
                host.held(QStringLiteral("the embedding host hears of changes beside a presented list"));
                if (ZantoSDKAPI::refreshMessagePageView(screen, 5) == nullptr)
                    return broken(QStringLiteral("the embedded list is still the host's"));
                // Back to the stack's first page, then once more: that closes it.
                const auto stackSize = [screen] {
                    auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(
                        screen->presentedViewController());
                    return stack ? stack->viewControllers().size() : 0;
                };
                while (stackSize() > 1) {
                    const qsizetype before = stackSize();
                    ZantoSDKAPI::popViewController(screen);
                    while (stackSize() == before)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                }
                if (!ZantoSDKAPI::popViewController(screen))
                    return broken(QStringLiteral("popViewController at the first page closes the stack"));
                host.then([&] { return host.exits == 1 && !screen->presentedViewController(); }, [&] {
                    host.held(QStringLiteral("popViewController closes the stack with one exitSDKSuccess"));
                    ZantoSDKAPI::gotoSingleChatPageToQevUserId(screen, QStringLiteral("qev1002"),
                                                               QStringLiteral("李四"), QString());
                    const int disconnected = host.disconnected;
                    ZantoSDKAPI::logoutFromSocketServer();
                    if (host.disconnected != disconnected + 1 || screen->presentedViewController())
                        return broken(QStringLiteral("a logout closes the connection and the pages inside the call"));
                    host.held(QStringLiteral("a logout closes the connection and the pages inside the call"));
                    print(QStringLiteral("every promise held"));
                    QCoreApplication::exit(0);
                });
            });
        });
    });
    return app.exec();
}
