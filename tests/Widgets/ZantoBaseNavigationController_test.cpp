/*
 * Tests the navigation controller's drag-to-go-back. It covers one screenshot kept per pushed
 * screen, the conditions under which a drag may start, and how a drag moves the view, the previous
 * screen's shot and the dark mask. It also checks when a release completes the pop and when the
 * view slides back. Screens log their destory() calls into a shared list, so tests can see which
 * screens were popped. The fixture gives each test a fresh key window and application state,
 * builds stacks without animation, and synthesizes timed press, move and release events through
 * UiTest.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QPointer>

using namespace ZantoPlatform;

namespace {

class Screen : public ZantoBaseViewController
{
    Q_OBJECT
public:
    Screen(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}
    // Logs "<name>.destory" into the shared list so tests can check which screens were popped and
    // in what order.
    void destory() override { m_log->append(m_name + QStringLiteral(".destory")); }
    QString name() const { return m_name; }

protected:
    QString m_name;
    QStringList *m_log;
};

// A screen with its own back logic for a completed drag (it stays on top,
// as a web page going back in its history does).
class BackHookScreen : public Screen
{
    Q_OBJECT
public:
    using Screen::Screen;
    // Called by name when a drag completes. The log records whether a sender came with the call,
    // and because it only logs and never pops, the screen stays on top.
    Q_INVOKABLE void doBackButtonClickSel(QObject *sender)
    {
        m_log->append(m_name + (sender ? QStringLiteral(".doBack:sender") : QStringLiteral(".doBack:nil")));
    }
};

class ZantoBaseNavigationControllerTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::ApplicationTesting::reset();
        window = std::make_unique<Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        window.reset();
        UiTest::drain();
        ZantoPlatform::ApplicationTesting::reset();
        ZantoTestCase::TearDown();
    }

    template<class T = Screen>
    T *screen(const QString &name)
    {
        // make() returns an owning pointer. release() hands the screen over to the navigation
        // controller it is passed to.
        return ViewController::make<T>(name, &log).release();
    }

    ZantoBaseNavigationController *showStack(int depth)
    {
        // For example, showStack(3) gives S0 at the root with S1 and S2 pushed, which leaves depth
        // - 1 screenshots.
        auto *nav = new ZantoBaseNavigationController(screen(QStringLiteral("S0")));
        window->setRootViewController(nav);
        for (int i = 1; i < depth; ++i)
            nav->pushViewController(screen(QStringLiteral("S%1").arg(i)), false);
        return nav;
    }

    // A drag from x0 to x1 at mid-height; `slowEnd` holds still before the
    // release, so the velocity is 0.
    void drag(double x0, double x1, bool slowEnd)
    {
        const double y = 300;
        quint64 t = 1000;
        // The first 12 px move crosses the drag threshold 10 ms after the press. Six equal steps
        // at 15 ms intervals then reach x1, so the release comes 110 ms after the press, or 610 ms
        // with slowEnd.
        UiTest::press(window.get(), QPointF(x0, y), t);
        UiTest::move(window.get(), QPointF(x0 + 12, y), t += 10);
        const int steps = 6;
        for (int i = 1; i <= steps; ++i)
            UiTest::move(window.get(), QPointF(x0 + 12 + (x1 - x0 - 12) * i / steps, y), t += 15);
        if (slowEnd)
            t += 500;
        UiTest::release(window.get(), QPointF(x1, y), t += 10);
    }

    QStringList log;
    std::unique_ptr<Window> window;
};

TEST_F(ZantoBaseNavigationControllerTest, OneScreenshotPerPushedScreenKeptInStep)
{
    ZantoBaseNavigationController *nav = showStack(1);
    EXPECT_TRUE(nav->screenShotsList().isEmpty());
    for (int i = 1; i <= 3; ++i)
        nav->pushViewController(screen(QStringLiteral("S%1").arg(i)), false);
    const QList<QImage> shots = nav->screenShotsList();
    ASSERT_EQ(shots.size(), 3);
    // Opaque, as large as the navigation controller's view.
    EXPECT_EQ(shots.first().deviceIndependentSize().toSize(), nav->view()->size());
    EXPECT_FALSE(shots.first().hasAlphaChannel());

    nav->popViewController(false);
    EXPECT_EQ(nav->screenShotsList().size(), 2);
    // Equal cacheKeys show that the remaining shots are the same images, not retaken ones.
    EXPECT_EQ(nav->screenShotsList().last().cacheKey(), shots.at(1).cacheKey());

    // A replaced stack keeps the shots of the screens it keeps.
    QList<ViewController *> stack = nav->viewControllers();
    // Keeping the first two screens leaves one shot, the one taken when the second screen was
    // pushed.
    nav->setViewControllers({stack.at(0), stack.at(1)}, false);
    EXPECT_EQ(nav->screenShotsList().size(), 1);
    EXPECT_EQ(nav->screenShotsList().first().cacheKey(), shots.at(0).cacheKey());
}

TEST_F(ZantoBaseNavigationControllerTest, PopToRemovesAShotAndSendsDestoryPerPoppedScreen)
{
    ZantoBaseNavigationController *nav = showStack(4);
    ASSERT_EQ(nav->screenShotsList().size(), 3);
    log.clear();
    const QList<ViewController *> popped = nav->popToViewController(nav->viewControllers().first(), false);
    EXPECT_EQ(popped.size(), 3);
    EXPECT_TRUE(nav->screenShotsList().isEmpty());
    // Each popped screen receives destory() once, from the lowest popped screen up to the old top.
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("S1.destory"), QStringLiteral("S2.destory"), QStringLiteral("S3.destory")}));
}

TEST_F(ZantoBaseNavigationControllerTest, NoScreenshotsWithoutSlide)
{
    ZantoBaseNavigationController *nav = showStack(1);
    nav->setSlideEnable(false);
    nav->pushViewController(screen(QStringLiteral("S1")), false);
    EXPECT_TRUE(nav->screenShotsList().isEmpty());
    // With slide disabled no screenshot is taken, and the recognizer refuses even a start point
    // that would otherwise pass.
    EXPECT_FALSE(nav->gestureRecognizer(nav->topViewController()->view(), QPointF(10, 100)));
}

TEST_F(ZantoBaseNavigationControllerTest, StartConditions)
{
    ZantoBaseNavigationController *nav = showStack(1);
    QWidget *content = nav->topViewController()->view();
    // A drag may start only within the left fifth of the view's width, inclusive: fifth passes,
    // fifth + 1 does not.
    const double fifth = nav->view()->width() / 5.0;
    EXPECT_FALSE(nav->gestureRecognizer(content, QPointF(10, 100))) << "one screen";
    nav->pushViewController(screen(QStringLiteral("S1")), false);
    content = nav->topViewController()->view();
    EXPECT_TRUE(nav->gestureRecognizer(content, QPointF(10, 100)));
    EXPECT_TRUE(nav->gestureRecognizer(content, QPointF(fifth, 100)));
    EXPECT_FALSE(nav->gestureRecognizer(content, QPointF(fifth + 1, 100)));
    auto *button = new Button(content);
    button->setGeometry(0, 100, 40, 40);
    // A touch that lands on a Button never starts a drag, even inside the edge strip.
    EXPECT_FALSE(nav->gestureRecognizer(button, QPointF(10, 110)));
    nav->setCanDragBack(false);
    EXPECT_FALSE(nav->gestureRecognizer(content, QPointF(10, 100)));
}

TEST_F(ZantoBaseNavigationControllerTest, FramesOfADragAreClamped)
{
    ZantoBaseNavigationController *nav = showStack(2);
    QWidget *view = nav->view();
    const double w = view->width();
    // Begin a drag (moved just past the threshold, not yet changed).
    UiTest::press(window.get(), QPointF(20, 300), 1);
    UiTest::move(window.get(), QPointF(32, 300), 2);
    ASSERT_TRUE(nav->isMoving());
    ASSERT_TRUE(nav->backgroundView() && nav->backgroundView()->isVisible());
    EXPECT_DOUBLE_EQ(nav->blackMaskAlpha(), 0.3);
    // At the start of the drag the previous screen's shot sits 200 px to the left and the mask
    // alpha is 0.3.
    EXPECT_EQ(nav->lastScreenShotView()->x(), -200);

    // A negative x clamps to 0. The shot's offset follows x linearly from -200 at 0 to 0 at full
    // width, so half the width gives -100, while the alpha falls by x/800.
    nav->moveViewWithX(-50);
    EXPECT_EQ(view->x(), 0);
    EXPECT_EQ(nav->lastScreenShotView()->x(), -200);
    nav->moveViewWithX(w / 2);
    EXPECT_EQ(view->x(), int(std::lround(w / 2)));
    EXPECT_EQ(nav->lastScreenShotView()->x(), -100);
    EXPECT_DOUBLE_EQ(nav->blackMaskAlpha(), 0.3 - (w / 2) / 800);
    // Beyond the width, x clamps to w, the shot's offset to 0, and the alpha to 0.3 - w/800.
    nav->moveViewWithX(w + 80);
    EXPECT_EQ(view->x(), int(w));
    EXPECT_EQ(nav->lastScreenShotView()->x(), 0);
    EXPECT_DOUBLE_EQ(nav->blackMaskAlpha(), 0.3 - w / 800);
    // The drawn mask never goes below transparent.
    EXPECT_EQ(nav->blackMask()->palette().color(QPalette::Window).alpha(), 0);
    // The shot is aligned to the bottom of the background view.
    EXPECT_EQ(nav->lastScreenShotView()->y(), nav->backgroundView()->height() - nav->lastScreenShotView()->height());
    // The release ends the drag, and the wait lets the controller settle before the test ends.
    UiTest::release(window.get(), QPointF(32, 300), 600);
    ASSERT_TRUE(waitUntil([&] { return !nav->isMoving(); }, 3000));
}

struct Release
{
    double t, v;
    bool completes;
    double duration;
};

TEST_F(ZantoBaseNavigationControllerTest, ReleaseDecisions)
{
    // Each row gives the position T, the velocity V, whether the drag should complete and the
    // expected duration, all on a 375-wide view where 0.6 of the width is 225.
    const Release cases[] = {
        {150, 1000, true, 0.2},  // projected 350, target 250 > 225
        {200, 0, false, 0.2},    // target 200: back
        {100, 3000, true, 0.2},  // reach capped at 375, target 237.5
        {50, -3000, false, 0.2}, // a fast flick to the left
        {226, 0, true, 0.2},     // just beyond 0.6 of the width... target 226
        {225, 0, false, 0.2},    // ...and exactly at it: back
        {330, 0, true, 0.2},
    };
    for (const Release &c : cases) {
        SCOPED_TRACE(testing::Message() << "T=" << c.t << " V=" << c.v);
        // dragBackDecision is static, so the release rules can be checked without any view or
        // gesture.
        const auto d = ZantoBaseNavigationController::dragBackDecision(c.t, c.v, 375);
        EXPECT_EQ(d.completes, c.completes);
        EXPECT_DOUBLE_EQ(d.duration, c.duration);
    }
    // The remaining fraction never exceeds 0.6, so the 0.2 s floor always
    // wins over remaining * 0.3 s.
    for (double t = -100; t <= 400; t += 25) {
        // Only velocity 0 is swept here, from -100 to 400 in steps of 25.
        const auto d = ZantoBaseNavigationController::dragBackDecision(t, 0, 375);
        EXPECT_GE(d.duration, 0.2);
        EXPECT_LE(d.duration, 0.3);
    }
}

TEST_F(ZantoBaseNavigationControllerTest, CompletedDragPopsWithoutAnimation)
{
    ZantoBaseNavigationController *nav = showStack(2);
    QPointer<ViewController> top = nav->topViewController();
    // A fast 280 px drag completes. The pop happens without an animated transition, and the last
    // shot is removed.
    drag(20, 300, false);
    ASSERT_TRUE(waitUntil([&] { return !nav->isMoving(); }, 3000));
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(nav->view()->x(), 0);
    EXPECT_TRUE(nav->screenShotsList().isEmpty());
    UiTest::drain();
    // drain() runs deferred deletions, and the QPointer clears only once the popped screen has
    // actually been deleted.
    EXPECT_FALSE(top);
}

TEST_F(ZantoBaseNavigationControllerTest, ShortSlowDragSlidesBack)
{
    ZantoBaseNavigationController *nav = showStack(2);
    // A 100 px drag held for 500 ms has velocity 0 and stays short of the completion point, so the
    // view slides back. isMoving() is still true right after the release because the return is
    // animated.
    drag(20, 120, true);
    EXPECT_TRUE(nav->isMoving());
    ASSERT_TRUE(waitUntil([&] { return !nav->isMoving(); }, 3000));
    EXPECT_EQ(nav->viewControllers().size(), 2);
    EXPECT_EQ(nav->view()->x(), 0);
    EXPECT_FALSE(nav->backgroundView()->isVisible());
}

TEST_F(ZantoBaseNavigationControllerTest, CompletedDragReachesTheScreensBackHook)
{
    ZantoBaseNavigationController *nav = showStack(1);
    nav->pushViewController(screen<BackHookScreen>(QStringLiteral("Web")), false);
    log.clear();
    drag(20, 340, false);
    ASSERT_TRUE(waitUntil([&] { return !nav->isMoving(); }, 3000));
    // The hook receives a null sender, and it is called instead of the pop.
    EXPECT_EQ(log, QStringList{QStringLiteral("Web.doBack:nil")});
    // The hook decided to stay: no pop, view back in place, its shot kept.
    EXPECT_EQ(nav->viewControllers().size(), 2);
    EXPECT_EQ(nav->view()->x(), 0);
    EXPECT_EQ(nav->screenShotsList().size(), 1);
}

TEST_F(ZantoBaseNavigationControllerTest, NoDragFromTheMiddleOrOnAButton)
{
    ZantoBaseNavigationController *nav = showStack(2);
    // A press at x 200 lies beyond the left fifth, so the drag never starts and the view stays at
    // 0.
    drag(200, 370, false);
    EXPECT_FALSE(nav->isMoving());
    EXPECT_EQ(nav->view()->x(), 0);
    auto *button = new Button(nav->topViewController()->view());
    // The button covers the press point (20, 300), so this drag is refused as well.
    button->setGeometry(0, 250, 60, 100);
    button->show();
    drag(20, 370, false);
    EXPECT_FALSE(nav->isMoving());
    EXPECT_EQ(nav->viewControllers().size(), 2);
}

} // namespace

#include "ZantoBaseNavigationController_test.moc"
