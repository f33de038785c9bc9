/*
 * Wraps one SQLite prepared statement for a ZantoSqlDatabase connection: constant SQL comes from
 * the connection's cache and goes back to it in the destructor, while other SQL is prepared here
 * and finalised. Binding and stepping share one failure flag. A failed prepare or step marks the
 * connection's transaction failed at once, and a failed bind does so at the next step, after which
 * every later statement of that transaction refuses to run. reset() clears the flags for reuse;
 * readers turn NULL and missing columns into empty values.
 */
#include "Databases/internal/ZantoSqlStatement.h"

#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlLog.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

ZantoSqlStatement::ZantoSqlStatement(ZantoSqlDatabase &db, const char *sql) noexcept
    : m_db(&db)
{
    // The text pointer is kept only when the cache gave a statement, so the destructor hands it
    // back under the same key instead of finalising it.
    m_stmt = db.acquireCached(sql);
    if (m_stmt)
        m_cacheKey = sql;
    else
        db.failTransaction(); // as a failed step: a caller may read "no statement" as "no row"
}

ZantoSqlStatement::ZantoSqlStatement(ZantoSqlDatabase &db, const QByteArray &sql) noexcept
    : m_db(&db)
    , m_ownedSql(sql)
{
    // Without a handle m_stmt stays null and the transaction is not failed here; the first
    // tryExecuteStep() fails it instead.
    if (!db.getHandle())
        return;
    const int rc =
        sqlite3_prepare_v2(db.getHandle(), m_ownedSql.constData(), int(m_ownedSql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "prepare failed:" << rc << sqlite3_errmsg(db.getHandle())
                                        << "in:" << m_ownedSql;
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        db.failTransaction();
    }
}

ZantoSqlStatement::~ZantoSqlStatement()
{
    if (!m_stmt)
        return;
    if (m_cacheKey)
        m_db->releaseCached(m_cacheKey, m_stmt);
    else
        sqlite3_finalize(m_stmt);
}

// The moved-from object keeps null m_stmt and m_cacheKey, so its destructor does nothing;
// m_columnHint starts again at 0, as it is only a hint.
ZantoSqlStatement::ZantoSqlStatement(ZantoSqlStatement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_cacheKey(std::exchange(other.m_cacheKey, nullptr))
    , m_ownedSql(std::move(other.m_ownedSql))
    , m_done(other.m_done)
    , m_failed(other.m_failed)
    , m_rowSeen(other.m_rowSeen)
{
}

void ZantoSqlStatement::logFailure(int rc, const char *what) const
{
    // The connection's message carries more detail than the bare code's text, which is the
    // fallback when there is no handle.
    const char *message = m_db && m_db->getHandle() ? sqlite3_errmsg(m_db->getHandle()) : sqlite3_errstr(rc);
    if (rc == SQLITE_INTERRUPT) {
        // Stopped on purpose: a background step giving way, or the quit.
        ZCLOG_DEBUG(lcZantoSql).noquote() << what << "interrupted:" << (m_stmt ? sqlite3_sql(m_stmt) : "");
        return;
    }
    ZCLOG_WARN(lcZantoSql).noquote() << what << "failed:" << rc << message << "in:"
                                    << (m_stmt ? sqlite3_sql(m_stmt) : "(no statement)");
}

bool ZantoSqlStatement::bind(int index, const QString &value) noexcept
{
    if (!m_stmt)
        return false;
    int rc;
    // Only a null QString binds NULL; an empty but non-null one binds empty text.
    if (value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is destroyed when this
        // block ends.
        rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) {
        m_failed = true;
        logFailure(rc, "bind");
    }
    return rc == SQLITE_OK;
}

bool ZantoSqlStatement::bind(int index, qint64 value) noexcept
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK) {
        m_failed = true;
        logFailure(rc, "bind");
    }
    return rc == SQLITE_OK;
}

bool ZantoSqlStatement::bind(int index, double value) noexcept
{
    if (!m_stmt)
        return false;
    // NaN binds NULL, matching toSeconds() for an invalid date.
    const int rc = std::isnan(value) ? sqlite3_bind_null(m_stmt, index) : sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK) {
        m_failed = true;
        logFailure(rc, "bind");
    }
    return rc == SQLITE_OK;
}

bool ZantoSqlStatement::bind(int index, const QDateTime &value) noexcept
{
    return value.isValid() ? bind(index, toSeconds(value)) : bindNull(index);
}

bool ZantoSqlStatement::bindNull(int index) noexcept
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK) {
        m_failed = true;
        logFailure(rc, "bind");
    }
    return rc == SQLITE_OK;
}

int ZantoSqlStatement::parameterIndex(const char *name) const noexcept
{
    return m_stmt ? sqlite3_bind_parameter_index(m_stmt, name) : 0;
}

int ZantoSqlStatement::parameterCount() const noexcept
{
    return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0;
}

int ZantoSqlStatement::tryExecuteStep() noexcept
{
    // Once failed, the statement refuses to step until reset(), and each attempt fails the
    // transaction again.
    if (!m_stmt || m_failed) {
        // Never prepared, or a bind failed: it cannot run with what it was
        // given, and the transaction it belongs to cannot complete either.
        m_failed = true;
        m_db->failTransaction();
        return SQLITE_MISUSE;
    }
    if (m_db->transactionFailed()) {
        // The transaction this statement belongs to is lost: nothing more of
        // it may run, least of all on its own outside it.
        m_db->failTransaction();
        m_failed = true;
        return SQLITE_ABORT;
    }
    // Refusal applies only to a writing statement run outside any transaction that has not yet
    // returned a row. It fails the statement but not the transaction.
    if (!m_rowSeen && m_db->transactionDepth() == 0 && m_db->writesRefused() && !sqlite3_stmt_readonly(m_stmt)) {
        // The WAL cannot be copied back and is at its limit.
        m_failed = true;
        logFailure(SQLITE_FULL, "write refused (the WAL cannot be copied back):");
        return SQLITE_FULL;
    }
    const int rc = sqlite3_step(m_stmt);
    // Any code but ROW or DONE, SQLITE_INTERRUPT included, fails both the statement and its
    // transaction; logFailure() only lowers the log level for an interrupt.
    if (rc == SQLITE_ROW) {
        m_rowSeen = true;
    } else if (rc == SQLITE_DONE) {
        m_done = true;
    } else if (rc != SQLITE_ROW) {
        m_failed = true;
        logFailure(rc, "step");
        m_db->failTransaction();
    }
    return rc;
}

bool ZantoSqlStatement::exec() noexcept
{
    int rc;
    // Rows are stepped past and discarded. The refusals above (MISUSE, ABORT, FULL) also end the
    // loop and give false.
    while ((rc = tryExecuteStep()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

bool ZantoSqlStatement::reset() noexcept
{
    // The flags are cleared even when m_stmt is null. sqlite3_reset can report the last step's
    // error, so false does not mean the statement stayed unreset, and it keeps the existing
    // bindings.
    m_done = false;
    m_failed = false;
    m_rowSeen = false;
    return m_stmt && sqlite3_reset(m_stmt) == SQLITE_OK;
}

int ZantoSqlStatement::columnCount() const noexcept
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

const char *ZantoSqlStatement::columnName(int column) const noexcept
{
    return m_stmt ? sqlite3_column_name(m_stmt, column) : nullptr;
}

int ZantoSqlStatement::columnIndex(const char *name) const noexcept
{
    // Rows are read column by column in the order of the select list, so
    // the column after the last one found is tried first.
    const int count = columnCount();
    // Example: for "SELECT a, b, c", finding "a" at 0 sets the hint to 1, so looking up "b" next
    // matches on the first comparison.
    if (m_columnHint < count) {
        const char *column = sqlite3_column_name(m_stmt, m_columnHint);
        if (column && std::strcmp(column, name) == 0)
            return m_columnHint++;
    }
    for (int i = 0; i < count; ++i) {
        const char *column = sqlite3_column_name(m_stmt, i);
        if (column && std::strcmp(column, name) == 0) {
            m_columnHint = i + 1;
            return i;
        }
    }
    return -1;
}

bool ZantoSqlStatement::isNull(int column) const noexcept
{
    // A negative column reads as NULL, so a -1 from columnIndex() yields empty values instead of
    // an out-of-range read.
    return column < 0 || !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString ZantoSqlStatement::getText(int column) const
{
    if (isNull(column))
        return QString();
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    // A zero-length text gives an empty, non-null QString, keeping '' apart from NULL.
    if (!text || bytes == 0)
        return u""_s; // empty, not nil
    return QString::fromUtf8(text, bytes);
}

qint64 ZantoSqlStatement::getInt64(int column) const noexcept
{
    // NULL reads as 0, the same as a stored 0; isNull() tells them apart.
    return isNull(column) ? 0 : sqlite3_column_int64(m_stmt, column);
}

double ZantoSqlStatement::getDouble(int column) const noexcept
{
    return isNull(column) ? 0.0 : sqlite3_column_double(m_stmt, column);
}

QDateTime ZantoSqlStatement::getDate(int column) const
{
    return isNull(column) ? QDateTime() : fromSeconds(sqlite3_column_double(m_stmt, column));
}

double ZantoSqlStatement::toSeconds(const QDateTime &date) noexcept
{
    // Milliseconds divided once, so that the same date always binds the same
    // double and "strictly earlier than" paging excludes the row exactly.
    return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : std::nan("");
}

QDateTime ZantoSqlStatement::fromSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return QDateTime();
    // llround absorbs the double's error: 1.5 s becomes 1500 ms. NaN and infinities give an
    // invalid QDateTime.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}
