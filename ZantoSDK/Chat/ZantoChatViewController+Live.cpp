// Live updates while the screen is open: new, sent, failed and recalled
// messages, group changes, the unread reset and the dissolved group.
#include "Chat/ZantoChatViewController.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoFaceUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSoundUtil.h"
#include "Messages/Names/ZantoSenderNames.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"

#if __has_include("Messages/Rows/ZantoChatTableViewCell.h")
#include "Messages/Rows/ZantoChatTableViewCell.h"
// Defined only when __has_include finds the row cell header; without it both the include and this
// flag are skipped, so the file still builds.
#define ZANTO_CHAT_HAS_ROW_VIEW 1
#endif

#include <QtCore/QPointer>
#include <QtCore/QTimer>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;

namespace {

// Runs `block` after `seconds` on the GUI thread (at once for 0 or less),
// while `context` lives.
void runAfter(QObject *context, double seconds, std::function<void()> block)
{
    // Seconds become whole milliseconds by truncation: 0.25 gives 250 ms and 0.0004 gives 0 ms,
    // which still goes through the timer and so runs later. A delay of 0 or less runs the block at
    // once, inside the caller. With context as the receiver, the timer drops the call if context
    // is destroyed first.
    if (seconds > 0)
        QTimer::singleShot(int(seconds * 1000), context, std::move(block));
    else
        block();
}

} // namespace

// The payload's noticeType picks the handler. A payload that is not a map, or an unlisted type,
// reloads the local page. The listed types update single rows or the group's state. Example:
// {noticeType: 2, msgId, msgTime} sets that message to status 1 and redraws its row only if the
// table lists it.
void ZantoChatViewController::onReceiveChatChangedNotification(const ZantoPlatform::Notification &notification)
{
    if (notification.object.typeId() != QMetaType::QVariantMap) {
        loadLocalData(true, false, QString());
        return;
    }
    const QVariantMap info = notification.object.toMap();
    const qint64 noticeType = ZantoValueCoerce::toInteger(info.value(u"noticeType"_s));
    // The date helper gives an invalid QDateTime for a nil field, so refreshChatMsgStatus gets no
    // time instead of a parsed default.
    const auto text = [&info](const char *key) { return ZantoValueCoerce::toText(info.value(QString::fromLatin1(key))); };
    const auto date = [&info](const char *key) {
        const QVariant value = info.value(QString::fromLatin1(key));
        return ZantoValueCoerce::isNil(value) ? QDateTime() : ZantoDateUtil::toDate(value);
    };
    // Delayed work captures this QPointer, not this, so a screen closed during the delay skips the
    // call instead of touching freed memory.
    const QPointer<ZantoChatViewController> self(this);
    switch (noticeType) {
    // New message: handled after delayTime seconds, or at once when that is 0 or less.
    case 1: {
        const QString chatId = text("chatId");
        const QString msgId = text("msgId");
        runAfter(this, ZantoValueCoerce::toDouble(info.value(u"delayTime"_s)), [self, chatId, msgId] {
            if (self)
                self->receiveNewMsgData(chatId, msgId);
        });
        break;
    }
    case 2: {
        // A negative index means no row holds the message, so nothing is redrawn.
        const qint64 index = refreshChatMsgStatus(text("msgId"), 1, false, date("msgTime"), QString(), QString());
        if (index >= 0)
            reloadAtIndex(index);
        break;
    }
    case 3: {
        const qint64 status = ZantoValueCoerce::toInteger(info.value(u"msgStatus"_s));
        const QString tip = text("tipMsg");
        // Status 1 also passes newMsgId to refreshChatMsgStatus. Other statuses without a tip
        // redraw the row found.
        if (status == 1) {
            const qint64 index =
                refreshChatMsgStatus(text("msgId"), 1, false, date("msgTime"), text("newMsgId"), QString());
            if (index >= 0)
                reloadAtIndex(index);
        } else if (tip.isEmpty()) {
            const qint64 index = refreshChatMsgStatus(text("msgId"), status, false, date("msgTime"), QString(), QString());
            if (index >= 0)
                reloadAtIndex(index);
        } else {
            // With a tip, the call takes true and the tip text, and its index is not used for a
            // reload here.
            refreshChatMsgStatus(text("msgId"), status, true, date("msgTime"), QString(), tip);
        }
        break;
    }
    case 4:
        // The empty check keeps a one-to-one chat, whose m_groupId is empty, from matching a
        // notice that has no groupId.
        if (text("groupId") == m_groupId && !m_groupId.isEmpty()) {
            const QVariant name = info.value(u"groupName"_s);
            // Only fields present in the payload overwrite: a nil groupName or groupLogo leaves
            // the current value.
            if (!ZantoValueCoerce::isNil(name)) {
                m_toNickName = ZantoValueCoerce::toText(name);
                setNavigationItemTitle();
            }
            // needNotice adds a tip row with the new name through receiveGroupNoticeData, dated by
            // sendTime.
            if (ZantoValueCoerce::toBool(info.value(u"needNotice"_s)))
                receiveGroupNoticeData(text("msgId"), u"你修改群名称为 “%1”"_s.arg(ZantoDisplayText::name(m_toNickName)),
                                       info.value(u"sendTime"_s));
            const QVariant logo = info.value(u"groupLogo"_s);
            if (!ZantoValueCoerce::isNil(logo))
                m_logoUrl = ZantoValueCoerce::toText(logo);
        }
        break;
    case 5:
        if (text("groupId") == m_groupId && !m_groupId.isEmpty()) {
            // Reloads the group's auth config after delayTime seconds, only for the open group.
            runAfter(this, ZantoValueCoerce::toDouble(info.value(u"delayTime"_s)), [self] {
                if (self)
                    self->loadGroupAuthConfig(true);
            });
        }
        break;
    case 6:
        if (text("chatId") == m_chatId)
            setSilentData();
        break;
    case 7:
        // The chat check happens inside receiveRecallMsgData.
        receiveRecallMsgData(text("chatId"), text("msgId"), text("changeLastMsg"));
        break;
    case 8:
        if (text("groupId") == m_groupId && !m_groupId.isEmpty())
            receiveGroupAnnounceData(text("msgId"), text("announce"), info.value(u"sendTime"_s));
        break;
    case 9:
        if (text("groupId") == m_groupId && !m_groupId.isEmpty())
            receiveGroupNoticeData(text("msgId"), text("notice"), info.value(u"sendTime"_s));
        break;
    case kSentElsewhereNotice:
        receiveSentElsewhere(text("chatId"), text("msgId"));
        break;
    default:
        loadLocalData(true, false, QString());
        break;
    }
}

// Only a message for this chat is read from the store and added. Other chats just sound, with
// false passed to playChatSound.
void ZantoChatViewController::receiveNewMsgData(const QString &chatId, const QString &msgId)
{
    if (chatId != m_chatId) {
        ZantoSoundUtil::sharedInstance()->playChatSound(false);
        return;
    }
    ZantoSoundUtil::sharedInstance()->playChatSound(true);
    // In a found-message window the id is counted only once, even if the notice repeats.
    if (m_newerPending) {
        // The newest messages are not loaded (opened at a found message):
        // the badge counts it; its page comes when the reader gets there.
        if (!m_newMsgArray.contains(msgId))
            m_newMsgArray.append(msgId);
        setNewMsgView();
        updateChatNum(true);
        return;
    }
    // Distance from the bottom is content height minus offset minus table height. Example: content
    // 2000, offset 1400, height 580 gives 20, which followNewMessage still treats as at the
    // bottom.
    ZantoPlatform::TableView *table = m_chatTableView;
    // A scroll still running towards the newest row counts as there: in a
    // burst the next message comes before it arrives.
    const double distance = table && !m_scrollingToBottom
                                ? table->contentSize().height() - table->contentOffset().y() - table->height()
                                : 0;
    const ZantoChatMsgDataPtr message =
        ZantoMessageDataMng::shareMessageDataMng()->getChatMessageByMsgId(msgId, m_fromUserType);
    // A notice with no stored message adds no row and changes no count.
    if (!message) {
        ZLOG_WARN(u"收到的新消息在本地找不到:%1"_s.arg(msgId));
        return;
    }
    // Stored before the screen read its page (the notice may come a channel
    // list later): the page holds it already.
    if (listsMessage(msgId)) {
        ZLOG_DEBUG(u"新消息已在页中:%1"_s.arg(msgId));
        announceNewMessage(*message);
        updateChatNum(true);
        return;
    }
    // New messages go at the front of m_msgDataList, as newer pages do in appendNewerPage.
    m_msgDataList.prepend(message);
    // loadAroundMessage empties this set when it replaces the window.
    m_liveMsgIds.insert(msgId);
    // Where the reader was before the row came decides, once the row is
    // there (a group's row waits for its sender's name): at the bottom the
    // table follows it, further up the badge counts it.
    const QPointer<ZantoChatViewController> self(this);
    // distance is captured before the row is added, so the taller content cannot push it past the
    // threshold.
    addNewChatMsgItem(message, [self, message, distance] {
        if (!self)
            return;
        self->followNewMessage(message, distance);
        self->announceNewMessage(*message);
    });
    updateChatNum(true);
}

// Sets the accessible name on a hidden notification widget for a screen reader. Own messages and a
// screen whose view is not loaded are skipped.
void ZantoChatViewController::announceNewMessage(const ZantoChatMsgData &message)
{
    if (message.isSender || !isViewLoaded())
        return;
    QString content;
    // Types 2, 3 and 5 get a fixed label, with duration or file name. Any other type speaks its
    // cut text through the face util, and empty content says nothing.
    switch (message.msgType) {
    case 2:
        content = u"图片"_s;
        break;
    case 3:
        content = u"语音 %1秒"_s.arg(message.duration);
        break;
    case 5:
        content = u"文件 %1"_s.arg(message.docName);
        break;
    default:
        content = ZantoFaceUtil::sharedFaceUtil()->spokenText(ZantoDisplayText::cut(message.msgText));
        break;
    }
    if (content.isEmpty())
        return;
    const QString sender = ZantoDisplayText::name(message.senderNickName);
    auto *status = view()->findChild<QWidget *>(u"newMessageStatus"_s, Qt::FindDirectChildrenOnly);
    if (!status) {
        // A dot nobody sees, that no tap or Tab reaches: a notification a
        // screen reader presents each time it shows.
        status = new QWidget(view());
        status->setObjectName(u"newMessageStatus"_s);
        status->setAttribute(Qt::WA_TransparentForMouseEvents);
        status->setFocusPolicy(Qt::NoFocus);
        status->setGeometry(0, 0, 1, 1);
        ZantoPlatform::Accessibility::setRole(status, QAccessible::Notification);
    }
    // Without this hide the widget stays visible, so no new show happens and a second message
    // would not be presented.
    status->hide();
    // Example: sender A with a picture gives "A：图片". With no sender name, the content alone is
    // used.
    status->setAccessibleName(sender.isEmpty() ? content : sender + u"："_s + content);
    status->show();
}

// Unlike receiveNewMsgData, there is no sound, no badge and no count update, and the table always
// scrolls to the newest row.
void ZantoChatViewController::receiveSentElsewhere(const QString &chatId, const QString &msgId)
{
    // The sending screen lists it already.
    if (chatId != m_chatId || listsMessage(msgId))
        return;
    const ZantoChatMsgDataPtr message =
        ZantoMessageDataMng::shareMessageDataMng()->getChatMessageByMsgId(msgId, m_fromUserType);
    if (!message) {
        ZLOG_WARN(u"另一页面发送的消息在本地找不到:%1"_s.arg(msgId));
        return;
    }
    m_msgDataList.prepend(message);
    m_liveMsgIds.insert(msgId);
    const QPointer<ZantoChatViewController> self(this);
    addNewChatMsgItem(message, [self] {
        if (self)
            self->scrollTableViewToBottom();
    });
}

// The view stays put and the badge counts the message only when the reader was over 20 px from the
// bottom, the content is taller than the table and the last row is not visible. Otherwise the
// table scrolls to the bottom. An @ message also joins m_atMessageIds.
void ZantoChatViewController::followNewMessage(const ZantoChatMsgDataPtr &message, double distance)
{
    ZantoPlatform::TableView *table = m_chatTableView;
    if (!table)
        return;
    if (distance > 20 && table->contentSize().height() > table->height()) {
        // An empty m_resultList gives row -1, which no visible row matches, so the message is
        // counted in the badge.
        const bool lastVisible =
            table->indexPathsForVisibleRows().contains(IndexPath{0, int(m_resultList.size()) - 1});
        if (!lastVisible) {
            m_newMsgArray.append(message->msgId);
            setNewMsgView();
            if (message->isAtMessage) {
                m_atMessageIds.append(message->msgId);
                setAtViewLocation();
            }
        }
    } else {
        scrollTableViewToBottom();
    }
}

// appended runs only when a row was actually added. A message whose row already exists adds
// nothing and calls nothing.
void ZantoChatViewController::addNewChatMsgItem(const ZantoChatMsgDataPtr &message, std::function<void()> appended)
{
    if (!m_isQEVGroup) {
        ZantoChatCellDataList rows;
        if (rowsHoldMessage(message->msgId))
            return;
        addChatMsgItem(message, std::nullopt, std::nullopt, rows);
        appendRows(rows, false);
        if (appended)
            appended();
        return;
    }
    const QPointer<ZantoChatViewController> self(this);
    // No window generation is passed here, unlike loadNewerPage. The rowsHoldMessage check inside
    // append keeps a rebuilt table from getting the row twice.
    ZantoSenderNames::lookUp(
        {message}, this, nullptr, [self, message, appended](const ZantoQEVUserDict &users) {
            const auto append = [self, message, users, appended](const std::optional<QMap<QString, QString>> &quoted) {
                if (!self)
                    return;
                // The rows were rebuilt while the sender was looked up: the
                // message may have a row already.
                if (self->rowsHoldMessage(message->msgId))
                    return;
                ZantoChatCellDataList rows;
                self->addChatMsgItem(message, users, quoted, rows);
                self->appendRows(rows, false);
                if (appended)
                    appended();
            };
            // A quote whose quoted message is not attached is fetched by id from the group's
            // messages, and append receives the result as the quoted map. Otherwise append runs at
            // once with no quote.
            if (message->isQuoteMessage && !message->extChatMsgData && !message->extActionMsgId.isEmpty()) {
                ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMsgById(
                    self->m_groupId, 0, {message->extActionMsgId}, self->ownId(), false, append);
                return;
            }
            append(std::nullopt);
        });
}

void ZantoChatViewController::receiveRecallMsgData(const QString &chatId, const QString &extActionMsgId,
                                                   const QString &changeLastMsg)
{
    if (chatId != m_chatId)
        return;
    // Linear scan; only the first row with that msgId is changed.
    for (qsizetype i = 0; i < m_resultList.size(); ++i) {
        const ZantoChatCellDataPtr &cell = m_resultList.at(i);
        if (!cell->data || cell->data->msgId != extActionMsgId)
            continue;
        cell->data->msgTip = changeLastMsg;
        cell->data->isCancelMessage = true;
        // relayout runs before reloadAtIndex, so the reload uses the cell data recomputed for the
        // recall tip.
        relayout(cell);
        reloadAtIndex(i);
        return;
    }
}

void ZantoChatViewController::receiveGroupAnnounceData(const QString &msgId, const QString &announce,
                                                       const QVariant &sendTime)
{
    // An announcement without an id is dropped, while a notice below gets a fresh UUID instead.
    if (msgId.isEmpty())
        return;
    ZantoChatMsgDataPtr message = getChatMsgData(ZantoMsgType::Announcement);
    message->status = 1;
    message->msgTime = ZantoValueCoerce::isNil(sendTime) ? ZantoDateUtil::now() : ZantoDateUtil::toDate(sendTime);
    message->msgText = announce;
    message->msgId = msgId;
    // sequence takes the msgId, as in receiveGroupNoticeData.
    message->sequence = msgId;
    saveChatMsgData(message, {});
}

void ZantoChatViewController::receiveGroupNoticeData(const QString &msgId, const QString &notice,
                                                     const QVariant &sendTime)
{
    const QString id = msgId.isEmpty() ? ZantoStringUtil::getUUID() : msgId;
    ZantoChatMsgDataPtr message = getChatMsgData(ZantoMsgType::Tip);
    message->status = 1;
    message->msgTime = ZantoValueCoerce::isNil(sendTime) ? ZantoDateUtil::now() : ZantoDateUtil::toDate(sendTime);
    message->msgText = notice;
    message->msgTip = notice;
    message->msgId = id;
    message->sequence = id;
    saveChatMsgData(message, {});
}

void ZantoChatViewController::onReceiveGroupInfoChangedNotification(const ZantoPlatform::Notification &notification)
{
    // Changes for another group are ignored. For this group a server refresh is requested, and its
    // result is not used here.
    const QString groupId = ZantoValueCoerce::toText(notification.object.toMap().value(u"groupId"_s));
    if (groupId.isEmpty() || groupId != m_groupId)
        return;
    ZantoHttpRequestUtil::getGroupInfoToServer(m_groupId, false, m_chatId, true,
                                               [](bool, const ZantoGroupDataPtr &, bool) {});
}

void ZantoChatViewController::updateChatNum(bool isNewMsg)
{
    updateSessionNum(isNewMsg);
}

// isNewMsg false is the opening pass. Only that pass merges @ ids, records m_openUnread and asks
// the server whether the group is gone.
void ZantoChatViewController::updateSessionNum(bool isNewMsg)
{
    ZantoChatListDataMng *chats = ZantoChatListDataMng::sharedChatListDataMng();
    const ZantoChatListDataPtr row = chats->getChatList(ownId(), m_chatId);
    if (!row) {
        // Opened from a route that made no list row: the platform still
        // tells whether the group is gone.
        if (!isNewMsg)
            adjustGroupDestory(nullptr, false);
        return;
    }
    if (!row->atMessageId.isEmpty()) {
        chats->modifyChatListAtMsgId(ownId(), m_chatId, QString());
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
        if (!isNewMsg) {
            // Ids are stored comma-separated: "a,,b" adds a and b, and skips ids already held.
            for (const QString &id : row->atMessageId.split(u',')) {
                if (!id.isEmpty() && !m_atMessageIds.contains(id))
                    m_atMessageIds.append(id);
            }
            setAtViewLocation();
        }
    }
    const qint64 unread = row->newMsgNum;
    // m_openUnread is taken only on the opening pass, and only until the unread divider is
    // resolved. A negative count becomes 0.
    if (!isNewMsg && !m_unreadResolved)
        m_openUnread = qMax<qint64>(0, unread);
    // The list row's count is reset to 0 and the list is told which chat changed.
    if (unread != 0) {
        chats->modifyChatListMsgNum(ownId(), m_chatId, 0);
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification,
                                              QVariantMap{{u"noticeType"_s, 1}, {u"chatId"_s, m_chatId}});
        // Only for a chat that is not silent is the session total lowered by this chat's unread.
        // Example: session 12, chat 5 gives 7; session 3, chat 5 gives 0.
        if (!socketServer()->isChatSilent(m_chatId)) {
            ZantoSessionDataMng *sessions = ZantoSessionDataMng::sharedSessionDataMng();
            const QString sessionId = ZantoSessionDataMng::getSessionId(ownId(), row->sessionType);
            if (const ZantoSessionDataPtr session = sessions->getSession(ownId(), sessionId)) {
                // A count that went out of step with its conversations never
                // goes below zero.
                const qint64 left = qMax<qint64>(0, session->newMsgNum - unread);
                if (sessions->modifySessionMsgNum(ownId(), sessionId, left, true))
                    ZantoCommonUtil::postNotificationName(ZantoIndexSessionChangedNotification, sessionId);
            }
        }
    }
    // Runs after the counts are reset, including on new messages, so a dissolved status in the row
    // is seen at once.
    adjustGroupDestory(row, isNewMsg);
}

// Only groups are checked. A row whose lastMsgStatus is 10 or more alerts at once. Otherwise the
// server is asked only on the opening pass.
void ZantoChatViewController::adjustGroupDestory(const ZantoChatListDataPtr &row, bool isNewMsg)
{
    if (!m_isQEVGroup)
        return;
    if (row && row->lastMsgStatus >= 10) {
        alertGroupDestory(row);
        return;
    }
    if (!isNewMsg)
        groupDestoryToServer(row);
}

void ZantoChatViewController::groupDestoryToServer(const ZantoChatListDataPtr &row)
{
    const QPointer<ZantoChatViewController> self(this);
    // Alerts only when the screen still lives, the request succeeded and the server reports the
    // group deleted.
    ZantoHttpRequestUtil::getGroupInfoToServer(m_groupId, false, m_chatId, true,
                                               [self, row](bool success, const ZantoGroupDataPtr &, bool deleted) {
                                                   if (self && success && deleted)
                                                       self->alertGroupDestory(row);
                                               });
}

void ZantoChatViewController::alertGroupDestory(const ZantoChatListDataPtr &row)
{
    // One alert at a time: a second notice while it shows adds nothing.
    if (m_groupDestoryAlerted)
        return;
    m_groupDestoryAlerted = true;
    // The alert covers the window the screen shows in: a screen still being
    // opened has none yet and shows it once it has appeared.
    const QWidget *root = viewIfLoaded();
    if (!root || !root->isVisible()) {
        // The flag stays set while waiting, so later notices do not replace the waiting row.
        m_groupDestoryWaiting = row;
        return;
    }
    presentGroupDestoryAlert(row);
}

void ZantoChatViewController::presentGroupDestoryAlert(const ZantoChatListDataPtr &row)
{
    auto *alert = ZantoPlatform::AlertController::alert(this, u"该群已解散"_s, QString());
    const QPointer<ZantoChatViewController> self(this);
    alert->addAction(u"我知道了"_s, ZantoPlatform::AlertAction::Style::Default, [self, row] {
        if (!self)
            return;
        // The flag is reset before leaving, so a later dissolution can alert again.
        self->m_groupDestoryAlerted = false;
        self->groupDestory(row);
    });
    alert->present();
}

void ZantoChatViewController::groupDestory(const ZantoChatListDataPtr &row)
{
    if (row) {
        // The list row is removed under the row's own user id and chat id, then the list is told
        // with noticeType 2. Without a row, only the navigation back happens.
        ZantoChatListDataMng::sharedChatListDataMng()->removeChatList(row->qevUserId, row->chatId);
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification, QVariantMap{{u"noticeType"_s, 2}});
    }
    backToChatListPage(true);
}
