#pragma once

#include "Core/ZantoConversationRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

class ZantoSqlDatabase;
class ZantoSqlStatement;

// The conversation list (table `chatList`): one row per conversation of a
// platform user. The first argument of the instance operations (except
// addChatList and the all-users list) is the owner's platform user id.
// Updates and the delete answer false without touching the file when the
// chatId is blank.
class ZantoChatListDataMng : public ZantoBaseDataMng
{
public:
    static ZantoChatListDataMng *sharedChatListDataMng();

    // MD5 of "<own id>-<own type>-<peer id>-<peer type>" (a null id prints
    // as "(null)").
    static QString getChatListId(const QString &qevUserId, qint64 userType, const QString &toQEVUserId,
                                 qint64 toUserType);
    // MD5 of "<own id>-<own type>-<group id>".
    static QString getChatListId(const QString &qevUserId, qint64 userType, const QString &groupId);

    ZantoChatListDataMng();
    explicit ZantoChatListDataMng(const QString &databasePath);
    ~ZantoChatListDataMng() override;

    // Inserts the row (no duplicate check: callers look it up first). A
    // missing orderTime is set to 1970-01-01 on the caller's record.
    bool addChatList(const ZantoChatListDataPtr &chat);
    bool modifyChatListLastMsg(const QString &qevUserId, const QString &chatId, const QString &lastMsg);
    bool modifyChatListLastMsg(const QString &qevUserId, const QString &chatId, const QString &lastMsg,
                               qint64 lastMsgStatus, const QDateTime &lastMsgTime, qint64 newMsgNum);
    // An invalid topTime unpins (1970-01-01).
    bool modifyChatListTopTime(const QString &qevUserId, const QString &chatId, const QDateTime &topTime);
    bool modifyChatListTitleLogo(const QString &qevUserId, const QString &chatId, const QString &chatTitle,
                                 const QString &logoUrl);
    bool modifyChatListMsgNum(const QString &qevUserId, const QString &chatId, qint64 newMsgNum);
    bool modifyChatListAtMsgId(const QString &qevUserId, const QString &chatId, const QString &atMessageId);
    bool modifyChatListMsgStatus(const QString &qevUserId, const QString &chatId, qint64 lastMsgStatus);
    bool modifyChatListMsgStatusAndDate(const QString &qevUserId, const QString &chatId, qint64 lastMsgStatus,
                                        const QDateTime &lastMsgTime);

    // List order: pin time, then last-message time, both newest first.
    std::optional<ZantoChatListDataList> getAllChatLists(const QString &qevUserId, qint64 sessionType);
    // Every row of every platform user.
    std::optional<ZantoChatListDataList> getAllChatLists();
    ZantoChatListDataPtr getChatList(const QString &qevUserId, const QString &chatId);
    bool removeChatList(const QString &qevUserId, const QString &chatId);

private:
    static bool insertChatList(ZantoSqlDatabase &db, const ZantoChatListData &chat);
    static std::optional<ZantoChatListDataList> convertData(ZantoSqlStatement &statement);

    template<typename Bind>
    bool updateChatList(const char *sql, const QString &qevUserId, const QString &chatId, Bind &&bind);
};
