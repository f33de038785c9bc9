#include "Databases/internal/ZantoSqlCheckpointer.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <sqlite3.h>

#include <unordered_map>

namespace {

std::mutex g_registryMutex;
std::unordered_map<QString, std::weak_ptr<ZantoSqlCheckpointer>> g_registry;

bool hasActiveStatement(sqlite3 *db)
{
    for (sqlite3_stmt *stmt = sqlite3_next_stmt(db, nullptr); stmt; stmt = sqlite3_next_stmt(db, stmt)) {
        if (sqlite3_stmt_busy(stmt))
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<ZantoSqlCheckpointer> ZantoSqlCheckpointer::forPath(const QString &path)
{
    const std::lock_guard lock(g_registryMutex);
    std::weak_ptr<ZantoSqlCheckpointer> &slot = g_registry[path];
    std::shared_ptr<ZantoSqlCheckpointer> checkpointer = slot.lock();
    if (!checkpointer) {
        checkpointer.reset(new ZantoSqlCheckpointer(path));
        slot = checkpointer;
    }
    return checkpointer;
}

ZantoSqlCheckpointer::ZantoSqlCheckpointer(const QString &path)
    : m_path(path)
    , m_thread([this] { run(); })
{
}

ZantoSqlCheckpointer::~ZantoSqlCheckpointer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();

    const std::lock_guard lock(g_registryMutex);
    const auto it = g_registry.find(m_path);
    if (it != g_registry.end() && it->second.expired())
        g_registry.erase(it);
}

void ZantoSqlCheckpointer::watch(sqlite3 *db)
{
    sqlite3_wal_hook(db, &ZantoSqlCheckpointer::onCommit, this);
}

bool ZantoSqlCheckpointer::restartPending(const QString &path)
{
    std::shared_ptr<ZantoSqlCheckpointer> checkpointer;
    {
        const std::lock_guard lock(g_registryMutex);
        const auto it = g_registry.find(path);
        if (it == g_registry.end())
            return false;
        checkpointer = it->second.lock();
    }
    if (!checkpointer || !checkpointer->m_quietWanted.load())
        return false;
    // The writer that asks is between transactions: the thread need not
    // wait any longer for a commit in flight.
    {
        const std::lock_guard lock(checkpointer->m_mutex);
        checkpointer->m_writerHolds = true;
    }
    checkpointer->m_wake.notify_one();
    return true;
}

int ZantoSqlCheckpointer::completed() const
{
    return m_completed.load();
}

int ZantoSqlCheckpointer::quietPasses() const
{
    return m_quietPasses.load();
}

int ZantoSqlCheckpointer::restarted() const
{
    return m_restarted.load();
}

int ZantoSqlCheckpointer::onCommit(void *context, sqlite3 *db, const char *name, int frames)
{
    auto *self = static_cast<ZantoSqlCheckpointer *>(context);
    if (frames >= kRestartFrames && !hasActiveStatement(db)) {
        // The thread could not bring the WAL to its end (readers of older
        // snapshots that never let go, or writers that never hold): copy
        // all of it and wait for those readers, so the next commit starts
        // at the beginning. (Not while this connection itself reads: it
        // would wait for itself.)
        const std::lock_guard pass(self->m_passMutex);
        const int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        if (rc == SQLITE_OK)
            self->m_restarted.fetch_add(1, std::memory_order_relaxed);
        else
            qCWarning(lcZantoSql).noquote() << "WAL restart failed at" << frames << "frames:" << rc
                                            << sqlite3_errmsg(db);
        return SQLITE_OK;
    }
    int copied = self->m_copied.load(std::memory_order_relaxed);
    if (frames < copied) // the WAL started again
        copied = 0;
    if (frames - copied >= kBackgroundFrames && !self->m_wanted.exchange(true)) {
        const std::lock_guard lock(self->m_mutex);
        self->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void ZantoSqlCheckpointer::run()
{
    // A connection of its own, so that a copy never waits for the lock of
    // the connection the managers share, nor holds it.
    sqlite3 *db = nullptr;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_wanted.load() || m_stopping; });
            if (m_stopping)
                break;
        }
        if (!db) {
            const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &db,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX,
                                           ZantoSqlVfs::name());
            if (rc != SQLITE_OK) {
                // The committing connections copy for themselves past the limit.
                qCWarning(lcZantoSql).noquote() << "checkpoint connection failed:" << m_path << rc;
                sqlite3_close(db);
                db = nullptr;
                m_wanted = false;
                continue;
            }
            sqlite3_busy_timeout(db, 100);
            // A connection opens the WAL with its first read; until then
            // a checkpoint does nothing.
            sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        }
        checkpoint(db);
        m_wanted = false;
    }
    sqlite3_close(db);
}

void ZantoSqlCheckpointer::checkpoint(sqlite3 *db)
{
    // A passive copy never waits: it copies what no reader still needs, up
    // to the last commit, beside the writers.
    const auto pass = [&](int *logFrames, int *copied) {
        const std::lock_guard lock(m_passMutex);
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, logFrames, copied);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            qCWarning(lcZantoSql).noquote() << "checkpoint failed:" << m_path << rc << sqlite3_errmsg(db);
        return rc == SQLITE_OK;
    };

    int logFrames = 0;
    int copied = 0;
    if (!pass(&logFrames, &copied))
        return;
    m_copied = copied;
    ++m_completed;
    if (logFrames < kQuietFrames)
        return;
    // What the writers added during a pass is about what the next one
    // copies: one more pass leaves a shorter rest, unless the writers are
    // already far past the mark (faster than the copies: the WAL must end
    // now, even if they hold a little longer).
    if (logFrames < kQuietFrames + 2 * kBackgroundFrames) {
        if (!pass(&logFrames, &copied))
            return;
        m_copied = copied;
        ++m_completed;
    }

    // The bulk is copied; the rest, written meanwhile, is copied while the
    // writers that can wait hold, once the one in flight (if any) has
    // committed and asked. Writers that do not ask (none is streaming) are
    // given a moment.
    {
        std::unique_lock lock(m_mutex);
        m_writerHolds = false;
        m_quietWanted = true;
        m_wake.wait_for(lock, std::chrono::milliseconds(kQuietWaitMs),
                        [this] { return m_writerHolds || m_stopping; });
    }
    const bool done = pass(&logFrames, &copied);
    m_quietWanted = false;
    if (!done)
        return;
    m_copied = copied;
    ++m_completed;
    // With every frame copied, the next write starts the WAL again.
    if (copied == logFrames)
        ++m_quietPasses;
}
