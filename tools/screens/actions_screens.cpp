// Message actions of the conversation screen: the row menu, the quote bar
// (text and file), recalled messages, and what replaces the input panel when
// the user may not speak (muted, no socket, no longer a member).
#include "ScreenCatalog.h"

#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Chat/ZantoChatViewController.h"
#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/DataRoot.h"
#include "Platform/Reachability.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "support/LocalPlatform.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each scene starts here: the data root moves to a new directory from the shooter and the database
// connections are reset before the user is set and the shared database utility is reached again,
// so the scene's messages go into an empty store for that user. Group rights kept by
// ZantoConfigUtil are cleared as well, so nothing from a previous scene carries over.
void freshStore(ScreenShooter &shooter, const QString &user)
{
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(user);
    ZantoDatabaseUtil::shareDatabaseUtil();
    ZantoConfigUtil::clearAllGroupAuth();
}

// Writes the messages of one conversation straight into the message table, one after another in
// time, from the user `me` and the partner `peer`.
struct Store
{
    QString me;
    QString chatId;
    QString peer;
    // Clock of the next message. It starts twenty minutes back, and every add moves it forward
    // first. With gaps 0, 40 and 40, the first three messages sit at 20:00, 19:20 and 18:40
    // minutes ago.
    QDateTime time = QDateTime::currentDateTime().addSecs(-20 * 60);
    // Count of messages added so far. It only feeds the message ids.
    int n = 0;

    // The clock is stepped before the message is built, so a gap of 0 keeps the start time for the
    // first message. The id is "a-" plus the count padded to three digits: the fourth add gives
    // "a-004". A title given in `body` wins over the default sender label. The whole body is
    // stored as compact JSON in extJson, and the returned id lets a scene find the row later.
    QString add(bool own, QJsonObject body, qint64 gapSecs = 40, qint64 status = 1)
    {
        time = time.addSecs(gapSecs);
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = me;
        m->msgId = u"a-%1"_s.arg(++n, 3, 10, QLatin1Char('0'));
        m->chatId = chatId;
        m->sendObjId = own ? me : peer;
        m->sendObjType = 1;
        m->sendTime = time;
        m->status = status;
        body.insert(u"fromUserType"_s, 0);
        if (!body.contains(u"title"_s))
            body.insert(u"title"_s, own ? u"张三:"_s : u"李四:"_s);
        m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(m);
        return m->msgId;
    }
    // A plain text message, msgType 1, with the default sending status 1.
    QString text(bool own, const QString &t, qint64 gap = 40)
    {
        return add(own, {{u"msgType"_s, 1}, {u"msgText"_s, t}}, gap);
    }
};

// Holds one open conversation. The window is destroyed when the scene's block ends, and `chat` is
// only used while that window lives.
struct Shown
{
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoChatViewController *chat = nullptr;
};

// Only the tag "groupChat" sets a group id. Every other tag treats the second argument as the
// partner's user id. The controller is wrapped in a navigation controller and the window is made
// key and visible before it is returned.
Shown open(const QString &tagCode, const QString &peerOrGroup, const QString &title)
{
    Shown shown;
    shown.chat = ZantoPlatform::ViewController::make<ZantoChatViewController>().release();
    shown.chat->setTagCode(tagCode);
    if (tagCode == u"groupChat"_s)
        shown.chat->setGroupId(peerOrGroup);
    else
        shown.chat->setToQevUserId(peerOrGroup);
    shown.chat->setToNickName(title);
    shown.chat->setIsPresent(true);
    shown.window = std::make_unique<ZantoPlatform::Window>();
    shown.window->setRootViewController(new ZantoBaseNavigationController(shown.chat));
    shown.window->makeKeyAndVisible();
    return shown;
}

// Maps a message id to its index in the controller's data. A negative index means the message is
// not there, and the result is null. Otherwise the table is asked for row `index` of section 0.
// Callers check for null before pressing.
ZantoChatTableViewCell *visibleRow(ZantoChatViewController *chat, const QString &msgId)
{
    const qint64 index = chat->getMsgDataIndexByMsgId(msgId);
    if (index < 0)
        return nullptr;
    return qobject_cast<ZantoChatTableViewCell *>(chat->chatTableView()->cellForRow({0, int(index)}));
}

// A group conversation of the owner with a few messages, the newest own.
Store groupStore(ScreenShooter &shooter)
{
    // Ids come out as a-001 (received text), a-002 (received file), a-003 and a-004 (own texts).
    // The scenes below rely on that order.
    freshStore(shooter, u"qev1001"_s);
    Store s;
    s.me = u"qev1001"_s;
    s.peer = u"qev1002"_s;
    s.chatId = ZantoChatListDataMng::getChatListId(s.me, 0, u"g2001"_s);
    s.text(false, u"下午的评审改到四点，大家看一下新的议程😀"_s, 0);
    s.add(false, {{u"msgType"_s, 5}, {u"fileName"_s, u"评审议程-第二版.docx"_s}, {u"fileType"_s, u"docx"_s},
                  {u"fileSize"_s, u"36.50KB"_s}, {u"fileUrl"_s, u"http://127.0.0.1/agenda.docx"_s}});
    s.text(true, u"收到，我把测试报告也放进去"_s);
    // Sent moments ago: still within the recall window.
    s.time = QDateTime::currentDateTime().addSecs(-30 - 40);
    s.text(true, u"四点见$1$"_s);
    return s;
}

// Wait condition for the scenes: true once the controller reports that its rights have loaded.
bool rightsShown(ZantoChatViewController *chat)
{
    return chat->rightsLoaded();
}

} // namespace

// Shared setup for every scene: page routes, a forced reachable network, the socket switched on,
// and HTTP requests pointed at the shooter's local platform.
ZANTO_SCREEN_SCENES(actions)
{
    ZantoPageRouter::install();
    ZantoPlatform::Reachability::setForcedReachable(true);
    ZantoRuntimeState::setNetworkEnabled(true);
    // Static so that the pointer the captureless provider lambda returns stays valid after this
    // function ends. The provider is cleared again at the end.
    static ZantoParamConfig config;
    config.qevOpenAPIDomain = shooter.platform().httpBase();
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([] { return &config; });
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    server->setEnableSocketForTesting(true);

    {
        Store s = groupStore(shooter);
        Shown shown = open(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
        // The captures wait for the rights and then a settle, so the menus and panels reflect the
        // loaded state.
        shooter.waitUntil([&] { return rightsShown(shown.chat); });
        shooter.settle(400);
        // The owner's own recent text: copy, reply and recall.
        if (ZantoChatTableViewCell *row = visibleRow(shown.chat, u"a-004"_s))
            row->pressBubble();
        shooter.settle(300);
        shooter.capture(u"row-menu-own"_s, shown.window.get());
        // The shared edit menu is hidden between presses, so one menu is never left in the next
        // capture.
        ZantoPlatform::EditMenu::shared()->hideMenu(false);
        // A received file: reply only.
        if (ZantoChatTableViewCell *row = visibleRow(shown.chat, u"a-002"_s))
            row->pressBubble();
        shooter.settle(300);
        shooter.capture(u"row-menu-file"_s, shown.window.get());
        ZantoPlatform::EditMenu::shared()->hideMenu(false);

        // Quotes the received text a-001 and then the received file a-002, capturing the bar after
        // each. The bar is hidden before the block closes.
        shown.chat->quoteChatMsg(u"a-001"_s);
        shooter.settle(300);
        shooter.capture(u"quote-bar-text"_s, shown.window.get());
        shown.chat->quoteChatMsg(u"a-002"_s);
        shooter.settle(300);
        shooter.capture(u"quote-bar-file"_s, shown.window.get());
        shown.chat->hideQuoteView();
    }

    {
        // One-to-one conversation with a recall from each side: the own one is a text marked
        // isCancelMessage, the received one a msgType 4 notice.
        freshStore(shooter, u"qev1001"_s);
        Store s;
        s.me = u"qev1001"_s;
        s.peer = u"qev1002"_s;
        s.chatId = ZantoChatListDataMng::getChatListId(s.me, 0, u"qev1002"_s, 0);
        s.text(false, u"周末一起去爬山吗？"_s, 0);
        s.add(true, {{u"msgType"_s, 1}, {u"msgText"_s, u"发错了"_s}, {u"isCancelMessage"_s, 1},
                     {u"changeLastMsg"_s, u"你撤回了一条消息"_s}});
        s.add(false, {{u"msgType"_s, 4}, {u"msgText"_s, u"李四撤回了一条消息"_s},
                      {u"changeLastMsg"_s, u"李四撤回了一条消息"_s}, {u"isCancelMessage"_s, 1}});
        s.text(true, u"好啊，几点出发？"_s);
        // Opened with the tag "singleChat". The shown code sets no rights for this conversation.
        Shown shown = open(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
        shooter.waitUntil([&] { return rightsShown(shown.chat); });
        shooter.settle(400);
        shooter.capture(u"recalled"_s, shown.window.get());
    }

    {
        // A muted member of the group.
        freshStore(shooter, u"qev1003"_s);
        // Same group g2001 as the first scene, but logged in as qev1003, with a single received
        // message from qev1001.
        Store s;
        s.me = u"qev1003"_s;
        s.peer = u"qev1001"_s;
        s.chatId = ZantoChatListDataMng::getChatListId(s.me, 0, u"g2001"_s);
        s.text(false, u"请大家注意发言"_s, 0);
        Shown shown = open(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
        shooter.waitUntil([&] { return rightsShown(shown.chat); });
        shooter.settle(400);
        shooter.capture(u"muted"_s, shown.window.get());
    }

    {
        // No longer in the group: neither panel nor bar.
        freshStore(shooter, u"qev1003"_s);
        // Group g2002, which no earlier scene writes to, with one received welcome message.
        Store s;
        s.me = u"qev1003"_s;
        s.peer = u"qev1002"_s;
        s.chatId = ZantoChatListDataMng::getChatListId(s.me, 0, u"g2002"_s);
        s.text(false, u"欢迎加入"_s, 0);
        Shown shown = open(u"groupChat"_s, u"g2002"_s, u"全员群"_s);
        shooter.waitUntil([&] { return rightsShown(shown.chat); });
        shooter.settle(400);
        shooter.capture(u"not-member"_s, shown.window.get());
    }

    {
        // Logged in without the socket: this device receives nothing.
        server->setEnableSocketForTesting(false);
        // The socket is switched off before this store is built and before the conversation opens
        // with the "qevSingleChat" tag.
        freshStore(shooter, u"qev1001"_s);
        Store s;
        s.me = u"qev1001"_s;
        s.peer = u"qev1002"_s;
        s.chatId = ZantoChatListDataMng::getChatListId(s.me, 0, u"qev1002"_s, 0);
        s.text(false, u"在吗？"_s, 0);
        Shown shown = open(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
        shooter.waitUntil([&] { return rightsShown(shown.chat); });
        shooter.settle(400);
        shooter.capture(u"socket-closed"_s, shown.window.get());
    }
    // The socket stays off and the HTTP provider is cleared, so later scene sets start without
    // this file's settings.
    server->setEnableSocketForTesting(false);
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider({});
}
