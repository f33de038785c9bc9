// The conversation list: empty, and 20 rows covering every state a row can
// show (unread counts, muted, pinned, sending, failed, dissolved groups,
// @-mentions, no message yet, emoji, long texts, times of every age).
#include "ScreenCatalog.h"

#include "Routes/ZantoPageRouter.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every row belongs to this user, and freshStore sets it as the current user.
const QString kMe = u"qev1001"_s;

// The data root is set first. resetConnections then drops connections to the old root, and the
// user id is set before shareDatabaseUtil opens the store for it.
void freshStore(ScreenShooter &shooter)
{
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(kMe);
    ZantoDatabaseUtil::shareDatabaseUtil();
}

// Rows in the table below are aggregate-initialised in field order, so fields left off keep these
// defaults: status 1, no unread, 60 seconds old, single chat, not muted, not pinned, no mention,
// with a message.
struct Row
{
    QString peer;
    QString title;
    QString lastMsg;
    qint64 status = 1;
    qint64 unread = 0;
    qint64 ageSecs = 60;
    bool group = false;
    bool silent = false;
    bool top = false;
    bool at = false;
    bool noMessage = false;
};

// Group rows are keyed by groupId and single rows by toQevUserId, each through its own
// getChatListId overload. noMessage leaves both the text and the time null. Muting and pinning are
// also registered on the socket server under the same chatId.
void addRow(const Row &r, const QDateTime &now)
{
    auto row = std::make_shared<ZantoChatListData>();
    row->qevUserId = kMe;
    row->sessionType = 5;
    row->tagCode = r.group ? u"groupChat"_s : u"qevSingleChat"_s;
    if (r.group) {
        row->groupId = r.peer;
        row->chatId = ZantoChatListDataMng::getChatListId(kMe, 0, r.peer);
    } else {
        row->toQevUserId = r.peer;
        row->chatId = ZantoChatListDataMng::getChatListId(kMe, 0, r.peer, 0);
    }
    row->chatTitle = r.title;
    row->lastMsg = r.noMessage ? QString() : r.lastMsg;
    row->lastMsgStatus = r.status;
    row->lastMsgTime = r.noMessage ? QDateTime() : now.addSecs(-r.ageSecs);
    row->newMsgNum = r.unread;
    row->atMessageId = r.at ? u"m1"_s : QString();
    // A pinned row orders by its message time: top with ageSecs 120 gives now minus 120 seconds.
    // Every other row gets the epoch start in UTC.
    row->orderTime = r.top ? now.addSecs(-r.ageSecs) : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    ZantoChatListDataMng::sharedChatListDataMng()->addChatList(row);
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    server->setChatSilent(row->chatId, r.silent);
    // Unpinned rows pass a null QDateTime as their top time.
    server->setChatTopTime(row->chatId, r.top ? row->orderTime : QDateTime());
}

// The list as a whole page in the component's navigation, on a window of
// the logical phone size.
std::unique_ptr<ZantoPlatform::Window> showList(ZantoChatListViewController **listOut)
{
    auto window = std::make_unique<ZantoPlatform::Window>();
    auto *list = ZantoPlatform::ViewController::make<ZantoChatListViewController>().release();
    list->setSessionTitle(u"消息"_s);
    list->setSessionType(5);
    list->setIsPresent(true);
    window->setRootViewController(new ZantoBaseNavigationController(list));
    window->makeKeyAndVisible();
    *listOut = list;
    return window;
}

} // namespace

ZANTO_SCREEN_SCENES(list)
{
    // Installed once, before either list is shown.
    ZantoPageRouter::install();

    {
        freshStore(shooter);
        ZantoChatListViewController *list = nullptr;
        auto window = showList(&list);
        shooter.settle(100);
        shooter.capture(u"empty"_s, window.get());
    }

    freshStore(shooter);
    // Taken once, so every row's age is measured from the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 day = 24 * 3600;
    // Example: the first entry is group g2001 with status 1, 3 unread, 120 seconds old, not muted
    // and pinned. 郑十 sets only the last flag, noMessage, so its text and time are null.
    const Row rows[] = {
        {u"g2001"_s, u"研发群"_s, u"张三: 周五下午三点评审，请大家准时参加"_s, 1, 3, 120, true, false, true},
        {u"qev1002"_s, u"李四"_s, u"好的，明天见$1$$12$"_s, 1, 0, 300, false, true, true},
        {u"qev1003"_s, u"王五"_s, u"刚发的消息还在路上"_s, 0, 0, 5},
        {u"qev1004"_s, u"赵六"_s, u"这条没发出去"_s, 2, 0, 600},
        {u"qev1005"_s, u"孙七"_s, u"发了很久也没有回音"_s, 0, 1, 3600},
        {u"g2002"_s, u"全员群"_s, u"王五: 周末团建报名截止到周四"_s, 1, 1, 900, true},
        {u"g2004"_s, u"产品讨论群"_s, u"李四: @张三 这个需求你看一下"_s, 1, 12, 1200, true, false, false, true},
        {u"qev1006"_s, u"周八"_s, u"晚上一起吃饭吗？"_s, 1, 99, 1500},
        {u"qev1007"_s, u"吴九"_s, u"消息太多了"_s, 1, 250, 2000},
        {u"g2005"_s, u"免打扰的群"_s, u"有新消息但不提醒"_s, 1, 7, 2400, true, true},
        {u"g2006"_s, u"安静的群"_s, u"已读完"_s, 1, 0, 2600, true, true},
        {u"g2003"_s, u"旧项目群"_s, u"该群已解散"_s, 11, 0, day + 600, true},
        {u"g2007"_s, u"解散前没发出去的群"_s, u"最后一条失败了"_s, 12, 0, day + 900, true},
        {u"qev1008"_s, u"郑十"_s, QString(), 1, 0, 0, false, false, false, false, true},
        {u"qev1009"_s, u"一个名字特别特别特别长的联系人用来看省略"_s,
         u"一段很长很长的消息文字，用来看单行截断是不是在正确的位置结束并带省略号"_s, 1, 2, day + 3000},
        {u"qev1010"_s, u"<b>不是粗体</b>"_s, u"<i>看起来像标记的文字</i>按原样显示"_s, 1, 0, 3 * day},
        {u"g2008"_s, u"家长群"_s, u"老师: 明天记得带作业本$3$"_s, 1, 1, 40 * day, true, false, false, true},
        {u"qev1011"_s, u"钱十一"_s, u"去年的消息"_s, 1, 0, 400 * day},
        {u"qev1012"_s, u"陈十二"_s, u"发送中，也有人@我"_s, 0, 1, 10, false, false, false, true},
        {u"qev1013"_s, u"林十三"_s, u"普通的一条消息"_s, 1, 0, 5 * day},
    };
    for (const Row &r : rows)
        addRow(r, now);

    ZantoChatListViewController *list = nullptr;
    auto window = showList(&list);
    shooter.settle(150);
    shooter.capture(u"rows-1"_s, window.get());
    ZantoPlatform::TableView *table = list->chatListTableView();
    // Scrolling by the table height less 40 makes the second capture repeat the bottom 40 pixels
    // of the first.
    const double page = table->height() - 40;
    table->setContentOffset(QPointF(0, page));
    shooter.settle(50);
    shooter.capture(u"rows-2"_s, window.get());
    // The end of the list.
    table->setContentOffset(QPointF(0, 20 * 80.0 - table->height()));
    shooter.settle(50);
    shooter.capture(u"rows-3"_s, window.get());
}
