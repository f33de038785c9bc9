#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

struct sqlite3_stmt;
class ZantoSqlDatabase;

// A move-only prepared statement. Values are only ever bound, by index
// (1-based) or by name (":name"); the SQL text itself is constant.
// Statements built from a constant text are cached by their connection and
// returned to it (reset, bindings cleared) by the destructor; statements
// built from a QByteArray (IN-lists of varying length) are finalised.
//
// Storage rules: a null QString binds NULL and NULL reads back as a null
// QString; integers are 64-bit both ways; a date binds REAL seconds since
// 1970 (milliseconds kept) and an invalid date binds NULL.
class ZantoSqlStatement
{
public:
    ZantoSqlStatement(ZantoSqlDatabase &db, const char *sql) noexcept;
    ZantoSqlStatement(ZantoSqlDatabase &db, const QByteArray &sql) noexcept;
    ~ZantoSqlStatement();
    ZantoSqlStatement(ZantoSqlStatement &&other) noexcept;
    ZantoSqlStatement &operator=(ZantoSqlStatement &&) = delete;
    ZantoSqlStatement(const ZantoSqlStatement &) = delete;
    ZantoSqlStatement &operator=(const ZantoSqlStatement &) = delete;

    bool isValid() const noexcept { return m_stmt != nullptr; }

    bool bind(int index, const QString &value) noexcept;
    bool bind(int index, qint64 value) noexcept;
    bool bind(int index, int value) noexcept { return bind(index, qint64(value)); }
    bool bind(int index, double value) noexcept;
    bool bind(int index, const QDateTime &value) noexcept;
    bool bindNull(int index) noexcept;
    template<typename T>
    bool bind(const char *name, const T &value) noexcept
    {
        return bind(parameterIndex(name), value);
    }
    int parameterIndex(const char *name) const noexcept;
    int parameterCount() const noexcept;

    // One step: SQLITE_ROW, SQLITE_DONE or an error code (logged).
    int tryExecuteStep() noexcept;
    // true while a row is available; false at the end or on an error.
    bool executeStep() noexcept { return tryExecuteStep() == 100 /* SQLITE_ROW */; }
    // Runs to the end; true when the statement completed without error.
    bool exec() noexcept;
    bool hasError() const noexcept { return m_failed; }
    bool isDone() const noexcept { return m_done; }
    bool reset() noexcept;

    int columnCount() const noexcept;
    const char *columnName(int column) const noexcept;
    // -1 when the result has no such column.
    int columnIndex(const char *name) const noexcept;

    // Readers take -1 (a missing column) as NULL.
    bool isNull(int column) const noexcept;
    QString getText(int column) const;
    qint64 getInt64(int column) const noexcept;
    double getDouble(int column) const noexcept;
    QDateTime getDate(int column) const;

    sqlite3_stmt *getHandle() const noexcept { return m_stmt; }

    static double toSeconds(const QDateTime &date) noexcept;
    static QDateTime fromSeconds(double seconds);

private:
    void logFailure(int rc, const char *what) const;

    ZantoSqlDatabase *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    const char *m_cacheKey = nullptr;
    QByteArray m_ownedSql;
    bool m_done = false;
    bool m_rowSeen = false;
    mutable int m_columnHint = 0;
    bool m_failed = false;
};
