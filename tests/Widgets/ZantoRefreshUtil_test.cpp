/*
 * Checks the pull-to-refresh header and the auto-loading footer that ZantoRefreshUtil attaches to
 * a platform scroll view. The tests drive them three ways: by setting states directly, by sending
 * wheel events and by moving the content offset. The RefreshTest fixture gives every test the same
 * 375×600 list with 2000 points of content inside a 375×667 window. Each test registers a counting
 * callback and reads the count only after pumping the event loop, because the action may be
 * delivered after the state change that triggers it. The callback count, the state, the label
 * texts, the insets and the header or footer position are all compared with fixed expected values.
 */
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoRefreshAutoFooter.h"
#include "Widgets/ZantoRefreshHeader.h"
#include "Widgets/ZantoRefreshUtil.h"
#include "support/TestSupport.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using State = ZantoRefreshComponent::State;

// The window owns the list as a Qt child, so destroying the window in TearDown also destroys the
// list.
class RefreshTest : public ZantoTestCase
{
protected:
    // The list starts at offset zero with 1400 points more content than it shows, so header tests
    // begin at the top and footer tests have room to scroll to the end.
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(375, 667);
        list = new ZantoPlatform::ScrollView(window.get());
        list->setGeometry(0, 0, 375, 600);
        list->setContentSize(QSizeF(375, 2000));
        window->show();
    }
    void TearDown() override
    {
        // Resetting the window deletes the list with it; the raw list pointer must not be used
        // after this.
        window.reset();
        ZantoTestCase::TearDown();
    }

    // Sends a synchronous vertical wheel event with only an angle delta and no scroll phase to the
    // viewport. The tests count 120 units as 30 points, so two notches pull exactly the 60-point
    // header.
    void wheelUp(int units)
    {
        QWheelEvent event(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, units), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &event);
    }

    std::unique_ptr<QWidget> window;
    ZantoPlatform::ScrollView *list = nullptr;
};

// A Refreshing row with a frame-equipped image should also spin. The image is 30×30, centred at y
// 5 above a 20-point label at y 35; for a 375-wide viewport its x is 172.5, which toRect rounds to
// 173.
TEST_F(RefreshTest, HeaderStateTable)
{
    int calls = 0;
    ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(window.get(), [&] { ++calls; });
    ZantoRefreshUtil::addRefreshHeader(list, header);
    ASSERT_EQ(ZantoRefreshUtil::header(list), header);
    EXPECT_EQ(header->height(), 60);
    const int w = list->viewport()->width();
    EXPECT_EQ(header->width(), w);
    EXPECT_EQ(header->statusLab()->geometry(), QRect(0, 35, w, 20));
    EXPECT_EQ(header->refreshImgView()->geometry(), QRectF((w - 30) / 2.0, 5, 30, 30).toRect());
    // The animation is checked only when frames are loaded, since an image without frames has
    // nothing to animate.
    const bool hasFrames = !header->refreshImgView()->animationImages().isEmpty();

    struct Row
    {
        State state;
        QString text;
        bool imageShown;
        bool animating;
    };
    // The order matters: Refreshing is the only row that runs the action. WillRefresh comes after
    // Idle so that the image stays as Idle left it.
    const QList<Row> rows{
        {State::Pulling, u"松开立即刷新"_s, false, false},
        {State::Refreshing, u"正在刷新"_s, true, true},
        {State::Idle, u"下拉可以刷新"_s, false, false},
        {State::WillRefresh, u"即将刷新"_s, false, false},   // image unchanged (hidden)
        {State::NoMoreData, u"没有更多的数据了"_s, false, false},
    };
    for (const Row &row : rows) {
        header->setState(row.state);
        EXPECT_EQ(header->statusLab()->text(), row.text);
        EXPECT_EQ(!header->refreshImgView()->isHidden(), row.imageShown) << row.text.toStdString();
        if (hasFrames)
            EXPECT_EQ(header->refreshImgView()->isAnimating(), row.animating) << row.text.toStdString();
    }
    QCoreApplication::processEvents();
    // Exactly one call, coming from the single Refreshing row.
    EXPECT_EQ(calls, 1);
}

// Setting the state it already has must not re-run the state handling. The hand-set marker text
// survives, the top inset stays at the header's 60 instead of doubling, and the action runs once.
TEST_F(RefreshTest, SameHeaderStateTwiceIsHandledOnce)
{
    int calls = 0;
    ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(window.get(), [&] { ++calls; });
    ZantoRefreshUtil::addRefreshHeader(list, header);
    header->setState(State::Refreshing);
    header->statusLab()->setText(u"marker"_s);
    header->setState(State::Refreshing);
    EXPECT_EQ(header->statusLab()->text(), u"marker"_s);
    EXPECT_DOUBLE_EQ(list->contentInset().top, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    // Ending the refresh gives the inset back.
    ZantoRefreshUtil::setHeaderEndRefreshing(list);
    EXPECT_EQ(header->state(), State::Idle);
    EXPECT_DOUBLE_EQ(list->contentInset().top, 0);
    EXPECT_EQ(header->statusLab()->text(), u"下拉可以刷新"_s);
}

// The first 30-point notch reveals half the header, which sits at y -30 while still Idle. The
// second notch reaches the full 60 and switches to Pulling. The fixture sends no end phase, so the
// pause in wheel events is what counts as letting go.
TEST_F(RefreshTest, PullingPastTheHeaderAndLettingGoRefreshesOnce)
{
    int calls = 0;
    ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(window.get(), [&] { ++calls; });
    ZantoRefreshUtil::addRefreshHeader(list, header);
    EXPECT_FALSE(header->isVisible());

    wheelUp(120); // 30 points
    EXPECT_EQ(header->state(), State::Idle);
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->y(), -30);
    wheelUp(120); // 60 points: the whole header
    EXPECT_EQ(header->state(), State::Pulling);
    EXPECT_EQ(header->statusLab()->text(), u"松开立即刷新"_s);
    // The wheel pauses: that is letting go.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, 2000));
    // While refreshing, the header rests fully in view at y 0.
    EXPECT_EQ(header->state(), State::Refreshing);
    EXPECT_EQ(header->y(), 0);

    // Pulling again while refreshing does nothing.
    wheelUp(240);
    // The wait gives any release timer time to fire; the count staying at 1 shows that a pull
    // during a refresh starts nothing.
    QTest::qWait(400);
    EXPECT_EQ(calls, 1);

    ZantoRefreshUtil::setHeaderEndRefreshing(list);
    EXPECT_EQ(header->state(), State::Idle);
    EXPECT_FALSE(header->isVisible());
}

// Away from the top, a wheel-up of 480 units (120 points) only scrolls from 300 to 180, so nothing
// is pulled. A hidden header at the top also ignores the pull, starts no refresh and stays
// invisible.
TEST_F(RefreshTest, PullingOnlyAtTheTopAndNotWhenHidden)
{
    int calls = 0;
    ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(window.get(), [&] { ++calls; });
    ZantoRefreshUtil::addRefreshHeader(list, header);
    list->setContentOffset(QPointF(0, 300));
    header->pullBy(0); // no-op
    wheelUp(480);
    EXPECT_EQ(header->state(), State::Idle);

    list->setContentOffset(QPointF(0, 0));
    ZantoRefreshUtil::setHeaderHidden(true, list);
    wheelUp(480);
    EXPECT_EQ(header->state(), State::Idle);
    QTest::qWait(400);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(header->isVisible());
}

// A wheel turned on at the top pulls no further than twice the header: the
// content stays in view under it. Rows put in above (the list's owner read
// ahead) end the pull without a refresh, the content staying where it shows.
TEST_F(RefreshTest, AWheelTurnedOnPullsTwiceTheHeaderAtMostAndRowsAboveEndThePull)
{
    // A hundred notches would be 3000 points, but the pull stops at 120, twice the 60-point
    // header. The content view's top stays inside the viewport.
    int calls = 0;
    ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(window.get(), [&] { ++calls; });
    ZantoRefreshUtil::addRefreshHeader(list, header);
    for (int notch = 0; notch < 100; ++notch)
        wheelUp(120);
    EXPECT_DOUBLE_EQ(header->pullDistance(), 120);
    EXPECT_DOUBLE_EQ(list->pullOffset(), 120);
    EXPECT_EQ(header->state(), State::Pulling);
    EXPECT_LT(list->contentView()->y(), list->viewport()->height());

    // 500 points of rows come in above; the list keeps what it showed.
    list->setContentSize(QSizeF(375, 2500));
    list->setContentOffset(QPointF(0, 500));
    EXPECT_DOUBLE_EQ(header->pullDistance(), 0);
    EXPECT_DOUBLE_EQ(list->pullOffset(), 0);
    EXPECT_EQ(header->state(), State::Idle);
    EXPECT_DOUBLE_EQ(list->contentOffset().y(), 380);
    // Letting go now has nothing to refresh.
    header->release();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// The action is tied to its target's lifetime: the target is destroyed before the event loop runs,
// so the queued refresh finds no target and the count stays 0. This also shows that
// beginRefreshing itself does not run the callback.
TEST_F(RefreshTest, ActionOfAGoneTargetIsNotRun)
{
    auto target = std::make_unique<QObject>();
    int calls = 0;
    ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(target.get(), [&] { ++calls; });
    ZantoRefreshUtil::addRefreshHeader(list, header);
    header->beginRefreshing();
    target.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// The footer is 40 tall and adds the same 40 to the bottom inset. Its no-more row is 215 wide: a
// 75-point line, a 65-point label and another 75-point line, centred. For w = 375, x0 is 80 and
// the label starts at 155. The half-point lines at y 9.75 are centred in the 20-point row, and
// toAlignedRect widens them to whole pixels.
TEST_F(RefreshTest, FooterStateTable)
{
    int calls = 0;
    ZantoRefreshUtil::addRefreshFooter(list, window.get(), [&] { ++calls; });
    ZantoRefreshAutoFooter *footer = ZantoRefreshUtil::footer(list);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->height(), 40);
    EXPECT_DOUBLE_EQ(list->contentInset().bottom, 40);
    const int w = list->viewport()->width();
    const double x0 = (w - 215) / 2.0;
    EXPECT_EQ(footer->statusLab()->geometry(), QRect(0, 10, w, 20));
    EXPECT_EQ(footer->noMoreView()->geometry(), QRect(0, 10, w, 20));
    EXPECT_EQ(footer->noMoreLabel()->geometry(), QRectF(x0 + 75, 0, 65, 20).toRect());
    EXPECT_EQ(footer->leftView()->geometry(), QRectF(x0, 9.75, 75, 0.5).toAlignedRect());
    EXPECT_EQ(footer->rightView()->geometry(), QRectF(x0 + 140, 9.75, 75, 0.5).toAlignedRect());
    EXPECT_EQ(footer->noMoreLabel()->text(), u"到底啦"_s);

    struct Row
    {
        State state;
        QString text;
        bool noMoreShown;
    };
    // The no-more view is shown only in NoMoreData, and the status label is hidden only then. The
    // last row, Idle, puts both back. Only the Refreshing row runs the action.
    const QList<Row> rows{
        {State::Pulling, u"松开就立即加载更多"_s, false},
        {State::Refreshing, u"加载中..."_s, false},
        {State::WillRefresh, u"即将刷新"_s, false},
        {State::NoMoreData, u"没有更多的数据了"_s, true},
        {State::Idle, u"上拉加载更多"_s, false},
    };
    for (const Row &row : rows) {
        footer->setState(row.state);
        EXPECT_EQ(footer->statusLab()->text(), row.text);
        EXPECT_EQ(!footer->noMoreView()->isHidden(), row.noMoreShown) << row.text.toStdString();
        EXPECT_EQ(!footer->statusLab()->isHidden(), !row.noMoreShown) << row.text.toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

// Offset 500 is short of the end and loads nothing. Reaching maximumContentOffsetY switches the
// footer to Refreshing at once, and the callback then runs after the event loop.
TEST_F(RefreshTest, ReachingTheEndLoadsTheNextPageOnce)
{
    int calls = 0;
    ZantoRefreshUtil::addRefreshFooter(list, window.get(), [&] { ++calls; });
    ZantoRefreshAutoFooter *footer = ZantoRefreshUtil::footer(list);
    list->setContentOffset(QPointF(0, 500));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    list->setContentOffset(QPointF(0, list->maximumContentOffsetY()));
    EXPECT_EQ(footer->state(), State::Refreshing);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    // The footer lies right under the last row.
    EXPECT_EQ(footer->y(), int(2000 - list->contentOffset().y()));

    // Scrolling at the end while loading does not ask again.
    list->setContentOffset(QPointF(0, list->maximumContentOffsetY() - 10));
    list->setContentOffset(QPointF(0, list->maximumContentOffsetY()));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    // In NoMoreData, even a full scroll back to the top and down again to the end asks for
    // nothing.
    ZantoRefreshUtil::setFooterEndNoMoreData(list);
    EXPECT_EQ(footer->state(), State::NoMoreData);
    EXPECT_FALSE(footer->noMoreView()->isHidden());
    list->setContentOffset(QPointF(0, 0));
    list->setContentOffset(QPointF(0, list->maximumContentOffsetY()));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    // Once reset to Idle and hidden, the footer gives back its 40-point inset, ignores the end and
    // stays invisible. Ending the refresh still returns it to Idle.
    ZantoRefreshUtil::setFooterResetNoMoreData(list);
    EXPECT_EQ(footer->state(), State::Idle);
    ZantoRefreshUtil::setFooterHidden(true, list);
    EXPECT_DOUBLE_EQ(list->contentInset().bottom, 0);
    list->setContentOffset(QPointF(0, 0));
    list->setContentOffset(QPointF(0, list->maximumContentOffsetY()));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(footer->isVisible());
    ZantoRefreshUtil::setFooterEndRefreshing(list);
    EXPECT_EQ(footer->state(), State::Idle);
}

// Every helper must tolerate a list with no header or footer attached, and a null list as well,
// without adding any controls.
TEST_F(RefreshTest, CallsOnAListWithoutControlsDoNothing)
{
    ZantoRefreshUtil::setHeaderEndRefreshing(list);
    ZantoRefreshUtil::setHeaderHidden(true, list);
    ZantoRefreshUtil::setFooterEndRefreshing(list);
    ZantoRefreshUtil::setFooterEndNoMoreData(list);
    ZantoRefreshUtil::setFooterHidden(false, nullptr);
    EXPECT_EQ(ZantoRefreshUtil::header(list), nullptr);
    EXPECT_EQ(ZantoRefreshUtil::footer(list), nullptr);
}

// One 44-point row is placed at the very top of the content so that its viewport position shows
// how far the pull moves the content.
TEST_F(RefreshTest, PulledRowsMoveDownUnderTheHeaderWhichSpinsWhileRefreshing)
{
    int calls = 0;
    ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(window.get(), [&] { ++calls; });
    ZantoRefreshUtil::addRefreshHeader(list, header);
    auto *row = new QWidget(list->contentView());
    row->setGeometry(0, 0, 375, 44);
    const int restingTop = row->mapTo(list->viewport(), QPoint(0, 0)).y();

    // Pulled by 40: the first row lies right under the header, not below it.
    header->pullBy(40);
    EXPECT_EQ(list->pullOffset(), 40);
    EXPECT_EQ(row->mapTo(list->viewport(), QPoint(0, 0)).y(), restingTop + 40);
    EXPECT_EQ(header->geometry().bottom() + 1, restingTop + 40);
    EXPECT_FALSE(header->geometry().intersects(QRect(row->mapTo(list->viewport(), QPoint(0, 0)), row->size())));

    // Refreshing: the header keeps its place above the rows and spins.
    header->pullBy(30);
    header->release();
    ASSERT_EQ(header->state(), State::Refreshing);
    EXPECT_EQ(list->pullOffset(), 0);
    EXPECT_EQ(row->mapTo(list->viewport(), QPoint(0, 0)).y(), restingTop + 60);
    ZantoPlatform::ImageView *spinner = header->refreshImgView();
    ASSERT_TRUE(spinner->isVisibleTo(header));
    ASSERT_FALSE(spinner->animationImages().isEmpty());
    EXPECT_TRUE(spinner->isAnimating());
    const int first = spinner->currentAnimationFrame();
    // A frame change within 2 s proves that the spinner is actually cycling through its frames,
    // not just flagged as animating.
    EXPECT_TRUE(waitUntil([&] { return spinner->currentAnimationFrame() != first; }, 2000));
    // It shows over the white list: ink that is neither clear nor white.
    const QImage shot = spinner->grab().toImage();
    // Counts pixels that are fairly opaque (alpha above 100) and darker than near-white (lightness
    // below 220). More than 20 such pixels means the spinner draws visible ink over the white
    // list.
    int inked = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            inked += c.alpha() > 100 && c.lightness() < 220 ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 20);

    // Ending the refresh removes the inset, puts the row back at its resting top and stops the
    // spinner.
    ZantoRefreshUtil::setHeaderEndRefreshing(list);
    EXPECT_EQ(row->mapTo(list->viewport(), QPoint(0, 0)).y(), restingTop);
    EXPECT_FALSE(spinner->isAnimating());
}
