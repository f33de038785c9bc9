/*
 * Keeps the `message` table and builds the chat and notice records the screens read from it. The
 * SQL texts come first, then the column table that `convertData` uses to read rows, then helpers
 * that turn a stored row and its JSON body (`extJson`) into a chat or notice record. Writes hand a
 * lambda to `ZantoStore::write` or `writeOrQueue`, and that lambda runs its statements on the
 * connection it is given. The upsert and the received-message inserts use the manager's own slot
 * `m_ownQueue`; the other reads and writes use `queue()`. Writes that can change message text end
 * in `indexLater`, which has the search indexer follow the own queue. The view methods call a list
 * read first and then `convertChatMsgData` or `convertAssistantData`.
 */
#include "Databases/ZantoMessageDataMng.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/internal/ZantoQueueSlot.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

#include <QtCore/QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace {

// ---- statements (every value bound) ----

constexpr const char kFindExists[] =
    "SELECT 1 FROM message WHERE userId=? AND userType=? AND msgId=? LIMIT 1";
// `upDateMessageTableDB` binds by position in this order, and the three key columns come last as
// placeholders 14 to 16. A column added to the SET list moves those three indices.
constexpr const char kUpdateRow[] =
    "UPDATE message SET sendObjId=?, sendObjType=?, sendName=?, sendTime=?, fromAppMoule=?, fromApp=?, "
    "externalMsgId=?, extJson=?, receiveId=?, inDatabase=?, tagList=?, chatId=?, status=? "
    "WHERE msgId=? AND userId=? AND userType=?";
// `insertMessageTableDB` matches these 16 placeholders by position. The column list, not the
// table's own column order, fixes which value goes where.
constexpr const char kInsertRow[] =
    "INSERT INTO message (userId, userType, msgId, sendObjId, sendObjType, sendName, sendTime, fromAppMoule, "
    "fromApp, externalMsgId, extJson, receiveId, inDatabase, tagList, chatId, status) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// Chosen when pageSize is -1. With only three placeholders there is nothing to bind for time,
// limit or offset, so sendTime and pageNum are ignored in that case.
constexpr const char kPageWhole[] =
    "SELECT * FROM message WHERE userId=? AND userType=? AND chatId=? ORDER BY sendTime DESC";
// Only rows strictly older than the bound time. The offset still applies on top of the time bound,
// so a caller paging by time would normally pass the page number that gives offset zero.
constexpr const char kPageBefore[] =
    "SELECT * FROM message WHERE userId=? AND userType=? AND chatId=? AND sendTime<? "
    "ORDER BY sendTime DESC LIMIT ? OFFSET ?";
// Same as `kPageBefore` without the time bound. `getAllChatMessageByChatId` picks it when pageSize
// is not -1 and sendTime is invalid.
constexpr const char kPageNewest[] =
    "SELECT * FROM message WHERE userId=? AND userType=? AND chatId=? ORDER BY sendTime DESC LIMIT ? OFFSET ?";

// Ascending order with LIMIT and no OFFSET gives the pageSize rows nearest after the bound time. A
// caller reading forward passes the last returned row's time as the next sendTime.
constexpr const char kPageAfter[] =
    "SELECT * FROM message WHERE userId=? AND userType=? AND chatId=? AND sendTime>? ORDER BY sendTime ASC LIMIT ?";

// `findMessages` binds the user, the user type and then the key into these three placeholders.
constexpr const char kById[] = "SELECT * FROM message WHERE userId=? AND userType=? AND msgId=?";
// A row whose sequence is its id is found through the id's index, the others
// through the index of sequences that differ from the id (db_3.sql); the two
// halves are disjoint.
constexpr const char kBySequence[] =
    "SELECT * FROM message WHERE userId=?1 AND userType=?2 AND msgId=?3 AND externalMsgId=?3 "
    "UNION ALL "
    "SELECT * FROM message WHERE userId=?1 AND userType=?2 AND externalMsgId=?3 AND externalMsgId IS NOT msgId";

// The new value comes first and the identifying columns after it. `modifyChatMsgStatus` binds in
// that same order.
constexpr const char kSetStatus[] = "UPDATE message SET status=? WHERE userId=? AND userType=? AND msgId=?";
// Status and sendTime change together in one statement, so a row never has one updated without the
// other.
constexpr const char kSetStatusAndDate[] =
    "UPDATE message SET status=?, sendTime=? WHERE userId=? AND userType=? AND msgId=?";
// Sets `externalMsgId`, the column that `kBySequence` searches, together with the send time.
constexpr const char kSetSequence[] =
    "UPDATE message SET externalMsgId=?, sendTime=? WHERE userId=? AND userType=? AND msgId=?";
// Replaces the whole body text. `modifyChatMsgExtTipMsg` also uses it after it merges one key.
constexpr const char kSetExtJson[] = "UPDATE message SET extJson=? WHERE userId=? AND userType=? AND msgId=?";
// Changes the identifying column itself: the new id is placeholder 1 and the old id is the last
// one. Later look-ups must use the new id.
constexpr const char kSetMsgId[] = "UPDATE message SET msgId=? WHERE userId=? AND userType=? AND msgId=?";
// Removes every row of the conversation for this user and user type.
constexpr const char kDeleteChat[] = "DELETE FROM message WHERE userId=? AND userType=? AND chatId=?";
// Removes the rows matching the full (userId, userType, msgId) key.
constexpr const char kDeleteMessage[] = "DELETE FROM message WHERE userId=? AND userType=? AND msgId=?";

// Notices: each message once, however many of its tags match.
constexpr const char kByChannel[] =
    "SELECT * FROM message WHERE userId=? AND msgId IN (SELECT msgId FROM messageTag WHERE userId=? AND tagCode IN "
    "(SELECT tagCode FROM tagChannel WHERE userId=? AND channelId=?)) ORDER BY sendTime DESC";
// Paged form of `kByChannel`: LIMIT and OFFSET are placeholders 5 and 6.
constexpr const char kByChannelPaged[] =
    "SELECT * FROM message WHERE userId=? AND msgId IN (SELECT msgId FROM messageTag WHERE userId=? AND tagCode IN "
    "(SELECT tagCode FROM tagChannel WHERE userId=? AND channelId=?)) ORDER BY sendTime DESC LIMIT ? OFFSET ?";
// The IN subquery keeps each message once even when `messageTag` links it to the same tag more
// than once.
constexpr const char kByTag[] =
    "SELECT * FROM message WHERE userId=? AND msgId IN (SELECT msgId FROM messageTag WHERE userId=? AND tagCode=?) "
    "ORDER BY sendTime DESC";
// Paged form of `kByTag`: LIMIT and OFFSET are placeholders 4 and 5.
constexpr const char kByTagPaged[] =
    "SELECT * FROM message WHERE userId=? AND msgId IN (SELECT msgId FROM messageTag WHERE userId=? AND tagCode=?) "
    "ORDER BY sendTime DESC LIMIT ? OFFSET ?";

// ---- row conversion ----

enum MessageColumn {
    // Each enumerator is a position in `kMessageColumns`, and `cMessageColumnCount` sizes that
    // array. A new column needs an enumerator before the count and its name at the same position.
    cUserId, cUserType, cMsgId, cSendObjId, cSendObjType, cSendName, cSendTime, cFromAppMoule, cFromApp,
    cExternalMsgId, cExtJson, cReceiveId, cInDatabase, cTagList, cChatId, cStatus, cMessageColumnCount
};
// `convertData` passes these names to `ZantoStore::Columns`, so `c[cX]` gives the statement's
// index for column X whatever order `SELECT *` returns.
constexpr std::array<const char *, cMessageColumnCount> kMessageColumns = {
    "userId", "userType", "msgId", "sendObjId", "sendObjType", "sendName", "sendTime", "fromAppMoule",
    "fromApp", "externalMsgId", "extJson", "receiveId", "inDatabase", "tagList", "chatId", "status",
};

// ---- message body ----

QString bodyText(const QJsonObject &body, QLatin1StringView key)
{
    // Callers test the result with `isNull` to tell an absent value from a present one.
    return ZantoValueCoerce::toText(body.value(key));
}

// Takes the text before the first colon as the sender's name. "Ann: hi" gives "Ann", a title
// without a colon is returned whole, and ":hi" gives an empty name.
QString nicknameOfTitle(const QString &title)
{
    const qsizetype colon = title.indexOf(u':');
    return colon < 0 ? title : title.left(colon);
}

// Accepts a JSON array or a comma-separated string, and any other type gives an empty list. For
// the string "a, b,,c", SkipEmptyParts drops the empty piece and trimming then gives "a", "b",
// "c".
QStringList idList(const QJsonValue &value)
{
    QStringList ids;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &id : array) {
            const QString text = ZantoValueCoerce::toText(id);
            // Array entries whose coerced text is null are skipped, so the list can be shorter
            // than the array.
            if (!text.isNull())
                ids.append(text);
        }
    } else if (value.isString()) {
        const QStringList parts = value.toString().split(u',', Qt::SkipEmptyParts);
        for (const QString &part : parts)
            ids.append(part.trimmed());
    }
    return ids;
}

// The quoted message may be stored as a JSON object or as JSON text, and both parse to the same
// record.
std::shared_ptr<ZantoExtChatMsgData> quoteOf(const QJsonValue &value)
{
    if (value.isObject())
        return ZantoExtChatMsgData::parseContentJson(value.toObject());
    return ZantoExtChatMsgData::parseContentJsonStr(ZantoValueCoerce::toText(value));
}

// A body that is missing or is not an object becomes an empty object. Every body field then gets
// what the coercers return for an absent value.
ZantoChatMsgDataPtr chatRecordOf(const ZantoMessageData &row, qint64 userType, const QString &currentUser,
                                 const QString &headIcon)
{
    const QJsonObject body = ZantoStore::parseObject(row.extJson).value_or(QJsonObject());
    auto record = std::make_shared<ZantoChatMsgData>();
    record->msgId = row.msgId;
    record->sequence = row.externalMsgId;
    record->senderQevUserId = row.sendObjId;
    record->toQevUserId = row.receiveId;
    record->toUserType = ZantoValueCoerce::toInteger(body.value("pType"_L1));
    record->msgTime = row.sendTime;
    record->status = row.status;

    // Both are needed: the user's own id and the user type of this reader.
    record->isSender = ZantoValueCoerce::toInteger(body.value("fromUserType"_L1)) == userType
        && !row.sendObjId.isNull() && !currentUser.isNull() && row.sendObjId == currentUser;
    // The user's own messages show the current head icon passed in; messages from others show the
    // body's `logoUrl`.
    record->headUrl = record->isSender ? headIcon : bodyText(body, "logoUrl"_L1);

    record->msgType = ZantoValueCoerce::toInt(body.value("msgType"_L1));
    record->msgText = bodyText(body, "msgText"_L1);
    // An absent text becomes an empty string, so `msgText` is never null while the other text
    // fields can be.
    if (record->msgText.isNull())
        record->msgText = u""_s;
    record->pic = bodyText(body, "pic"_L1);
    record->picsTip = bodyText(body, "picsTip"_L1);
    record->sound = bodyText(body, "sound"_L1);
    record->duration = ZantoValueCoerce::toInt(body.value("duration"_L1));
    record->docName = bodyText(body, "fileName"_L1);
    record->docType = bodyText(body, "fileType"_L1);
    record->docSize = bodyText(body, "fileSize"_L1);
    record->docUrl = bodyText(body, "fileUrl"_L1);
    // A local path is only ever the user's own upload: one arriving in a
    // peer's body is ignored, and so is one outside the user's directory.
    if (record->isSender) {
        const QString localPath = bodyText(body, "localPath"_L1);
        // A null path passes the check and stays null, so "no local file" is kept as it is.
        if (localPath.isNull() || ZantoFileUtil::isInsideUserDir(localPath))
            record->localPath = localPath;
        else
            ZLOG_WARN(u"message %1: local path outside the user's directory ignored"_s.arg(row.msgId));
    }
    record->tipMsg = bodyText(body, "tipMsg"_L1);

    // The three flags default to whatever `toBool` gives for a missing key.
    record->isAtMessage = ZantoValueCoerce::toBool(body.value("isAtMessage"_L1));
    record->isCancelMessage = ZantoValueCoerce::toBool(body.value("isCancelMessage"_L1));
    record->isQuoteMessage = ZantoValueCoerce::toBool(body.value("isQuoteMessage"_L1));
    record->atUserIds = idList(body.value("atUserIds"_L1));
    record->extActionMsgId = bodyText(body, "extActionMsgId"_L1);
    record->msgTip = bodyText(body, "changeLastMsg"_L1);

    const QString title = bodyText(body, "title"_L1);
    // Without a title, `senderNickName` keeps its default and is not set to an empty string.
    if (!title.isNull())
        record->senderNickName = nicknameOfTitle(title);
    // The quote body is parsed only for quote messages; otherwise `extChatMsgData` keeps its
    // default.
    if (record->isQuoteMessage)
        record->extChatMsgData = quoteOf(body.value("extChatMsgData"_L1));
    return record;
}

// `extJson` keeps the parsed body, which is nullopt when it is not an object. `msgId` is taken
// from the row's `externalMsgId`, not from its `msgId`.
ZantoMsgDetailDataPtr noticeRecordOf(const ZantoMessageData &row)
{
    auto record = std::make_shared<ZantoMsgDetailData>();
    record->extJson = ZantoStore::parseObject(row.extJson);
    const QJsonObject body = record->extJson.value_or(QJsonObject());
    record->msgId = row.externalMsgId;
    record->msgTitle = bodyText(body, "title"_L1);
    record->msgContent = bodyText(body, "detail"_L1);
    record->msgTime = row.sendTime;
    record->isClick = ZantoValueCoerce::toBool(body.value("click"_L1));
    record->tagList = row.tagList;
    return record;
}

// Either value at -1 means every row for the notice views. The chat page checks only pageSize.
bool pagesAll(int pageSize, int pageNum)
{
    return pageSize == -1 || pageNum == -1;
}

} // namespace

// ---- construction ----

ZantoMessageDataMng *ZantoMessageDataMng::shareMessageDataMng()
{
    // A function-local static is built once, on the first call, with the default constructor and
    // so with a null database path.
    static ZantoMessageDataMng instance;
    return &instance;
}

// The null path goes to both the base class and the own queue slot.
ZantoMessageDataMng::ZantoMessageDataMng()
    : ZantoMessageDataMng(QString())
{
}

ZantoMessageDataMng::ZantoMessageDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
    , m_ownQueue(std::make_unique<ZantoQueueSlot>(databasePath, ZantoQueueSlot::Retry::Never))
{
    m_ownQueue->get();
}

ZantoMessageDataMng::~ZantoMessageDataMng() = default;

// ---- companions ----

std::optional<ZantoMessageDataList> ZantoMessageDataMng::convertData(
    ZantoSqlStatement &statement, const std::function<void(const ZantoSqlStatement &row)> &each)
{
    // Column indices are looked up once per statement and reused for every row the lambda
    // converts.
    const ZantoStore::Columns<cMessageColumnCount> c(statement, kMessageColumns);
    return ZantoStore::readRows<ZantoMessageDataPtr>(statement, [&c, &each](const ZantoSqlStatement &row) {
        auto message = std::make_shared<ZantoMessageData>();
        message->userId = row.getText(c[cUserId]);
        message->userType = row.getInt64(c[cUserType]);
        message->msgId = row.getText(c[cMsgId]);
        message->sendObjId = row.getText(c[cSendObjId]);
        message->sendObjType = row.getInt64(c[cSendObjType]);
        message->sendName = row.getText(c[cSendName]);
        message->sendTime = row.getDate(c[cSendTime]);
        message->fromAppMoule = row.getText(c[cFromAppMoule]);
        message->fromApp = row.getText(c[cFromApp]);
        message->externalMsgId = row.getText(c[cExternalMsgId]);
        message->extJson = row.getText(c[cExtJson]);
        message->receiveId = row.getText(c[cReceiveId]);
        message->inDatabase = row.getInt64(c[cInDatabase]);
        message->tagList = row.getText(c[cTagList]);
        message->chatId = row.getText(c[cChatId]);
        message->status = row.getInt64(c[cStatus]);
        // Runs after the standard columns are read, on the same row. Only a caller that passes
        // `each` sees further columns.
        if (each)
            each(row);
        return message;
    });
}

std::optional<bool> ZantoMessageDataMng::findMessageExists(ZantoSqlDatabase &db, const ZantoMessageData &message)
{
    // A blank userId answers "not found" without a query, so `updateMessageTable` always inserts
    // such a message.
    if (ZantoStore::isBlank(message.userId))
        return false;
    ZantoSqlStatement find(db, kFindExists);
    find.bind(1, message.userId);
    find.bind(2, message.userType);
    find.bind(3, message.msgId);
    // A nullopt answer means the look-up itself failed, and every caller then returns false from
    // its transaction.
    return ZantoStore::found(find);
}

// Rewrites every non-key column from `m`; the row is chosen by m's msgId, userId and userType.
bool ZantoMessageDataMng::upDateMessageTableDB(ZantoSqlDatabase &db, const ZantoMessageData &m)
{
    ZantoSqlStatement update(db, kUpdateRow);
    update.bind(1, m.sendObjId);
    update.bind(2, m.sendObjType);
    update.bind(3, m.sendName);
    update.bind(4, m.sendTime);
    update.bind(5, m.fromAppMoule);
    update.bind(6, m.fromApp);
    update.bind(7, m.externalMsgId);
    update.bind(8, m.extJson);
    update.bind(9, m.receiveId);
    update.bind(10, m.inDatabase);
    update.bind(11, m.tagList);
    update.bind(12, m.chatId);
    update.bind(13, m.status);
    update.bind(14, m.msgId);
    update.bind(15, m.userId);
    update.bind(16, m.userType);
    return update.exec();
}

bool ZantoMessageDataMng::insertMessageTableDB(ZantoSqlDatabase &db, const ZantoMessageData &m)
{
    ZantoSqlStatement insert(db, kInsertRow);
    insert.bind(1, m.userId);
    insert.bind(2, m.userType);
    insert.bind(3, m.msgId);
    insert.bind(4, m.sendObjId);
    insert.bind(5, m.sendObjType);
    insert.bind(6, m.sendName);
    insert.bind(7, m.sendTime);
    insert.bind(8, m.fromAppMoule);
    insert.bind(9, m.fromApp);
    insert.bind(10, m.externalMsgId);
    insert.bind(11, m.extJson);
    insert.bind(12, m.receiveId);
    insert.bind(13, m.inDatabase);
    insert.bind(14, m.tagList);
    insert.bind(15, m.chatId);
    insert.bind(16, m.status);
    return insert.exec();
}

// The user is read when the lambda runs, not when the public method was called.
std::optional<ZantoMessageDataList> ZantoMessageDataMng::findMessages(ZantoSqlDatabase &db, const char *sql,
                                                                      const QString &key, qint64 userType)
{
    ZantoSqlStatement find(db, sql);
    find.bind(1, ZantoRuntimeState::qevUserId());
    find.bind(2, userType);
    find.bind(3, key);
    return convertData(find);
}

// ---- message store ----

bool ZantoMessageDataMng::updateMessageTable(const ZantoMessageDataPtr &message)
{
    // A null pointer never reaches the queue and gives no indexer call.
    if (!message)
        return false;
    // The look-up and the write are one exclusive transaction: no other
    // connection can insert the same message in between.
    return indexLater(ZantoStore::writeOrQueue(m_ownQueue->get(), [row = *message](ZantoSqlDatabase &db) {
        // The lambda holds a copy of the message, so it does not depend on the caller's pointer.
        // The other write paths capture by reference instead.
        const std::optional<bool> exists = findMessageExists(db, row);
        if (!exists)
            return false;
        // A stored row has all its columns overwritten; otherwise a new row is inserted.
        return *exists ? upDateMessageTableDB(db, row) : insertMessageTableDB(db, row);
    }));
}

bool ZantoMessageDataMng::indexLater(bool written)
{
    // Asked also when the write was kept for after a repair or failed: the
    // upkeep finds what is there when it runs, and the next write or start
    // asks again.
    ZantoMessageSearchIndexer::follow(m_ownQueue->get());
    return written;
}

// Null gives nullopt, not false, because false is kept for "already stored".
std::optional<bool> ZantoMessageDataMng::insertMessageIfAbsent(const ZantoMessageDataPtr &message)
{
    if (!message)
        return std::nullopt;
    bool inserted = false;
    const bool written = ZantoStore::write(m_ownQueue->get(), [&](ZantoSqlDatabase &db) {
        const std::optional<bool> exists = findMessageExists(db, *message);
        if (!exists)
            return false;
        // An existing row commits nothing and leaves `inserted` false, so the answer is false.
        if (*exists)
            return true;
        inserted = insertMessageTableDB(db, *message);
        return inserted;
    });
    // A failed transaction gives nullopt even when `inserted` was set before the failure.
    if (!indexLater(written))
        return std::nullopt;
    return inserted;
}

std::optional<QList<bool>> ZantoMessageDataMng::insertReceivedMessages(
    const QList<std::pair<ZantoMessageDataPtr, QStringList>> &batch)
{
    QList<bool> inserted;
    inserted.reserve(batch.size());
    // The search index takes the batch later, off this thread: the insert
    // trigger only notes each message (db_5.sql).
    const bool written = ZantoStore::write(m_ownQueue->get(), [&](ZantoSqlDatabase &db) {
        // Cleared at the start of each run of the lambda, so the list reflects only the last run.
        inserted.clear();
        for (const auto &[message, tags] : batch) {
            // A single null entry fails the whole batch.
            if (!message)
                return false;
            const std::optional<bool> exists = findMessageExists(db, *message);
            if (!exists)
                return false;
            if (!*exists && !insertMessageTableDB(db, *message))
                return false;
            // `true` for a new row and `false` for one already stored, at the same index as the
            // batch entry.
            inserted.append(!*exists);
            for (const QString &tag : tags) {
                // Tags are written for messages already stored as well as for new ones, with the
                // message's own userId, not the runtime user.
                if (!ZantoMessageTagDataMng::writeMessageTagDB(db, {message->userId, tag, message->msgId}))
                    return false;
            }
        }
        return true;
    });
    // Inside a caller's transaction the upkeep waits for its commit.
    if (!indexLater(written))
        return std::nullopt;
    return inserted;
}

std::optional<ZantoMessageDataList> ZantoMessageDataMng::getAllChatMessageByChatId(const QString &chatId,
                                                                                   const QDateTime &sendTime,
                                                                                   int pageSize, int pageNum,
                                                                                   qint64 userType)
{
    const QString user = ZantoRuntimeState::qevUserId();
    return ZantoStore::readList<ZantoMessageDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        // Only pageSize decides whether the whole conversation is returned; pageNum is not
        // consulted for this.
        const bool whole = pageSize == -1;
        // The time bound applies only to paged reads with a valid sendTime.
        const bool before = !whole && sendTime.isValid();
        ZantoSqlStatement page(db, whole ? kPageWhole : before ? kPageBefore : kPageNewest);
        page.bind(1, user);
        page.bind(2, userType);
        page.bind(3, chatId);
        // Placeholders are positional: with the time bound, limit and offset are 5 and 6; without
        // it, they are 4 and 5.
        int next = 4;
        if (before)
            page.bind(next++, sendTime);
        if (!whole) {
            page.bind(next++, qint64(pageSize));
            page.bind(next++, ZantoStore::pageOffset(pageSize, pageNum));
        }
        return convertData(page);
    });
}

std::optional<ZantoMessageDataList> ZantoMessageDataMng::getMessageByMsgId(const QString &msgId, qint64 userType)
{
    return ZantoStore::readList<ZantoMessageDataPtr>(
        queue(), [&](ZantoSqlDatabase &db) { return findMessages(db, kById, msgId, userType); });
}

std::optional<ZantoMessageDataList> ZantoMessageDataMng::getMessageBySequence(const QString &sequence,
                                                                              qint64 userType)
{
    return ZantoStore::readList<ZantoMessageDataPtr>(
        queue(), [&](ZantoSqlDatabase &db) { return findMessages(db, kBySequence, sequence, userType); });
}

// Captures sql, bind and user by value. The user is read at call time, so a write run later still
// targets the user who asked for it. The SQL texts are static constants, so the pointer stays
// valid.
template<typename Bind>
bool ZantoMessageDataMng::updateMessage(const char *sql, Bind &&bind, bool textMayChange)
{
    const QString user = ZantoRuntimeState::qevUserId();
    const bool written = ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement update(db, sql);
        bind(update, user);
        return update.exec();
    });
    // Status and msgId changes pass false and skip the indexer; every other use keeps the default
    // true.
    return textMayChange ? indexLater(written) : written;
}

bool ZantoMessageDataMng::modifyChatMsgStatus(const QString &msgId, qint64 msgStatus, qint64 userType)
{
    return updateMessage(
        kSetStatus,
        [=](ZantoSqlStatement &s, const QString &user) {
            s.bind(1, msgStatus);
            s.bind(2, user);
            s.bind(3, userType);
            s.bind(4, msgId);
        },
        false);
}

bool ZantoMessageDataMng::modifyChatMsgStatusAndDate(const QString &msgId, qint64 msgStatus, qint64 userType,
                                                     const QDateTime &sendTime)
{
    // Uses the default `textMayChange`, so the indexer is told.
    return updateMessage(kSetStatusAndDate, [=](ZantoSqlStatement &s, const QString &user) {
        s.bind(1, msgStatus);
        s.bind(2, sendTime);
        s.bind(3, user);
        s.bind(4, userType);
        s.bind(5, msgId);
    });
}

bool ZantoMessageDataMng::modifyChatMsgSequence(const QString &msgId, const QString &sequence, qint64 userType,
                                                const QDateTime &sendTime)
{
    return updateMessage(kSetSequence, [=](ZantoSqlStatement &s, const QString &user) {
        s.bind(1, sequence);
        s.bind(2, sendTime);
        s.bind(3, user);
        s.bind(4, userType);
        s.bind(5, msgId);
    });
}

bool ZantoMessageDataMng::modifyChatMsgExtInfo(const QString &msgId, const QString &extJson, qint64 userType)
{
    return updateMessage(kSetExtJson, [=](ZantoSqlStatement &s, const QString &user) {
        s.bind(1, extJson);
        s.bind(2, user);
        s.bind(3, userType);
        s.bind(4, msgId);
    });
}

// The body is read, merged and written in one lambda, so the tip is set on the body as it stands
// when the write runs.
bool ZantoMessageDataMng::modifyChatMsgExtTipMsg(const QString &msgId, const QString &tipMsg, qint64 userType)
{
    const QString user = ZantoRuntimeState::qevUserId();
    return indexLater(ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement find(db, kById);
        find.bind(1, user);
        find.bind(2, userType);
        find.bind(3, msgId);
        const std::optional<ZantoMessageDataList> rows = convertData(find);
        if (!rows)
            return false;
        QJsonObject body;
        // With no matching row the body stays empty, and the UPDATE then matches nothing.
        if (!rows->isEmpty()) {
            const QString stored = rows->constFirst()->extJson;
            const std::optional<QJsonObject> parsed = ZantoStore::parseObject(stored);
            // A blank stored body counts as an empty object. Only non-blank text that fails to
            // parse stops the write.
            if (!parsed && !ZantoStore::isBlank(stored)) {
                // Never replace a body we cannot read with a bare tip.
                ZLOG_WARN(u"message body is not JSON, tip not written: "_s + msgId);
                return false;
            }
            body = parsed.value_or(QJsonObject());
        }
        if (tipMsg.isNull())
            body.remove("tipMsg"_L1);
        else
            body.insert("tipMsg"_L1, tipMsg);

        ZantoSqlStatement update(db, kSetExtJson);
        // The whole object is serialised again, so the body's other keys are kept.
        update.bind(1, ZantoStore::toJsonText(body));
        update.bind(2, user);
        update.bind(3, userType);
        update.bind(4, msgId);
        return update.exec();
    }));
}

bool ZantoMessageDataMng::modifyChatMsgId(const QString &msgId, qint64 userType, const QString &newMsgId)
{
    // The indexer is not told of an id change.
    return updateMessage(
        kSetMsgId,
        [=](ZantoSqlStatement &s, const QString &user) {
            s.bind(1, newMsgId);
            s.bind(2, user);
            s.bind(3, userType);
            s.bind(4, msgId);
        },
        false);
}

bool ZantoMessageDataMng::removeMyChatMessageByChatId(const QString &chatId, qint64 userType)
{
    // Deletes use the default, so the indexer follows them.
    return updateMessage(kDeleteChat, [=](ZantoSqlStatement &s, const QString &user) {
        s.bind(1, user);
        s.bind(2, userType);
        s.bind(3, chatId);
    });
}

bool ZantoMessageDataMng::removeMyChatMessageByMsgId(const QString &msgId, qint64 userType)
{
    return updateMessage(kDeleteMessage, [=](ZantoSqlStatement &s, const QString &user) {
        s.bind(1, user);
        s.bind(2, userType);
        s.bind(3, msgId);
    });
}

// ---- notice views ----

std::optional<ZantoMessageDataList> ZantoMessageDataMng::getMyAllMessagesByChannelId(qint64 channelId,
                                                                                     int pageSize, int pageNum)
{
    // The user is bound three times, once for each level of the nested selects.
    const QString user = ZantoRuntimeState::qevUserId();
    return ZantoStore::readList<ZantoMessageDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        const bool all = pagesAll(pageSize, pageNum);
        ZantoSqlStatement find(db, all ? kByChannel : kByChannelPaged);
        find.bind(1, user);
        find.bind(2, user);
        find.bind(3, user);
        find.bind(4, channelId);
        if (!all) {
            find.bind(5, qint64(pageSize));
            find.bind(6, ZantoStore::pageOffset(pageSize, pageNum));
        }
        return convertData(find);
    });
}

std::optional<ZantoMsgDetailDataList> ZantoMessageDataMng::getMyAllAssistants(qint64 channelId, int pageSize,
                                                                              int pageNum)
{
    // A failed read stays nullopt; an empty read gives an empty list.
    const std::optional<ZantoMessageDataList> rows = getMyAllMessagesByChannelId(channelId, pageSize, pageNum);
    if (!rows)
        return std::nullopt;
    return convertAssistantData(*rows);
}

std::optional<ZantoMessageDataList> ZantoMessageDataMng::getMyAllMessagesByTagCode(const QString &tagCode,
                                                                                   int pageSize, int pageNum)
{
    const QString user = ZantoRuntimeState::qevUserId();
    return ZantoStore::readList<ZantoMessageDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        const bool all = pagesAll(pageSize, pageNum);
        ZantoSqlStatement find(db, all ? kByTag : kByTagPaged);
        find.bind(1, user);
        find.bind(2, user);
        find.bind(3, tagCode);
        if (!all) {
            find.bind(4, qint64(pageSize));
            find.bind(5, ZantoStore::pageOffset(pageSize, pageNum));
        }
        return convertData(find);
    });
}

std::optional<ZantoMsgDetailDataList> ZantoMessageDataMng::getMyTagAssistants(const QString &tagCode,
                                                                              int pageSize, int pageNum)
{
    const std::optional<ZantoMessageDataList> rows = getMyAllMessagesByTagCode(tagCode, pageSize, pageNum);
    if (!rows)
        return std::nullopt;
    return convertAssistantData(*rows);
}

// Keeps row order and drops null entries, so the result can be shorter than the input.
ZantoMsgDetailDataList ZantoMessageDataMng::convertAssistantData(const ZantoMessageDataList &messages) const
{
    ZantoMsgDetailDataList notices;
    notices.reserve(messages.size());
    for (const ZantoMessageDataPtr &message : messages) {
        if (message)
            notices.append(noticeRecordOf(*message));
    }
    return notices;
}

// ---- chat views ----

ZantoChatMsgDataList ZantoMessageDataMng::convertChatMsgData(const ZantoMessageDataList &messages, bool onlyPic,
                                                             qint64 userType) const
{
    // The current user and head icon are read once per call and shared by every record built in
    // it.
    const QString currentUser = ZantoRuntimeState::qevUserId();
    const QString headIcon = ZantoRuntimeState::headIcon();
    ZantoChatMsgDataList records;
    records.reserve(messages.size());
    for (const ZantoMessageDataPtr &message : messages) {
        if (!message)
            continue;
        ZantoChatMsgDataPtr record = chatRecordOf(*message, userType, currentUser, headIcon);
        // The picture filter runs after conversion, so a page of pageSize rows can yield fewer
        // records.
        if (onlyPic && record->msgType != ZantoMsgType::Picture)
            continue;
        records.append(std::move(record));
    }
    return records;
}

std::optional<ZantoChatMsgDataList> ZantoMessageDataMng::getPageChatMessageByChatId(const QString &chatId,
                                                                                   const QDateTime &sendTime,
                                                                                   int pageSize, int pageNum,
                                                                                   qint64 userType)
{
    const std::optional<ZantoMessageDataList> rows =
        getAllChatMessageByChatId(chatId, sendTime, pageSize, pageNum, userType);
    if (!rows)
        return std::nullopt;
    return convertChatMsgData(*rows, false, userType);
}

// pageSize is bound as given, with no -1 case of its own.
std::optional<ZantoMessageDataList> ZantoMessageDataMng::getChatMessageAfter(const QString &chatId,
                                                                             const QDateTime &sendTime, int pageSize,
                                                                             qint64 userType)
{
    const QString user = ZantoRuntimeState::qevUserId();
    return ZantoStore::readList<ZantoMessageDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement page(db, kPageAfter);
        page.bind(1, user);
        page.bind(2, userType);
        page.bind(3, chatId);
        page.bind(4, sendTime);
        page.bind(5, qint64(pageSize));
        return convertData(page);
    });
}

std::optional<ZantoChatMsgDataList> ZantoMessageDataMng::getPageChatMessageAfter(const QString &chatId,
                                                                                const QDateTime &sendTime,
                                                                                int pageSize, qint64 userType)
{
    const std::optional<ZantoMessageDataList> rows = getChatMessageAfter(chatId, sendTime, pageSize, userType);
    if (!rows)
        return std::nullopt;
    return convertChatMsgData(*rows, false, userType);
}

ZantoChatMsgDataPtr ZantoMessageDataMng::getChatMessageByMsgId(const QString &msgId, qint64 userType)
{
    // Only the first row is converted, even when the query matched more than one.
    const std::optional<ZantoMessageDataList> rows = getMessageByMsgId(msgId, userType);
    if (!rows || rows->isEmpty())
        return nullptr;
    return ZantoStore::firstOf(std::optional(convertChatMsgData({rows->constFirst()}, false, userType)));
}

ZantoChatMsgDataPtr ZantoMessageDataMng::getChatMessageBySequence(const QString &sequence, qint64 userType)
{
    // The half of `kBySequence` whose id equals the sequence is listed first, so it is the row
    // taken when both halves match.
    const std::optional<ZantoMessageDataList> rows = getMessageBySequence(sequence, userType);
    if (!rows || rows->isEmpty())
        return nullptr;
    return ZantoStore::firstOf(std::optional(convertChatMsgData({rows->constFirst()}, false, userType)));
}
