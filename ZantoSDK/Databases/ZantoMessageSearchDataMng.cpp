#include "Databases/ZantoMessageSearchDataMng.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoMessageSearchSql.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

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
constexpr const char kAnyBelow[] = "SELECT 1 FROM message WHERE rowid < ?1 LIMIT 1";
constexpr const char kSetPending[] = "UPDATE messageSearch SET sendTime = ?1 WHERE rowid = -1";
constexpr const char kSetDone[] = "UPDATE messageSearch SET sendTime = NULL WHERE rowid = -1";
// What the store's writes left to the index (db_5.sql): the last rowid of
// the step's messages; the old entries of those messages taken out, each
// indexed as it is now (a deleted, recalled or emptied one not at all), in
// rowid order, and their notes let go.
constexpr const char kQueued[] = "SELECT 1 FROM messageSearchQueue LIMIT 1";
constexpr const char kQueueEnd[] =
    "SELECT MAX(messageRowid), COUNT(*) FROM "
    "(SELECT messageRowid FROM messageSearchQueue ORDER BY messageRowid LIMIT ?1)";
constexpr const char kUnindexQueued[] =
    "DELETE FROM messageSearch WHERE rowid IN "
    "(SELECT q.messageRowid FROM messageSearchQueue q CROSS JOIN messageSearch_content c ON c.id = q.messageRowid "
    "WHERE q.messageRowid <= ?1)";
constexpr const char kIndexQueued[] =
    "INSERT INTO messageSearch (rowid, msgText, chatId, sendTime) "
    "SELECT s.messageRowid, s.msgText, s.chatId, s.sendTime FROM messageSearchQueue q "
    "CROSS JOIN messageSearchSource s ON s.messageRowid = q.messageRowid WHERE q.messageRowid <= ?1 "
    "ORDER BY q.messageRowid";
constexpr const char kDequeue[] = "DELETE FROM messageSearchQueue WHERE messageRowid <= ?1";
// Positive: only levels holding several segments are merged (the index's
// 'usermerge', 4), so a merged index is left as it is.
constexpr const char kMerge[] = "INSERT INTO messageSearch (messageSearch, rank) VALUES ('merge', ?1)";

// A phrase of the full-text query language: the text as it is.
QString phrase(const QString &text)
{
    return u'"' + QString(text).replace(u'"', u"\"\""_s) + u'"';
}

// A GLOB pattern that finds the text anywhere: GLOB's own characters
// matched as themselves, and a letter in either case where it has one that
// is a single character (as the index folds it).
QString globPattern(const QString &text)
{
    QString pattern = u"*"_s;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, length);
        i += length - 1;
        if (c == u"*"_s || c == u"?"_s || c == u"["_s) {
            pattern += u'[' + c + u']';
            continue;
        }
        QStringList forms{c};
        for (const QString &other : {c.toLower(), c.toUpper()}) {
            if (other.size() == c.size() && !forms.contains(other))
                forms.append(other);
        }
        pattern += forms.size() == 1 ? c : u'[' + forms.join(QString()) + u']';
    }
    return pattern + u'*';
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

// A found message by its place in the conversation.
struct Hit
{
    qint64 rowid = 0;
    double time = 0;
};

using Continuation = ZantoMessageSearchDataMng::Continuation;

void bindSearch(ZantoSqlStatement &find, const QString &text, const QString &chatId, const QString &user,
                qint64 userType, const std::optional<Continuation> &after)
{
    find.bind(1, text);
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
}

std::optional<QList<Hit>> readHits(ZantoSqlStatement &find)
{
    return ZantoStore::readRows<Hit>(
        find, [](const ZantoSqlStatement &row) { return Hit{row.getInt64(0), row.getDouble(1)}; });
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
    // A trigram holds three characters: shorter texts are always walked.
    const bool indexed = characters(text) >= 3;

    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return std::nullopt;
    std::optional<QList<Hit>> hits;
    std::optional<ZantoMessageDataList> rows;
    std::optional<bool> pending;
    bool more = false;
    const QString pattern = globPattern(text);
    // The page's rows found (into `hits`, `more`); `hits` stays empty when a
    // read failed.
    const auto findHits = [&](ZantoSqlDatabase &connection) {
        // Every match the statement finds, ordered here: the page and
        // whether more are left.
        const auto readAll = [&](const char *sql) {
            ZantoSqlStatement find(connection, sql);
            bindSearch(find, phrase(text), chatId, user, userType, after);
            find.bind(7, pattern);
            hits = readHits(find);
            if (!hits)
                return;
            std::sort(hits->begin(), hits->end(), [](const Hit &a, const Hit &b) {
                return a.time != b.time ? a.time > b.time : a.rowid > b.rowid;
            });
            more = hits->size() > limit;
            hits->resize(qMin<qsizetype>(hits->size(), limit));
        };
        const auto fewMatches = [&](int most) -> std::optional<bool> {
            ZantoSqlStatement count(connection, ZantoMessageSearchSql::kCountMatches);
            count.bind(1, phrase(text));
            count.bind(2, qint64(most) + 1);
            if (!count.executeStep())
                return std::nullopt;
            return count.getInt64(0) <= most;
        };
        // A walk of the conversation from `from` on (newest first; the
        // caller's continuation when none) up to the page, or to `edge` when
        // given: the rows it found, nullopt when a read failed.
        const auto walk = [&](const std::optional<Continuation> &from, int most,
                              const std::optional<Continuation> &edge) -> std::optional<QList<Hit>> {
            const char *sql = from ? (edge ? ZantoMessageSearchSql::kWalkAfterToEdge : ZantoMessageSearchSql::kWalkAfter)
                                   : (edge ? ZantoMessageSearchSql::kWalkToEdge : ZantoMessageSearchSql::kWalk);
            ZantoSqlStatement find(connection, sql);
            bindSearch(find, pattern, chatId, user, userType, from);
            find.bind(7, qint64(most));
            if (edge) {
                find.bind(8, edge->time);
                find.bind(9, edge->rowid);
            }
            return readHits(find);
        };
        // A short text is in no trigram: the walk alone finds it, to the
        // page or to the conversation's end.
        if (!indexed) {
            hits = walk(after, limit, std::nullopt);
            more = hits && hits->size() >= limit;
            return;
        }
        const std::optional<bool> sure = fewMatches(ZantoMessageSearchSql::kSureFew);
        if (!sure)
            return;
        if (*sure) {
            readAll(ZantoMessageSearchSql::kMatches);
            return;
        }
        // A short walk first: a text the conversation holds often fills its
        // page there, and the edge of a short walk is found quickly.
        std::optional<Continuation> edge;
        for (const int rows : {ZantoMessageSearchSql::kWalkRows / 8, ZantoMessageSearchSql::kWalkRows}) {
            // Where a walk of `rows` rows would end (none: the conversation
            // ends before).
            ZantoSqlStatement edgeRow(connection,
                                      after ? ZantoMessageSearchSql::kWalkEdgeAfter : ZantoMessageSearchSql::kWalkEdge);
            bindSearch(edgeRow, pattern, chatId, user, userType, after);
            edgeRow.bind(7, qint64(rows - 1));
            edge.reset();
            if (edgeRow.executeStep())
                edge = Continuation{edgeRow.getDouble(0), edgeRow.getInt64(1)};
            else if (edgeRow.hasError())
                return;
            hits = walk(after, limit, edge);
            if (!hits || hits->size() >= limit) {
                more = hits.has_value();
                return;
            }
            if (!edge)
                return; // the whole conversation was walked
        }
        // The newest rows seldom hold it: the index's matches when they are
        // few, or the walk on to the conversation's end.
        const std::optional<bool> few = fewMatches(ZantoMessageSearchSql::kFewMatches);
        if (!few) {
            hits.reset();
            return;
        }
        if (*few) {
            readAll(ZantoMessageSearchSql::kMatches);
            return;
        }
        const std::optional<QList<Hit>> older = walk(edge, limit - int(hits->size()), std::nullopt);
        if (!older) {
            hits.reset();
            return;
        }
        *hits += *older;
        more = hits->size() >= limit;
    };
    const bool ran = db->inReader([&](ZantoSqlDatabase &connection) {
        findHits(connection);
        if (!hits)
            return;
        QList<qint64> rowids;
        rowids.reserve(hits->size());
        for (const Hit &hit : std::as_const(*hits))
            rowids.append(hit.rowid);
        rows = rowsByRowid(connection, rowids);
        pending = pendingIn(connection);
    });
    // Whether the index is complete is part of the page: a page that cannot
    // say so fails as a whole.
    if (!ran || !rows || !pending) {
        ZLOG_WARN(u"searching a conversation failed"_s);
        return std::nullopt;
    }
    page.more = more;
    page.indexing = *pending;
    if (!hits->isEmpty()) {
        page.lastRowid = hits->constLast().rowid;
        page.lastTime = hits->constLast().time;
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

std::optional<ZantoMessageDataList> ZantoMessageSearchDataMng::rowsByRowid(ZantoSqlDatabase &db,
                                                                        const QList<qint64> &rowids)
{
    QJsonArray ids;
    for (const qint64 rowid : rowids)
        ids.append(rowid);
    ZantoSqlStatement read(db, ZantoMessageSearchSql::kRows);
    read.bind(1, QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)));
    const int rowidColumn = read.columnIndex("hitRowid");
    QHash<qint64, qsizetype> at;
    qsizetype next = 0;
    std::optional<ZantoMessageDataList> rows = ZantoMessageDataMng::convertData(
        read, [&](const ZantoSqlStatement &row) { at.insert(row.getInt64(rowidColumn), next++); });
    if (!rows)
        return std::nullopt;
    ZantoMessageDataList ordered;
    ordered.reserve(rows->size());
    for (const qint64 rowid : rowids) {
        if (const auto it = at.constFind(rowid); it != at.constEnd())
            ordered.append(rows->at(*it));
    }
    return ordered;
}

std::optional<bool> ZantoMessageSearchDataMng::buildSearchIndexSlice(int maxRows)
{
    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return std::nullopt;
    bool left = false;
    bool gaveWay = false;
    const bool written = ZantoStore::writeStep(db, &gaveWay, [&](ZantoSqlDatabase &connection) {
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
    if (gaveWay)
        return true; // the slice again, later
    if (!written)
        return std::nullopt;
    return left;
}

std::optional<bool> ZantoMessageSearchDataMng::searchIndexPending()
{
    // A read that could not run tells nothing: "nothing pending" would end
    // the build, or a wait for it, on a failure.
    std::optional<bool> pending;
    if (const std::shared_ptr<ZantoDatabaseQueue> db = queue())
        db->inReader([&](ZantoSqlDatabase &connection) { pending = pendingIn(connection); });
    if (!pending)
        ZLOG_WARN(u"whether the search index of %1 is complete could not be read"_s.arg(databasePath()));
    return pending;
}

std::optional<ZantoMessageSearchDataMng::FollowStep> ZantoMessageSearchDataMng::followSearchIndex(int maxRows)
{
    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return std::nullopt;
    FollowStep step;
    const bool written = ZantoStore::writeStep(db, &step.gaveWay, [&](ZantoSqlDatabase &connection) {
        step = FollowStep();
        ZantoSqlStatement end(connection, kQueueEnd);
        end.bind(1, qint64(qMax(1, maxRows)));
        if (!end.executeStep())
            return false;
        if (end.isNull(0))
            return true; // nothing waits
        const qint64 last = end.getInt64(0);
        step.taken = end.getInt64(1);
        // The index's segments are written out at the end of each statement
        // that changes it (and merged there when a level is full): inside the
        // step, which gives way, never in its commit, which cannot.
        for (const char *sql : {kUnindexQueued, kIndexQueued, kDequeue}) {
            ZantoSqlStatement change(connection, sql);
            change.bind(1, last);
            if (!change.exec())
                return false;
        }
        ZantoSqlStatement queued(connection, kQueued);
        const std::optional<bool> left = ZantoStore::found(queued);
        if (!left)
            return false;
        step.left = *left;
        return true;
    });
    if (step.gaveWay) {
        step.taken = 0;
        step.left = true; // the step again, later
        return step;
    }
    if (!written)
        return std::nullopt;
    return step;
}

std::optional<bool> ZantoMessageSearchDataMng::searchIndexQueued()
{
    std::optional<bool> queued;
    if (const std::shared_ptr<ZantoDatabaseQueue> db = queue()) {
        db->inReader([&](ZantoSqlDatabase &connection) {
            ZantoSqlStatement any(connection, kQueued);
            queued = ZantoStore::found(any);
        });
    }
    if (!queued)
        ZLOG_WARN(u"whether messages of %1 wait for the search index could not be read"_s.arg(databasePath()));
    return queued;
}

std::optional<bool> ZantoMessageSearchDataMng::mergeSearchIndex(int pages, bool *gaveWay)
{
    const std::shared_ptr<ZantoDatabaseQueue> db = queue();
    if (!db)
        return std::nullopt;
    bool merged = false;
    bool gave = false;
    const bool written = ZantoStore::writeStep(db, &gave, [&](ZantoSqlDatabase &connection) {
        const qint64 before = connection.totalChanges();
        ZantoSqlStatement merge(connection, kMerge);
        merge.bind(1, qint64(qMax(1, pages)));
        if (!merge.exec())
            return false;
        // A merge that found nothing to do changes one row at most.
        merged = connection.totalChanges() - before >= 2;
        return true;
    });
    if (gaveWay)
        *gaveWay = gave;
    if (gave)
        return true; // the step again, later
    if (!written)
        return std::nullopt;
    return merged;
}
