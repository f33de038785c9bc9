#include "Databases/ZantoDatabaseQueue.h"

#include "Core/ZantoLog.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlWalSyncer.h"
#include "Platform/DataRoot.h"

#include <QtCore/QStringList>

#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

std::atomic<quint64> g_generation{1};

std::mutex g_heldMutex;
QStringList g_held;

void refuseNested(const QString &path)
{
    ZLOG_ERROR(u"nested store call refused (the same thread is already inside this manager's connection): "_s
               + path);
}

} // namespace

std::shared_ptr<ZantoDatabaseQueue> ZantoDatabaseQueue::create(const QString &path, int *openError)
{
    std::shared_ptr<ZantoSharedConnection> connection = ZantoSharedConnection::forPath(path, openError);
    if (!connection)
        return nullptr;
    return std::shared_ptr<ZantoDatabaseQueue>(new ZantoDatabaseQueue(std::move(connection)));
}

ZantoDatabaseQueue::ZantoDatabaseQueue(std::shared_ptr<ZantoSharedConnection> connection)
    : m_connection(std::move(connection))
{
}

ZantoDatabaseQueue::~ZantoDatabaseQueue() = default;

QString ZantoDatabaseQueue::defaultPath()
{
    return ZantoPlatform::DataRoot::path() + u"/zanto.sqlite"_s;
}

void ZantoDatabaseQueue::afterSync(std::function<void(bool)> done)
{
    std::shared_ptr<ZantoSqlWalSyncer> syncer;
    if (!inDatabase([&](ZantoSqlDatabase &db) { syncer = db.walSyncer(); }) || !syncer) {
        done(false);
        return;
    }
    syncer->afterSync(std::move(done));
}

bool ZantoDatabaseQueue::writesShouldWait(const QString &path)
{
    {
        const std::lock_guard lock(g_heldMutex);
        if (g_held.contains(path))
            return true;
    }
    return ZantoSqlCheckpointer::restartPending(path);
}

void ZantoDatabaseQueue::holdWriters(const QString &path, bool hold)
{
    const std::lock_guard lock(g_heldMutex);
    if (hold)
        g_held.append(path);
    else
        g_held.removeOne(path);
}

quint64 ZantoDatabaseQueue::generation()
{
    return g_generation.load(std::memory_order_acquire);
}

void ZantoDatabaseQueue::nextGeneration()
{
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

ZantoDatabaseQueue::Entry::Entry(ZantoDatabaseQueue &queue)
    : m_queue(queue)
{
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread can have stored its own id here.
    if (m_queue.m_owner.load(std::memory_order_acquire) == self) {
        refuseNested(m_queue.path());
        return;
    }
    m_queue.m_connection->lock();
    m_queue.m_owner.store(self, std::memory_order_release);
    m_entered = true;
}

ZantoDatabaseQueue::Entry::~Entry()
{
    if (!m_entered)
        return;
    m_queue.m_owner.store(std::thread::id(), std::memory_order_release);
    m_queue.m_connection->unlock();
}
