// A minimal host of the messaging component, built only from the installed
// package: it initialises the component, maps its user onto the platform,
// logs in, embeds the conversation list in its own screen, opens a
// conversation with a peer and prints every callback the component sends.
//
//   minimal_host [--user app1001] [--nick 张三] [--peer app1002] [--map-type 1] [--data DIR]
//   minimal_host --say TEXT   also types TEXT into the conversation as its user
//                             would, presses Return, and exits 0 once the peer's
//                             answer reached the delegate (1 after 120 s without)
//
// The open API is the development one: $ZANTO_DEV_OPEN_API (see the guide).
#include <ZantoSDK/DataRoot.h>
#include <ZantoSDK/NavigationController.h>
#include <ZantoSDK/Window.h>
#include <ZantoSDK/ZantoSDKAPI.h>
#include <ZantoSDK/ZantoSDKVersion.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

using ZantoPlatform::ViewController;

static void print(const QString &line)
{
    std::printf("host: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The component answers here, always on the GUI thread.
class HostDelegate : public ZantoSocketServerDelegate
{
public:
    QString appUserId, nickName, peerAppUserId, text;
    ViewController *home = nullptr;
    bool opened = false, sent = false;

    void initSDKSuccess() override
    {
        print(QStringLiteral("initialised"));
        ZantoSDKAPI::getQevUserIdByAppUserId(appUserId, [this](const QString &qevUserId) {
            print(QStringLiteral("%1 is %2 on the platform").arg(appUserId, qevUserId));
            if (qevUserId.isEmpty())
                return QCoreApplication::exit(1);
            ZantoSDKAPI::loginToSocketServer(qevUserId, nickName, QString(), true, false);
        });
    }
    void initSDKError(const QString &message) override { print(QStringLiteral("init failed: ") + message); }
    // Every failure also comes with a stable code (see ZantoSDKError.h);
    // a notice is not a failure: start-up goes on.
    void sdkError(ZantoSDKErrorCode code, const QString &message) override
    {
        print(QStringLiteral("error %1: %2").arg(int(code)).arg(message));
    }
    void sdkNotice(ZantoSDKNoticeCode code, const QString &message, const QString &detail) override
    {
        print(QStringLiteral("notice %1: %2 (%3)").arg(int(code)).arg(message, detail));
    }
    void socketServerConnected(bool success, const QString &message) override
    {
        print(QStringLiteral("connected: %1 %2").arg(success).arg(message));
        if (!success || opened)
            return;
        opened = true;
        // The conversation list (session type 5) lives in the host's own screen.
        QWidget *list = ZantoSDKAPI::getMessagePageView(home, QStringLiteral("消息"), 5, QString(),
                                                        home->view()->height());
        home->view()->layout()->addWidget(list);
        // A conversation opens over the host's screen, in the component's navigation.
        ZantoSDKAPI::gotoSingleChatPageToAppUserId(home, peerAppUserId, QStringLiteral("李四"), QString());
        if (!text.isEmpty())
            typeWhenTheInputShows();
    }
    void socketServerDisconnected(bool kickedOut, const QString &message) override
    {
        print(QStringLiteral("disconnected: kicked out %1, %2").arg(kickedOut).arg(message));
    }
    void messageNumChangeCallback(const QString &sessionTypeId, qint64 newMsgNum, const QString &lastMsg,
                                  const QDateTime &lastMsgTime) override
    {
        print(QStringLiteral("session %1: %2 unread, last \"%3\" at %4")
                  .arg(sessionTypeId).arg(newMsgNum).arg(lastMsg, lastMsgTime.toString(Qt::ISODate)));
        // The last message is the peer's once it is neither empty nor ours.
        if (sent && !lastMsg.isEmpty() && lastMsg != text && lastMsg != nickName + QLatin1Char(':') + text) {
            print(QStringLiteral("the peer answered: ") + lastMsg);
            QCoreApplication::exit(0);
        }
    }
    void messageContentChangeCallback(const QString &sessionType) override
    {
        print(QStringLiteral("content changed in session type ") + sessionType);
    }
    void exitSDKSuccess() override { print(QStringLiteral("the component's pages closed")); }

    // There is no send call: the user types in the conversation's input and
    // presses Return. Here the host does what the user's keys would do.
    void typeWhenTheInputShows()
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
                sent = true;
                return print(QStringLiteral("typed \"%1\" and pressed Return").arg(text));
            }
        }
        QTimer::singleShot(100, home, [this] { typeWhenTheInputShows(); });
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    auto option = [&](const char *name, const char *fallback = "") {
        args.addOption({QString::fromLatin1(name), QString(), QStringLiteral("value"), QString::fromUtf8(fallback)});
        return QString::fromLatin1(name);
    };
    const QString user = option("user", "app1001"), nick = option("nick", "张三"), peer = option("peer", "app1002"),
                  mapType = option("map-type", "1"), data = option("data"), say = option("say");
    args.process(app);
    print(QStringLiteral("headers %1, library %2").arg(QStringLiteral(ZANTOSDK_VERSION_STRING),
                                                       QString::fromLatin1(zantoSDKVersion())));
    if (args.isSet(data))
        ZantoPlatform::DataRoot::setPath(args.value(data)); // before the first facade call

    // The host's window and screen; the component's pages open from them only.
    ZantoPlatform::Window window;
    auto home = ViewController::make<ViewController>();
    home->setTitle(QStringLiteral("Minimal host"));
    (new QVBoxLayout(home->view()))->setContentsMargins(0, 0, 0, 0);
    HostDelegate delegate;
    delegate.appUserId = args.value(user);
    delegate.nickName = args.value(nick);
    delegate.peerAppUserId = args.value(peer);
    delegate.text = args.value(say);
    delegate.home = home.get();
    window.setRootViewController(ViewController::make<ZantoPlatform::NavigationController>(home.release()).release());
    window.makeKeyAndVisible();

    // Other parts of a host listen through the notifier, beside the delegate:
    // here the window's title counts the unread messages of the conversation.
    QObject::connect(ZantoSDKAPI::notifier(), &ZantoSDKNotifier::messageNumChangeCallback, &window,
                     [&window](const QString &, qint64 unread, const QString &, const QDateTime &) {
                         window.setWindowTitle(QStringLiteral("Minimal host (%1 unread)").arg(unread));
                     });

    print(QStringLiteral("open API ") + ZantoSDKAPI::initSDKEnvDev(&delegate, args.value(mapType), true));
    if (args.isSet(say)) {
        QTimer::singleShot(120000, &app, [] {
            print(QStringLiteral("no answer within 120 s"));
            QCoreApplication::exit(1);
        });
    }
    return app.exec();
}
