#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// Rows of the conversation list and of the message index. The list screens
// change the rows they show in place, so they travel as std::shared_ptr.

// One conversation of a platform user (table `chatList`; `qevUserId` is the
// column `userId`).
struct ZantoChatListData
{
    QString qevUserId; // owner
    qint64 userType = 0;
    qint64 sessionType = 0; // 5: the conversation list
    QString chatId;
    QString tagCode; // "singleChat", "qevSingleChat" or "groupChat"
    QString groupId;
    qint64 fromUserPid = 0;
    qint64 fromChildPid = 0;
    qint64 toUserPid = 0;
    qint64 toChildPid = 0;
    qint64 toUserId = 0;
    qint64 toUserType = 0;
    QString toQevUserId;
    qint64 clazzId = 0;
    QString logoUrl;
    QString chatTitle;
    QString subject;
    QString lastMsg;
    qint64 lastMsgStatus = 0;
    QDateTime lastMsgTime;
    qint64 newMsgNum = 0;
    QDateTime orderTime; // pin time; 1970-01-01 when not pinned
    QString atMessageId;
};

// One entry of the message index (table `session`; `qevUserId` is `userId`).
struct ZantoSessionData
{
    QString qevUserId; // owner
    QString sessionId;
    QString sessionTitle;
    qint64 sessionType = 0;
    QString sessionTypeId;
    QString logoUrl;
    QString lastMsg;
    QDateTime lastMsgTime;
    qint64 newMsgNum = 0;
    QDateTime orderTime;
};

using ZantoChatListDataPtr = std::shared_ptr<ZantoChatListData>;
using ZantoSessionDataPtr = std::shared_ptr<ZantoSessionData>;
using ZantoChatListDataList = QList<ZantoChatListDataPtr>;
using ZantoSessionDataList = QList<ZantoSessionDataPtr>;
