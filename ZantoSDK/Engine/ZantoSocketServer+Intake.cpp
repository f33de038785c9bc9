// Received units: dispatch by command, split reassembly with its length and
// MD5 checks, and the intake of chat messages in slices: a slice's messages,
// their tag links and the conversation and session updates they cause are
// one transaction; the messages are acknowledged after its commit, and the
// notices follow, coalesced.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoMessagePDU.h"
#include "Engine/ZantoMessageResPDU.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoSplitedReassembly.h"
#include "Engine/ZantoTesvoClient.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Engine/internal/ZantoIntakeSlice.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkNotifications.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSingleChat = u"singleChat"_s;
const QString kQevSingleChat = u"qevSingleChat"_s;
const QString kGroupChat = u"groupChat"_s;

QString text(const QJsonObject &object, const QString &key)
{
    return ZantoValueCoerce::toText(object.value(key));
}

qint64 integer(const QJsonObject &object, const QString &key)
{
    return ZantoValueCoerce::toInteger(object.value(key));
}

bool present(const QJsonObject &object, const QString &key)
{
    return !ZantoValueCoerce::isNil(object.value(key));
}

// Whether a JSON array of ids holds one of `ids`.
bool holdsAny(const QJsonValue &value, const QStringList &ids)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &entry : array) {
        const QString id = ZantoValueCoerce::toText(entry);
        if (!id.isEmpty() && ids.contains(id))
            return true;
    }
    return false;
}

// The platform's additions to a message body, written over it.
QJsonObject extendedBody(const QJsonObject &ext, const QString &ownId)
{
    QJsonObject add;
    if (holdsAny(ext.value(u"effectUsers"_s), {ownId}) && present(ext, u"selfDetail"_s)) {
        const QString detail = text(ext, u"selfDetail"_s);
        add.insert(u"changeLastMsg"_s, detail);
        add.insert(u"title"_s, detail);
    }
    const qint64 specialType = integer(ext, u"specialType"_s);
    if (specialType == 1)
        add.insert(u"isCancelMessage"_s, 1);
    else if (specialType == 2)
        add.insert(u"isQuoteMessage"_s, 1);
    if (specialType != 0 && present(ext, u"specialMsgId"_s))
        add.insert(u"extActionMsgId"_s, text(ext, u"specialMsgId"_s));
    if (integer(ext, u"dismissGroup"_s) == 1)
        add.insert(u"isGroupDestory"_s, 1);
    if (holdsAny(ext.value(u"atIds"_s), {ownId, u"all"_s}))
        add.insert(u"isAtMessage"_s, 1);
    if (present(ext, u"detail"_s))
        add.insert(u"msgText"_s, ext.value(u"detail"_s));
    if (present(ext, u"picTips"_s))
        add.insert(u"picsTip"_s, ext.value(u"picTips"_s));
    if (add.isEmpty())
        return ext;
    QJsonObject body = ext;
    for (auto it = add.constBegin(); it != add.constEnd(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

} // namespace

static_assert(ZantoSocketServer::MaxSplitedLength == ZantoSplitedReassembly::MaxOriginalLength);

void ZantoSocketServer::resetSplitedState()
{
    m_splited->reset();
}

qint32 ZantoSocketServer::lastSplitedPDUIndex() const
{
    return m_splited->lastIndex();
}

bool ZantoSocketServer::intakeCommitting() const
{
    return m_intake->committing;
}

qsizetype ZantoSocketServer::splitedBodySize() const
{
    return m_splited->bodySize();
}

void ZantoSocketServer::onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body)
{
    ZLOG_DEBUG(u"收到socket消息:Header.Command=0x%1"_s.arg(header.command, 0, 16));
    switch (header.command) {
    case ZantoTesvoCommandMessageResp: {
        ZantoMessageResPDU pdu;
        if (!pdu.decode(data)) {
            ZLOG_WARN(u"消息响应无法解析，已丢弃"_s);
            return;
        }
        onReceiveMessageResPDU(pdu);
        return;
    }
    case ZantoTesvoCommandSplited: {
        ZLOG_DEBUG(u"==============收到分割消息的通知=========="_s);
        ZantoSplitedPDU piece;
        if (!piece.decode(data)) {
            // The unit it belongs to cannot be completed any more.
            ZLOG_WARN(u"分割消息无法解析，已丢弃"_s);
            resetSplitedState();
            return;
        }
        const QByteArray rebuilt = onReceiveSplitedPDU(piece);
        if (rebuilt.isEmpty())
            return;
        ZLOG_DEBUG(u"==============分割消息接收完成，继续处理。=========="_s);
        ZantoTesvoHeader whole = header;
        whole.length = qint32(rebuilt.size());
        whole.command = qFromBigEndian<quint32>(rebuilt.constData() + 6);
        onReceive(rebuilt, whole, body);
        return;
    }
    case ZantoTesvoCommandMessage: {
        ZantoMessagePDU pdu;
        if (!pdu.decode(data)) {
            onReceiveUnreadableMessage(header.sequence);
            return;
        }
        onReceiveMessagePDU(pdu);
        return;
    }
    default:
        return;
    }
}

QByteArray ZantoSocketServer::onReceiveSplitedPDU(const ZantoSplitedPDU &pdu)
{
    return m_splited->add(pdu);
}

QString ZantoSocketServer::getLastMsg(const QJsonObject &body)
{
    switch (integer(body, u"msgType"_s)) {
    case ZantoMsgType::Text:
    case ZantoMsgType::Tip:
        return text(body, u"msgText"_s);
    case ZantoMsgType::Picture:
        return u"[图片]"_s;
    case ZantoMsgType::Voice:
        return u"[语音]"_s;
    case ZantoMsgType::File:
        return u"[文件]"_s;
    default:
        return {};
    }
}

void ZantoSocketServer::onReceiveUnreadableMessage(const QByteArray &sequence)
{
    // Dropped, but acknowledged as failed: the server would otherwise deliver
    // it again at every login.
    ZLOG_WARN(u"聊天消息无法解析，已丢弃并确认为失败:%1"_s.arg(QString::fromLatin1(sequence.toHex())));
    ZantoReceivedItem item;
    item.sequence = sequence;
    item.msgId = QString::fromLatin1(sequence.toHex());
    item.failed = true;
    m_intake->items.push_back(std::move(item));
    if (!m_intake->open)
        flushIntake();
}

void ZantoSocketServer::onReceiveMessagePDU(ZantoMessagePDU &pdu)
{
    const std::optional<QJsonObject> whole = pdu.getParamDict();
    const QString ownId = qevUserId();
    const QString msgId = pdu.msgId();
    const QString sendObjId = pdu.sendObjId();
    const QString sendName = pdu.sendName();
    const QDateTime sendTime = ZantoDateUtil::toDate(QVariant(pdu.sendTime()));
    const QStringList tagList = pdu.tagList();
    ZLOG_DEBUG(u"收到在线消息流数据=%1"_s.arg(QString::fromUtf8(pdu.jsonData())));

    ZantoReceivedItem item;
    item.sequence = pdu.m_Sequence();
    item.msgId = msgId;
    item.tagCode = tagList.value(0);
    const QString &tagCode = item.tagCode;
    const auto gather = [this](ZantoReceivedItem &&item) {
        m_intake->items.push_back(std::move(item));
        if (!m_intake->open)
            flushIntake();
    };

    if (!whole || msgId.isEmpty()) {
        // Nothing can be stored under no id; acknowledged so that the server
        // stops delivering it.
        ZLOG_WARN(u"收到的消息没有消息体或消息id，已丢弃"_s);
        gather(std::move(item));
        return;
    }

    const bool hasExt = whole->value(u"extJson"_s).isObject();
    const QJsonObject body = hasExt ? extendedBody(pdu.extJson(), ownId) : QJsonObject();
    const qint64 pType = integer(body, u"pType"_s);
    const bool isRecall = ZantoValueCoerce::toBool(body.value(u"isCancelMessage"_s));

    ZantoChatListDataPtr row;
    QString chatId;
    const bool isConversation = tagCode == kSingleChat || tagCode == kQevSingleChat || tagCode == kGroupChat;
    if (isConversation) {
        const QString groupId = text(body, u"groupId"_s);
        const qint64 fromUserType = integer(body, u"fromUserType"_s);
        chatId = tagCode == kGroupChat ? ZantoChatListDataMng::getChatListId(ownId, pType, groupId)
                                       : ZantoChatListDataMng::getChatListId(ownId, pType, sendObjId, fromUserType);
        row = std::make_shared<ZantoChatListData>();
        row->qevUserId = ownId;
        row->fromUserPid = integer(body, u"toUserPid"_s);
        row->fromChildPid = integer(body, u"toChildPid"_s);
        row->userType = pType;
        row->chatId = chatId;
        row->tagCode = tagCode;
        row->groupId = groupId;
        row->toUserId = integer(body, u"fromUserId"_s);
        row->toUserPid = integer(body, u"fromUserPid"_s);
        row->toChildPid = integer(body, u"fromChildPid"_s);
        row->toUserType = fromUserType;
        row->toQevUserId = sendObjId;
        row->clazzId = integer(body, u"clazzId"_s);
        row->logoUrl = text(body, u"logoUrl"_s);
        row->chatTitle = sendName;
        // Stored as the list row shows it: a peer's megabyte text stays out.
        row->lastMsg = ZantoDisplayText::cut(tagCode == kSingleChat ? getLastMsg(body) : text(body, u"title"_s));
        row->lastMsgTime = sendTime;
        row->lastMsgStatus = ZantoValueCoerce::toBool(body.value(u"isGroupDestory"_s)) ? 11 : 1;
        if (ZantoValueCoerce::toBool(body.value(u"isAtMessage"_s)))
            row->atMessageId = msgId;
    }

    if (!isRecall) {
        auto message = std::make_shared<ZantoMessageData>();
        message->userId = ownId;
        message->userType = pType;
        message->msgId = msgId;
        message->chatId = chatId;
        message->sendObjId = sendObjId;
        message->sendObjType = pdu.sendObjType();
        message->sendName = sendName;
        message->sendTime = sendTime;
        message->fromAppMoule = pdu.fromAppMoule();
        message->fromApp = pdu.fromApp();
        message->extJson = hasExt ? ZantoStringUtil::toJSONString(body) : QString();
        message->externalMsgId = pdu.externalMsgId();
        message->receiveId = pdu.receiveId();
        message->inDatabase = pdu.inDatabase();
        message->tagList = ZantoStringUtil::toJSONArrayString(tagList);
        message->status = integer(body, u"msgType"_s) == ZantoMsgType::Voice ? 0 : 1;
        item.message = std::move(message);
    }

    const QString title = ZantoDisplayText::cut(text(body, u"title"_s));
    auto session = std::make_shared<ZantoSessionData>();
    session->qevUserId = ownId;
    session->lastMsgTime = sendTime;
    if (tagCode == kGroupChat && !sendName.isEmpty())
        session->lastMsg = u"[%1]%2"_s.arg(sendName, title);
    else if (tagCode == kQevSingleChat && !sendName.isEmpty())
        session->lastMsg = u"%1:%2"_s.arg(sendName, title);
    else
        session->lastMsg = title;

    item.update = true;
    item.isRecall = isRecall;
    item.ownId = ownId;
    item.tagList = tagList;
    item.session = std::move(session);
    item.row = std::move(row);
    item.sendName = sendName;
    item.title = title;
    item.body = body;
    gather(std::move(item));
}

void ZantoSocketServer::onReceiveSliceBegin()
{
    m_intake->open = true;
}

void ZantoSocketServer::onReceiveSliceEnd()
{
    m_intake->open = false;
    const ZantoTesvoConnection *conn = m_tesvoClient ? m_tesvoClient->conn() : nullptr;
    flushIntake(conn && conn->moreUnitsWaiting());
}

bool ZantoSocketServer::holdReceiving()
{
    // While a slice's commit is under way, the next slice waits for it
    // rather than gather: a slice whose end only gathered would teach the
    // connection that ends cost nothing, and the gathered slices' work,
    // done at once after the commit, would outgrow the slice's bound.
    return m_intake->committing || ZantoDatabaseQueue::writesShouldWait();
}

void ZantoSocketServer::flushIntake(bool moreComing)
{
    if (m_intake->committing) {
        // The slice before is still being committed: what came meanwhile
        // is stored in one transaction once that is done.
        m_intake->moreComing = moreComing;
        return;
    }
    if (m_intake->items.empty()) {
        if (!moreComing)
            syncUnacknowledged();
        return;
    }
    const auto slice = std::make_shared<ZantoIntakeCommit>();
    std::vector<ZantoReceivedItem> &items = slice->items;
    items = std::exchange(m_intake->items, {});
    slice->queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
    if (!slice->queue) {
        syncUnacknowledged();
        // Nothing can be stored, nor a recall applied: nothing is
        // acknowledged, and the server delivers all of it again.
        ZLOG_ERROR(u"消息库无法打开，%1条消息暂不确认，等待服务器重发"_s.arg(items.size()));
        return;
    }
    slice->waitingBefore = m_intake->waitingForChannels.size();
    slice->user = qevUserId();
    slice->login = m_intake->login;
    slice->generation = ZantoDatabaseQueue::generation();

    // Everything the slice writes (its messages with their tag links, the
    // recalls, the conversation rows and sessions) is one transaction on
    // the store's connection; its notices wait for the commit, which the
    // store's commit thread makes while this thread goes on.
    ZantoIntakeNotices *outer = std::exchange(m_intake->notices, &slice->notices);
    const QPointer<ZantoSocketServer> guard(this);
    bool written = false;
    // `db` is the slice's transaction; once any of its reads or writes
    // failed, the slice stops there and is rolled back whole.
    const auto work = [&](ZantoSqlDatabase &db) {
        const auto lost = [&db] { return db.transactionFailed(); };
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        QList<ZantoReceivedItem *> stored;
        for (ZantoReceivedItem &item : items) {
            if (!item.message)
                continue;
            batch.append({item.message, item.tagList});
            stored.append(&item);
        }
        if (!batch.isEmpty()) {
            const std::optional<QList<bool>> inserted =
                ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
            if (!inserted || inserted->size() != stored.size() || lost())
                return;
            for (qsizetype i = 0; i < stored.size(); ++i)
                stored[i]->duplicate = !inserted->at(i);
        }
        QHash<QString, bool> knownTags;
        for (const ZantoReceivedItem &item : items) {
            if (!processReceived(item, knownTags, lost))
                return;
            if (!guard)
                return;
        }
        written = !lost();
    };
    m_intake->committing = true;
    m_intake->moreComing = moreComing;
    const ZantoDatabaseQueue::Handed handed = slice->queue->inTransactionCommittingElsewhere(
        [&](ZantoSqlDatabase &db, bool &rollback) {
            work(db);
            rollback = !written;
            if (guard)
                m_intake->notices = outer;
        },
        this, [this, slice](bool committed) { finishIntake(*slice, committed); }, [this] { writerFree(); });
    if (!guard)
        return;
    m_intake->notices = outer; // also when the transaction did not begin
    switch (handed) {
    case ZantoDatabaseQueue::Handed::Committing:
        break;
    case ZantoDatabaseQueue::Handed::WriterBusy:
        // Background work has the writer (its commit may wait on a busy
        // disk): the slice waits for it without holding this thread, and
        // receiving is held meanwhile, as during a commit.
        m_intake->items = std::move(items);
        m_intake->waitingForWriter = true;
        break;
    case ZantoDatabaseQueue::Handed::Refused:
        finishIntake(*slice, false);
        break;
    }
}

void ZantoSocketServer::writerFree()
{
    if (!std::exchange(m_intake->waitingForWriter, false))
        return;
    m_intake->committing = false;
    continueIntake(std::exchange(m_intake->moreComing, false));
}

void ZantoSocketServer::continueIntake(bool moreComing)
{
    const QPointer<ZantoSocketServer> guard(this);
    if (!m_intake->open && !m_intake->items.empty())
        flushIntake(moreComing);
    if (!guard)
        return;
    if (!m_intake->committing && m_tesvoClient && m_tesvoClient->conn())
        m_tesvoClient->conn()->resumeHeld();
}

void ZantoSocketServer::finishIntake(ZantoIntakeCommit &slice, bool committed)
{
    m_intake->committing = false;
    const bool moreLater = std::exchange(m_intake->moreComing, false);
    const QPointer<ZantoSocketServer> guard(this);
    if (!committed) {
        // Nothing is acknowledged: the server delivers all of it again, and
        // what waited for the channel list is handled with the redelivery.
        ZLOG_ERROR(u"%1条消息未能保存，等待服务器重发"_s.arg(slice.items.size()));
        m_intake->waitingForChannels.resize(qMin(slice.waitingBefore, m_intake->waitingForChannels.size()));
        // Receiving stops for a store that cannot write: the host hears why.
        if (const QString why = ZantoDatabaseUtil::notWritable(); !why.isEmpty())
            reportStoreReadOnly(why);
    } else if (slice.user != qevUserId() || slice.generation != ZantoDatabaseQueue::generation()) {
        // Stored while another user logged in or the store changed: no
        // screen is told, and nothing is acknowledged on another user's
        // connection; the server delivers it again, and the duplicate is
        // acknowledged then.
        ZLOG_WARN(u"%1条消息保存完成时用户或消息库已切换，不通知、暂不确认"_s.arg(slice.items.size()));
    } else {
        m_storeReadOnlyTold = false;
        // After the host's logout no screen shows the user's rows.
        if (!m_loggedOut) {
            postIntakeNotices(slice.notices);
            if (!guard)
                return;
        }
        // Units that came during the commit are more at hand.
        acknowledgeAfterSync(slice.items, slice.queue, slice.user, slice.login,
                             moreLater || !m_intake->items.empty());
    }
    if (std::exchange(m_intake->channelListAfterCommit, false)) {
        updateAfterChannelList();
        if (!guard)
            return;
    }
    continueIntake(moreLater);
}

void ZantoSocketServer::acknowledgeAfterSync(std::vector<ZantoReceivedItem> &items,
                                             const std::shared_ptr<ZantoDatabaseQueue> &queue, const QString &user,
                                             quint64 login, bool moreComing)
{
    // Acknowledged only once the WAL that holds them is synced: the server
    // never sends an acknowledged message again. The syncs of the slices of
    // a short interval are one (group commit), off this thread.
    std::vector<ZantoReceivedItem> acks;
    acks.reserve(items.size());
    for (ZantoReceivedItem &item : items) {
        if (m_intake->acksWaiting.contains(item.sequence) || m_intake->acksCarriedOver.contains(item.sequence))
            continue; // delivered again; its acknowledgement is on its way or went out after the login
        m_intake->acksWaiting.insert(item.sequence);
        ZantoReceivedItem ack;
        ack.sequence = std::move(item.sequence);
        ack.msgId = std::move(item.msgId);
        ack.tagCode = std::move(item.tagCode);
        ack.failed = item.failed;
        acks.push_back(std::move(ack));
    }
    const QPointer<ZantoSocketServer> guard(this);
    auto acknowledge = [guard, acks = std::move(acks), user, login](bool synced) {
        if (!guard)
            return;
        ZantoIntakeSlice &intake = *guard->m_intake;
        for (const ZantoReceivedItem &item : acks)
            intake.acksWaiting.remove(item.sequence);
        if (!synced) {
            // Stored, but perhaps not durably: the server sends them again
            // and the duplicates are acknowledged then.
            ZLOG_ERROR(u"%1条消息的日志未能同步到磁盘，暂不确认"_s.arg(acks.size()));
            return;
        }
        if (guard->qevUserId() != user) {
            // Never on another user's connection: the redelivery to this
            // user is acknowledged as a duplicate.
            ZLOG_WARN(u"用户已切换，%1条消息暂不确认"_s.arg(acks.size()));
            return;
        }
        for (const ZantoReceivedItem &item : acks) {
            if (guard->acknowledgeReceived(item) && login != intake.login)
                intake.acksCarriedOver.insert(item.sequence);
        }
    };
    if (m_intake->unsyncedQueue && m_intake->unsyncedQueue->path() != queue->path())
        syncUnacknowledged();
    if (m_intake->unsynced.empty())
        m_intake->unsyncedSince.start();
    m_intake->unsyncedQueue = queue;
    m_intake->unsynced.push_back(std::move(acknowledge));
    if (!moreComing || m_intake->unsyncedSince.hasExpired(AckSyncDelayMs)) {
        syncUnacknowledged();
        return;
    }
    if (!m_intake->unsyncedTimerArmed) {
        // Should the units at hand not come through (a closed connection),
        // the acknowledgements still go.
        m_intake->unsyncedTimerArmed = true;
        QTimer::singleShot(AckSyncDelayMs, this, [this] {
            m_intake->unsyncedTimerArmed = false;
            if (!m_intake->unsynced.empty() && !m_intake->open)
                syncUnacknowledged();
        });
    }
}

void ZantoSocketServer::syncUnacknowledged()
{
    if (m_intake->unsynced.empty())
        return;
    const std::shared_ptr<ZantoDatabaseQueue> queue = std::exchange(m_intake->unsyncedQueue, {});
    // One request, so that all of them share one sync.
    queue->afterSync([acks = std::exchange(m_intake->unsynced, {})](bool synced) {
        for (const auto &acknowledge : acks)
            acknowledge(synced);
    });
}

bool ZantoSocketServer::acknowledgeReceived(const ZantoReceivedItem &item)
{
    auto ack = std::make_shared<ZantoMessageResPDU>();
    ack->setM_Sequence(item.sequence);
    ack->setAcknowledgement(item.msgId, !item.failed, item.tagCode);
    const bool sent = sendPDU(ack, false);
    if (!sent)
        ZLOG_WARN(u"消息%1的确认未能发送，服务器将重发"_s.arg(item.msgId));
    ZLOG_DEBUG(u"发送 收到消息响应:%1"_s.arg(QString::fromUtf8(ack->jsonData())));
    return sent;
}

bool ZantoSocketServer::processReceived(const ZantoReceivedItem &item, QHash<QString, bool> &knownTags,
                                        const std::function<bool()> &storeFailed)
{
    if (!item.update)
        return true;
    if (item.duplicate) {
        ZLOG_DEBUG(u"重复收到的消息%1，已确认，不再计数"_s.arg(item.msgId));
        return true;
    }
    if (item.ownId != qevUserId()) {
        ZLOG_WARN(u"用户已切换，消息%1不再更新会话"_s.arg(item.msgId));
        return true;
    }
    const QString recalledId = text(item.body, u"extActionMsgId"_s);
    ZantoRecallOutcome recall;
    if (item.isRecall) {
        // A recall delivered again finds its message already recalled.
        const qint64 pType = integer(item.body, u"pType"_s);
        if (!recalledId.isEmpty()) {
            const std::optional<ZantoMessageDataList> recalled =
                ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(recalledId, pType);
            if (recalled && !recalled->isEmpty()) {
                const QVariant stored = ZantoStringUtil::parseJSON(recalled->constFirst()->extJson);
                if (ZantoValueCoerce::toBool(stored.toMap().value(u"isCancelMessage"_s))) {
                    ZLOG_DEBUG(u"重复收到的撤回消息%1，已确认，不再计数"_s.arg(item.msgId));
                    return true;
                }
            }
            if (storeFailed())
                return false;
        }
        // The stored message is recalled whatever the channels: the session
        // update below may have to wait for the channel list, or find none.
        recall = applyRecall(item.row, item.body);
    }

    bool knownChannels = true;
    ZantoTagChannelDataMng *tagChannels = ZantoTagChannelDataMng::shareTagChannelDataMng();
    for (const QString &tag : item.tagList) {
        auto it = knownTags.find(tag);
        if (it == knownTags.end()) {
            bool found = false;
            tagChannels->selectChannelNameByTagCode(tag, item.ownId, [&found](bool f) { found = f; });
            it = knownTags.insert(tag, found);
        }
        if (!*it) {
            knownChannels = false;
            break;
        }
    }
    // A look-up that failed found nothing: the slice fails, and no channel
    // list is asked for on its account.
    if (storeFailed())
        return false;

    if (knownChannels) {
        updateSessions(item.session, item.row, item.tagList, item.msgId, item.sendName, item.title, item.body,
                       !item.isRecall, recall);
        postIntakeNotice(ZantoFromReceiveMessageNotification);
        return !storeFailed();
    }
    // A tag of a channel not known yet: the channel list first, one refresh
    // for every message waiting. Its completion runs on every outcome, so
    // the update always follows.
    std::vector<std::pair<ZantoReceivedItem, ZantoRecallOutcome>> &waiting = m_intake->waitingForChannels;
    waiting.emplace_back(item, recall);
    if (waiting.size() > 1)
        return true;
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpRequestUtil::getChanelListTimeout(QString(), [guard] {
        if (guard)
            guard->updateAfterChannelList();
    });
    return true;
}

void ZantoSocketServer::updateAfterChannelList()
{
    if (m_intake->committing) {
        // What waits may belong to the slice being committed: it is updated
        // once that slice is stored (or trimmed when it was not).
        m_intake->channelListAfterCommit = true;
        return;
    }
    const auto waiting = std::exchange(m_intake->waitingForChannels, {});
    ZantoIntakeNotices notices;
    ZantoIntakeNotices *outer = std::exchange(m_intake->notices, &notices);
    const QPointer<ZantoSocketServer> guard(this);
    for (const auto &[item, recall] : waiting) {
        if (qevUserId() != item.ownId) {
            ZLOG_WARN(u"频道列表返回时用户已切换，消息%1不再更新会话"_s.arg(item.msgId));
            continue;
        }
        updateSessions(item.session, item.row, item.tagList, item.msgId, item.sendName, item.title, item.body,
                       !item.isRecall, recall);
        if (!guard)
            return;
    }
    m_intake->notices = outer;
    postIntakeNotices(notices);
}

void ZantoSocketServer::postIntakeNotice(QLatin1StringView name, const QVariant &object)
{
    ZantoIntakeNotices *notices = m_intake->notices;
    if (!notices) {
        if (object.isNull())
            ZantoCommonUtil::postNotificationName(name);
        else
            ZantoCommonUtil::postNotificationName(name, object);
        return;
    }
    const QString text = object.toString();
    if (name == ZantoIndexSessionChangedNotification) {
        if (!notices->sessionIds.contains(text))
            notices->sessionIds.append(text);
    } else if (name == ZantoReceiveAssistantNotification) {
        if (!notices->assistantTypes.contains(text))
            notices->assistantTypes.append(text);
    } else if (name == ZantoChatListChangedNotification) {
        notices->chatListChanged = true;
    } else if (name == ZantoFromReceiveMessageNotification) {
        notices->receivedMessage = true;
    } else {
        notices->inOrder.emplace_back(QString(name), object);
    }
}

void ZantoSocketServer::postIntakeNotices(const ZantoIntakeNotices &notices)
{
    const QPointer<ZantoSocketServer> guard(this);
    for (const auto &[name, object] : notices.inOrder) {
        if (object.isNull())
            ZantoCommonUtil::postNotificationName(name);
        else
            ZantoCommonUtil::postNotificationName(name, object);
        if (!guard)
            return;
    }
    for (const QString &sessionId : notices.sessionIds) {
        ZantoCommonUtil::postNotificationName(ZantoIndexSessionChangedNotification, sessionId);
        if (!guard)
            return;
    }
    for (const QString &type : notices.assistantTypes)
        ZantoCommonUtil::postNotificationName(ZantoReceiveAssistantNotification, type);
    if (notices.chatListChanged)
        ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    if (notices.receivedMessage)
        ZantoCommonUtil::postNotificationName(ZantoFromReceiveMessageNotification);
    if (guard && notices.alert) {
        playMsgSound(0);
        notifyToWindow(notices.alert->title, notices.alert->message, false, notices.alert->userInfo);
    }
}

void ZantoSocketServer::alert(const QString &title, const QString &message, const QVariantMap &userInfo)
{
    if (ZantoIntakeNotices *notices = m_intake->notices) {
        notices->alert = ZantoIntakeNotices::Alert{title, message, userInfo};
        return;
    }
    playMsgSound(0);
    notifyToWindow(title, message, false, userInfo);
}
