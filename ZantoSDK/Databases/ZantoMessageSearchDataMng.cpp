#include "Databases/ZantoMessageSearchDataMng.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// Three characters or more: the conversation's messages are walked newest
// first along its (user, conversation, time) index, each kept when the
// full-text index matched it; the walk stops at the limit. The index's
// matches are gathered once (rowids only), and the walk reads a message row
// only for a match. The unary + keeps the rowid test a filter, so that the
// conversation index drives; a text found nowhere (the first of the join,
// one row at most) walks nothing. ?1 text, ?2 chatId, ?3 userId,
// ?4 userType, ?5/?6 the continuation (time, rowid), ?7 the limit.
constexpr const char kByIndex[] =
    "SELECT m.*, m.rowid AS hitRowid, m.sendTime AS hitTime "
    "FROM (SELECT 1 FROM messageSearch WHERE messageSearch MATCH ?1 LIMIT 1) CROSS JOIN message m "
    "WHERE m.userId = ?3 AND m.userType = ?4 AND m.chatId = ?2 "
    "AND +m.rowid IN (SELECT rowid FROM messageSearch WHERE messageSearch MATCH ?1) "
    "AND (?5 IS NULL OR m.sendTime < ?5 OR (m.sendTime = ?5 AND m.rowid < ?6)) "
    "ORDER BY m.sendTime DESC, m.rowid DESC LIMIT ?7";
// One or two characters: no trigram holds them, so the indexed texts are
// read as they are (the index's own content table: one short row per text).
// The matches are ordered on their keys alone, and only the page's rows are
// read whole; a row of another user comes back empty (its keys still carry
// the page on).
#define ZANTO_SEARCH_BY_SCAN(test)                                                                              \
    "SELECT m.*, h.id AS hitRowid, h.sendTime AS hitTime FROM "                                               \
    "(SELECT c.id AS id, c.c2 AS sendTime FROM messageSearch_content c WHERE c.c1 = ?2 AND " test " "          \
    "AND (?5 IS NULL OR c.c2 < ?5 OR (c.c2 = ?5 AND c.id < ?6)) ORDER BY c.c2 DESC, c.id DESC LIMIT ?7) h "    \
    "LEFT JOIN message m ON m.rowid = h.id AND m.userId = ?3 AND m.userType = ?4 "                             \
    "ORDER BY h.sendTime DESC, h.id DESC"
constexpr const char kByScanInstr[] = ZANTO_SEARCH_BY_SCAN("instr(c.c0, ?1) > 0");
constexpr const char kByScanLike[] = ZANTO_SEARCH_BY_SCAN("c.c0 LIKE ?1 ESCAPE '\\'");
#undef ZANTO_SEARCH_BY_SCAN

// The index's own progress row (db_4.sql).
constexpr const char kPending[] = "SELECT sendTime FROM messageSearch WHERE rowid = -1 AND sendTime IS NOT NULL";
constexpr const char kSliceLow[] =
    "SELECT MIN(rowid) FROM (SELECT rowid FROM message WHERE rowid < ?1 ORDER BY rowid DESC LIMIT ?2)";
// Rows a trigger indexed meanwhile (updated since) are there already.
constexpr const char kIndexSlice[] =
    "INSERT INTO messageSearch (rowid, msgText, chatId, sendTime) "
    "SELECT messageRowid, msgText, chatId, sendTime FROM messageSearchSource "
    "WHERE messageRowid >= ?1 AND messageRowid < ?2 "
    "AND NOT EXISTS (SELECT 1 FROM messageSearch s WHERE s.rowid = messageRowid)";
constexpr const char kCanHold[] =
    "SELECT COUNT(*) = 2 FROM sqlite_master WHERE type = 'table' AND name IN ('messageSearch', 'messageSearchHold')";
constexpr const char kNextRowid[] = "SELECT COALESCE(MAX(rowid), 0) + 1 FROM message";
constexpr const char kHold[] = "INSERT INTO messageSearchHold (held) VALUES (1)";
constexpr const char kRelease[] = "DELETE FROM messageSearchHold";
constexpr const char kAnyBelow[] = "SELECT 1 FROM message WHERE rowid < ?1 LIMIT 1";
constexpr const char kSetPending[] = "UPDATE messageSearch SET sendTime = ?1 WHERE rowid = -1";
constexpr const char kSetDone[] = "UPDATE messageSearch SET sendTime = NULL WHERE rowid = -1";
// Positive: only levels holding several segments are merged (the index's
// 'usermerge', 4), so a merged index is left as it is.
constexpr const char kMerge[] = "INSERT INTO messageSearch (messageSearch, rank) VALUES ('merge', ?1)";

// A phrase of the full-text query language: the text as it is.
QString phrase(const QString &text)
{
    return u'"' + QString(text).replace(u'"', u"\"\""_s) + u'"';
}

QString likePattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

// What a trigram tokenizer counts: characters, not UTF-16 units.
qsizetype characters(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

std::optional<bool> pendingIn(ZantoSqlDatabase &db)
{
    ZantoSqlStatement pending(db, kPending);
    return ZantoStore::found(pending);
}

} // namespace

ZantoMessageSearchDataMng *ZantoMessageSearchDataMng::sharedMessageSearchDataMng()
{
    static ZantoMessageSearchDataMng instance;
    return &instance;
}

ZantoMessageSearchDataMng::ZantoMessageSearchDataMng() = default;

ZantoMessageSearchDataMng::ZantoMessageSearchDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
{
}

ZantoMessageSearchDataMng::~ZantoMessageSearchDataMng() = default;

std::optional<ZantoMessageSearchPage> ZantoMessageSearchDataMng::searchChatMessages(
    const QString &chatId, const QString &text, int limit, qint64 userType, const std::optional<Continuation> &after)
{
    ZantoMessageSearchPage page;
    if (text.trimmed().isEmpty() || ZantoStore::isBlank(chatId) || limit <= 0)
        return page;
    const QString user = ZantoRuntimeState::qevUserId();
    const bool shortText = characters(text) < 3;
    // instr is exact; LIKE folds ASCII letters, as the index folds them.
    const bool cased = text.toLower() != text.toUpper();
    const char *sql = !shortText ? kByIndex : cased ? kByScanLike : kByScanInstr;

    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return std::nullopt;
    std::optional<ZantoMessageDataList> rows;
    QList<std::pair<qint64, double>> keys;
    std::optional<bool> pending;
    const bool ran = db->inDatabase([&](ZantoSqlDatabase &connection) {
        ZantoSqlStatement find(connection, sql);
        find.bind(1, !shortText ? phrase(text) : cased ? likePattern(text) : text);
        find.bind(2, chatId);
        find.bind(3, user);
        find.bind(4, userType);
        if (after) {
            find.bind(5, after->time);
            find.bind(6, after->rowid);
        } else {
            find.bindNull(5);
            find.bindNull(6);
        }
        find.bind(7, qint64(limit));
        const int rowidColumn = find.columnIndex("hitRowid");
        const int timeColumn = find.columnIndex("hitTime");
        rows = ZantoMessageDataMng::convertData(find, [&](const ZantoSqlStatement &row) {
            keys.append({row.getInt64(rowidColumn), row.getDouble(timeColumn)});
        });
        pending = pendingIn(connection);
    });
    if (!ran || !rows) {
        ZLOG_WARN(u"searching a conversation failed"_s);
        return std::nullopt;
    }
    page.more = rows->size() >= limit;
    page.indexing = pending.value_or(false);
    if (!keys.isEmpty()) {
        page.lastRowid = keys.constLast().first;
        page.lastTime = keys.constLast().second;
    }
    // What the index holds is derived: each message is checked against the
    // text itself before it is shown.
    const ZantoChatMsgDataList records =
        ZantoMessageDataMng::shareMessageDataMng()->convertChatMsgData(*rows, false, userType);
    for (qsizetype i = 0; i < records.size() && i < rows->size(); ++i) {
        const ZantoChatMsgDataPtr &record = records.at(i);
        if (rows->at(i)->chatId != chatId || record->isCancelMessage
            || (record->msgType != ZantoMsgType::Text && record->msgType != ZantoMsgType::Announcement)
            || !record->msgText.contains(text, Qt::CaseInsensitive))
            continue;
        page.messages.append(record);
    }
    return page;
}

std::optional<bool> ZantoMessageSearchDataMng::buildSearchIndexSlice(int maxRows)
{
    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return std::nullopt;
    bool left = false;
    const bool written = ZantoStore::write(db, [&](ZantoSqlDatabase &connection) {
        ZantoSqlStatement pending(connection, kPending);
        if (!pending.executeStep()) {
            left = false;
            return !pending.hasError();
        }
        const qint64 high = pending.getInt64(0);
        ZantoSqlStatement low(connection, kSliceLow);
        low.bind(1, high);
        low.bind(2, qint64(qMax(1, maxRows)));
        if (!low.executeStep())
            return false;
        if (low.isNull(0)) {
            // Nothing stored below: done.
            ZantoSqlStatement done(connection, kSetDone);
            left = false;
            return done.exec();
        }
        const qint64 from = low.getInt64(0);
        ZantoSqlStatement index(connection, kIndexSlice);
        index.bind(1, from);
        index.bind(2, high);
        if (!index.exec())
            return false;
        ZantoSqlStatement below(connection, kAnyBelow);
        below.bind(1, from);
        const std::optional<bool> more = ZantoStore::found(below);
        if (!more)
            return false;
        left = *more;
        if (left) {
            ZantoSqlStatement next(connection, kSetPending);
            next.bind(1, from);
            return next.exec();
        }
        ZantoSqlStatement done(connection, kSetDone);
        return done.exec();
    });
    if (!written)
        return std::nullopt;
    return left;
}

bool ZantoMessageSearchDataMng::searchIndexPending()
{
    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return false;
    std::optional<bool> pending;
    db->inDatabase([&](ZantoSqlDatabase &connection) { pending = pendingIn(connection); });
    return pending.value_or(false);
}

std::optional<bool> ZantoMessageSearchDataMng::mergeSearchIndex(int pages)
{
    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return std::nullopt;
    bool merged = false;
    const bool written = ZantoStore::write(db, [&](ZantoSqlDatabase &connection) {
        const qint64 before = connection.totalChanges();
        ZantoSqlStatement merge(connection, kMerge);
        merge.bind(1, qint64(qMax(1, pages)));
        if (!merge.exec())
            return false;
        // A merge that found nothing to do changes one row at most.
        merged = connection.totalChanges() - before >= 2;
        return true;
    });
    if (!written)
        return std::nullopt;
    return merged;
}

std::optional<ZantoMessageSearchDataMng::IndexBatch> ZantoMessageSearchDataMng::beginIndexBatch(ZantoSqlDatabase &db)
{
    IndexBatch batch;
    ZantoSqlStatement canHold(db, kCanHold);
    if (!canHold.executeStep())
        return std::nullopt;
    if (canHold.getInt64(0) == 0)
        return batch;
    ZantoSqlStatement next(db, kNextRowid);
    if (!next.executeStep())
        return std::nullopt;
    batch.from = next.getInt64(0);
    ZantoSqlStatement hold(db, kHold);
    if (!hold.exec())
        return std::nullopt;
    batch.deferred = true;
    return batch;
}

bool ZantoMessageSearchDataMng::endIndexBatch(ZantoSqlDatabase &db, const IndexBatch &batch)
{
    if (!batch.deferred)
        return true;
    ZantoSqlStatement release(db, kRelease);
    if (!release.exec())
        return false;
    ZantoSqlStatement index(db, kIndexSlice);
    index.bind(1, batch.from);
    index.bind(2, std::numeric_limits<qint64>::max());
    return index.exec();
}
