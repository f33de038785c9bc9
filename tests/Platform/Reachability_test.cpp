#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::NotificationCenter;
using ZantoPlatform::Reachability;

class ReachabilityTest : public ZantoTestCase
{
protected:
    void TearDown() override
    {
        Reachability::setForcedReachable(std::nullopt);
        NotificationCenter::defaultCenter().removeObserver(&observer);
        ZantoTestCase::TearDown();
    }

    QObject observer;
};

TEST_F(ReachabilityTest, StartReportsOnceFromTheEventLoop)
{
    Reachability reachability;
    QSignalSpy spy(&reachability, &Reachability::statusChanged);
    reachability.startMonitoring();
    EXPECT_EQ(spy.count(), 0); // not from inside the call
    ASSERT_TRUE(waitUntil([&]() { return spy.count() >= 1; }));
    // With or without a backend, a machine that cannot tell still starts.
    const auto status = spy.first().first().value<Reachability::Status>();
    EXPECT_NE(status, Reachability::Status::Unknown);
    if (!reachability.hasBackend()) {
        EXPECT_TRUE(Reachability::isReachable(status));
    }
}

TEST_F(ReachabilityTest, ForcedStatesAreReportedAndPosted)
{
    QVariantList posted;
    NotificationCenter::defaultCenter().addObserver(
        Reachability::changedNotification(), &observer,
        [&](const ZantoPlatform::Notification &n) { posted.append(n.object.toMap().value(u"reachable"_s)); });

    Reachability reachability;
    QSignalSpy spy(&reachability, &Reachability::statusChanged);
    Reachability::setForcedReachable(false);
    EXPECT_EQ(spy.count(), 0); // not monitoring yet
    reachability.startMonitoring();
    ASSERT_TRUE(waitUntil([&]() { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).value<Reachability::Status>(), Reachability::Status::NotReachable);
    EXPECT_FALSE(reachability.isReachable());

    Reachability::setForcedReachable(true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<Reachability::Status>(), Reachability::Status::ReachableViaWiFi);
    EXPECT_TRUE(reachability.isReachable());
    EXPECT_EQ(posted, (QVariantList{false, true}));

    reachability.stopMonitoring();
    Reachability::setForcedReachable(false);
    EXPECT_EQ(spy.count(), 2); // stopped: no more reports
}

TEST_F(ReachabilityTest, SharedInstanceIsOneAndParentedToTheApplication)
{
    Reachability *a = Reachability::shared();
    EXPECT_EQ(a, Reachability::shared());
    EXPECT_EQ(a->parent(), QCoreApplication::instance());
}

// Forcing a state is a test hook of this build, never a switch of the
// shipping library: the variable that once forced one is ignored. (Each
// case runs in its own process under ctest, so nothing read the variable
// before this case set it.)
TEST_F(ReachabilityTest, EnvironmentDoesNotForceAState)
{
    qputenv("ZANTO_FORCE_REACHABILITY", "unreachable");
    const auto restore = qScopeGuard([] { qunsetenv("ZANTO_FORCE_REACHABILITY"); });
    EXPECT_EQ(Reachability::forcedReachable(), std::nullopt);

    Reachability reachability;
    QSignalSpy spy(&reachability, &Reachability::statusChanged);
    reachability.startMonitoring();
    ASSERT_TRUE(waitUntil([&]() { return spy.count() >= 1; }));
    if (!reachability.hasBackend()) {
        EXPECT_TRUE(reachability.isReachable());
    }
}
