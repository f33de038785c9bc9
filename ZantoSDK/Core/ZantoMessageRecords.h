#pragma once

#include "Core/ZantoExtChatMsgData.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

// Records of the message family. Created empty (texts null, numbers 0,
// flags false, dates invalid) and filled field by field. Screens change the
// records they show, so they travel as std::shared_ptr; a null pointer is
// "no record".

// The kinds of message: `msgType` of the records and of a message's body
// as stored and sent (an int there, as peers send it). A time row is the
// screens' own and never stored.
namespace ZantoMsgType {
inline constexpr int TimeRow = -1;
inline constexpr int Text = 1;
inline constexpr int Picture = 2;
inline constexpr int Voice = 3;
inline constexpr int Tip = 4; // a notice in the conversation (a recall, a join)
inline constexpr int File = 5;
inline constexpr int Announcement = 6; // a group announcement, "@所有人"
} // namespace ZantoMsgType

// One stored message (table `message`).
struct ZantoMessageData
{
    QString userId;       // owner: platform user id of the logged-in user
    qint64 userType = 0;  // the owner's user type in the conversation
    QString msgId;
    QString chatId;
    QString sendObjId;    // sender's platform user id
    qint64 sendObjType = 0;
    QString sendName;
    QDateTime sendTime;
    QString fromAppMoule; // origin module ("chat" for the conversation screen)
    QString fromApp;
    QString externalMsgId; // the server's sequence
    QString receiveId;     // peer or group id
    QString extJson;       // the message body as JSON text
    qint64 inDatabase = 0;
    QString tagList; // JSON text of the tag codes
    qint64 status = 0; // 0 sending, 1 sent (received voice: played), 2 failed
};

// A message as the conversation and history screens show it.
struct ZantoChatMsgData
{
    QString msgId;
    QString sequence;
    QString toQevUserId;
    qint64 toUserType = 0;
    bool isSender = false;
    QString headUrl;
    int msgType = 0; // a ZantoMsgType
    QString msgText;
    QString pic;
    QString picsTip; // "width,height"
    QString sound;
    int duration = 0;
    QString docName;
    QString docType;
    QString docSize;
    QString docUrl;
    QDateTime msgTime;
    qint64 status = 0;
    QString localPath;
    QString senderQevUserId;
    QString senderNickName;
    QString msgTip;
    QString tipMsg;
    bool isAtMessage = false;
    QStringList atUserIds; // "all" means everyone
    bool isCancelMessage = false;
    bool isQuoteMessage = false;
    QString extActionMsgId;
    std::shared_ptr<ZantoExtChatMsgData> extChatMsgData;

    // The local copy of what the user sent when there is one, else `path`.
    QString getLocalOrServerPath(const QString &path) const;
};

// One notice (assistant) message.
struct ZantoMsgDetailData
{
    QString msgId; // the server's sequence
    QString msgTitle;
    QString msgContent;
    QDateTime msgTime;
    bool isClick = false;
    QString tagList;
    std::optional<QJsonObject> extJson; // the parsed body; empty when it was not JSON
};

using ZantoMessageDataPtr = std::shared_ptr<ZantoMessageData>;
using ZantoChatMsgDataPtr = std::shared_ptr<ZantoChatMsgData>;
using ZantoMsgDetailDataPtr = std::shared_ptr<ZantoMsgDetailData>;
using ZantoMessageDataList = QList<ZantoMessageDataPtr>;
using ZantoChatMsgDataList = QList<ZantoChatMsgDataPtr>;
using ZantoMsgDetailDataList = QList<ZantoMsgDetailDataPtr>;
