/*
 * Drives the chat-list view controller end to end. Rows and a session are seeded through addRow
 * and addSession. The list is then either pushed onto hostNav or embedded through ZantoSDKAPI.
 * Tests check the ordered resultList, the session's unread total, the bodies of requests the
 * platform received, and the navigation stack. The fixture observes the session-changed
 * notification and appends each posted object to sessionPosts, so tests can count how many session
 * writes were announced. Asynchronous effects are awaited with waitUntil. A predicate that never
 * holds turns waitUntil into a fixed pause that gives unwanted work a chance to happen.
 */
#include "ChatListTestSupport.h"
#include "PlatformUI/UiDoubleTap.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListMessageView.h"
#include "ChatList/ZantoChatListTableViewCell.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoCommonUtil.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSDKAPI.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/PopupMenu.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::ViewController;

namespace {

class ZantoChatListViewControllerTest : public ChatListTestCase
{
protected:
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        // The observer is added in SetUp and removed in TearDown, so the lambda capturing this
        // never outlives the fixture.
        m_sessionObserver = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoIndexSessionChangedNotification, nullptr,
            [this](const ZantoPlatform::Notification &n) { sessionPosts.append(n.object.toString()); });
    }
    void TearDown() override
    {
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_sessionObserver);
        ChatListTestCase::TearDown();
    }

    // The list pushed onto the host's navigation, as a whole page.
    ZantoChatListViewController *showList()
    {
        // release() makes the unique_ptr let go of the list before it is pushed onto hostNav's
        // stack.
        auto *list = ViewController::make<ZantoChatListViewController>().release();
        list->setSessionTitle(u"消息"_s);
        list->setSessionType(5);
        hostNav->pushViewController(list, false);
        // Waits for the push animation to finish, so the list's table is laid out before a test
        // inspects it.
        waitUntil([this] { return !hostNav->isTransitioning(); });
        return list;
    }

    // The list embedded in `screen` as a host embeds it (a page of 500).
    static ZantoChatListViewController *embedList(ViewController *screen)
    {
        // Returns null when no page is made, or when the screen ends up without child controllers.
        // Otherwise the list is taken to be the screen's last child controller.
        QWidget *page = ZantoSDKAPI::getMessagePageView(screen, u"消息"_s, 5, u"1"_s, 500);
        if (!page)
            return nullptr;
        page->setParent(screen->view());
        page->show();
        const QList<ViewController *> children = screen->childViewControllers();
        return children.isEmpty() ? nullptr : qobject_cast<ZantoChatListViewController *>(children.last());
    }

    static QStringList titles(const ZantoChatListViewController *list)
    {
        QStringList out;
        for (const ZantoChatListCellDataPtr &cell : list->resultList())
            out << cell->data->chatTitle;
        return out;
    }

    // Returns the first row with that title, or null. The tests keep titles unique, so the first
    // match is the only one.
    static ZantoChatListCellDataPtr cellOf(const ZantoChatListViewController *list, const QString &title)
    {
        for (const ZantoChatListCellDataPtr &cell : list->resultList()) {
            if (cell->data->chatTitle == title)
                return cell;
        }
        return nullptr;
    }

    // Open-API requests of `path` the platform received, oldest first.
    QJsonArray requests(const QString &path) { return platformGet(u"/test/requests?path="_s + path).array(); }
    // The JSON body of the last of them.
    QJsonObject lastBody(const QString &path)
    {
        // This relies on at least one request for the path having been received. Callers only use
        // it after an action that sends one.
        const QString text = requests(path).last().toObject().value(u"body"_s).toString();
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    QStringList sessionPosts;

private:
    // Zero until SetUp stores the real observer token.
    ZantoPlatform::NotificationCenter::Token m_sessionObserver = 0;
};

} // namespace

TEST_F(ZantoChatListViewControllerTest, EmptySessionShowsOneEmptyRowThatDoesNothing)
{
    ZantoChatListViewController *list = showList();
    EXPECT_TRUE(list->resultList().isEmpty());
    ZantoPlatform::TableView *table = list->chatListTableView();
    ASSERT_EQ(table->numberOfRows(0), 1);
    // An empty list still has one row, the placeholder, and it is exactly as tall as the whole
    // list.
    EXPECT_DOUBLE_EQ(table->rectForRow(IndexPath{0, 0}).height(), list->totalHeight());
    ZantoPlatform::TableViewCell *empty = table->cellForRow(IndexPath{0, 0});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisibleTo(table));
    EXPECT_EQ(empty->height(), qRound(list->totalHeight()));
    auto *title = empty->findChild<ZantoPlatform::Label *>(u"emptyTitleLabel"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), u"暂无消息"_s);
    list->didSelectRow(table, IndexPath{0, 0});
    // A 50 ms pause lets a push start if the selection were going to trigger one. The stack must
    // still hold only its two screens from showList.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(hostNav->viewControllers().size(), 2);
}

TEST_F(ZantoChatListViewControllerTest, LoadsPinnedFirstWithStaleSendsShownFailed)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addSession(0);
    addRow(u"qev1002"_s, u"李四"_s, 2, now.addSecs(-100));
    ZantoChatListDataPtr pinned = addRow(u"qev1003"_s, u"王五"_s, 0, now.addSecs(-500));
    // A multi-line last message whose send is still in progress (status 0), 10 s old.
    addRow(u"g2001"_s, u"研发群"_s, 5, now.addSecs(-10), 0, true, u"第一行\n第二行\r"_s);
    // The same in-progress status, but 40 s old, so the list treats it as stale.
    ZantoChatListDataPtr stale = addRow(u"g2002"_s, u"全员群"_s, 4, now.addSecs(-40), 0, true);
    // The pin is written both to the store and to the socket server.
    ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListTopTime(kMe, pinned->chatId, now);
    ZantoSocketServer::sharedSocketServer()->setChatTopTime(pinned->chatId, now);
    ZantoSocketServer::sharedSocketServer()->setChatSilent(stale->chatId, true);

    ZantoChatListViewController *list = showList();
    // The pinned row comes first even though it is the oldest. The rest follow newest first: −10
    // s, −40 s, −100 s.
    EXPECT_EQ(titles(list), (QStringList{u"王五"_s, u"研发群"_s, u"全员群"_s, u"李四"_s}));
    EXPECT_TRUE(cellOf(list, u"王五"_s)->top);
    EXPECT_TRUE(cellOf(list, u"研发群"_s)->isQEVGroup);
    // The newline and carriage return are dropped, not replaced with spaces.
    EXPECT_EQ(cellOf(list, u"研发群"_s)->data->lastMsg, u"第一行第二行"_s);
    EXPECT_EQ(cellOf(list, u"研发群"_s)->data->lastMsgStatus, 0);
    // The 40 s old send shows as failed (2) while the 10 s old one stays 0. The stored row below
    // keeps 0, so only the shown copy changes.
    EXPECT_EQ(cellOf(list, u"全员群"_s)->data->lastMsgStatus, 2);
    EXPECT_EQ(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, stale->chatId)->lastMsgStatus, 0);

    // The unread total leaves the muted conversation out, written once.
    EXPECT_EQ(list->totalNewMsgNum(), 7);
    EXPECT_EQ(session()->newMsgNum, 7);
    // Exactly one session post carries the session id, even though several rows were loaded.
    EXPECT_EQ(sessionPosts, QStringList{sessionId()});

    auto *row = qobject_cast<ZantoChatListTableViewCell *>(list->chatListTableView()->cellForRow(IndexPath{0, 0}));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->topImageView()->isVisibleTo(row));
}

TEST_F(ZantoChatListViewControllerTest, PinAndUnpinGoThroughThePlatform)
{
    platform();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addRow(u"qev1002"_s, u"李四"_s, 0, now.addSecs(-10));
    ZantoChatListDataPtr group = addRow(u"g2001"_s, u"研发群"_s, 0, now.addSecs(-100), 1, true);
    ZantoChatListViewController *list = showList();
    ASSERT_EQ(titles(list).first(), u"李四"_s);

    list->menuDidSelectBlock(ZantoChatListViewController::Pin, group->chatId);
    // The pin goes through the platform asynchronously, so the test waits up to 10 s for the group
    // to move ahead of the newer row.
    ASSERT_TRUE(waitUntil([list] { return list->resultList().first()->data->chatTitle == u"研发群"_s; }, 10000));
    EXPECT_TRUE(list->resultList().first()->top);
    const ZantoChatListDataPtr stored = ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, group->chatId);
    // Pinning gives the stored row a nonzero orderTime. Unpinning below sets it back to 0.
    EXPECT_GT(stored->orderTime.toMSecsSinceEpoch(), 0);
    const QJsonObject body = lastBody(u"/msg/mpMsgTop.htm"_s);
    EXPECT_EQ(body.value(u"chatId"_s).toString(), u"g2001"_s);
    // chatType must arrive as a JSON number, not a string. A group is sent as 0, while the mute
    // test shows a one-to-one chat sent as 1.
    EXPECT_TRUE(body.value(u"chatType"_s).isDouble());
    EXPECT_EQ(body.value(u"chatType"_s).toInt(), 0);
    EXPECT_EQ(body.value(u"top"_s).toInt(), 1);
    EXPECT_EQ(body.value(u"userId"_s).toString(), kMe);

    list->menuDidSelectBlock(ZantoChatListViewController::Unpin, group->chatId);
    ASSERT_TRUE(waitUntil([list] { return list->resultList().first()->data->chatTitle == u"李四"_s; }, 10000));
    EXPECT_EQ(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, group->chatId)->orderTime
                  .toMSecsSinceEpoch(),
              0);
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->isChatTop(group->chatId));

    // A refusal (a group the user is not in) changes nothing and says why.
    ZantoChatListDataPtr foreign = addRow(u"g9999"_s, u"别人的群"_s, 0, now.addSecs(-1000), 1, true);
    // The refresh makes the newly added foreign row appear, at the end because it is the oldest.
    list->refreshData();
    const qsizetype before = requests(u"/msg/mpMsgTop.htm"_s).size();
    list->menuDidSelectBlock(ZantoChatListViewController::Pin, foreign->chatId);
    // The request is still sent. The 300 ms pause that follows gives a wrongful pin time to show
    // up before the row is checked.
    ASSERT_TRUE(waitUntil([&] { return requests(u"/msg/mpMsgTop.htm"_s).size() == before + 1; }, 10000));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(list->resultList().last()->data->chatTitle, u"别人的群"_s);
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->isChatTop(foreign->chatId));
}

TEST_F(ZantoChatListViewControllerTest, MuteMovesTheUnreadCountOutOfTheSessionTotal)
{
    platform();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addSession(0);
    ZantoChatListDataPtr three = addRow(u"qev1002"_s, u"李四"_s, 3, now.addSecs(-10));
    ZantoChatListDataPtr none = addRow(u"qev1003"_s, u"王五"_s, 0, now.addSecs(-20));
    addRow(u"g2001"_s, u"研发群"_s, 2, now.addSecs(-30), 1, true);
    ZantoChatListViewController *list = showList();
    // 3 + 0 + 2 unread, with nothing muted.
    ASSERT_EQ(session()->newMsgNum, 5);
    sessionPosts.clear();

    list->menuDidSelectBlock(ZantoChatListViewController::Mute, three->chatId);
    // Muting the row with 3 unread takes its count out of the total: 5 − 3 = 2. The session write
    // is announced once.
    ASSERT_TRUE(waitUntil([] { return session()->newMsgNum == 2; }, 10000));
    ASSERT_TRUE(waitUntil([list] { return cellOf(list, u"李四"_s)->silent; }));
    EXPECT_EQ(sessionPosts, QStringList{sessionId()});
    EXPECT_TRUE(ZantoSocketServer::sharedSocketServer()->isChatSilent(three->chatId));
    const QJsonObject body = lastBody(u"/msg/addNotDisturbed.htm"_s);
    EXPECT_EQ(body.value(u"chatId"_s).toString(), u"qev1002"_s);
    EXPECT_EQ(body.value(u"chatType"_s).toInt(), 1);
    EXPECT_EQ(body.value(u"notDisturbed"_s).toInt(), 1);

    // Muting one without unread messages leaves the session alone.
    sessionPosts.clear();
    list->menuDidSelectBlock(ZantoChatListViewController::Mute, none->chatId);
    ASSERT_TRUE(waitUntil([list] { return cellOf(list, u"王五"_s)->silent; }, 10000));
    // Muting a row with 0 unread leaves the total unchanged, and no session write is announced at
    // all.
    EXPECT_TRUE(sessionPosts.isEmpty());
    EXPECT_EQ(session()->newMsgNum, 2);

    list->menuDidSelectBlock(ZantoChatListViewController::Unmute, three->chatId);
    // Unmuting adds the row's 3 back, returning the total to 5.
    ASSERT_TRUE(waitUntil([] { return session()->newMsgNum == 5; }, 10000));
}

TEST_F(ZantoChatListViewControllerTest, RemovingRowsKeepsTheTotalAndClearsTheSessionAtTheEnd)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addSession(0);
    ZantoChatListDataPtr muted = addRow(u"qev1002"_s, u"李四"_s, 3, now.addSecs(-10));
    ZantoChatListDataPtr plain = addRow(u"qev1003"_s, u"王五"_s, 2, now.addSecs(-20));
    ZantoChatListDataPtr last = addRow(u"g2001"_s, u"研发群"_s, 1, now.addSecs(-30), 1, true);
    ZantoSocketServer::sharedSocketServer()->setChatSilent(muted->chatId, true);
    ZantoChatListViewController *list = showList();
    // The muted row's 3 is excluded, so the total is 2 + 1 = 3.
    ASSERT_EQ(session()->newMsgNum, 3);

    list->menuDidSelectBlock(ZantoChatListViewController::Remove, muted->chatId);
    // Removing a muted row leaves the total alone, since its count was never part of it. The
    // removal takes effect immediately, with no waiting.
    EXPECT_EQ(session()->newMsgNum, 3);
    EXPECT_FALSE(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, muted->chatId));

    list->menuDidSelectBlock(ZantoChatListViewController::Remove, plain->chatId);
    // Removing the row with 2 unread brings the total to 1.
    EXPECT_EQ(session()->newMsgNum, 1);

    sessionPosts.clear();
    list->menuDidSelectBlock(ZantoChatListViewController::Remove, last->chatId);
    const ZantoSessionDataPtr cleared = session();
    EXPECT_EQ(cleared->newMsgNum, 0);
    EXPECT_TRUE(cleared->lastMsg.isEmpty());
    // After the last row goes, the session has no message and no time. Either an invalid time or
    // epoch zero is accepted.
    EXPECT_TRUE(!cleared->lastMsgTime.isValid() || cleared->lastMsgTime.toMSecsSinceEpoch() == 0);
    EXPECT_EQ(sessionPosts, QStringList{sessionId()});
    EXPECT_TRUE(list->resultList().isEmpty());
    // With no rows left, the table falls back to its single placeholder row.
    EXPECT_EQ(list->chatListTableView()->numberOfRows(0), 1);
}

TEST_F(ZantoChatListViewControllerTest, ClearedRowCountDoesNotComeBackOnALaterWrite)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addSession(0);
    ZantoChatListDataPtr read = addRow(u"qev1002"_s, u"李四"_s, 4, now.addSecs(-10));
    ZantoChatListDataPtr other = addRow(u"qev1003"_s, u"王五"_s, 1, now.addSecs(-20));
    addRow(u"g2001"_s, u"研发群"_s, 2, now.addSecs(-30), 1, true);
    ZantoChatListViewController *list = showList();
    ASSERT_EQ(session()->newMsgNum, 7);

    // The conversation screen read "李四" and wrote its row and the session
    // itself.
    ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgNum(kMe, read->chatId, 0);
    // Simulates the conversation screen: the row's count drops to 0 and the session is written
    // directly as 7 − 4 = 3.
    ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNum(kMe, sessionId(), 3, true);
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification,
                                          QVariantMap{{u"noticeType"_s, 1}, {u"chatId"_s, read->chatId}});
    EXPECT_EQ(cellOf(list, u"李四"_s)->data->newMsgNum, 0);
    EXPECT_EQ(session()->newMsgNum, 3);

    list->menuDidSelectBlock(ZantoChatListViewController::Remove, other->chatId);
    // The removal subtracts the removed row's 1 from 3. A stale count of 4 for the read row must
    // not be added back into the total.
    EXPECT_EQ(session()->newMsgNum, 2);
}

TEST_F(ZantoChatListViewControllerTest, DissolvedGroupAlertRemovesItsRowEvenAfterAReload)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addRow(u"qev1002"_s, u"李四"_s, 0, now.addSecs(-100));
    ZantoChatListDataPtr gone = addRow(u"g2003"_s, u"旧项目群"_s, 0, now.addSecs(-50), 11, true);
    ZantoChatListViewController *list = showList();
    // The dissolved group (status 11) is the newest row, so it is shown first.
    ASSERT_EQ(titles(list).first(), u"旧项目群"_s);

    list->didSelectRow(list->chatListTableView(), IndexPath{0, 0});
    // Tapping a dissolved group opens an alert instead of pushing a conversation.
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    ZantoPlatform::AlertController *alert = ZantoPlatform::AlertController::visibleAlerts().first();
    EXPECT_EQ(alert->title(), u"该群已解散"_s);
    EXPECT_EQ(alert->buttonTitles(), QStringList{u"我知道了"_s});

    // A new message moves another row to the top before the answer.
    addRow(u"qev1003"_s, u"王五"_s, 1, now);
    // A newer row is added and the list reloaded while the alert is still open, so the group is no
    // longer at index 0.
    list->refreshData();
    ASSERT_TRUE(alert->tapButton(u"我知道了"_s));
    // Answering the alert removes the group by its chat id, not by its old position, so the row
    // now at index 0 survives.
    EXPECT_EQ(titles(list), (QStringList{u"王五"_s, u"李四"_s}));
    EXPECT_FALSE(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, gone->chatId));
    EXPECT_EQ(hostNav->viewControllers().size(), 2);
}

TEST_F(ZantoChatListViewControllerTest, TappingARowOpensItsConversation)
{
    addRow(u"g2001"_s, u"研发群"_s, 0, QDateTime::currentDateTimeUtc(), 1, true);
    ZantoChatListViewController *list = showList();
    list->didSelectRow(list->chatListTableView(), IndexPath{0, 0});
    // Tapping a row pushes exactly one conversation as the third screen.
    ASSERT_TRUE(waitUntil([this] { return hostNav->viewControllers().size() == 3 && !hostNav->isTransitioning(); }));
    auto *chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->groupId(), u"g2001"_s);
    EXPECT_EQ(chat->tagCode(), u"groupChat"_s);
    EXPECT_EQ(chat->toNickName(), u"研发群"_s);
    // A conversation opened from a pushed list gets back type 0. One opened from an embedded list
    // gets 1, as shown further down.
    EXPECT_EQ(chat->customBackType(), 0);
}

TEST_F(ZantoChatListViewControllerTest, ADoubleTapOnARowOpensOneConversationThatOneBackLeaves)
{
    addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc());
    ZantoChatListViewController *list = showList();
    ZantoPlatform::TableView *table = list->chatListTableView();
    ASSERT_TRUE(waitUntil([table] { return table->isVisible() && table->cellForRow(IndexPath{0, 0}); }));

    // Both taps are handled when doubleTap returns: what they pushed is there.
    UiTest::doubleTap(table->cellForRow(IndexPath{0, 0}));
    // The check runs right after doubleTap returns: the second tap must not push a second
    // conversation.
    ASSERT_EQ(hostNav->viewControllers().size(), 3);
    ASSERT_TRUE(waitUntil([this] { return !hostNav->isTransitioning(); }));
    auto *chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->toQevUserId(), u"qev1002"_s);

    // One back, as the user taps it, is the list again.
    ZantoPlatform::BarButtonItem *back = chat->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(back && back->customView());
    QWidget *button = back->customView();
    ASSERT_TRUE(waitUntil([button] { return button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ASSERT_TRUE(waitUntil([this] { return hostNav->viewControllers().size() == 2 && !hostNav->isTransitioning(); }));
    EXPECT_EQ(hostNav->topViewController(), list);
}

// In a wide window as on a phone, a double click on the conversation's back
// arrow goes back to the list, not past it.
TEST_F(ZantoChatListViewControllerTest, ADoubleClickOnTheConversationsBackArrowStopsAtTheList)
{
    addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc());
    // The same check runs at a wide and at a phone width. Each pass pushes the list anew and pops
    // back to the root at the end.
    for (const int width : {1000, 375}) {
        SCOPED_TRACE(width);
        window->resize(width, 667);
        ZantoChatListViewController *list = showList();
        ZantoPlatform::TableView *table = list->chatListTableView();
        ASSERT_TRUE(waitUntil([table] { return table->isVisible() && table->cellForRow(IndexPath{0, 0}); }));
        UiTest::tapAt(table->cellForRow(IndexPath{0, 0}));
        ASSERT_TRUE(waitUntil([this] { return hostNav->viewControllers().size() == 3 && !hostNav->isTransitioning(); }));
        auto *chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController());
        ASSERT_TRUE(chat);
        ZantoPlatform::BarButtonItem *back = chat->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(back && back->customView());
        QWidget *button = back->customView();
        ASSERT_TRUE(waitUntil([button] { return button->isVisible(); }));

        UiTest::doubleTap(button);
        ASSERT_TRUE(waitUntil([this] { return !hostNav->isTransitioning(); }));
        // Two quick taps on back pop only the conversation, leaving the list on top.
        EXPECT_EQ(hostNav->topViewController(), list);
        EXPECT_EQ(hostNav->viewControllers().size(), 2);
        hostNav->popToRootViewController(false);
        // Lets the pop and any pending deletions run before the next width pushes a fresh list.
        QCoreApplication::processEvents();
    }
}

TEST_F(ZantoChatListViewControllerTest, EmbeddedListOpensThroughTheHostAndStopsObservingWhenHidden)
{
    addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc().addSecs(-60));
    QWidget *page = ZantoSDKAPI::getMessagePageView(host, u"消息"_s, 5, u"1"_s, 500);
    ASSERT_TRUE(page);
    page->setParent(host->view());
    page->show();
    auto *list = qobject_cast<ZantoChatListViewController *>(host->childViewControllers().first());
    ASSERT_TRUE(list);
    // An embedded list observes change notices as soon as it is shown.
    EXPECT_TRUE(list->isObserving());

    // Opening a row presents the conversation over the remembered host.
    list->didSelectRow(list->chatListTableView(), IndexPath{0, 0});
    // From an embedded list, the conversation is presented in its own navigation stack over the
    // host, not pushed.
    auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(host->presentedViewController());
    ASSERT_TRUE(stack);
    auto *chat = qobject_cast<ZantoChatViewController *>(stack->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->customBackType(), 1);
    EXPECT_EQ(chat->toQevUserId(), u"qev1002"_s);

    // The host was covered: the list stopped observing for good.
    ASSERT_TRUE(waitUntil([list] { return !list->isObserving(); }));
    ZantoSocketServer::sharedSocketServer()->dismissViewController(chat, false);
    ASSERT_TRUE(waitUntil([this] { return !host->presentedViewController(); }));
    addRow(u"qev1003"_s, u"王五"_s, 0, QDateTime::currentDateTimeUtc());
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(list->resultList().size(), 1);
    EXPECT_FALSE(list->isObserving());

    // Refreshing through the SDK returns the same page and reloads it, so the second row now
    // appears.
    EXPECT_EQ(ZantoSDKAPI::refreshMessagePageView(host, 5), page);
    EXPECT_EQ(list->resultList().size(), 2);
}

TEST_F(ZantoChatListViewControllerTest, ABurstOfChangeNoticesReloadsOnce)
{
    addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc());
    ZantoChatListViewController *list = showList();
    // A 100 ms pause lets the initial load settle before the baseline load count is read.
    waitUntil([] { return false; }, 100);
    const int loads = list->loadCount();
    for (int i = 0; i < 50; ++i)
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    ASSERT_TRUE(waitUntil([list, loads] { return list->loadCount() > loads; }));
    // A 200 ms pause after the first reload catches any second reload the burst might trigger.
    // Exactly one more load is allowed.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(list->loadCount(), loads + 1);
}

// A repair of the store holds its connection on a thread of its own and
// renames the row; nothing else tells the shown list, which reloads once
// the repair ended and shows the repaired row.
TEST_F(ZantoChatListViewControllerTest, TheListReloadsWhenARepairOfTheStoreEnded)
{
    addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc());
    ZantoChatListViewController *list = showList();
    ASSERT_TRUE(waitUntil([list] { return titles(list) == QStringList{u"李四"_s}; }));
    // A second queue on the same database path, so that the repair shares the connection the list
    // reads through.
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
    ASSERT_TRUE(queue);
    std::atomic<bool> holding{false};
    QSemaphore release;
    // The repair thread begins the repair and takes the lock, signals holding, and then blocks on
    // the semaphore. Only after the release does it rename every row, unlock and end the repair.
    std::thread repair([&] {
        ZantoSharedConnection &connection = queue->connection();
        connection.beginRepair();
        connection.lock();
        holding = true;
        release.acquire();
        connection.db().exec("UPDATE chatList SET chatTitle='修复后'");
        connection.unlock();
        connection.endRepair(true);
    });
    // The guard frees the thread and joins it on any exit, including an ASSERT that returns early,
    // so the thread never stays blocked.
    const auto join = qScopeGuard([&] {
        release.release();
        repair.join();
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    // While the repair holds the connection, the list still shows the old title.
    EXPECT_EQ(titles(list), QStringList{u"李四"_s});

    release.release();
    // There is no change notice: the only thing that moves the list to the new title within 30 s
    // is the repair ending.
    EXPECT_TRUE(waitUntil([list] { return titles(list) == QStringList{u"修复后"_s}; }, 30000)) << titles(list).join(u',').toStdString();
}

TEST_F(ZantoChatListViewControllerTest, AReadInFlightDoesNotBringARemovedRowBack)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addSession(0);
    ZantoChatListDataPtr removed = addRow(u"qev1002"_s, u"李四"_s, 3, now.addSecs(-10));
    addRow(u"qev1003"_s, u"王五"_s, 2, now.addSecs(-20));
    ZantoChatListDataPtr next = addRow(u"qev1004"_s, u"赵六"_s, 1, now.addSecs(-30));
    ZantoChatListViewController *list = showList();
    // 3 + 2 + 1 unread.
    ASSERT_EQ(session()->newMsgNum, 6);

    // Hold the worker pool so that the list's read is taken before the
    // removal and answered after it.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->waitForDone();
    // Limits the pool to one thread and fills it with a task that waits on the gate. The list's
    // background read then sits queued behind that task.
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    pool->start([&gate] { gate.acquire(); });
    const int loads = list->loadCount();
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    // The read has been started but cannot run yet.
    ASSERT_TRUE(waitUntil([list] { return list->isReadingInBackground(); }));
    gate.release();
    // The read runs once the gate opens. Its answer reaches the list only when events are next
    // processed, which is after the removal below.
    pool->waitForDone();
    // The pool's original size is restored for later tests.
    pool->setMaxThreadCount(threads);

    list->menuDidSelectBlock(ZantoChatListViewController::Remove, removed->chatId);
    // The removal is applied immediately: 6 − 3 = 3.
    EXPECT_EQ(session()->newMsgNum, 3);
    ASSERT_TRUE(waitUntil([list, loads] { return list->loadCount() > loads && !list->isReadingInBackground(); }));
    // The stale read, which still contained the removed row, must not bring that row back or
    // restore its 3 to the total.
    EXPECT_EQ(titles(list), (QStringList{u"王五"_s, u"赵六"_s}));
    EXPECT_EQ(list->totalNewMsgNum(), 3);

    // The next write carries the right total to the host's report.
    list->menuDidSelectBlock(ZantoChatListViewController::Remove, next->chatId);
    // The next removal builds on the correct total: 3 − 1 = 2.
    EXPECT_EQ(session()->newMsgNum, 2);
}

TEST_F(ZantoChatListViewControllerTest, WholePageListBackDismissesRestoresTheBarsAndTellsTheHost)
{
    addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc());
    auto *app = ZantoPlatform::Application::shared();
    hostNav->setNavigationBarHidden(true);
    // These are the bar state and status bar style the host had before the list opened. They must
    // come back on exit.
    app->setStatusBarStyle(ZantoPlatform::Application::StatusBarStyleLightContent);

    ZantoSDKAPI::gotoMessagePage(host, u"消息"_s, 5, u"1"_s);
    auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(host->presentedViewController());
    ASSERT_TRUE(stack);
    auto *list = qobject_cast<ZantoChatListViewController *>(stack->topViewController());
    ASSERT_TRUE(list);
    // gotoMessagePage presents the list modally in its own navigation stack, and the list knows it
    // was presented.
    EXPECT_TRUE(list->isPresent());
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 1 && list->view()->isVisible(); }));
    // The list's screens change both meanwhile.
    hostNav->setNavigationBarHidden(false);
    app->setStatusBarStyle(ZantoPlatform::Application::StatusBarStyleDefault);

    ZantoPlatform::BarButtonItem *back = list->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(back && back->customView());
    QWidget *button = back->customView();
    ASSERT_TRUE(waitUntil([button] { return button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // Back dismisses the presented stack and tells the host exactly once through the delegate.
    ASSERT_TRUE(waitUntil([this] { return delegate.exits == 1 && !host->presentedViewController(); }));
    EXPECT_EQ(app->statusBarStyle(), ZantoPlatform::Application::StatusBarStyleLightContent);
    EXPECT_TRUE(hostNav->isNavigationBarHidden());
}

TEST_F(ZantoChatListViewControllerTest, EmbeddedListKeepsTheHostsHiddenBarHidden)
{
    addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc());
    hostNav->setNavigationBarHidden(true);
    ZantoChatListViewController *list = embedList(host);
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([list] { return list->view()->isVisible(); }));
    // A 50 ms pause gives the embedded list time to change the bar if it were going to. The host's
    // hidden bar must stay hidden.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(hostNav->isNavigationBarHidden());
    EXPECT_FALSE(hostNav->navigationBar()->isVisible());

    // A host whose bar shows keeps it.
    hostNav->setNavigationBarHidden(false);
    auto *other = ViewController::make<HostScreen>().release();
    hostNav->pushViewController(other, false);
    waitUntil([this] { return !hostNav->isTransitioning(); });
    ASSERT_TRUE(embedList(other));
    waitUntil([] { return false; }, 50);
    // Embedding into a screen whose bar shows must not hide that bar.
    EXPECT_FALSE(hostNav->isNavigationBarHidden());
}

// A host that narrows the page (its window from 375 to 320 wide) gets rows
// whose title and last message are cut again for the new width, not drawn
// past their place.
TEST_F(ZantoChatListViewControllerTest, EmbeddedRowsAreCutAgainWhenThePageNarrows)
{
    const QString longText = u"这是一条很长很长的最后消息，在任何宽度下都要被截断显示"_s.repeated(3);
    addRow(u"qev1002"_s, u"一个名字非常非常长的联系人需要截断"_s, 0, QDateTime::currentDateTimeUtc().addSecs(-60), 1,
           false, longText);
    addRow(u"g2001"_s, u"研发群"_s, 2, QDateTime::currentDateTimeUtc().addSecs(-30), 1, true, longText);
    QWidget *page = ZantoSDKAPI::getMessagePageView(host, u"消息"_s, 5, u"1"_s, 500);
    ASSERT_TRUE(page);
    page->setParent(host->view());
    page->show();
    auto *list = qobject_cast<ZantoChatListViewController *>(host->childViewControllers().last());
    ASSERT_TRUE(list);
    ZantoPlatform::TableView *table = list->chatListTableView();
    // Lists each of the two rows that is missing, not at the given width, or without a layout. It
    // also lists any whose laid-out text is wider than its view (with 0.5 px of slack) or whose
    // view reaches past the row's right edge.
    const auto rowsFit = [&](int width) {
        QStringList wrong;
        for (int i = 0; i < 2; ++i) {
            auto *row = qobject_cast<ZantoChatListTableViewCell *>(table->cellForRow(IndexPath{0, i}));
            if (!row || row->width() != width || !row->messageView()->textLayout()) {
                wrong << u"row %1 not shown at %2"_s.arg(i).arg(width);
                continue;
            }
            const ZantoChatListMessageView *message = row->messageView();
            if (message->textLayout()->textBoundingSize().width() > message->width() + 0.5
                || message->x() + message->width() > width)
                wrong << u"row %1: text %2 wide in %3"_s.arg(i).arg(message->textLayout()->textBoundingSize().width())
                             .arg(message->width());
        }
        return wrong;
    };
    // Narrowing from 375 to 320 and widening back must recut both rows each time. The wait allows
    // up to 30 s for the relayout.
    for (const int width : {375, 320, 375}) {
        SCOPED_TRACE(width);
        page->resize(width, 500);
        EXPECT_TRUE(waitUntil([&] { return rowsFit(width).isEmpty(); }, 30000)) << rowsFit(width).join(u"; "_s).toStdString();
    }
}

// The list's rows answer the Menu key and Shift+F10 with the menu a held
// press opens, driven by keys and read as a menu; Esc closes it, whichever
// way it opened, and leaves the list where it was.
TEST_F(ZantoChatListViewControllerTest, TheMenuKeyOpensARowsMenuThatKeysDriveAndEscCloses)
{
    platform();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    addRow(u"qev1002"_s, u"李四"_s, 0, now.addSecs(-10));
    ZantoChatListDataPtr group = addRow(u"g2001"_s, u"研发群"_s, 0, now.addSecs(-100), 1, true);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ZantoChatListViewController *list = showList();
    ASSERT_EQ(titles(list), (QStringList{u"李四"_s, u"研发群"_s}));
    ZantoPlatform::TableView *table = list->chatListTableView();
    ASSERT_TRUE(waitUntil([table] { return table->isVisible() && table->cellForRow(IndexPath{0, 1}); }));
    table->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Home);
    QTest::keyClick(table, Qt::Key_Down);
    // Home then Down leaves the second row, the group, as the current row.
    ASSERT_EQ(table->currentIndexPath(), (IndexPath{0, 1}));
    const QStringList offered{u"置顶聊天"_s, u"移除聊天"_s, u"开启免打扰"_s};
    const auto focusedName = [] {
        QWidget *focus = QApplication::focusWidget();
        return focus ? QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name) : QString();
    };

    // Each entry in menuKeys is one way to open the menu from the keyboard. Every pass opens,
    // drives and closes the same menu.
    for (const UiTest::MenuKey &k : UiTest::menuKeys) {
        SCOPED_TRACE(k.name);
        QTest::keyClick(QApplication::focusWidget(), k.key, k.mods);
        ZantoPlatform::PopupMenu *menu = ZantoPlatform::PopupMenu::current();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->titles(), offered);
        // Focus lands on the first item, and Down moves it to the second.
        EXPECT_EQ(focusedName(), offered.first());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(focusedName(), offered.at(1));
        // A menu of named items for a screen reader.
        QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(menu);
        // Screen readers see a popup menu whose menu-item children carry the three titles in
        // order.
        EXPECT_EQ(shown->role(), QAccessible::PopupMenu);
        QStringList items;
        for (int i = 0; i < shown->childCount(); ++i) {
            if (shown->child(i)->role() == QAccessible::MenuItem)
                items.append(shown->child(i)->text(QAccessible::Name));
        }
        EXPECT_EQ(items, offered);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(ZantoPlatform::PopupMenu::current());
        // After Esc, focus returns to the table with the same current row, and no screen has been
        // pushed.
        EXPECT_TRUE(table->hasFocus()) << "the focus is back on the list";
        EXPECT_EQ(table->currentIndexPath(), (IndexPath{0, 1}));
        EXPECT_EQ(hostNav->topViewController(), list);
    }

    // A held press offers the same; Esc closes that menu too, not the list.
    ZantoPlatform::TableViewCell *row = table->cellForRow(IndexPath{0, 1});
    ASSERT_TRUE(row);
    const QPointF at = row->mapTo(window.get(), QRectF(row->rect()).center());
    // The press goes in at 1 ms and is released 2 s later. The menu must open during the hold and
    // still be open after the release.
    UiTest::press(window.get(), at, 1);
    ASSERT_TRUE(waitUntil([] { return ZantoPlatform::PopupMenu::current() != nullptr; }, 5000));
    UiTest::release(window.get(), at, 2000);
    ASSERT_TRUE(ZantoPlatform::PopupMenu::current());
    EXPECT_EQ(ZantoPlatform::PopupMenu::current()->titles(), offered);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(ZantoPlatform::PopupMenu::current());
    EXPECT_EQ(hostNav->topViewController(), list);

    // Return on "置顶聊天" pins the row through the platform.
    table->setFocus(Qt::TabFocusReason);
    // The Menu key opens the menu with focus on its first item, so Return chooses "置顶聊天" (pin).
    QTest::keyClick(table, Qt::Key_Menu);
    ASSERT_TRUE(ZantoPlatform::PopupMenu::current());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(ZantoPlatform::PopupMenu::current());
    // Pinning goes through the platform, so the test waits for the group to move to the top and
    // then checks that the socket server marks it pinned.
    EXPECT_TRUE(waitUntil([list] { return list->resultList().first()->data->chatTitle == u"研发群"_s; }, 10000));
    EXPECT_TRUE(ZantoSocketServer::sharedSocketServer()->isChatTop(group->chatId));
}
