/*
 * Gtest cases that drive the UIKit-style controls with synthetic presses, moves and releases on a
 * phone-sized window, then check the signals, offsets, frames and visibility that result. Each
 * test builds its views as children of the fixture's window, so Qt's parent ownership deletes them
 * when TearDown resets it. The pointer helpers take explicit millisecond timestamps, and the
 * expectations depend on them to tell flicks from slow drags and quick swipes from strokes that
 * are too slow. Two small data-source classes feed the collection and table tests and record what
 * gets selected or triggered.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/ActivityIndicator.h"
#include "Platform/UIKit/BadgeView.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"
#include "Platform/UIKit/CollectionViewDataSource.h"
#include "Platform/UIKit/CollectionViewDelegate.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/PageControl.h"
#include "Platform/UIKit/PagingScrollView.h"
#include "Platform/UIKit/PopupMenu.h"
#include "Platform/UIKit/SwipeGestureRecognizer.h"
#include "Platform/UIKit/SwipeTableViewCell.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"

#include <cmath>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

class NewControlsTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // A fresh top-level window for each test, sized like a phone screen; the coordinate checks
        // below assume its 375-point width.
        window = std::make_unique<QWidget>();
        window->resize(375, 667);
        window->show();
    }
    void TearDown() override
    {
        // Resetting the window deletes every child control; draining afterwards lets pending
        // events run before the base fixture's own teardown.
        window.reset();
        UiTest::drain();
        ZantoTestCase::TearDown();
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(NewControlsTest, ButtonReportsHoldToTalkEvents)
{
    auto *button = new Button(window.get());
    button->setGeometry(20, 600, 335, 40);
    button->show();
    QStringList events;
    // log(name) builds a slot that appends name to events, so the list records the order in which
    // the signals fire.
    auto log = [&](const char *name) { return [&events, name] { events << QString::fromLatin1(name); }; };
    QObject::connect(button, &Button::touchDown, button, log("down"));
    QObject::connect(button, &Button::touchUpInside, button, log("upInside"));
    QObject::connect(button, &Button::touchUpOutside, button, log("upOutside"));
    QObject::connect(button, &Button::touchDragExit, button, log("exit"));
    QObject::connect(button, &Button::touchDragEnter, button, log("enter"));
    QObject::connect(button, &Button::touchCancel, button, log("cancel"));
    int outsideMoves = 0;
    // Drag-outside is counted rather than logged, since the expected count shows it fires once for
    // each move made while outside.
    QObject::connect(button, &Button::touchDragOutside, button, [&] { ++outsideMoves; });

    // Press, slide up out of it, back in, up again and let go outside.
    UiTest::press(button, QPointF(100, 20), 1);
    // y -30 leaves the 40-point-high button (exit), -60 stays out, 10 comes back in (enter) and
    // -80 leaves again (exit); three of the four moves are outside, hence outsideMoves 3.
    UiTest::move(button, QPointF(100, -30), 2);
    UiTest::move(button, QPointF(100, -60), 3);
    UiTest::move(button, QPointF(100, 10), 4);
    UiTest::move(button, QPointF(100, -80), 5);
    UiTest::release(button, QPointF(100, -80), 6);
    EXPECT_EQ(events, (QStringList{u"down"_s, u"exit"_s, u"enter"_s, u"exit"_s, u"upOutside"_s}));
    EXPECT_EQ(outsideMoves, 3);

    // A release 20 points right and 5 down from the press is still inside the 335 by 40 button, so
    // the gesture ends as upInside.
    events.clear();
    UiTest::press(button, QPointF(100, 20), 10);
    UiTest::release(button, QPointF(120, 25), 11);
    EXPECT_EQ(events, (QStringList{u"down"_s, u"upInside"_s}));
}

TEST_F(NewControlsTest, DragsGoToTheScrollViewOfTheirAxisAndCancelTheButtonUnderThem)
{
    // A vertical list holding a horizontal pager holding a button.
    auto *list = new ScrollView(window.get());
    list->setGeometry(0, 0, 375, 400);
    list->setContentSize(QSizeF(375, 2000));
    auto *pager = new PagingScrollView(list->contentView());
    // The pager sits 100 points down the list's content and the button 20 points further down
    // inside it, which gives the window position stated below.
    pager->setGeometry(0, 100, 375, 100);
    pager->setNumberOfPages(3);
    auto *button = new Button(pager->contentView());
    button->setGeometry(100, 20, 175, 60);
    list->show();
    pager->show();
    button->show();
    int taps = 0;
    int cancels = 0;
    QObject::connect(button, &Button::touchUpInside, button, [&] { ++taps; });
    QObject::connect(button, &Button::touchCancel, button, [&] { ++cancels; });

    // Pointer positions in the window (the button sits at 100,120 there).
    QWidget *w = window.get();
    // Up: the list scrolls, the pager stays, the button is cancelled.
    UiTest::press(w, QPointF(150, 150), 1000);
    // The press starts on the button; the expected offset of 60 is the distance from y 120 to y
    // 60, so the first 30-point move only starts the vertical drag.
    UiTest::move(w, QPointF(152, 120), 1100);
    UiTest::move(w, QPointF(152, 60), 1200);
    // The release comes 100 ms after the last move at the same point, so no speed is left to carry
    // the list on.
    UiTest::release(w, QPointF(152, 60), 1300);
    EXPECT_DOUBLE_EQ(list->contentOffset().y(), 60); // followed from where the drag began
    EXPECT_DOUBLE_EQ(pager->contentOffset().x(), 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(list->isDecelerating()); // the pointer rested before the release

    // Left: the pager turns a page, the list stays.
    UiTest::press(w, QPointF(250, 90), 5000);
    // With the list scrolled by 60, the button spans window y 60 to 120, so the press at 250,90
    // lands on it again; 200 points left in 60 ms is a horizontal flick that the pager takes,
    // cancelling the button a second time.
    UiTest::move(w, QPointF(200, 92), 5020);
    UiTest::move(w, QPointF(100, 92), 5040);
    UiTest::release(w, QPointF(50, 92), 5060);
    EXPECT_TRUE(waitUntil([&] { return !pager->isDecelerating(); }));
    EXPECT_EQ(pager->currentPage(), 1);
    EXPECT_DOUBLE_EQ(list->contentOffset().y(), 60);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(taps, 0);

    // A tap is still a tap.
    UiTest::click(button, QPointF(50, 30));
    // After both drags, a plain click at 50,30 inside the button still reaches touchUpInside and
    // adds no cancel.
    EXPECT_EQ(taps, 1);
}

TEST_F(NewControlsTest, SwipeNeedsAQuickLongEnoughStrokeInItsDirection)
{
    auto *view = new QWidget(window.get());
    view->setGeometry(0, 0, 375, 300);
    view->show();
    // Only left and right are accepted, so a vertical stroke never fires, however quick and long
    // it is.
    SwipeGestureRecognizer swipe(view, SwipeGestureRecognizer::Left | SwipeGestureRecognizer::Right);
    QList<SwipeGestureRecognizer::Direction> seen;
    QObject::connect(&swipe, &SwipeGestureRecognizer::swiped, view,
                     [&](SwipeGestureRecognizer::Direction d) { seen.append(d); });
    struct Stroke
    {
        QPointF from, to;
        quint64 ms;
    };
    const QList<Stroke> strokes{
        {{300, 100}, {200, 110}, 150}, // left
        {{100, 100}, {220, 90}, 200},  // right
        {{100, 100}, {130, 100}, 100}, // too short
        {{100, 100}, {300, 100}, 2000}, // too slow
        {{100, 100}, {120, 250}, 100}, // down: not allowed
        {{100, 100}, {200, 170}, 100}, // diagonal
    };
    // Start times 10 seconds apart keep each stroke's timestamps separate; every stroke gets one
    // midpoint move at half its duration.
    quint64 t = 1000;
    for (const Stroke &s : strokes) {
        UiTest::press(view, s.from, t);
        UiTest::move(view, (s.from + s.to) / 2, t + s.ms / 2);
        UiTest::release(view, s.to, t + s.ms);
        t += 10000;
    }
    // Only the first two strokes qualify: 30 points is too short, 2 seconds is too slow, downward
    // is not an allowed direction, and the 100 by 70 stroke is too far off horizontal.
    EXPECT_EQ(seen, (QList<SwipeGestureRecognizer::Direction>{SwipeGestureRecognizer::Left,
                                                              SwipeGestureRecognizer::Right}));
}

// Items of 50 points, as the member strip lays them out.
class Strip : public CollectionViewDataSource, public CollectionViewDelegate
{
public:
    // The item count that the data source reports; the test lowers it to 3 before reloading.
    int items = 8;
    // Counts calls of the cell factory registered in the test, so reuse shows up as this number
    // not growing.
    int created = 0;
    QList<IndexPath> selected;
    int numberOfItems(CollectionView *, int) override { return items; }
    CollectionViewCell *cellForItem(CollectionView *cv, const IndexPath &ip) override
    {
        CollectionViewCell *cell = cv->dequeueReusableCell(QStringLiteral("item"), ip);
        // Cells are reused, so the row is stamped on every time a cell is handed out, not only
        // when it is created.
        cell->setProperty("item", ip.row);
        return cell;
    }
    void didSelectItem(CollectionView *, const IndexPath &ip) override { selected.append(ip); }
};

TEST_F(NewControlsTest, LeftAlignedCollectionFillsLinesAndReusesItems)
{
    const double w = 345;
    // 345 / 60 = 5.75 rounds to 6 columns; the spacing set below is then (345 - 6 * 50) / 5 = 9
    // points, so item 5 starts at 5 * 59 = 295 and ends flush with the right edge.
    const int columns = int(std::lround(w / 60)); // 6
    CollectionViewFlowLayout layout = CollectionViewFlowLayout::leftAligned();
    layout.setItemSize(QSizeF(50, 50));
    layout.setMinimumInteritemSpacing((w - 50 * columns) / (columns - 1));
    layout.setMinimumLineSpacing(5);
    auto *cv = new CollectionView(layout, window.get());
    cv->setGeometry(15, 0, int(w), 200);
    Strip strip;
    cv->registerCell(QStringLiteral("item"), [&strip] {
        ++strip.created;
        return new CollectionViewCell;
    });
    cv->setDataSource(&strip);
    cv->setDelegate(&strip);
    cv->show();
    cv->reloadData();

    EXPECT_EQ(cv->frameForItem(IndexPath{0, 0}), QRectF(0, 0, 50, 50));
    EXPECT_EQ(cv->frameForItem(IndexPath{0, 5}), QRectF(295, 0, 50, 50)); // the line ends at the edge
    // Item 6 wraps to the second line at y 50 + 5 = 55; item 7 keeps the 9-point gap at x 59, and
    // two lines give a height of 55 + 50 = 105.
    EXPECT_EQ(cv->frameForItem(IndexPath{0, 6}), QRectF(0, 55, 50, 50));
    EXPECT_EQ(cv->frameForItem(IndexPath{0, 7}), QRectF(59, 55, 50, 50)); // left-aligned, not spread
    EXPECT_DOUBLE_EQ(cv->contentSize().height(), 105);
    EXPECT_EQ(strip.created, 8);

    // The justified layout spreads a short last line only when it is not last.
    CollectionViewFlowLayout justified;
    justified.setItemSize(QSizeF(50, 50));
    justified.setMinimumInteritemSpacing(10);
    // Three 50-point items fit in 200 (3 * 50 + 2 * 10 = 170, while four would need 230);
    // spreading them puts them at 0, 75 and 150, and the fourth's expected y of 60 means a
    // 10-point gap under the first line.
    const auto result = justified.layout(200, {{QSizeF(50, 50), QSizeF(50, 50), QSizeF(50, 50), QSizeF(50, 50)}});
    EXPECT_EQ(result.frames[0][2], QRectF(150, 0, 50, 50));
    EXPECT_EQ(result.frames[0][3], QRectF(75, 60, 50, 50)); // a lone item sits in the middle

    CollectionViewCell *third = cv->cellForItem(IndexPath{0, 2});
    ASSERT_TRUE(third);
    // Clicking the middle of the cell reports its index path to the delegate exactly once.
    UiTest::click(third, QPointF(25, 25));
    EXPECT_EQ(strip.selected, QList<IndexPath>{(IndexPath{0, 2})});

    strip.items = 3;
    cv->reloadData();
    // Shrinking to 3 items reloads from cells already made, so the factory is not called again and
    // a single 50-point line remains.
    EXPECT_EQ(strip.created, 8); // reused
    EXPECT_EQ(cv->visibleCells().size(), 3);
    EXPECT_DOUBLE_EQ(cv->contentSize().height(), 50);
}

TEST_F(NewControlsTest, PagingScrollViewSnapsToPagesAndDrivesItsPageControl)
{
    auto *pages = new PagingScrollView(window.get());
    pages->setGeometry(0, 0, 375, 135);
    auto *dots = new PageControl(window.get());
    dots->setGeometry(0, 137, 375, 20);
    // The pager passes its page count and current page on to the linked dots, as the checks below
    // expect.
    pages->setPageControl(dots);
    pages->setNumberOfPages(6);
    pages->show();
    dots->show();
    EXPECT_EQ(dots->numberOfPages(), 6);

    // A short slow drag falls back; a flick goes one page on.
    QWidget *vp = pages->viewport();
    // 60 points over 600 ms is expected to fall back to offset 0, while 100 points in 40 ms below
    // goes on one page, to 375, the pager's width.
    UiTest::press(vp, QPointF(300, 60), 1000);
    UiTest::move(vp, QPointF(250, 60), 1300);
    UiTest::release(vp, QPointF(240, 60), 1600);
    EXPECT_TRUE(waitUntil([&] { return !pages->isDecelerating(); }));
    EXPECT_DOUBLE_EQ(pages->contentOffset().x(), 0);
    UiTest::press(vp, QPointF(300, 60), 2000);
    UiTest::move(vp, QPointF(250, 60), 2020);
    UiTest::release(vp, QPointF(200, 60), 2040);
    EXPECT_TRUE(waitUntil([&] { return !pages->isDecelerating(); }));
    EXPECT_DOUBLE_EQ(pages->contentOffset().x(), 375);
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(dots->currentPage(), 1);

    // A jump without animation updates the dots at once.
    pages->scrollToPage(2, false);
    EXPECT_EQ(dots->currentPage(), 2);
    // A tap on the dots' right half turns a page.
    UiTest::click(dots, QPointF(300, 10));
    // The dots are 375 wide, so x 300 is in their right half; the dots reach 3 immediately and the
    // pager follows by scrolling, hence the wait.
    EXPECT_EQ(dots->currentPage(), 3);
    EXPECT_TRUE(waitUntil([&] { return pages->currentPage() == 3; }));
}

TEST_F(NewControlsTest, EditMenuShowsTheGivenItemsAndHidesOnChoiceOrElsewhere)
{
    auto *bubble = new QWidget(window.get());
    bubble->setGeometry(100, 300, 200, 60);
    bubble->show();
    // The menu is taken from shared() rather than built here, so its items and target are set
    // explicitly before each showing, and it is hidden at the end.
    EditMenu *menu = EditMenu::shared();
    menu->setMenuItems({});
    // The target rect is in the bubble's own coordinates and covers the whole bubble, at window
    // 100,300 to 300,360; its centre x of 200 is where the bar is expected to sit.
    menu->setTargetRect(QRectF(0, 0, 200, 60), bubble);
    menu->showMenu(true);
    EXPECT_FALSE(menu->isMenuVisible()); // nothing allowed, nothing shown

    QStringList chosen;
    auto item = [&](const char *title) {
        const QString t = QString::fromUtf8(title);
        return EditMenuItem{t, [&chosen, t] { chosen << t; }};
    };
    menu->setMenuItems({item("复制"), item("撤回")});
    menu->showMenu(true);
    ASSERT_TRUE(menu->isMenuVisible());
    EXPECT_EQ(menu->visibleTitles(), (QStringList{u"复制"_s, u"撤回"_s}));
    QWidget *bar = menu->menuView();
    EXPECT_LT(bar->geometry().bottom(), 300); // above the bubble, pointing down at it
    EXPECT_GT(bar->geometry().center().x(), 150);
    EXPECT_LT(bar->geometry().center().x(), 250);

    // A tap on the second item.
    const QRect second = bar->geometry();
    // The bar sits above the bubble with its items left to right, so a point 10 in from its right
    // end and 15 down hits the second item; choosing it also hides the menu.
    UiTest::click(window.get(), QPointF(second.right() - 10, second.top() + 15));
    EXPECT_EQ(chosen, QStringList{u"撤回"_s});
    EXPECT_FALSE(menu->isMenuVisible());

    // A press elsewhere hides it without a choice.
    menu->showMenu(false);
    ASSERT_TRUE(menu->isMenuVisible());
    UiTest::click(window.get(), QPointF(20, 600));
    // Drain before checking, so any hiding that the outside press triggers has been processed.
    UiTest::drain();
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_EQ(chosen.size(), 1);

    // Near the window's top it opens below the target.
    bubble->move(100, 5);
    // At y 5 there is no room above, so the bar is expected to start at or below the bubble's
    // bottom edge, 5 + 60 = 65.
    menu->showMenu(false);
    ASSERT_TRUE(menu->isMenuVisible());
    EXPECT_GE(menu->menuView()->geometry().top(), 65);
    menu->hideMenu(false);
}

TEST_F(NewControlsTest, PopupMenuNumbersItemsFromOneAndClosesOnAPressElsewhere)
{
    auto *row = new QWidget(window.get());
    row->setGeometry(0, 100, 375, 80);
    row->show();
    int number = 0;
    QString title;
    PopupMenu *menu = PopupMenu::showAtPoint(row, QPointF(200, 40), {u"置顶聊天"_s, u"移除聊天"_s, u"开启免打扰"_s},
                                             [&](int n, const QString &t) {
                                                 number = n;
                                                 title = t;
                                             });
    ASSERT_TRUE(menu);
    EXPECT_EQ(PopupMenu::current(), menu);
    // The point is given in the row's coordinates; the row sits at window y 100, so the menu's
    // top-left is 200,140.
    EXPECT_EQ(menu->geometry().topLeft(), QPoint(200, 140));
    const QPoint second = menu->geometry().topLeft() + menu->itemRect(1).center().toPoint();
    UiTest::click(window.get(), second);
    // The item at index 1 is reported as number 2, together with its title.
    EXPECT_EQ(number, 2);
    EXPECT_EQ(title, QStringLiteral("移除聊天"));
    EXPECT_EQ(PopupMenu::current(), nullptr);

    number = 0;
    PopupMenu::showAtPoint(row, QPointF(360, 70), {u"a"_s, u"b"_s}, [&](int n, const QString &) { number = n; });
    ASSERT_TRUE(PopupMenu::current());
    // Opened at window x 360, the menu would run past the 375-wide window, so it is shifted back
    // inside; the press at 10,10 then closes it without a callback, leaving number at 0.
    EXPECT_LE(PopupMenu::current()->geometry().right(), 375); // kept inside the window
    UiTest::click(window.get(), QPointF(10, 10));
    EXPECT_EQ(PopupMenu::current(), nullptr);
    EXPECT_EQ(number, 0);
}

TEST_F(NewControlsTest, ActivityIndicatorTurnsOnlyWhileAnimating)
{
    ActivityIndicator spinner(ActivityIndicator::Style::Gray, window.get());
    // The spinner starts hidden and shows only while animating, because it hides when stopped
    // unless that behaviour is turned off.
    EXPECT_FALSE(spinner.isVisible());
    EXPECT_EQ(spinner.size(), QSize(20, 20));
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isVisible());
    const int step = spinner.currentStep();
    // The step advances on its own, so the test waits for it to differ from the value read at the
    // start.
    EXPECT_TRUE(waitUntil([&] { return spinner.currentStep() != step; }));
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isVisible());
    spinner.setHidesWhenStopped(false);
    EXPECT_TRUE(spinner.isVisible());
    // A white spinner has white pixels.
    ActivityIndicator large(ActivityIndicator::Style::WhiteLarge, window.get());
    EXPECT_EQ(large.size(), QSize(37, 37));
    QImage shot = large.grab().toImage();
    // Only the red channel is checked, 3 points down the centre column of the 37-point spinner; a
    // white pixel has it at 255.
    EXPECT_EQ(QColor(shot.pixel(18, 3)).red(), 255);
}

TEST_F(NewControlsTest, BadgeReadsCountsAndStaysCentredOnItsPoint)
{
    BadgeView badge(window.get());
    badge.setBadgeCenter(QPointF(65, 15));
    // Zero and negative counts hide the badge, and counts above 99 are capped as 99+.
    const QList<std::pair<qint64, QString>> cases{{0, u""_s}, {-3, u""_s}, {1, u"1"_s}, {99, u"99"_s}, {100, u"99+"_s}, {250, u"99+"_s}};
    for (const auto &[count, text] : cases) {
        badge.setCount(count);
        EXPECT_EQ(badge.badgeValue(), text) << count;
        EXPECT_EQ(badge.isVisible(), !text.isEmpty()) << count;
        if (!text.isEmpty())
            EXPECT_NEAR(badge.geometry().center().x(), 65, 1) << count;
    }
    // Three characters make the badge wider than one character does, while its height stays 18.
    badge.setCount(1);
    const int narrow = badge.width();
    badge.setCount(100);
    EXPECT_GT(badge.width(), narrow);
    EXPECT_EQ(badge.height(), 18);
    // With the text cleared, dot mode alone keeps the badge visible, as a 9 by 9 dot.
    badge.setBadgeValue(QString());
    badge.setDotMode(true);
    EXPECT_TRUE(badge.isVisible());
    EXPECT_EQ(badge.size(), QSize(9, 9));
}

// Five swipeable rows whose swipe permission follows canSwipe and whose delete buttons log their
// row in actions.
class SwipeRows : public TableViewDataSource
{
public:
    bool canSwipe = true;
    QStringList actions;
    int numberOfRows(TableView *, int) override { return 5; }
    TableViewCell *cellForRow(TableView *table, const IndexPath &ip) override
    {
        // A reused cell keeps the canSwipe check set at creation, which reads the member through
        // this, so later changes still reach it; the buttons are reset on every hand-out.
        auto *cell = static_cast<SwipeTableViewCell *>(table->dequeueReusableCell(QStringLiteral("swipe")));
        if (!cell) {
            cell = new SwipeTableViewCell(TableViewCell::Style::Default, QStringLiteral("swipe"), table);
            cell->setCanSwipe([this](SwipeTableViewCell *) { return canSwipe; });
        }
        const int row = ip.row;
        // A single 80-point delete button whose action captures the row by value.
        cell->setRightButtons({{QStringLiteral("删除"), QColor(Qt::red), [this, row] { actions << QString::number(row); }, 80}});
        return cell;
    }
};

TEST_F(NewControlsTest, SwipingARowRevealsItsButtonsUnlessRefused)
{
    auto *table = new TableView(window.get());
    table->setGeometry(0, 0, 375, 600);
    SwipeRows rows;
    table->setDataSource(&rows);
    table->show();
    auto *cell = static_cast<SwipeTableViewCell *>(table->cellForRow(IndexPath{0, 1}));
    ASSERT_TRUE(cell);

    // A 100-point drag left, with the pointer resting at release, opens the row to the width of
    // its single 80-point button, hence an offset of -80, without selecting the row.
    UiTest::press(cell, QPointF(300, 20), 1);
    UiTest::move(cell, QPointF(260, 22), 2);
    UiTest::move(cell, QPointF(200, 22), 3);
    UiTest::release(cell, QPointF(200, 22), 4);
    EXPECT_TRUE(cell->isSwipeOpen());
    EXPECT_TRUE(waitUntil([&] { return cell->swipeOffset() == -80; }));
    ASSERT_EQ(cell->buttonViews().size(), 1);
    EXPECT_TRUE(cell->buttonViews().first()->isVisible());
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());

    // Clicking the revealed button runs row 1's action and closes the swipe, which animates back
    // to 0.
    cell->buttonViews().first()->click();
    EXPECT_EQ(rows.actions, QStringList{u"1"_s});
    EXPECT_FALSE(cell->isSwipeOpen());
    EXPECT_TRUE(waitUntil([&] { return cell->swipeOffset() == 0; }));

    // With the check refusing, the same drag leaves the row closed and unmoved.
    rows.canSwipe = false;
    UiTest::press(cell, QPointF(300, 20), 10);
    UiTest::move(cell, QPointF(200, 22), 11);
    UiTest::release(cell, QPointF(200, 22), 12);
    EXPECT_FALSE(cell->isSwipeOpen());
    EXPECT_EQ(cell->swipeOffset(), 0);
}

} // namespace
