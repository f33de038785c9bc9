/*
 * Checks the emoji grid's geometry for three screen widths and, on an emoji keyboard attached to a
 * text box, the held delete key's speeding-up repeat, picking by sliding, and paging as the width
 * changes. The fixture fills the box with 60 characters, puts the cursor at the end and records
 * each pick as "name|icon". With manual timing the cases call the repeat steps themselves;
 * TheRealTimersRepeat turns the timers back on.
 */
#include "Chat/Emoji/EmotionPageView.h"
#include "Chat/Emoji/EmotionView.h"
#include "Messages/Text/ZantoTextView.h"
#include "Platform/UIKit/PageControl.h"
#include "Platform/UIKit/PagingScrollView.h"
#include "Engine/ZantoFaceUtil.h"
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

TEST(EmotionView, GridGeometryPerScreenWidth)
{
    struct Case
    {
        double width;
        int perLine, perPage, pages, onLast;
    };
    // Each perPage is three lines less one cell (3×8−1=23, 3×9−1=26, 3×10−1=29), and every width
    // holds 154 emojis: 6×23+16, 5×26+24, 5×29+9.
    for (const Case &c : {Case{320, 8, 23, 7, 16}, Case{375, 9, 26, 6, 24}, Case{414, 10, 29, 6, 9}}) {
        EmotionView grid(c.width);
        EXPECT_EQ(grid.numPerLine(), c.perLine) << c.width;
        EXPECT_EQ(grid.perPage(), c.perPage) << c.width;
        EXPECT_EQ(grid.pageNumber(), c.pages) << c.width;
        EXPECT_EQ(grid.emojiOnPage(c.pages - 1), c.onLast) << c.width;
        // The height stays 135 whatever the width.
        EXPECT_EQ(grid.height(), 135);
    }
}

class EmotionKeyboardTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        text = std::make_unique<ZantoTextView>();
        // Sixty characters make each deletion countable from a known length.
        text->setText(QString(60, u'x'));
        QTextCursor end = text->textCursor();
        end.movePosition(QTextCursor::End);
        text->setTextCursor(end);
        keyboard = std::make_unique<EmotionPageView>(
            [this](const QString &name, const QString &icon) { picked.append(name + u'|' + icon); }, text.get(),
            375);
        grid = keyboard->emotionView();
        // With manual timing no timer fires, so each repeat step happens only when the case calls
        // it.
        grid->setManualTiming(true);
    }

    std::unique_ptr<ZantoTextView> text;
    std::unique_ptr<EmotionPageView> keyboard;
    EmotionView *grid = nullptr;
    QStringList picked;
};

TEST_F(EmotionKeyboardTest, TheDeleteKeyDeletesThenRepeatsFaster)
{
    // Cell index perPage on page 0 is the cell after that page's last emoji, which the grid treats
    // as the delete key.
    const QPointF deleteKey = grid->cellRect(0, grid->perPage()).center();
    grid->touchBegan(deleteKey);
    EXPECT_EQ(text->text().size(), 59); // one at once
    EXPECT_EQ(grid->deleteInterval(), EmotionView::FirstRepeatMs);
    grid->longPressDeleteContent();
    EXPECT_EQ(grid->deleteInterval(), EmotionView::RepeatMs);
    // Fourteen ticks at one character each take the text from 59 to 45.
    for (int tick = 1; tick <= 14; ++tick)
        grid->deleteContent();
    EXPECT_EQ(text->text().size(), 45);
    EXPECT_EQ(grid->deleteInterval(), EmotionView::RepeatMs);
    // The 15th tick and the deleteContent2 call after it take the text from 45 to 42, three
    // characters together.
    grid->deleteContent(); // the 15th tick switches to two at a time
    EXPECT_EQ(grid->deleteInterval(), EmotionView::FastRepeatMs);
    grid->deleteContent2();
    EXPECT_EQ(text->text().size(), 42);
    grid->touchEnded();
    EXPECT_EQ(grid->deleteInterval(), 0);
    EXPECT_TRUE(picked.isEmpty());

    // An empty cell after the last emoji of the last page is a delete key too;
    // a lost press stops the repeat.
    grid->touchBegan(grid->cellRect(5, 25).center());
    EXPECT_EQ(text->text().size(), 41);
    grid->touchCancelled();
    EXPECT_EQ(grid->deleteInterval(), 0);
}

TEST_F(EmotionKeyboardTest, TheRealTimersRepeat)
{
    grid->setManualTiming(false);
    grid->touchBegan(grid->cellRect(0, grid->perPage()).center());
    // The first deletion happens at once on the press (60 to 59), so reaching 57 within three
    // seconds needs at least two timer repeats.
    EXPECT_TRUE(waitUntil([&] { return text->text().size() <= 57; }, 3000));
    grid->touchEnded();
    const qsizetype left = text->text().size();
    // The condition never holds, so this only waits 300 ms; no deletion may come after the
    // release.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(text->text().size(), left);
}

TEST_F(EmotionKeyboardTest, SlidingPicksTheEmojiUnderTheFingerWhenLifted)
{
    // The press selects the emoji under it, but nothing is picked until the finger lifts.
    grid->touchBegan(grid->cellRect(0, 0).center());
    EXPECT_EQ(grid->selectEmotionName(), u"[呲牙]"_s);
    // Sliding onto the next cell moves the selection, and the lift picks that cell's emoji rather
    // than the first.
    grid->touchMoved(grid->cellRect(0, 1).center());
    EXPECT_TRUE(grid->isMagnifierShown());
    grid->touchEnded();
    EXPECT_EQ(picked, QStringList{u"[调皮]|bq1.png"_s});

    // Starting on the delete key and sliding onto an emoji inserts nothing.
    picked.clear();
    // A press that starts on the delete key stays a delete press: sliding onto emoji cell 2 and
    // lifting picks nothing.
    grid->touchBegan(grid->cellRect(0, grid->perPage()).center());
    grid->touchMoved(grid->cellRect(0, 2).center());
    grid->touchEnded();
    EXPECT_TRUE(picked.isEmpty());
}

TEST_F(EmotionKeyboardTest, PagesAndIndicator)
{
    keyboard->resize(375, 160);
    keyboard->show();
    // Six pages at width 375, as in the geometry table.
    ASSERT_EQ(keyboard->scrollView()->numberOfPages(), 6);
    keyboard->scrollView()->scrollToPage(2, false);
    QCoreApplication::processEvents();
    // Called directly so the page indicator is updated from the new offset.
    keyboard->scrollViewDidScroll();
    EXPECT_EQ(keyboard->pageView()->currentPage(), 2);
    EXPECT_EQ(keyboard->pageView()->numberOfPages(), 6);
}

TEST_F(EmotionKeyboardTest, PagesFollowTheKeyboardWhenTheWindowWidens)
{
    keyboard->resize(375, 160);
    keyboard->show();
    ASSERT_EQ(keyboard->scrollView()->numberOfPages(), 6);
    keyboard->scrollView()->scrollToPage(1, false);
    QCoreApplication::processEvents();

    // Wider: ten a line, the page shown kept, the indicator on it.
    keyboard->resize(414, 160);
    QCoreApplication::processEvents();
    // At 414 the grid has ten a line, as in the geometry table, and the count of pages stays six.
    EXPECT_EQ(grid->numPerLine(), 10);
    EXPECT_DOUBLE_EQ(grid->pageWidth(), 414);
    EXPECT_EQ(keyboard->scrollView()->numberOfPages(), 6);
    EXPECT_EQ(keyboard->pageView()->numberOfPages(), 6);
    EXPECT_EQ(keyboard->pageView()->currentPage(), 1);
    // The shown page is kept: page 1 of width 414 starts at offset 414.
    EXPECT_DOUBLE_EQ(keyboard->scrollView()->contentOffset().x(), 414);

    // The third page, then a tap on its first emoji inserts that emoji.
    keyboard->scrollView()->scrollToPage(2, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(keyboard->pageView()->currentPage(), 2);
    const QRectF firstOnPage = grid->cellRect(2, 0);
    const QPointF inKeyboard = grid->mapTo(keyboard.get(), firstOnPage.center().toPoint());
    ASSERT_GE(inKeyboard.x(), 0);
    // 414 / 10 is one cell's width, so the emoji's centre lies in the leftmost cell of the page
    // shown.
    ASSERT_LT(inKeyboard.x(), 414 / 10.0) << "the emoji is at the left of the page shown";
    UiTest::tapAt(grid, firstOnPage.center());
    // The face list has no delete entries: page 2 starts at face index 2×perPage.
    const QVariantMap expected = ZantoFaceUtil::sharedFaceUtil()->getFaceIconList().at(2 * grid->perPage());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first(),
              expected.value(u"faceName"_s).toString() + u'|' + expected.value(u"faceIcon"_s).toString());
}
