// The facade's own behaviour (everything else it forwards is tested end to
// end in tests/integration): the push token, the application state, its
// listeners and the GUI thread. Only calls that start nothing: the shared
// session service lives on in this process.
#include "support/TestSupport.h"

#include "Core/ZantoLog.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSDKAPI.h"
#include "Engine/ZantoSDKNotifier.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/ApplicationState.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

#include <thread>

using namespace Qt::Literals::StringLiterals;

class ZantoSDKAPITest : public ZantoTestCase
{
};

TEST_F(ZantoSDKAPITest, DeviceTokenNeedsAPushVersion)
{
    ZantoSocketServer *session = ZantoSocketServer::sharedSocketServer();
    session->setDeviceToken(u"before"_s);
    session->setPushVersion(u"0.9"_s);
    EXPECT_FALSE(ZantoSDKAPI::registerDeviceToken(u"after"_s, QString(), QString()));
    EXPECT_EQ(session->deviceToken(), u"before"_s);
    EXPECT_EQ(session->pushVersion(), u"0.9"_s);

    EXPECT_TRUE(ZantoSDKAPI::registerDeviceToken(u"after"_s, QString(), u"1.0"_s));
    EXPECT_EQ(session->deviceToken(), u"after"_s);
    EXPECT_EQ(session->pushVersion(), u"1.0"_s);
    EXPECT_FALSE(ZantoSDKAPI::registerDeviceToken(u"again"_s, u"refused"_s, u"1.1"_s));
    EXPECT_EQ(session->deviceToken(), u"again"_s);
}

TEST_F(ZantoSDKAPITest, BackgroundIsPostedEvenBeforeInitialisationAndActiveReturns)
{
    QObject owner;
    int posted = 0;
    ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        ZantoDidEnterBackgroundNotification, &owner, [&](const ZantoPlatform::Notification &) { ++posted; });
    ASSERT_FALSE(ZantoSocketServer::sharedSocketServer()->inited());
    ZantoSDKAPI::applicationDidEnterBackground();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(ZantoPlatform::ApplicationState::current(), ZantoPlatform::ApplicationState::State::Background);
    ZantoSDKAPI::applicationDidBecomeActive();
    EXPECT_EQ(ZantoPlatform::ApplicationState::current(), ZantoPlatform::ApplicationState::State::Active);
    EXPECT_EQ(posted, 1);
}

namespace {

// What the host's delegate and its other listeners heard, in order.
class HeardHost : public ZantoSocketServerDelegate
{
public:
    explicit HeardHost(QStringList &heard)
        : m_heard(heard)
    {
    }
    void socketServerConnected(bool success, const QString &message) override
    {
        m_heard.append(u"delegate connected %1 %2"_s.arg(success).arg(message));
    }
    void sdkError(ZantoSDKErrorCode code, const QString &message) override
    {
        m_heard.append(u"delegate error %1 %2"_s.arg(int(code)).arg(message));
    }

private:
    QStringList &m_heard;
};

} // namespace

TEST_F(ZantoSDKAPITest, EveryListenerHearsEachCallbackAfterTheDelegate)
{
    QStringList heard;
    HeardHost delegate(heard);
    ZantoSocketServer::sharedSocketServer()->setDelegate(&delegate);
    ZantoSDKNotifier *notifier = ZantoSDKAPI::notifier();
    ASSERT_TRUE(notifier);
    EXPECT_EQ(ZantoSDKAPI::notifier(), notifier);

    // Two parts of a host, each with its own listener.
    QObject list;
    QObject badge;
    QObject::connect(notifier, &ZantoSDKNotifier::socketServerConnected, &list,
                     [&](bool success, const QString &message) {
                         heard.append(u"list connected %1 %2"_s.arg(success).arg(message));
                     });
    QObject::connect(notifier, &ZantoSDKNotifier::sdkError, &list, [&](ZantoSDKErrorCode code, const QString &m) {
        heard.append(u"list error %1 %2"_s.arg(int(code)).arg(m));
    });
    QObject::connect(notifier, &ZantoSDKNotifier::socketServerConnected, &badge,
                     [&](bool success, const QString &message) {
                         heard.append(u"badge connected %1 %2"_s.arg(success).arg(message));
                     });

    // A login before the start-up is a failure: its code first, then the
    // callback of its kind, each to the delegate and then to the listeners.
    ZantoSDKAPI::loginToSocketServer(u"qev1001"_s, u"张三"_s, QString(), true, true);
    const QString text = u"请在初始化成功之后执行"_s;
    EXPECT_EQ(heard, (QStringList{u"delegate error 301 "_s + text, u"list error 301 "_s + text,
                                  u"delegate connected 0 "_s + text, u"list connected 0 "_s + text,
                                  u"badge connected 0 "_s + text}));

    // Without a delegate the listeners still hear.
    heard.clear();
    ZantoSocketServer::sharedSocketServer()->setDelegate(nullptr);
    ZantoSDKAPI::loginToSocketServer(u"qev1001"_s, u"张三"_s, QString(), true, true);
    EXPECT_EQ(heard, (QStringList{u"list error 301 "_s + text, u"list connected 0 "_s + text,
                                  u"badge connected 0 "_s + text}));
}

// Before any initialise call there is no map type and no platform: a mapping
// is refused at once with its code, and its completion still runs once.
TEST_F(ZantoSDKAPITest, AMappingBeforeInitialisationIsRefusedWithItsCode)
{
    QStringList heard;
    HeardHost delegate(heard);
    ZantoSocketServer::sharedSocketServer()->setDelegate(&delegate);
    QStringList mapped;
    ZantoSDKAPI::getQevUserIdByAppUserId(u"app1001"_s, [&](const QString &id) { mapped.append(id); });
    EXPECT_EQ(mapped, QStringList{QString()});
    EXPECT_EQ(heard, QStringList{u"delegate error 202 请在初始化成功之后执行"_s});
    ZantoSocketServer::sharedSocketServer()->setDelegate(nullptr);
}

// The component lives on the GUI thread: a facade call from another thread
// is refused with a log line and builds nothing there.
TEST_F(ZantoSDKAPITest, CallsOffTheGuiThreadAreRefusedWithALogLine)
{
    QStringList heard;
    HeardHost delegate(heard);
    ZantoLogTesting::clearBuffer();
    QString url = u"unset"_s;
    ZantoSDKNotifier *notifier = nullptr;
    bool notifierAsked = false;
    bool tokenKept = true;
    QWidget *page = nullptr;
    bool pageAsked = false;
    int completions = 0;
    QString mapped = u"unset"_s;
    std::thread([&] {
        url = ZantoSDKAPI::initSDKEnvDev(&delegate, u"1"_s, true);
        notifier = ZantoSDKAPI::notifier();
        notifierAsked = true;
        tokenKept = ZantoSDKAPI::registerDeviceToken(u"a1b2"_s, QString(), u"1.0"_s);
        ZantoSDKAPI::loginToSocketServer(u"qev1001"_s, u"张三"_s, QString(), true, true);
        page = ZantoSDKAPI::getMessagePageView(nullptr, u"消息"_s, 5, u"1"_s, 400);
        pageAsked = true;
        ZantoSDKAPI::getQevUserIdByAppUserId(u"app1001"_s, [&](const QString &id) {
            ++completions;
            mapped = id;
        });
    }).join();
    EXPECT_TRUE(url.isEmpty());
    EXPECT_TRUE(notifierAsked);
    EXPECT_EQ(notifier, nullptr);
    EXPECT_FALSE(tokenKept);
    EXPECT_TRUE(pageAsked);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(completions, 1) << "the completion is still called exactly once";
    EXPECT_TRUE(mapped.isEmpty());

    const QString log = ZantoLogTesting::allBufferedEntries().join(u"\n"_s);
    for (const char *call : {"initSDKEnvDev", "notifier", "registerDeviceToken", "loginToSocketServer",
                             "getMessagePageView", "getQevUserIdByAppUserId"})
        EXPECT_TRUE(log.contains(u"ZantoSDKAPI::%1 refused: called off the GUI thread"_s.arg(QLatin1StringView(call))))
            << call;

    // Nothing reached the session: no delegate, no token, no login, and
    // nothing is told afterwards.
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    EXPECT_EQ(server->delegate(), nullptr);
    EXPECT_TRUE(server->deviceToken().isEmpty());
    EXPECT_FALSE(server->checkAlive());
    EXPECT_TRUE(server->qevUserId().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.isEmpty()) << heard.join(u"; "_s).toStdString();
}
