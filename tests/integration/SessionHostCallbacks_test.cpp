// What a host hears, in the order and the place the guide gives: a second
// login as the connected user gets no second connection answer, only a
// push binding; a push binding refused at once comes before the login's
// answer; a logout tells of the closed connection inside the call (and
// only when there was one), and a mapping already known completes inside
// the call.
#include "IntegrationSupport.h"

#include <ZantoSDK/ZantoSDKAPI.h>

using namespace Qt::Literals::StringLiterals;

class SessionHostCallbacksTest : public SessionIntegrationTest
{
protected:
    // Where the first event of that name stands among all events (-1: none).
    qsizetype indexOf(const QString &name) const
    {
        const QList<ExampleHost::Event> events = host->events();
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (events.at(i).name == name)
                return i;
        }
        return -1;
    }
};

// Logging in again as the user who is connected starts no connection, so no
// login answer and no socketServerConnected follow; the lists are loaded
// again and push is bound again.
TEST_F(SessionHostCallbacksTest, ALoginAgainAsTheConnectedUserOnlyBindsPushAgain)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ASSERT_TRUE(host->waitFor(u"pushServerBind"_s));
    host->clear();

    host->login(u"qev1001"_s, u"张三"_s);
    ASSERT_TRUE(host->waitFor(u"pushServerBind"_s));
    EXPECT_TRUE(host->last(u"pushServerBind"_s).flag);
    // A login answer would have come before its binding.
    EXPECT_EQ(host->count(u"socketServerConnected"_s), 0);
    EXPECT_EQ(host->count(u"socketServerDisconnected"_s), 0);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"logins"_s), 1);
}

// With push wanted and no device token, the binding that the login's
// answer starts is refused at once, inside the answer: sdkError(402) and
// pushServerBind(false) come before that login's socketServerConnected(true).
TEST_F(SessionHostCallbacksTest, APushBindingRefusedAtOnceComesBeforeTheLoginsAnswer)
{
    ASSERT_TRUE(initialise());
    host->login(u"qev1001"_s, u"张三"_s, true, true);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 20000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
    ASSERT_EQ(host->count(u"pushServerBind"_s), 1);
    EXPECT_FALSE(host->last(u"pushServerBind"_s).flag);
    EXPECT_EQ(host->last(u"pushServerBind"_s).message, u"deviceToken不能为空"_s);
    EXPECT_EQ(host->last(u"sdkError"_s).number, int(ZantoSDKErrorCode::PushBindNoDeviceToken));
    EXPECT_LT(indexOf(u"sdkError"_s), indexOf(u"pushServerBind"_s));
    EXPECT_LT(indexOf(u"pushServerBind"_s), indexOf(u"socketServerConnected"_s));
}

// The callbacks that come inside the call that causes them.
TEST_F(SessionHostCallbacksTest, SomeCallbacksComeInsideTheirCall)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s, false));

    // A mapping asked of the platform completes later; once known, inside
    // the call.
    QStringList mapped;
    ZantoSDKAPI::getQevUserIdByAppUserId(u"app1002"_s, [&](const QString &id) { mapped.append(id); });
    EXPECT_TRUE(mapped.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return mapped.size() == 1; }, 10000));
    ZantoSDKAPI::getQevUserIdByAppUserId(u"app1002"_s, [&](const QString &id) { mapped.append(id); });
    EXPECT_EQ(mapped, (QStringList{u"qev1002"_s, u"qev1002"_s}));

    // The connection's end is told inside the logout.
    const int disconnected = host->count(u"socketServerDisconnected"_s);
    ZantoSDKAPI::logoutFromSocketServer();
    EXPECT_EQ(host->count(u"socketServerDisconnected"_s), disconnected + 1);
    EXPECT_EQ(host->last(u"socketServerDisconnected"_s).message, u"连接断开"_s);
}

// A logout tells of a closed connection only when there was one: not after
// a start-up alone, not after a login with the socket turned off, not after
// a kick-out already told; once for a logout while connected.
TEST_F(SessionHostCallbacksTest, ALogoutTellsOfAClosedConnectionOnlyWhenThereWasOne)
{
    ASSERT_TRUE(initialise());
    ZantoSDKAPI::logoutFromSocketServer();
    host->login(u"qev1001"_s, u"张三"_s, false, false);
    ZantoSDKAPI::logoutFromSocketServer();
    EXPECT_EQ(host->count(u"socketServerDisconnected"_s), 0);

    host->login(u"qev1001"_s, u"张三"_s, true, false);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 1, 20000));
    RawPeer otherDevice;
    otherDevice.setAutoAck(false);
    ASSERT_EQ(otherDevice.login(platform.messagePort(), u"qev1001"_s, u"anotherdevice"_s), 0);
    ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s));
    ASSERT_TRUE(host->last(u"socketServerDisconnected"_s).flag);
    ZantoSDKAPI::logoutFromSocketServer();
    EXPECT_EQ(host->count(u"socketServerDisconnected"_s), 1) << "the kick-out was told already";

    otherDevice.close();
    ASSERT_TRUE(waitUntil([&] { return control->sessions().isEmpty(); }));
    host->login(u"qev1001"_s, u"张三"_s, true, false);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 20000));
    ZantoSDKAPI::logoutFromSocketServer();
    EXPECT_EQ(host->count(u"socketServerDisconnected"_s), 2);
    EXPECT_EQ(host->last(u"socketServerDisconnected"_s).message, u"连接断开"_s);
}
