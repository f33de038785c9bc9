// Message actions of the conversation screen: the row menu (what each kind
// and state offers), and copy, delete, recall, reply and resend end to end
// against the local platform, with the store and the other side checked.
#include "ChatActionsSupport.h"
#include "ChatScreenFixture.h"
#include "IntegrationSupport.h"
#include "PlatformUI/UiTestSupport.h"

#include "Messages/Text/ZantoTextView.h"
#include "Messages/Rows/ZantoChatBubbleView.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Chat/ZantoChatQuoteView.h"
#include "Chat/ZantoChatViewController.h"
#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoFileUtil.h"
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioFixturePlayer.h"
#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/TableView.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Messages/Rows/ZantoLabel.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/EditMenuView.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoProgressHUD.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// ---- the row menu ---------------------------------------------------------

struct MenuCase
{
    // Printed after a failing expectation so the failing case can be told apart from the others in
    // the table.
    const char *name;
    // Kind of message set on the record; going by the case labels, 1 is text, 2 a picture, 3 a
    // voice, 4 a tip, 5 a file and -1 a time row.
    int msgType;
    bool own;
    // Copied into the record's status; the labels read 0 as sending, 1 as sent and 2 as failed.
    qint64 status;
    // Subtracted from the pinned clock to give msgTime, so 179 and 180 sit on either side of the
    // point where recall stops being offered for own text.
    int age; // seconds
    // Copied onto the cell together with the two group flags before its content is set, because
    // the menu is worked out from those flags.
    bool isHistory;
    bool isGroup;
    bool canGroupChat;
    QList<qint64> codes; // in menu order: copy, reply, recall, delete
};

// Each case builds a fresh record and cell and compares the offered codes in order; for example,
// own text 179 s old offers {C, R}, while the same text at 180 s, or at 179 s in the history,
// offers only {C}.
TEST(ZantoChatRowMenuTest, OffersTheCodesOfEachKindAndState)
{
    // A fixed instant, so every age in the table becomes an exact msgTime that does not depend on
    // when the test runs.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    // The pinned clock is what the cell compares msgTime against, so the 179/180 boundary cases
    // are decided without timing jitter.
    ZantoDateUtil::setNowForTesting(now);
    // Clears the pinned clock on any exit from this test, so the tests that follow see real time
    // again.
    const auto restore = qScopeGuard([] { ZantoDateUtil::setNowForTesting(QDateTime()); });
    // The four codes the row menu can report; each case lists them in the order the menu shows
    // them.
    constexpr qint64 C = 100, D = 101, R = 102, Q = 103;
    const MenuCase cases[] = {
        {"received text, one-to-one", 1, false, 1, 10, false, false, false, {C}},
        {"received text, group where the user may send", 1, false, 1, 10, false, true, true, {C, Q}},
        {"received text, group with the panel hidden", 1, false, 1, 10, false, true, false, {C}},
        {"own text 179 s old", 1, true, 1, 179, false, false, false, {C, R}},
        {"own text 180 s old", 1, true, 1, 180, false, false, false, {C}},
        {"own text 179 s old in the history", 1, true, 1, 179, true, false, false, {C}},
        {"own text sending", 1, true, 0, 1, false, true, true, {C, D}},
        {"own text failed", 1, true, 2, 1, false, true, true, {C, D}},
        {"own text sent, group", 1, true, 1, 10, false, true, true, {C, Q, R}},
        {"received voice, one-to-one", 3, false, 1, 10, false, false, false, {}},
        {"received voice, group", 3, false, 1, 10, false, true, true, {}},
        {"own voice sent, group", 3, true, 1, 10, false, true, true, {R}},
        {"received picture, group", 2, false, 1, 10, false, true, true, {Q}},
        {"own file failed", 5, true, 2, 10, false, true, true, {D}},
        {"own file sent long ago, group", 5, true, 1, 4000, false, true, true, {Q}},
        {"tip row", 4, false, 1, 10, false, true, true, {}},
        {"time row", -1, false, 1, 10, false, true, true, {}},
    };
    // A new record, cell data and cell for each case, so no flag or content from an earlier case
    // carries over.
    for (const MenuCase &c : cases) {
        auto record = std::make_shared<ZantoChatMsgData>();
        record->msgId = u"m1"_s;
        record->msgType = c.msgType;
        record->isSender = c.own;
        record->status = c.status;
        // Every kind gets text, a sound URL and a picture, so msgType, owner, status and age alone
        // decide the menu; only kind 4 gets a tip.
        record->msgText = u"你好"_s;
        record->msgTip = c.msgType == 4 ? u"提示"_s : QString();
        record->sound = u"http://example.invalid/a.amr"_s;
        record->pic = u"http://example.invalid/a.jpg"_s;
        record->picsTip = u"100,100"_s;
        // For "own text 180 s old" this is exactly 180 seconds before the pinned now.
        record->msgTime = now.addSecs(-c.age);
        auto cellData = std::make_shared<ZantoChatCellData>();
        cellData->data = record;
        // Lays the row out for the 375-wide screen before the cell receives its content, the same
        // order the window test below uses.
        cellData->calcHeight(375);
        ZantoChatTableViewCell cell;
        cell.isQEVGroup = c.isGroup;
        cell.canGroupChat = c.canGroupChat;
        cell.isHistory = c.isHistory;
        // The two trailing arguments are passed the same way in both menu tests.
        cell.setCellContent(cellData, false, -1);
        // Recomputes the offered codes from the flags and the record; offeredMenuCodes only reads
        // the result.
        cell.updateMenuFlags();
        // An empty list, as for received voices, tip rows and time rows, means no menu at all.
        EXPECT_EQ(cell.offeredMenuCodes(), c.codes) << c.name;
    }
}

// Uses a real window and the shared edit menu, so the long press, the choice and the dismissal go
// through the same paths a user would take.
TEST(ZantoChatRowMenuTest, ALongPressShowsTheMenuAndATapElsewhereHidesIt)
{
    // Shown at a phone-sized size so the cell and its avatar can receive simulated taps.
    ZantoPlatform::Window window;
    window.resize(375, 667);
    window.show();
    auto record = std::make_shared<ZantoChatMsgData>();
    record->msgId = u"m7"_s;
    record->msgType = 1;
    record->isSender = true;
    // A failed own text, which the table above gives the copy and delete codes, so the menu should
    // show exactly two titles.
    record->status = 2;
    record->msgText = u"没发出去"_s;
    record->msgTime = QDateTime::currentDateTime();
    auto cellData = std::make_shared<ZantoChatCellData>();
    cellData->data = record;
    cellData->calcHeight(375);
    // Parented to the window, which owns the cell and deletes it at the end of the test.
    auto *cell = new ZantoChatTableViewCell(&window);
    cell->resize(375, int(cellData->cellHeight));
    cell->show();
    cell->setCellContent(cellData, false, -1);
    // Both recorders capture by reference; the size check right after chooseItem shows the choice
    // is reported before chooseItem returns.
    QList<std::pair<qint64, QString>> chosen;
    QStringList profiles;
    cell->menuDidSelectBlock = [&chosen](qint64 code, const QString &msgId) { chosen.append({code, msgId}); };
    cell->viewUserInfoBlock = [&profiles](const QString &msgId) { profiles.append(msgId); };

    // One menu shared by every cell, so its visibility is checked on that object rather than on
    // the cell.
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();
    // Simulates the long press on the bubble, which opens the shared menu.
    cell->pressBubble();
    ASSERT_TRUE(menu->isMenuVisible());
    // The titles come out in the same order as the codes of the failed-own-text case.
    EXPECT_EQ(menu->visibleTitles(), (QStringList{u"复制"_s, u"删除"_s}));
    ASSERT_TRUE(menu->chooseItem(u"删除"_s));
    ASSERT_EQ(chosen.size(), 1);
    // Choosing the second title reports code 101 together with the row's message id, not an index.
    EXPECT_EQ(chosen.first(), std::make_pair(qint64(101), u"m7"_s));

    // The avatar's tap hides a shown menu before it reports.
    cell->pressBubble();
    ASSERT_TRUE(menu->isMenuVisible());
    // A tap on the avatar must close the open menu before the profile callback runs.
    UiTest::tapAt(cell->headView());
    EXPECT_FALSE(menu->isMenuVisible());
    // The profile callback receives the message id of the row, not a user id.
    EXPECT_EQ(profiles, QStringList{u"m7"_s});
}

// ---- end to end -------------------------------------------------------------

QJsonObject extOf(const QJsonObject &unit)
{
    // extJson may arrive as a nested object or as JSON text; text that is empty or does not parse
    // yields an empty object.
    const QJsonValue ext = unit.value(u"extJson"_s);
    return ext.isObject() ? ext.toObject() : QJsonDocument::fromJson(ext.toString().toUtf8()).object();
}

// What the other side received that recalls `msgId` (an empty object until then).
QJsonObject recallOf(const RawPeer &peer, const QString &msgId)
{
    // Scans what the peer received in arrival order and returns the first recall notice that
    // matches.
    for (const RawPeer::Received &r : peer.chats()) {
        const QJsonObject ext = extOf(r.body);
        // Recall notices carry specialType 1; the reply test below expects quotes to arrive with
        // specialType 2 instead.
        if (ext.value(u"specialType"_s).toInt() == 1 && ext.value(u"specialMsgId"_s).toString() == msgId)
            return ext;
    }
    return {};
}

// Returns the whole received body, not its ext part, so callers run extOf on it; the result is
// empty until a matching chat arrives.
QJsonObject chatWithText(const RawPeer &peer, const QString &text)
{
    for (const RawPeer::Received &r : peer.chats()) {
        const QJsonObject ext = extOf(r.body);
        if (ext.value(u"msgText"_s).toString() == text)
            return r.body;
    }
    return {};
}

// Collects the detail text of every HUD on every top-level widget; callers join the texts with "|"
// and search for a phrase.
QStringList toastTexts()
{
    QStringList texts;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (ZantoProgressHUD *hud : ZantoProgressHUD::allHUDsForView(top))
            texts.append(hud->detailsLabelText());
    }
    return texts;
}


} // namespace

// The steps run in order on one conversation: refused reply, reply, copy, two recalls, resend,
// delete. The final list-row check relies on the recalled reply being the row just before the
// deleted one.
TEST_F(ChatActionsTest, AGroupOwnerRepliesRecallsAndDeletes)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s)); // the owner of g2001
    RawPeer peer;                        // an administrator of g2001
    // A zero return means the raw peer logged in to the message port and will record what it
    // receives.
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);
    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    // The visible input box is the sign that the group rights have loaded and the owner may send.
    ASSERT_TRUE(waitUntil([&] { return group->inputBoxView()->isVisible(); }, 10000)) << "group rights";

    // Sent by the platform on the peer's behalf; the returned id must show up as a row in the open
    // group.
    const QString theirId = sendToGroup(u"qev1002"_s, u"g2001"_s, u"大家好"_s);
    ASSERT_FALSE(theirId.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return findRow(group, theirId) != nullptr; }, 10000));
    // Kept as a shared pointer, so later polls see fields such as isCancelMessage change on this
    // same object.
    const ZantoChatMsgDataPtr theirs = findRow(group, theirId);

    // With the mention list full a reply is refused with the limit alert.
    ZantoTextView *textView = group->inputBoxView()->msgTextView();
    // The limit is saved and restored after the alert, because the real reply below needs room for
    // one mention.
    const int maxAt = textView->maxAtNum();
    // With a limit of 0, adding the quoted sender as a mention goes over it; the alert text
    // carries that 0.
    textView->setMaxAtNum(0);
    group->quoteChatMsg(theirId);
    // After the refusal no quote bar is created.
    EXPECT_FALSE(group->quoteView());
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    EXPECT_EQ(ZantoPlatform::AlertController::visibleAlerts().first()->message(), u"选择提醒的人不能超过0个"_s);
    // The alert is dismissed so the resend step later in this test finds exactly one alert.
    ZantoPlatform::AlertController::visibleAlerts().first()->tapButton(u"确定"_s);
    textView->setMaxAtNum(maxAt);

    // Reply: the sender becomes a mention, the bar shows one line of text.
    group->quoteChatMsg(theirId);
    ASSERT_TRUE(group->quoteView());
    // The bar is 65 high while it is shown and drops to 0 once the reply is sent.
    EXPECT_EQ(group->quoteViewHeight(), 65);
    EXPECT_EQ(static_cast<ZantoChatQuoteView *>(group->quoteView())->contentText(), u"大家好"_s);
    EXPECT_TRUE(group->inputBoxView()->msgTextView()->atUserDict().values().contains(u"qev1002"_s));
    // QRect::bottom() is top plus height minus 1, so this adds 1 to check that the bar sits
    // directly on top of the input box.
    EXPECT_EQ(group->quoteView()->geometry().bottom() + 1, group->inputBoxView()->geometry().top());
    // "$0$" is an emoji token in the sent text; the copy step below checks that it comes back as a
    // bracketed name.
    const ZantoChatMsgDataPtr reply = sendText(group, u"收到$0$"_s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isQuoteMessage);
    EXPECT_EQ(reply->extActionMsgId, theirId);
    EXPECT_FALSE(group->quoteView());
    EXPECT_EQ(group->quoteViewHeight(), 0);
    // Status 1 is set once the platform accepts the send; until then the stored body may not be
    // final.
    ASSERT_TRUE(waitUntil([&] { return reply->status == 1; }, 10000));
    // The stored body records the quote as the integer flag 1 and carries the quoted message's
    // content as JSON text in extChatMsgData.
    const QJsonObject replyBody = storedBody(reply->msgId);
    EXPECT_EQ(replyBody.value(u"isQuoteMessage"_s).toInt(), 1);
    EXPECT_EQ(replyBody.value(u"extActionMsgId"_s).toString(), theirId);
    EXPECT_TRUE(replyBody.value(u"extChatMsgData"_s).toString().contains(u"大家好"_s));
    // Waits on the reply's stored msgText rather than the typed text, since the sent text is what
    // the peer compares against.
    ASSERT_TRUE(waitUntil([&] { return !chatWithText(peer, reply->msgText).isEmpty(); }, 10000));
    const QJsonObject seen = extOf(chatWithText(peer, reply->msgText));
    // A quote arrives with specialType 2 and the quoted id, which keeps it apart from the recall
    // notices recallOf looks for.
    EXPECT_EQ(seen.value(u"specialType"_s).toInt(), 2);
    EXPECT_EQ(seen.value(u"specialMsgId"_s).toString(), theirId);

    // Copy gives the emoji's bracketed name.
    group->copyMsgText(reply->msgId);
    // Only the end of the clipboard text is checked.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(u"收到[呲牙]"_s));

    // Recalling the newest (own) message changes the list row too.
    group->recallChatMsg(reply->msgId);
    // Recall sets isCancelMessage on the same row object the test holds, so polling it is enough.
    ASSERT_TRUE(waitUntil([&] { return reply->isCancelMessage; }, 10000));
    EXPECT_EQ(reply->msgTip, u"你撤回了一条消息"_s);
    EXPECT_EQ(storedBody(reply->msgId).value(u"isCancelMessage"_s).toInt(), 1);
    // changeLastMsg in the stored body holds the tip that replaces the recalled text.
    EXPECT_EQ(storedBody(reply->msgId).value(u"changeLastMsg"_s).toString(), u"你撤回了一条消息"_s);
    // The reply is the newest message at this point, so the chat-list row takes the recall tip.
    EXPECT_EQ(row(group->chatId())->lastMsg, u"你撤回了一条消息"_s);
    ASSERT_TRUE(waitUntil([&] { return !recallOf(peer, reply->msgId).isEmpty(); }, 10000));

    // The owner may recall an administrator's message; an older row leaves
    // the list row as it was.
    group->recallChatMsg(theirId);
    ASSERT_TRUE(waitUntil([&] { return theirs->isCancelMessage; }, 10000));
    EXPECT_EQ(storedBody(theirId).value(u"isCancelMessage"_s).toInt(), 1);
    ASSERT_TRUE(waitUntil([&] { return !recallOf(peer, theirId).isEmpty(); }, 10000));
    // A recall notice in a group names the group as well.
    EXPECT_EQ(recallOf(peer, theirId).value(u"groupId"_s).toString(), u"g2001"_s);

    // A failed send asks before it is sent again.
    control->httpPost(u"/test/setReply"_s,
                      {{u"path"_s, u"/msg/groupMsgSend.htm"_s},
                       {u"body"_s, QJsonObject{{u"success"_s, 0}, {u"message"_s, u"服务繁忙"_s}}},
                       {u"times"_s, 1}});
    // The platform was told to fail the next one group send with success 0; "times" 1 leaves the
    // resend free to succeed.
    const ZantoChatMsgDataPtr failed = sendText(group, u"再试一次"_s);
    ASSERT_TRUE(waitUntil([&] { return failed->status == 2; }, 10000));
    // Opens the confirmation for a failed message; nothing is sent until the confirm button is
    // tapped.
    group->showResendAlert(failed->msgId);
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    ZantoPlatform::AlertController *alert = ZantoPlatform::AlertController::visibleAlerts().first();
    EXPECT_EQ(alert->title(), u"重发该消息"_s);
    // Cancel comes first and confirm second, in that order.
    EXPECT_EQ(alert->buttonTitles(), (QStringList{u"取消"_s, u"确定"_s}));
    ASSERT_TRUE(alert->tapButton(u"确定"_s));
    ASSERT_TRUE(waitUntil([&] { return failed->status == 1; }, 10000));
    // The store holds the resent message under the same id with status 1.
    EXPECT_EQ(storedMessages(failed->msgId).first()->status, 1);
    ASSERT_TRUE(waitUntil([&] { return !chatWithText(peer, u"再试一次"_s).isEmpty(); }, 10000));

    // Deleting the newest row is local: store and list row follow, the
    // platform hears nothing.
    const int recalls = control->requestCount(u"/msg/cancelGroupMsg.htm"_s);
    // resultList holds time rows as well as messages, so the check is on an exact drop of one.
    const qint64 rowsBefore = group->resultList().size();
    group->deleteChatMsg(failed->msgId);
    EXPECT_EQ(group->resultList().size(), rowsBefore - 1);
    EXPECT_FALSE(findRow(group, failed->msgId));
    EXPECT_TRUE(storedMessages(failed->msgId).isEmpty());
    // With the resent message gone, the newest message is the recalled reply, so the list row
    // keeps its recall tip.
    EXPECT_EQ(row(group->chatId())->lastMsg, u"你撤回了一条消息"_s);
    EXPECT_EQ(control->requestCount(u"/msg/cancelGroupMsg.htm"_s), recalls);
}

// Checks the recall notice reaching the peer in a one-to-one chat, then how deletions shrink the
// rows: an upload cut short, a message alone under its time row, and the newest message.
TEST_F(ChatActionsTest, OneToOneRecallOverTheSocketAndDeletingTheOnlyMessageOfATimeRow)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    RawPeer peer;
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);

    // An hour-old message with its own time row.
    const QString own = ZantoRuntimeState::qevUserId();
    auto old = std::make_shared<ZantoMessageData>();
    old->userId = own;
    old->msgId = u"old-1"_s;
    // singleChatId ties the stored message to the one-to-one chat pushed below, so it loads as
    // history.
    old->chatId = singleChatId(u"qev1002"_s);
    old->sendObjId = u"qev1002"_s;
    // An hour back, far enough that it gets a time row of its own; the fresh send then gets a
    // second time row.
    old->sendTime = QDateTime::currentDateTime().addSecs(-3600);
    old->status = 1;
    old->receiveId = own;
    old->extJson = u"{\"msgType\":1,\"msgText\":\"一小时前\"}"_s;
    // Goes straight into the store with the chat type "singleChat"; has_value() reports that the
    // insert succeeded.
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages({{old, {u"singleChat"_s}}})
                    .has_value());

    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->isVisible(); }, 10000));
    const ZantoChatMsgDataPtr sent = sendText(chat, u"发错了"_s);
    ASSERT_TRUE(waitUntil([&] { return sent->status == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !chatWithText(peer, u"发错了"_s).isEmpty(); }, 10000));
    ASSERT_EQ(chat->resultList().size(), 4); // time, old, time, sent

    // The recall is made well inside the window, so it is expected to go through.
    chat->recallChatMsg(sent->msgId);
    ASSERT_TRUE(waitUntil([&] { return sent->isCancelMessage; }, 10000));
    EXPECT_EQ(storedBody(sent->msgId).value(u"isCancelMessage"_s).toInt(), 1);
    EXPECT_EQ(row(chat->chatId())->lastMsg, u"你撤回了一条消息"_s);
    ASSERT_TRUE(waitUntil([&] { return !recallOf(peer, sent->msgId).isEmpty(); }, 10000));
    // The notice the peer gets carries a detail text naming the sender.
    EXPECT_EQ(recallOf(peer, sent->msgId).value(u"detail"_s).toString(), u"张三撤回了一条消息"_s);

    // A file deleted while it uploads is never sent.
    const QString docPath = ZantoFileUtil::getAbsoluteDir(u"chat"_s) + u"/gone.txt"_s;
    {
        // Four bytes, matching the "4B" size passed with the document.
        QFile f(docPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("gone");
    }
    // A snapshot of the platform's upload count, so the upload that began can be told apart from
    // earlier ones.
    const qsizetype uploads = control->httpState().value(u"uploads"_s).toArray().size();
    chat->inputBoxViewWithDoc(QString(), u"gone.txt"_s, u"txt"_s, u"4B"_s, docPath);
    // The document row is appended at once, before the upload ends, so it can be deleted
    // mid-upload.
    const ZantoChatMsgDataPtr doc = lastMessage(chat);
    ASSERT_EQ(doc->msgType, 5);
    chat->deleteChatMsg(doc->msgId);
    // The upload still reaches the platform after the delete.
    ASSERT_TRUE(waitUntil([&] { return control->httpState().value(u"uploads"_s).toArray().size() > uploads; },
                          10000));
    // Expected to time out: within 1.5 s no file message (kind 5) reaches the peer.
    EXPECT_FALSE(waitUntil(
        [&] {
            for (const RawPeer::Received &r : peer.chats())
                if (extOf(r.body).value(u"msgType"_s).toInt() == 5)
                    return true;
            return false;
        },
        1500));
    EXPECT_TRUE(storedMessages(doc->msgId).isEmpty());

    // Sent so there is a newer message after the recalled one to delete at the end.
    const ZantoChatMsgDataPtr second = sendText(chat, u"第二条"_s);
    ASSERT_TRUE(waitUntil([&] { return second->status == 1; }, 10000));

    // The only message under a time row takes the row with it.
    chat->deleteChatMsg(u"old-1"_s);
    // Before this delete the rows are time, old, time, sent, second; removing old also removes its
    // time row, leaving 3.
    ASSERT_EQ(chat->resultList().size(), 3);
    // The remaining first row is the time row above the recalled message.
    EXPECT_EQ(chat->resultList().first()->data->msgType, -1);
    EXPECT_EQ(chat->resultList().at(1)->data, sent);
    EXPECT_TRUE(storedMessages(u"old-1"_s).isEmpty());

    // Deleting the newest gives the list row the one before it.
    chat->deleteChatMsg(second->msgId);
    // Only the time row and the recalled message remain.
    EXPECT_EQ(chat->resultList().size(), 2);
    EXPECT_TRUE(storedMessages(second->msgId).isEmpty());
    // The list row falls back to the message before the deleted one, which is the recalled one, so
    // it shows its tip and status 1.
    EXPECT_EQ(row(chat->chatId())->lastMsg, u"你撤回了一条消息"_s);
    EXPECT_EQ(row(chat->chatId())->lastMsgStatus, 1);
}

TEST_F(ChatActionsTest, ARecallOutsideTheWindowIsRefusedAndChangesNothing)
{
    // A window of 0 ms puts every recall outside it; set before login so it applies to this
    // session.
    platform.setEnvironment(u"ZANTO_RECALL_WINDOW_MS"_s, u"0"_s);
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    RawPeer peer;
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->isVisible(); }, 10000));
    const ZantoChatMsgDataPtr sent = sendText(chat, u"太晚了"_s);
    ASSERT_TRUE(waitUntil([&] { return sent->status == 1; }, 10000));
    // A snapshot of the stored body, so a refused recall can be shown to have left it byte for
    // byte the same.
    const QString storedBefore = storedMessages(sent->msgId).first()->extJson;

    chat->recallChatMsg(sent->msgId);
    // The refusal comes back as a toast, found by a phrase in its detail text.
    ASSERT_TRUE(waitUntil([] { return toastTexts().join(u"|"_s).contains(u"不能撤回"_s); }, 10000));
    EXPECT_FALSE(sent->isCancelMessage);
    EXPECT_TRUE(sent->msgTip.isEmpty());
    EXPECT_EQ(storedMessages(sent->msgId).first()->extJson, storedBefore);
    EXPECT_EQ(row(chat->chatId())->lastMsg, u"太晚了"_s);
    // The peer got no recall notice.
    EXPECT_TRUE(recallOf(peer, sent->msgId).isEmpty());

    // Offline, a confirmed resend only says so.
    control->httpPost(u"/test/setReply"_s,
                      {{u"path"_s, u"/msg/sendSingleChatMessage.htm"_s},
                       {u"body"_s, QJsonObject{{u"success"_s, 0}, {u"message"_s, u"服务繁忙"_s}}},
                       {u"times"_s, 1}});
    // The platform fails this one send once; the message ends with status 2.
    const ZantoChatMsgDataPtr failed = sendText(chat, u"没发出去"_s);
    ASSERT_TRUE(waitUntil([&] { return failed->status == 2; }, 10000));
    // Send requests are counted before the resend so it can be shown that none went out.
    const int sends = control->requestCount(u"/msg/sendSingleChatMessage.htm"_s);
    // The app's own network switch is turned off, so the resend is stopped before any request is
    // made.
    ZantoRuntimeState::setNetworkEnabled(false);
    chat->showResendAlert(failed->msgId);
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    // Confirming with no network gives only a toast.
    ASSERT_TRUE(ZantoPlatform::AlertController::visibleAlerts().first()->tapButton(u"确定"_s));
    ASSERT_TRUE(waitUntil([] { return toastTexts().join(u"|"_s).contains(u"没有网络连接，请连接网络"_s); }, 10000));
    ZantoRuntimeState::setNetworkEnabled(true);
    // The message keeps its failed status.
    EXPECT_EQ(failed->status, 2);
    EXPECT_EQ(control->requestCount(u"/msg/sendSingleChatMessage.htm"_s), sends);
}

// The recall is refused before anything changes: neither the row nor the store is marked.
TEST_F(ChatActionsTest, AnOrdinaryMemberMayNotRecallAnothersMessage)
{
    // The owner in g2001 is the one allowed to recall an administrator's message, so a member's
    // refusal here is what makes the two cases differ.
    ASSERT_TRUE(loginAs(u"qev1001"_s)); // an ordinary member of g2002
    ZantoChatViewController *group = push(u"groupChat"_s, u"g2002"_s, u"全员群"_s);
    ASSERT_TRUE(waitUntil([&] { return group->inputBoxView()->isVisible(); }, 10000));
    const QString theirId = sendToGroup(u"qev1002"_s, u"g2002"_s, u"群主的话"_s);
    ASSERT_TRUE(waitUntil([&] { return findRow(group, theirId) != nullptr; }, 10000));

    group->recallChatMsg(theirId);
    // The refusal comes back as a permission toast.
    ASSERT_TRUE(waitUntil([] { return toastTexts().join(u"|"_s).contains(u"没有权限"_s); }, 10000));
    EXPECT_FALSE(findRow(group, theirId)->isCancelMessage);
    // EXPECT_NE is used because a body that was never recalled may lack the field altogether.
    EXPECT_NE(storedBody(theirId).value(u"isCancelMessage"_s).toInt(), 1);
}

namespace {

// Builds a stored message for the chat with qev1002, whichever way from and to point; status
// defaults to 1 and the body is compact JSON text in extJson.
ZantoMessageDataPtr storedChat(const QString &id, const QString &from, const QString &to, const QDateTime &time,
                               const QJsonObject &body, qint64 status = 1)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->msgId = id;
    // The chat id is always the one for qev1002, so every message in the batch lands in the same
    // conversation.
    m->chatId = ZantoChatListDataMng::getChatListId(m->userId, 0, u"qev1002"_s, 0);
    m->sendObjId = from;
    m->receiveId = to;
    m->sendTime = time;
    m->status = status;
    m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return m;
}

} // namespace

// Fills one conversation with pictures, a file, voices and quotes, then drives taps on each of
// them.
TEST_F(ChatActionsTest, TapsOpenPicturesFilesProfilesAndPlayVoices)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    // Playback goes through the fixture player; the guard puts the default factory back on any
    // exit.
    ZantoPlatform::AudioPlayer::setFactory([] { return std::make_unique<ZantoPlatform::AudioFixturePlayer>(); });
    const auto restore = qScopeGuard([] { ZantoPlatform::AudioPlayer::setFactory({}); });
    // The router is installed so that tapping the file row can push a page.
    ZantoPageRouter::install();
    ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(0);

    const QString own = ZantoRuntimeState::qevUserId();
    // Picture and voice URLs point at the platform's HTTP server.
    const QString files = platform.httpBase() + u"/files/"_s;
    const QString chatDir = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    // Writes 2 s of a 440 Hz tone, 16000 samples at 8000 per second with amplitude 6000, as AMR
    // and returns its path; this matches the duration 2 stored with each voice.
    const auto writeAmr = [&chatDir](const QString &name) {
        QVector<qint16> pcm(8000 * 2);
        for (qsizetype i = 0; i < pcm.size(); ++i)
            pcm[i] = qint16(6000 * std::sin(2 * M_PI * 440 * double(i) / 8000.0));
        QFile f(chatDir + u"/"_s + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ZantoPlatform::AudioAmrCodec::encode(pcm));
        return f.fileName();
    };
    {
        // Five bytes, matching the "5B" stored with the file message.
        QFile doc(chatDir + u"/notes.txt"_s);
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write("notes");
    }

    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    // A message pages back, quoted by the newest one: further back than the
    // pages read ahead of a reader going up.
    QDateTime t = QDateTime::currentDateTime().addSecs(-9000);
    // orig-1 sits 9000 s back; the 120 fillers after it, 60 s apart, end 1800 s back, which leaves
    // it 121 messages behind the newer block.
    batch.append({storedChat(u"orig-1"_s, u"qev1002"_s, own, t, {{u"msgType"_s, 1}, {u"msgText"_s, u"原话"_s}}),
                  {u"singleChat"_s}});
    for (int i = 0; i < 120; ++i)
        batch.append({storedChat(u"fill-%1"_s.arg(i), own, u"qev1002"_s, t = t.addSecs(60),
                                 {{u"msgType"_s, 1}, {u"msgText"_s, u"第%1句"_s.arg(i)}}),
                      {u"singleChat"_s}});
    // Restarts the clock at 600 s back for the block that loads first, with each row 10 s after
    // the last.
    t = QDateTime::currentDateTime().addSecs(-600);
    // Six pictures, p0 to p5; only pic-1 is stored as recalled, so the viewer should collect five.
    for (int i = 0; i < 6; ++i) {
        QJsonObject body{{u"msgType"_s, 2}, {u"pic"_s, files + u"p%1.jpg"_s.arg(i)}, {u"picsTip"_s, u"120,90"_s}};
        if (i == 1) {
            body.insert(u"isCancelMessage"_s, 1);
            body.insert(u"changeLastMsg"_s, u"李四撤回了一条消息"_s);
        }
        batch.append({storedChat(u"pic-%1"_s.arg(i), u"qev1002"_s, own, t = t.addSecs(10), body), {u"singleChat"_s}});
    }
    batch.append({storedChat(u"doc-1"_s, own, u"qev1002"_s, t = t.addSecs(10),
                             {{u"msgType"_s, 5}, {u"fileName"_s, u"notes.txt"_s}, {u"fileType"_s, u"txt"_s},
                              {u"fileSize"_s, u"5B"_s}, {u"fileUrl"_s, chatDir + u"/notes.txt"_s}}),
                  {u"singleChat"_s}});
    // Two own voices whose sound files are local AMR files.
    for (const QString id : {u"voice-a"_s, u"voice-b"_s})
        batch.append({storedChat(id, own, u"qev1002"_s, t = t.addSecs(10),
                                 {{u"msgType"_s, 3}, {u"sound"_s, writeAmr(id + u".amr"_s)}, {u"duration"_s, 2}}),
                      {u"singleChat"_s}});
    // A peer's voice comes from the server.
    QFile peerVoice(writeAmr(u"peer.amr"_s));
    ASSERT_TRUE(peerVoice.open(QIODevice::ReadOnly));
    // Serves voice-c's AMR bytes as base64 for up to 5 requests, enough for the repeated taps
    // below.
    control->httpPost(u"/test/setReply"_s,
                      {{u"path"_s, u"/files/voice-c.amr"_s}, {u"status"_s, 200},
                       {u"bodyBase64"_s, QString::fromLatin1(peerVoice.readAll().toBase64())},
                       {u"contentType"_s, u"audio/amr"_s}, {u"times"_s, 5}});
    // Stored with status 0, which playing changes to 1.
    batch.append({storedChat(u"voice-c"_s, u"qev1002"_s, own, t = t.addSecs(10),
                             {{u"msgType"_s, 3}, {u"sound"_s, files + u"voice-c.amr"_s}, {u"duration"_s, 2}}, 0),
                  {u"singleChat"_s}});
    // An own voice that failed to send.
    batch.append({storedChat(u"voice-f"_s, own, u"qev1002"_s, t = t.addSecs(10),
                             {{u"msgType"_s, 3}, {u"sound"_s, writeAmr(u"voice-f.amr"_s)}, {u"duration"_s, 2}}, 2),
                  {u"singleChat"_s}});
    // A reply quoting a picture.
    const QJsonObject quotedPic{{u"isSender"_s, 0}, {u"senderNickName"_s, u"李四"_s}, {u"msgType"_s, 2},
                                {u"pic"_s, files + u"p0.jpg"_s}, {u"picsTip"_s, u"120,90"_s}};
    // Quotes pic-0 and carries that picture's JSON as text, which is what the quote picture view
    // opens.
    batch.append({storedChat(u"quote-pic"_s, own, u"qev1002"_s, t = t.addSecs(10),
                             {{u"msgType"_s, 1}, {u"msgText"_s, u"这张"_s}, {u"isQuoteMessage"_s, 1},
                              {u"extActionMsgId"_s, u"pic-0"_s},
                              {u"extChatMsgData"_s,
                               QString::fromUtf8(QJsonDocument(quotedPic).toJson(QJsonDocument::Compact))}}),
                  {u"singleChat"_s}});
    const QJsonObject quotedOrig{{u"isSender"_s, 0}, {u"senderNickName"_s, u"李四"_s}, {u"msgType"_s, 1},
                                 {u"msgText"_s, u"原话"_s}};
    // Quotes orig-1, which is not among the rows loaded at first.
    batch.append({storedChat(u"quote-1"_s, own, u"qev1002"_s, t = t.addSecs(10),
                             {{u"msgType"_s, 1}, {u"msgText"_s, u"回复原话"_s}, {u"isQuoteMessage"_s, 1},
                              {u"extActionMsgId"_s, u"orig-1"_s},
                              {u"extChatMsgData"_s,
                               QString::fromUtf8(QJsonDocument(quotedOrig).toJson(QJsonDocument::Compact))}}),
                  {u"singleChat"_s}});
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    // Waits until the newer block, which includes voice-c, has loaded.
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(u"voice-c"_s) >= 0; }, kGenerousWaitMs));

    // The third of five pictures (the recalled one is not among them).
    ZantoChatTableViewCell *picRow = visibleRow(chat, u"pic-3"_s);
    ASSERT_TRUE(picRow);
    tap(picRow->picView());
    auto *browser = qobject_cast<QxPhotoBrowser *>(chat->photoBrowser());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->photos().size(), 5);
    EXPECT_EQ(browser->currentPhotoIndex(), 2);
    EXPECT_EQ(browser->photos().at(2)->info.value(u"smallPicUrl"_s).toString(), files + u"p3.jpg"_s);

    // A tap on the viewer closes it; a quoted picture opens it on that one
    // picture.
    const QPointer<ZantoPlatform::ViewController> first = chat->photoBrowser();
    UiTest::tapAt(first->view());
    ASSERT_TRUE(waitUntil([&] { return !first || !first->view()->isVisible(); }, kGenerousWaitMs));
    ZantoChatTableViewCell *quotePicRow = visibleRow(chat, u"quote-pic"_s);
    ASSERT_TRUE(quotePicRow);
    tap(quotePicRow->quotePicView());
    // A new viewer is expected, not the first one reopened.
    ASSERT_TRUE(waitUntil([&] { return chat->photoBrowser() && chat->photoBrowser() != first; }, kGenerousWaitMs));
    browser = qobject_cast<QxPhotoBrowser *>(chat->photoBrowser());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->photos().size(), 1);
    EXPECT_EQ(browser->photos().first()->info.value(u"smallPicUrl"_s).toString(), files + u"p0.jpg"_s);
    const QPointer<ZantoPlatform::ViewController> second = chat->photoBrowser();
    UiTest::tapAt(second->view());
    ASSERT_TRUE(waitUntil([&] { return !second || !second->view()->isVisible(); }, kGenerousWaitMs));

    // A received voice plays and becomes played; a second tap stops it;
    // another voice stops the first.
    ZantoChatTableViewCell *voiceC = visibleRow(chat, u"voice-c"_s);
    ASSERT_TRUE(voiceC);
    tap(voiceC->getVoiceButton());
    // Playback is asynchronous, so it is polled for.
    ASSERT_TRUE(waitUntil([&] { return chat->isPlaying(); }, kGenerousWaitMs));
    EXPECT_EQ(chat->soundMsgId(), u"voice-c"_s);
    // Playing a received voice stores it as played (status 1) and hides its unread mark.
    EXPECT_EQ(storedMessages(u"voice-c"_s).first()->status, 1);
    EXPECT_FALSE(voiceC->unreadView()->isVisible());
    tap(voiceC->getVoiceButton());
    // Stopping on the second tap takes effect at once, with no wait.
    EXPECT_FALSE(chat->isPlaying());
    ZantoChatTableViewCell *voiceA = visibleRow(chat, u"voice-a"_s);
    tap(voiceA->getVoiceButton());
    ASSERT_TRUE(waitUntil([&] { return chat->isPlaying(); }, kGenerousWaitMs));
    ZantoChatTableViewCell *voiceB = visibleRow(chat, u"voice-b"_s);
    tap(voiceB->getVoiceButton());
    // Tapping voice-b while voice-a plays switches playback to voice-b.
    ASSERT_TRUE(waitUntil([&] { return chat->isPlaying() && chat->soundMsgId() == u"voice-b"_s; }, kGenerousWaitMs));
    chat->stopPlay(true);

    // Tapping one's own failed voice plays it but leaves it failed, with its
    // resend button; only a received voice becomes played.
    ZantoChatTableViewCell *voiceF = visibleRow(chat, u"voice-f"_s);
    ASSERT_TRUE(voiceF);
    // The resend button is visible before the tap, so the later check shows the tap did not remove
    // it.
    ASSERT_TRUE(voiceF->resendButton()->isVisible());
    tap(voiceF->getVoiceButton());
    ASSERT_TRUE(waitUntil([&] { return chat->isPlaying() && chat->soundMsgId() == u"voice-f"_s; }, kGenerousWaitMs));
    // Playing an own failed voice leaves status 2 both on the row and in the store.
    EXPECT_EQ(findRow(chat, u"voice-f"_s)->status, 2);
    EXPECT_EQ(storedMessages(u"voice-f"_s).first()->status, 2);
    EXPECT_TRUE(visibleRow(chat, u"voice-f"_s)->resendButton()->isVisible());
    chat->stopPlay(true);

    // The avatar asks the host for the profile (inner action 3).
    const int actions = host->count(u"innerActionClick"_s);
    tap(visibleRow(chat, u"pic-0"_s)->headView());
    ASSERT_TRUE(host->waitFor(u"innerActionClick"_s, actions + 1, kGenerousWaitMs));
    // The avatar tap is reported as inner action 3.
    EXPECT_EQ(host->last(u"innerActionClick"_s).number, 3);

    // A quote of a message pages back loads up to it and scrolls to it.
    ASSERT_LT(chat->getMsgDataIndexByMsgId(u"orig-1"_s), 0);
    ZantoChatTableViewCell *quoteRow = visibleRow(chat, u"quote-1"_s);
    ASSERT_TRUE(quoteRow);
    // The tap on the quote's text loads older pages until the quoted message is among the rows.
    tap(quoteRow->quoteWordLabel());
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(u"orig-1"_s) >= 0; }, kGenerousWaitMs));
    // A cell for that row in section 0 means the table has scrolled it into view.
    ASSERT_TRUE(waitUntil([&] {
        return chat->chatTableView()->cellForRow({0, int(chat->getMsgDataIndexByMsgId(u"orig-1"_s))}) != nullptr;
    }, kGenerousWaitMs));

    // The file opens in the document preview.
    tap(visibleRow(chat, u"doc-1"_s)->docView());
    // The preview is pushed onto the host navigation controller, so the top controller stops being
    // the chat.
    ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() != chat; }, kGenerousWaitMs));
    // Clears the test setting made at the start of this test.
    ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(std::nullopt);
}
