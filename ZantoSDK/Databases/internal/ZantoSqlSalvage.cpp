#include "Databases/internal/ZantoSqlSalvage.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlOrphanLeaves.h"
#include "Databases/internal/ZantoSqlRaw.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using Statement = ZantoSqlRawStatement;

Statement prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage: prepare failed:" << sqlite3_errmsg(db) << "in:" << sql;
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return Statement(stmt);
}

// The column names of `schema`.`table`; empty when they cannot be read.
QStringList columnsOf(sqlite3 *db, const QString &schema, const QString &table)
{
    QStringList columns;
    const Statement info = prepare(db, u"PRAGMA %1.table_info(%2)"_s.arg(zantoSqlQuotedName(schema), zantoSqlQuotedName(table)));
    while (info && sqlite3_step(info.get()) == SQLITE_ROW)
        columns.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1))));
    return columns;
}

// One step of `stmt`, read again while it fails with what is not damage:
// `restart` puts the statement back where the failed step began. Answers a
// row, the end, damage, or the failure that persisted.
// One step; a failure with its extended code (a checksum's is one).
int step(sqlite3_stmt *stmt)
{
    const int rc = sqlite3_step(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(sqlite3_db_handle(stmt));
}

int stepRetrying(sqlite3_stmt *stmt, const std::function<void()> &restart)
{
    int rc = step(stmt);
    for (int tries = 1; rc != SQLITE_ROW && rc != SQLITE_DONE && !ZantoSqlVfs::isDamage(rc)
         && tries < ZantoSqlSalvage::kReadTries;
         ++tries) {
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage: a read failed (" << rc << sqlite3_errstr(rc)
                                        << "), not damage: reading it again";
        std::this_thread::sleep_for(std::chrono::milliseconds(ZantoSqlSalvage::kFirstPauseMs << (tries - 1)));
        restart();
        rc = step(stmt);
    }
    return rc;
}

// Where a seek to the first rowid at or after `from` lands: on a row, past
// the end, on a damaged page, or nowhere because reading kept failing.
enum class Seek { Row, End, Damage, Failed };
Seek seek(sqlite3_stmt *probe, qint64 from, qint64 *rowid)
{
    const auto start = [&] {
        sqlite3_reset(probe);
        sqlite3_bind_int64(probe, 1, from);
    };
    start();
    const int rc = stepRetrying(probe, start);
    if (rc == SQLITE_ROW) {
        *rowid = sqlite3_column_int64(probe, 0);
        return Seek::Row;
    }
    if (rc == SQLITE_DONE)
        return Seek::End;
    return ZantoSqlVfs::isDamage(rc) ? Seek::Damage : Seek::Failed;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(const unsigned char *text, int size)
{
    for (int i = 0; i < size;) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        quint32 code = 0;
        if ((c & 0xe0) == 0xc0) {
            more = 1;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= size)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (text[i + k] & 0x3f);
        }
        static constexpr quint32 kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[more] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

// Virtual tables (a full-text index) and the shadow tables that hold their
// data are derived from the rows: they are built again from what is copied,
// never copied as rows themselves.
bool isDerived(sqlite3 *db, const QString &table)
{
    const Statement kind = prepare(db, u"SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = ?"_s);
    if (!kind)
        return false;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(kind.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(kind.get()) != SQLITE_ROW)
        return false;
    const QByteArray type(reinterpret_cast<const char *>(sqlite3_column_text(kind.get(), 0)));
    return type == "virtual" || type == "shadow" || type == "view";
}

struct Copy
{
    QString table;
    // The table's columns in `from`, in the order its rows store them.
    QStringList stored_;
    QStringList columns;
    // Where each of `columns` is in a row as stored (the order of the
    // table's columns in `from`); the one that stands for the rowid, if any.
    QList<int> stored;
    QString rowidAlias;
};

// The column of `table` that is its rowid (INTEGER PRIMARY KEY), if any: a
// row stores NULL in its place.
QString rowidAliasOf(sqlite3 *db, const QString &table)
{
    const Statement info = prepare(db, u"PRAGMA main.table_info(%1)"_s.arg(zantoSqlQuotedName(table)));
    QString alias;
    int keys = 0;
    while (info && sqlite3_step(info.get()) == SQLITE_ROW) {
        if (sqlite3_column_int(info.get(), 5) == 0)
            continue;
        ++keys;
        const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 2)));
        if (type.compare(u"INTEGER"_s, Qt::CaseInsensitive) == 0)
            alias = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1)));
    }
    return keys == 1 ? alias : QString();
}

// Binds an orphan row's value.
void bindValue(sqlite3_stmt *stmt, int at, const ZantoSqlOrphanLeaves::Value &value)
{
    switch (value.type) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(stmt, at, value.integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(stmt, at, value.real);
        break;
    case SQLITE_TEXT:
        sqlite3_bind_text(stmt, at, value.bytes.constData(), int(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(stmt, at, value.bytes.constData(), int(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_null(stmt, at);
    }
}

// The indexes of `table`, by name.
QStringList indexesOf(sqlite3 *db, const QString &table)
{
    QStringList names;
    const Statement list = prepare(db, u"SELECT name FROM main.sqlite_schema WHERE type='index' AND tbl_name=?"_s);
    if (!list)
        return names;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(list.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(list.get()) == SQLITE_ROW)
        names.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 0))));
    return names;
}

// The first column of `index`; empty when it is an expression.
QString firstColumnOf(sqlite3 *db, const QString &index)
{
    const Statement info = prepare(db, u"PRAGMA main.index_info(%1)"_s.arg(zantoSqlQuotedName(index)));
    if (!info || sqlite3_step(info.get()) != SQLITE_ROW || sqlite3_column_type(info.get(), 2) != SQLITE_TEXT)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 2)));
}

// Tables whose rows the store only ever adds, never changes or deletes (the
// message manager's tag links): a row of theirs on any page is one of
// theirs still, or a copy of it.
bool rowsOnlyAdded(const QString &table)
{
    return table == u"messageTag"_s;
}

// A look-up of a row in an index of its table that holds every row: by the
// values of the index's columns (their places in a stored row) and rowid.
struct Lookup
{
    Statement statement;
    QList<int> places;
};

std::vector<Lookup> lookupsOf(sqlite3 *db, const Copy &copy)
{
    std::vector<Lookup> lookups;
    QStringList whole;
    {
        const Statement list = prepare(db, u"PRAGMA main.index_list(%1)"_s.arg(zantoSqlQuotedName(copy.table)));
        while (list && sqlite3_step(list.get()) == SQLITE_ROW) {
            if (sqlite3_column_int(list.get(), 4) == 0) // not partial
                whole.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 1))));
        }
    }
    for (const QString &index : std::as_const(whole)) {
        const Statement info = prepare(db, u"PRAGMA main.index_info(%1)"_s.arg(zantoSqlQuotedName(index)));
        QStringList terms;
        QList<int> places;
        while (info && sqlite3_step(info.get()) == SQLITE_ROW) {
            const QString column = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 2)));
            places.append(int(copy.stored_.indexOf(column)));
            terms.append(zantoSqlQuotedName(column) + u" IS ?"_s);
        }
        if (places.isEmpty() || places.contains(-1))
            continue;
        Statement lookup = prepare(db, u"SELECT 1 FROM main.%1 INDEXED BY %2 WHERE %3 AND rowid = ?"_s.arg(
                                           zantoSqlQuotedName(copy.table), zantoSqlQuotedName(index), terms.join(u" AND "_s)));
        if (lookup)
            lookups.push_back({std::move(lookup), places});
    }
    return lookups;
}

// Whether an index of the table holds `row`: a row on a leaf no tree
// reaches that no index holds may be one deleted long ago.
bool heldByAnIndex(const std::vector<Lookup> &lookups, const ZantoSqlOrphanLeaves::Row &row)
{
    for (const Lookup &lookup : lookups) {
        sqlite3_stmt *stmt = lookup.statement.get();
        if (std::any_of(lookup.places.cbegin(), lookup.places.cend(), [&](int place) { return place >= row.values.size(); }))
            continue;
        sqlite3_reset(stmt);
        int at = 1;
        for (const int place : lookup.places)
            bindValue(stmt, at++, row.values.at(place));
        sqlite3_bind_int64(stmt, at, row.rowid);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            return true;
    }
    return false;
}

// A read of `table` that kept failing without damage: the copy stops.
ZantoSqlSalvage::Count readFailed(ZantoSqlSalvage::Count count, const QString &table, sqlite3 *from)
{
    ZCLOG_WARN(lcZantoSql).noquote() << "salvage: reading" << table << "kept failing:" << sqlite3_errmsg(from)
                                    << "- the copy stops rather than drop rows that may be sound";
    count.failed = true;
    count.readFailed = true;
    return count;
}

// The rows of `copy.table` that seeks did not reach: on its own leaves in
// the rowid ranges the copy stepped over (`skipped`), and on leaves that no
// tree reaches any more, into `to`; a rowid (or a unique value) the copy
// holds already is kept as it is. False when a read or a write failed
// (`count` says which).
bool carryOrphans(ZantoSqlOrphanLeaves &orphans, const Copy &copy, const QList<ZantoSqlOrphanLeaves::Range> &skipped,
                  sqlite3 *from, sqlite3 *to, ZantoSqlSalvage::Count *count)
{
    if (!orphans.find()) {
        count->failed = count->readFailed = true;
        return false;
    }
    // One statement per number of columns a row stores: a row written before
    // columns were added gets their defaults.
    std::map<qsizetype, Statement> inserts;
    const auto insertFor = [&](qsizetype stored) -> sqlite3_stmt * {
        Statement &insert = inserts[stored];
        if (!insert) {
            QStringList names;
            for (qsizetype i = 0; i < copy.columns.size(); ++i) {
                if (copy.stored.at(i) < stored || copy.columns.at(i) == copy.rowidAlias)
                    names.append(zantoSqlQuotedName(copy.columns.at(i)));
            }
            insert = prepare(to, u"INSERT OR IGNORE INTO main.%1 (rowid%2) VALUES (?%3)"_s.arg(
                                     zantoSqlQuotedName(copy.table), names.isEmpty() ? QString() : u","_s + names.join(u','),
                                     u",?"_s.repeated(names.size())));
        }
        return insert.get();
    };
    qint64 unreadable = 0;
    bool written = true;
    std::optional<std::vector<Lookup>> lookups;
    const bool read = orphans.forEachRow(
        copy.table, skipped,
        [&](const ZantoSqlOrphanLeaves::Row &row) {
            if (row.unconfirmed && !rowsOnlyAdded(copy.table)) {
                if (!lookups)
                    lookups = lookupsOf(from, copy);
                if (!heldByAnIndex(*lookups, row))
                    return true; // deleted, or its index is gone too: only in the copy
            }
            sqlite3_stmt *insert = insertFor(row.values.size());
            if (!insert) {
                written = false;
                return false;
            }
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            sqlite3_bind_int64(insert, 1, row.rowid);
            int at = 2;
            for (qsizetype i = 0; i < copy.columns.size(); ++i) {
                const QString &column = copy.columns.at(i);
                if (column == copy.rowidAlias) {
                    sqlite3_bind_int64(insert, at++, row.rowid);
                    continue;
                }
                if (copy.stored.at(i) >= row.values.size())
                    continue;
                const ZantoSqlOrphanLeaves::Value &value = row.values.at(copy.stored.at(i));
                if (value.type == SQLITE_TEXT
                    && !ZantoSqlSalvage::decodesText(copy.table, column, value.bytes)) {
                    ZCLOG_WARN(lcZantoSql).noquote() << "salvage: row" << row.rowid << "of" << copy.table
                                                    << "does not decode: left out";
                    ++count->undecodable;
                    return true;
                }
                bindValue(insert, at++, value);
            }
            if (sqlite3_step(insert) != SQLITE_DONE) {
                ZCLOG_WARN(lcZantoSql).noquote() << "salvage: writing a row of" << copy.table << "failed:"
                                                << sqlite3_errmsg(to);
                written = false;
                return false;
            }
            count->kept += sqlite3_changes(to);
            return true;
        },
        &unreadable);
    if (!read || !written) {
        count->failed = true;
        count->readFailed = !read;
        return false;
    }
    count->lost += unreadable; // an overflow page of theirs is damaged
    return true;
}

// Copies the readable rows of one table; `insert` takes the rowid and then
// the columns of a row. Rows that damaged pages above them hide come from
// `orphans`.
ZantoSqlSalvage::Count copyTable(sqlite3 *from, const Copy &copy, sqlite3_stmt *insert,
                                 ZantoSqlOrphanLeaves &orphans)
{
    ZantoSqlSalvage::Count count;
    const QString &table = copy.table;
    QStringList names;
    for (const QString &column : copy.columns)
        names.append(zantoSqlQuotedName(column));
    const Statement read = prepare(
        from, u"SELECT rowid, %2 FROM main.%1 WHERE rowid >= ? ORDER BY rowid"_s.arg(zantoSqlQuotedName(table), names.join(u',')));
    const Statement probe =
        read ? prepare(from, u"SELECT rowid FROM main.%1 WHERE rowid >= ? ORDER BY rowid LIMIT 1"_s.arg(zantoSqlQuotedName(table)))
             : nullptr;
    if (!read || !probe) {
        if (!ZantoSqlVfs::isDamage(sqlite3_extended_errcode(from)))
            return readFailed(count, table, from);
        count.lostExact = false; // none of its rows can be read, nor counted
        return count;
    }
    const int columns = int(copy.columns.size());
    constexpr qint64 kLast = std::numeric_limits<qint64>::max();
    qint64 next = std::numeric_limits<qint64>::min();
    // The rowid ranges stepped over because a seek into them met damage.
    QList<ZantoSqlOrphanLeaves::Range> skipped;
    // From `next` on, after a read that failed.
    const auto restart = [&] {
        sqlite3_reset(read.get());
        sqlite3_bind_int64(read.get(), 1, next);
    };
    for (;;) {
        restart();
        int rc;
        bool atEnd = false;
        while ((rc = stepRetrying(read.get(), restart)) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(read.get(), 0);
            bool decodes = true;
            for (int i = 0; i < columns && decodes; ++i)
                decodes = ZantoSqlSalvage::decodes(table, copy.columns.at(i), sqlite3_column_value(read.get(), i + 1));
            if (decodes) {
                sqlite3_reset(insert);
                for (int i = 0; i <= columns; ++i)
                    sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read.get(), i));
                if (sqlite3_step(insert) != SQLITE_DONE) {
                    // The copy's own write failed (a full disk): it stops here.
                    ZCLOG_WARN(lcZantoSql).noquote() << "salvage: writing a row of" << table << "failed:"
                                                    << sqlite3_errmsg(sqlite3_db_handle(insert));
                    count.failed = true;
                    return count;
                }
                ++count.kept;
            } else {
                ZCLOG_WARN(lcZantoSql).noquote() << "salvage: row" << rowid << "of" << table
                                                << "does not decode: left out";
                ++count.undecodable;
            }
            if (rowid == kLast) {
                atEnd = true;
                break;
            }
            next = rowid + 1;
        }
        if (atEnd || rc == SQLITE_DONE)
            break;
        if (!ZantoSqlVfs::isDamage(rc))
            return readFailed(count, table, from);
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage:" << table << "damaged from rowid" << next << ":"
                                        << sqlite3_errmsg(from);
        qint64 rowid = 0;
        const Seek at = seek(probe.get(), next, &rowid);
        if (at == Seek::Failed)
            return readFailed(count, table, from);
        if (at == Seek::End) {
            skipped.append({next, kLast});
            break;
        }
        if (at == Seek::Row) {
            // Its page reads, its content does not (an overflow page).
            ++count.lost;
            if (rowid == kLast)
                break;
            next = rowid + 1;
            continue;
        }
        // The page holding `next` cannot be read: a rowid past it that a
        // seek reaches. Seeks fail up to the end of that page's range and
        // succeed after it, unless another damaged page follows: what the
        // search steps over is read leaf by leaf below.
        const Seek last = seek(probe.get(), kLast, &rowid);
        if (last == Seek::Failed)
            return readFailed(count, table, from);
        if (last == Seek::Damage) {
            skipped.append({next, kLast});
            break; // nothing after it can be reached
        }
        qint64 low = next; // a seek from here fails
        qint64 high = kLast; // a seek from here works
        // The span of the whole rowid range does not fit a signed number.
        while (quint64(high) - quint64(low) > 1) {
            const qint64 middle = qint64(quint64(low) + (quint64(high) - quint64(low)) / 2);
            const Seek found = seek(probe.get(), middle, &rowid);
            if (found == Seek::Failed)
                return readFailed(count, table, from);
            (found == Seek::Damage ? low : high) = middle;
        }
        skipped.append({next, high - 1});
        next = high;
    }
    // The sound leaves in the ranges stepped over, and those under a damaged
    // interior page (in no range a seek reaches), are looked for page by
    // page.
    const bool skippedRange = !skipped.isEmpty();
    if (skippedRange && !carryOrphans(orphans, copy, skipped, from, sqlite3_db_handle(insert), &count)) {
        if (count.readFailed)
            return readFailed(count, table, from);
        return count;
    }
    // A row whose content fails may stand for a whole page of cells whose
    // rowids read as garbage, so the seek past it steps over them unseen:
    // whenever anything failed, the rows stepped over are counted too.
    if (skippedRange || count.lost > 0) {
        // The rows it stepped over, counted through the table or any index
        // of it that can still be read whole (each is a tree of its own: a
        // damaged page of the table need not be one of an index). A count
        // names a condition on the index's first column, or SQLite would
        // count through the smallest index whatever INDEXED BY says.
        QStringList counts{u"SELECT COUNT(*) FROM main.%1 NOT INDEXED"_s.arg(zantoSqlQuotedName(table))};
        for (const QString &index : indexesOf(from, table)) {
            const QString first = firstColumnOf(from, index);
            if (first.isEmpty())
                continue;
            counts.append(u"SELECT (SELECT COUNT(*) FROM main.%1 INDEXED BY %2 WHERE %3 IS NOT NULL)"
                          " + (SELECT COUNT(*) FROM main.%1 INDEXED BY %2 WHERE %3 IS NULL)"_s.arg(
                              zantoSqlQuotedName(table), zantoSqlQuotedName(index), zantoSqlQuotedName(first)));
        }
        count.lostExact = false;
        for (const QString &sql : std::as_const(counts)) {
            const Statement total = prepare(from, sql);
            const int rc = total ? stepRetrying(total.get(), [&] { sqlite3_reset(total.get()); })
                                 : sqlite3_extended_errcode(from);
            if (rc == SQLITE_ROW) {
                count.lost = std::max(count.lost, sqlite3_column_int64(total.get(), 0) - count.kept - count.undecodable);
                count.lostExact = true;
            } else if (!ZantoSqlVfs::isDamage(rc) && (rc & 0xff) != SQLITE_ERROR) {
                return readFailed(count, table, from);
            }
        }
    }
    return count;
}

} // namespace

ZantoSqlSalvage::Count ZantoSqlSalvage::copyRows(sqlite3 *from, sqlite3 *to, const QStringList &tables,
                                                QHash<QString, Count> *byTable)
{
    Count total;
    ZantoSqlOrphanLeaves orphans(from);
    for (const QString &table : tables) {
        if (isDerived(from, table) || isDerived(to, table)) {
            ZCLOG_DEBUG(lcZantoSql).noquote() << "salvage:" << table << "is derived: rebuilt, not copied";
            continue;
        }
        const QStringList readable = columnsOf(from, u"main"_s, table);
        if (readable.isEmpty()) {
            if (const int rc = sqlite3_extended_errcode(from); rc != SQLITE_OK && !ZantoSqlVfs::isDamage(rc)) {
                total = readFailed(total, table, from);
                return total;
            }
            ZCLOG_WARN(lcZantoSql).noquote() << "salvage: the columns of" << table << "cannot be read";
            total.lostExact = false;
            if (byTable)
                (*byTable)[table].lostExact = false;
            continue;
        }
        Copy copy{table, readable, {}, {}, rowidAliasOf(from, table)};
        for (const QString &column : columnsOf(to, u"main"_s, table)) {
            if (readable.contains(column)) {
                copy.columns.append(column);
                copy.stored.append(int(readable.indexOf(column)));
            }
        }
        if (copy.columns.isEmpty())
            continue;
        QStringList names;
        for (const QString &column : std::as_const(copy.columns))
            names.append(zantoSqlQuotedName(column));
        const Statement insert =
            prepare(to, u"INSERT INTO main.%1 (rowid, %2) VALUES (?%3)"_s.arg(
                            zantoSqlQuotedName(table), names.join(u','), u",?"_s.repeated(copy.columns.size())));
        if (!insert) {
            total.failed = true;
            return total;
        }
        const Count count = copyTable(from, copy, insert.get(), orphans);
        if (byTable)
            (*byTable)[table] = count;
        total.kept += count.kept;
        total.lost += count.lost;
        total.undecodable += count.undecodable;
        total.lostExact = total.lostExact && count.lostExact;
        if (count.failed) {
            total.failed = true;
            total.readFailed = count.readFailed;
            return total;
        }
    }
    return total;
}

bool ZantoSqlSalvage::decodes(const QString &table, const QString &column, sqlite3_value *value)
{
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return true;
    const auto *text = sqlite3_value_text(value);
    if (!text)
        return true;
    return decodesText(table, column,
                       QByteArray::fromRawData(reinterpret_cast<const char *>(text), sqlite3_value_bytes(value)));
}

bool ZantoSqlSalvage::decodesText(const QString &table, const QString &column, const QByteArray &bytes)
{
    const auto *text = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = int(bytes.size());
    if (!validUtf8(text, size))
        return false;
    // The bodies and tag lists this store writes are JSON: one that starts
    // as JSON and no longer parses was changed on the disk. Other text is
    // the host's own and taken as it is.
    if (table != u"message"_s || (column != u"extJson"_s && column != u"tagList"_s))
        return true;
    const QByteArray trimmed = bytes.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('['))
        return true;
    QJsonParseError error{};
    QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}
