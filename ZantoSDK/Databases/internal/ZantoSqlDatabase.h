#pragma once

#include "Databases/internal/ZantoSqlWalCheck.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class ZantoSqlCheckpointer;
class ZantoSqlWalSyncer;

// A move-only connection to one SQLite file. Nothing here throws: calls
// answer a bool or an SQLite result code, and every failure is written to
// the "zanto.sql" log category with the statement text (never a value: all
// values are bound).
//
// A connection opened with tryOpen() runs in WAL mode with
// synchronous=NORMAL (or is not opened at all) and, when another connection
// holds the file, retries for up to busyTimeoutMs in all, sleeping 50-99 ms
// between tries (a few milliseconds at first: in this process only the
// checkpoint worker holds the writer off, and only for a moment). Its page
// cache is its own.
class ZantoSqlDatabase
{
public:
    ZantoSqlDatabase() noexcept;
    ~ZantoSqlDatabase();
    ZantoSqlDatabase(ZantoSqlDatabase &&other) noexcept;
    ZantoSqlDatabase &operator=(ZantoSqlDatabase &&other) noexcept;
    ZantoSqlDatabase(const ZantoSqlDatabase &) = delete;
    ZantoSqlDatabase &operator=(const ZantoSqlDatabase &) = delete;

    // Opens read-write, creating the file when missing.
    bool tryOpen(const QString &path, int busyTimeoutMs = 2000) noexcept;
    // Opens an existing file read-only (query_only), with no busy wait: a
    // statement that meets a lock fails at once. No checkpoints, no WAL
    // sync; for readers that must never wait (the GUI during a repair).
    bool tryOpenReadOnly(const QString &path) noexcept;
    // Opens an existing file read-only for the reads of one role (see
    // ZantoSharedConnection): in WAL mode it never waits for the writer or
    // another reader; a statement that meets a lock (the WAL index being
    // rebuilt) retries for up to busyTimeoutMs. Page cache and temporary
    // store as tryOpen()'s.
    bool tryOpenReader(const QString &path, int busyTimeoutMs = 2000) noexcept;
    // Why the last tryOpen() failed (SQLITE_BUSY: another process holds the
    // file); SQLITE_OK after a success.
    int openError() const noexcept;
    bool isOpen() const noexcept;
    // What the process's first open of the file found of its WAL and kept
    // aside (ZantoSqlWalCheck); answered once.
    ZantoSqlWalCheck::Result takeWalFinding();
    void close() noexcept;
    const QString &path() const noexcept;

    // Runs every statement of `sql` in order and stops at the first failure.
    // `executed` (optional) counts the statements that ran to completion.
    int tryExec(const QByteArray &sql, int *executed = nullptr) noexcept;
    bool exec(const char *sql) noexcept;

    bool tableExists(const char *name) noexcept;
    int userVersion() noexcept;
    bool setUserVersion(int version) noexcept;

    int changes() const noexcept;
    // Rows changed since the connection opened, triggers included.
    qint64 totalChanges() const noexcept;
    qint64 lastInsertRowId() const noexcept;
    int errorCode() const noexcept;
    QString errorMessage() const;
    sqlite3 *getHandle() const noexcept;

    // The transactions of ZantoSqlTransaction open on this connection, the
    // outermost and its savepoints. Once one statement inside them fails,
    // or SQLite rolled the outer transaction back on its own, the whole
    // transaction is lost: every later statement until the outermost ends
    // fails at once (never running in autocommit), and the outermost rolls
    // back instead of committing.
    // The group commit of this file (see ZantoSqlWalSyncer); null when not open.
    const std::shared_ptr<ZantoSqlWalSyncer> &walSyncer() const noexcept { return m_syncer; }

    // Whether new writes are refused: the WAL cannot be copied back into the
    // file and reached its limit (ZantoSqlCheckpointer::writesRefused).
    bool writesRefused() const noexcept;

    int transactionDepth() const noexcept { return m_transactionDepth; }
    bool transactionFailed() const noexcept;
    void failTransaction() noexcept;

    // Run on every connection after journal_mode=WAL.
    static const char *const kConnectionPragmas[2];

    struct BusyState;      // the retry clock of the busy handler
    struct StatementCache; // prepared statements of constant texts

private:
    friend class ZantoSqlStatement;
    friend class ZantoSqlTransaction;
    struct Closer
    {
        void operator()(sqlite3 *db) const noexcept;
    };

    // Opens the file; the process's first connection also checks that no
    // other process holds it. An SQLite code.
    int openProbed(const QString &path, bool first, std::unique_ptr<sqlite3, Closer> *out) noexcept;
    // The first connection's look at the WAL before anything writes (see
    // ZantoSqlWalCheck); may open `db` anew. An SQLite code.
    int checkWal(const QString &path, std::unique_ptr<sqlite3, Closer> *db) noexcept;

    // Prepared statements of constant SQL texts are kept per connection and
    // handed out one user at a time.
    sqlite3_stmt *acquireCached(const char *sql) noexcept;
    void releaseCached(const char *sql, sqlite3_stmt *stmt) noexcept;

    std::shared_ptr<ZantoSqlCheckpointer> m_checkpointer;
    std::shared_ptr<ZantoSqlWalSyncer> m_syncer;
    std::unique_ptr<sqlite3, Closer> m_db;
    std::unique_ptr<BusyState> m_busy;
    std::unique_ptr<StatementCache> m_cache;
    QString m_path;
    int m_openError = 0;
    ZantoSqlWalCheck::Result m_walFinding;
    int m_transactionDepth = 0;
    bool m_transactionFailed = false;
};
