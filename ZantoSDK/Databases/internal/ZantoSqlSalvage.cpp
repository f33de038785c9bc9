#include "Databases/internal/ZantoSqlSalvage.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QFile>

#include <sqlite3.h>

#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Finalizer
{
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

struct Closer
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};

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

QString quoted(const QString &name)
{
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}

// The column names of `schema`.`table`; empty when they cannot be read.
QStringList columnsOf(sqlite3 *db, const QString &schema, const QString &table)
{
    QStringList columns;
    const Statement info = prepare(db, u"PRAGMA %1.table_info(%2)"_s.arg(quoted(schema), quoted(table)));
    while (info && sqlite3_step(info.get()) == SQLITE_ROW)
        columns.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1))));
    return columns;
}

bool exec(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage:" << (error ? error : sqlite3_errstr(rc)) << "in:" << sql;
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

// Where a seek to the first rowid at or after `from` lands: on a row, past
// the end, or on a page that cannot be read.
enum class Seek { Row, End, Error };
Seek seek(sqlite3_stmt *probe, qint64 from, qint64 *rowid)
{
    sqlite3_reset(probe);
    sqlite3_bind_int64(probe, 1, from);
    const int rc = sqlite3_step(probe);
    if (rc == SQLITE_ROW) {
        *rowid = sqlite3_column_int64(probe, 0);
        return Seek::Row;
    }
    return rc == SQLITE_DONE ? Seek::End : Seek::Error;
}

// Copies the readable rows of one table; `insert` takes the rowid and then
// the columns of a row.
ZantoSqlSalvage::Count copyTable(sqlite3 *from, const QString &table, sqlite3_stmt *insert, int columns)
{
    ZantoSqlSalvage::Count count;
    const Statement read = prepare(from, u"SELECT rowid, * FROM main.%1 WHERE rowid >= ? ORDER BY rowid"_s.arg(quoted(table)));
    const Statement probe =
        prepare(from, u"SELECT rowid FROM main.%1 WHERE rowid >= ? ORDER BY rowid LIMIT 1"_s.arg(quoted(table)));
    if (!read || !probe) {
        count.lostExact = false; // none of its rows can be read, nor counted
        return count;
    }
    constexpr qint64 kLast = std::numeric_limits<qint64>::max();
    qint64 next = std::numeric_limits<qint64>::min();
    bool skippedRange = false;
    for (;;) {
        sqlite3_reset(read.get());
        sqlite3_bind_int64(read.get(), 1, next);
        int rc;
        bool atEnd = false;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(read.get(), 0);
            sqlite3_reset(insert);
            for (int i = 0; i <= columns; ++i)
                sqlite3_bind_value(insert, i + 1, sqlite3_column_value(read.get(), i));
            if (sqlite3_step(insert) == SQLITE_DONE)
                ++count.kept;
            else
                ++count.lost; // the copy's own write failed: said as not kept
            if (rowid == kLast) {
                atEnd = true;
                break;
            }
            next = rowid + 1;
        }
        if (atEnd || rc == SQLITE_DONE)
            break;
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage:" << table << "unreadable from rowid" << next << ":"
                                        << sqlite3_errmsg(from);
        qint64 rowid = 0;
        const Seek at = seek(probe.get(), next, &rowid);
        if (at == Seek::End)
            break;
        if (at == Seek::Row) {
            // Its page reads, its content does not (an overflow page).
            ++count.lost;
            if (rowid == kLast)
                break;
            next = rowid + 1;
            continue;
        }
        // The page holding `next` cannot be read: the first rowid past it
        // that a seek reaches (seeks fail up to the end of that page's
        // range and succeed after it).
        skippedRange = true;
        if (seek(probe.get(), kLast, &rowid) == Seek::Error)
            break; // nothing after it can be reached
        qint64 low = next; // a seek from here fails
        qint64 high = kLast; // a seek from here works
        while (high - low > 1) {
            const qint64 middle = low + (high - low) / 2;
            (seek(probe.get(), middle, &rowid) == Seek::Error ? low : high) = middle;
        }
        next = high;
    }
    if (skippedRange) {
        // The rows it stepped over, when the table (or the index SQLite picks
        // for a count) can still be counted.
        const Statement total = prepare(from, u"SELECT COUNT(*) FROM main.%1"_s.arg(quoted(table)));
        if (total && sqlite3_step(total.get()) == SQLITE_ROW)
            count.lost = std::max(count.lost, sqlite3_column_int64(total.get(), 0) - count.kept);
        else
            count.lostExact = false;
    }
    return count;
}

} // namespace

ZantoSqlSalvage::Count ZantoSqlSalvage::copyOut(sqlite3 *from, const QString &into, const QStringList &tables,
                                                QStringList *copied)
{
    Count total;
    copied->clear();
    QFile::remove(into);
    // The owner's only, as the database it comes from.
    if (const int fd = ::open(QFile::encodeName(into).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(into.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   ZantoSqlVfs::current());
    const std::unique_ptr<sqlite3, Closer> to(raw);
    if (rc != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage: cannot create" << into << sqlite3_errstr(rc);
        total.lostExact = false;
        return total;
    }
    // A scratch file: nothing of it needs to survive a crash.
    exec(to.get(), u"PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF"_s);
    exec(to.get(), u"BEGIN"_s);
    for (const QString &table : tables) {
        const QStringList columns = columnsOf(from, u"main"_s, table);
        if (columns.isEmpty()) {
            ZCLOG_WARN(lcZantoSql).noquote() << "salvage: the columns of" << table << "cannot be read";
            total.lostExact = false;
            continue;
        }
        QStringList names;
        for (const QString &column : columns)
            names.append(quoted(column));
        if (!exec(to.get(), u"CREATE TABLE %1 (salvage_rowid, %2)"_s.arg(quoted(table), names.join(u','))))
            continue;
        const Statement insert = prepare(
            to.get(), u"INSERT INTO %1 VALUES (?%2)"_s.arg(quoted(table), u",?"_s.repeated(columns.size())));
        if (!insert)
            continue;
        const Count count = copyTable(from, table, insert.get(), int(columns.size()));
        total.kept += count.kept;
        total.lost += count.lost;
        total.lostExact = total.lostExact && count.lostExact;
        copied->append(table);
    }
    if (!exec(to.get(), u"COMMIT"_s)) {
        copied->clear();
        total.lost += total.kept;
        total.kept = 0;
    }
    return total;
}

qint64 ZantoSqlSalvage::copyBack(sqlite3 *to, const QString &from, const QStringList &tables)
{
    const Statement attach = prepare(to, u"ATTACH DATABASE ? AS salvage"_s);
    const QByteArray file = from.toUtf8();
    if (!attach || sqlite3_bind_text(attach.get(), 1, file.constData(), int(file.size()), SQLITE_STATIC) != SQLITE_OK
        || sqlite3_step(attach.get()) != SQLITE_DONE) {
        ZCLOG_WARN(lcZantoSql).noquote() << "salvage: cannot attach" << from << sqlite3_errmsg(to);
        return -1;
    }
    qint64 added = 0;
    bool ok = exec(to, u"BEGIN IMMEDIATE"_s);
    for (const QString &table : tables) {
        if (!ok)
            break;
        const QStringList kept = columnsOf(to, u"salvage"_s, table);
        QStringList columns;
        for (const QString &column : columnsOf(to, u"main"_s, table)) {
            if (kept.contains(column))
                columns.append(quoted(column));
        }
        if (columns.isEmpty())
            continue;
        const QString list = columns.join(u',');
        ok = exec(to, u"INSERT INTO main.%1 (%2) SELECT %2 FROM salvage.%1 ORDER BY salvage_rowid"_s.arg(quoted(table), list));
        added += sqlite3_changes(to);
    }
    ok = ok && exec(to, u"COMMIT"_s);
    if (!ok && !sqlite3_get_autocommit(to))
        exec(to, u"ROLLBACK"_s);
    exec(to, u"DETACH DATABASE salvage"_s);
    return ok ? added : -1;
}
