#include "Databases/internal/ZantoSqlIndexSlices.h"

#include "Databases/internal/ZantoSqlRaw.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMostProblems = 100;

std::atomic<int> g_sliceRows{ZantoSqlIndexSlices::kSliceRows};
QMutex g_betweenMutex;
std::function<void()> g_betweenSlices;

using Statement = ZantoSqlRawStatement;

// A statement of `sql` (rc: the prepare's answer).
Statement prepare(sqlite3 *db, const QString &sql, int *rc)
{
    sqlite3_stmt *stmt = nullptr;
    *rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    return Statement(stmt);
}

QString text(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
}

// The WHERE of a partial index's CREATE INDEX: what follows the column
// list's closing parenthesis (quotes and nested parentheses skipped); empty
// when the text is not of that form.
QString partialWhere(const QString &sql)
{
    int depth = 0;
    bool opened = false;
    qsizetype i = 0;
    for (; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? u']' : c;
            const qsizetype end = sql.indexOf(close, i + 1);
            if (end < 0)
                return {};
            i = end;
        } else if (c == u'(') {
            ++depth;
            opened = true;
        } else if (c == u')') {
            if (--depth < 0)
                return {};
            if (depth == 0 && opened)
                break;
        }
    }
    if (i >= sql.size())
        return {};
    const QString rest = sql.mid(i + 1).trimmed();
    if (!rest.startsWith(u"WHERE"_s, Qt::CaseInsensitive) || rest.size() < 6 || !rest.at(5).isSpace())
        return {};
    return rest.mid(6).trimmed();
}

// Runs `sql` (no rows) on `db`.
int exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// `rc` as its extended code when it is an error (read before anything else
// runs on the connection).
int extended(sqlite3 *db, int rc)
{
    return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW ? rc : sqlite3_extended_errcode(db);
}

} // namespace

ZantoSqlIndexSlices::ZantoSqlIndexSlices(sqlite3 *db, const QString &table)
    : m_db(db)
    , m_table(table)
{
}

void ZantoSqlIndexSlices::setSlicesForTesting(int rows, std::function<void()> betweenSlices)
{
    g_sliceRows = rows > 0 ? rows : kSliceRows;
    QMutexLocker lock(&g_betweenMutex);
    g_betweenSlices = std::move(betweenSlices);
}

int ZantoSqlIndexSlices::plan()
{
    m_suited = false;
    m_indexes.clear();
    int rc = exec(m_db, "BEGIN");
    if (rc != SQLITE_OK)
        return extended(m_db, rc);
    const auto read = [&]() -> int {
        // The table's own constraints the pragma checks besides its indexes,
        // and a column that would hide the rowid.
        Statement table = prepare(m_db,
                                  u"SELECT sql LIKE '%CHECK%' OR sql LIKE '%WITHOUT ROWID%' OR EXISTS (SELECT 1 FROM "
                                  "pragma_table_info(?1) WHERE name IN ('rowid', '_rowid_', 'oid') COLLATE NOCASE) "
                                  "FROM sqlite_schema WHERE type = 'table' AND name = ?1"_s,
                                  &rc);
        if (rc != SQLITE_OK)
            return rc;
        const QByteArray name = m_table.toUtf8();
        sqlite3_bind_text(table.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(table.get());
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? SQLITE_OK : rc; // gone meanwhile: nothing to compare
        if (sqlite3_column_int(table.get(), 0) != 0)
            return SQLITE_OK;
        Statement list = prepare(m_db,
                                 u"SELECT l.name, l.\"unique\", s.sql FROM pragma_index_list(?1) AS l "
                                 "LEFT JOIN sqlite_schema AS s ON s.type = 'index' AND s.name = l.name AND l.partial"_s,
                                 &rc);
        if (rc != SQLITE_OK)
            return rc;
        sqlite3_bind_text(list.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        Statement columns = prepare(m_db, u"SELECT cid, name, coll FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno"_s, &rc);
        if (rc != SQLITE_OK)
            return rc;
        QList<Index> indexes;
        while ((rc = sqlite3_step(list.get())) == SQLITE_ROW) {
            if (sqlite3_column_int(list.get(), 1) != 0)
                return SQLITE_OK; // uniqueness is the pragma's
            Index index{text(list.get(), 0), {}, {}};
            if (sqlite3_column_type(list.get(), 2) != SQLITE_NULL) {
                index.where = partialWhere(text(list.get(), 2));
                if (index.where.isEmpty())
                    return SQLITE_OK;
            }
            const QByteArray indexName = index.name.toUtf8();
            sqlite3_reset(columns.get());
            sqlite3_bind_text(columns.get(), 1, indexName.constData(), int(indexName.size()), SQLITE_TRANSIENT);
            while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
                // An expression (-2), or a collation under which the
                // lookup could find what an exact comparison would not.
                if (sqlite3_column_int(columns.get(), 0) < 0 || sqlite3_column_type(columns.get(), 1) == SQLITE_NULL
                    || text(columns.get(), 2).compare(u"BINARY"_s, Qt::CaseInsensitive) != 0)
                    return SQLITE_OK;
                index.columns.append(text(columns.get(), 1));
            }
            if (rc != SQLITE_DONE)
                return rc;
            if (index.columns.isEmpty())
                return SQLITE_OK;
            indexes.append(index);
        }
        if (rc != SQLITE_DONE)
            return rc;
        // Up to one slice of rows: the pragma's one read is as short.
        Statement beyond = prepare(m_db, u"SELECT 1 FROM %1 ORDER BY rowid LIMIT 1 OFFSET ?1"_s.arg(zantoSqlQuotedName(m_table)), &rc);
        if (rc != SQLITE_OK)
            return rc;
        sqlite3_bind_int(beyond.get(), 1, g_sliceRows.load());
        rc = sqlite3_step(beyond.get());
        if (rc == SQLITE_DONE)
            return SQLITE_OK;
        if (rc != SQLITE_ROW)
            return rc;
        m_indexes = indexes;
        buildStatements();
        // A WHERE this reading of the schema took wrongly fails here, and
        // the table is left to the pragma.
        QStringList texts = m_entriesSql;
        texts << m_rowsSql << m_sliceSql;
        for (const QString &sql : std::as_const(texts)) {
            if (!prepare(m_db, sql, &rc))
                return rc == SQLITE_ERROR ? SQLITE_OK : rc;
        }
        m_suited = true;
        return SQLITE_OK;
    };
    rc = extended(m_db, read());
    exec(m_db, "COMMIT");
    if (rc != SQLITE_OK)
        m_suited = false;
    return rc;
}

int ZantoSqlIndexSlices::run(QStringList *problems, const std::function<bool()> &goOn)
{
    if (m_indexes.isEmpty())
        return SQLITE_DONE; // the table's own pages are the structure check's
    int rc = countEntries(problems);
    if (rc != SQLITE_DONE)
        return rc;
    return compareSlices(problems, goOn);
}

void ZantoSqlIndexSlices::buildStatements()
{
    // Within one read: the table's rows, and those each partial index's
    // WHERE takes; each index's entries.
    QString partial;
    m_entriesSql.clear();
    for (const Index &index : std::as_const(m_indexes)) {
        if (!index.where.isEmpty())
            partial += u", count(CASE WHEN (%1) THEN 1 END)"_s.arg(index.where);
        m_entriesSql.append(u"SELECT count(*) FROM %1 INDEXED BY %2%3"_s.arg(
            zantoSqlQuotedName(m_table), zantoSqlQuotedName(index.name), index.where.isEmpty() ? QString() : u" WHERE (%1)"_s.arg(index.where)));
    }
    m_rowsSql = u"SELECT count(*)%1 FROM %2 NOT INDEXED"_s.arg(partial, zantoSqlQuotedName(m_table));
    // A slice: each row's lookup in each index by its columns and rowid.
    // The partial index's WHERE inside the lookup reads the index's row (x),
    // outside it the slice's (t).
    QStringList missing;
    for (const Index &index : std::as_const(m_indexes)) {
        QStringList same;
        for (const QString &column : index.columns)
            same.append(u"x.%1 IS t.%1"_s.arg(zantoSqlQuotedName(column)));
        const QString lookup = u"NOT EXISTS (SELECT 1 FROM %1 AS x INDEXED BY %2 WHERE %3 AND x.rowid = t.rowid%4)"_s.arg(
            zantoSqlQuotedName(m_table), zantoSqlQuotedName(index.name), same.join(u" AND "_s),
            index.where.isEmpty() ? QString() : u" AND (%1)"_s.arg(index.where));
        missing.append(index.where.isEmpty() ? lookup : u"((%1) AND %2)"_s.arg(index.where, lookup));
    }
    m_sliceSql = u"SELECT t.rowid, %1 FROM %2 AS t WHERE t.rowid >= ?1 ORDER BY t.rowid LIMIT ?2"_s.arg(
        missing.join(u", "_s), zantoSqlQuotedName(m_table));
}

// Within one read: each index holds as many entries as the table has rows
// its WHERE takes. With every row found in its indexes (the slices), an
// index holding more has entries of rows it should not.
int ZantoSqlIndexSlices::countEntries(QStringList *problems)
{
    QElapsedTimer timer;
    timer.start();
    int rc = exec(m_db, "BEGIN");
    if (rc != SQLITE_OK)
        return extended(m_db, rc);
    const auto read = [&]() -> int {
        Statement rows = prepare(m_db, m_rowsSql, &rc);
        if (rc != SQLITE_OK)
            return rc;
        rc = sqlite3_step(rows.get());
        if (rc != SQLITE_ROW)
            return rc;
        int nextPartial = 1;
        for (int i = 0; i < m_indexes.size(); ++i) {
            const Index &index = m_indexes.at(i);
            const qint64 expected = sqlite3_column_int64(rows.get(), index.where.isEmpty() ? 0 : nextPartial++);
            Statement entries = prepare(m_db, m_entriesSql.at(i), &rc);
            if (rc != SQLITE_OK)
                return rc;
            rc = sqlite3_step(entries.get());
            if (rc != SQLITE_ROW)
                return rc;
            if (sqlite3_column_int64(entries.get(), 0) != expected && problems->size() < kMostProblems)
                problems->append(u"wrong # of entries in index %1"_s.arg(index.name));
        }
        return SQLITE_DONE;
    };
    rc = extended(m_db, read());
    exec(m_db, "COMMIT");
    m_longestReadMs = std::max(m_longestReadMs, timer.elapsed());
    return rc;
}

// Slice by slice, each its own read: every row the slice holds is found in
// each index under its columns and rowid.
int ZantoSqlIndexSlices::compareSlices(QStringList *problems, const std::function<bool()> &goOn)
{
    int rc = SQLITE_OK;
    Statement slice = prepare(m_db, m_sliceSql, &rc);
    if (rc != SQLITE_OK)
        return extended(m_db, rc);
    const int rows = g_sliceRows.load();
    sqlite3_int64 from = std::numeric_limits<sqlite3_int64>::min();
    for (;;) {
        sqlite3_bind_int64(slice.get(), 1, from);
        sqlite3_bind_int(slice.get(), 2, rows);
        int read = 0;
        sqlite3_int64 last = from;
        QElapsedTimer timer;
        timer.start();
        while ((rc = sqlite3_step(slice.get())) == SQLITE_ROW) {
            ++read;
            last = sqlite3_column_int64(slice.get(), 0);
            for (int i = 0; i < m_indexes.size(); ++i) {
                if (sqlite3_column_int(slice.get(), i + 1) != 0 && problems->size() < kMostProblems)
                    problems->append(u"row %1 missing from index %2"_s.arg(last).arg(m_indexes.at(i).name));
            }
        }
        // The slice's read ends here.
        rc = extended(m_db, rc);
        sqlite3_reset(slice.get());
        m_longestReadMs = std::max(m_longestReadMs, timer.elapsed());
        if (rc != SQLITE_DONE)
            return rc;
        if (read < rows || last == std::numeric_limits<sqlite3_int64>::max() || problems->size() >= kMostProblems)
            return SQLITE_DONE;
        from = last + 1;
        std::function<void()> between;
        {
            QMutexLocker lock(&g_betweenMutex);
            between = g_betweenSlices;
        }
        if (between)
            between();
        if (!goOn())
            return SQLITE_INTERRUPT;
    }
}
