#pragma once

#include "Core/ZantoExtChatMsgData.h"
#include "Core/ZantoMessageRecords.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// What a conversation screen knows about the conversation and its user that
// goes into every message it sends. The screen fills it once (opening
// properties and derived state) and updates the per-send part (mentions,
// pending quote) before each send.
struct ZantoChatMsgContext
{
    QString qevUserId; // own platform user id
    QString nickName;  // own nickname
    QString headIcon;  // own avatar URL
    QString tagCode;   // "singleChat", "qevSingleChat" or "groupChat"
    QString chatId;
    QString sendName;  // own nickname, or the group's name in a group chat
    QString groupId;
    QString toQevUserId;
    qint64 fromUserType = 0;
    qint64 fromUserPid = 0;
    qint64 fromChildPid = 0;
    qint64 toUserId = 0;
    qint64 toUserType = 0;
    qint64 toUserPid = 0;
    qint64 toChildPid = 0;
    qint64 clazzId = 0;

    // The input text view accepts mentions (group chats); `atUserIds` are the
    // values of its mention dictionary at sending time.
    bool acceptsMentions = false;
    QStringList atUserIds;
    // A quote waiting to go out with the next text message.
    QString quoteMsgId;
    std::shared_ptr<ZantoExtChatMsgData> quoteData;

    bool isGroupChat() const { return tagCode == QLatin1String("groupChat"); }
};

// The three forms of a sent chat message (socket body, body dictionary and
// stored record), the HTTP send parameters, and the two summary texts. Pure:
// no store, no network, no state.
class ZantoChatMsgCodec
{
public:
    // JSON body of the socket chat unit.
    static QJsonObject getPDUWithChatMsgData(const ZantoChatMsgData &message, const ZantoChatMsgContext &context);
    // The body dictionary ("extJson") that travels with the unit.
    static QJsonObject getExtJson(const ZantoChatMsgData &message, const ZantoChatMsgContext &context);
    // The message-content keys alone; nil values are absent, "duration" never.
    static QJsonObject getMsgExtJson(const ZantoChatMsgData &message);
    // The stored record. Adds the stored-only keys that apply now (mentions
    // of a group text, a pending quote) and sets them on the message too.
    static ZantoMessageData convertToMessageData(ZantoChatMsgData &message, const ZantoChatMsgContext &context);

    // The conversation-list preview; null when the kind has no text.
    static QString getLastMsg(const ZantoChatMsgData &message, const ZantoChatMsgContext &context);
    // The push title; with a nickname, "nickname:text" (tips are never
    // prefixed). Null when the kind has no text.
    static QString getTitleByChatMsgData(const ZantoChatMsgData &message, const QString &nickName);

    // "requestParams" of the HTTP send of a platform one-to-one or a group
    // message, "extJson" variant included.
    static QJsonObject getHttpRequestParams(const ZantoChatMsgData &message, const ZantoChatMsgContext &context);
    static QString httpRequestUrl(const ZantoChatMsgContext &context);
    // The stored body after an upload replaced a local path by an address:
    // the sent unit's "extJson" plus the local copy's path.
    static QString storedExtJsonAfterUpload(const QJsonObject &pduBody, const QString &localPath);

    // Markers shown for messages without text.
    static QString picMarker() { return QStringLiteral("[图片]"); }
    static QString voiceMarker() { return QStringLiteral("[语音]"); }
    static QString fileMarker() { return QStringLiteral("[文件]"); }
};
