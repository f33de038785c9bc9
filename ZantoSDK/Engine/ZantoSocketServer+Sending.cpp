// Units leaving the session: the send path (logged-in check, the split
// threshold, split pieces), the acknowledgement table and the server's
// acknowledgement of a sent chat message.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoBaseJsonPDU.h"
#include "Engine/ZantoMessageResPDU.h"
#include "Engine/ZantoPDUHistoryItem.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoTesvoClient.h"
#include "Network/ZantoNetworkNotifications.h"

#include <QtCore/QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace {

// The body of a kept chat unit, empty for other units.
QJsonObject keptBody(const std::shared_ptr<ZantoBasePDU> &pdu)
{
    // A null pointer or a unit that is not a JSON unit gives an empty object. Callers then read no
    // extJson fields from it.
    auto *json = dynamic_cast<ZantoBaseJsonPDU *>(pdu.get());
    if (!json)
        return {};
    return json->getParamDict().value_or(QJsonObject());
}

// Conversation id of a sent chat unit's row: a group's by the body's group
// id, else the one-to-one conversation with the message's peer.
QString sentChatId(const QString &ownId, qint64 userType, const QJsonObject &body, const ZantoChatMsgDataPtr &message)
{
    const QJsonObject ext = body.value(u"extJson"_s).toObject();
    // An empty or missing tagList yields an undefined first value, so the conversation falls back
    // to the one-to-one branch.
    const QString firstTag = ZantoValueCoerce::toText(body.value(u"tagList"_s).toArray().at(0));
    if (firstTag == u"groupChat"_s)
        return ZantoChatListDataMng::getChatListId(ownId, userType, ZantoValueCoerce::toText(ext.value(u"groupId"_s)));
    return ZantoChatListDataMng::getChatListId(ownId, userType, message->toQevUserId, message->toUserType);
}

} // namespace

// Chat units are always kept for acknowledgement. They are addressed to the user's own platform id
// through the two-argument overload.
bool ZantoSocketServer::sendSocketJsonPDU(const std::shared_ptr<ZantoBaseJsonPDU> &pdu)
{
    return sendPDU(pdu, true);
}

bool ZantoSocketServer::sendPDU(const std::shared_ptr<ZantoBasePDU> &pdu, bool needBackup)
{
    // The addressee defaults to the logged-in user's own id. sendSplitedPDU is the only step that
    // writes it into the unit.
    return sendPDU(pdu, needBackup, qevUserId());
}

bool ZantoSocketServer::sendPDU(const std::shared_ptr<ZantoBasePDU> &pdu, bool needBackup,
                                const QString &toUserName)
{
    // This checks the login flag, not the socket. A connected but not yet logged-in session
    // refuses to send.
    if (!pdu || !isConnected())
        return false;
    QByteArray buffer;
    if (!pdu->encode(buffer)) {
        ZLOG_ERROR(u"消息无法编码，未发送"_s);
        return false;
    }
    bool sent = false;
    // The full encoding, header included, is compared with SplitedSize (15360). A 15359-byte unit
    // goes out whole. At 15360 bytes or more, sendSplitedPDU decides again without the header, so
    // the unit may still go whole.
    if (buffer.size() < SplitedSize)
        sent = m_tesvoClient->sendPDU(*pdu);
    else
        sent = sendSplitedPDU(pdu, SplitedSize, toUserName);
    // A split unit waits for its acknowledgement like a whole one.
    if (sent && needBackup)
        addBackupPdu(pdu);
    return sent;
}

bool ZantoSocketServer::isConnected() const
{
    if (!m_logined)
        ZLOG_DEBUG(u"无法连接聊天服务器:%1"_s.arg(m_tesvoClient->statusInfo()));
    return m_logined;
}

void ZantoSocketServer::addBackupPdu(const std::shared_ptr<ZantoBasePDU> &pdu)
{
    if (!pdu)
        return;
    // Keyed by sequence. A second unit with the same sequence replaces the earlier entry.
    m_needRecvRespPDUDict.insert(pdu->sequence(),
                                 std::make_shared<ZantoPDUHistoryItem>(pdu, ZantoDateUtil::now()));
}

std::shared_ptr<ZantoBasePDU> ZantoSocketServer::deleteBackupPdu(const ZantoBasePDU &resPdu)
{
    const QString key = resPdu.sequence();
    // An empty sequence never matches. take() removes the entry, so a repeated acknowledgement for
    // the same sequence returns null.
    if (m_needRecvRespPDUDict.isEmpty() || key.isEmpty())
        return nullptr;
    const std::shared_ptr<ZantoPDUHistoryItem> item = m_needRecvRespPDUDict.take(key);
    return item ? item->basePDU() : nullptr;
}

bool ZantoSocketServer::sendSplitedPDU(const std::shared_ptr<ZantoBasePDU> &pdu, qint32 splitedSize,
                                       const QString &toUserName)
{
    if (!pdu)
        return false;
    // The addressee is set before encoding so that the size checks below include it.
    pdu->setToUserName(toUserName);
    // A non-positive size falls back to the default, which also keeps the division below from
    // dividing by zero.
    if (splitedSize < 1)
        splitedSize = SplitedSize;
    QByteArray encoded;
    if (!pdu->encode(encoded))
        return false;
    // Only the payload after the header is measured against the threshold here.
    if (encoded.size() - ZantoTesvo::HeaderLength < splitedSize)
        return m_tesvoClient->sendPDU(*pdu);

    // The original body is the unit without its addressee, after the header.
    pdu->setIgnoreToUserName(true);
    QByteArray plain;
    const bool encodedPlain = pdu->encode(plain);
    // The flag is restored before any return, so the caller's unit keeps its addressee for the
    // whole-unit sends below.
    pdu->setIgnoreToUserName(false);
    if (!encodedPlain)
        return false;
    const QByteArray body = plain.mid(ZantoTesvo::HeaderLength);
    // Without the addressee the body may fall under the threshold, so it is sent whole.
    if (body.size() < splitedSize)
        return m_tesvoClient->sendPDU(*pdu);

    // Example: a 40000-byte body at 15360 gives 40000/15360 = 2, plus one, so 3 pieces of 15360,
    // 15360 and 9280 bytes.
    const qint32 count = qint32(body.size() / splitedSize) + 1;
    ZantoSplitedPDU piece;
    // Every piece carries the original's sequence, piece count, length, command and the MD5 of the
    // whole body. The receiver uses these to reassemble and check the unit; only the index and
    // body differ per piece.
    piece.setM_Sequence(pdu->m_Sequence());
    piece.setToUserName(toUserName);
    piece.setM_SplitedNum(count);
    piece.setM_OriginalLength(qint32(body.size()));
    piece.setM_OriginalCommand(qint32(pdu->m_Cmd()));
    piece.SetOriginalMD5(ZantoBasePDU::md5(body.constData(), body.size()));
    // Every piece must go out: a unit with a piece missing is lost, so the
    // message counts as failed.
    bool written = true;
    for (qint32 index = 0; index < count; ++index) {
        piece.setM_SequenceIndex(index);
        piece.setM_Body(body.mid(qsizetype(index) * splitedSize, splitedSize));
        // The send is evaluated before the running flag, so every piece is still attempted after
        // an earlier one failed.
        written = m_tesvoClient->sendPDU(piece) && written;
    }
    return written;
}

void ZantoSocketServer::onReceiveMessageResPDU(ZantoMessageResPDU &pdu)
{
    ZLOG_DEBUG(u"收到在线消息流响应数据=%1"_s.arg(QString::fromUtf8(pdu.jsonData())));
    // Removing the waiting entry first means only the first acknowledgement of a sequence updates
    // the store.
    const std::shared_ptr<ZantoBasePDU> original = deleteBackupPdu(pdu);
    if (!original) {
        // Not a unit of ours waiting for it (already answered, failed by a
        // lost connection, or never sent): a stored message keeps its state.
        ZLOG_WARN(u"消息响应对应的消息不在等待响应的列表中，已忽略:%1"_s.arg(pdu.sequence()));
        return;
    }
    const QJsonObject body = keptBody(original);
    // The sender's user type from the kept body selects which message rows to search by sequence.
    const qint64 userType = ZantoValueCoerce::toInteger(body.value(u"extJson"_s).toObject().value(u"fromUserType"_s));
    const QString sequence = pdu.sequence();

    ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
    const ZantoChatMsgDataPtr message = messages->getChatMessageBySequence(sequence, userType);
    if (!message) {
        ZLOG_WARN(u"消息响应找不到对应的消息:%1"_s.arg(sequence));
        return;
    }
    // The server may refuse a message (an unknown receiver): that is a
    // failure, not a delivery.
    const std::optional<QJsonObject> answer = pdu.getParamDict();
    const QJsonValue success = answer ? answer->value(u"success"_s) : QJsonValue();
    // Refused only when success is present and false. A missing field, or no parameters at all,
    // counts as delivered. Status 1 marks delivered and 2 failed.
    const bool refused = !ZantoValueCoerce::isNil(success) && !ZantoValueCoerce::toBool(success);
    const qint64 status = refused ? 2 : 1;
    if (refused)
        ZLOG_WARN(u"服务器拒绝了消息%1"_s.arg(message->msgId));

    const QDateTime now = ZantoDateUtil::now();
    messages->modifyChatMsgStatusAndDate(message->msgId, status, userType, now);
    const QString ownId = qevUserId();
    ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgStatusAndDate(
        ownId, sentChatId(ownId, userType, body, message), status, now);

    // The list change is posted in both cases. The chat notice differs: type 3 with status 2 for a
    // refusal, type 2 with only id and time for a delivery.
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
    if (refused) {
        ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                              QVariantMap{{u"noticeType"_s, 3},
                                                          {u"sendType"_s, 0},
                                                          {u"msgId"_s, message->msgId},
                                                          {u"msgTime"_s, now},
                                                          {u"msgStatus"_s, 2}});
        return;
    }
    ZantoCommonUtil::postNotificationName(
        ZantoChatChangedNotification,
        QVariantMap{{u"noticeType"_s, 2}, {u"msgId"_s, message->msgId}, {u"msgTime"_s, now}});
}

void ZantoSocketServer::failPendingSends()
{
    if (m_needRecvRespPDUDict.isEmpty())
        return;
    // Without a connection no acknowledgement can come any more: what waits
    // for one is failed, so that the user can send it again.
    const auto pending = std::exchange(m_needRecvRespPDUDict, {});
    const QDateTime now = ZantoDateUtil::now();
    const QString ownId = qevUserId();
    ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const std::shared_ptr<ZantoBasePDU> unit = it.value() ? it.value()->basePDU() : nullptr;
        const QJsonObject body = keptBody(unit);
        const qint64 userType =
            ZantoValueCoerce::toInteger(body.value(u"extJson"_s).toObject().value(u"fromUserType"_s));
        const ZantoChatMsgDataPtr message = messages->getChatMessageBySequence(it.key(), userType);
        // Only a message still at status 0 (waiting) is failed. A missing row or a message already
        // in another state is left alone.
        if (!message || message->status != 0)
            continue;
        ZLOG_WARN(u"连接断开，消息%1未收到响应，标记为发送失败"_s.arg(message->msgId));
        messages->modifyChatMsgStatusAndDate(message->msgId, 2, userType, now);
        ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgStatusAndDate(
            ownId, sentChatId(ownId, userType, body, message), 2, now);
        ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                              QVariantMap{{u"noticeType"_s, 3},
                                                          {u"sendType"_s, 0},
                                                          {u"msgId"_s, message->msgId},
                                                          {u"msgTime"_s, now},
                                                          {u"msgStatus"_s, 2}});
    }
    // Posted once after the loop whenever anything was pending, even if no message was actually
    // changed.
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
}
