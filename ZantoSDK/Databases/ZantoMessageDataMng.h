#pragma once

#include "Core/ZantoMessageRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ZantoQueueSlot;
class ZantoSqlDatabase;
class ZantoSqlStatement;

// The message store (table `message`) and the views the screens read from
// it. A message is identified by (msgId, userId, userType); every operation
// other than the upsert works on the rows of the current platform user
// (ZantoRuntimeState::qevUserId() when it runs).
//
// Writes answer true when every statement ran (also when no row matched).
// List reads answer nullopt when the query failed, an empty list when
// nothing matched.
class ZantoMessageDataMng : public ZantoBaseDataMng
{
public:
    static ZantoMessageDataMng *shareMessageDataMng();

    ZantoMessageDataMng();
    explicit ZantoMessageDataMng(const QString &databasePath);
    ~ZantoMessageDataMng() override;

    // Upsert by (msgId, userId, userType) in one transaction on the
    // manager's own connection. true once the row is stored; a null message
    // writes nothing and answers false.
    bool updateMessageTable(const ZantoMessageDataPtr &message);
    // Stores a received message unless a row with its (msgId, userId,
    // userType) is already there, which stays as it is; the look-up and the
    // insert are one transaction. true when inserted, false when it was
    // already stored, nullopt when the write failed (or no message).
    std::optional<bool> insertMessageIfAbsent(const ZantoMessageDataPtr &message);
    // A slice of received messages with their tag links, in one transaction:
    // each message is inserted unless already stored (that copy stays as it
    // is), and each link it lacks is added. Per message, true when inserted
    // and false when already stored; nullopt when the transaction failed and
    // nothing was written (or a message is null).
    std::optional<QList<bool>> insertReceivedMessages(const QList<std::pair<ZantoMessageDataPtr, QStringList>> &batch);

    // A page of one conversation, newest first: pageSize -1 gives the whole
    // conversation; otherwise LIMIT pageSize OFFSET pageNum * pageSize, only
    // rows strictly older than `sendTime` when it is valid.
    std::optional<ZantoMessageDataList> getAllChatMessageByChatId(const QString &chatId, const QDateTime &sendTime,
                                                                  int pageSize, int pageNum, qint64 userType);
    // The messages of a conversation strictly newer than `sendTime`, oldest
    // first, at most pageSize (the next page towards the newest).
    std::optional<ZantoMessageDataList> getChatMessageAfter(const QString &chatId, const QDateTime &sendTime,
                                                             int pageSize, qint64 userType);
    std::optional<ZantoMessageDataList> getMessageByMsgId(const QString &msgId, qint64 userType);
    std::optional<ZantoMessageDataList> getMessageBySequence(const QString &sequence, qint64 userType);

    bool modifyChatMsgStatus(const QString &msgId, qint64 msgStatus, qint64 userType);
    bool modifyChatMsgStatusAndDate(const QString &msgId, qint64 msgStatus, qint64 userType,
                                    const QDateTime &sendTime);
    bool modifyChatMsgSequence(const QString &msgId, const QString &sequence, qint64 userType,
                               const QDateTime &sendTime);
    bool modifyChatMsgExtInfo(const QString &msgId, const QString &extJson, qint64 userType);
    // Sets "tipMsg" in the stored body; a null tip removes the key. A stored
    // body that is not JSON is left as it is and the answer is false.
    bool modifyChatMsgExtTipMsg(const QString &msgId, const QString &tipMsg, qint64 userType);
    bool modifyChatMsgId(const QString &msgId, qint64 userType, const QString &newMsgId);
    bool removeMyChatMessageByChatId(const QString &chatId, qint64 userType);
    bool removeMyChatMessageByMsgId(const QString &msgId, qint64 userType);

    // Notice views: the current user's messages linked (messageTag) to a tag
    // of the channel (tagChannel), or to one tag; newest first, each message
    // once. pageSize or pageNum -1 gives every row.
    std::optional<ZantoMessageDataList> getMyAllMessagesByChannelId(qint64 channelId, int pageSize, int pageNum);
    std::optional<ZantoMsgDetailDataList> getMyAllAssistants(qint64 channelId, int pageSize, int pageNum);
    std::optional<ZantoMsgDetailDataList> getMyTagAssistants(const QString &tagCode, int pageSize, int pageNum);
    std::optional<ZantoMessageDataList> getMyAllMessagesByTagCode(const QString &tagCode, int pageSize,
                                                                  int pageNum);

    // Chat views: the chat page as the conversation screen shows it.
    std::optional<ZantoChatMsgDataList> getPageChatMessageByChatId(const QString &chatId, const QDateTime &sendTime,
                                                                   int pageSize, int pageNum, qint64 userType);
    ZantoChatMsgDataList convertChatMsgData(const ZantoMessageDataList &messages, bool onlyPic,
                                            qint64 userType) const;
    std::optional<ZantoChatMsgDataList> getPageChatMessageAfter(const QString &chatId, const QDateTime &sendTime,
                                                                int pageSize, qint64 userType);
    ZantoChatMsgDataPtr getChatMessageByMsgId(const QString &msgId, qint64 userType);
    ZantoChatMsgDataPtr getChatMessageBySequence(const QString &sequence, qint64 userType);
    ZantoMsgDetailDataList convertAssistantData(const ZantoMessageDataList &messages) const;

private:
    // Companions holding the SQL; they run on the connection they are given.
    static std::optional<bool> findMessageExists(ZantoSqlDatabase &db, const ZantoMessageData &message);
    static bool upDateMessageTableDB(ZantoSqlDatabase &db, const ZantoMessageData &message);
    static bool insertMessageTableDB(ZantoSqlDatabase &db, const ZantoMessageData &message);
    static std::optional<ZantoMessageDataList> findMessages(ZantoSqlDatabase &db, const char *sql,
                                                            const QString &key, qint64 userType);
    // `each` (optional) reads further columns of each row as it is converted.
    static std::optional<ZantoMessageDataList> convertData(
        ZantoSqlStatement &statement, const std::function<void(const ZantoSqlStatement &row)> &each = {});
    friend class ZantoMessageSearchDataMng;

    template<typename Bind>
    bool updateMessage(const char *sql, Bind &&bind, bool textMayChange = true);
    // Has the search index take what a write of messages left to it (see
    // ZantoMessageSearchIndexer::follow); answers `written`.
    bool indexLater(bool written);

    std::unique_ptr<ZantoQueueSlot> m_ownQueue; // the upsert's connection
};
