/*
 * Checks the view-controller lifecycle through ProbeViewController, which records entries such as
 * "A.viewDidLoad" or "B.dealloc" in the log the fixture passes it, so each test compares an exact
 * sequence of load, appear, disappear and destruction callbacks. The fixture builds a fresh Window
 * per test; showStack fills a NavigationController with probes, shows it and clears the log, so
 * expectations start at the action under test. Tests cover lazy loading, push, pop and replace
 * order, animated slides, presentation and dismissal, child controllers, deferred destruction, and
 * repeated pushes or taps during a slide. UiTest::drain is what lets deferred deletions show up in
 * the log.
 */
#include "PlatformUI/ProbeViewController.h"
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QPointer>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPushButton>

using namespace ZantoPlatform;

namespace {

class ViewControllerTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::ApplicationTesting::reset();
        // A new Window per test; tests that loop over cases replace it again for each case.
        window = std::make_unique<Window>();
    }
    void TearDown() override
    {
        // The window goes first, then drain runs any deferred deletions still queued, before the
        // base TearDown.
        window.reset();
        UiTest::drain();
        ZantoTestCase::TearDown();
    }

    // release gives up the owning pointer, so the probe belongs to whatever controller adopts it
    // (a stack, a parent or a presentation).
    ProbeViewController *probe(const QString &name)
    {
        return ViewController::make<ProbeViewController>(name, &log).release();
    }

    // A navigation controller with `names` on its stack, shown in the window.
    NavigationController *showStack(const QStringList &names)
    {
        // Precondition: names is not empty, since its first entry becomes the root.
        auto *nav = new NavigationController(probe(names.first()));
        for (qsizetype i = 1; i < names.size(); ++i)
            nav->pushViewController(probe(names.at(i)), false);
        window->setRootViewController(nav);
        window->show();
        // Drops the setup callbacks; only the top's view was needed to show the stack, so with {A,
        // B} a later pop logs A.viewDidLoad first.
        log.clear();
        return nav;
    }

    // Shared by every probe the fixture makes; order of entries is what the tests assert.
    QStringList log;
    // Held by unique_ptr so a test can reset or replace the window mid-test.
    std::unique_ptr<Window> window;
};

TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstAccess)
{
    // Not released: the unique_ptr owns the controller and destroys it at the end of the test.
    auto vc = ViewController::make<ProbeViewController>(QStringLiteral("A"), &log);
    EXPECT_FALSE(vc->isViewLoaded());
    QWidget *view = vc->view();
    // A second access returns the same widget, and the log still holds a single viewDidLoad.
    EXPECT_EQ(vc->view(), view);
    EXPECT_EQ(log, QStringList{QStringLiteral("A.viewDidLoad")});
}

TEST_F(ViewControllerTest, PushUpdatesStackBeforeCallbacksInPlatformOrder)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    // Instant push: all five callbacks run inside the call, each will before each did, and the
    // leaving screen before the arriving one.
    nav->pushViewController(probe(QStringLiteral("B")), false);
    EXPECT_EQ(log, (QStringList{QStringLiteral("B.viewDidLoad"), QStringLiteral("A.viewWillDisappear:inStack"),
                                QStringLiteral("B.viewWillAppear"), QStringLiteral("A.viewDidDisappear"),
                                QStringLiteral("B.viewDidAppear")}));
    EXPECT_EQ(nav->viewControllers().size(), 2);
}

TEST_F(ViewControllerTest, PopSendsCallbacksAfterStackChangeAndDestroysLater)
{
    NavigationController *nav = showStack({QStringLiteral("A"), QStringLiteral("B")});
    // The removed controller is returned to the caller; its deletion is deferred, not done inside
    // the call.
    QPointer<ViewController> popped = nav->popViewController(false);
    ASSERT_TRUE(popped);
    // A's view was never needed before: it loads now, lazily.
    EXPECT_EQ(log, (QStringList{QStringLiteral("A.viewDidLoad"), QStringLiteral("B.viewWillDisappear:notInStack"),
                                QStringLiteral("A.viewWillAppear"), QStringLiteral("B.viewDidDisappear"),
                                QStringLiteral("A.viewDidAppear")}));
    // Still alive for the caller until the event loop runs.
    EXPECT_TRUE(popped);
    // Running the deferred deletion clears the QPointer and logs B.dealloc as the last entry.
    UiTest::drain();
    EXPECT_FALSE(popped);
    EXPECT_EQ(log.last(), QStringLiteral("B.dealloc"));
}

TEST_F(ViewControllerTest, AnimatedPushSendsDidCallbacksAfterTheSlide)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    // Animated: only B's load and the two will callbacks run now; the did pair waits for the slide
    // to finish.
    nav->pushViewController(probe(QStringLiteral("B")), true);
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_EQ(log, (QStringList{QStringLiteral("B.viewDidLoad"), QStringLiteral("A.viewWillDisappear:inStack"),
                                QStringLiteral("B.viewWillAppear")}));
    ASSERT_TRUE(waitUntil([&] { return !nav->isTransitioning(); }, 3000));
    // mid(3) skips the three entries already checked before the wait.
    EXPECT_EQ(log.mid(3), (QStringList{QStringLiteral("A.viewDidDisappear"), QStringLiteral("B.viewDidAppear")}));
}

TEST_F(ViewControllerTest, StackChangeDuringSlideFinishesTheSlideFirst)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    nav->pushViewController(probe(QStringLiteral("B")), true);
    // An instant push during B's slide first completes that slide (B's did callbacks), then runs
    // C's full sequence, so nothing is left transitioning.
    nav->pushViewController(probe(QStringLiteral("C")), false);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(log, (QStringList{QStringLiteral("B.viewDidLoad"), QStringLiteral("A.viewWillDisappear:inStack"),
                                QStringLiteral("B.viewWillAppear"), QStringLiteral("A.viewDidDisappear"),
                                QStringLiteral("B.viewDidAppear"), QStringLiteral("C.viewDidLoad"),
                                QStringLiteral("B.viewWillDisappear:inStack"), QStringLiteral("C.viewWillAppear"),
                                QStringLiteral("B.viewDidDisappear"), QStringLiteral("C.viewDidAppear")}));
}

TEST_F(ViewControllerTest, APushRepeatingTheScreenJustPushedIsIgnored)
{
    // first and second are the screenTarget values given to B and C; backBetween pops B before C
    // is pushed; ignored says whether C's push must leave the stack unchanged.
    struct Case
    {
        const char *name;
        QString first, second; // their "screenTarget"; empty: none
        bool animated;
        bool backBetween;
        bool ignored;
    };
    const QList<Case> cases{
        {"same target while the first slides in", QStringLiteral("chat/1"), QStringLiteral("chat/1"), true, false, true},
        {"same target right after an instant push", QStringLiteral("chat/1"), QStringLiteral("chat/1"), false, false, true},
        {"another target", QStringLiteral("chat/1"), QStringLiteral("chat/2"), true, false, false},
        {"screens without a target", QString(), QString(), true, false, false},
        {"same target after a back", QStringLiteral("chat/1"), QStringLiteral("chat/1"), false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NavigationController *nav = showStack({QStringLiteral("A")});
        ProbeViewController *first = probe(QStringLiteral("B"));
        ProbeViewController *second = probe(QStringLiteral("C"));
        // An empty string in the table means the property is never set, not set to an empty value.
        if (!c.first.isEmpty())
            first->setProperty("screenTarget", c.first);
        if (!c.second.isEmpty())
            second->setProperty("screenTarget", c.second);
        nav->pushViewController(first, c.animated);
        // With B popped again, the last case expects the same target to be pushed normally.
        if (c.backBetween)
            nav->popViewController(false);
        const qsizetype before = nav->viewControllers().size();
        // Tracks C: an ignored push must destroy it, an accepted one keeps it alive in the stack.
        QPointer<ViewController> guard(second);
        nav->pushViewController(second, c.animated);
        EXPECT_EQ(nav->viewControllers().size(), c.ignored ? before : before + 1);
        EXPECT_EQ(nav->topViewController() == second, !c.ignored);
        // The slide must end and deferred deletion must run before the guard can show whether C
        // was destroyed.
        ASSERT_TRUE(waitUntil([nav] { return !nav->isTransitioning(); }, 3000));
        UiTest::drain();
        EXPECT_EQ(guard.isNull(), c.ignored) << "an ignored screen is destroyed";
    }
}

TEST_F(ViewControllerTest, PopToCallsOnlyTheVisibleScreensAndReturnsThePoppedInOrder)
{
    NavigationController *nav = showStack({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                           QStringLiteral("D")});
    ViewController *root = nav->viewControllers().first();
    // Pops B, C and D, returned bottom to top; only D, which was visible, and A, which is
    // revealed, get appear or disappear callbacks.
    const QList<ViewController *> popped = nav->popToViewController(root, false);
    ASSERT_EQ(popped.size(), 3);
    EXPECT_EQ(static_cast<ProbeViewController *>(popped.at(0))->name(), QStringLiteral("B"));
    EXPECT_EQ(static_cast<ProbeViewController *>(popped.at(2))->name(), QStringLiteral("D"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("A.viewDidLoad"), QStringLiteral("D.viewWillDisappear:notInStack"),
                                QStringLiteral("A.viewWillAppear"), QStringLiteral("D.viewDidDisappear"),
                                QStringLiteral("A.viewDidAppear")}));
    UiTest::drain();
    // One dealloc per popped controller, all logged only after the drain.
    EXPECT_EQ(log.filter(QStringLiteral(".dealloc")).size(), 3);
}

TEST_F(ViewControllerTest, SetViewControllersAdoptsNewDestroysDroppedAndKeepsKept)
{
    NavigationController *nav = showStack({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    ViewController *a = nav->viewControllers().at(0);
    ProbeViewController *x = probe(QStringLiteral("X"));
    // A is kept, X is new, B and C are dropped; only the old top C and the new top X get
    // callbacks.
    nav->setViewControllers({a, x}, false);
    EXPECT_EQ(nav->viewControllers(), (QList<ViewController *>{a, x}));
    EXPECT_EQ(log, (QStringList{QStringLiteral("X.viewDidLoad"), QStringLiteral("C.viewWillDisappear:notInStack"),
                                QStringLiteral("X.viewWillAppear"), QStringLiteral("C.viewDidDisappear"),
                                QStringLiteral("X.viewDidAppear")}));
    UiTest::drain();
    // B was never on screen during the change yet is destroyed all the same once dropped.
    EXPECT_TRUE(log.contains(QStringLiteral("B.dealloc")));
    EXPECT_TRUE(log.contains(QStringLiteral("C.dealloc")));
    EXPECT_FALSE(log.contains(QStringLiteral("A.dealloc")));
}

TEST_F(ViewControllerTest, PresentCoversAndDismissOfWholeStackKeepsScreensInTheirStack)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    auto *presented = new NavigationController(probe(QStringLiteral("P1")));
    presented->pushViewController(probe(QStringLiteral("P2")), false);
    ViewController *a = nav->topViewController();
    bool presentedDone = false;
    // A sits inside nav, so the presentation is attached to nav, the root of A's containers, and A
    // reports it through them.
    a->presentViewController(presented, false, [&] { presentedDone = true; });
    // An unanimated present runs its completion synchronously, inside the call.
    EXPECT_TRUE(presentedDone);
    // The presentation goes from the root of A's containers.
    EXPECT_EQ(nav->presentedViewController(), presented);
    EXPECT_EQ(a->presentedViewController(), presented);
    EXPECT_EQ(presented->presentingViewController(), nav);
    // Only the top of the presented stack is built.
    EXPECT_EQ(log, (QStringList{QStringLiteral("P2.viewDidLoad"), QStringLiteral("A.viewWillDisappear:inStack"),
                                QStringLiteral("P2.viewWillAppear"), QStringLiteral("A.viewDidDisappear"),
                                QStringLiteral("P2.viewDidAppear")}));
    log.clear();

    // Dismissed from the screen inside: the whole presented stack goes, its
    // screens still listed in their navigation controller.
    ViewController *p2 = presented->topViewController();
    bool dismissed = false;
    // Dismissed from P2, which sits inside the presented stack; the completion runs after A's
    // viewDidAppear.
    p2->dismissViewController(false, [&] {
        dismissed = true;
        log.append(QStringLiteral("completion"));
    });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log, (QStringList{QStringLiteral("P2.viewWillDisappear:inStack"), QStringLiteral("A.viewWillAppear"),
                                QStringLiteral("P2.viewDidDisappear"), QStringLiteral("A.viewDidAppear"),
                                QStringLiteral("completion")}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    UiTest::drain();
    // Destruction after the drain goes from the top of the presented stack down: P2, then P1.
    EXPECT_EQ(log.mid(5), (QStringList{QStringLiteral("P2.dealloc"), QStringLiteral("P1.dealloc")}));
}

TEST_F(ViewControllerTest, DismissOnThePresenterDismissesWhatItPresents)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    ProbeViewController *p = probe(QStringLiteral("P"));
    // P is presented bare, not inside a navigation controller, so its disappear entry carries the
    // noNav suffix.
    nav->presentViewController(p, false);
    log.clear();
    // Called on A, which did not present anything itself; the dismissal goes to what its container
    // nav presents.
    nav->topViewController()->dismissViewController(false);
    EXPECT_EQ(log.first(), QStringLiteral("P.viewWillDisappear:noNav"));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, PresentOverAPresentationIsRefused)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    nav->presentViewController(probe(QStringLiteral("P")), false);
    auto second = ViewController::make<ProbeViewController>(QStringLiteral("Q"), &log);
    bool called = false;
    // nav already presents P, so this call is refused: the completion never runs and second stays
    // owned by its unique_ptr.
    nav->presentViewController(second.get(), false, [&] { called = true; });
    EXPECT_FALSE(called);
    EXPECT_NE(nav->presentedViewController(), second.get());
    // Not adopted: still ours to destroy.
    EXPECT_EQ(second->presentingViewController(), nullptr);
}

TEST_F(ViewControllerTest, AnimatedDismissCompletesAfterTheSlide)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    nav->presentViewController(probe(QStringLiteral("P")), true);
    // Waits for the presentation's slide to finish so the dismissal starts from a fully shown
    // screen.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("P.viewDidAppear")); }, 3000));
    bool done = false;
    nav->dismissViewController(true, [&] { done = true; });
    // An animated dismiss does not run its completion inside the call.
    EXPECT_FALSE(done);
    ASSERT_TRUE(waitUntil([&] { return done; }, 3000));
    EXPECT_TRUE(log.contains(QStringLiteral("A.viewDidAppear")));
}

// A screen that is dismissed while it still slides in (a page that closes
// itself at once): the screen it was to cover is in front again after both.
TEST_F(ViewControllerTest, AScreenDismissedWhileItSlidesInLeavesItsPresenterShown)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    bool presented = false;
    nav->presentViewController(probe(QStringLiteral("P")), true, [&] { presented = true; });
    bool dismissed = false;
    // Issued at once, while P still slides in; the 10000 ms wait leaves room for both slides to
    // finish.
    nav->dismissViewController(true, [&] { dismissed = true; });
    ASSERT_TRUE(waitUntil([&] { return presented && dismissed; }, 10000));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_TRUE(nav->view()->isVisible());
}

TEST_F(ViewControllerTest, EmbeddedChildFollowsItsHostAndResolvesTheHostNavigation)
{
    NavigationController *nav = showStack({QStringLiteral("Host")});
    ViewController *host = nav->topViewController();
    ProbeViewController *child = probe(QStringLiteral("Child"));
    // After adoption, navigationController resolves through the host to nav even though the child
    // is not on the stack.
    host->addChildViewController(child);
    EXPECT_EQ(child->navigationController(), nav);
    // Shown inside the visible host: it appears.
    child->view()->setParent(host->view());
    child->view()->show();
    EXPECT_EQ(log, (QStringList{QStringLiteral("Child.viewDidLoad"), QStringLiteral("Child.viewWillAppear"),
                                QStringLiteral("Child.viewDidAppear")}));
    log.clear();
    // The host covered: the child follows; it is not in the stack itself.
    nav->pushViewController(probe(QStringLiteral("Next")), false);
    EXPECT_TRUE(log.contains(QStringLiteral("Child.viewWillDisappear:notInStack")));
    log.clear();
    nav->popViewController(false);
    EXPECT_TRUE(log.contains(QStringLiteral("Child.viewDidAppear")));
}

TEST_F(ViewControllerTest, DestroyRunsOverridesWithMembersAliveAndTakesChildrenAlong)
{
    auto parent = ViewController::make<ProbeViewController>(QStringLiteral("Parent"), &log);
    parent->addChildViewController(probe(QStringLiteral("C1")));
    parent->addChildViewController(probe(QStringLiteral("C2")));
    // Destroying the parent logs its own dealloc first, then its children in reverse order of
    // adding: C2, then C1.
    parent.reset();
    EXPECT_EQ(log, (QStringList{QStringLiteral("Parent.dealloc"), QStringLiteral("C2.dealloc"),
                                QStringLiteral("C1.dealloc")}));
}

TEST_F(ViewControllerTest, WindowShowAndHideDriveTheRoot)
{
    // A root without a navigation controller, so its disappear entry carries the noNav suffix;
    // hide drives the disappear pair.
    window->setRootViewController(probe(QStringLiteral("R")));
    window->show();
    window->hide();
    EXPECT_EQ(log, (QStringList{QStringLiteral("R.viewDidLoad"), QStringLiteral("R.viewWillAppear"),
                                QStringLiteral("R.viewDidAppear"), QStringLiteral("R.viewWillDisappear:noNav"),
                                QStringLiteral("R.viewDidDisappear")}));
}

TEST_F(ViewControllerTest, AControllerIsAdoptedOnlyOnce)
{
    NavigationController *nav = showStack({QStringLiteral("A")});
    ViewController *a = nav->topViewController();
    // a is already on the stack, so the push is ignored and the stack keeps one entry.
    nav->pushViewController(a, false);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    auto other = ViewController::make<ViewController>();
    // a already belongs to nav, so adopting it as another controller's child is refused.
    other->addChildViewController(a);
    EXPECT_TRUE(other->childViewControllers().isEmpty());
}

TEST_F(ViewControllerTest, DescriptionNamesTheClass)
{
    auto vc = ViewController::make<ProbeViewController>(QStringLiteral("A"), &log);
    // The description begins with the class name followed by a hexadecimal address.
    EXPECT_TRUE(vc->description().startsWith(QStringLiteral("<ProbeViewController: 0x")));
}

// A page without a bar whose lower button pushes a screen with one: the bar
// comes back and the page moves down under the pointer, so a quick second
// tap at the same place lands on the upper button. One tap, one screen.
TEST_F(ViewControllerTest, ASecondTapOnTheShiftedPageBelowANewScreenDoesNothing)
{
    enum class Second { Click, Touch };
    struct Case
    {
        const char *name;
        Second second;
    };
    const Case cases[] = {
        {"a click while the screen slides in", Second::Click},
        {"a touch while the screen slides in", Second::Touch},
    };
    // Set once before any case builds its window, so every case lays out with the same status bar
    // height.
    ZantoPlatform::ApplicationTesting::setStatusBarHeight(20);
    // Created once and reused by every touch case.
    QPointingDevice *touchScreen = QTest::createTouchDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per case; the fixture's TearDown disposes of the last one.
        window = std::make_unique<Window>();
        window->resize(375, 667);
        NavigationController *nav = showStack({QStringLiteral("page")});
        // The page starts without a bar; each button's handler shows the bar again.
        nav->setNavigationBarHidden(true);
        ViewController *page = nav->topViewController();
        QStringList opened;
        auto *upper = new QPushButton(QStringLiteral("single"), page->view());
        auto *lower = new QPushButton(QStringLiteral("group"), page->view());
        // Upper spans y 100 to 144 and lower y 168 to 212; the tap at lower's y 4 is page y 172,
        // so the upper button lies under it after the page shifts down by 28 to 72 pixels.
        upper->setGeometry(16, 100, 343, 44);
        lower->setGeometry(16, 168, 343, 44);
        upper->show();
        lower->show();
        const auto opens = [&](QPushButton *button, const QString &name) {
            // nav and name are copied since opens returns long before any click; opened lives for
            // the whole iteration.
            QObject::connect(button, &QPushButton::clicked, page, [&, nav, name] {
                opened.append(name);
                nav->setNavigationBarHidden(false);
                // Each click shows the bar and starts an animated push, so without a guard a
                // second tap during the slide would open a second screen.
                nav->pushViewController(probe(name), true);
            });
        };
        opens(upper, QStringLiteral("single"));
        opens(lower, QStringLiteral("group"));
        QCoreApplication::processEvents();
        QWindow *handle = window->windowHandle();
        // Near lower's top edge, close to the upper button, so the shifted page puts the upper
        // button under this point.
        const QPoint at = lower->mapTo(window.get(), QPoint(lower->width() / 2, 4));

        // Sent through the window handle, so hit testing picks the widget really under the
        // pointer.
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(opened, QStringList{QStringLiteral("group")});
        ASSERT_TRUE(nav->isTransitioning());
        QWidget *under = window->childAt(at);
        // The point of the case: the second tap lands on a different, live button.
        ASSERT_TRUE(under == upper || upper->isAncestorOf(under)) << "the page moved: the upper button is there now";

        if (c.second == Second::Touch) {
            QTest::touchEvent(handle, touchScreen).press(0, at);
            QTest::touchEvent(handle, touchScreen).release(0, at);
        } else {
            QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
        }
        ASSERT_TRUE(waitUntil([nav] { return !nav->isTransitioning(); }, 3000));
        // Only the first screen opened, although the second tap hit the upper button.
        EXPECT_EQ(opened, QStringList{QStringLiteral("group")});
        // Two screens: the page and the group screen, with no third from the second tap.
        ASSERT_EQ(nav->viewControllers().size(), 2);
        EXPECT_EQ(static_cast<ProbeViewController *>(nav->topViewController())->name(), QStringLiteral("group"));

        // Back on the page, its buttons take taps again at once.
        nav->popViewController(false);
        nav->setNavigationBarHidden(true);
        QCoreApplication::processEvents();
        // An immediate click on the upper button works, so taps are not blocked once the page is
        // back in front.
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, upper->mapTo(window.get(), upper->rect().center()));
        EXPECT_EQ(opened, (QStringList{QStringLiteral("group"), QStringLiteral("single")}));
        // Ends any slide the last push started before the window is destroyed.
        nav->finishTransition();
        window.reset();
        UiTest::drain();
    }
}

// Two quick taps on the back arrow go back one screen: the arrow of the
// screen the first one revealed, in the same place, takes no tap while the
// pop slides and shortly after; then it does.
TEST_F(ViewControllerTest, ADoubleTapOnTheBackArrowGoesBackOneScreen)
{
    enum class Second { Click, DoubleClick, Touch };
    struct Case
    {
        const char *name;
        Second second;
    };
    const Case cases[] = {
        {"a second click while the pop slides", Second::Click},
        {"a double click", Second::DoubleClick},
        {"a second touch while the pop slides", Second::Touch},
    };
    ZantoPlatform::ApplicationTesting::setStatusBarHeight(20);
    QPointingDevice *touchScreen = QTest::createTouchDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<Window>();
        window->resize(375, 667);
        // Three screens, so after one pop the revealed chat screen still has a back arrow in the
        // same place.
        NavigationController *nav =
            showStack({QStringLiteral("form"), QStringLiteral("chat"), QStringLiteral("settings")});
        // The arrow's position can only be mapped once it is visible.
        ASSERT_TRUE(waitUntil([nav] { return nav->navigationBar()->backButton()->isVisible(); }, 3000));
        QAbstractButton *back = nav->navigationBar()->backButton();
        QWindow *handle = window->windowHandle();
        const QPoint at = back->mapTo(window.get(), back->rect().center());
        const auto topName = [nav] { return static_cast<ProbeViewController *>(nav->topViewController())->name(); };

        if (c.second == Second::DoubleClick) {
            // One double-click from QTest at the arrow instead of two separate clicks.
            QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
        } else {
            QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
            // The first click started the pop's slide; the second input must arrive while it runs.
            ASSERT_TRUE(nav->isTransitioning());
            QWidget *under = window->childAt(at);
            // The second input hits the arrow of the screen just revealed, not a stale widget.
            ASSERT_TRUE(under == back || back->isAncestorOf(under)) << "the revealed screen's arrow is there";
            if (c.second == Second::Touch) {
                QTest::touchEvent(handle, touchScreen).press(0, at);
                QTest::touchEvent(handle, touchScreen).release(0, at);
            } else {
                QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
            }
        }
        ASSERT_TRUE(waitUntil([nav] { return !nav->isTransitioning(); }, 3000));
        // One pop only: three screens became two, with chat on top.
        EXPECT_EQ(nav->viewControllers().size(), 2);
        EXPECT_EQ(topName(), QStringLiteral("chat"));

        // A tap a while later goes back again (taps until the short pause
        // after the pop is over).
        EXPECT_TRUE(waitUntil(
            [&] {
                // Clicks on every poll; the first click accepted pops chat, the stack drops to one
                // and the wait ends.
                QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
                return nav->viewControllers().size() == 1;
            },
            5000));
        EXPECT_EQ(topName(), QStringLiteral("form"));
        // Ends any slide the accepted click started before the window is destroyed.
        nav->finishTransition();
        window.reset();
        UiTest::drain();
    }
}

} // namespace


#include "moc_ProbeViewController.cpp"
