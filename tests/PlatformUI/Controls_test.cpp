/*
 * Drives the UIKit-style controls with synthetic input and checks what they do: switches, alerts
 * and action sheets, tap, long-press and pan recognisers, the navigation bar and the content under
 * it, application-wide state and bundle images. Each test builds its widgets on the stack or
 * parents them to a stack Window, so Qt's parent ownership deletes them when the test ends. Input
 * goes through the UiTest helpers, whose press, move and release take explicit event times. Every
 * test is bracketed by ApplicationTesting::reset() in SetUp and TearDown.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/LongPressGestureRecognizer.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/PanGestureRecognizer.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Platform/UIKit/Window.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace ZantoPlatform;

namespace {

class ControlsTest : public ZantoTestCase
{
protected:
    // The base fixture is set up first and the application testing state is reset after it, so
    // each test starts from the same application state.
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::ApplicationTesting::reset();
    }
    void TearDown() override
    {
        // Queued events are drained before the reset, so anything the test left pending runs
        // first. The base TearDown runs last, mirroring the order in SetUp.
        UiTest::drain();
        ZantoPlatform::ApplicationTesting::reset();
        ZantoTestCase::TearDown();
    }
};

// A programmatic setOn(true) must change the state without emitting valueChanged. A click then
// flips the switch off and emits exactly one valueChanged(false).
TEST_F(ControlsTest, SwitchReportsOnlyUserTaps)
{
    Switch sw;
    sw.show();
    QList<bool> values;
    // The switch itself is the context object, so the connection ends with the switch.
    QObject::connect(&sw, &Switch::valueChanged, &sw, [&](bool on) { values.append(on); });
    sw.setOn(true);
    EXPECT_TRUE(sw.isOn());
    EXPECT_TRUE(values.isEmpty());
    UiTest::click(&sw, QPointF(25, 15));
    EXPECT_FALSE(sw.isOn());
    EXPECT_EQ(values, QList<bool>{false});
}

TEST_F(ControlsTest, AlertsCanBeFoundAndAnswered)
{
    Window window;
    window.makeKeyAndVisible();
    int handled = -1;
    int clicked = -1;
    // The alert is parented to the window, which deletes it. Constructing it alone must not list
    // it in visibleAlerts, as the check before present() shows.
    auto *alert = new AlertController(&window, QStringLiteral("重发该消息"), QString());
    alert->setTag(100);
    alert->addAction(QStringLiteral("取消"), AlertAction::Style::Cancel, [&] { handled = 0; });
    alert->addAction(QStringLiteral("确定"), AlertAction::Style::Default, [&] { handled = 1; });
    QObject::connect(alert, &AlertController::buttonClicked, &window, [&](int index) { clicked = index; });
    EXPECT_TRUE(AlertController::visibleAlerts().isEmpty());
    alert->present();
    const QList<AlertController *> open = AlertController::visibleAlerts();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first()->title(), QStringLiteral("重发该消息"));
    EXPECT_EQ(open.first()->tag(), 100);
    EXPECT_EQ(open.first()->buttonTitles(), (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    // tapButton finds the action by its title. This one is the second action added, so it runs
    // that action's handler (handled = 1) and emits buttonClicked(1). Afterwards the alert is no
    // longer listed as visible.
    EXPECT_TRUE(open.first()->tapButton(QStringLiteral("确定")));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(AlertController::visibleAlerts().isEmpty());
}

// Also run at twice the scale (QT_SCALE_FACTOR=2, see CMakeLists.txt).
TEST_F(ControlsTest, AlertLayoutShowsEveryLineOfTheMessageAboveTheButtons)
{
    Window window;
    window.resize(375, 667);
    window.makeKeyAndVisible();
    // Confirms that the scale factor from the environment really applies, defaulting to 1 when
    // unset, so the same geometry checks cover both scales.
    EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    // About one line of the box's width, in the words of a destructive action.
    const QString line = QStringLiteral("解散后群成员将无法在本群发送消息");
    // The message is the line repeated 1, 3 and 8 times. Eight lines makes a tall message that
    // must still fit inside the 375x667 window with its buttons below.
    for (const int lines : {1, 3, 8}) {
        auto *alert = new AlertController(&window, QStringLiteral("解散群聊"), line.repeated(lines));
        alert->addAction(QStringLiteral("取消"), AlertAction::Style::Cancel);
        alert->addAction(QStringLiteral("解散"), AlertAction::Style::Destructive);
        int clicked = -1;
        QObject::connect(alert, &AlertController::buttonClicked, &window, [&](int index) { clicked = index; });
        alert->present();
        QLabel *message = nullptr;
        // Finds the label showing the message by its text; if several match, the last one wins.
        for (QLabel *label : alert->findChildren<QLabel *>()) {
            if (label->text() == alert->message())
                message = label;
        }
        ASSERT_TRUE(message) << lines;
        QWidget *box = message->parentWidget();
        const QFontMetrics metrics(message->font());
        // heightForWidth at the label's current width is the height its wrapped text needs. Each
        // repeat fills about one line, so 3 repeats must need at least 3 line spacings.
        const int needed = message->heightForWidth(message->width());
        EXPECT_GE(needed, lines * metrics.lineSpacing()) << lines << " lines at least";
        EXPECT_GE(message->height(), needed) << lines;
        EXPECT_TRUE(box->rect().contains(message->geometry())) << lines;
        EXPECT_TRUE(window.rect().contains(box->geometry())) << lines;
        const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
        ASSERT_EQ(buttons.size(), 2) << lines;
        for (QPushButton *button : buttons) {
            // Each button's top must lie at or below the message's bottom edge, and its bottom
            // within the box, so no text is hidden behind or under a button.
            EXPECT_GE(button->mapTo(box, QPoint(0, 0)).y(), message->geometry().bottom()) << lines;
            EXPECT_LE(button->mapTo(box, QPoint(0, button->height())).y(), box->height()) << lines;
        }
        // The destructive button answers a tap where it is drawn.
        UiTest::tapAt(buttons.last());
        EXPECT_EQ(clicked, 1) << lines;
        // Drains events so this alert is gone before the next size is presented.
        UiTest::drain();
    }
}

// The sheet has no title or message. The click at (100, 50) falls on the dimmed area above its
// buttons and must answer with index 1, the cancel action, as if the cancel button were tapped.
TEST_F(ControlsTest, ActionSheetCancelsOnTheDimmedArea)
{
    Window window;
    window.makeKeyAndVisible();
    int clicked = -1;
    auto *sheet = new AlertController(&window, QString(), QString(), AlertController::Style::ActionSheet);
    sheet->addAction(QStringLiteral("保存图片"));
    sheet->addAction(QStringLiteral("取消"), AlertAction::Style::Cancel);
    QObject::connect(sheet, &AlertController::buttonClicked, &window, [&](int index) { clicked = index; });
    sheet->present();
    UiTest::click(sheet, QPointF(100, 50));
    EXPECT_EQ(clicked, 1);
}

TEST_F(ControlsTest, TapAndLongPressOnAViewAndItsChildren)
{
    QWidget view;
    view.resize(200, 200);
    auto *label = new QLabel(QStringLiteral("x"), &view);
    label->setGeometry(50, 50, 50, 50);
    view.show();
    TapGestureRecognizer tap(&view);
    int taps = 0;
    QObject::connect(&tap, &TapGestureRecognizer::tapped, &view, [&] { ++taps; });
    // (60, 60) lies on the child label at (50, 50, 50, 50), yet the recogniser on the parent still
    // counts the tap.
    UiTest::click(&view, QPointF(60, 60));
    EXPECT_EQ(taps, 1);
    // Moving away is no tap.
    UiTest::press(&view, QPointF(10, 10), 1);
    UiTest::move(&view, QPointF(60, 10), 2);
    UiTest::release(&view, QPointF(60, 10), 3);
    EXPECT_EQ(taps, 1);

    LongPressGestureRecognizer press(&view);
    // The short minimum duration lets began fire well inside the 2000 ms wait.
    press.setMinimumPressDuration(0.05);
    int began = 0;
    QObject::connect(&press, &LongPressGestureRecognizer::began, &view, [&] { ++began; });
    UiTest::press(&view, QPointF(70, 70), 10);
    ASSERT_TRUE(waitUntil([&] { return began == 1; }, 2000));
    // The release comes at time 500, after the long press began, so the tap recogniser must not
    // also fire.
    UiTest::release(&view, QPointF(70, 70), 500);
    // The long press took the release: no tap.
    EXPECT_EQ(taps, 1);
}

TEST_F(ControlsTest, PanMeasuresTranslationAndVelocityFromEventTimes)
{
    QWidget view;
    view.resize(375, 667);
    view.show();
    PanGestureRecognizer pan(&view);
    QList<GestureRecognizer::State> states;
    QPointF translation, velocity;
    // Translation and velocity are sampled only on Changed, so the values checked are those of the
    // last move, not of the release.
    QObject::connect(&pan, &GestureRecognizer::stateChanged, &view, [&](GestureRecognizer::State s) {
        states.append(s);
        if (s == GestureRecognizer::State::Changed) {
            translation = pan.translation();
            velocity = pan.velocity();
        }
    });
    UiTest::press(&view, QPointF(10, 100), 1000);
    // The first move is 15 px from the press, so the pan begins at x = 25.
    UiTest::move(&view, QPointF(25, 100), 1010); // begins here
    UiTest::move(&view, QPointF(75, 100), 1060);
    UiTest::move(&view, QPointF(125, 100), 1110);
    UiTest::release(&view, QPointF(125, 100), 1111);
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), GestureRecognizer::State::Began);
    EXPECT_EQ(states.last(), GestureRecognizer::State::Ended);
    // Translation is measured from where the pan began, not from the press: 125 - 25 = 100, not
    // 125 - 10 = 115.
    EXPECT_DOUBLE_EQ(translation.x(), 100);
    // Velocity comes from event times, not wall-clock time: from 75 at 1110 - 50 ms to 125 at 1110
    // is 50 px in 0.05 s = 1000 px/s.
    EXPECT_NEAR(velocity.x(), 1000, 1);

    // A vertical start fails when only horizontal drags count.
    states.clear();
    // The first move is dx 2, dy 40, mostly vertical, so the pan must fail even though the later
    // move is mainly horizontal. No stateChanged at all is expected.
    pan.setBeginsOnlyHorizontally(true);
    UiTest::press(&view, QPointF(10, 100), 2000);
    UiTest::move(&view, QPointF(12, 140), 2010);
    UiTest::move(&view, QPointF(60, 160), 2020);
    UiTest::release(&view, QPointF(60, 160), 2030);
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(ControlsTest, BarShowsBackButtonUnlessALeftItemOrHidden)
{
    Window window;
    auto *nav = new NavigationController(ViewController::make<ViewController>().release());
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    NavigationBar *bar = nav->navigationBar();
    // The root screen has nothing to go back to, so the bar has no back button.
    EXPECT_EQ(bar->backButton(), nullptr);
    nav->viewControllers().first()->setTitle(QStringLiteral("首页"));
    auto *second = ViewController::make<ViewController>().release();
    second->setTitle(QStringLiteral("详情"));
    nav->pushViewController(second, false);
    ASSERT_TRUE(bar->backButton());
    // The back button shows the previous screen's title, and the bar shows the pushed screen's
    // title.
    EXPECT_EQ(bar->backButton()->text(), QStringLiteral("首页"));
    EXPECT_EQ(bar->displayedTitle(), QStringLiteral("详情"));
    // The back button pops.
    bar->backButton()->click();
    // The pop may animate, so the test waits until both the stack is back to one screen and the
    // transition has ended.
    ASSERT_TRUE(waitUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }, 3000));

    auto *third = ViewController::make<ViewController>().release();
    // A left bar item takes the back button's place.
    third->navigationItem()->setLeftBarButtonItem(new BarButtonItem(QStringLiteral("关闭")));
    nav->pushViewController(third, false);
    EXPECT_EQ(bar->backButton(), nullptr);
    third->navigationItem()->setLeftBarButtonItem(nullptr);
    // Hiding the back button with no left item still leaves none. Clearing both flags brings it
    // back.
    third->navigationItem()->setHidesBackButton(true);
    EXPECT_EQ(bar->backButton(), nullptr);
    third->navigationItem()->setHidesBackButton(false);
    EXPECT_TRUE(bar->backButton());
}

// A wide item on one side crowds the centre: the title then takes the room
// between the items, elided, instead of vanishing; with room it is centred.
TEST_F(ControlsTest, BarTitleLeavesTheCentreForTheRoomBetweenItemsRatherThanVanish)
{
    Window window;
    auto *nav = new NavigationController(ViewController::make<ViewController>().release());
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    auto *screen = ViewController::make<ViewController>().release();
    const QString title = QStringLiteral("DEMO频道列表2");
    screen->setTitle(title);
    auto *wide = new QPushButton(QStringLiteral("进h5"));
    wide->setFixedSize(200, 30);
    // The right item is a 200 px fixed-width button, wide enough to crowd a centred title at phone
    // widths.
    screen->navigationItem()->setRightBarButtonItem(new BarButtonItem(wide, screen->navigationItem()));
    nav->pushViewController(screen, false);
    NavigationBar *bar = nav->navigationBar();
    for (const int width : {320, 375, 1000}) {
        window.resize(width, window.height());
        // The bar's width follows the window's resize only after events are processed, hence the
        // wait.
        ASSERT_TRUE(waitUntil([bar, width] { return bar->width() == width; }, 3000));
        const QString shown = bar->displayedTitle();
        ASSERT_FALSE(shown.isEmpty()) << width;
        QLabel *label = nullptr;
        for (QLabel *l : bar->findChildren<QLabel *>())
            label = l->isVisibleTo(bar) && l->text() == shown ? l : label;
        ASSERT_TRUE(label) << width;
        // The title is either whole, or a prefix of it followed by U+2026 (the ellipsis from Qt's
        // eliding).
        EXPECT_TRUE(shown == title || (shown.endsWith(QChar(0x2026)) && title.startsWith(shown.chopped(1)))) << width;
        // The shown text must fit the label's width, so no glyphs are clipped.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width()) << width;
        ASSERT_TRUE(bar->backButton()) << width;
        EXPECT_GE(label->x(), bar->backButton()->geometry().right()) << width;
        EXPECT_LE(label->geometry().right(), wide->x()) << width;
        // At 1000 px there is room, so the title is centred in the bar, within 2 px of x = 500.
        if (width == 1000)
            EXPECT_NEAR(label->geometry().center().x(), width / 2.0, 2);
    }
}

TEST_F(ControlsTest, ContentLiesBelowAnOpaqueBarAndUnderAHiddenOne)
{
    Window window;
    auto *root = ViewController::make<ViewController>().release();
    auto *nav = new NavigationController(root);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // The window keeps its default 667 px height here. With the opaque bar, the root view starts
    // at the bar's default height and fills the rest.
    EXPECT_EQ(root->view()->mapTo(&window, QPoint(0, 0)).y(), NavigationBar::defaultHeight);
    EXPECT_EQ(root->view()->height(), 667 - NavigationBar::defaultHeight);
    nav->setNavigationBarHidden(true);
    // With the bar hidden, the view starts at the window's top and takes the whole 667 px.
    EXPECT_EQ(root->view()->mapTo(&window, QPoint(0, 0)).y(), 0);
    EXPECT_EQ(root->view()->height(), 667);
}

TEST_F(ControlsTest, ApplicationStateForScreens)
{
    Application *app = Application::shared();
    // Before any window is shown, the main screen size is 375x667. Showing a 400x700 key window
    // makes that window's size the main screen size.
    EXPECT_EQ(app->mainScreenSize(), QSizeF(375, 667));
    Window window;
    window.resize(400, 700);
    window.makeKeyAndVisible();
    EXPECT_EQ(app->mainScreenSize(), QSizeF(400, 700));

    int styleChanges = 0;
    QObject::connect(app, &Application::statusBarStyleChanged, &window, [&] { ++styleChanges; });
    app->setStatusBarStyle(3);
    app->setStatusBarStyle(3);
    // Setting the same style twice emits statusBarStyleChanged only once.
    EXPECT_EQ(styleChanges, 1);

    QList<QUrl> opened;
    // The test opener records the URL instead of opening it and reports success. Its true return
    // is what the completion handler receives as ok.
    ApplicationTesting::setUrlOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    bool result = false;
    app->openURL(QUrl(QStringLiteral("tel:10086")), [&](bool ok) { result = ok; });
    // The completion may come later, so the test waits up to 1000 ms for it.
    ASSERT_TRUE(waitUntil([&] { return result; }, 1000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("tel:10086"))});

    QStringList notified;
    // The sink receives the title and body in that order. The extra map is ignored here.
    ApplicationTesting::setLocalNotificationSink([&](const QString &title, const QString &body, const QVariantMap &) {
        notified << title << body;
    });
    app->presentLocalNotification(QStringLiteral("张三"), QStringLiteral("你好"));
    EXPECT_EQ(notified, (QStringList{QStringLiteral("张三"), QStringLiteral("你好")}));
}

TEST_F(ControlsTest, BundleImagesRefusePathsAndPreferTheDoubleScale)
{
    // Scale 1 and scale 2 lookups of the same name give images whose device pixel ratio matches
    // the scale asked for.
    EXPECT_FALSE(BundleImage::named(QStringLiteral("icon_head_back"), 1).isNull());
    EXPECT_DOUBLE_EQ(BundleImage::named(QStringLiteral("icon_head_back"), 1).devicePixelRatio(), 1.0);
    EXPECT_DOUBLE_EQ(BundleImage::named(QStringLiteral("icon_head_back"), 2).devicePixelRatio(), 2.0);
    // A name holding a path, relative or with "..", gives a null image instead of reaching files
    // outside the bundle's own names.
    EXPECT_TRUE(BundleImage::named(QStringLiteral("../images/icon_head_back"), 1).isNull());
    EXPECT_TRUE(BundleImage::named(QStringLiteral("images/icon_head_back"), 1).isNull());
}

} // namespace
