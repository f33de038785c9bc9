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

int ZantoSqlCheckpointer::completed() const
{
    return m_completed.load();
}

int ZantoSqlCheckpointer::restarted() const
{
    return m_restarted.load();
}

int ZantoSqlCheckpointer::onCommit(void *context, sqlite3 *db, const char *name, int frames)
{
    auto *self = static_cast<ZantoSqlCheckpointer *>(context);
    if (frames >= kRestartFrames && !hasActiveStatement(db)) {
        // Readers that always overlap keep every passive copy short of the
        // end, and the WAL never starts again: copy all of it and wait for
        // the readers of older snapshots, so the next commit starts at the
        // beginning. (Not while this connection itself reads: it would wait
        // for itself.)
        const std::lock_guard pass(self->m_passMutex);
        const int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        if (rc == SQLITE_OK)
            self->m_restarted.fetch_add(1, std::memory_order_relaxed);
        else
            qCWarning(lcZantoSql).noquote() << "WAL restart failed at" << frames << "frames:" << rc
                                            << sqlite3_errmsg(db);
        return SQLITE_OK;
    }
    if (frames >= kForegroundFrames) {
        // After the copy in flight, if any, so that this one gets the lock.
        const std::lock_guard pass(self->m_passMutex);
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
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
        int copied = 0;
        int rc;
        {
            const std::lock_guard pass(m_passMutex);
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, &copied);
        }
        if (rc == SQLITE_OK) {
            m_copied = copied;
            ++m_completed;
        } else if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            qCWarning(lcZantoSql).noquote() << "checkpoint failed:" << m_path << rc << sqlite3_errmsg(db);
        }
        m_wanted = false;
    }
    sqlite3_close(db);
}
