// "查找聊天记录" as a user meets it: from either settings screen, typing
// finds the conversation's messages by any part of their text (Chinese and
// Latin), newest first with sender, time and the match coloured, and a tap
// opens the conversation at that message, loaded around it and marked.
#include "Chat/ChatScreenFixture.h"
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "ChatList/Search/ZantoChatSearchTableViewCell.h"
#include "ChatList/Search/ZantoChatSearchViewController.h"
#include "ChatList/Settings/ZantoChatSettingViewController.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoFaceUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/Window.h"
#include "Routes/ZantoPageRouter.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// Builds one text message as the server would hand it to insertReceivedMessages: msgType 1 and the
// text go into a compact extJson, and the title gets a colon appended ("李四" is stored as "李四:").
// userId is the logged-in user's id, so loginAs must run first.
ZantoMessageDataPtr textMessage(const QString &id, const QString &chatId, const QString &from, const QString &to,
                                const QDateTime &time, const QString &text, const QString &title)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->msgId = id;
    m->chatId = chatId;
    m->sendObjId = from;
    m->receiveId = to;
    m->sendTime = time;
    m->status = 1;
    const QJsonObject body{{u"msgType"_s, 1}, {u"msgText"_s, text}, {u"title"_s, title + u':'}, {u"fromUserType"_s, 0}};
    m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return m;
}

class ChatSearchTest : public ChatFixture::ChatScreenFixture
{
protected:
    // Polls the navigation stack until its top controller is a T or the timeout passes; it returns
    // null on timeout, so every caller checks the result.
    template<typename T>
    T *waitTop(int timeoutMs = 5000)
    {
        T *top = nullptr;
        waitUntil([&] { return (top = qobject_cast<T *>(hostNav->topViewController())) != nullptr; }, timeoutMs);
        return top;
    }

    // From the conversation: its settings, then the search row, clicked
    // through the window.
    ZantoChatSearchViewController *openSearch(ZantoChatViewController *chat)
    {
        // Failures here use ADD_FAILURE and return null, because gtest's ASSERT macros only work
        // in functions returning void.
        if (!waitUntil([&] { return chat->settingsButton() && chat->settingsButton()->isVisible(); }, 10000)) {
            ADD_FAILURE() << "no settings button";
            return nullptr;
        }
        // The tap is sent only once the navigation has stopped moving, so it lands where the
        // button finally rests.
        waitUntil([&] { return !hostNav->isTransitioning(); });
        UiTest::tapAt(chat->settingsButton());
        auto *settings = waitTop<ZantoChatSettingViewController>();
        if (!settings) {
            ADD_FAILURE() << "no settings screen";
            return nullptr;
        }
        waitUntil([&] { return !hostNav->isTransitioning(); });
        QWidget *row = nullptr;
        // The settings screen may build its rows after it appears, so the search row is polled for
        // before use.
        waitUntil([&] { return (row = settings->itemView(ZantoChatSettingViewController::SearchRow)) != nullptr; });
        if (!row) {
            ADD_FAILURE() << "no search row";
            return nullptr;
        }
        // The click below goes to a point in the window, so the row is first scrolled into the
        // scroll view's visible area. The row's origin is mapped into the content view to give the
        // rect to reveal, and processEvents applies the scroll before the click point is computed.
        settings->scrollView()->scrollRectToVisible(
            QRectF(row->mapTo(settings->scrollView()->contentView(), QPoint()), QSizeF(row->size())));
        QCoreApplication::processEvents();
        QWidget *top = row->window();
        // The click goes to the top-level window handle at the row's centre, so it travels the
        // window's normal event path as a real click would.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, row->mapTo(top, row->rect().center()));
        auto *search = waitTop<ZantoChatSearchViewController>();
        if (search)
            waitUntil([&] { return !hostNav->isTransitioning(); });
        else
            ADD_FAILURE() << "no search screen";
        return search;
    }

    // Types `text` into the search field as a user does, over what it held.
    static void typeQuery(ZantoChatSearchViewController *search, const QString &text)
    {
        ZantoPlatform::TextField *field = search->searchField();
        QWidget *top = field->window();
        // A click inside the field focuses it; Ctrl+A then Backspace clears whatever an earlier
        // query left.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, field->mapTo(top, QPoint(20, 20)));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        // One key event per character, with its text (what an input method
        // hands a field for Chinese).
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // Message ids in the order the search screen holds its results.
    static QStringList ids(const ZantoChatSearchViewController *search)
    {
        QStringList out;
        for (const ZantoChatMsgDataPtr &m : search->results())
            out.append(m->msgId);
        return out;
    }

    // The visible rect is the content offset plus the table's size, in content coordinates, and
    // the row's rect must lie wholly inside it. For example, with offset (0, 500) and height 400,
    // a row spanning y 480–540 is not in sight.
    static bool rowInSight(ZantoPlatform::TableView *table, int row)
    {
        const QRectF visible(table->contentOffset(), QSizeF(table->size()));
        return visible.contains(table->rectForRow({0, row}));
    }
};

} // namespace

TEST_F(ChatSearchTest, FindsHighlightsOrdersNewestFirstAndATapShowsTheMessageLoadedAroundIt)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString own = ZantoRuntimeState::qevUserId();
    const QString chatId = singleChatId(u"qev1002"_s);
    // Message i is sent at start + i minutes, so s-599 is one minute old and all 600 lie in the
    // past.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-600 * 60);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    // 周报 occurs only at 30, 201 and 590; 595 shares only 周 with it, and 401 is the sole Latin
    // text.
    const QHash<int, QString> special{
        {30, u"上周的项目周报已经发到邮箱了"_s},
        {201, u"周报我看过了"_s},
        {401, u"Quarterly REPORT draft attached"_s},
        {590, u"这周的周报明天交"_s},
        {595, u"周末愉快"_s},
    };
    for (int i = 0; i < 600; ++i) {
        // Odd indices are from the logged-in user. So s-590 (even) is from 李四 and s-201 (odd) is
        // the user's own, which the sender checks below rely on.
        const bool mine = i % 2;
        // Ids are zero-padded to three digits, e.g. 30 becomes s-030.
        batch.append({textMessage(u"s-%1"_s.arg(i, 3, 10, QLatin1Char('0')), chatId, mine ? own : u"qev1002"_s,
                             mine ? u"qev1002"_s : own, start.addSecs(60 * i),
                             special.value(i, u"普通的第%1条消息"_s.arg(i)), mine ? u"我自己"_s : u"李四"_s),
                      {u"qevSingleChat"_s}});
    }
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    // Waiting for s-599 means the chat first shows its newest end, which the jump later must move
    // away from.
    ASSERT_TRUE(waitUntil([&] { return chat->listsMessage(u"s-599"_s); }, 10000));
    ZantoChatSearchViewController *search = openSearch(chat);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->title(), u"查找聊天记录"_s);

    // Two characters, newest first, each with its sender and time.
    typeQuery(search, u"周报"_s);
    // Both the count and shownQuery are awaited, so the results belong to this query and not to an
    // earlier one still showing.
    ASSERT_TRUE(waitUntil([&] { return search->results().size() == 3 && search->shownQuery() == u"周报"_s; }, 10000));
    EXPECT_EQ(ids(search), (QStringList{u"s-590"_s, u"s-201"_s, u"s-030"_s}));
    ZantoPlatform::TableView *table = search->resultTableView();
    auto *first = qobject_cast<ZantoChatSearchTableViewCell *>(table->cellForRow({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->senderText(), u"李四"_s);
    EXPECT_EQ(first->timeText(), ZantoDateUtil::getCommonFriendlyTime(start.addSecs(60 * 590)));
    // The match in the link colour, the rest in the text colour.
    const ZantoAttributedText &shown = first->textLayout()->text();
    // For s-590 ("这周的周报明天交"), `at` is 3, so positions 3 and 4 carry the match colour and position
    // 0 (这) does not.
    const int at = int(shown.string().indexOf(u"周报"_s));
    ASSERT_GE(at, 0);
    EXPECT_EQ(shown.formatAt(at).foreground().color(), ZantoChatSearchTableViewCell::matchColor());
    EXPECT_EQ(shown.formatAt(at + 1).foreground().color(), ZantoChatSearchTableViewCell::matchColor());
    EXPECT_NE(shown.formatAt(0).foreground().color(), ZantoChatSearchTableViewCell::matchColor());
    auto *second = qobject_cast<ZantoChatSearchTableViewCell *>(table->cellForRow({0, 1}));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->senderText(), ZantoSocketServer::sharedSocketServer()->nickName());

    // Six characters, Latin in any case, nothing found.
    typeQuery(search, u"项目周报已经"_s);
    ASSERT_TRUE(waitUntil([&] { return search->shownQuery() == u"项目周报已经"_s; }, 10000));
    EXPECT_EQ(ids(search), QStringList{u"s-030"_s});
    typeQuery(search, u"report"_s);
    ASSERT_TRUE(waitUntil([&] { return search->shownQuery() == u"report"_s; }, 10000));
    EXPECT_EQ(ids(search), QStringList{u"s-401"_s});
    typeQuery(search, u"不存在的内容"_s);
    ASSERT_TRUE(waitUntil([&] { return search->shownQuery() == u"不存在的内容"_s; }, 10000));
    EXPECT_TRUE(search->results().isEmpty());
    EXPECT_TRUE(search->emptyLabel()->isVisible());
    EXPECT_TRUE(search->emptyLabel()->text().startsWith(u"没有找到相关的聊天记录"_s));

    // A tap on the oldest match: the conversation at that message, with the
    // pages around it, not the newest end; its row in sight and marked.
    typeQuery(search, u"周报"_s);
    ASSERT_TRUE(waitUntil([&] { return search->results().size() == 3 && search->shownQuery() == u"周报"_s; }, 10000));
    // Events are processed so the result cells exist before row 2, the oldest match s-030, is
    // tapped.
    QCoreApplication::processEvents();
    UiTest::tapAt(table->cellForRow({0, 2}));
    // Equality with `chat` shows the search pops back to the same controller instance instead of
    // pushing a new one.
    ASSERT_EQ(waitTop<ZantoChatViewController>(), chat) << "back to the conversation it was opened from";
    ASSERT_TRUE(waitUntil([&] { return chat->listsMessage(u"s-030"_s); }, 10000));
    // The jump loaded pages around s-030: later pages are still pending and s-599 is absent. s-020
    // and s-045 show at least ten older and fifteen newer messages loaded with it.
    EXPECT_TRUE(chat->newerPending());
    EXPECT_FALSE(chat->listsMessage(u"s-599"_s));
    EXPECT_TRUE(chat->listsMessage(u"s-020"_s)) << "older messages above it";
    EXPECT_TRUE(chat->listsMessage(u"s-045"_s)) << "newer messages below it";
    EXPECT_EQ(chat->markedMsgId(), u"s-030"_s);
    const qint64 index = chat->getMsgDataIndexByMsgId(u"s-030"_s);
    ASSERT_TRUE(waitUntil([&] { return rowInSight(chat->chatTableView(), int(index)); }, 3000));
    // The row shows its mark, and only for a moment.
    const auto markShown = [&] {
        QWidget *row = chat->chatTableView()->cellForRow({0, int(index)});
        QWidget *mark = row ? row->findChild<QWidget *>(u"zantoFoundRowMark"_s) : nullptr;
        return mark && mark->isVisible();
    };
    EXPECT_TRUE(markShown());
    EXPECT_TRUE(waitUntil([&] { return chat->markedMsgId().isEmpty(); }, 10000)) << "the mark goes after a moment";
    EXPECT_FALSE(markShown());

    // Reading down brings the newer pages up to the newest message.
    for (int i = 0; i < 200 && chat->newerPending(); ++i) {
        ZantoPlatform::TableView *rows = chat->chatTableView();
        rows->setContentOffset(QPointF(0, rows->maximumContentOffsetY()));
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(chat->newerPending());
    EXPECT_TRUE(chat->listsMessage(u"s-599"_s));
    // Each message once, in order.
    QSet<QString> seen;
    QDateTime previous;
    for (const ZantoChatMsgDataPtr &m : chat->msgDataList()) {
        EXPECT_FALSE(seen.contains(m->msgId)) << m->msgId.toStdString();
        seen.insert(m->msgId);
        if (previous.isValid())
            EXPECT_LE(m->msgTime, previous);
        previous = m->msgTime;
    }

    // The group's settings have the row too, and find its messages; the
    // newer pages read below the found one name their senders as the first.
    const QString groupChatId = this->groupChatId(u"g2001"_s);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> groupBatch;
    // Group message i is sent at 200 − i minutes ago from qev1002, and only g-010 contains 周报模板.
    const QDateTime groupStart = QDateTime::currentDateTime().addSecs(-200 * 60);
    for (int i = 0; i < 150; ++i) {
        groupBatch.append({textMessage(u"g-%1"_s.arg(i, 3, 10, QLatin1Char('0')), groupChatId, u"qev1002"_s,
                                  u"g2001"_s, groupStart.addSecs(60 * i),
                                  i == 10 ? u"群里的周报模板"_s : u"群消息%1"_s.arg(i), u"李四"_s),
                           {u"groupChat"_s}});
    }
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(groupBatch).has_value());
    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    ZantoChatSearchViewController *groupSearch = openSearch(group);
    ASSERT_TRUE(groupSearch);
    typeQuery(groupSearch, u"周报模板"_s);
    ASSERT_TRUE(waitUntil([&] { return groupSearch->shownQuery() == u"周报模板"_s; }, 10000));
    EXPECT_EQ(ids(groupSearch), QStringList{u"g-010"_s});
    UiTest::tapAt(groupSearch->resultTableView()->cellForRow({0, 0}));
    ASSERT_EQ(waitTop<ZantoChatViewController>(), group);
    EXPECT_TRUE(waitUntil([&] { return group->markedMsgId() == u"g-010"_s; }, 5000));
    ASSERT_TRUE(group->newerPending());
    // The found message's sender name is read from the loaded list; it must be set and must not be
    // the group's title.
    QString senderName;
    for (const ZantoChatMsgDataPtr &m : group->msgDataList()) {
        if (m->msgId == u"g-010"_s)
            senderName = m->senderNickName;
    }
    ASSERT_FALSE(senderName.isEmpty());
    ASSERT_NE(senderName, u"研发群"_s);
    for (int i = 0; i < 200 && group->newerPending(); ++i) {
        ZantoPlatform::TableView *rows = group->chatTableView();
        rows->setContentOffset(QPointF(0, rows->maximumContentOffsetY()));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return group->listsMessage(u"g-149"_s); }, 10000));
    // Every message from the newer pages comes from the same sender, so each must carry the found
    // message's name. Rows whose msgType is -1 are left out of the check.
    for (const ZantoChatMsgDataPtr &m : group->msgDataList()) {
        if (m->msgType != -1)
            EXPECT_EQ(m->senderNickName, senderName) << m->msgId.toStdString();
    }
}

// A screen reader in the results: each row says its sender, time and whole
// text (the row paints them, it shows no labels), and the field's clear
// button has a name.
TEST_F(ChatSearchTest, AReaderHearsEachResultsSenderTimeAndTextAndTheClearButtonsName)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString own = ZantoRuntimeState::qevUserId();
    const QString chatId = singleChatId(u"qev1002"_s);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    // Long enough that the row paints only the part around the match.
    const QString longText = QString(u"很长的前文"_s).repeated(20) + u"周报在这里"_s + QString(u"后文"_s).repeated(400);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch{
        {textMessage(u"r-1"_s, chatId, u"qev1002"_s, own, start, u"周报发了"_s, u"李四"_s), {u"qevSingleChat"_s}},
        {textMessage(u"r-2"_s, chatId, own, u"qev1002"_s, start.addSecs(60), longText, u"我"_s), {u"qevSingleChat"_s}},
    };
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->listsMessage(u"r-2"_s); }, 10000));
    ZantoChatSearchViewController *search = openSearch(chat);
    ASSERT_TRUE(search);
    typeQuery(search, u"周报"_s);
    ASSERT_TRUE(waitUntil([&] { return search->results().size() == 2 && search->shownQuery() == u"周报"_s; }, 10000));
    QCoreApplication::processEvents();

    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());
    // Several lists may be in the tree, so the one whose object is the results table is picked
    // out.
    const QList<QAccessibleInterface *> lists = AccessibleTree::find(window.get(), QAccessible::List);
    QAccessibleInterface *results = nullptr;
    for (QAccessibleInterface *l : lists) {
        if (l->object() == search->resultTableView())
            results = l;
    }
    ASSERT_TRUE(results);
    ASSERT_EQ(results->childCount(), 2);
    // Row 0 is r-2, the newer message and the user's own; its sender is read from the cell rather
    // than assumed.
    auto *mine = qobject_cast<ZantoChatSearchTableViewCell *>(search->resultTableView()->cellForRow({0, 0}));
    ASSERT_TRUE(mine);
    const QString me = mine->senderText();
    ASSERT_FALSE(me.isEmpty());
    // The name joins sender, time and text with full-width commas, and carries all of longText
    // even though the row paints only part of it.
    EXPECT_EQ(results->child(0)->text(QAccessible::Name),
              me + u"，"_s + ZantoDateUtil::getCommonFriendlyTime(start.addSecs(60)) + u"，"_s + longText);
    EXPECT_EQ(results->child(1)->text(QAccessible::Name),
              u"李四，"_s + ZantoDateUtil::getCommonFriendlyTime(start) + u"，周报发了"_s);
    EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::Button, u"清除"_s).size(), 1);
}

// A result with an emoji, painted as its picture, says the emoji's name.
TEST_F(ChatSearchTest, AResultSaysAnEmojiByItsName)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    // The face entry at index 1 supplies `code`, the text put in the message; its faceName is
    // expected in the spoken name in place of that code.
    const QVariantMap face = ZantoFaceUtil::sharedFaceUtil()->getFaceIconList().value(1);
    const QString code = face.value(u"faceMsg"_s).toString();
    const QString own = ZantoRuntimeState::qevUserId();
    const QString chatId = singleChatId(u"qev1002"_s);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch{
        {textMessage(u"e-1"_s, chatId, u"qev1002"_s, own, start, u"周报"_s + code + u"好"_s, u"李四"_s),
         {u"qevSingleChat"_s}},
    };
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->listsMessage(u"e-1"_s); }, 10000));
    ZantoChatSearchViewController *search = openSearch(chat);
    ASSERT_TRUE(search);
    typeQuery(search, u"周报"_s);
    ASSERT_TRUE(waitUntil([&] { return search->results().size() == 1 && search->shownQuery() == u"周报"_s; }, 10000));
    QCoreApplication::processEvents();
    const QList<QAccessibleInterface *> rows = AccessibleTree::find(window.get(), QAccessible::ListItem, u"周报"_s);
    ASSERT_EQ(rows.size(), 1);
    // The spoken name has the emoji's name where its code sits in the text, between 周报 and 好.
    EXPECT_EQ(rows.first()->text(QAccessible::Name),
              u"李四，"_s + ZantoDateUtil::getCommonFriendlyTime(start) + u"，周报"_s
                  + face.value(u"faceName"_s).toString() + u"好"_s);
}
