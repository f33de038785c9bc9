/*
 * Checks that the shared ApplicationState posts a lifecycle notification for each step it passes
 * through on the way to a new state, and posts nothing when the state does not change. The fixture
 * resets the state to Active around every test. It records, in order, the names of notifications
 * on the default centre that start with the ZantoApplication prefix, with that prefix cut off.
 */
#include "Platform/ApplicationState.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ApplicationState;
using ZantoPlatform::NotificationCenter;

class ApplicationStateTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ApplicationState::shared()->setState(ApplicationState::State::Active);
        // A null name observes every notification, and the QObject member is the owner that
        // TearDown uses to remove this observer.
        NotificationCenter::defaultCenter().addObserver(QString(), &observer, [this](const ZantoPlatform::Notification &n) {
            if (n.name.startsWith(u"ZantoApplication"_s))
                posted.append(n.name.mid(16));
        });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&observer);
        ApplicationState::shared()->setState(ApplicationState::State::Active);
        ZantoTestCase::TearDown();
    }

    QObject observer;
    QStringList posted;
};

TEST_F(ApplicationStateTest, TransitionsPostTheStepsTheyPass)
{
    ApplicationState *app = ApplicationState::shared();
    EXPECT_EQ(ApplicationState::current(), ApplicationState::State::Active);

    app->setState(ApplicationState::State::Background);
    EXPECT_EQ(posted, (QStringList{u"WillResignActiveNotification"_s, u"DidEnterBackgroundNotification"_s}));
    EXPECT_EQ(ApplicationState::current(), ApplicationState::State::Background);

    posted.clear();
    app->setState(ApplicationState::State::Background); // no change, nothing posted
    // Going from Background through Inactive to Active posts only the two foreground steps between
    // them.
    app->setState(ApplicationState::State::Inactive);
    app->setState(ApplicationState::State::Active);
    EXPECT_EQ(posted, (QStringList{u"WillEnterForegroundNotification"_s, u"DidBecomeActiveNotification"_s}));

    posted.clear();
    // Stopping at Inactive and at Background on the way out and back still gives all four steps
    // once each, in order.
    app->setState(ApplicationState::State::Inactive);
    app->setState(ApplicationState::State::Background);
    app->setState(ApplicationState::State::Active);
    EXPECT_EQ(posted, (QStringList{u"WillResignActiveNotification"_s, u"DidEnterBackgroundNotification"_s,
                                   u"WillEnterForegroundNotification"_s, u"DidBecomeActiveNotification"_s}));
}
