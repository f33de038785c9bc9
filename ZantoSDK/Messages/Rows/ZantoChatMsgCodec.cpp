/*
 * Turns one outgoing chat message and the screen's conversation context into JSON and record
 * forms. getMsgExtJson yields the content keys; getExtJson puts the sender, receiver and class ids
 * and the avatar before them; getPDUWithChatMsgData wraps that body in the socket unit, and
 * convertToMessageData in the stored record while copying mentions and a pending quote onto the
 * message itself. getHttpRequestParams builds the HTTP variant, and getLastMsg and
 * getTitleByChatMsgData build the preview and push texts from the same per-kind summary.
 */
#include "Messages/Rows/ZantoChatMsgCodec.h"

#include "Core/ZantoDisplayText.h"
#include "Core/ZantoStringUtil.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// A null string leaves the key out; an empty but non-null string is still written.
void putText(QJsonObject &object, QLatin1StringView key, const QString &value)
{
    if (!value.isNull())
        object.insert(key, value);
}

// JSON numbers are doubles; the ids here stay far below 2^53.
QJsonValue number(qint64 value)
{
    return QJsonValue(value);
}

QJsonArray tagListOf(const ZantoChatMsgContext &context)
{
    // Always one element: the tag code, or an empty string when it is null.
    return QJsonArray{context.tagCode.isNull() ? u""_s : context.tagCode};
}

// The text of a message as the list and push summaries see it; null when
// the kind has none.
QString summaryOf(const ZantoChatMsgData &message)
{
    switch (message.msgType) {
    case ZantoMsgType::Text:
    case ZantoMsgType::Announcement:
        return message.msgText;
    case ZantoMsgType::Picture:
        return ZantoChatMsgCodec::picMarker();
    case ZantoMsgType::Voice:
        return ZantoChatMsgCodec::voiceMarker();
    case ZantoMsgType::File:
        return ZantoChatMsgCodec::fileMarker();
    default:
        return QString();
    }
}

// Drops empty and repeated ids in first-seen order, and an "all" anywhere replaces the list: [a,
// "", a, b] gives [a, b], while [a, all, b] gives [all].
QStringList mentionIdsOf(const ZantoChatMsgContext &context)
{
    QStringList ids;
    for (const QString &id : context.atUserIds) {
        if (id == u"all")
            return {u"all"_s};
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace

QJsonObject ZantoChatMsgCodec::getMsgExtJson(const ZantoChatMsgData &message)
{
    QJsonObject body;
    // msgType and duration are written for every kind; the text keys only when they are set.
    body.insert("msgType"_L1, message.msgType);
    putText(body, "msgText"_L1, message.msgText);
    putText(body, "pic"_L1, message.pic);
    putText(body, "picsTip"_L1, message.picsTip);
    // The platform reads the size under either spelling.
    putText(body, "picTips"_L1, message.picsTip);
    putText(body, "sound"_L1, message.sound);
    body.insert("duration"_L1, message.duration);
    putText(body, "fileName"_L1, message.docName);
    putText(body, "fileType"_L1, message.docType);
    putText(body, "fileSize"_L1, message.docSize);
    putText(body, "fileUrl"_L1, message.docUrl);
    return body;
}

QJsonObject ZantoChatMsgCodec::getExtJson(const ZantoChatMsgData &message, const ZantoChatMsgContext &context)
{
    QJsonObject body;
    putText(body, "title"_L1, getTitleByChatMsgData(message, context.nickName));
    body.insert("fromUserPid"_L1, number(context.fromUserPid));
    body.insert("fromChildPid"_L1, number(context.fromChildPid));
    body.insert("fromUserType"_L1, number(context.fromUserType));
    body.insert("toUserId"_L1, number(context.toUserId));
    body.insert("toUserPid"_L1, number(context.toUserPid));
    body.insert("toChildPid"_L1, number(context.toChildPid));
    body.insert("pType"_L1, number(context.toUserType));
    body.insert("clazzId"_L1, number(context.clazzId));
    // Readers take it as the sender's avatar: always written, empty when
    // the user has none.
    body.insert("logoUrl"_L1, context.headIcon.isNull() ? u""_s : context.headIcon);
    // The content keys go in last, so on a shared key they win over the ones above.
    const QJsonObject content = getMsgExtJson(message);
    for (auto it = content.begin(); it != content.end(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

QJsonObject ZantoChatMsgCodec::getPDUWithChatMsgData(const ZantoChatMsgData &message,
                                                    const ZantoChatMsgContext &context)
{
    QJsonObject pdu;
    pdu.insert("msgId"_L1, message.msgId);
    pdu.insert("sendObjId"_L1, context.qevUserId);
    pdu.insert("sendObjType"_L1, 1);
    pdu.insert("sendName"_L1, context.sendName);
    // Milliseconds since the epoch as a JSON number; 0 when the message has no valid time.
    pdu.insert("sendTime"_L1, message.msgTime.isValid() ? double(message.msgTime.toMSecsSinceEpoch()) : 0.0);
    pdu.insert("fromAppMoule"_L1, u"chat"_s);
    pdu.insert("fromApp"_L1, u"ZantoSDK"_s);
    pdu.insert("externalMsgId"_L1, message.sequence);
    pdu.insert("receiveId"_L1, context.toQevUserId);
    pdu.insert("extJson"_L1, getExtJson(message, context));
    pdu.insert("tagList"_L1, tagListOf(context));
    pdu.insert("inDatabase"_L1, 1);
    return pdu;
}

ZantoMessageData ZantoChatMsgCodec::convertToMessageData(ZantoChatMsgData &message,
                                                        const ZantoChatMsgContext &context)
{
    ZantoMessageData record;
    record.userId = context.qevUserId;
    record.userType = context.fromUserType;
    record.msgId = message.msgId;
    record.sendObjId = context.qevUserId;
    record.sendObjType = 1;
    record.sendName = context.sendName;
    record.sendTime = message.msgTime;
    record.fromAppMoule = u"chat"_s;
    record.fromApp = u"ZantoSDK"_s;
    record.status = message.status;
    // The message's sequence is the external id here and the tempMsgId of the HTTP params.
    record.externalMsgId = message.sequence;
    // Empty in group chats: the group is named by the body's tag and chat id.
    record.receiveId = context.toQevUserId.isNull() ? u""_s : context.toQevUserId;
    record.inDatabase = 1;
    record.tagList = ZantoStringUtil::toJSONString(tagListOf(context));
    record.chatId = context.chatId;

    // The body is built before the stored-only keys are added, so the socket unit made by
    // getExtJson carries neither mentions nor the quote.
    QJsonObject body = getExtJson(message, context);
    // Mentions go only on text messages from a screen that accepts them, and only when some id
    // remains after mentionIdsOf.
    if (message.msgType == ZantoMsgType::Text && context.acceptsMentions) {
        const QStringList ids = mentionIdsOf(context);
        if (!ids.isEmpty()) {
            body.insert("atUserIds"_L1, QJsonArray::fromStringList(ids));
            message.atUserIds = ids;
        }
    }
    // A quote needs both its id and its data; the message gets its own copy of the quoted data,
    // while the body stores that data as a JSON string.
    if (message.msgType == ZantoMsgType::Text && !context.quoteMsgId.isEmpty() && context.quoteData) {
        const QString quoted = context.quoteData->getContentJsonStr();
        body.insert("isQuoteMessage"_L1, 1);
        body.insert("extActionMsgId"_L1, context.quoteMsgId);
        body.insert("extChatMsgData"_L1, quoted);
        message.isQuoteMessage = true;
        message.extActionMsgId = context.quoteMsgId;
        message.extChatMsgData = std::make_shared<ZantoExtChatMsgData>(*context.quoteData);
    }
    record.extJson = ZantoStringUtil::toJSONString(body);
    return record;
}

QString ZantoChatMsgCodec::getLastMsg(const ZantoChatMsgData &message, const ZantoChatMsgContext &context)
{
    QString text;
    switch (message.msgType) {
    case ZantoMsgType::Text:
    case ZantoMsgType::Tip:
    case ZantoMsgType::Announcement:
        // For these kinds an empty text leaves the result null, so it returns null just like a
        // kind without text.
        if (!message.msgText.isEmpty())
            text = message.msgText;
        break;
    default:
        text = summaryOf(message);
        break;
    }
    if (text.isNull())
        return text;
    // Only messages received in a group chat get the sender's name as a prefix: a name Ann and a
    // text hi give "Ann:hi".
    if (context.isGroupChat() && !message.isSender)
        return ZantoDisplayText::name(message.senderNickName) + u':' + text;
    return text;
}

QString ZantoChatMsgCodec::getTitleByChatMsgData(const ZantoChatMsgData &message, const QString &nickName)
{
    if (message.msgType == ZantoMsgType::Tip) {
        // A tip saved without its own tip text (a group notice) shows its
        // text, so that the body still carries a title.
        return message.msgTip.isNull() ? message.msgText : message.msgTip;
    }
    const QString text = summaryOf(message);
    // A null nickname leaves the summary bare; an empty one still adds the colon, giving ":text".
    if (text.isNull() || nickName.isNull())
        return text;
    return nickName + u':' + text;
}

// Picks the send endpoint by the tag code alone.
QString ZantoChatMsgCodec::httpRequestUrl(const ZantoChatMsgContext &context)
{
    return context.isGroupChat() ? u"/msg/groupMsgSend.htm"_s : u"/msg/sendSingleChatMessage.htm"_s;
}

QJsonObject ZantoChatMsgCodec::getHttpRequestParams(const ZantoChatMsgData &message,
                                                   const ZantoChatMsgContext &context)
{
    // One-to-one titles are never prefixed, while group titles carry the own nickname; the content
    // keys are merged after these, and then the group-only mentions and quote markers (specialType
    // 2) follow.
    const bool group = context.isGroupChat();
    QJsonObject ext;
    if (group) {
        putText(ext, "title"_L1, getTitleByChatMsgData(message, context.nickName));
        ext.insert("groupId"_L1, context.groupId);
    } else {
        putText(ext, "title"_L1, getTitleByChatMsgData(message, QString()));
        ext.insert("logoUrl"_L1, context.headIcon.isNull() ? u""_s : context.headIcon);
        ext.insert("toAppUserId"_L1, number(context.toUserId));
    }
    const QJsonObject content = getMsgExtJson(message);
    for (auto it = content.begin(); it != content.end(); ++it)
        ext.insert(it.key(), it.value());
    if (group) {
        if (!message.atUserIds.isEmpty())
            ext.insert("atIds"_L1, QJsonArray::fromStringList(message.atUserIds));
        if (message.isQuoteMessage) {
            ext.insert("specialType"_L1, 2);
            ext.insert("specialMsgId"_L1, message.extActionMsgId);
        }
    }

    QJsonObject params;
    params.insert("fromAppMoule"_L1, context.tagCode);
    params.insert("fromApp"_L1, u"ZantoSDK"_s);
    params.insert("inDatabase"_L1, 1);
    params.insert("needPush"_L1, 1);
    // The receiver is the group id in a group chat and otherwise the other user's platform id.
    params.insert("receiveId"_L1, group ? context.groupId : context.toQevUserId);
    params.insert("sendName"_L1, context.sendName);
    params.insert("sendObjId"_L1, context.qevUserId);
    params.insert("tempMsgId"_L1, message.sequence);
    params.insert("extJson"_L1, ext);
    return params;
}

QString ZantoChatMsgCodec::storedExtJsonAfterUpload(const QJsonObject &pduBody, const QString &localPath)
{
    // A body without an object "extJson" starts empty, and a null path adds no localPath key.
    QJsonObject body = pduBody.value("extJson"_L1).toObject();
    putText(body, "localPath"_L1, localPath);
    return ZantoStringUtil::toJSONString(body);
}
