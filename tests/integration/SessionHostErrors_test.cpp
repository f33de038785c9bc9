// What a host can act on: failures of start-up, mapping, login and push carry
// a stable code and a text, always both; a release start-up needs the host's
// own secrets; a second initialise call that replaces the delegate says so;
// several listeners hear every callback.
#include "IntegrationSupport.h"
#include "support/ClosedPort.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoSDKSettings.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"

#include <ZantoSDK/ZantoSDKAPI.h>
#include <ZantoSDK/ZantoSDKNotifier.h>

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace {

// The sdkError events, as (code, text).
QList<std::pair<int, QString>> codes(const ExampleHost &host)
{
    QList<std::pair<int, QString>> out;
    for (const ExampleHost::Event &e : host.eventsNamed(u"sdkError"_s))
        out.append({int(e.number), e.message});
    return out;
}

} // namespace

class SessionHostErrorsTest : public SessionIntegrationTest
{
};

// The open API refusing connections, and one that takes the connection and
// never answers: each a start-up failure with its code and a text, the same
// text as initSDKError's.
TEST_F(SessionHostErrorsTest, AnUnreachablePlatformIsAFailureWithACodeAndAText)
{
    QTcpServer blackhole; // takes connections, never answers
    ASSERT_TRUE(blackhole.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&blackhole, &QTcpServer::newConnection, &blackhole, [&] {
        while (QTcpSocket *s = blackhole.nextPendingConnection())
            held.append(s);
    });
    ZantoHttpUtil::sharedHttpUtil()->setRequestTimeoutOverride(1500);

    struct Case
    {
        const char *name;
        QString openAPI;
        ZantoSDKErrorCode code;
    };
    const QList<Case> cases{
        {"refused port", u"http://127.0.0.1:%1"_s.arg(closedPort()), ZantoSDKErrorCode::InitPlatformUnreachable},
        {"blackhole", u"http://127.0.0.1:%1"_s.arg(blackhole.serverPort()), ZantoSDKErrorCode::InitPlatformTimeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->clear();
        host->initialise(c.openAPI);
        ASSERT_TRUE(host->waitFor(u"initSDKError"_s, 1, 15000));
        const QList<std::pair<int, QString>> failures = codes(*host);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first().first, int(c.code));
        EXPECT_FALSE(failures.first().second.trimmed().isEmpty());
        EXPECT_EQ(host->last(u"initSDKError"_s).message, failures.first().second);
        EXPECT_EQ(host->count(u"initSDKSuccess"_s), 0);
    }
    ZantoHttpUtil::sharedHttpUtil()->setRequestTimeoutOverride(std::nullopt);
}

// The built-in secrets are public development values: a release start-up
// without the host's own is refused before anything is sent; development
// and test keep the built-in values; with the host's own secrets the release
// start-up goes ahead.
TEST_F(SessionHostErrorsTest, AReleaseStartWithoutTheHostsSecretsIsRefused)
{
    useBuiltInSecrets();
    ASSERT_TRUE(startPlatform());
    ZantoLogTesting::clearBuffer();
    host->initialise(platform.httpBase());
    ASSERT_TRUE(host->waitFor(u"initSDKError"_s));
    ASSERT_EQ(codes(*host).size(), 1);
    EXPECT_EQ(codes(*host).first().first, int(ZantoSDKErrorCode::InitHostSecretsMissing));
    EXPECT_EQ(codes(*host).first().second, host->last(u"initSDKError"_s).message);
    EXPECT_FALSE(host->last(u"initSDKError"_s).message.isEmpty());
    const QString log = ZantoLogTesting::allBufferedEntries().join(u"\n"_s);
    EXPECT_TRUE(log.contains(u"signKey, authidKey1, authidKey2, authidKey3, authidKey4, desKey"_s)) << "names, not values";
    EXPECT_FALSE(log.contains(ZantoSDKSettings::signKey()));
    EXPECT_EQ(control->requestCount(u"/sys/getSystemConfigInfo.htm"_s), 0);
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->inited());

    // Development keeps the built-in values and starts.
    ZantoSDKSettings::setDevOpenAPI(platform.httpBase());
    host->clear();
    ZantoSDKAPI::initSDKEnvDev(host.get(), u"1"_s, true);
    ASSERT_TRUE(host->waitFor(u"initSDKSuccess"_s));
    EXPECT_EQ(host->count(u"sdkError"_s), 0);

    // One secret of its own is not enough; all of them are.
    ZantoSDKSettings::setSignKey(u"HostOwnSigningKey00000025"_s);
    host->clear();
    host->initialise(platform.httpBase());
    ASSERT_TRUE(host->waitFor(u"sdkError"_s));
    EXPECT_EQ(host->last(u"sdkError"_s).number, int(ZantoSDKErrorCode::InitHostSecretsMissing));
    for (int i = 1; i <= 4; ++i)
        ZantoSDKSettings::setAuthidKey(i, u"hostauth%1"_s.arg(i));
    ZantoSDKSettings::setDesKey(u"HostOwnDesKey016"_s);
    const int asked = control->requestCount(u"/sys/getSystemConfigInfo.htm"_s);
    host->clear();
    host->initialise(platform.httpBase());
    // The platform still has the built-in key, so it refuses the signature:
    // what matters here is that the request went out.
    ASSERT_TRUE(waitUntil([&] { return control->requestCount(u"/sys/getSystemConfigInfo.htm"_s) > asked; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return host->count(u"initSDKSuccess"_s) + host->count(u"initSDKError"_s) > 0; }));
    for (const auto &[code, text] : codes(*host))
        EXPECT_NE(code, int(ZantoSDKErrorCode::InitHostSecretsMissing)) << text.toStdString();
    ZantoSDKSettings::reset();
}

// One delegate per process: the second initialise call's takes over, and the
// log says so. Listeners on the notifier hear the callbacks whichever
// delegate is set.
TEST_F(SessionHostErrorsTest, ReplacingTheDelegateSaysSoAndListenersKeepHearing)
{
    ASSERT_TRUE(startPlatform());
    ZantoSDKNotifier *notifier = ZantoSDKAPI::notifier();
    ASSERT_TRUE(notifier);
    int listenerSuccesses = 0;
    QStringList listenerConnected;
    QObject part;
    QObject::connect(notifier, &ZantoSDKNotifier::initSDKSuccess, &part, [&] { ++listenerSuccesses; });
    QObject::connect(notifier, &ZantoSDKNotifier::socketServerConnected, &part,
                     [&](bool ok, const QString &message) { listenerConnected.append(u"%1 %2"_s.arg(ok).arg(message)); });

    host->initialise(platform.httpBase());
    ASSERT_TRUE(host->waitFor(u"initSDKSuccess"_s));
    EXPECT_EQ(listenerSuccesses, 1);

    ZantoLogTesting::clearBuffer();
    ExampleHost second;
    second.initialise(platform.httpBase());
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().join(u"\n"_s).contains(u"the host delegate was replaced"_s));
    ASSERT_TRUE(second.waitFor(u"initSDKSuccess"_s));
    EXPECT_EQ(host->count(u"initSDKSuccess"_s), 1) << "the first delegate hears nothing more";
    EXPECT_EQ(listenerSuccesses, 2);

    // The same delegate again is no replacement.
    ZantoLogTesting::clearBuffer();
    second.initialise(platform.httpBase());
    EXPECT_FALSE(ZantoLogTesting::allBufferedEntries().join(u"\n"_s).contains(u"the host delegate was replaced"_s));
    ASSERT_TRUE(second.waitFor(u"initSDKSuccess"_s, 2));

    second.registerPushToken(u"a1b2c3d4e5f60718293a4b5c6d7e8f90"_s);
    second.login(u"qev1001"_s, u"张三"_s);
    ASSERT_TRUE(second.waitFor(u"socketServerConnected"_s, 1, 20000));
    EXPECT_EQ(listenerConnected, (QStringList{u"1 登录成功"_s}));
    EXPECT_EQ(host->count(u"socketServerConnected"_s), 0);
}

// Mapping and login failures: each with its code, before the login's own
// callback; a message server out of reach is told once per login request.
TEST_F(SessionHostErrorsTest, MappingAndLoginFailuresCarryTheirCodes)
{
    ASSERT_TRUE(initialise());

    QStringList mapped;
    ZantoSDKAPI::getQevUserIdByAppUserId(u"no-such-user"_s, [&](const QString &id) { mapped.append(id); });
    ASSERT_TRUE(waitUntil([&] { return mapped.size() == 1; }, 10000));
    EXPECT_TRUE(mapped.first().isEmpty());
    ZantoSDKAPI::getQevUserIdByAppUserId(u"  "_s, [&](const QString &id) { mapped.append(id); });
    ASSERT_EQ(mapped.size(), 2);
    EXPECT_EQ(codes(*host), (QList<std::pair<int, QString>>{
                                {int(ZantoSDKErrorCode::MappingPlatformRefused), u"用户不存在"_s},
                                {int(ZantoSDKErrorCode::MappingEmptyId), u"userId不能为空"_s}}));

    // The entry server cannot give the message server: told once, retried.
    host->clear();
    ASSERT_TRUE(control->ok(u"entry fail"_s));
    host->login(u"qev1001"_s, u"张三"_s, true, false);
    ASSERT_TRUE(host->waitFor(u"sdkError"_s, 1, 20000));
    EXPECT_EQ(host->last(u"sdkError"_s).number, int(ZantoSDKErrorCode::LoginServerUnreachable));
    EXPECT_FALSE(host->last(u"sdkError"_s).message.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return control->command(u"stats"_s).value(u"stats"_s).toObject()
                                           .value(u"entry"_s).toObject().value(u"lookups"_s).toInt() >= 2; },
                          20000)) << "the client retries";
    EXPECT_EQ(host->count(u"sdkError"_s), 1);

    // A refused login: its code, then socketServerConnected(false) with the same text.
    ASSERT_TRUE(control->ok(u"refuse-login 4 qev1001"_s));
    ASSERT_TRUE(control->ok(u"entry ok"_s));
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 30000));
    EXPECT_FALSE(host->last(u"socketServerConnected"_s).flag);
    EXPECT_EQ(host->last(u"socketServerConnected"_s).message, u"令牌错误"_s);
    ASSERT_EQ(host->count(u"sdkError"_s), 2);
    EXPECT_EQ(host->last(u"sdkError"_s).number, int(ZantoSDKErrorCode::LoginTokenInvalid));
    EXPECT_EQ(host->last(u"sdkError"_s).message, u"令牌错误"_s);
    const QList<ExampleHost::Event> events = host->events();
    qsizetype error = -1;
    qsizetype connected = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].name == u"sdkError"_s && events[i].number == int(ZantoSDKErrorCode::LoginTokenInvalid))
            error = i;
        if (events[i].name == u"socketServerConnected"_s && connected < 0)
            connected = i;
    }
    EXPECT_LT(error, connected) << "the code comes first";
}

// A login and a logout without push, on a device that never bound push,
// tell the host nothing about push at all.
TEST_F(SessionHostErrorsTest, NoUnbindIsReportedForAPushNeverBound)
{
    ASSERT_TRUE(initialise());
    host->login(u"qev1001"_s, u"张三"_s, true, false);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 20000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
    host->logout();
    ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s));
    // A token registered later, still nothing bound: again nothing to undo.
    host->registerPushToken(u"a1b2c3d4e5f60718293a4b5c6d7e8f90"_s);
    host->login(u"qev1001"_s, u"张三"_s, true, false);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 20000));
    host->logout();
    ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s, 2));
    EXPECT_EQ(host->count(u"pushServerUnbind"_s), 0);
    EXPECT_EQ(host->count(u"pushServerBind"_s), 0);
    EXPECT_EQ(host->count(u"sdkError"_s), 0);
    EXPECT_EQ(control->requestCount(u"/qev/push/unBind.htm"_s), 0);
}
