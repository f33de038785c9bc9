// The list while messages arrive through the whole engine (login, socket,
// intake) from the local platform.
#include "IntegrationSupport.h"

#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/UiTestSupport.h"

#include "Routes/ZantoPageRouter.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoFaceUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PopupMenu.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/Window.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

class ChatListLiveTest : public SessionIntegrationTest
{
protected:
    // The list of conversations as a whole page in a window.
    ZantoChatListViewController *showList()
    {
        ZantoPageRouter::install();
        window = std::make_unique<ZantoPlatform::Window>();
        auto *list = ViewController::make<ZantoChatListViewController>().release();
        list->setSessionTitle(u"消息"_s);
        list->setSessionType(5);
        window->setRootViewController(new ZantoPlatform::NavigationController(list));
        window->makeKeyAndVisible();
        return list;
    }

    std::unique_ptr<ZantoPlatform::Window> window;
};

ZantoChatListCellDataPtr cellOf(const ZantoChatListViewController *list, const QString &chatId)
{
    for (const ZantoChatListCellDataPtr &cell : list->resultList()) {
        if (cell->data->chatId == chatId)
            return cell;
    }
    return nullptr;
}

QStringList titles(const ZantoChatListViewController *list)
{
    QStringList out;
    for (const ZantoChatListCellDataPtr &cell : list->resultList())
        out << cell->data->chatTitle;
    return out;
}

} // namespace

TEST_F(ChatListLiveTest, AReceivedMessageUpdatesItsRowAndOrder)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatListViewController *list = showList();
    ASSERT_TRUE(list->resultList().isEmpty());

    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"第一条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 1; }, 10000));
    control->deliver(u"qev1001"_s, chatFrom(u"qev1003"_s, u"qev1001"_s, u"第二条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 2; }, 10000));
    const QString newest = list->resultList().first()->data->lastMsg;
    EXPECT_TRUE(newest.contains(u"第二条"_s)) << newest.toStdString();

    // The older conversation gets a new message: its row updates and moves up.
    const QString older = titles(list).last();
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"第三条"_s));
    ASSERT_TRUE(waitUntil(
        [list] { return list->resultList().first()->data->lastMsg.contains(u"第三条"_s); }, 10000));
    EXPECT_EQ(titles(list).first(), older);
    EXPECT_EQ(list->resultList().first()->data->newMsgNum, 2);
    EXPECT_EQ(list->totalNewMsgNum(), 3);
}

// The row paints an emoji of the last message as its picture; a reader hears
// the emoji's name.
TEST_F(ChatListLiveTest, ARowSaysAnEmojiOfItsLastMessageByItsName)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatListViewController *list = showList();
    const QVariantMap face = ZantoFaceUtil::sharedFaceUtil()->getFaceIconList().value(1);
    const QString code = face.value(u"faceMsg"_s).toString();
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"好的"_s + code));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 1; }, 10000));
    const QString said = u"好的"_s + face.value(u"faceName"_s).toString();
    QList<QAccessibleInterface *> rows;
    EXPECT_TRUE(waitUntil([&] {
        rows = AccessibleTree::find(window.get(), QAccessible::ListItem, said);
        return rows.size() == 1;
    }, 5000)) << "no row says " << said.toStdString();
    for (QAccessibleInterface *row : rows)
        EXPECT_FALSE(row->text(QAccessible::Name).contains(code)) << row->text(QAccessible::Name).toStdString();
}

// Messages delivered back to back with equal or falling send times: the
// row, the session the host is told about and the chat agree on the last one
// (send time, then arrival).
TEST_F(ChatListLiveTest, AfterABurstTheRowShowsTheMessageTheChatShowsLast)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatListViewController *list = showList();
    struct Case
    {
        QString peer;
        QList<qint64> sentAt; // ms, relative to the burst
        int last;             // which one the chat shows last
    } const cases[] = {
        {u"qev1002"_s, {0, 0, 0}, 2},
        {u"qev1003"_s, {0, -1, -2}, 0},
        {u"qev1004"_s, {0, 0, -1}, 1},
        {u"qev1005"_s, {-1, 0, 0}, 2},
        {u"qev1006"_s, {0, 5, 5, -3}, 2},
    };
    // Each burst later than the one before: the session follows every one.
    qint64 burst = QDateTime::currentMSecsSinceEpoch();
    qint64 delivered = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.peer.toStdString());
        burst += 10000;
        QStringList texts;
        for (const qint64 offset : c.sentAt) {
            texts << u"%1 第%2条"_s.arg(c.peer).arg(texts.size() + 1);
            QJsonObject body = chatFrom(c.peer, u"qev1001"_s, texts.last());
            body.insert(u"sendTime"_s, double(burst + offset));
            control->deliver(u"qev1001"_s, body);
        }
        delivered += c.sentAt.size();
        const QString chatId = singleChatId(c.peer);
        ASSERT_TRUE(waitUntil([&] { return host->lastUnreadCount(u"1"_s) == delivered; }, 15000));
        ASSERT_TRUE(waitUntil(
            [&] {
                const ZantoChatListCellDataPtr cell = cellOf(list, chatId);
                return cell && cell->data->newMsgNum == c.sentAt.size();
            },
            10000));

        const QString expected = texts.at(c.last);
        const std::optional<ZantoChatMsgDataList> page =
            ZantoMessageDataMng::shareMessageDataMng()->getPageChatMessageByChatId(chatId, QDateTime(), 20, 0, 0);
        ASSERT_TRUE(page && page->size() == c.sentAt.size());
        EXPECT_EQ(page->first()->msgText, expected) << "the chat's newest";
        EXPECT_EQ(cellOf(list, chatId)->data->lastMsg, expected);
        EXPECT_EQ(row(chatId)->lastMsg, expected);
        EXPECT_TRUE(host->last(u"messageNumChangeCallback"_s).text.endsWith(expected))
            << host->last(u"messageNumChangeCallback"_s).text.toStdString();
    }
}

// A row removed while the list's reload of a new conversation is pending:
// the stored unread total keeps the new conversation's count.
TEST_F(ChatListLiveTest, ARemovalDuringAReloadKeepsTheCountThatJustArrived)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    constexpr int Rows = 2000;
    const QString me = ZantoRuntimeState::qevUserId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < Rows; ++i) {
        auto stored = std::make_shared<ZantoChatListData>();
        stored->qevUserId = me;
        stored->sessionType = 5;
        stored->tagCode = u"singleChat"_s;
        stored->toQevUserId = u"peer%1"_s.arg(i);
        stored->chatId = singleChatId(stored->toQevUserId);
        stored->chatTitle = stored->toQevUserId;
        stored->lastMsg = u"你好"_s;
        stored->lastMsgStatus = 1;
        stored->lastMsgTime = now.addSecs(-60 - i);
        stored->newMsgNum = 1;
        ASSERT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(stored));
    }
    auto total = std::make_shared<ZantoSessionData>();
    total->qevUserId = me;
    total->sessionId = ZantoSessionDataMng::getSessionId(me, 5);
    total->sessionTitle = u"消息"_s;
    total->sessionType = 5;
    total->sessionTypeId = u"1"_s;
    total->lastMsgTime = now.addSecs(-60);
    total->orderTime = total->lastMsgTime;
    total->newMsgNum = Rows;
    ASSERT_TRUE(ZantoSessionDataMng::sharedSessionDataMng()->addSession(total));
    ZantoChatListViewController *list = showList();
    ASSERT_EQ(list->resultList().size(), Rows);

    // The user opens the top row's menu (one unread) and picks "移除聊天"
    // just as the engine's notice of a new conversation comes in: its row
    // and count are stored, the list has not read them yet.
    ZantoPlatform::TableViewCell *top = list->chatListTableView()->cellForRow({0, 0});
    ASSERT_TRUE(top);
    ASSERT_EQ(cellOf(list, singleChatId(u"peer0"_s)), list->resultList().first());
    QWidget *screen = top->window();
    const QPointF at = top->mapTo(screen, QRectF(top->rect()).center());
    UiTest::press(screen, at, 1);
    ASSERT_TRUE(waitUntil([] { return ZantoPlatform::PopupMenu::current() != nullptr; }, 5000));
    UiTest::release(screen, at, 2000);
    ZantoPlatform::PopupMenu *menu = ZantoPlatform::PopupMenu::current();
    ASSERT_TRUE(menu);
    const int remove = int(menu->titles().indexOf(u"移除聊天"_s));
    ASSERT_GE(remove, 0);
    const QPointF item = menu->geometry().topLeft() + menu->itemRect(remove).center();
    bool picked = false;
    ZantoPlatform::NotificationCenter &center = ZantoPlatform::NotificationCenter::defaultCenter();
    const auto observer = center.addObserver(ZantoChatListChangedNotification, nullptr,
                                             [&](const ZantoPlatform::Notification &) {
                                                 if (!std::exchange(picked, true))
                                                     UiTest::click(screen, item);
                                             });
    control->deliver(u"qev1001"_s, chatFrom(u"qev9001"_s, u"qev1001"_s, u"新来的"_s));
    const bool noticed = waitUntil([&] { return picked; }, 15000);
    center.removeObserver(observer);
    ASSERT_TRUE(noticed);
    EXPECT_FALSE(row(singleChatId(u"peer0"_s)));

    ASSERT_TRUE(waitUntil([&] { return cellOf(list, singleChatId(u"qev9001"_s)) && !list->isReadingInBackground(); },
                          10000));
    EXPECT_EQ(list->resultList().size(), Rows);
    EXPECT_EQ(list->totalNewMsgNum(), Rows);
    EXPECT_EQ(session(5)->newMsgNum, Rows);
    EXPECT_TRUE(waitUntil([&] { return host->lastUnreadCount(u"1"_s) == Rows; }, 5000))
        << host->lastUnreadCount(u"1"_s);
}

// A keyboard user on a row of the list: a message arriving in another
// conversation, and a pin picked from the row's menu, reorder the rows; the
// focus stays on the list, on the conversation the user was on.
TEST_F(ChatListLiveTest, TheFocusStaysOnItsRowThroughAMessageAndAPin)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatListViewController *list = showList();
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"第一条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 1; }, 10000));
    control->deliver(u"qev1001"_s, chatFrom(u"qev1003"_s, u"qev1001"_s, u"第二条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 2; }, 10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ZantoPlatform::TableView *table = list->chatListTableView();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_End);
    const QString mine = singleChatId(u"qev1002"_s);
    ASSERT_EQ(list->resultList().at(1)->data->chatId, mine);
    ASSERT_EQ(table->currentIndexPath(), (ZantoPlatform::IndexPath{0, 1}));
    // What the focused row is, as a reader hears it.
    const auto focusedRow = [table]() -> QString {
        if (QApplication::focusWidget() != table)
            return u"focus on "_s + (QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : u"nothing"_s);
        QAccessibleInterface *focus = QAccessible::queryAccessibleInterface(table)->focusChild();
        return focus ? focus->text(QAccessible::Name) : u"no focused row"_s;
    };
    const auto onMine = [&] {
        const std::optional<ZantoPlatform::IndexPath> at = table->currentIndexPath();
        return QApplication::focusWidget() == table && at && at->row < list->resultList().size()
            && list->resultList().at(at->row)->data->chatId == mine;
    };
    ASSERT_TRUE(onMine());
    const QString before = focusedRow();
    EXPECT_TRUE(before.contains(u"第一条"_s)) << before.toStdString();

    // The other conversation gets a message: it stays on top, this one below.
    control->deliver(u"qev1001"_s, chatFrom(u"qev1003"_s, u"qev1001"_s, u"第三条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().first()->data->lastMsg.contains(u"第三条"_s); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(onMine()) << focusedRow().toStdString();
    // This conversation gets one: it moves up, and the focus with it.
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"第四条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().first()->data->lastMsg.contains(u"第四条"_s); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(onMine()) << focusedRow().toStdString();
    EXPECT_EQ(table->currentIndexPath(), (ZantoPlatform::IndexPath{0, 0}));

    // The other one pinned from its row's menu: it goes on top, the focus
    // stays on it (the row the menu acted on).
    QTest::keyClick(table, Qt::Key_Down);
    const QString other = singleChatId(u"qev1003"_s);
    QTest::keyClick(table, Qt::Key_Menu);
    ZantoPlatform::PopupMenu *menu = ZantoPlatform::PopupMenu::current();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->titles().value(0), u"置顶聊天"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return list->resultList().first()->data->chatId == other; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), table) << focusedRow().toStdString();
    EXPECT_EQ(table->currentIndexPath(), (ZantoPlatform::IndexPath{0, 0}));
    EXPECT_TRUE(focusedRow().contains(u"第三条"_s)) << focusedRow().toStdString();
    // The next Return opens that conversation, not the page behind.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return window->rootViewController() && qobject_cast<ZantoPlatform::NavigationController *>(window->rootViewController())->topViewController() != list; }, 5000));
}
