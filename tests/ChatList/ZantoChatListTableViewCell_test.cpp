/*
 * Exercises the chat list's row widgets through their public accessors. Each test builds a model
 * with the fixture's model() helper, hands it to setCellContent and then checks which subviews are
 * visible and what text they carry. The fixture records every code and chat id that the row's menu
 * block reports, so menu tests can compare what a selection answers. Table-driven cases run under
 * SCOPED_TRACE so that a failure names its input. The last test fills four kinds of row, releases
 * them with prepareForReuse, and uses heldTexts and heldMarks to check that none of the marker
 * strings survive.
 */
#include "ChatListTestSupport.h"
#include "support/HeldTexts.h"

#include "ChatList/Members/ZantoGroupMemberTableViewCell.h"
#include "ChatList/Search/ZantoChatSearchTableViewCell.h"
#include "ChatList/Settings/OnlyIMGCollectionViewCell.h"
#include "ChatList/ZantoChatListMessageView.h"
#include "ChatList/ZantoChatListTableViewCell.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoTextLayout.h"
#include "Core/ZantoDisplayText.h"
#include "Platform/UIKit/BadgeView.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/PopupMenu.h"


using namespace Qt::Literals::StringLiterals;

namespace {

// Each test gets a fresh 375×80 row and empty codes and chatIds lists, so recorded menu answers
// never carry over from another test.
class ZantoChatListTableViewCellTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        cell = std::make_unique<ZantoChatListTableViewCell>(u"ChatListTableViewCell"_s);
        cell->resize(375, 80);
        // The block captures this and appends to both lists in step. Index i of codes and index i
        // of chatIds therefore belong to the same selection.
        cell->setMenuDidSelectBlock([this](qint64 code, const QString &chatId) {
            codes.append(code);
            chatIds.append(chatId);
        });
    }

    // Builds one conversation with chat id "c1" and a last-message time of now. A status of 1 is
    // the default, and the status test shows it draws no icon. The silent and top flags are set on
    // the outer cell data, not on the inner ZantoChatListData.
    static ZantoChatListCellDataPtr model(qint64 unread, qint64 status = 1, bool silent = false, bool top = false)
    {
        auto d = std::make_shared<ZantoChatListData>();
        d->chatId = u"c1"_s;
        d->chatTitle = u"李四"_s;
        d->lastMsg = u"晚上见$1$"_s;
        d->lastMsgStatus = status;
        d->lastMsgTime = QDateTime::currentDateTime();
        d->newMsgNum = unread;
        auto cell = std::make_shared<ZantoChatListCellData>();
        cell->data = d;
        cell->silent = silent;
        cell->top = top;
        return cell;
    }

    std::unique_ptr<ZantoChatListTableViewCell> cell;
    QList<qint64> codes;
    QStringList chatIds;
};

} // namespace

TEST_F(ZantoChatListTableViewCellTest, UnreadBadgeAndRedDot)
{
    struct Case
    {
        qint64 unread;
        bool silent;
        bool badge;
        QString text;
        bool dot;
    };
    // The badge shows the count up to 99. Any larger count shows "99+": both 100 and 250 do. A
    // muted row with 3 unread hides the badge and shows the red dot instead. A muted row with 0
    // unread shows neither.
    const Case cases[] = {
        {0, false, false, {}, false},     {1, false, true, u"1"_s, false},     {99, false, true, u"99"_s, false},
        {100, false, true, u"99+"_s, false}, {250, false, true, u"99+"_s, false}, {3, true, false, {}, true},
        {0, true, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unread);
        cell->setCellContent(model(c.unread, 1, c.silent), true);
        EXPECT_EQ(cell->badgeView()->isVisibleTo(cell.get()), c.badge);
        // The badge text is only checked when the badge should be visible, because nothing is
        // expected of a hidden badge's value.
        if (c.badge)
            EXPECT_EQ(cell->badgeView()->badgeValue(), c.text);
        EXPECT_EQ(cell->redBallView()->isVisibleTo(cell.get()), c.dot);
        // The mute icon follows the silent flag alone, whatever the unread count.
        EXPECT_EQ(cell->silentImageView()->isVisibleTo(cell.get()), c.silent);
    }
}

TEST_F(ZantoChatListTableViewCellTest, SendingStatusIconsAndTheAtMark)
{
    struct Case
    {
        qint64 status;
        QString icon;
    };
    // Each status is paired with the one ten higher, and both get the same icon. 0 and 10 show the
    // sending icon, 2 and 12 the failure icon, 1 and 11 none.
    const Case cases[] = {{0, u"icon_list_ing"_s},     {1, {}},  {2, u"icon_list_failure"_s},
                          {10, u"icon_list_ing"_s},    {11, {}}, {12, u"icon_list_failure"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        cell->setCellContent(model(0, c.status), false);
        EXPECT_EQ(cell->statusImageName(), c.icon);
        // The image view is visible exactly when an icon name is expected, so an empty name always
        // means a hidden view.
        EXPECT_EQ(cell->statusImageView()->isVisibleTo(cell.get()), !c.icon.isEmpty());
        EXPECT_FALSE(cell->atLabel()->isVisibleTo(cell.get()));
        EXPECT_FALSE(cell->lineView()->isVisibleTo(cell.get()));
    }

    // An unread @-mention: the red mark instead of the icon, the text after it.
    ZantoChatListCellDataPtr at = model(1, 2);
    // With an unread count of 1 and an atMessageId set, the mention mark takes the place of the
    // failure icon that status 2 would otherwise show.
    at->data->atMessageId = u"m9"_s;
    cell->setCellContent(at, true);
    EXPECT_TRUE(cell->atLabel()->isVisibleTo(cell.get()));
    EXPECT_EQ(cell->atLabel()->text(), u"[有人@你]"_s);
    EXPECT_FALSE(cell->statusImageView()->isVisibleTo(cell.get()));
    // The message text must start at or after the mark's right edge, so the two never overlap.
    EXPECT_GE(cell->messageView()->x(), cell->atLabel()->geometry().right());
    // The line view stays hidden for every plain status above and appears only with the mention
    // mark.
    EXPECT_TRUE(cell->lineView()->isVisibleTo(cell.get()));
}

TEST_F(ZantoChatListTableViewCellTest, NoMessageYetAndPlainTextTitle)
{
    ZantoChatListCellDataPtr none = model(0);
    // An empty lastMsg and an invalid QDateTime together stand for a conversation with no message
    // yet. The row shows the placeholder text and an empty time.
    none->data->lastMsg = QString();
    none->data->lastMsgTime = QDateTime();
    none->data->chatTitle = u"<b>粗体</b>"_s;
    cell->setCellContent(none, false);
    EXPECT_EQ(cell->messageView()->text(), u"暂无消息"_s);
    EXPECT_TRUE(cell->timeLabel()->text().isEmpty());
    // The title is markup on purpose. PlainText keeps the tags as literal characters instead of
    // rendering them bold.
    EXPECT_EQ(cell->titleLabel()->textFormat(), Qt::PlainText);

    // A time of 0 s since 1970 is "none" too.
    none->data->lastMsgTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    cell->setCellContent(none, false);
    EXPECT_TRUE(cell->timeLabel()->text().isEmpty());
}

TEST_F(ZantoChatListTableViewCellTest, MenuFollowsTheFlagsAndAnswersCodes)
{
    // Muted and pinned, so the menu offers unpin, remove and unmute in that order. The menu object
    // lists the same titles that the row reports.
    cell->setCellContent(model(0, 1, true, true), false);
    cell->longPressGestureRecognized(QPointF(100, 40));
    EXPECT_EQ(cell->menuTitles(), (QStringList{u"取消置顶"_s, u"移除聊天"_s, u"关闭免打扰"_s}));
    ASSERT_TRUE(cell->menu());
    EXPECT_EQ(cell->menu()->titles(), cell->menuTitles());
    // Choosing an item reports its code through the menu block: here the single code 104.
    ASSERT_TRUE(cell->menu()->choose(3));
    EXPECT_EQ(codes, QList<qint64>{104});

    cell->setCellContent(model(0), false);
    cell->longPressGestureRecognized(QPointF(100, 40));
    EXPECT_EQ(cell->menuTitles(), (QStringList{u"置顶聊天"_s, u"移除聊天"_s, u"开启免打扰"_s}));
    for (const QString &title : cell->menuTitles())
        cell->selectMenuTitle(title);
    // Selecting by title reports in title order: pin 100, remove 102, mute 103. These are appended
    // after the earlier 104.
    EXPECT_EQ(codes, (QList<qint64>{104, 100, 102, 103}));
    // Every report carries the row's chat id along with the code.
    EXPECT_EQ(chatIds.last(), u"c1"_s);

    // A dissolved group goes straight to the list's alert.
    codes.clear();
    // Status 11 marks a dissolved group. A long press then reports 105 right away, without
    // offering a menu.
    cell->setCellContent(model(0, 11), false);
    cell->longPressGestureRecognized(QPointF(100, 40));
    EXPECT_EQ(codes, QList<qint64>{105});
}

TEST_F(ZantoChatListTableViewCellTest, APeersHugeMessageIsLaidOutAsARowsWorth)
{
    // Each of these took seconds to lay out whole on the GUI thread.
    for (const QString &unit : {u"长"_s, u"$12$"_s, QString::fromUtf16(u"😀"), u"\n"_s}) {
        ZantoChatListCellDataPtr data = model(0);
        data->data->lastMsg = unit.repeated(200000);
        data->data->chatTitle = unit.repeated(200000);
        // layoutCount is a static counter. Filling the row must lay the message out exactly once,
        // using the already-cut text.
        const int layouts = ZantoChatListMessageView::layoutCount();
        cell->setCellContent(data, true);
        const QString shown = cell->messageView()->text();
        // The text is cut to at most kLength characters plus the single ellipsis character U+2026.
        EXPECT_LE(shown.size(), ZantoDisplayText::kLength + 1);
        EXPECT_TRUE(shown.endsWith(u"\u2026"_s));
        // The character before the ellipsis is never a high surrogate, so the cut never splits an
        // emoji's pair.
        EXPECT_FALSE(shown.at(shown.size() - 2).isHighSurrogate());
        EXPECT_EQ(ZantoChatListMessageView::layoutCount(), layouts + 1);
        EXPECT_LE(cell->titleLabel()->text().size(), ZantoDisplayText::kLength + 1);
    }
}

TEST_F(ZantoChatListTableViewCellTest, APeersNameShowsInTheOrderItWasTyped)
{
    // An override or embedding in a name would turn the row's title around.
    struct Case
    {
        QString name;
        QString shown;
    };
    // The cases cover a right-to-left override (U+202E), an embedding (U+202B) closed by U+202C,
    // and an isolate (U+2067) closed by U+2069. Every one of these control characters is stripped
    // from both the title and the message.
    const Case cases[] = {
        {u"\u202Eabc 123"_s, u"abc 123"_s},
        {u"\u202B张三\u202C: hi"_s, u"张三: hi"_s},
        {u"\u2067x\u2069y"_s, u"xy"_s},
    };
    for (const Case &c : cases) {
        ZantoChatListCellDataPtr data = model(0);
        data->data->chatTitle = c.name;
        data->data->lastMsg = c.name + u":你好"_s; // a group's last message leads with its sender
        cell->setCellContent(data, true);
        EXPECT_EQ(cell->titleLabel()->text(), c.shown) << c.name.toStdString();
        EXPECT_EQ(cell->messageView()->text(), c.shown + u":你好"_s) << c.name.toStdString();
    }
}

// A row the list lets go of (prepareForReuse, which the table calls on the
// rows left in its pool) holds nothing of what it showed: the rows of the
// conversation list, the search results, the member lists and the member
// strip.
TEST_F(ZantoChatListTableViewCellTest, ARowLetGoOfHoldsNothingOfItsRowInEveryListOfTheLayer)
{
    // These three marker strings go into every row. After release, any text that still contains
    // one of them fails the case.
    const QString name = u"秘密甲"_s;
    const QString text = u"暗号乙"_s;
    const QString avatar = u"http://127.0.0.1:9/secret-avatar.png"_s;
    struct Case
    {
        const char *name;
        std::function<QWidget *()> fill; // the filled row, owned by the caller
        std::function<void(QWidget *)> release;
        // Collects the texts that heldTexts cannot see: the badge value, avatar names and URLs,
        // and a marker string when the row still keeps its data object.
        std::function<QStringList(QWidget *)> ownHeld;
    };
    // Gathers the name text and the image URL of every avatar view anywhere inside the row.
    const auto avatarOf = [](QWidget *row) {
        QStringList held;
        for (const ZantoAvatarView *a : row->findChildren<ZantoAvatarView *>())
            held << a->nameText() << a->imageUrl();
        return held;
    };
    const QList<Case> cases{
        {"a conversation row",
         [&] {
             auto *cell = new ZantoChatListTableViewCell(u"ChatListTableViewCell"_s);
             cell->resize(375, 80);
             auto d = std::make_shared<ZantoChatListData>();
             d->chatId = u"c1"_s;
             d->chatTitle = name;
             d->logoUrl = avatar;
             d->lastMsg = text;
             d->lastMsgTime = QDateTime::currentDateTime();
             d->newMsgNum = 7;
             auto data = std::make_shared<ZantoChatListCellData>();
             data->data = d;
             data->draft = text + u"草稿"_s;
             cell->setCellContent(data, true);
             return static_cast<QWidget *>(cell);
         },
         [](QWidget *row) { static_cast<ZantoChatListTableViewCell *>(row)->prepareForReuse(); },
         [&](QWidget *row) {
             auto *cell = static_cast<ZantoChatListTableViewCell *>(row);
             QStringList held = avatarOf(row);
             held << cell->messageView()->text() << cell->badgeView()->badgeValue();
             // A row that still holds its cell data counts as holding the name, even when nothing
             // on screen shows it.
             if (cell->cellData())
                 held << u"row data"_s + name;
             return held;
         }},
        {"a search result",
         [&] {
             auto *cell = new ZantoChatSearchTableViewCell;
             cell->resize(375, 70);
             // The layout is built from the secret text. Keeping any layout after release counts
             // as holding that text.
             cell->setContent(name, u"昨天"_s, ZantoChatSearchTableViewCell::layoutFor(text, text, 300));
             return static_cast<QWidget *>(cell);
         },
         [](QWidget *row) { static_cast<ZantoChatSearchTableViewCell *>(row)->prepareForReuse(); },
         [&](QWidget *row) {
             auto *cell = static_cast<ZantoChatSearchTableViewCell *>(row);
             QStringList held{cell->senderText(), cell->timeText()};
             if (cell->textLayout())
                 held << u"a layout of "_s + text;
             return held;
         }},
        {"a member row",
         [&] {
             auto *cell = new ZantoGroupMemberTableViewCell;
             cell->resize(375, 55);
             auto row = std::make_shared<ZantoGroupMemberCellData>();
             row->memberData = std::make_shared<ZantoGroupMemberData>();
             row->memberData->memberId = u"u1"_s;
             row->memberData->userTag = text;
             ZantoQEVUserData user;
             user.qevUserId = u"u1"_s;
             user.nickName = name;
             user.headIcon = avatar;
             row->qevUserData = user;
             cell->setCellContent(row, true, {u"u1"_s}, true, u"移除"_s);
             return static_cast<QWidget *>(cell);
         },
         [](QWidget *row) { static_cast<ZantoGroupMemberTableViewCell *>(row)->prepareForReuse(); },
         [&](QWidget *row) {
             QStringList held = avatarOf(row);
             if (static_cast<ZantoGroupMemberTableViewCell *>(row)->cellData())
                 held << u"row data"_s + name;
             return held;
         }},
        {"a member of the strip",
         [&] {
             auto *cell = new OnlyIMGCollectionViewCell;
             auto item = std::make_shared<ZantoMemberViewCellData>();
             item->code = u"u1"_s;
             item->url = avatar;
             item->placeholderStr = name;
             cell->setCellContent(item);
             return static_cast<QWidget *>(cell);
         },
         [](QWidget *row) { static_cast<OnlyIMGCollectionViewCell *>(row)->prepareForReuse(); }, avatarOf},
    };
    const QStringList marks{name, text, avatar};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The unique_ptr takes the row that fill created and deletes it when the case ends.
        std::unique_ptr<QWidget> row(c.fill());
        const QStringList before = heldTexts(row.get()) + c.ownHeld(row.get());
        // This checks before release that the row really shows its marks. Without it, an empty
        // result afterwards would prove nothing.
        ASSERT_FALSE(heldMarks(before, marks).isEmpty()) << "the row shows its data";
        c.release(row.get());
        const QStringList after = heldTexts(row.get()) + c.ownHeld(row.get());
        EXPECT_EQ(heldMarks(after, marks), QStringList());
    }
}
