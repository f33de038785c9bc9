// The facade's own behaviour (everything else it forwards is tested end to
// end in tests/integration). Only calls that start nothing: the shared
// session service lives on in this process.
#include "support/TestSupport.h"

#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSDKAPI.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/ApplicationState.h"
#include "Platform/NotificationCenter.h"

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
