/*
 * Tests the per-button tap throttle: after zanto_setEventInterval a click delivers touchUpInside
 * to every connected handler once, then the button reports itself unavailable and drops clicks
 * until the interval has passed or zanto_resetState clears it; an interval of zero, or none at
 * all, throttles nothing. Each handler is a lambda that bumps an int counter, so a count is the
 * number of deliveries.
 */
#include "support/TestSupport.h"

#include "Platform/UIKit/Button.h"
#include "Widgets/ZantoButtonEventInterval.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>

using ZantoPlatform::Button;

namespace {

class ZantoButtonEventIntervalTest : public ZantoTestCase
{
};

int connectCounter(Button &button, int *counter)
{
    QObject::connect(&button, &Button::touchUpInside, &button, [counter] { ++*counter; });
    return 0;
}

TEST_F(ZantoButtonEventIntervalTest, TapsInsideTheWindowAreDroppedAfterItTheyPass)
{
    Button button;
    int first = 0, second = 0;
    connectCounter(button, &first);
    connectCounter(button, &second);
    zanto_setEventInterval(&button, 0.4);
    EXPECT_DOUBLE_EQ(zanto_eventInterval(&button), 0.4);

    QElapsedTimer clock;
    clock.start();
    button.click();
    // Both actions of the one tap went through.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(zanto_eventUnavailable(&button));

    QTest::qWait(150);
    button.click();
    // The check runs only if the second click really came within 400 ms, since qWait(150) can
    // overshoot on a loaded machine.
    if (clock.elapsed() < 400) {
        EXPECT_EQ(first, 1) << "a tap inside the interval passed";
    }

    ASSERT_TRUE(waitUntil([&] { return !zanto_eventUnavailable(&button); }, 2000));
    // Availability must not come back before the 0.4 s interval has run; the 10 ms of slack covers
    // timer rounding.
    EXPECT_GE(clock.elapsed(), 390);
    button.click();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

TEST_F(ZantoButtonEventIntervalTest, NoIntervalMeansNoThrottle)
{
    Button button;
    int count = 0;
    connectCounter(button, &count);
    button.click();
    button.click();
    EXPECT_EQ(count, 2);
    zanto_setEventInterval(&button, 0);
    button.click();
    button.click();
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(zanto_eventUnavailable(&button));
}

TEST_F(ZantoButtonEventIntervalTest, ResetStateMakesItAvailableAtOnce)
{
    Button button;
    int count = 0;
    connectCounter(button, &count);
    zanto_setEventInterval(&button, 10);
    button.click();
    button.click();
    EXPECT_EQ(count, 1);
    zanto_resetState(&button);
    button.click();
    EXPECT_EQ(count, 2);
}

} // namespace
