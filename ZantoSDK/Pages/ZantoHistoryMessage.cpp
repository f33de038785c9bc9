/*
 * Turns one item of a server history reply into a chat message record, or into null when the item
 * has no id or no usable time. The item, its content and that content's extJson may each arrive as
 * a map or as JSON text, and objectOf reads either form. textOf turns only plain values into text,
 * never nested objects or lists. Picture, sound and file paths go through remoteOnly, so only
 * empty or http(s) values are kept.
 */
#include "Pages/ZantoHistoryMessage.h"

#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace ZantoHistoryMessage {

namespace {

// An object given as an object or as JSON text.
QVariantMap objectOf(const QVariant &value)
{
    // A map is used as it is. A string counts only when it parses as a JSON object. A JSON array,
    // a number or bad text all give an empty map, so every lookup in it finds nothing.
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isObject())
            return doc.object().toVariantMap();
    }
    return {};
}

QString textOf(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // A nested object or list gives a null string rather than some text form of it, so a malformed
    // field reads as absent.
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString();
    return ZantoValueCoerce::toText(value);
}

} // namespace

bool isRemote(const QString &path)
{
    return path.startsWith(u"http://"_s, Qt::CaseInsensitive) || path.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

QString remoteOnly(const QString &path, const QString &msgId, const char *what)
{
    // An empty path is passed back unchanged and logs nothing; only a non-empty local-looking path
    // is logged and blanked.
    if (path.isEmpty() || isRemote(path))
        return path;
    ZLOG_WARN(u"history message %1: %2 is no http(s) address, dropped"_s.arg(msgId, QLatin1StringView(what)));
    return QString();
}


ZantoChatMsgDataPtr fromServer(const QVariant &item, bool group, const QString &ownId)
{
    const QVariantMap m = objectOf(item);
    const QString id = textOf(m, u"id"_s);
    if (id.isEmpty()) {
        ZLOG_WARN(u"history message without id dropped"_s);
        return nullptr;
    }
    const QDateTime time = ZantoDateUtil::toDate(m.value(u"creationTime"_s));
    // Either an unparsable time or an explicitly null creationTime drops the item.
    if (!time.isValid() || m.value(u"creationTime"_s).isNull()) {
        ZLOG_WARN(u"history message %1 without a time dropped"_s.arg(id));
        return nullptr;
    }
    auto message = std::make_shared<ZantoChatMsgData>();
    message->msgId = id;
    message->sequence = id;
    message->status = 1;
    message->isSender = ZantoValueCoerce::toBool(m.value(u"isMySelf"_s));
    message->msgTime = time;
    if (group)
        message->senderQevUserId = textOf(m, u"fromUserId"_s);
    // Both layers are decoded in turn. If either is missing or unreadable, ext is empty and the
    // fields below get empty or zero values instead of failing.
    const QVariantMap ext = objectOf(objectOf(m.value(u"content"_s)).value(u"extJson"_s));
    message->msgType = ZantoValueCoerce::toInt(ext.value(u"msgType"_s));
    message->msgText = textOf(ext, u"msgText"_s);
    // textOf can give a null string; the text is made empty but non-null.
    if (message->msgText.isNull())
        message->msgText = u""_s;
    message->pic = remoteOnly(textOf(ext, u"pic"_s), id, "pic");
    message->picsTip = textOf(ext, u"picTips"_s);
    message->sound = remoteOnly(textOf(ext, u"sound"_s), id, "sound");
    message->duration = ZantoValueCoerce::toInt(ext.value(u"duration"_s));
    message->docName = textOf(ext, u"fileName"_s);
    message->docType = textOf(ext, u"fileType"_s);
    message->docSize = textOf(ext, u"fileSize"_s);
    message->docUrl = remoteOnly(textOf(ext, u"fileUrl"_s), id, "fileUrl");
    const QVariant effect = ext.value(u"effectUsers"_s);
    if (effect.typeId() == QMetaType::QVariantList) {
        for (const QVariant &user : effect.toList()) {
            // An empty own id never matches, so selfDetail is only taken when the user's own id is
            // in effectUsers. The first hit ends the scan.
            if (!ownId.isEmpty() && ZantoValueCoerce::toText(user) == ownId) {
                message->msgTip = textOf(ext, u"selfDetail"_s);
                break;
            }
        }
    }
    // A specialType of 2 marks the message as a quote and takes the id of the quoted message from
    // specialMsgId.
    if (ZantoValueCoerce::toInteger(ext.value(u"specialType"_s)) == 2) {
        message->isQuoteMessage = true;
        message->extActionMsgId = textOf(ext, u"specialMsgId"_s);
    }
    return message;
}

} // namespace ZantoHistoryMessage
