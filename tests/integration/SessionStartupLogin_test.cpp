// Start-up, login, refusal, kick-out, push binding and logout, driven
// through the public facade against the local platform.
#include "IntegrationSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSDKSettings.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/Reachability.h"

#include <ZantoSDK/ZantoSDKAPI.h>

using namespace Qt::Literals::StringLiterals;

TEST_F(SessionIntegrationTest, StartupFetchesTheSystemConfigurationOnce)
{
    ASSERT_TRUE(initialise());
    const ZantoParamConfig &config = ZantoSocketServer::sharedSocketServer()->pramaConfig();
    EXPECT_EQ(config.entryDomain, u"127.0.0.1"_s);
    EXPECT_EQ(config.entryPort, platform.entryPort());
    EXPECT_EQ(config.qevAPIDomain, platform.httpBase() + u"/qev"_s);
    EXPECT_EQ(config.qevOpenAPIDomain, platform.httpBase());
    EXPECT_TRUE(ZantoSocketServer::sharedSocketServer()->inited());

    // Further reachable reports do not initialise again.
    ZantoPlatform::Reachability::setForcedReachable(false);
    ZantoPlatform::Reachability::setForcedReachable(true);
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(host->count(u"initSDKSuccess"_s), 1);
    EXPECT_EQ(control->requestCount(u"/sys/getSystemConfigInfo.htm"_s), 1);
}

TEST_F(SessionIntegrationTest, StartupRefusedIsReportedAndRetriedWhenTheNetworkReturns)
{
    ASSERT_TRUE(startPlatform());
    control->httpPost(u"/test/setReply"_s,
                      {{u"path"_s, u"/sys/getSystemConfigInfo.htm"_s},
                       {u"body"_s, uR"({"success":0,"message":"映射类型不存在"})"_s}});
    host->initialise(platform.httpBase());
    ASSERT_TRUE(host->waitFor(u"initSDKError"_s));
    EXPECT_EQ(host->last(u"initSDKError"_s).message, u"映射类型不存在"_s);
    EXPECT_EQ(host->count(u"initSDKSuccess"_s), 0);
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->inited());

    // A login before a successful start-up is refused.
    host->login(u"qev1001"_s, u"张三"_s);
    EXPECT_EQ(host->last(u"socketServerConnected"_s).message, u"请在初始化成功之后执行"_s);

    // Unreachable: the host hears of the lost connection, nothing about the
    // start-up; reachable again: the download runs and succeeds.
    ZantoPlatform::Reachability::setForcedReachable(false);
    ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s));
    EXPECT_FALSE(host->last(u"socketServerDisconnected"_s).flag);
    EXPECT_EQ(host->last(u"socketServerDisconnected"_s).message, u"连接断开"_s);
    EXPECT_EQ(host->count(u"initSDKError"_s), 1);
    ZantoPlatform::Reachability::setForcedReachable(true);
    ASSERT_TRUE(host->waitFor(u"initSDKSuccess"_s));
    EXPECT_EQ(host->count(u"initSDKError"_s), 1);
}

TEST_F(SessionIntegrationTest, StartupWithoutNetworkWaitsForIt)
{
    ASSERT_TRUE(startPlatform());
    ZantoPlatform::Reachability::setForcedReachable(false);
    host->initialise(platform.httpBase());
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(host->count(u"initSDKSuccess"_s), 0);
    EXPECT_EQ(host->count(u"initSDKError"_s), 0);
    EXPECT_EQ(control->requestCount(u"/sys/getSystemConfigInfo.htm"_s), 0);
    ZantoPlatform::Reachability::setForcedReachable(true);
    EXPECT_TRUE(host->waitFor(u"initSDKSuccess"_s));
}

// Every initialise call is answered: two before the first answer hear two,
// one after it hears its own. A refused start-up answers each call too.
TEST_F(SessionIntegrationTest, EveryInitialiseCallHearsItsAnswer)
{
    ASSERT_TRUE(startPlatform());
    host->initialise(platform.httpBase());
    host->initialise(platform.httpBase());
    ASSERT_TRUE(host->waitFor(u"initSDKSuccess"_s, 2)) << host->count(u"initSDKSuccess"_s);
    host->initialise(platform.httpBase());
    ASSERT_TRUE(host->waitFor(u"initSDKSuccess"_s, 3)) << host->count(u"initSDKSuccess"_s);
    // A login's round trip lets anything still on its way arrive first.
    host->login(u"qev1001"_s, u"张三"_s);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 20000));
    ASSERT_TRUE(host->last(u"socketServerConnected"_s).flag);
    EXPECT_EQ(host->count(u"initSDKSuccess"_s), 3);
    EXPECT_EQ(host->count(u"initSDKError"_s), 0);

    // Refused at once (a release start without the host's secrets): twice.
    useBuiltInSecrets();
    host->clear();
    ZantoSDKAPI::initSDKEnvRelease(host.get(), u"1"_s, platform.httpBase(), true);
    ZantoSDKAPI::initSDKEnvRelease(host.get(), u"1"_s, platform.httpBase(), true);
    ASSERT_TRUE(host->waitFor(u"initSDKError"_s, 2)) << host->count(u"initSDKError"_s);
    EXPECT_EQ(host->count(u"initSDKSuccess"_s), 0);
}

// A configuration whose entry server cannot be used would leave every
// login without an answer: the start-up fails with its code instead, a
// login is refused at once, and a later good answer starts the component.
TEST_F(SessionIntegrationTest, AConfigurationWithoutAUsableEntryServerFailsTheStartup)
{
    ASSERT_TRUE(startPlatform());
    struct Case
    {
        const char *name;
        QJsonObject data;
    };
    // What the platform answers, but for the entry server.
    const QJsonObject good{
        {u"entryServer"_s, u"127.0.0.1"_s},
        {u"entryPort"_s, platform.entryPort()},
        {u"mpUrl"_s, platform.httpBase()},
        {u"qevOpenUrl"_s, platform.httpBase() + u"/qev"_s},
    };
    const auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject data = good;
        if (value.isUndefined())
            data.remove(key);
        else
            data.insert(key, value);
        return data;
    };
    const QList<Case> cases{
        {"no entry server", with(u"entryServer"_s, QJsonValue::Undefined)},
        {"an empty entry server", with(u"entryServer"_s, u" "_s)},
        {"no entry port", with(u"entryPort"_s, QJsonValue::Undefined)},
        {"port 0", with(u"entryPort"_s, 0)},
        {"a port past 65535", with(u"entryPort"_s, 70000)},
        {"a port that is no number", with(u"entryPort"_s, u"entry"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control->httpPost(u"/test/setReply"_s,
                          {{u"path"_s, u"/sys/getSystemConfigInfo.htm"_s},
                           {u"body"_s, QString::fromUtf8(QJsonDocument(QJsonObject{{u"success"_s, 1},
                                                                                  {u"data"_s, c.data}})
                                                            .toJson(QJsonDocument::Compact))}});
        host->clear();
        host->initialise(platform.httpBase());
        ASSERT_TRUE(host->waitFor(u"initSDKError"_s));
        EXPECT_EQ(host->count(u"initSDKSuccess"_s), 0);
        EXPECT_EQ(host->eventsNamed(u"sdkError"_s).value(0).number, int(ZantoSDKErrorCode::InitBadAnswer));
        EXPECT_EQ(host->last(u"initSDKError"_s).message, u"服务出现异常，请稍候重试"_s);
        EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->inited());

        // The login that follows is answered at once.
        host->login(u"qev1001"_s, u"张三"_s);
        EXPECT_EQ(host->count(u"socketServerConnected"_s), 1);
        EXPECT_FALSE(host->last(u"socketServerConnected"_s).flag);
        EXPECT_EQ(host->last(u"sdkError"_s).number, int(ZantoSDKErrorCode::LoginNotInitialised));
    }

    // The platform answers well again: the next report of the network
    // starts the component, and a login gets in.
    host->clear();
    ZantoPlatform::Reachability::setForcedReachable(false);
    ZantoPlatform::Reachability::setForcedReachable(true);
    ASSERT_TRUE(host->waitFor(u"initSDKSuccess"_s));
    host->login(u"qev1001"_s, u"张三"_s);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 20000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
}

TEST_F(SessionIntegrationTest, LoginConnectsBindsPushAndLogoutUnbinds)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    EXPECT_EQ(host->last(u"socketServerConnected"_s).message, u"登录成功"_s);
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    EXPECT_TRUE(server->logined());
    EXPECT_EQ(ZantoRuntimeState::qevUserId(), u"qev1001"_s);

    // The login-ready unit reached the server; push was bound once, after the answer.
    ASSERT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"loginReady"_s) == 1; }));
    ASSERT_TRUE(host->waitFor(u"pushServerBind"_s));
    EXPECT_TRUE(host->last(u"pushServerBind"_s).flag);
    const QJsonObject bound = control->httpState().value(u"push"_s).toObject().value(u"qev1001"_s).toObject();
    EXPECT_EQ(bound.value(u"token"_s).toString(), u"a1b2c3d4e5f60718293a4b5c6d7e8f90"_s);
    EXPECT_EQ(bound.value(u"pversion"_s).toString(), u"1.0"_s);
    EXPECT_EQ(host->count(u"pushServerBind"_s), 1);

    host->logout();
    ASSERT_TRUE(host->waitFor(u"pushServerUnbind"_s));
    EXPECT_TRUE(host->last(u"pushServerUnbind"_s).flag);
    EXPECT_EQ(host->last(u"socketServerDisconnected"_s).message, u"连接断开"_s);
    EXPECT_FALSE(server->logined());
    EXPECT_FALSE(server->enableSocket());
    EXPECT_TRUE(control->httpState().value(u"push"_s).toObject().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return control->sessions().isEmpty(); }));

    // No reconnection after a logout, even after a few keep-alive ticks' worth.
    waitUntil([] { return false; }, 3000);
    EXPECT_TRUE(control->sessions().isEmpty());
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 1);
}

TEST_F(SessionIntegrationTest, PushChecksAndAnOptOutAreHonoured)
{
    ASSERT_TRUE(initialise());
    // No push version: refused by the facade, nothing kept.
    EXPECT_FALSE(ZantoSDKAPI::registerDeviceToken(u"ffee"_s, QString(), QString()));
    EXPECT_TRUE(ZantoSocketServer::sharedSocketServer()->deviceToken().isEmpty());
    // An error is reported, the token kept all the same.
    EXPECT_FALSE(ZantoSDKAPI::registerDeviceToken(u"ffee0011"_s, u"no push service"_s, u"2.0"_s));
    EXPECT_EQ(ZantoSocketServer::sharedSocketServer()->deviceToken(), u"ffee0011"_s);

    // Push turned off at login: never bound by the login answer, and with
    // nothing bound on this device nothing to unbind.
    host->login(u"qev1001"_s, u"张三"_s, true, false);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 20000));
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(host->count(u"pushServerUnbind"_s), 0);
    EXPECT_EQ(host->count(u"pushServerBind"_s), 0);
    EXPECT_EQ(control->requestCount(u"/qev/push/bind.htm"_s), 0);

    // The same user asking for push while logged in binds at once.
    host->login(u"qev1001"_s, u"张三"_s, true, true);
    ASSERT_TRUE(host->waitFor(u"pushServerBind"_s));
    EXPECT_TRUE(host->last(u"pushServerBind"_s).flag);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 1); // no second connection

    // The badge count reaches the push service.
    ZantoSDKAPI::updateUnreads(7);
    ASSERT_TRUE(waitUntil([&] {
        return control->httpState().value(u"unreads"_s).toObject().value(u"qev1001"_s).toInt() == 7;
    }));
}

TEST_F(SessionIntegrationTest, RefusedLoginReportsTheTextAndTheNextTryLogsIn)
{
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(control->ok(u"refuse-login 1 qev1001"_s));
    host->login(u"qev1001"_s, u"张三"_s);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 20000));
    EXPECT_FALSE(host->last(u"socketServerConnected"_s).flag);
    EXPECT_EQ(host->last(u"socketServerConnected"_s).message, u"用户名或密码错误"_s);
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->logined());

    // The client tries again by itself (next keep-alive tick) and gets in.
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 30000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
    EXPECT_TRUE(ZantoSocketServer::sharedSocketServer()->logined());
}

TEST_F(SessionIntegrationTest, EmptyUserIdIsRefused)
{
    ASSERT_TRUE(initialise());
    host->login(u"  "_s, u"nobody"_s);
    EXPECT_EQ(host->last(u"socketServerConnected"_s).message, u"qevUserId不能为空"_s);
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->checkAlive());
}

TEST_F(SessionIntegrationTest, SecondLoginOfTheSameUserKicksOut)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    RawPeer other;
    other.setAutoAck(false);
    ASSERT_EQ(other.login(platform.messagePort(), u"qev1001"_s, u"anotherdevice"_s), 0);

    ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s));
    const ExampleHost::Event kicked = host->last(u"socketServerDisconnected"_s);
    EXPECT_TRUE(kicked.flag);
    EXPECT_EQ(kicked.message, u"因同名账户登录被踢出"_s);
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    EXPECT_TRUE(server->isKickout());
    EXPECT_FALSE(server->enableSocket());
    EXPECT_FALSE(server->logined());

    // No reconnection: the other device keeps the session.
    waitUntil([] { return false; }, 5000);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 2);
    EXPECT_EQ(control->sessions().value(u"qev1001"_s).toObject().value(u"device"_s).toString(),
              u"anotherdevice"_s);

    // What the server delivers meanwhile goes to the other device and, not
    // acknowledged there, comes to us again after we log in once more.
    const QJsonObject meanwhile = chatFrom(u"qev1002"_s, u"qev1001"_s, u"被踢期间"_s);
    control->deliver(u"qev1001"_s, meanwhile);
    ASSERT_TRUE(other.waitForChats(1));
    other.close();
    ASSERT_TRUE(waitUntil([&] { return control->sessions().isEmpty(); }));

    // Logging in again takes the session back.
    host->login(u"qev1001"_s, u"张三"_s);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 20000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
    EXPECT_FALSE(server->isKickout());
    ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }));
    expectStoredOnce({meanwhile.value(u"msgId"_s).toString()});
}

TEST_F(SessionIntegrationTest, LoginAsAnotherUserReconnectsAsThatUser)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    host->login(u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 20000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject s = control->sessions();
        return s.contains(u"qev1002"_s) && !s.contains(u"qev1001"_s);
    }));
}

TEST_F(SessionIntegrationTest, BuiltInEnvironmentsAnswerTheAddressTheyUse)
{
    ASSERT_TRUE(startPlatform());
    ZantoSDKSettings::setDevOpenAPI(platform.httpBase());
    ZantoSDKSettings::setTestOpenAPI(u"http://127.0.0.1:9"_s);
    EXPECT_EQ(ZantoSDKAPI::initSDKEnvDev(host.get(), u"1"_s, false), platform.httpBase());
    ASSERT_TRUE(host->waitFor(u"initSDKSuccess"_s));
    EXPECT_FALSE(ZantoRuntimeState::enableLog()); // the host's log switch
    EXPECT_EQ(ZantoSDKAPI::initSDKEnvTest(host.get(), u"1"_s, true), u"http://127.0.0.1:9"_s);
    EXPECT_TRUE(ZantoRuntimeState::enableLog());
    // A new start-up is not initialised until its own download succeeds.
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->inited());
    ASSERT_TRUE(host->waitFor(u"initSDKError"_s));
    ZantoSDKSettings::reset();
}
