/*
 * Tests for VwScrollableTabBar: how the buttons are laid out for the underlined style 4 and the
 * classic style 0, selection by tapping and by next/prev, scrolling to centre the selected tab
 * together with the fade shades, the drawn artwork, and the loader for resolution-specific image
 * files. The fixture shows a 375 x 200 host holding a 375 x 44 bar of style 4, whose delegate
 * records every selection it is told about. The application test state is reset before each test.
 */
#include "support/TestSupport.h"

#include "Pages/VwScrollableTabBar.h"
#include "Pages/VwScrollableTabBarDelegate.h"
#include "Pages/VwTabButton.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

using namespace Qt::Literals::StringLiterals;

namespace {

// Records, in order, each index the bar reports. An empty list means no selection was reported.
class RecordingTabDelegate : public VwScrollableTabBarDelegate
{
public:
    QList<int> selections;
    void scrollableTabBar(VwScrollableTabBar *, int index) override { selections.append(index); }
};

// Labels run "Tab 0", "Tab 1" and so on, or use the given prefix. Both colours are left invalid.
QList<VwTabItem> items(int count, const QString &prefix = u"Tab"_s)
{
    QList<VwTabItem> list;
    for (int i = 0; i < count; ++i)
        list.append(VwTabItem(u"%1 %2"_s.arg(prefix).arg(i), QColor(), QColor()));
    return list;
}

} // namespace

class VwScrollableTabBarTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::ApplicationTesting::reset();
        host = std::make_unique<QWidget>();
        host->resize(375, 200);
        host->show();
        bar = new VwScrollableTabBar(QRect(0, 0, 375, 44), 4, host.get());
        bar->setDelegate(&delegate);
        bar->show();
    }

    std::unique_ptr<QWidget> host;
    VwScrollableTabBar *bar = nullptr;
    RecordingTabDelegate delegate;
};

// Style 4 places buttons edge to edge from x = 20 and adds 20 on each side, so the content width
// is the sum of the widths plus 40. Setting the items selects tab 0 straight away and reports it
// once, and only the selected button shows its underline label.
TEST_F(VwScrollableTabBarTest, UnderlinedLayoutSelectsFirstAtOnce)
{
    bar->setTabItems(items(3));
    const QList<VwTabButton *> buttons = bar->tabButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons.at(0)->x(), 20);
    EXPECT_EQ(buttons.at(1)->x(), buttons.at(0)->x() + buttons.at(0)->width());
    EXPECT_EQ(buttons.at(2)->x(), buttons.at(1)->x() + buttons.at(1)->width());
    EXPECT_EQ(bar->contentWidth(), buttons.at(0)->width() + buttons.at(1)->width() + buttons.at(2)->width() + 40);
    EXPECT_EQ(buttons.at(0)->height(), 44);
    EXPECT_EQ(delegate.selections, QList<int>({0}));
    EXPECT_TRUE(buttons.at(0)->isToggled());
    EXPECT_TRUE(buttons.at(0)->bottomLabel()->isVisibleTo(buttons.at(0)));
    EXPECT_FALSE(buttons.at(1)->bottomLabel()->isVisibleTo(buttons.at(1)));
}

// Pressing the tab that is already selected reports nothing. Pressing another tab reports it on
// the press, not on the release. The indexes -1 and 3 lie outside 0..2, so the selection stays at
// 2.
TEST_F(VwScrollableTabBarTest, TappingSwitchesOnceAndIgnoresTheSelectedTab)
{
    bar->setTabItems(items(3));
    delegate.selections.clear();
    QList<VwTabButton *> buttons = bar->tabButtons();
    QTest::mousePress(buttons.at(0), Qt::LeftButton);
    QTest::mouseRelease(buttons.at(0), Qt::LeftButton);
    EXPECT_TRUE(delegate.selections.isEmpty());
    QTest::mousePress(buttons.at(2), Qt::LeftButton); // selection on touch down
    EXPECT_EQ(delegate.selections, QList<int>({2}));
    QTest::mouseRelease(buttons.at(2), Qt::LeftButton);
    EXPECT_EQ(delegate.selections, QList<int>({2}));
    EXPECT_EQ(bar->selectedIndex(), 2);
    EXPECT_FALSE(buttons.at(0)->isToggled());
    EXPECT_TRUE(buttons.at(2)->isToggled());
    bar->selectTabAtIndex(-1);
    bar->selectTabAtIndex(3);
    EXPECT_EQ(bar->selectedIndex(), 2);
}

// prev from 0 wraps to 2, and next from 2 wraps to 0. With a single tab, neither call reports a
// selection.
TEST_F(VwScrollableTabBarTest, NextAndPrevWrapAround)
{
    bar->setTabItems(items(3));
    bar->prev();
    EXPECT_EQ(bar->selectedIndex(), 2);
    bar->next();
    EXPECT_EQ(bar->selectedIndex(), 0);
    bar->setTabItems(items(1));
    delegate.selections.clear();
    bar->next();
    bar->prev();
    EXPECT_TRUE(delegate.selections.isEmpty());
    EXPECT_EQ(bar->selectedIndex(), 0);
}

// Twelve "Channel" tabs overflow the 375 width. At offset 0 only the right shade shows.
TEST_F(VwScrollableTabBarTest, WideContentCentresTheSelectionAndUpdatesShades)
{
    bar->setTabItems(items(12, u"Channel"_s));
    ASSERT_GT(bar->contentWidth(), 375);
    EXPECT_EQ(bar->fadeLeftAlpha(), 0.0);
    EXPECT_EQ(bar->fadeRightAlpha(), 1.0);
    // Near the right end: the tab's centre meets the screen's, even past the end.
    bar->selectTabAtIndex(11);
    VwTabButton *last = bar->tabButtons().at(11);
    // The offset puts the tab's centre at the middle of the 375 view and is not clamped on the
    // right, so the offset plus 375 may run past the content width. The scroll is waited for with
    // a 3000 limit.
    const int expected = int(std::lround(last->x() - (375 - last->width()) / 2.0));
    EXPECT_TRUE(waitUntil([this, expected] { return bar->contentOffset() == expected; }, 3000));
    EXPECT_GT(expected + 375, bar->contentWidth());
    EXPECT_EQ(bar->fadeLeftAlpha(), 1.0);
    EXPECT_EQ(bar->fadeRightAlpha(), 0.0);
    // The first tab: clamped at 0 on the left.
    bar->selectTabAtIndex(0);
    // On the left the offset is clamped at 0, so the left shade goes back to 0.
    EXPECT_TRUE(waitUntil([this] { return bar->contentOffset() == 0; }, 3000));
    EXPECT_EQ(bar->fadeLeftAlpha(), 0.0);
}

TEST_F(VwScrollableTabBarTest, ClassicStylesAndResolutionLoader)
{
    // Style 0 starts at x = 4 with a gap of 4 between buttons and 25-high buttons. The content
    // width is 4 + widths + 12, where the 12 is the two gaps plus a trailing 4.
    auto *classic = new VwScrollableTabBar(QRect(0, 50, 375, 44), 0, host.get());
    classic->setTabItems(items(3));
    const QList<VwTabButton *> buttons = classic->tabButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons.at(0)->x(), 4);
    EXPECT_EQ(buttons.at(1)->x(), 4 + buttons.at(0)->width() + 4);
    EXPECT_EQ(buttons.at(0)->height(), 25);
    EXPECT_EQ(classic->contentWidth(), 4 + buttons.at(0)->width() + buttons.at(1)->width() + buttons.at(2)->width() + 12);
    EXPECT_EQ(buttons.at(0)->bottomLabel(), nullptr);
    // The drawn artwork: each classic set has a background and both shades;
    // a classic button swaps its two backgrounds when selected.
    for (int style : {0, 1, 2}) {
        auto *styled = new VwScrollableTabBar(QRect(0, 0, 375, 44), style, host.get());
        EXPECT_FALSE(styled->background().isNull()) << style;
        EXPECT_FALSE(styled->fadeLeftImage().isNull()) << style;
        EXPECT_FALSE(styled->fadeRightImage().isNull()) << style;
    }
    EXPECT_FALSE(buttons.at(0)->normalBg().isNull());
    EXPECT_FALSE(buttons.at(0)->highlightedBg().isNull());
    EXPECT_NE(buttons.at(0)->normalBg(), buttons.at(0)->highlightedBg());
    EXPECT_TRUE(bar->background().isNull()); // style 4 uses none
    // Even with no tabs, a style 5 bar reports a content width of 40.
    auto *empty = new VwScrollableTabBar(QRect(0, 100, 375, 44), 5, host.get());
    empty->setTabItems({});
    EXPECT_EQ(empty->contentWidth(), 40);

    QTemporaryDir dir;
    QImage one(4, 4, QImage::Format_ARGB32);
    one.fill(Qt::red);
    one.save(dir.filePath(u"bar.png"_s));
    QImage two(8, 8, QImage::Format_ARGB32);
    two.fill(Qt::blue);
    two.save(dir.filePath(u"bar@2x.png"_s));
    EXPECT_EQ(VwScrollableTabBar::imageWithContentsOfResolutionIndependentFile(dir.filePath(u"bar.png"_s), 2.0).width(), 8);
    EXPECT_EQ(VwScrollableTabBar::imageWithContentsOfResolutionIndependentFile(dir.filePath(u"bar.png"_s), 3.0).width(), 4);
    EXPECT_TRUE(VwScrollableTabBar::imageWithContentsOfResolutionIndependentFile(dir.filePath(u"none.png"_s), 2.0).isNull());
}
