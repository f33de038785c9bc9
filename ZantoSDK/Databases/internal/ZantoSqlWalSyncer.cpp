/*
 * Each store file gets one syncer, kept in a registry by path, and the syncer owns a thread that
 * syncs the file's WAL through the VFS when asked. afterSync() queues a callback under the mutex
 * and wakes the thread. run() takes the whole queue as one batch, syncs once, and posts the
 * outcome to every callback of the batch on the main queue. Without an application object the sync
 * runs on the caller's thread instead. The counters count every sync attempt, whether it failed or
 * not.
 */
#include "Databases/internal/ZantoSqlWalSyncer.h"

#include "Databases/internal/ZantoPerFileRegistry.h"
#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/MainQueue.h"

#include <QtCore/QCoreApplication>

#include <sqlite3.h>

namespace {

ZantoPerFileRegistry<ZantoSqlWalSyncer> g_registry;
std::atomic<int> g_totalSyncs{0};

} // namespace

std::shared_ptr<ZantoSqlWalSyncer> ZantoSqlWalSyncer::forPath(const QString &path, const QByteArray &fullName)
{
    // The lambda captures by reference, so it must run within this call, and it builds the syncer
    // only through the private constructor.
    return g_registry.obtain(path,
                             [&] { return std::shared_ptr<ZantoSqlWalSyncer>(new ZantoSqlWalSyncer(path, fullName)); });
}

ZantoSqlWalSyncer::ZantoSqlWalSyncer(const QString &path, const QByteArray &fullName)
    : m_path(path)
    , m_fullName(fullName)
    , m_thread([this] { run(); })
{
}

ZantoSqlWalSyncer::~ZantoSqlWalSyncer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // run() still syncs and answers a batch that was waiting when the stop flag was set, so no
    // queued callback is dropped by the join.
    m_thread.join();

    g_registry.forget(m_path);
}

int ZantoSqlWalSyncer::totalSyncs()
{
    return g_totalSyncs.load();
}

bool ZantoSqlWalSyncer::syncOnce()
{
    const int rc = ZantoSqlVfs::syncWal(m_fullName.constData());
    // Counted before the result is checked, so failed syncs count too.
    m_syncs.fetch_add(1, std::memory_order_relaxed);
    g_totalSyncs.fetch_add(1, std::memory_order_relaxed);
    if (rc != SQLITE_OK)
        ZCLOG_WARN(lcZantoSql).noquote() << "WAL sync failed:" << m_path << rc << sqlite3_errstr(rc);
    return rc == SQLITE_OK;
}

void ZantoSqlWalSyncer::afterSync(std::function<void(bool)> done)
{
    // With no application object there is no main queue to answer on, so the caller waits for the
    // sync itself.
    if (!QCoreApplication::instance()) {
        done(syncOnce());
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(done));
    }
    m_wake.notify_one();
}

void ZantoSqlWalSyncer::run()
{
    for (;;) {
        std::vector<std::function<void(bool)>> batch;
        {
            std::unique_lock lock(m_mutex);
            // A request is synced at once when the thread is free; the
            // requests that come while a sync runs share the next one.
            m_wake.wait(lock, [this] { return !m_waiting.empty() || m_stopping; });
            batch = std::exchange(m_waiting, {});
            // The loop stops only once the queue is empty; a batch taken together with the stop
            // flag is still synced below.
            if (batch.empty() && m_stopping)
                break;
        }
        const bool synced = syncOnce();
        // Answered on the main thread, in the order asked; the application
        // object outlives every store connection.
        ZantoPlatform::MainQueue::async(nullptr, [batch = std::move(batch), synced] {
            for (const auto &done : batch)
                done(synced);
        });
    }
}
