// Received units: dispatch by command, split reassembly with its length and
// MD5 checks, and the intake of a chat message (store, tag links,
// acknowledgement, then the conversation and session update).
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoMessagePDU.h"
#include "Engine/ZantoMessageResPDU.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Network/ZantoHttpRequestUtil.h"

#include <QtCore/QJsonArray>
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

void ZantoSocketServer::resetSplitedState()
{
    m_lastSplitedPDUIndex = -1;
    m_fullPDUBody.clear();
    m_recvFirstSplitedPDU.reset();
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
            ZLOG_WARN(u"聊天消息无法解析，已丢弃"_s);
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
    if (pdu.m_Cmd() != ZantoTesvoCommandSplited)
        return {};
    const qint32 index = pdu.m_SequenceIndex();
    if (index == 0) {
        // A first piece always starts over: the unit in progress is lost
        // anyway, and this one must not be lost with it.
        resetSplitedState();
        if (pdu.m_OriginalLength() > MaxSplitedLength || quint32(pdu.m_OriginalCommand()) == ZantoTesvoCommandSplited) {
            ZLOG_WARN(u"分割消息声明的长度或命令无效，已丢弃"_s);
            return {};
        }
        m_recvFirstSplitedPDU = std::make_unique<ZantoSplitedPDU>(pdu);
    }
    ++m_lastSplitedPDUIndex;
    const ZantoSplitedPDU *first = m_recvFirstSplitedPDU.get();
    if (index != m_lastSplitedPDUIndex || !first || pdu.m_Sequence() != first->m_Sequence()
        || pdu.m_SplitedNum() != first->m_SplitedNum()) {
        resetSplitedState();
        return {};
    }
    m_fullPDUBody.append(pdu.m_Body());
    if (m_fullPDUBody.size() > first->m_OriginalLength()) {
        resetSplitedState();
        return {};
    }
    if (index != first->m_SplitedNum() - 1)
        return {};

    const QString md5 = ZantoBasePDU::md5(m_fullPDUBody.constData(), m_fullPDUBody.size());
    if (m_fullPDUBody.size() != first->m_OriginalLength() || md5 != first->GetOriginalMD5()) {
        resetSplitedState();
        return {};
    }
    ZantoBasePDU whole;
    whole.setM_Sequence(pdu.m_Sequence());
    whole.setM_Cmd(quint32(first->m_OriginalCommand()));
    QByteArray buffer;
    whole.encode(buffer);
    whole.appendData(m_fullPDUBody, buffer);
    whole.encodeFinish(buffer);
    resetSplitedState();
    return buffer;
}

QString ZantoSocketServer::getLastMsg(const QJsonObject &body)
{
    switch (integer(body, u"msgType"_s)) {
    case 1:
    case 4:
        return text(body, u"msgText"_s);
    case 2:
        return u"[图片]"_s;
    case 3:
        return u"[语音]"_s;
    case 5:
        return u"[文件]"_s;
    default:
        return {};
    }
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
    const QString tagListText = ZantoStringUtil::toJSONString(QJsonArray::fromStringList(tagList));
    ZLOG_DEBUG(u"收到在线消息流数据=%1"_s.arg(QString::fromUtf8(pdu.jsonData())));

    const QString tagCode = tagList.value(0);
    const QByteArray sequence = pdu.m_Sequence();
    const auto acknowledge = [this, &msgId, &tagCode, &sequence] {
        auto ack = std::make_shared<ZantoMessageResPDU>();
        ack->setM_Sequence(sequence);
        QJsonObject body{{u"msgId"_s, msgId}, {u"callBack"_s, u"1"_s}, {u"success"_s, u"1"_s}};
        if (!tagCode.isEmpty())
            body.insert(u"tag"_s, tagCode);
        ack->setParamdict(body);
        sendPDU(ack, false);
        ZLOG_DEBUG(u"发送 收到消息响应:%1"_s.arg(QString::fromUtf8(ack->jsonData())));
    };

    if (!whole || msgId.isEmpty()) {
        // Nothing can be stored under no id; acknowledged so that the server
        // stops delivering it.
        ZLOG_WARN(u"收到的消息没有消息体或消息id，已丢弃"_s);
        acknowledge();
        return;
    }

    const bool hasExt = whole->value(u"extJson"_s).isObject();
    const QJsonObject body = hasExt ? extendedBody(pdu.extJson(), ownId) : QJsonObject();
    const qint64 pType = integer(body, u"pType"_s);
    const bool isRecall = ZantoValueCoerce::toBool(body.value(u"isCancelMessage"_s));

    auto message = std::make_shared<ZantoMessageData>();
    message->userId = ownId;
    message->userType = pType;
    message->msgId = msgId;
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
    message->tagList = tagListText;
    message->status = integer(body, u"msgType"_s) == 3 ? 0 : 1;

    ZantoChatListDataPtr row;
    const bool isConversation = tagCode == kSingleChat || tagCode == kQevSingleChat || tagCode == kGroupChat;
    if (isConversation) {
        const QString groupId = text(body, u"groupId"_s);
        const qint64 fromUserType = integer(body, u"fromUserType"_s);
        const QString chatId = tagCode == kGroupChat
            ? ZantoChatListDataMng::getChatListId(ownId, pType, groupId)
            : ZantoChatListDataMng::getChatListId(ownId, pType, sendObjId, fromUserType);
        message->chatId = chatId;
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
        row->lastMsg = tagCode == kSingleChat ? getLastMsg(body) : text(body, u"title"_s);
        row->lastMsgTime = sendTime;
        row->lastMsgStatus = ZantoValueCoerce::toBool(body.value(u"isGroupDestory"_s)) ? 11 : 1;
        if (ZantoValueCoerce::toBool(body.value(u"isAtMessage"_s)))
            row->atMessageId = msgId;
    }

    // A delivery seen before (the server sends again what it did not see
    // acknowledged) is acknowledged again but counted and announced once.
    bool duplicate = false;
    ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
    if (isRecall) {
        const QString recalledId = text(body, u"extActionMsgId"_s);
        if (!recalledId.isEmpty()) {
            const std::optional<ZantoMessageDataList> recalled = messages->getMessageByMsgId(recalledId, pType);
            if (recalled && !recalled->isEmpty()) {
                const QVariant stored = ZantoStringUtil::parseJSON(recalled->constFirst()->extJson);
                duplicate = ZantoValueCoerce::toBool(stored.toMap().value(u"isCancelMessage"_s));
            }
        }
    }

    bool knownChannels = true;
    if (!isRecall) {
        // Looked up and stored in one go; a stored copy is left untouched.
        const std::optional<bool> inserted = messages->insertMessageIfAbsent(message);
        if (!inserted) {
            // Not acknowledged: the server delivers it again.
            ZLOG_ERROR(u"消息%1未能保存，等待服务器重发"_s.arg(msgId));
            return;
        }
        duplicate = !*inserted;
        ZantoMessageTagDataMng *tags = ZantoMessageTagDataMng::shareMessageTagDataMng();
        ZantoTagChannelDataMng *tagChannels = ZantoTagChannelDataMng::shareTagChannelDataMng();
        for (const QString &tag : tagList) {
            if (!tags->updateMessageTagTable({ownId, tag, msgId})) {
                ZLOG_ERROR(u"消息%1的标签%2未能保存，等待服务器重发"_s.arg(msgId, tag));
                return;
            }
            if (knownChannels)
                tagChannels->selectChannelNameByTagCode(tag, ownId, [&knownChannels](bool found) {
                    knownChannels = found;
                });
        }
    }

    acknowledge();
    if (duplicate) {
        ZLOG_DEBUG(u"重复收到的消息%1，已确认，不再计数"_s.arg(msgId));
        return;
    }

    const QString title = text(body, u"title"_s);
    auto session = std::make_shared<ZantoSessionData>();
    session->qevUserId = ownId;
    session->lastMsgTime = sendTime;
    if (tagCode == kGroupChat && !sendName.isEmpty())
        session->lastMsg = u"[%1]%2"_s.arg(sendName, title);
    else if (tagCode == kQevSingleChat && !sendName.isEmpty())
        session->lastMsg = u"%1:%2"_s.arg(sendName, title);
    else
        session->lastMsg = title;

    if (knownChannels) {
        addSession(session, row, tagList, msgId, sendName, title, body, !isRecall);
        ZantoCommonUtil::postNotificationName(ZantoFromReceiveMessageNotification);
        return;
    }
    // A tag of a channel not known yet: the channel list first. Its
    // completion runs on every outcome, so the update always follows.
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpRequestUtil::getChanelListTimeout(
        QString(), [guard, session, row, tagList, msgId, sendName, title, body, isRecall, ownId] {
            if (!guard)
                return;
            if (guard->qevUserId() != ownId) {
                ZLOG_WARN(u"频道列表返回时用户已切换，消息%1不再更新会话"_s.arg(msgId));
                return;
            }
            guard->addSession(session, row, tagList, msgId, sendName, title, body, !isRecall);
        });
}
