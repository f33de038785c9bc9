/*
 * Tests the base screen's lifecycle as seen through a navigation controller. It checks the order
 * of the build hooks, the common back button that replaces any left item, and the three style
 * hooks run on each appearance. It also checks isPopControler() for push, pop, presentation and
 * embedding, how a presented stack is closed, the teardown hook order, and some bar, status-bar,
 * preview and safe-area details. ProbeScreen overrides each hook to append "<name>.<hook>" to a
 * log owned by the fixture. Tests compare that log after pushing, popping or presenting without
 * animation.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/PreviewItem.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QFontInfo>
#include <QtCore/QPointer>

using namespace ZantoPlatform;

namespace {

// Writes its hooks into a shared log as "<name>.<hook>".
class ProbeScreen : public ZantoBaseViewController
{
    Q_OBJECT
public:
    // m_log points to a list owned by the fixture; note() skips logging when it is null.
    ProbeScreen(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}

    // When true, setNavigationBarStyle applies the white bar style instead of the base class's
    // common one.
    bool useWhiteBar = false;

    void createFields() override { note(QStringLiteral("createFields")); }
    void createViews() override
    {
        note(QStringLiteral("createViews"));
        // Set inside the build: the common back button replaces it.
        navigationItem()->setLeftBarButtonItem(new BarButtonItem(QStringLiteral("mine")));
    }
    void createEvents() override { note(QStringLiteral("createEvents")); }
    void loadNeedData() override
    {
        // The "white" suffix records that the view's background fill was already switched on
        // before loadNeedData ran.
        note(QStringLiteral("loadNeedData:") + (view()->autoFillBackground() ? QStringLiteral("white") : QString()));
    }
    void showNavigationBar(bool animated) override
    {
        note(QStringLiteral("showNavigationBar"));
        // Each style override logs before calling the base, so the log order is the order in which
        // the base class invokes the hooks.
        ZantoBaseViewController::showNavigationBar(animated);
    }
    void setStatusBarStyleDefault() override
    {
        note(QStringLiteral("setStatusBarStyleDefault"));
        ZantoBaseViewController::setStatusBarStyleDefault();
    }
    void setNavigationBarStyle() override
    {
        note(QStringLiteral("setNavigationBarStyle"));
        if (useWhiteBar && navigationController())
            ZantoStyleUtil::setNavigationBarStyleWhite(navigationController()->navigationBar());
        else
            ZantoBaseViewController::setNavigationBarStyle();
    }
    void viewDidDisappear(bool animated) override
    {
        ZantoBaseViewController::viewDidDisappear(animated);
        // Logged after the base call, so isPopControler() reflects the state settled during the
        // disappearance.
        note(QStringLiteral("viewDidDisappear:pop=") +
             (isPopControler() ? QStringLiteral("YES") : QStringLiteral("NO")));
    }
    void destory() override { note(QStringLiteral("destory")); }
    void destroyEvents() override { note(QStringLiteral("destroyEvents")); }
    void destroyViews() override { note(QStringLiteral("destroyViews")); }
    void destroyFields() override { note(QStringLiteral("destroyFields")); }

protected:
    void dealloc() override
    {
        // Logged before the base dealloc, which runs the destroy hooks, so ownTearDown is expected
        // first.
        note(QStringLiteral("ownTearDown"));
        ZantoBaseViewController::dealloc();
    }

private:
    // Reads a member: the hooks run while the screen is whole.
    void note(const QString &what)
    {
        if (m_log)
            m_log->append(m_name + u'.' + what);
    }

    QString m_name;
    QStringList *m_log;
};

class ZantoBaseViewControllerTest : public ZantoTestCase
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

    // Each probe screen writes into this fixture's log.
    ProbeScreen *screen(const QString &name) { return ViewController::make<ProbeScreen>(name, &log).release(); }

    ZantoBaseNavigationController *showStack(const QStringList &names)
    {
        auto *nav = new ZantoBaseNavigationController(screen(names.first()));
        window->setRootViewController(nav);
        for (qsizetype i = 1; i < names.size(); ++i)
            nav->pushViewController(screen(names.at(i)), false);
        // Clearing the log here leaves only the hooks caused by the test's own steps.
        log.clear();
        return nav;
    }

    QStringList filtered(const QString &part) const { return log.filter(part); }

    QStringList log;
    std::unique_ptr<Window> window;
};

TEST_F(ZantoBaseViewControllerTest, BuildSequenceRunsHooksInOrderThenInstallsTheBackButton)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A")});
    ProbeScreen *b = screen(QStringLiteral("B"));
    nav->pushViewController(b, false);
    ASSERT_GE(log.size(), 4);
    // The first four entries are the build hooks in order, logged before any appearance hook.
    EXPECT_EQ(log.mid(0, 4), (QStringList{QStringLiteral("B.createFields"), QStringLiteral("B.createViews"),
                                          QStringLiteral("B.createEvents"), QStringLiteral("B.loadNeedData:white")}));
    // The left item set in createViews did not survive.
    BarButtonItem *left = b->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(left);
    // The replacement left item carries an image Button as its custom view. The system back button
    // is hidden, and the back item's title is a single space.
    EXPECT_NE(left->title(), QStringLiteral("mine"));
    auto *back = qobject_cast<Button *>(left->customView());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->image(Button::Normal).isNull());
    EXPECT_TRUE(b->navigationItem()->hidesBackButton());
    EXPECT_EQ(b->navigationItem()->backBarButtonItem()->title(), QStringLiteral(" "));

    // The back button pops.
    back->click();
    // The click's pop is polled for rather than checked at once, until the stack has one screen
    // and no transition is running.
    ASSERT_TRUE(waitUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }, 3000));
}

TEST_F(ZantoBaseViewControllerTest, EveryAppearanceRunsTheThreeStyleHooksInOrder)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A")});
    nav->pushViewController(screen(QStringLiteral("B")), false);
    const QStringList expected{QStringLiteral("B.showNavigationBar"), QStringLiteral("B.setStatusBarStyleDefault"),
                               QStringLiteral("B.setNavigationBarStyle")};
    // The "B.s" prefix picks out exactly the three style hooks.
    QStringList hooks = log.filter(QStringLiteral("B.s"));
    EXPECT_EQ(hooks, expected);
    log.clear();
    nav->popViewController(false);
    // The screen revealed by a pop runs the same three hooks in the same order.
    EXPECT_EQ(log.filter(QStringLiteral("A.s")),
              (QStringList{QStringLiteral("A.showNavigationBar"), QStringLiteral("A.setStatusBarStyleDefault"),
                           QStringLiteral("A.setNavigationBarStyle")}));
}

TEST_F(ZantoBaseViewControllerTest, IsPopControlerOnPushPopPresentAndDismiss)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A")});
    // Covered by a push: NO.
    nav->pushViewController(screen(QStringLiteral("B")), false);
    EXPECT_TRUE(log.contains(QStringLiteral("A.viewDidDisappear:pop=NO")));
    // Popped: YES.
    nav->popViewController(false);
    EXPECT_TRUE(log.contains(QStringLiteral("B.viewDidDisappear:pop=YES")));
    log.clear();

    // A presented stack dismissed as a whole: its screens stay listed: NO.
    auto *presented = new ZantoBaseNavigationController(screen(QStringLiteral("P1")));
    presented->pushViewController(screen(QStringLiteral("P2")), false);
    // Presenting covers A but does not pop it, so A reports NO.
    nav->topViewController()->presentViewController(presented, false);
    EXPECT_TRUE(log.contains(QStringLiteral("A.viewDidDisappear:pop=NO")));
    // Dismissing the presented stack as a whole makes P2 disappear without being popped from its
    // stack.
    presented->topViewController()->dismissViewController(false);
    EXPECT_TRUE(log.contains(QStringLiteral("P2.viewDidDisappear:pop=NO")));
    log.clear();

    // A page embedded in a host screen is not in the stack itself: YES when
    // its host is covered.
    auto *host = static_cast<ProbeScreen *>(nav->topViewController());
    ProbeScreen *page = screen(QStringLiteral("Page"));
    // The page is a child controller whose view sits inside its host's view, but the page itself
    // is not in the navigation stack.
    host->addChildViewController(page);
    page->view()->setParent(host->view());
    page->view()->show();
    nav->pushViewController(screen(QStringLiteral("C")), false);
    EXPECT_TRUE(log.contains(QStringLiteral("Page.viewDidDisappear:pop=YES")));
    EXPECT_TRUE(log.contains(QStringLiteral("A.viewDidDisappear:pop=NO")));
}

TEST_F(ZantoBaseViewControllerTest, BackButtonOfAPresentedRootClosesItsStack)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A")});
    ViewController *host = nav->topViewController();
    // The same scenario runs first without and then with a registered dismisser.
    for (const bool registered : {false, true}) {
        QList<ZantoBaseViewController *> asked;
        if (registered) {
            // The dismisser is static. It is cleared after the loop so that later tests do not see
            // it.
            ZantoBaseViewController::setPresentedStackDismisser([&asked](ZantoBaseViewController *screen) {
                asked.append(screen);
                screen->dismissViewController(false);
            });
        }
        ProbeScreen *root = screen(QStringLiteral("P1"));
        // setIsPresent marks P1 as a presented root. The last part of the test shows that a root
        // without this mark does nothing on back.
        root->setIsPresent(true);
        auto *presented = new ZantoBaseNavigationController(root);
        ProbeScreen *second = screen(QStringLiteral("P2"));
        presented->pushViewController(second, false);
        host->presentViewController(presented, false);
        ASSERT_EQ(host->presentedViewController(), presented);

        // Above the root the button pops, as ever.
        second->baseBackButtonClick(nullptr);
        // The null sender stands for a call made from code rather than a tap.
        ASSERT_TRUE(waitUntil([&] { return presented->viewControllers().size() == 1; }));
        EXPECT_EQ(host->presentedViewController(), presented);
        // At the presented root it closes the whole presentation.
        root->baseBackButtonClick(nullptr);
        // The presentation closes in both runs. With a dismisser registered, the dismisser is
        // asked exactly once, with the root.
        EXPECT_TRUE(waitUntil([&] { return host->presentedViewController() == nullptr; }));
        if (registered)
            EXPECT_EQ(asked, QList<ZantoBaseViewController *>{root});
        // drain() deletes the dismissed screens before the next iteration starts.
        UiTest::drain();
    }
    ZantoBaseViewController::setPresentedStackDismisser({});

    // A root that was not presented has nothing to close: nothing happens.
    auto *a = static_cast<ProbeScreen *>(nav->topViewController());
    a->baseBackButtonClick(nullptr);
    UiTest::drain();
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_EQ(window->rootViewController(), nav);
}

TEST_F(ZantoBaseViewControllerTest, WithoutNavigationControllerIsPopControlerIsNoAndBarHooksDoNothing)
{
    ProbeScreen *root = screen(QStringLiteral("R"));
    window->setRootViewController(root);
    // With no navigation controller, hideNavigationBar has nothing to act on and must still return
    // normally.
    root->hideNavigationBar(false);
    window->hide();
    // Hiding the window makes the root disappear, and without a navigation controller that is not
    // counted as a pop.
    EXPECT_TRUE(log.contains(QStringLiteral("R.viewDidDisappear:pop=NO")));
}

TEST_F(ZantoBaseViewControllerTest, DestroyHooksRunAfterOwnTearDownWithOverridesInEffect)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A"), QStringLiteral("B")});
    // popViewController returns the popped screen, but its deletion waits for drain(). The
    // QPointer shows that it is gone afterwards.
    QPointer<ViewController> b = nav->popViewController(false);
    log.clear();
    UiTest::drain();
    EXPECT_FALSE(b);
    // destory() is not in this log because it ran during the pop, before the log was cleared.
    EXPECT_EQ(log, (QStringList{QStringLiteral("B.ownTearDown"), QStringLiteral("B.destroyEvents"),
                                QStringLiteral("B.destroyViews"), QStringLiteral("B.destroyFields")}));
}

TEST_F(ZantoBaseViewControllerTest, CommonBarStyleComesBackAfterAWhiteScreenIsPopped)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A")});
    NavigationBar *bar = nav->navigationBar();
    ZantoStyleUtil::setNavigationBarStyle(bar);
    ProbeScreen *white = screen(QStringLiteral("W"));
    white->useWhiteBar = true;
    nav->pushViewController(white, false);
    // The white style marks the bar "#ffffff" and removes its shadow.
    EXPECT_EQ(bar->styleMarker(), QStringLiteral("#ffffff"));
    EXPECT_DOUBLE_EQ(bar->shadowRadius(), 0);
    nav->popViewController(false);
    // After the pop, A's setNavigationBarStyle restores the common look: no marker, a 6.5 shadow
    // radius at offset (0, -1.5) and a white background image.
    EXPECT_EQ(bar->styleMarker(), QString());
    EXPECT_DOUBLE_EQ(bar->shadowRadius(), 6.5);
    EXPECT_EQ(bar->shadowOffset(), QPointF(0, -1.5));
    EXPECT_EQ(QColor(bar->backgroundImage().pixel(0, 0)), QColor(Qt::white));
}

TEST_F(ZantoBaseViewControllerTest, StatusBarStyleAtTargetLeavesTheBarAlone)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A")});
    auto *a = static_cast<ProbeScreen *>(nav->topViewController());
    NavigationBar *bar = nav->navigationBar();
    // Style 3 is already in effect, so setStatusBarStyleDefault leaves the bar's red tint
    // untouched.
    Application::shared()->setStatusBarStyle(3);
    bar->setTintColor(QColor(Qt::red));
    a->setStatusBarStyleDefault();
    EXPECT_EQ(bar->tintColor(), QColor(Qt::red));

    // Starting from style 0, it sets style 3 and restyles the bar with a #333333 tint and an 18 px
    // title font.
    Application::shared()->setStatusBarStyle(0);
    a->setStatusBarStyleDefault();
    EXPECT_EQ(Application::shared()->statusBarStyle(), 3);
    EXPECT_EQ(bar->tintColor(), zanto_colorWithString(QStringLiteral("#333333")));
    EXPECT_EQ(QFontInfo(bar->titleTextAttributes().font).pixelSize(), 18);
    EXPECT_EQ(a->preferredStatusBarStyle(), 3);
}

TEST_F(ZantoBaseViewControllerTest, ShowNavigationBarShowsAHiddenBar)
{
    ZantoBaseNavigationController *nav = showStack({QStringLiteral("A")});
    // The bar is hidden first. Pushing B runs B's showNavigationBar, which un-hides it.
    nav->setNavigationBarHidden(true);
    nav->pushViewController(screen(QStringLiteral("B")), false);
    EXPECT_FALSE(nav->isNavigationBarHidden());
}

TEST_F(ZantoBaseViewControllerTest, PreviewDataSourceAnswersOneItem)
{
    auto page = ViewController::make<ProbeScreen>(QStringLiteral("A"), &log);
    auto item = std::make_shared<PreviewItem>(QStringLiteral("a.pdf"), QStringLiteral("/tmp/a.pdf"));
    page->setPreviewItem(item);
    // A nullptr controller and the out-of-range index 7 both return the one item.
    EXPECT_EQ(page->numberOfPreviewItemsInPreviewController(nullptr), 1);
    EXPECT_EQ(page->previewController(nullptr, 0), item);
    EXPECT_EQ(page->previewController(nullptr, 7), item);
}

TEST_F(ZantoBaseViewControllerTest, SafeAreaGrowsOnlyUnderATallStatusBar)
{
    auto plain = ViewController::make<ProbeScreen>(QStringLiteral("A"), &log);
    plain->viewLayoutMarginsDidChange();
    EXPECT_EQ(plain->additionalSafeAreaInsets(), EdgeInsets());
    // With the status bar height set to 44, the top safe-area inset gains 20. Before that nothing
    // was added.
    ZantoPlatform::ApplicationTesting::setStatusBarHeight(44);
    plain->viewLayoutMarginsDidChange();
    EXPECT_EQ(plain->additionalSafeAreaInsets(), EdgeInsets(20, 0, 0, 0));
}

} // namespace

#include "ZantoBaseViewController_test.moc"
