/*
 * Keeps the conversation-list rows of the chatList table. Each write copies its values into a
 * closure and passes it to ZantoStore::writeOrQueue on this manager's queue, where it runs against
 * the database. Reads go through ZantoStore::readList, and convertData turns each row into a
 * shared ZantoChatListData. Conversation ids are MD5 hashes of the participant ids and types. An
 * orderTime at the epoch marks a conversation that is not pinned.
 */
#include "Databases/ZantoChatListDataMng.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Has 23 placeholders, bound 1 to 23 by insertChatList in exactly this column order. Adding a
// column means changing the list, the placeholders and the binds together.
constexpr const char kInsert[] =
    "INSERT INTO chatList (userId, fromUserPid, fromChildPid, userType, sessionType, chatId, tagCode, groupId, "
    "toUserId, toUserPid, toChildPid, toUserType, toQevUserId, clazzId, logoUrl, chatTitle, subject, lastMsg, "
    "lastMsgStatus, lastMsgTime, newMsgNum, orderTime, atMessageId) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Updates bind their values first, then userId and chatId.
constexpr const char kSetLastMsg[] = "UPDATE chatList SET lastMsg=? WHERE userId=? AND chatId=?";
// The four SET values take 1 to 4, so userId binds at 5 and chatId at 6; that is why its bind
// lambda returns 5.
constexpr const char kSetLastMsgAll[] =
    "UPDATE chatList SET lastMsg=?, lastMsgStatus=?, lastMsgTime=?, newMsgNum=? WHERE userId=? AND chatId=?";
constexpr const char kSetOrderTime[] = "UPDATE chatList SET orderTime=? WHERE userId=? AND chatId=?";
constexpr const char kSetTitleLogo[] = "UPDATE chatList SET chatTitle=?, logoUrl=? WHERE userId=? AND chatId=?";
constexpr const char kSetMsgNum[] = "UPDATE chatList SET newMsgNum=? WHERE userId=? AND chatId=?";
constexpr const char kSetAtMsgId[] = "UPDATE chatList SET atMessageId=? WHERE userId=? AND chatId=?";
constexpr const char kSetStatus[] = "UPDATE chatList SET lastMsgStatus=? WHERE userId=? AND chatId=?";
constexpr const char kSetStatusAndDate[] =
    "UPDATE chatList SET lastMsgStatus=?, lastMsgTime=? WHERE userId=? AND chatId=?";
// Because unpinned rows hold the epoch, the smallest orderTime, they sort after every pinned row,
// newest pin first. Among unpinned rows, the tie is broken by lastMsgTime, so the latest message
// comes first.
constexpr const char kListOfType[] =
    "SELECT * FROM chatList WHERE userId=? AND sessionType=? ORDER BY orderTime DESC, lastMsgTime DESC";
// Has no userId filter, so it returns the rows of every platform user.
constexpr const char kListAll[] = "SELECT * FROM chatList ORDER BY orderTime DESC, lastMsgTime DESC";
// LIMIT 1 stops at the first match, since getChatList keeps only one row anyway.
constexpr const char kFind[] = "SELECT * FROM chatList WHERE userId=? AND chatId=? LIMIT 1";
constexpr const char kDelete[] = "DELETE FROM chatList WHERE userId=? AND chatId=?";

// Indexes kColumns, so the two must list the columns in the same order. cColumnCount sizes the
// array and the Columns helper.
enum Column {
    cUserId, cFromUserPid, cFromChildPid, cUserType, cSessionType, cChatId, cTagCode, cGroupId, cToUserId,
    cToUserPid, cToChildPid, cToUserType, cToQevUserId, cClazzId, cLogoUrl, cChatTitle, cSubject, cLastMsg,
    cLastMsgStatus, cLastMsgTime, cNewMsgNum, cOrderTime, cAtMessageId, cColumnCount
};
// These are the names convertData resolves against the statement. A field is read through c[...]
// rather than by a fixed position in SELECT *.
constexpr std::array<const char *, cColumnCount> kColumns = {
    "userId", "fromUserPid", "fromChildPid", "userType", "sessionType", "chatId", "tagCode", "groupId",
    "toUserId", "toUserPid", "toChildPid", "toUserType", "toQevUserId", "clazzId", "logoUrl", "chatTitle",
    "subject", "lastMsg", "lastMsgStatus", "lastMsgTime", "newMsgNum", "orderTime", "atMessageId",
};

// The epoch in UTC is the "not pinned" orderTime: the lowest value, so it sorts last in the DESC
// lists.
QDateTime unpinned()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

} // namespace

// The function-local static is built on the first call, with initialisation that is thread-safe in
// C++11, and lives until program exit.
ZantoChatListDataMng *ZantoChatListDataMng::sharedChatListDataMng()
{
    static ZantoChatListDataMng instance;
    return &instance;
}

// For ids "a" and "b" with types 1 and 2, the key is the MD5 hex of "a-1-b-2". The order of the
// parts matters: the peer's side of the same chat hashes "b-2-a-1", which is a different id.
QString ZantoChatListDataMng::getChatListId(const QString &qevUserId, qint64 userType, const QString &toQEVUserId,
                                            qint64 toUserType)
{
    return ZantoStore::md5Hex(ZantoStore::idText(qevUserId) + u'-' + QString::number(userType) + u'-'
                              + ZantoStore::idText(toQEVUserId) + u'-' + QString::number(toUserType));
}

// Only three parts: own id "a", type 1 and group "g" hash "a-1-g". So every member of a group gets
// a different chatId for it.
QString ZantoChatListDataMng::getChatListId(const QString &qevUserId, qint64 userType, const QString &groupId)
{
    return ZantoStore::md5Hex(ZantoStore::idText(qevUserId) + u'-' + QString::number(userType) + u'-'
                              + ZantoStore::idText(groupId));
}

ZantoChatListDataMng::ZantoChatListDataMng() = default;

ZantoChatListDataMng::ZantoChatListDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
{
}

ZantoChatListDataMng::~ZantoChatListDataMng() = default;

// Column positions are resolved once per statement, not once per row. Each row becomes a fresh
// shared record, and the result is whatever readRows returns for the whole result set.
std::optional<ZantoChatListDataList> ZantoChatListDataMng::convertData(ZantoSqlStatement &statement)
{
    const ZantoStore::Columns<cColumnCount> c(statement, kColumns);
    return ZantoStore::readRows<ZantoChatListDataPtr>(statement, [&c](const ZantoSqlStatement &row) {
        auto chat = std::make_shared<ZantoChatListData>();
        chat->qevUserId = row.getText(c[cUserId]);
        chat->fromUserPid = row.getInt64(c[cFromUserPid]);
        chat->fromChildPid = row.getInt64(c[cFromChildPid]);
        chat->userType = row.getInt64(c[cUserType]);
        chat->sessionType = row.getInt64(c[cSessionType]);
        chat->chatId = row.getText(c[cChatId]);
        chat->tagCode = row.getText(c[cTagCode]);
        chat->groupId = row.getText(c[cGroupId]);
        chat->toUserId = row.getInt64(c[cToUserId]);
        chat->toUserPid = row.getInt64(c[cToUserPid]);
        chat->toChildPid = row.getInt64(c[cToChildPid]);
        chat->toUserType = row.getInt64(c[cToUserType]);
        chat->toQevUserId = row.getText(c[cToQevUserId]);
        chat->clazzId = row.getInt64(c[cClazzId]);
        chat->logoUrl = row.getText(c[cLogoUrl]);
        chat->chatTitle = row.getText(c[cChatTitle]);
        chat->subject = row.getText(c[cSubject]);
        chat->lastMsg = row.getText(c[cLastMsg]);
        chat->lastMsgStatus = row.getInt64(c[cLastMsgStatus]);
        chat->lastMsgTime = row.getDate(c[cLastMsgTime]);
        chat->newMsgNum = row.getInt64(c[cNewMsgNum]);
        chat->orderTime = row.getDate(c[cOrderTime]);
        chat->atMessageId = row.getText(c[cAtMessageId]);
        return chat;
    });
}

// Pre-increment makes the first bind index 1, matching SQLite's 1-based parameters. This runs
// inside the closure given to writeOrQueue, with the database passed in.
bool ZantoChatListDataMng::insertChatList(ZantoSqlDatabase &db, const ZantoChatListData &chat)
{
    ZantoSqlStatement insert(db, kInsert);
    int i = 0;
    insert.bind(++i, chat.qevUserId);
    insert.bind(++i, chat.fromUserPid);
    insert.bind(++i, chat.fromChildPid);
    insert.bind(++i, chat.userType);
    insert.bind(++i, chat.sessionType);
    insert.bind(++i, chat.chatId);
    insert.bind(++i, chat.tagCode);
    insert.bind(++i, chat.groupId);
    insert.bind(++i, chat.toUserId);
    insert.bind(++i, chat.toUserPid);
    insert.bind(++i, chat.toChildPid);
    insert.bind(++i, chat.toUserType);
    insert.bind(++i, chat.toQevUserId);
    insert.bind(++i, chat.clazzId);
    insert.bind(++i, chat.logoUrl);
    insert.bind(++i, chat.chatTitle);
    insert.bind(++i, chat.subject);
    insert.bind(++i, chat.lastMsg);
    insert.bind(++i, chat.lastMsgStatus);
    insert.bind(++i, chat.lastMsgTime);
    insert.bind(++i, chat.newMsgNum);
    insert.bind(++i, chat.orderTime);
    insert.bind(++i, chat.atMessageId);
    return insert.exec();
}

// A null pointer is refused before anything is queued.
bool ZantoChatListDataMng::addChatList(const ZantoChatListDataPtr &chat)
{
    if (!chat)
        return false;
    // Fills orderTime on the caller's shared record, not on a copy, so the caller sees the epoch
    // afterwards.
    if (!chat->orderTime.isValid())
        chat->orderTime = unpinned();
    // The row is copied at call time. A write queued during a repair therefore inserts the values
    // as they were now, even if the caller changes the record later.
    return ZantoStore::writeOrQueue(queue(), [row = *chat](ZantoSqlDatabase &db) { return insertChatList(db, row); });
}

// Shared by every modify method. The bind lambda fills the SET values from 1 and returns the next
// free index, where userId and then chatId are bound. For example, kSetTitleLogo binds 1 and 2,
// returns 3, and gets userId at 3 and chatId at 4.
template<typename Bind>
bool ZantoChatListDataMng::updateChatList(const char *sql, const QString &qevUserId, const QString &chatId,
                                          Bind &&bind)
{
    // Only chatId is checked for blankness; a blank qevUserId still runs the update, which simply
    // matches its rows.
    if (ZantoStore::isBlank(chatId))
        return false;
    // Captures by value because the work may run later, after a repair, when the caller's
    // arguments are gone.
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement update(db, sql);
        const int next = bind(update);
        update.bind(next, qevUserId);
        update.bind(next + 1, chatId);
        return update.exec();
    });
}

bool ZantoChatListDataMng::modifyChatListLastMsg(const QString &qevUserId, const QString &chatId,
                                                 const QString &lastMsg)
{
    return updateChatList(kSetLastMsg, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        s.bind(1, lastMsg);
        return 2;
    });
}

bool ZantoChatListDataMng::modifyChatListLastMsg(const QString &qevUserId, const QString &chatId,
                                                 const QString &lastMsg, qint64 lastMsgStatus,
                                                 const QDateTime &lastMsgTime, qint64 newMsgNum)
{
    return updateChatList(kSetLastMsgAll, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        s.bind(1, lastMsg);
        s.bind(2, lastMsgStatus);
        s.bind(3, lastMsgTime);
        s.bind(4, newMsgNum);
        return 5;
    });
}

bool ZantoChatListDataMng::modifyChatListTopTime(const QString &qevUserId, const QString &chatId,
                                                 const QDateTime &topTime)
{
    return updateChatList(kSetOrderTime, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        // An invalid time becomes the epoch, which moves the row back among the unpinned ones.
        s.bind(1, topTime.isValid() ? topTime : unpinned());
        return 2;
    });
}

bool ZantoChatListDataMng::modifyChatListTitleLogo(const QString &qevUserId, const QString &chatId,
                                                   const QString &chatTitle, const QString &logoUrl)
{
    return updateChatList(kSetTitleLogo, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        s.bind(1, chatTitle);
        s.bind(2, logoUrl);
        return 3;
    });
}

bool ZantoChatListDataMng::modifyChatListMsgNum(const QString &qevUserId, const QString &chatId, qint64 newMsgNum)
{
    return updateChatList(kSetMsgNum, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        s.bind(1, newMsgNum);
        return 2;
    });
}

bool ZantoChatListDataMng::modifyChatListAtMsgId(const QString &qevUserId, const QString &chatId,
                                                 const QString &atMessageId)
{
    return updateChatList(kSetAtMsgId, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        s.bind(1, atMessageId);
        return 2;
    });
}

bool ZantoChatListDataMng::modifyChatListMsgStatus(const QString &qevUserId, const QString &chatId,
                                                   qint64 lastMsgStatus)
{
    return updateChatList(kSetStatus, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        s.bind(1, lastMsgStatus);
        return 2;
    });
}

bool ZantoChatListDataMng::modifyChatListMsgStatusAndDate(const QString &qevUserId, const QString &chatId,
                                                          qint64 lastMsgStatus, const QDateTime &lastMsgTime)
{
    return updateChatList(kSetStatusAndDate, qevUserId, chatId, [=](ZantoSqlStatement &s) {
        s.bind(1, lastMsgStatus);
        s.bind(2, lastMsgTime);
        return 3;
    });
}

std::optional<ZantoChatListDataList> ZantoChatListDataMng::getAllChatLists(const QString &qevUserId,
                                                                           qint64 sessionType)
{
    // Returns the user's rows of one sessionType, in the pin-then-message order of kListOfType.
    return ZantoStore::readList<ZantoChatListDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement list(db, kListOfType);
        list.bind(1, qevUserId);
        list.bind(2, sessionType);
        return convertData(list);
    });
}

std::optional<ZantoChatListDataList> ZantoChatListDataMng::getAllChatLists()
{
    return ZantoStore::readList<ZantoChatListDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement list(db, kListAll);
        return convertData(list);
    });
}

// The LIMIT 1 query yields at most one row, and firstOf reduces the list to that single record.
ZantoChatListDataPtr ZantoChatListDataMng::getChatList(const QString &qevUserId, const QString &chatId)
{
    return ZantoStore::firstOf(ZantoStore::readList<ZantoChatListDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement find(db, kFind);
        find.bind(1, qevUserId);
        find.bind(2, chatId);
        return convertData(find);
    }));
}

// Uses the same blank-chatId rule and the same write path as the updates. Deleting a row that does
// not exist still runs the statement.
bool ZantoChatListDataMng::removeChatList(const QString &qevUserId, const QString &chatId)
{
    if (ZantoStore::isBlank(chatId))
        return false;
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement remove(db, kDelete);
        remove.bind(1, qevUserId);
        remove.bind(2, chatId);
        return remove.exec();
    });
}
