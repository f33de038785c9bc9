/*
 * Checks the geometry a chat row computes for itself. Each test fills a ZantoChatMsgData record,
 * hands it to a ZantoChatCellData, calls calcHeight or ensureSized with a list width, and compares
 * the resulting frames, height and text data against numbers derived from that width. The
 * table-driven test walks the message kinds; the other tests cover time and tip rows, link
 * marking, a layout kept between calls, sizing without texts, clamping of oversized text, and
 * lower bounds on file and picture rows.
 */
#include "Messages/Rows/ZantoChatCellData.h"

#include "support/TestSupport.h"

#include "Widgets/ZantoRichData.h"
#include "Widgets/ZantoTextLayout.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// List width used by most cases; expected frames are written as offsets from it, so at 375 the own
// avatar sits at x 325 and a full received block spans 375 - 120 = 255.
constexpr double W = 375;
// Widest a text bubble's content may grow: 375 - 150 = 225. The bubble adds 15 on each side,
// giving 255 for a wrapped or quoting bubble.
constexpr double Wc = W - 150;
// Width of the quoted block inside a quoting bubble: 375 - 161 = 214. That is 11 less than Wc,
// matching the quote content's x of 26 against the text's 15.
constexpr double Wq = W - 161;

// Mixed Chinese and Latin text long enough not to fit on one line at width W, so cases using it
// reach the wrapped branch where content is capped at Wc.
const QString kLong = u"这是一条很长的消息，它一定会在气泡里折成好几行，用来检查多行文字的布局是否正确。"
                      u"Long enough to wrap in any font that the machine may have installed."_s;

// Builds a fresh record of the given kind for the own or received side, with status 1 and the
// current time. Cases then set only the fields their kind reads; status 2 is what later cases use
// for a failed send.
ZantoChatMsgDataPtr record(int type, bool own)
{
    auto m = std::make_shared<ZantoChatMsgData>();
    m->msgId = u"m-1"_s;
    m->msgType = type;
    m->isSender = own;
    m->status = 1;
    m->msgTime = QDateTime::currentDateTime();
    return m;
}

// Builds the record a quoting message points to. It fills the text, picture size and document
// fields together, so one helper serves text, picture, file and voice quotes; the tests vary only
// msgType. The picture size is 100 by 200, which the quoted-picture case expects as 65 by 130.
std::shared_ptr<ZantoExtChatMsgData> quoteOf(int type)
{
    auto q = std::make_shared<ZantoExtChatMsgData>();
    q->msgType = type;
    q->senderNickName = u"李雷"_s;
    q->msgText = u"明天见"_s;
    q->picsTip = u"100,200"_s;
    q->docName = u"a.pdf"_s;
    q->docType = u"pdf"_s;
    return q;
}

// The rectangle with any of its parts left open (nullopt: not checked,
// usually a measured text size).
struct Rect
{
    std::optional<double> x, y, w, h;
};

// Compares only the parts of a rectangle a case fixed, with exact double equality. Expected values
// must therefore come from the same arithmetic as the code, for example 200.0 * 130 / 300 rather
// than a rounded literal. The label names the frame in failure output.
void expectRect(const QRectF &actual, const Rect &expected, const char *what)
{
    SCOPED_TRACE(what);
    if (expected.x)
        EXPECT_DOUBLE_EQ(actual.x(), *expected.x);
    if (expected.y)
        EXPECT_DOUBLE_EQ(actual.y(), *expected.y);
    if (expected.w)
        EXPECT_DOUBLE_EQ(actual.width(), *expected.w);
    if (expected.h)
        EXPECT_DOUBLE_EQ(actual.height(), *expected.h);
}

// Short spelling for an unchecked rectangle part in the case tables.
constexpr std::nullopt_t any = std::nullopt;

} // namespace

class ZantoChatCellDataTest : public ZantoTestCase
{
};

TEST_F(ZantoChatCellDataTest, FramesOfEachKind)
{
    // One row per message kind. Each holds a factory for the record, whether names are shown, and
    // the expected avatar, bubble and content rectangles. It also holds the name rectangle, or
    // nullopt when nameFrame must stay null, and an optional callback for frames specific to that
    // kind.
    struct Case
    {
        const char *name;
        std::function<ZantoChatMsgDataPtr()> make;
        bool showName;
        Rect head, bubble, content;
        std::optional<Rect> nameRect;
        std::function<void(const ZantoChatCellData &)> more;
    };
    const QList<Case> cases = {
        {"own one-line text", [] { auto m = record(1, true); m->msgText = u"你好 🙂 $1$"_s; return m; }, true,
         {W - 50, 0, 40, 40}, {any, 0, any, 45}, {15, 0, any, 45}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // Text bubbles pad their content by 15 on each side.
             EXPECT_DOUBLE_EQ(c.bubbleFrame.width(), c.contentFrame.width() + 30);
             // Own bubbles end 60 from the list's right edge, which is 10 left of the avatar at W
             // - 50.
             EXPECT_DOUBLE_EQ(c.bubbleFrame.x(), W - c.bubbleFrame.width() - 60);
             // A one-line bubble is 45 high and the row adds 23 below it. The own side gets no
             // name rectangle even with showName set, so the bubble starts at y 0.
             EXPECT_DOUBLE_EQ(c.cellHeight, 45 + 23);
             EXPECT_GT(c.contentFrame.width(), 0);
         }},
        {"received text with name", [] { auto m = record(1, false); m->msgText = u"hi"_s; return m; }, true,
         {10, 0, 40, 40}, {60, 18, any, 45}, {15, 0, any, 45}, Rect{60, 0, W - 120, 13},
         [](const ZantoChatCellData &c) { EXPECT_DOUBLE_EQ(c.cellHeight, 18 + 45 + 23); }},
        {"received text without name", [] { auto m = record(1, false); m->msgText = u"hi"_s; return m; }, false,
         {10, 0, 40, 40}, {60, 0, any, 45}, {15, 0, any, 45}, std::nullopt, {}},
        {"wrapped text", [] { auto m = record(1, true); m->msgText = kLong; return m; }, false,
         {W - 50, 0, 40, 40}, {W - (Wc + 30) - 60, 0, Wc + 30, any}, {15, 10, Wc, any}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // Wrapped content no longer fills the one-line height of 45. It sits at y 10 instead,
             // with 10 of bubble padding above and below, hence the +20.
             EXPECT_GT(c.contentFrame.height(), 30);
             EXPECT_DOUBLE_EQ(c.bubbleFrame.height(), c.contentFrame.height() + 20);
         }},
        {"short lines keep their width", [] { auto m = record(1, true); m->msgText = u"a\nb\nc"_s; return m; },
         false, {W - 50, 0, 40, 40}, {any, 0, any, any}, {15, 10, any, any}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // Three short lines stay narrower than the cap: the width follows the longest line,
             // not Wc.
             EXPECT_LT(c.contentFrame.width(), Wc);
             EXPECT_DOUBLE_EQ(c.bubbleFrame.width(), c.contentFrame.width() + 30);
         }},
        {"picture", [] { auto m = record(2, true); m->picsTip = u"300,200"_s; return m; }, false,
         {W - 50, 0, 40, 40}, {W - 130 - 60, 0, 130, 200.0 * 130 / 300}, {0, 0, 130, 200.0 * 130 / 300},
         std::nullopt, {}},
        {"picture with a bad size", [] { auto m = record(2, false); m->picsTip = u"x"_s; return m; }, false,
         {10, 0, 40, 40}, {60, 0, 130, 130}, {0, 0, 130, 130}, std::nullopt, {}},
        {"own voice", [] { auto m = record(3, true); m->duration = 59; return m; }, true,
         {W - 50, 0, 40, 40}, {W - 158 - 60, 0, 158, 45}, {15, 5.5, 128, 34}, std::nullopt,
         [](const ZantoChatCellData &c) { EXPECT_DOUBLE_EQ(c.cellHeight, 68); }},
        {"received file", [] { return record(5, false); }, false, {10, 0, 40, 40}, {60, 0, W - 120, 72.5},
         {0, 0, W - 120, 72.5}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // The received file block is 255 wide. The name takes 255 - 70 = 185 beside the
             // 30-wide type icon at x 210, and the size line sits at 51.5, under the 40-high name.
             expectRect(c.docNameFrame, {10, 10, W - 190, 40}, "docName");
             expectRect(c.docSizeFrame, {10, 51.5, W - 190, 13}, "docSize");
             expectRect(c.docTypeFrame, {W - 165, 15, 30, 40}, "docType");
         }},
        {"announcement", [] { auto m = record(6, false); m->msgText = u"明天放假"_s; return m; }, false,
         {10, 0, 40, 40}, {60, 0, any, any}, {15, 10, any, any}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // Announcements are laid out as text with the mention line prefixed to the message
             // text.
             EXPECT_EQ(c.textData->originalText(), u"@所有人\n明天放假");
         }},
        {"unknown kind", [] { return record(9, false); }, false, {10, 0, 40, 40}, {60, 0, any, any},
         {15, any, any, any}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // Kind 9 falls back to a text bubble whose text is versionNotice().
             EXPECT_EQ(c.textData->originalText(), ZantoChatCellData::versionNotice());
         }},
        {"failed text with a failure text", [] {
             auto m = record(1, true);
             m->msgText = u"hi"_s;
             m->status = 2;
             m->tipMsg = u"对方已不是你的好友"_s;
             return m;
         }, false, {W - 50, 0, 40, 40}, {any, 0, any, 45}, {15, 0, any, 45}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // The failure tip spans the row minus 25 on each side and starts 23 below the 45-high
             // bubble.
             expectRect(c.tipFrame, {25, 45 + 23, W - 50, any}, "tip");
             EXPECT_GE(c.tipFrame.height(), 20);
             // Row height is bubble 45 + tip + 23 under the tip + 23 row gap; a 20-high tip gives
             // 111.
             EXPECT_DOUBLE_EQ(c.cellHeight, 45 + c.tipFrame.height() + 23 + 23);
             // The failure text from tipMsg is found in msgTip after layout.
             EXPECT_EQ(c.data->msgTip, u"对方已不是你的好友");
         }},
        {"failed voice gets no failure text", [] {
             // The same failed status on a voice message leaves the row at 45 + 23 and builds no
             // tip data.
             auto m = record(3, true);
             m->status = 2;
             m->tipMsg = u"x"_s;
             return m;
         }, false, {W - 50, 0, 40, 40}, {any, 0, 158, 45}, {15, 5.5, 128, 34}, std::nullopt,
         [](const ZantoChatCellData &c) {
             EXPECT_DOUBLE_EQ(c.cellHeight, 68);
             EXPECT_FALSE(c.tipData);
         }},
        {"text quoting a text", [] {
             // A one-character own reply quoting a text. The quote makes the bubble full width, Wc
             // + 30 = 255, although the reply itself is short.
             auto m = record(1, true);
             m->msgText = u"好"_s;
             m->isQuoteMessage = true;
             m->extChatMsgData = quoteOf(1);
             return m;
         }, false, {W - 50, 0, 40, 40}, {W - (Wc + 30) - 60, 0, Wc + 30, 65.5 + 45}, {15, 65.5, any, 45},
         std::nullopt,
         [](const ZantoChatCellData &c) {
             // Inside the quote: the sender name sits at y 10, 15 high; quoted text at y 30 is 25
             // high for one line; a 1-wide bar runs from y 10; a 0.5 separator at y 65 spans Wc.
             // The block ends at 65.5, where the reply's content starts.
             expectRect(c.quoteNameFrame, {26, 10, Wq, 15}, "quoteName");
             expectRect(c.quoteContentFrame, {26, 30, any, 25}, "quoteContent");
             expectRect(c.quoteVlineFrame, {15, 10, 1, 45}, "vline");
             expectRect(c.quoteHlineFrame, {15, 65, Wc, 0.5}, "hline");
             expectRect(c.quoteFrame, {0, 0, Wc + 30, 65.5}, "quote");
             EXPECT_EQ(c.quoteTextData->originalText(), u"明天见");
         }},
        {"picture quoting a picture", [] {
             // A 100 by 100 picture quoting a picture. The bubble is Wc wide, not Wc + 30, and the
             // reply picture keeps 100 by 100 below the quote.
             auto m = record(2, false);
             m->picsTip = u"100,100"_s;
             m->isQuoteMessage = true;
             m->extChatMsgData = quoteOf(2);
             return m;
         }, false, {10, 0, 40, 40}, {60, 0, Wc, 30 + 130 + 10.5 + 100}, {0, 30 + 130 + 10.5, 100, 100},
         std::nullopt,
         [](const ZantoChatCellData &c) {
             // 100 x 200: as high as allowed, the width scaled but at least a third.
             expectRect(c.quoteContentFrame, {26, 30, 65, 130}, "quoted picture");
             // Quote height 170.5 = 30 above the quoted picture + its 130 + 10.5 below; the reply
             // picture starts at that y.
             expectRect(c.quoteFrame, {0, 0, Wc + 30, 170.5}, "quote");
         }},
        {"text quoting a file", [] {
             auto m = record(1, false);
             m->msgText = u"收到"_s;
             m->isQuoteMessage = true;
             m->extChatMsgData = quoteOf(5);
             return m;
         }, false, {10, 0, 40, 40}, {60, 0, Wc + 30, 113 + 45}, {15, 113, any, 45}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // A quoted file is a file block at width Wq = 214. Its name is 154 wide (Wq - 60),
             // its icon sits at 169 (Wq - 45), and it keeps the 72.5 height, so the quote ends at
             // 30 + 72.5 + 10.5 = 113.
             expectRect(c.quoteContentFrame, {26, 30, Wq, 72.5}, "quoted file");
             expectRect(c.quoteDocNameFrame, {10, 10, Wq - 60, 40}, "name");
             expectRect(c.quoteDocSizeFrame, {10, 51.5, Wq - 60, 13}, "size");
             expectRect(c.quoteDocTypeFrame, {Wq - 45, 15, 30, 40}, "icon");
         }},
        {"text quoting a voice shows the version notice", [] {
             auto m = record(1, false);
             m->msgText = u"?"_s;
             m->isQuoteMessage = true;
             m->extChatMsgData = quoteOf(3);
             return m;
         }, false, {10, 0, 40, 40}, {60, 0, Wc + 30, any}, {15, any, any, any}, std::nullopt,
         [](const ZantoChatCellData &c) {
             // A quoted voice is not drawn as voice; the quote's text becomes versionNotice().
             EXPECT_EQ(c.quoteTextData->originalText(), ZantoChatCellData::versionNotice());
         }},
    };

    // Each case gets a fresh row, so no layout carries over from the previous case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoChatCellData cell;
        cell.data = c.make();
        cell.isShowName = c.showName;
        // calcHeight reads data and isShowName, both set just before, and fills the frames and
        // cellHeight for width W.
        cell.calcHeight(W);
        expectRect(cell.headFrame, c.head, "head");
        expectRect(cell.bubbleFrame, c.bubble, "bubble");
        expectRect(cell.contentFrame, c.content, "content");
        // Cases without an expected name rectangle require nameFrame to stay null. This fails if a
        // name is laid out on the own side or when showName is false.
        if (c.nameRect)
            expectRect(cell.nameFrame, *c.nameRect, "name");
        else
            EXPECT_TRUE(cell.nameFrame.isNull());
        if (c.more)
            c.more(cell);
    }
}

TEST_F(ZantoChatCellDataTest, TimeTipAndRecalledRows)
{
    // timeRow builds a row holding only a time tip. The flag marks the list's first row, whose tip
    // starts 23 lower.
    ZantoChatCellDataPtr first = ZantoChatCellData::timeRow(QDateTime::currentDateTime(), true);
    first->calcHeight(W);
    // After layout, msgTip holds the time text shown in the tip.
    EXPECT_FALSE(first->data->msgTip.isEmpty());
    expectRect(first->tipFrame, {25, 23, W - 50, any}, "first time row");
    // 66 = 23 above + a tip at least 20 high + 23 below.
    EXPECT_GE(first->cellHeight, 66);
    EXPECT_DOUBLE_EQ(first->cellHeight, 23 + first->tipFrame.height() + 23);
    EXPECT_TRUE(first->bubbleFrame.isNull());

    ZantoChatCellDataPtr later = ZantoChatCellData::timeRow(QDateTime::currentDateTime(), false);
    later->calcHeight(W);
    expectRect(later->tipFrame, {25, 0, W - 50, any}, "later time row");
    EXPECT_DOUBLE_EQ(later->cellHeight, later->tipFrame.height() + 23);
    // 43 = a tip at least 20 high + 23, with no gap above.
    EXPECT_GE(later->cellHeight, 43);

    // Kind 4 is a plain tip row: after layout msgTip and the tip text both equal msgText.
    ZantoChatCellData tip;
    tip.data = record(4, false);
    tip.data->msgText = u"群主已将你移出群聊"_s;
    tip.calcHeight(W);
    EXPECT_EQ(tip.data->msgTip, u"群主已将你移出群聊");
    EXPECT_EQ(tip.tipData->originalText(), u"群主已将你移出群聊");

    // A recalled record is laid out as kind 4. It shows msgTip instead of its own text and has no
    // bubble.
    ZantoChatCellData recalled;
    recalled.data = record(1, true);
    recalled.data->msgText = u"oops"_s;
    recalled.data->isCancelMessage = true;
    recalled.data->msgTip = u"你撤回了一条消息"_s;
    recalled.calcHeight(W);
    EXPECT_EQ(recalled.data->msgType, 4);
    EXPECT_EQ(recalled.tipData->originalText(), u"你撤回了一条消息");
    expectRect(recalled.tipFrame, {25, 0, W - 50, any}, "recalled");
    EXPECT_TRUE(recalled.bubbleFrame.isNull());
}

// Web addresses, phone numbers and mail addresses of a text bubble are
// links, underlined, white on the user's own blue bubble; quotes and tips
// keep their text plain.
TEST_F(ZantoChatCellDataTest, TextBubblesMarkTheirLinks)
{
    // Three links of different forms sit between Chinese words, so both the detected spans and the
    // plain text around them are checked.
    const QString text = u"请看 https://example.org/doc 电话 13800138000 或 li.si@example.com"_s;
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own" : "received");
        ZantoChatCellData cell;
        cell.data = record(1, own);
        cell.data->msgText = text;
        cell.data->isQuoteMessage = true;
        cell.data->extChatMsgData = quoteOf(1);
        // The quoted text also holds a web address, to check that quotes get no links.
        cell.data->extChatMsgData->msgText = u"旧的 https://example.org/old"_s;
        cell.calcHeight(W);
        ASSERT_TRUE(cell.textData && cell.textData->layout());
        const ZantoAttributedText &shown = cell.textData->layout()->text();
        // highlightRangeAt gives the start and length of the link covering a position; each link
        // must cover exactly its own text.
        for (const QString &link : {u"https://example.org/doc"_s, u"13800138000"_s, u"li.si@example.com"_s}) {
            const int at = int(shown.string().indexOf(link));
            ASSERT_GE(at, 0);
            EXPECT_EQ(shown.highlightRangeAt(at), std::make_pair(at, int(link.size()))) << link.toStdString();
            const QTextCharFormat format = shown.formatAt(at);
            EXPECT_TRUE(format.fontUnderline());
            // Own bubbles draw links white; received ones use linkColor().
            EXPECT_EQ(format.foreground().color(), own ? QColor(Qt::white) : ZantoRichData::linkColor());
        }
        // Position 0 is in the leading words, and highlight id 0 there means no link.
        EXPECT_EQ(shown.highlightIdAt(0), 0) << "the words around stay text";
        ASSERT_TRUE(cell.quoteTextData && cell.quoteTextData->layout());
        const ZantoAttributedText &quoted = cell.quoteTextData->layout()->text();
        EXPECT_EQ(quoted.highlightIdAt(int(quoted.string().indexOf(u"https"_s))), 0);
    }
}

// A row is laid out once per message and width: asking again measures
// nothing and gives the same frames and layouts; a changed record or width
// lays it out again.
TEST_F(ZantoChatCellDataTest, LayoutIsKeptUntilRecordOrWidthChange)
{
    ZantoChatCellData cell;
    cell.data = record(1, true);
    cell.data->msgText = kLong;
    cell.data->isCancelMessage = false;
    cell.calcHeight(W);
    const auto text = cell.textData;
    const QRectF bubble = cell.bubbleFrame;
    const double height = cell.cellHeight;
    // Same record and same width: the pass count stays at 1, and textData is the same shared
    // object rather than a rebuilt one.
    cell.calcHeight(W);
    cell.calcHeight(W);
    EXPECT_EQ(cell.layoutPasses(), 1);
    EXPECT_EQ(cell.textData, text);
    EXPECT_EQ(cell.bubbleFrame, bubble);
    EXPECT_EQ(cell.cellHeight, height);

    // Changing status and tipMsg in place counts as a changed record. The next call lays out
    // again, and the failure tip makes the row taller.
    cell.data->status = 2;
    cell.data->tipMsg = u"发送失败"_s;
    cell.calcHeight(W);
    EXPECT_EQ(cell.layoutPasses(), 2);
    EXPECT_GT(cell.cellHeight, height);
    cell.calcHeight(W);
    EXPECT_EQ(cell.layoutPasses(), 2);

    // A new width forces a pass; at 320 the wrapped bubble is 320 - 150 + 30 = 200 wide.
    cell.calcHeight(320);
    EXPECT_EQ(cell.layoutPasses(), 3);
    EXPECT_DOUBLE_EQ(cell.bubbleFrame.width(), 320 - 120);

    // A recall changes the kind during the layout; the next call keeps it.
    cell.data->isCancelMessage = true;
    cell.data->msgTip = u"你撤回了一条消息"_s;
    // The first call lays out the recall and rewrites msgType to 4. The second call finds nothing
    // to redo, so the count rises from 3 to 4 only.
    cell.calcHeight(320);
    cell.calcHeight(320);
    EXPECT_EQ(cell.layoutPasses(), 4);
    EXPECT_EQ(cell.data->msgType, 4);
}

// Sizing a row for the list without its texts: a row sized before keeps
// its frames after its texts were dropped, and a time row takes the frames
// of an earlier time row of the same shape; both equal a full layout, and
// the full layout still comes when the row is shown.
TEST_F(ZantoChatCellDataTest, SizingWithoutTextsGivesTheFramesOfALayout)
{
    ZantoChatCellData cell;
    cell.data = record(1, false);
    cell.data->msgText = kLong;
    // ensureSized returns true when it had to lay out.
    EXPECT_TRUE(cell.ensureSized(W));
    const QRectF bubble = cell.bubbleFrame;
    const double height = cell.cellHeight;
    // releaseTexts drops the text data but keeps frames and height. ensureSized then reports no
    // work and leaves the pass count at 1.
    cell.releaseTexts();
    EXPECT_FALSE(cell.textData);
    EXPECT_FALSE(cell.ensureSized(W));
    EXPECT_EQ(cell.layoutPasses(), 1);
    EXPECT_EQ(cell.bubbleFrame, bubble);
    EXPECT_EQ(cell.cellHeight, height);
    cell.calcHeight(W); // shown: measured again
    // calcHeight rebuilds the texts although the frames were kept, and arrives at the same height.
    EXPECT_EQ(cell.layoutPasses(), 2);
    EXPECT_TRUE(cell.textData);
    EXPECT_EQ(cell.cellHeight, height);
    cell.data->status = 2; // a changed record is laid out again
    EXPECT_TRUE(cell.ensureSized(W));

    // Two times written alike but for their digits.
    const QDateTime day(QDate(QDate::currentDate().year(), 3, 4), QTime(10, 15));
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "first time row" : "time row");
        ZantoChatCellDataPtr measured = ZantoChatCellData::timeRow(day, first);
        measured->calcHeight(W);
        // Seven minutes later, the time differs in its digits only. That row is sized from the
        // measured row's frames with no layout pass, yet its msgTip is already filled.
        ZantoChatCellDataPtr sized = ZantoChatCellData::timeRow(day.addSecs(60 * 7), first);
        EXPECT_FALSE(sized->ensureSized(W));
        EXPECT_EQ(sized->layoutPasses(), 0);
        EXPECT_FALSE(sized->data->msgTip.isEmpty());
        EXPECT_EQ(sized->tipFrame, measured->tipFrame);
        EXPECT_EQ(sized->cellHeight, measured->cellHeight);
        // Showing the row still runs one real layout, which must match the borrowed height.
        sized->calcHeight(W);
        EXPECT_EQ(sized->layoutPasses(), 1);
        EXPECT_TRUE(sized->tipData);
        EXPECT_EQ(sized->cellHeight, measured->cellHeight);
    }
}

TEST_F(ZantoChatCellDataTest, OversizedTextIsBoundedBeforeLayout)
{
    ZantoChatCellData cell;
    cell.data = record(1, false);
    // 200000 identical characters: the kept text must be at most 20001 characters, and the row
    // must still be tall enough for many lines.
    cell.data->msgText = QString(200000, u'字');
    cell.calcHeight(W);
    EXPECT_LE(cell.textData->originalText().size(), 20001);
    EXPECT_GT(cell.cellHeight, 100);
}

// A file block is as wide as on a phone, never wider than a large phone's
// in a wide window; what it holds moves with its right edge.
TEST_F(ZantoChatCellDataTest, AFileBlockIsBoundedAtEveryWidth)
{
    // Block width is the list width minus 120, up to 300. So 320 gives 200, 414 gives 294, and
    // 1000 gives 300 rather than 880.
    for (const auto &[width, block] : {std::pair{320.0, 200.0}, {375.0, 255.0}, {414.0, 294.0}, {1000.0, 300.0}}) {
        for (const bool own : {true, false}) {
            SCOPED_TRACE(std::to_string(int(width)) + (own ? " own" : " received"));
            ZantoChatCellData cell;
            cell.data = record(5, own);
            cell.data->docName = u"季度报告.pdf"_s;
            cell.calcHeight(width);
            // Own blocks end 60 from the right edge; received blocks start at 60.
            expectRect(cell.bubbleFrame, {own ? width - block - 60 : 60, 0, block, 72.5}, "bubble");
            expectRect(cell.contentFrame, {0, 0, block, 72.5}, "block");
            // Name and size take the block width minus 70, and the icon's x is the block width
            // minus 45, so both follow the block's right edge.
            expectRect(cell.docNameFrame, {10, 10, block - 70, 40}, "name");
            expectRect(cell.docSizeFrame, {10, 51.5, block - 70, 13}, "size");
            expectRect(cell.docTypeFrame, {block - 45, 15, 30, 40}, "icon");
        }
    }
}

// However wide a picture (shown whole, so very low), its row is as tall as
// the avatar beside it and the next row's avatar does not cover it.
TEST_F(ZantoChatCellDataTest, AWidePicturesRowIsAsTallAsItsAvatar)
{
    struct Case
    {
        const char *what;
        QString picsTip;
        bool own;
        bool failed;
    };
    // At the 130 width the 300 by 200 picture gets, 4000 by 300 would be under 10 high, and 10000
    // by 10 thinner still, far below the 40-high avatar. The 300 by 200 picture is the ordinary
    // case for comparison.
    const Case cases[] = {
        {"4000x300 received", u"4000,300"_s, false, false},
        {"4000x300 own", u"4000,300"_s, true, false},
        {"4000x300 own, failed", u"4000,300"_s, true, true},
        {"10000x10 received", u"10000,10"_s, false, false},
        {"300x200 received", u"300,200"_s, false, false},
    };
    for (const Case &c : cases) {
        for (const double width : {320.0, 375.0, 1000.0}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(int(width)));
            ZantoChatCellData cell;
            cell.data = record(2, c.own);
            cell.data->picsTip = c.picsTip;
            if (c.failed) {
                cell.data->status = 2;
                cell.data->tipMsg = u"图片发送失败"_s;
            }
            cell.calcHeight(width);
            // The row must reach 23 past both the avatar and the bubble, whichever is lower. With
            // a 40-high avatar at y 0, that is at least 63.
            EXPECT_GE(cell.cellHeight, cell.headFrame.bottom() + 23);
            EXPECT_GE(cell.cellHeight, cell.bubbleFrame.bottom() + 23);
            // A failure tip must start below the avatar, not beside it.
            if (c.failed)
                EXPECT_GE(cell.tipFrame.top(), cell.headFrame.bottom());
        }
    }
}
