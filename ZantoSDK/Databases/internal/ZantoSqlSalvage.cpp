#include "Databases/internal/ZantoSqlSalvage.h"

#include "Databases/internal/ZantoSqlLog.h"

#include <QtCore/QJsonDocument>

#include <sqlite3.h>

#include <limits>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Finalizer
{
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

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
    QStringList columns;
};

// Copies the readable rows of one table; `insert` takes the rowid and then
// the columns of a row.
ZantoSqlSalvage::Count copyTable(sqlite3 *from, const Copy &copy, sqlite3_stmt *insert)
{
    ZantoSqlSalvage::Count count;
    const QString &table = copy.table;
    QStringList names;
    for (const QString &column : copy.columns)
        names.append(quoted(column));
    const Statement read = prepare(
        from, u"SELECT rowid, %2 FROM main.%1 WHERE rowid >= ? ORDER BY rowid"_s.arg(quoted(table), names.join(u',')));
    const Statement probe =
        prepare(from, u"SELECT rowid FROM main.%1 WHERE rowid >= ? ORDER BY rowid LIMIT 1"_s.arg(quoted(table)));
    if (!read || !probe) {
        count.lostExact = false; // none of its rows can be read, nor counted
        return count;
    }
    const int columns = int(copy.columns.size());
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
    // A row whose content fails may stand for a whole page of cells whose
    // rowids read as garbage, so the seek past it steps over them unseen:
    // whenever anything failed, the rows stepped over are counted too.
    if (skippedRange || count.lost > 0) {
        // The rows it stepped over, when the table (or the index SQLite picks
        // for a count) can still be counted.
        const Statement total = prepare(from, u"SELECT COUNT(*) FROM main.%1"_s.arg(quoted(table)));
        if (total && sqlite3_step(total.get()) == SQLITE_ROW)
            count.lost = std::max(count.lost, sqlite3_column_int64(total.get(), 0) - count.kept - count.undecodable);
        else
            count.lostExact = false;
    }
    return count;
}

} // namespace

ZantoSqlSalvage::Count ZantoSqlSalvage::copyRows(sqlite3 *from, sqlite3 *to, const QStringList &tables)
{
    Count total;
    for (const QString &table : tables) {
        if (isDerived(from, table) || isDerived(to, table)) {
            ZCLOG_DEBUG(lcZantoSql).noquote() << "salvage:" << table << "is derived: rebuilt, not copied";
            continue;
        }
        const QStringList readable = columnsOf(from, u"main"_s, table);
        if (readable.isEmpty()) {
            ZCLOG_WARN(lcZantoSql).noquote() << "salvage: the columns of" << table << "cannot be read";
            total.lostExact = false;
            continue;
        }
        Copy copy{table, {}};
        for (const QString &column : columnsOf(to, u"main"_s, table)) {
            if (readable.contains(column))
                copy.columns.append(column);
        }
        if (copy.columns.isEmpty())
            continue;
        QStringList names;
        for (const QString &column : std::as_const(copy.columns))
            names.append(quoted(column));
        const Statement insert =
            prepare(to, u"INSERT INTO main.%1 (rowid, %2) VALUES (?%3)"_s.arg(
                            quoted(table), names.join(u','), u",?"_s.repeated(copy.columns.size())));
        if (!insert) {
            total.failed = true;
            return total;
        }
        const Count count = copyTable(from, copy, insert.get());
        total.kept += count.kept;
        total.lost += count.lost;
        total.undecodable += count.undecodable;
        total.lostExact = total.lostExact && count.lostExact;
        if (count.failed) {
            total.failed = true;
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
    const int size = sqlite3_value_bytes(value);
    if (!text)
        return true;
    if (!validUtf8(text, size))
        return false;
    // The bodies and tag lists this store writes are JSON: one that starts
    // as JSON and no longer parses was changed on the disk. Other text is
    // the host's own and taken as it is.
    if (table != u"message"_s || (column != u"extJson"_s && column != u"tagList"_s))
        return true;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(text), size);
    const QByteArray trimmed = bytes.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('['))
        return true;
    QJsonParseError error{};
    QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}
