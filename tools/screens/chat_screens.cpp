// The conversation screen with its store filled with every row kind: time
// rows, short, long and CJK texts with emoji and links, pictures (own local
// file, received web address), voice, files, quotes, tips, a recalled
// message, the sending and failed marks, in both bubble directions; one
// one-to-one and one group conversation, at the newest end and paged back.
#include "ScreenCatalog.h"

#include "Chat/ZantoChatViewController.h"
#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/DataRoot.h"
#include "Platform/Reachability.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "support/LocalPlatform.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// User of every store and the sender of all own messages in these scenes.
const QString kMe = u"qev1001"_s;

// Same start as the other scenes: a fresh data root, reset connections, kMe as the user, and the
// shared database reached again. Unlike the action scenes, no group rights are cleared here.
void freshStore(ScreenShooter &shooter)
{
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(kMe);
    ZantoDatabaseUtil::shareDatabaseUtil();
}

// A picture of the user's own, as the panel leaves it in the "chat" folder.
QString ownPicture()
{
    // 360 by 240 pixels, which matches the "360,240" size given with it in fill. The picture is a
    // blue gradient with white centred text.
    QImage image(360, 240, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 360, 240);
    g.setColorAt(0, QColor(u"#3a7bd5"_s));
    g.setColorAt(1, QColor(u"#00d2ff"_s));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(40);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, u"海边 🌊"_s);
    p.end();
    // Saved as JPG in the "chat" folder that ZantoFileUtil resolves. The path goes into both pic
    // and localPath of the own picture message.
    const QString path = ZantoFileUtil::getAbsoluteDir(u"chat"_s) + u"/m_own.jpg"_s;
    image.save(path, "JPG");
    return path;
}

// Fills one conversation's message table. The `group` flag only changes the id prefix and nothing
// else about the messages.
struct Store
{
    QString chatId;
    QString peer; // sender of received messages
    bool group = false;
    // Starts two hours back, so the whole fill, with gaps of 40, 300 and 600 seconds, stays in the
    // past.
    QDateTime time = QDateTime::currentDateTime().addSecs(-2 * 3600);
    int n = 0;

    // Note the argument order: status comes before gapSecs here, unlike the action scenes' Store.
    // The ids are "s-001" and on, or "g-001" and on when group is set. The default title is 张三 for
    // own messages, 王五 for the peer qev1003 and 李四 for any other peer, followed by a colon.
    void add(bool own, QJsonObject body, qint64 status = 1, qint64 gapSecs = 40)
    {
        time = time.addSecs(gapSecs);
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = kMe;
        m->msgId = u"%1-%2"_s.arg(group ? u"g"_s : u"s"_s).arg(++n, 3, 10, QLatin1Char('0'));
        m->chatId = chatId;
        m->sendObjId = own ? kMe : peer;
        m->sendObjType = 1;
        m->sendTime = time;
        m->status = status;
        body.insert(u"fromUserType"_s, 0);
        if (!body.contains(u"title"_s))
            body.insert(u"title"_s, (own ? u"张三"_s : (peer == u"qev1003"_s ? u"王五"_s : u"李四"_s)) + u":"_s);
        m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(m);
    }
    void text(bool own, const QString &t, qint64 status = 1, qint64 gap = 40)
    {
        add(own, {{u"msgType"_s, 1}, {u"msgText"_s, t}}, status, gap);
    }
};

// Writes the same sequence into either conversation, so the one-to-one and group captures differ
// only in the peer, the id prefix and the names.
void fill(Store &s, const QString &remotePicture, const QString &localPicture)
{
    // A gap of 0 keeps the first message at the start time, two hours ago.
    s.text(false, u"早上好😀"_s, 1, 0);
    s.text(true, u"早！今天的会议改到下午三点了，地点还是三楼的大会议室，记得带上周的报告。$1$$12$"_s);
    s.text(false, u"收到。资料在这里 https://example.com/report?id=42 你先看看"_s);
    // The 300-second gap before the received picture, and the 600-second gap before the recall
    // notice, set those messages well apart in time from the ones before them.
    s.add(false, {{u"msgType"_s, 2}, {u"pic"_s, remotePicture}, {u"picsTip"_s, u"320,200"_s}}, 1, 300);
    s.add(true, {{u"msgType"_s, 2}, {u"pic"_s, localPicture}, {u"picsTip"_s, u"360,240"_s}, {u"localPath"_s, localPicture}});
    // The received voice message gets status 0, the same status as the message still sending at
    // the end.
    s.add(false, {{u"msgType"_s, 3}, {u"sound"_s, u"http://127.0.0.1/voice.amr"_s}, {u"duration"_s, 12}}, 0);
    s.add(true, {{u"msgType"_s, 3}, {u"sound"_s, u"http://127.0.0.1/own.amr"_s}, {u"duration"_s, 4}});
    s.add(false, {{u"msgType"_s, 5}, {u"fileName"_s, u"第三季度财务报告.pdf"_s}, {u"fileType"_s, u"pdf"_s},
                  {u"fileSize"_s, u"2.31MB"_s}, {u"fileUrl"_s, u"http://127.0.0.1/q3.pdf"_s}});
    s.add(true, {{u"msgType"_s, 5}, {u"fileName"_s, u"会议纪要.docx"_s}, {u"fileType"_s, u"docx"_s},
                 {u"fileSize"_s, u"18.00KB"_s}, {u"fileUrl"_s, u"http://127.0.0.1/notes.docx"_s}});
    s.add(false, {{u"msgType"_s, 4}, {u"msgText"_s, u"李四撤回了一条消息"_s}, {u"changeLastMsg"_s, u"李四撤回了一条消息"_s},
                  {u"isCancelMessage"_s, 1}}, 1, 600);
    // The quoted message is stored as a JSON string inside the quoting message. extActionMsgId
    // names the third message by its one-to-one id, s-003.
    const QJsonObject quoted{{u"isSender"_s, 0},  {u"senderNickName"_s, u"李四"_s}, {u"msgType"_s, 1},
                             {u"msgText"_s, u"资料在这里 https://example.com/report?id=42 你先看看"_s}};
    s.add(true, {{u"msgType"_s, 1}, {u"msgText"_s, u"看过了，第二页的数据需要再核对一下"_s}, {u"isQuoteMessage"_s, 1},
                 {u"extActionMsgId"_s, u"s-003"_s},
                 {u"extChatMsgData"_s, QString::fromUtf8(QJsonDocument(quoted).toJson(QJsonDocument::Compact))}});
    s.text(false, u"English and 中文 mixed, with colour emoji 🎉🚀 and a long line that wraps over several lines of the bubble."_s);
    // Status 2 on this and the next own message. The next one also carries a tipMsg.
    s.text(true, u"这条没发出去"_s, 2);
    s.add(true, {{u"msgType"_s, 1}, {u"msgText"_s, u"图片被拒"_s}, {u"tipMsg"_s, u"对方拒收了你的消息"_s}}, 2);
    // Still sending: sent moments ago.
    s.time = QDateTime::currentDateTime().addSecs(-5 - 40);
    s.text(true, u"正在发送…"_s, 0);
}

// isPresent is set before the controller goes into the navigation controller and the window is
// shown. The caller keeps the window alive for as long as it captures.
std::unique_ptr<ZantoPlatform::Window> showChat(ZantoChatViewController *chat)
{
    auto window = std::make_unique<ZantoPlatform::Window>();
    chat->setIsPresent(true);
    window->setRootViewController(new ZantoBaseNavigationController(chat));
    window->makeKeyAndVisible();
    return window;
}

} // namespace

ZANTO_SCREEN_SCENES(chat)
{
    ZantoPageRouter::install();
    ZantoPlatform::Reachability::setForcedReachable(true);
    ZantoRuntimeState::setNetworkEnabled(true);
    // As after a login with the socket: the input panel is offered.
    ZantoSocketServer::sharedSocketServer()->setEnableSocketForTesting(true);
    // Static so that the address returned by the captureless provider lambda stays valid. The
    // provider is cleared at the end.
    static ZantoParamConfig config;
    config.qevOpenAPIDomain = shooter.platform().httpBase();
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([] { return &config; });
    // The received picture is served by the shooter's local HTTP platform.
    const QString remotePicture = shooter.platform().httpBase() + u"/static/sample.png"_s;

    {
        freshStore(shooter);
        // No messages are written, so this capture shows the empty conversation opened with the
        // "qevSingleChat" tag.
        auto *chat = ZantoPlatform::ViewController::make<ZantoChatViewController>().release();
        chat->setTagCode(u"qevSingleChat"_s);
        chat->setToQevUserId(u"qev1002"_s);
        chat->setToNickName(u"李四"_s);
        auto window = showChat(chat);
        shooter.settle(100);
        shooter.capture(u"single-empty"_s, window.get());
    }

    {
        freshStore(shooter);
        Store s;
        s.chatId = ZantoChatListDataMng::getChatListId(kMe, 0, u"qev1002"_s, 0);
        s.peer = u"qev1002"_s;
        fill(s, remotePicture, ownPicture());
        auto *chat = ZantoPlatform::ViewController::make<ZantoChatViewController>().release();
        chat->setTagCode(u"singleChat"_s);
        chat->setToQevUserId(u"qev1002"_s);
        chat->setToNickName(u"李四"_s);
        auto window = showChat(chat);
        shooter.settle(400);
        shooter.capture(u"single-newest"_s, window.get());
        // Index 0 is the oldest row. The middle capture scrolls to half of resultList's size,
        // rounded down.
        chat->scrollTableViewToIndex(0);
        shooter.settle(400);
        shooter.capture(u"single-oldest"_s, window.get());
        chat->scrollTableViewToIndex(chat->resultList().size() / 2);
        shooter.settle(400);
        shooter.capture(u"single-middle"_s, window.get());
    }

    {
        freshStore(shooter);
        Store s;
        // Set before fill, so every id gets the "g" prefix.
        s.group = true;
        s.chatId = ZantoChatListDataMng::getChatListId(kMe, 0, u"g2001"_s);
        s.peer = u"qev1003"_s;
        fill(s, remotePicture, ownPicture());
        auto *chat = ZantoPlatform::ViewController::make<ZantoChatViewController>().release();
        chat->setTagCode(u"groupChat"_s);
        chat->setGroupId(u"g2001"_s);
        chat->setToNickName(u"研发群"_s);
        auto window = showChat(chat);
        // Sender names come from the platform.
        shooter.waitUntil([chat] {
            for (const ZantoChatCellDataPtr &row : chat->resultList()) {
                if (row->isShowName)
                    return true;
            }
            return false;
        });
        shooter.settle(400);
        shooter.capture(u"group-newest"_s, window.get());
        chat->scrollTableViewToIndex(0);
        shooter.settle(400);
        shooter.capture(u"group-oldest"_s, window.get());
    }
    // Reset so later scene sets do not inherit the socket or the HTTP provider.
    ZantoSocketServer::sharedSocketServer()->setEnableSocketForTesting(false);
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider({});
}
