#include "Databases/internal/ZantoSqlDatabase.h"

#include "Core/ZantoSDKSettings.h"

#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"
#include "Databases/internal/ZantoSqlWalSyncer.h"
#include "Databases/internal/ZantoStoreHistory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>

#include <sqlite3.h>

#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcZantoSql, "zanto.sql")

using namespace Qt::Literals::StringLiterals;

struct ZantoSqlDatabase::BusyState
{
    int timeoutMs = 2000;
    QElapsedTimer since;
};

struct ZantoSqlDatabase::StatementCache
{
    // Keyed by the address of a constant SQL text; the text is compared too,
    // so a reused address can never hand out the wrong statement.
    std::unordered_map<const char *, sqlite3_stmt *> idle;
};

namespace {

// SQLite calls this while another connection holds the lock: try again
// every millisecond for the first kPollMs, then every random 50-99 ms, and
// give up once the whole wait reaches the limit. The holder in this process
// (a step of the checkpoint worker) lets go within a few milliseconds, or
// within one sync under a loaded disk: a GUI-thread write must not sleep
// past that (sleeps that double did, by up to their own length).
int busyRetry(void *context, int count)
{
    constexpr qint64 kPollMs = 250;
    auto *state = static_cast<ZantoSqlDatabase::BusyState *>(context);
    if (count == 0)
        state->since.start();
    const qint64 waited = state->since.elapsed();
    const qint64 left = state->timeoutMs - waited;
    if (left <= 0)
        return 0;
    const qint64 wanted = waited < kPollMs ? 1 : QRandomGenerator::global()->bounded(50, 100);
    const qint64 pause = qMin<qint64>(wanted, left);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    return 1;
}

// The database and its companions are the owner's only. SQLite gives the
// WAL and the shared-memory file the database file's mode, so a database
// created here at 0600 keeps all three at 0600. Only a missing file is
// opened here: closing a descriptor of a file would drop the locks this
// process holds on it through its connections.
void createForOwner(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Older files are narrowed.
void restrictToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = name + suffix;
        struct stat info{};
        if (::stat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0)
            ::chmod(file.constData(), info.st_mode & 0700);
    }
}

// The page cache and temporary store of every connection that works on
// the store's data (writer and readers). The nested writes of a slice of
// received messages are savepoints: their journals stay in memory instead
// of a temporary file written page by page (about half of the intake's
// time). 8 MB of pages: the index leaves that received messages land on at
// random (their ids) stay in memory instead of being read back from the
// file for each message.
void tunePages(sqlite3 *db)
{
    // The nested writes of a slice of received messages are savepoints:
    // their journals stay in memory instead of a temporary file written
    // page by page (about half of the intake's time).
    sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
    // The index leaves that received messages land on at random (their ids)
    // stay in memory instead of being read back from the file for each
    // message, and a search of a large store finds the pages it walks
    // again. A pragma takes no bound parameter; the value is a number.
    const qint64 cacheKiB = qMax<qint64>(1024, ZantoSDKSettings::storeCacheBytes() / 1024);
    sqlite3_exec(db, ("PRAGMA cache_size=-" + QByteArray::number(cacheKiB)).constData(), nullptr, nullptr, nullptr);
}

// journal_mode=WAL, then the connection pragmas, each checked: a failure
// (a busy file past the limit, a full disk) is logged and answered.
int applyPragmas(sqlite3 *db, const QString &path)
{
    sqlite3_stmt *mode = nullptr;
    // The first statement reads the schema. A schema page past the first
    // that fails its checksum fails that read inside SQLite's own exec,
    // which cuts the code down to SQLITE_IOERR unless extended codes are on:
    // damage would pass for the disk's error, and the store never be mended.
    sqlite3_extended_result_codes(db, 1);
    int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(mode);
        if (rc == SQLITE_ROW) {
            const auto *answer = reinterpret_cast<const char *>(sqlite3_column_text(mode, 0));
            rc = answer && qstricmp(answer, "wal") == 0 ? SQLITE_OK : SQLITE_ERROR;
        }
    }
    if (rc != SQLITE_OK && rc != SQLITE_ERROR)
        rc = sqlite3_extended_errcode(db); // a page that failed its checksum says so
    sqlite3_extended_result_codes(db, 0);
    if (rc != SQLITE_OK)
        ZCLOG_WARN(lcZantoSql).noquote() << "journal_mode=WAL failed:" << path << rc << sqlite3_errmsg(db);
    sqlite3_finalize(mode);
    if (rc != SQLITE_OK)
        return rc;
    for (const char *tuning : ZantoSqlDatabase::kConnectionPragmas) {
        char *error = nullptr;
        rc = sqlite3_exec(db, tuning, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            ZCLOG_WARN(lcZantoSql).noquote() << tuning << "failed:" << path << rc << error;
            sqlite3_free(error);
            return rc;
        }
    }
    return SQLITE_OK;
}

} // namespace

const char *const ZantoSqlDatabase::kConnectionPragmas[2] = {
    "PRAGMA synchronous=NORMAL",
    // A commit never cuts the WAL file back: that holds the writer's lock
    // while the file system frees what was cut. The checkpoint worker cuts
    // a WAL that grew far past its usual size in short steps.
    "PRAGMA journal_size_limit=-1",
};

void ZantoSqlDatabase::Closer::operator()(sqlite3 *db) const noexcept
{
    // close_v2 defers the close until every statement is finalised, so a
    // statement that outlives its connection by mistake cannot crash.
    sqlite3_close_v2(db);
}

ZantoSqlDatabase::ZantoSqlDatabase() noexcept = default;

ZantoSqlDatabase::~ZantoSqlDatabase()
{
    close();
}

ZantoSqlDatabase::ZantoSqlDatabase(ZantoSqlDatabase &&other) noexcept = default;

ZantoSqlDatabase &ZantoSqlDatabase::operator=(ZantoSqlDatabase &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::move(other.m_db);
        m_busy = std::move(other.m_busy);
        m_cache = std::move(other.m_cache);
        m_checkpointer = std::move(other.m_checkpointer);
        m_syncer = std::move(other.m_syncer);
        m_transactionDepth = std::exchange(other.m_transactionDepth, 0);
        m_transactionFailed = std::exchange(other.m_transactionFailed, false);
        m_path = std::move(other.m_path);
        m_openError = other.m_openError;
        m_walFinding = std::exchange(other.m_walFinding, {});
    }
    return *this;
}

int ZantoSqlDatabase::openProbed(const QString &path, bool first, std::unique_ptr<sqlite3, Closer> *out) noexcept
{
    sqlite3 *raw = nullptr;
    // A private page cache: the process keeps one connection per file (see
    // ZantoDatabaseQueue), and WAL readers never wait for the writer.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
                                       | SQLITE_OPEN_PRIVATECACHE,
                                   ZantoSqlVfs::current());
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "open failed:" << path << rc
                                         << (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return rc;
    }
    // Another process that holds the file is found at once, before
    // anything here waits for it or writes: a read without a busy handler
    // answers SQLITE_BUSY straight away. (This process's own connections
    // never hold a reader off; they are left to the busy handler.)
    if (first) {
        const int probe = sqlite3_exec(db.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
        if ((probe & 0xff) == SQLITE_BUSY || (probe & 0xff) == SQLITE_LOCKED) {
            ZCLOG_WARN(lcZantoSql).noquote() << "open refused: another process holds" << path;
            return SQLITE_BUSY;
        }
    }
    *out = std::move(db);
    return SQLITE_OK;
}

int ZantoSqlDatabase::checkWal(const QString &path, std::unique_ptr<sqlite3, Closer> *db) noexcept
{
    using Check = ZantoSqlWalCheck;
    const QString walPath = path + u"-wal"_s;
    const qint64 walSize = QFileInfo(walPath).size();
    if (walSize <= 0)
        return SQLITE_OK;
    // The file's pages as the connection reads them (checked against their
    // checksums), for frames garbled after a checkpoint copied them.
    const Check::PageReader databasePage = [db](quint32 pageNo, qsizetype size) {
        sqlite3_file *file = nullptr;
        QByteArray page(size, Qt::Uninitialized);
        if (sqlite3_file_control(db->get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
            || !file->pMethods
            || file->pMethods->xRead(file, page.data(), int(size), sqlite3_int64(pageNo - 1) * size) != SQLITE_OK)
            return QByteArray();
        return page;
    };
    const Check::Scan scan = Check::scan(walPath, databasePage);
    const Check::Finding finding = Check::findingOf(scan);
    if (scan.tornTail)
        ZCLOG_WARN(lcZantoSql).noquote() << "the WAL" << walPath << "ends in" << scan.framesLost
                                         << "frames written after its last sync that a power cut caught on their"
                                            " way: they are dropped, as nobody was promised them";
    if (finding == Check::Finding::None)
        return SQLITE_OK;
    m_walFinding = {finding, {}, scan.commits, scan.framesLost, scan.damagedPages};
    ZCLOG_WARN(lcZantoSql).noquote() << "a WAL that SQLite would not replay whole:" << walPath << "header"
                                     << (scan.headerSound ? "sound" : scan.rebuiltHeader.isEmpty() ? "garbled" : "rebuilt")
                                     << "," << scan.commits << "commits verify," << scan.framesLost
                                     << "frames after them do not";
    // Kept before anything writes: the original, whatever happens next.
    m_walFinding.keptAs = Check::keepAside(path);
    // What SQLite does not replay is cut off once it is kept: commits made
    // now follow the replayed frames, and the frames left after them would
    // read as damage at the next start.
    const auto cutAfterReplayed = [&](const Check::Scan &replayed) {
        if (m_walFinding.keptAs.isEmpty() || !replayed.headerSound || replayed.framesLost == 0)
            return;
        QFile wal(walPath);
        if (!wal.open(QIODevice::ReadWrite))
            return;
        const QByteArray header = wal.read(32);
        if (header.size() < 32)
            return;
        const qint64 pageSize = qFromBigEndian<quint32>(header.constData() + 8);
        const qint64 end = 32 + qint64(replayed.framesReplayed) * (24 + pageSize);
        if (end < wal.size() && wal.resize(end))
            ::fsync(wal.handle());
    };
    const bool headerToWrite = !scan.rebuiltHeader.isEmpty() && scan.commits > 0;
    if (!headerToWrite && scan.mended.isEmpty()) {
        cutAfterReplayed(scan); // SQLite replays what verifies (up to the break) on its own
        return SQLITE_OK;
    }
    // Should the WAL stay as it is, SQLite replays up to its first frame put
    // back (nothing, with a garbled header).
    const Check::Result unmended = scan.rebuiltHeader.isEmpty()
        ? Check::Result{Check::Finding::PartlyReplayed, m_walFinding.keptAs, scan.commitsUnmended,
                        scan.framesUnmended}
        : Check::Result{Check::Finding::Unreplayable, m_walFinding.keptAs, 0, scan.framesUnmended};
    if (m_walFinding.keptAs.isEmpty()) {
        // Not rewritten without a copy of it: left as SQLite takes it.
        m_walFinding = unmended;
        return SQLITE_OK;
    }
    // The connection took the WAL for empty, or up to a frame to be put
    // back. It is closed without removing the WAL (as the last connection
    // would), what was put back written, and the file opened again, which
    // then replays the frames.
    int persist = 1;
    sqlite3_file_control(db->get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    db->reset();
    const QString kept = m_walFinding.keptAs;
    bool intact = QFileInfo(walPath).size() == walSize;
    if (!intact) {
        // Should the close have cut it after all, it comes back from the copy.
        QFile::remove(walPath);
        intact = QFile::copy(kept, walPath);
    }
    if (!intact) {
        ZCLOG_ERROR(lcZantoSql).noquote() << "the WAL changed while it was mended; kept as" << kept;
        m_walFinding = unmended;
        return openProbed(path, true, db);
    }
    const bool rewritten = Check::rewrite(walPath, scan);
    if (const int rc = openProbed(path, true, db); rc != SQLITE_OK)
        return rc;
    const Check::Scan again = Check::scan(walPath, databasePage);
    if (!rewritten || !again.headerSound || !again.mended.isEmpty() || again.commits != scan.commits) {
        ZCLOG_ERROR(lcZantoSql).noquote() << "the mended WAL did not take; the WAL is kept as" << kept;
        m_walFinding = unmended;
        return SQLITE_OK;
    }
    ZCLOG_WARN(lcZantoSql).noquote() << "WAL mended:" << walPath << (headerToWrite ? "header rebuilt," : "")
                                     << scan.mended.size() << "frames written anew," << scan.commits
                                     << "commits replayed," << scan.damagedPages.size()
                                     << "pages replayed as the damage they are";
    if (finding == Check::Finding::HeaderRebuilt || finding == Check::Finding::Mended
        || finding == Check::Finding::ReplayedWithDamage) {
        // Every commit of it is back: the copy holds nothing more (a damaged
        // page is in the WAL as it was found, and the repair that carries
        // its rows keeps a copy of its own).
        Check::dropCopies(kept);
        m_walFinding.keptAs.clear();
    }
    cutAfterReplayed(again);
    return SQLITE_OK;
}

bool ZantoSqlDatabase::tryOpen(const QString &path, int busyTimeoutMs) noexcept
{
    close();
    m_openError = SQLITE_OK;
    m_walFinding = {};
    // The process's first connection to the file: SQLite would delete a WAL
    // left without its database at the first read.
    const bool first = !ZantoSqlCheckpointer::running(path);
    if (first) {
        m_walFinding = ZantoSqlWalCheck::keepOrphanAside(path);
        if (m_walFinding.finding == ZantoSqlWalCheck::Finding::None)
            m_walFinding = ZantoSqlWalCheck::deletedLog(path);
    }
    createForOwner(path);
    // An empty file is new whatever WAL lies beside it: SQLite drops a WAL
    // whose database holds nothing (kept aside above when it held frames).
    const bool newFile = QFileInfo(path).size() == 0;
    std::unique_ptr<sqlite3, Closer> db;
    ZantoStoreHistory::track(path);
    int rc = openProbed(path, first, &db);
    // Before anything of this process writes it: whether another program
    // wrote it since this component last did.
    if (rc == SQLITE_OK && first)
        ZantoStoreHistory::judge(path, db.get());
    // The file is this process's now, and nothing has written yet: a WAL
    // that the read just took for empty, or cut short, is still as it was.
    if (rc == SQLITE_OK && first && m_walFinding.finding == ZantoSqlWalCheck::Finding::None)
        rc = checkWal(path, &db);
    if (rc != SQLITE_OK) {
        m_openError = rc;
        return false;
    }
    restrictToOwner(path);
    auto busy = std::make_unique<BusyState>();
    busy->timeoutMs = busyTimeoutMs;
    sqlite3_busy_handler(db.get(), &busyRetry, busy.get());

    // New files get 2 KB pages: a received message changes about eight pages
    // over four commits, and smaller pages halve what each commit writes and
    // checksums. An existing file keeps its page size.
    sqlite3_exec(db.get(), "PRAGMA page_size=2048", nullptr, nullptr, nullptr);
    // And a checksum on every page (ZantoSqlVfs), so that a page changed on
    // the disk is found when it is read. An existing file without them gets
    // them when it is rebuilt (a repair).
    if (newFile)
        ZantoSqlVfs::reserveChecksums(db.get());
    tunePages(db.get());
    // WAL lets readers and the one writer work side by side; NORMAL skips
    // the sync per commit (a power loss may drop the last commits, never
    // corrupt the file). A connection that cannot get either is not used:
    // it would run with a rollback journal or a sync per commit.
    if (const int pragma = applyPragmas(db.get(), path); pragma != SQLITE_OK) {
        m_openError = pragma;
        return false;
    }

    // Checkpoints run on a thread of their own (fewer, larger ones write
    // each hot page - the conversation row, the session row, index leaves -
    // once per checkpoint).
    m_checkpointer = ZantoSqlCheckpointer::forPath(path);
    m_checkpointer->watch(db.get());
    m_syncer = ZantoSqlWalSyncer::forPath(path, QByteArray(sqlite3_db_filename(db.get(), "main")));

    m_db = std::move(db);
    m_busy = std::move(busy);
    m_cache = std::make_unique<StatementCache>();
    m_path = path;
    return true;
}

int ZantoSqlDatabase::openError() const noexcept
{
    return m_openError;
}

bool ZantoSqlDatabase::isOpen() const noexcept
{
    return m_db != nullptr;
}

bool ZantoSqlDatabase::tryOpenReadOnly(const QString &path) noexcept
{
    close();
    m_openError = SQLITE_OK;
    m_walFinding = {};
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE,
                                   ZantoSqlVfs::current());
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "read-only open failed:" << path << rc
                                         << (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        m_openError = rc;
        return false;
    }
    sqlite3_exec(db.get(), "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    m_db = std::move(db);
    m_cache = std::make_unique<StatementCache>();
    m_path = path;
    return true;
}

bool ZantoSqlDatabase::tryOpenReader(const QString &path, int busyTimeoutMs) noexcept
{
    if (!tryOpenReadOnly(path))
        return false;
    sqlite3_busy_timeout(m_db.get(), busyTimeoutMs);
    tunePages(m_db.get());
    return true;
}

void ZantoSqlDatabase::close() noexcept
{
    if (m_cache) {
        for (auto &entry : m_cache->idle)
            sqlite3_finalize(entry.second);
        m_cache.reset();
    }
    // The syncer first: what waits for a sync gets it while the WAL is open.
    m_syncer.reset();
    m_db.reset();
    m_busy.reset();
    m_transactionDepth = 0;
    m_transactionFailed = false;
    m_checkpointer.reset(); // after the connection: it calls the checkpointer on commits
}

const QString &ZantoSqlDatabase::path() const noexcept
{
    return m_path;
}

int ZantoSqlDatabase::tryExec(const QByteArray &sql, int *executed) noexcept
{
    if (executed)
        *executed = 0;
    if (!m_db)
        return SQLITE_MISUSE;
    if (transactionFailed()) {
        failTransaction();
        return SQLITE_ABORT;
    }
    const char *tail = sql.constData();
    const char *end = tail + sql.size();
    while (tail < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *next = nullptr;
        int rc = sqlite3_prepare_v2(m_db.get(), tail, int(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) {
            ZCLOG_WARN(lcZantoSql).noquote() << "prepare failed:" << rc << sqlite3_errmsg(m_db.get())
                                            << "in:" << QByteArray(tail, int(end - tail)).trimmed();
            failTransaction();
            return rc;
        }
        if (!stmt) // only white space or comments were left
            break;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            ZCLOG_WARN(lcZantoSql).noquote() << "step failed:" << rc << sqlite3_errmsg(m_db.get())
                                            << "in:" << sqlite3_sql(stmt);
            sqlite3_finalize(stmt);
            failTransaction();
            return rc;
        }
        sqlite3_finalize(stmt);
        if (executed)
            ++*executed;
        tail = next;
    }
    return SQLITE_OK;
}

bool ZantoSqlDatabase::exec(const char *sql) noexcept
{
    return tryExec(QByteArray::fromRawData(sql, qsizetype(std::strlen(sql)))) == SQLITE_OK;
}

bool ZantoSqlDatabase::tableExists(const char *name) noexcept
{
    ZantoSqlStatement find(*this, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    if (!find.isValid())
        return false;
    sqlite3_bind_text(find.getHandle(), 1, name, -1, SQLITE_STATIC);
    return find.executeStep();
}

int ZantoSqlDatabase::userVersion() noexcept
{
    ZantoSqlStatement version(*this, "PRAGMA user_version");
    return version.executeStep() ? int(version.getInt64(0)) : 0;
}

bool ZantoSqlDatabase::setUserVersion(int version) noexcept
{
    // A pragma takes no bound parameter; the value is an int of our own.
    const QByteArray sql = "PRAGMA user_version=" + QByteArray::number(version);
    return tryExec(sql) == SQLITE_OK;
}

int ZantoSqlDatabase::changes() const noexcept
{
    return m_db ? sqlite3_changes(m_db.get()) : 0;
}

qint64 ZantoSqlDatabase::totalChanges() const noexcept
{
    return m_db ? sqlite3_total_changes64(m_db.get()) : 0;
}

qint64 ZantoSqlDatabase::lastInsertRowId() const noexcept
{
    return m_db ? sqlite3_last_insert_rowid(m_db.get()) : 0;
}

int ZantoSqlDatabase::errorCode() const noexcept
{
    return m_db ? sqlite3_errcode(m_db.get()) : SQLITE_MISUSE;
}

QString ZantoSqlDatabase::errorMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db.get())) : QStringLiteral("not open");
}

sqlite3 *ZantoSqlDatabase::getHandle() const noexcept
{
    return m_db.get();
}

bool ZantoSqlDatabase::writesRefused() const noexcept
{
    return m_checkpointer && m_checkpointer->writesRefused();
}

bool ZantoSqlDatabase::transactionFailed() const noexcept
{
    if (m_transactionDepth == 0)
        return false;
    // SQLite ends a transaction on its own after some errors (a full disk,
    // an I/O error): a statement now would commit by itself.
    return m_transactionFailed || !m_db || sqlite3_get_autocommit(m_db.get());
}

ZantoSqlWalCheck::Result ZantoSqlDatabase::takeWalFinding()
{
    return std::exchange(m_walFinding, {});
}

void ZantoSqlDatabase::failTransaction() noexcept
{
    if (m_transactionDepth > 0)
        m_transactionFailed = true;
}

sqlite3_stmt *ZantoSqlDatabase::acquireCached(const char *sql) noexcept
{
    if (!m_db)
        return nullptr;
    auto it = m_cache->idle.find(sql);
    if (it != m_cache->idle.end()) {
        sqlite3_stmt *stmt = it->second;
        m_cache->idle.erase(it);
        if (std::strcmp(sqlite3_sql(stmt), sql) == 0)
            return stmt;
        sqlite3_finalize(stmt);
    }
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        ZCLOG_WARN(lcZantoSql).noquote() << "prepare failed:" << rc << sqlite3_errmsg(m_db.get()) << "in:" << sql;
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void ZantoSqlDatabase::releaseCached(const char *sql, sqlite3_stmt *stmt) noexcept
{
    if (!m_cache) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto [it, inserted] = m_cache->idle.emplace(sql, stmt);
    if (!inserted) // a second user of the same text ran at the same time
        sqlite3_finalize(stmt);
}
