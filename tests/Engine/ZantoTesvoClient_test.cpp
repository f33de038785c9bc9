#include "Engine/ZantoLoginReadyPDU.h"
#include "Engine/ZantoSocketJsonPDU.h"
#include "Engine/ZantoTesvoClient.h"
#include "Engine/ZantoTesvoClientDelegate.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Engine/ZantoTesvoSessionState.h"
#include "Platform/NotificationCenter.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"

#include "MessageServerControl.h"
#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUuid>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the session service will be to the client: its state and its
// delegate, reduced to what the client's behaviour depends on.
class FakeSession : public ZantoTesvoSessionState, public ZantoTesvoClientDelegate
{
public:
    bool networkEnabled() const override { return network; }
    bool enableSocket() const override { return socket; }
    bool isActive() const override { return active; }
    void setIsActive(bool a) override { active = a; }
    bool checkAlive() const override { return alive; }
    bool logined() const override { return loggedIn; }
    QString uniqueId() const override { return device; }
    QString entryDomain() const override { return entryHost; }
    qint32 entryPort() const override { return entryPortValue; }
    bool applicationActive() const override { return appActive; }

    void onConnect() override { events << u"connect"_s; }
    void onDisconnect() override
    {
        events << u"disconnect"_s;
        loggedIn = false;
    }
    void onReceive(const QByteArray &, const ZantoTesvoHeader &header, const QByteArray &) override
    {
        events << u"receive %1"_s.arg(header.command, 0, 16);
    }
    void onLoginRsp(qint32 result) override
    {
        events << u"login %1"_s.arg(result);
        loginTimes.push_back(clock.elapsed());
        loggedIn = result == 0;
    }
    void onQuit(qint32 reason) override
    {
        events << u"quit %1"_s.arg(reason);
        loggedIn = false;
        if (reason == 1)
            socket = false; // kicked: the host's wish for a socket is cleared
    }
    void onConnectionLost(qint32 code) override
    {
        events << u"lost %1"_s.arg(code);
        loggedIn = false;
    }
    bool holdReceiving() override { return hold; }
    void onConnectFailed(qint32 code) override { events << u"failed %1"_s.arg(code); }

    int count(const QString &event) const { return int(events.count(event)); }

    bool network = true;
    bool socket = true;
    bool active = true;
    bool appActive = true;
    bool alive = true;
    bool loggedIn = false;
    bool hold = false; // received units wait (a commit under way)
    QString device = u"0123456789abcdef0123456789abcdef"_s;
    QString entryHost = u"127.0.0.1"_s;
    qint32 entryPortValue = 0;
    QStringList events;
    std::vector<qint64> loginTimes;
    QElapsedTimer clock;
};

ZantoTesvoTimings fastTimings()
{
    ZantoTesvoTimings t;
    t.keepAliveIntervalMs = 200;
    t.silenceLimitMs = 900;
    t.backgroundSilenceLimitMs = 3000;
    t.retryDelayMs = 400;
    t.connectTimeoutMs = 2000;
    t.firstCheckCreditMs = 100;
    return t;
}

class ZantoTesvoClientTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ASSERT_TRUE(platform.start());
        control = std::make_unique<MessageServerControl>(platform);
        session.entryPortValue = platform.entryPort();
        session.clock.start();
        m_token = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            u"ZantoSocketStateChangeNotification"_s, nullptr,
            [this](const ZantoPlatform::Notification &n) { states.push_back(n.object.toInt()); });
    }

    void TearDown() override
    {
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_token);
        client.reset();
        ZantoTestCase::TearDown();
    }

    ZantoTesvoClient &makeClient(FakeSession &s, const ZantoTesvoTimings &timings = fastTimings())
    {
        auto c = std::make_unique<ZantoTesvoClient>(&s, timings);
        c->setDelegate(&s);
        ZantoTesvoClient &ref = *c;
        if (!client)
            client = std::move(c);
        else
            extraClients.push_back(std::move(c));
        return ref;
    }

    // Timings whose keep-alive ticks are the test's own calls.
    static ZantoTesvoTimings ownTicks()
    {
        ZantoTesvoTimings t = fastTimings();
        t.keepAliveIntervalMs = 3600 * 1000;
        return t;
    }

    // A client of `session` on ownTicks(), whose clock reads `now`, logged
    // in; null when the login was not answered.
    ZantoTesvoClient *loggedInOnOwnTicks()
    {
        ZantoTesvoClient &c = makeClient(session, ownTicks());
        c.setClock([this] { return now; });
        c.connect(u"qev1001"_s);
        return loginOk(session) ? &c : nullptr;
    }

    bool loginOk(FakeSession &s, int times = 1, int ms = 8000)
    {
        return waitUntil([&] { return s.count(u"login 0"_s) >= times; }, ms);
    }

    static QString cachedServer()
    {
        return ZantoConfigUtil::getValue(u"ZANTO_CONFIG_REAL_SEAVER_INFO"_s).toString();
    }

    LocalPlatform platform;
    std::unique_ptr<MessageServerControl> control;
    FakeSession session;
    std::unique_ptr<ZantoTesvoClient> client;
    std::vector<std::unique_ptr<ZantoTesvoClient>> extraClients;
    std::vector<int> states;
    qint64 now = 1000000; // the clock of loggedInOnOwnTicks()

private:
    ZantoPlatform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(ZantoTesvoClientTest, LooksUpConnectsLogsInAndKeepsAlive)
{
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));
    EXPECT_EQ(session.events.first(), u"connect"_s);
    EXPECT_EQ(states, (std::vector<int>{0, 1}));
    EXPECT_EQ(control->entryStat(u"lookups"_s), 1);
    EXPECT_EQ(cachedServer(), u"127.0.0.1:%1"_s.arg(platform.messagePort()));
    EXPECT_FALSE(c.isConnecting());
    EXPECT_EQ(c.retryTimes(), 0);
    EXPECT_EQ(c.realPort(), platform.messagePort());

    // The server knows the device from the login extension.
    EXPECT_EQ(control->sessions().value(u"qev1001"_s).toObject().value(u"device"_s).toString(), session.device);

    // A keep-alive per tick while the answers keep coming, and no reconnect
    // although several silence limits pass.
    ASSERT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"keepAlives"_s) >= 12; }, 8000));
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 1);
    EXPECT_EQ(session.count(u"disconnect"_s), 0);

    // A keep-alive from the server is answered.
    ASSERT_TRUE(control->ok(u"ping qev1001"_s));
    EXPECT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"keepAliveAnswers"_s) == 1; }));
}

TEST_F(ZantoTesvoClientTest, CachedServerSkipsTheEntryServer)
{
    ZantoConfigUtil::setValue(u"ZANTO_CONFIG_REAL_SEAVER_INFO"_s,
                                          u"127.0.0.1:%1"_s.arg(platform.messagePort()));
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));
    EXPECT_EQ(states.front(), 0);
    EXPECT_EQ(control->entryStat(u"lookups"_s), 0);
}

TEST_F(ZantoTesvoClientTest, DamagedCachedServerFallsBackToALookup)
{
    for (const QString &damaged : {u"127.0.0.1"_s, u"127.0.0.1:0"_s, u"127.0.0.1:99999"_s, u":9000"_s, u"a:b:c"_s}) {
        SCOPED_TRACE(qPrintable(damaged));
        FakeSession s;
        s.entryPortValue = platform.entryPort();
        s.clock.start();
        ZantoConfigUtil::setValue(u"ZANTO_CONFIG_REAL_SEAVER_INFO"_s, damaged);
        ZantoTesvoClient c(&s, fastTimings());
        c.setDelegate(&s);
        c.connect(u"qev1001"_s);
        EXPECT_TRUE(loginOk(s));
        EXPECT_EQ(cachedServer(), u"127.0.0.1:%1"_s.arg(platform.messagePort()));
        c.disconnect();
    }
    EXPECT_EQ(control->entryStat(u"lookups"_s), 5);
}

// Without an entry server that can be used (a new start-up has not fetched
// one yet) a connect is a failed attempt like an unreachable server: the
// session hears of it, and the retry logs in once the server is known.
TEST_F(ZantoTesvoClientTest, NoUsableEntryServerIsAFailedAttemptTriedAgain)
{
    const QList<std::pair<QString, qint32>> unusable{
        {QString(), platform.entryPort()}, {u"127.0.0.1"_s, 0}, {u"127.0.0.1"_s, 70000}};
    for (const auto &[entryHost, entryPort] : unusable) {
        SCOPED_TRACE(u"%1:%2"_s.arg(entryHost).arg(entryPort).toStdString());
        ZantoConfigUtil::setValue(u"ZANTO_CONFIG_REAL_SEAVER_INFO"_s, u""_s);
        FakeSession s;
        s.entryHost = entryHost;
        s.entryPortValue = entryPort;
        s.clock.start();
        ZantoTesvoClient c(&s, fastTimings());
        c.setDelegate(&s);
        c.connect(u"qev1001"_s);
        EXPECT_EQ(s.count(u"failed -1"_s), 1);

        s.entryHost = u"127.0.0.1"_s;
        s.entryPortValue = platform.entryPort();
        EXPECT_TRUE(loginOk(s));
        c.disconnect();
    }
}

TEST_F(ZantoTesvoClientTest, FailedConnectEmptiesTheCacheAndRetriesWithALookup)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    ZantoConfigUtil::setValue(u"ZANTO_CONFIG_REAL_SEAVER_INFO"_s, u"127.0.0.1:%1"_s.arg(deadPort));

    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(waitUntil([&] { return cachedServer().isEmpty(); }));
    EXPECT_EQ(control->entryStat(u"lookups"_s), 0);
    ASSERT_TRUE(loginOk(session));
    EXPECT_EQ(control->entryStat(u"lookups"_s), 1);
    EXPECT_GE(session.loginTimes.front(), fastTimings().retryDelayMs - 50);
    EXPECT_EQ(session.count(u"lost 11"_s), 0); // never connected: nothing lost
}

TEST_F(ZantoTesvoClientTest, ServerClosingTheConnectionLeadsToAReconnectAfterTheRetryDelay)
{
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));

    const qint64 closedAt = session.clock.elapsed();
    ASSERT_TRUE(control->ok(u"close qev1001"_s));
    ASSERT_TRUE(waitUntil([&] { return session.count(u"lost 5"_s) == 1; }));
    EXPECT_FALSE(session.loggedIn);
    EXPECT_EQ(session.count(u"disconnect"_s), 0); // a drop is not a disconnect
    EXPECT_TRUE(cachedServer().isEmpty());

    // Not logged in: a send in the gap answers NO instead of vanishing.
    ZantoSocketJsonPDU chat;
    EXPECT_FALSE(c.sendPDU(chat));

    ASSERT_TRUE(loginOk(session, 2));
    EXPECT_GE(session.loginTimes.back() - closedAt, fastTimings().retryDelayMs - 50);
    EXPECT_EQ(control->entryStat(u"lookups"_s), 2);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 2);
}

TEST_F(ZantoTesvoClientTest, SilentServerIsDroppedAndTheCachedServerReconnected)
{
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));
    ASSERT_TRUE(control->ok(u"keepalive off qev1001"_s));
    const qint64 silentFrom = session.clock.elapsed();

    ASSERT_TRUE(waitUntil([&] { return session.count(u"disconnect"_s) == 1; }, 5000));
    EXPECT_GE(session.clock.elapsed() - silentFrom, fastTimings().silenceLimitMs - 50);
    ASSERT_TRUE(loginOk(session, 2));
    // The cached address was used: still one lookup.
    EXPECT_EQ(control->entryStat(u"lookups"_s), 1);
    ASSERT_TRUE(control->ok(u"keepalive on"_s));
}

TEST_F(ZantoTesvoClientTest, RefusedLoginIsReportedAndRetriedAtTheNextTick)
{
    ASSERT_TRUE(control->ok(u"refuse-login 4 qev1001"_s));
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(waitUntil([&] { return session.count(u"login 4"_s) == 1; }));
    EXPECT_FALSE(c.isConnecting());
    EXPECT_EQ(states, std::vector<int>{0});
    ASSERT_TRUE(loginOk(session));
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"refused"_s), 1);

    // An unknown user is refused by the server itself.
    FakeSession stranger;
    stranger.entryPortValue = platform.entryPort();
    stranger.clock.start();
    ZantoTesvoClient &s = makeClient(stranger);
    s.connect(u"nobody"_s);
    EXPECT_TRUE(waitUntil([&] { return stranger.count(u"login 1"_s) >= 1; }));
}

TEST_F(ZantoTesvoClientTest, LoginResults8And9AreNotLoginAnswers)
{
    ASSERT_TRUE(control->ok(u"refuse-login 8 qev1001"_s));
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(waitUntil([&] { return session.count(u"quit 1"_s) == 1; }));
    EXPECT_EQ(session.events.filter(u"login"_s).size(), 0);

    FakeSession other;
    other.entryPortValue = platform.entryPort();
    other.clock.start();
    ASSERT_TRUE(control->ok(u"refuse-login 9 qev1002"_s));
    ZantoTesvoClient &o = makeClient(other);
    o.connect(u"qev1002"_s);
    ASSERT_TRUE(waitUntil([&] { return control->userStat(u"qev1002"_s, u"refused"_s) == 1; }));
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(other.events.filter(u"login"_s).isEmpty());
    EXPECT_TRUE(other.events.filter(u"quit"_s).isEmpty());
    // Silently not logged in: the next tick reconnects.
    EXPECT_TRUE(loginOk(other));
}

TEST_F(ZantoTesvoClientTest, SecondLoginOfTheSameUserKicksTheFirstOut)
{
    ZantoTesvoClient &first = makeClient(session);
    first.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));

    FakeSession phone;
    phone.device = u"fedcba9876543210fedcba9876543210"_s;
    phone.entryPortValue = platform.entryPort();
    phone.clock.start();
    ZantoTesvoClient &second = makeClient(phone);
    second.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(phone));

    ASSERT_TRUE(waitUntil([&] { return session.count(u"quit 1"_s) == 1; }));
    EXPECT_FALSE(first.hasKeepAliveTimer());
    // Kicked out: the first client stays away (its socket wish is cleared).
    waitUntil([] { return false; }, 3 * fastTimings().retryDelayMs);
    EXPECT_EQ(session.count(u"login 0"_s), 1);
    EXPECT_EQ(control->sessions().value(u"qev1001"_s).toObject().value(u"device"_s).toString(), phone.device);
    EXPECT_TRUE(second.hasKeepAliveTimer());

    // Logging in again later brings its keep-alives back.
    session.socket = true;
    first.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session, 2));
    EXPECT_TRUE(first.hasKeepAliveTimer());
    EXPECT_TRUE(waitUntil([&] { return phone.count(u"quit 1"_s) == 1; }));
}

TEST_F(ZantoTesvoClientTest, SameDeviceReplacementIsReason2)
{
    ZantoTesvoClient &first = makeClient(session);
    first.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));

    FakeSession again;
    again.entryPortValue = platform.entryPort();
    again.clock.start();
    ZantoTesvoClient &second = makeClient(again);
    second.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(again));
    EXPECT_TRUE(waitUntil([&] { return session.count(u"quit 2"_s) == 1; }));
}

TEST_F(ZantoTesvoClientTest, LogoutDuringALookupCancelsIt)
{
    ASSERT_TRUE(control->ok(u"entry-delay 300"_s));
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(waitUntil([&] { return control->entryStat(u"lookups"_s) == 1; }));
    session.socket = false;
    c.disconnect();
    EXPECT_EQ(session.count(u"disconnect"_s), 1);

    waitUntil([] { return false; }, 900);
    EXPECT_EQ(session.count(u"connect"_s), 0);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 0);
    EXPECT_EQ(control->entryStat(u"lookups"_s), 1);
}

TEST_F(ZantoTesvoClientTest, TicksBeforeTheFirstLoginCallDoNothing)
{
    session.alive = false;
    ZantoTesvoClient &c = makeClient(session);
    EXPECT_TRUE(c.hasKeepAliveTimer());
    waitUntil([] { return false; }, 5 * fastTimings().keepAliveIntervalMs);
    EXPECT_EQ(c.lastActiveTime(), 0);
    EXPECT_TRUE(session.events.isEmpty());
    EXPECT_EQ(control->entryStat(u"lookups"_s), 0);
}

TEST_F(ZantoTesvoClientTest, BackgroundTicksDoNothingButAForcedCheckReconnects)
{
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));
    ASSERT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"keepAlives"_s) >= 1; }));

    session.active = false;
    session.appActive = false;
    waitUntil([] { return false; }, 2 * fastTimings().keepAliveIntervalMs);
    const int keepAlives = control->userStat(u"qev1001"_s, u"keepAlives"_s);
    waitUntil([] { return false; }, 5 * fastTimings().keepAliveIntervalMs);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"keepAlives"_s), keepAlives);
    EXPECT_EQ(session.count(u"disconnect"_s), 0);

    // A forced check reconnects even while logged in.
    c.checkConnAvailable(true);
    EXPECT_EQ(session.count(u"disconnect"_s), 1);
    // In the background the disconnect stopped the timer; the check made it.
    ASSERT_TRUE(loginOk(session, 2));
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 2);
}

TEST_F(ZantoTesvoClientTest, FirstCheckAfterTheBackgroundAllowsTheLongerLimit)
{
    ZantoTesvoTimings t = fastTimings();
    t.backgroundSilenceLimitMs = 60000;
    // The checks are the case's own. A tick of the timer during the
    // reconnect below would find the (fake) silence still over the limit
    // and start it again, whenever the reconnect takes longer than a tick.
    t.keepAliveIntervalMs = 3600 * 1000;
    ZantoTesvoClient &c = makeClient(session, t);
    qint64 now = 1000000;
    c.setClock([&now] { return now; });
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));
    const int logins = control->userStat(u"qev1001"_s, u"logins"_s);

    // Back from the background after 40 s of (fake) silence: allowed.
    session.active = false;
    session.appActive = true;
    now += 40000;
    QTimer tick; // an unforced check, as the timer makes it
    c.keepAliveTimer(&tick);
    EXPECT_TRUE(session.active);
    EXPECT_EQ(session.count(u"disconnect"_s), 0);

    // In the foreground the same silence is over the limit.
    now += 40000;
    c.keepAliveTimer(&tick);
    EXPECT_EQ(session.count(u"disconnect"_s), 1);
    ASSERT_TRUE(loginOk(session, 2));
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), logins + 1);
}

// The server closed the connection while a unit still waited to be handed
// over, so the close is not reported yet. A tick that finds the server
// silent past the limit gives that connection up through the session
// before it connects again: the session never takes the new connection,
// whose login is not answered yet, for the one it logged in on.
TEST_F(ZantoTesvoClientTest, SilenceTickWhileACloseWaitsBehindUnitsDisconnectsFirst)
{
    const ZantoTesvoTimings t = ownTicks();
    ZantoTesvoClient *loggedIn = loggedInOnOwnTicks();
    ASSERT_TRUE(loggedIn);
    ZantoTesvoClient &c = *loggedIn;

    session.hold = true;
    ASSERT_TRUE(control->ok(u"ping qev1001"_s));
    ASSERT_TRUE(control->ok(u"close qev1001"_s));
    ASSERT_TRUE(waitUntil([&] { return !c.conn()->isConnected(); }));
    EXPECT_TRUE(session.loggedIn); // not reported yet

    now += t.silenceLimitMs + 1;
    QTimer tick;
    c.keepAliveTimer(&tick);
    EXPECT_FALSE(session.loggedIn);
    session.hold = false;
    ASSERT_TRUE(loginOk(session, 2));
    EXPECT_EQ(session.events.join(u", "_s).toStdString(), "connect, login 0, disconnect, connect, login 0");
}

// Units the server sends are word from it: while a backlog is handled,
// the answer to the keep-alive waits behind them, and a tick past the
// limit since that answer, but not since the last unit, keeps the
// connection.
TEST_F(ZantoTesvoClientTest, UnitsFromTheServerAreWordFromIt)
{
    const ZantoTesvoTimings t = ownTicks();
    ZantoTesvoClient *loggedIn = loggedInOnOwnTicks();
    ASSERT_TRUE(loggedIn);
    ZantoTesvoClient &c = *loggedIn;
    // As the session does after its login: the server delivers from then on.
    ZantoLoginReadyPDU ready;
    ready.setParamdict(QVariantMap{{u"ver"_s, u"1"_s}, {u"sId"_s, u"qev1001"_s}});
    ASSERT_TRUE(c.sendPDU(ready));
    ASSERT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"loginReady"_s) == 1; }));

    now += t.silenceLimitMs - 100;
    const QString json = QString::fromLatin1(QJsonDocument(QJsonObject{{u"msgId"_s, u"m1"_s}}).toJson().toHex());
    const QString sequence = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex());
    ASSERT_TRUE(control->command(u"deliver qev1001 %1 %2"_s.arg(json, sequence)).value(u"sent"_s).toBool());
    ASSERT_TRUE(waitUntil([&] { return session.events.filter(u"receive"_s).size() == 1; }));
    now += 200;
    QTimer tick;
    c.keepAliveTimer(&tick);
    EXPECT_TRUE(session.loggedIn);
    EXPECT_EQ(session.count(u"disconnect"_s), 0);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 1);

    // Past the limit since the unit too: dropped.
    now += t.silenceLimitMs;
    c.keepAliveTimer(&tick);
    EXPECT_EQ(session.count(u"disconnect"_s), 1);
}

TEST_F(ZantoTesvoClientTest, NetworkOrSocketSwitchedOffStopsTheTimer)
{
    ZantoTesvoClient &c = makeClient(session);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(loginOk(session));
    session.network = false;
    ASSERT_TRUE(waitUntil([&] { return !c.hasKeepAliveTimer(); }));
    EXPECT_NE(c.statusInfo().indexOf(u"心跳定时器:0"_s), -1);

    // A check brings it back, and with the network back it reconnects.
    session.network = true;
    c.checkConnAvailable(true);
    EXPECT_TRUE(c.hasKeepAliveTimer());
    EXPECT_TRUE(loginOk(session, 2));
}

TEST_F(ZantoTesvoClientTest, RetryCountLineOnlyAt10_20And30)
{
    ASSERT_TRUE(control->ok(u"entry fail"_s));
    ZantoTesvoTimings t = fastTimings();
    t.retryDelayMs = 5;
    ZantoLogTesting::clearBuffer();
    ZantoTesvoClient &c = makeClient(session, t);
    c.connect(u"qev1001"_s);
    ASSERT_TRUE(waitUntil([&] { return c.retryTimes() > 45; }, 15000));
    c.disconnect();

    // Oldest first; the line carries no function prefix.
    QStringList lines;
    const QStringList entries = ZantoLogTesting::allBufferedEntries();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const qsizetype at = it->indexOf(u"连接不可用,开始重连...,重试次数:"_s);
        if (at >= 0)
            lines << it->mid(at).trimmed();
        if (at >= 0)
            EXPECT_TRUE(it->mid(0, at).endsWith(u"】\r"_s)) << qPrintable(*it);
    }
    EXPECT_EQ(lines, (QStringList{u"连接不可用,开始重连...,重试次数:10"_s, u"连接不可用,开始重连...,重试次数:20"_s,
                                  u"连接不可用,开始重连...,重试次数:30"_s}));
}
