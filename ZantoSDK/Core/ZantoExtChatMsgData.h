#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <memory>

struct ZantoChatMsgData;

// The quoted message inside a message. Its flat JSON form travels inside
// message bodies ("extChatMsgData"); the server returns messages in a nested
// form that parseContentJson() also reads.
struct ZantoExtChatMsgData
{
    bool isSender = false;
    QString senderNickName;
    int msgType = 0; // a ZantoMsgType (Core/ZantoMessageRecords.h)
    QString msgText;
    QString pic;
    QString picsTip;
    QString docName;
    QString docType;
    QString docSize;
    QString docUrl;

    // A quote of a shown message; null for null.
    static std::shared_ptr<ZantoExtChatMsgData> getExtChatMsgData(const std::shared_ptr<ZantoChatMsgData> &message);
    // Null for a null text or a text that is not a JSON object.
    static std::shared_ptr<ZantoExtChatMsgData> parseContentJsonStr(const QString &json);
    // Reads the nested form (with "content") or the flat form; always a record.
    static std::shared_ptr<ZantoExtChatMsgData> parseContentJson(const QJsonObject &json);

    // The flat form as compact JSON text: "isSender" and "msgType" always,
    // every other key only when its field is set.
    QString getContentJsonStr() const;
    QJsonObject contentJson() const;

    bool operator==(const ZantoExtChatMsgData &other) const = default;
};
