/*
 * Converts quoted messages between a shown ZantoChatMsgData, the flat JSON carried in message
 * bodies and the nested form the server returns. Parsing goes from text through
 * parseContentJsonStr to parseContentJson, which picks the form by whether "content" is present
 * and uses readMessageFields for the body fields in both forms. Writing goes from contentJson to
 * getContentJsonStr and emits flat keys that the flat branch reads back, with document fields
 * under the "file*" names.
 */
#include "Core/ZantoExtChatMsgData.h"

#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoValueCoerce.h"

#include <QtCore/QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

// A text field of a JSON object: absent or null stays nil; numbers give
// their text.
QString textOf(const QJsonObject &object, QLatin1StringView key)
{
    return ZantoValueCoerce::toText(object.value(key));
}

// The sender's nickname is the title up to its first ":".
QString nicknameOf(const QString &title)
{
    // A null title gives a null nickname, not an empty one, so contentJson later leaves the key
    // out.
    if (title.isNull())
        return QString();
    // Example: "Alice:hello" gives "Alice"; a title without ":" is returned whole, and ":x" gives
    // an empty nickname.
    const qsizetype colon = title.indexOf(u':');
    return colon < 0 ? title : title.left(colon);
}

void readMessageFields(ZantoExtChatMsgData &record, const QJsonObject &e)
{
    record.msgType = ZantoValueCoerce::toInt(e.value("msgType"_L1));
    record.msgText = textOf(e, "msgText"_L1);
    record.pic = textOf(e, "pic"_L1);
    record.picsTip = textOf(e, "picsTip"_L1);
    // The document fields use the JSON keys "fileName", "fileType", "fileSize" and "fileUrl", the
    // same names contentJson writes.
    record.docName = textOf(e, "fileName"_L1);
    record.docType = textOf(e, "fileType"_L1);
    record.docSize = textOf(e, "fileSize"_L1);
    record.docUrl = textOf(e, "fileUrl"_L1);
}

} // namespace

std::shared_ptr<ZantoExtChatMsgData>
ZantoExtChatMsgData::getExtChatMsgData(const std::shared_ptr<ZantoChatMsgData> &message)
{
    // Copies field by field into a new record, so later edits to the quote leave the shown message
    // untouched.
    if (!message)
        return nullptr;
    auto quote = std::make_shared<ZantoExtChatMsgData>();
    quote->isSender = message->isSender;
    quote->senderNickName = message->senderNickName;
    quote->msgType = message->msgType;
    quote->msgText = message->msgText;
    quote->pic = message->pic;
    quote->picsTip = message->picsTip;
    quote->docName = message->docName;
    quote->docType = message->docType;
    quote->docSize = message->docSize;
    quote->docUrl = message->docUrl;
    return quote;
}

std::shared_ptr<ZantoExtChatMsgData> ZantoExtChatMsgData::parseContentJsonStr(const QString &json)
{
    if (json.isNull())
        return nullptr;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Malformed text and valid JSON whose top level is an array or a scalar both give null.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    return parseContentJson(document.object());
}

std::shared_ptr<ZantoExtChatMsgData> ZantoExtChatMsgData::parseContentJson(const QJsonObject &json)
{
    auto record = std::make_shared<ZantoExtChatMsgData>();
    // Any "content" key selects the nested form, even one that is not an object; then only
    // isSender is read and the other fields keep their defaults.
    if (json.contains("content"_L1)) {
        // The server's form: {"isMySelf", "content": {"extJson": {...}}}.
        record->isSender = ZantoValueCoerce::toBool(json.value("isMySelf"_L1));
        const QJsonValue content = json.value("content"_L1);
        const QJsonValue body = content.isObject() ? content.toObject().value("extJson"_L1) : QJsonValue();
        if (body.isObject()) {
            const QJsonObject e = body.toObject();
            record->senderNickName = nicknameOf(textOf(e, "title"_L1));
            readMessageFields(*record, e);
        }
    } else {
        record->isSender = ZantoValueCoerce::toBool(json.value("isSender"_L1));
        record->senderNickName = textOf(json, "senderNickName"_L1);
        readMessageFields(*record, json);
    }
    return record;
}

QJsonObject ZantoExtChatMsgData::contentJson() const
{
    QJsonObject json;
    json.insert("isSender"_L1, isSender);
    json.insert("msgType"_L1, msgType);
    // A null field leaves its key out, while an empty but non-null text is written as "", so null
    // and empty stay apart.
    const auto put = [&json](QLatin1StringView key, const QString &value) {
        if (!value.isNull())
            json.insert(key, value);
    };
    put("senderNickName"_L1, senderNickName);
    put("msgText"_L1, msgText);
    put("pic"_L1, pic);
    put("picsTip"_L1, picsTip);
    put("fileName"_L1, docName);
    put("fileType"_L1, docType);
    put("fileSize"_L1, docSize);
    put("fileUrl"_L1, docUrl);
    return json;
}

QString ZantoExtChatMsgData::getContentJsonStr() const
{
    return QString::fromUtf8(QJsonDocument(contentJson()).toJson(QJsonDocument::Compact));
}
