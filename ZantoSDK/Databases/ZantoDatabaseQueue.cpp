#include "Databases/ZantoDatabaseQueue.h"

#include "Core/ZantoLog.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlWalSyncer.h"
#include "Platform/DataRoot.h"
#include "Platform/MainQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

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

// The handles this thread is inside, innermost last (reads of several
// threads may be inside one handle at once).
thread_local std::vector<const ZantoDatabaseQueue *> t_inside;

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

bool ZantoDatabaseQueue::entered() const
{
    return std::find(t_inside.cbegin(), t_inside.cend(), this) != t_inside.cend();
}

bool ZantoDatabaseQueue::enter()
{
    if (entered()) {
        refuseNested(path());
        return false;
    }
    t_inside.push_back(this);
    return true;
}

void ZantoDatabaseQueue::leave()
{
    const auto it = std::find(t_inside.cbegin(), t_inside.cend(), this);
    if (it != t_inside.cend())
        t_inside.erase(it);
}

void ZantoDatabaseQueue::afterSync(std::function<void(bool)> done)
{
    if (entered()) {
        refuseNested(path());
        done(false);
        return;
    }
    // Never the writer's lock: a sync asked for is not to wait behind a
    // write of another thread. Only during a repair it waits behind the
    // writes kept meanwhile.
    const std::shared_ptr<ZantoSharedConnection> connection = m_connection;
    const auto syncWith = [connection](std::function<void(bool)> done) {
        if (const std::shared_ptr<ZantoSqlWalSyncer> &syncer = connection->walSyncer())
            syncer->afterSync(std::move(done));
        else
            done(false);
    };
    if (!connection->queueDuringRepair([syncWith, done] {
            syncWith(done);
            return true;
        }))
        syncWith(std::move(done));
}

ZantoDatabaseQueue::WriteResult ZantoDatabaseQueue::writeOrQueue(const std::shared_ptr<ZantoDatabaseQueue> &queue,
                                                                 std::function<bool(ZantoSqlDatabase &)> work)
{
    if (!queue)
        return WriteResult::Failed;
    if (queue->entered()) {
        refuseNested(queue->path());
        return WriteResult::Failed;
    }
    const ZantoSharedConnection::Taken taken = queue->m_connection->lockOrQueue([queue, work] {
        if (!queue->m_connection->lockUnlessRepairing())
            return false; // another repair began: kept for after it
        queue->enter();
        if (!queue->runHeld(work))
            ZLOG_ERROR(u"a write kept during the repair of %1 failed when it ran"_s.arg(queue->path()));
        return true;
    });
    if (taken == ZantoSharedConnection::Taken::Queued) {
        ZLOG_DEBUG(u"%1 is being repaired: a write waits for the end"_s.arg(queue->path()));
        return WriteResult::Queued;
    }
    queue->enter();
    return queue->runHeld(work) ? WriteResult::Committed : WriteResult::Failed;
}

bool ZantoDatabaseQueue::runHeld(const std::function<bool(ZantoSqlDatabase &)> &work)
{
    bool ok = false;
    bool committed = false;
    {
        ZantoSqlDatabase &db = m_connection->db();
        ZantoSqlTransaction transaction(db, ZantoSqlTransaction::Behavior::Exclusive);
        if (transaction.isActive()) {
            ok = work(db);
            if (ok)
                committed = transaction.commit();
            else
                transaction.rollback();
        }
    }
    leave();
    m_connection->unlock();
    return committed && ok;
}

void ZantoDatabaseQueue::commitElsewhere(Entry &entry, std::shared_ptr<ZantoSqlTransaction> transaction,
                                         const QObject *context, std::function<void(bool)> done)
{
    if (!QCoreApplication::instance()) {
        // No event loop to answer on.
        done(transaction->commit());
        return;
    }
    // Called once; `done` moves on with the answer. The job that calls it
    // ends on the commit thread, which must never let go of what `done`
    // holds: the last reference to this file's connection among it, whose
    // end stops (joins) that very thread.
    auto answer = [context = QPointer<const QObject>(context), done = std::move(done)](bool committed) mutable {
        ZantoPlatform::MainQueue::async(nullptr, [context, done = std::move(done), committed] {
            if (context)
                done(committed);
        });
    };
    // The transaction ends on the commit thread: committed, or rolled back
    // there when the commit failed.
    if (m_connection->handOver(
            [transaction, answer](ZantoSqlDatabase &) mutable { answer(transaction->commit()); })) {
        entry.handedOver();
        return;
    }
    answer(transaction->commit());
}

void ZantoDatabaseQueue::refuseDuringRepair() const
{
    ZLOG_WARN(u"%1 is being repaired: a write on the GUI thread that cannot wait is refused"_s.arg(path()));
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

ZantoDatabaseQueue::Entry::Entry(ZantoDatabaseQueue &queue, const QObject *context, std::function<void()> whenFree)
    : m_queue(queue)
{
    if (m_queue.entered()) {
        refuseNested(m_queue.path());
        return;
    }
    ZantoSharedConnection &connection = *m_queue.m_connection;
    using Attempt = ZantoSharedConnection::Attempt;
    Attempt attempt = Attempt::Locked;
    if (!whenFree) {
        attempt = connection.lockUnlessRepairing() ? Attempt::Locked : Attempt::Repairing;
    } else {
        attempt = connection.lockIfFree([context = QPointer<const QObject>(context), whenFree = std::move(whenFree)] {
            if (context)
                whenFree();
        });
    }
    m_repairing = attempt == Attempt::Repairing;
    m_writerBusy = attempt == Attempt::Busy;
    if (attempt != Attempt::Locked)
        return;
    m_queue.enter();
    m_entered = true;
}

ZantoDatabaseQueue::Entry::~Entry()
{
    if (!m_entered)
        return;
    m_queue.leave();
    if (!m_handedOver)
        m_queue.m_connection->unlock();
}

ZantoDatabaseQueue::GiveWay::GiveWay(ZantoDatabaseQueue &queue, bool watch)
    : m_queue(queue)
{
    // A step nested in the GUI thread's own transaction never gives way to
    // it; nor does one inside another step (the handler is that one's).
    ZantoSqlDatabase &db = m_queue.m_connection->db();
    if (!watch || ZantoPlatform::MainQueue::isMainThread() || db.transactionDepth() > 1)
        return;
    m_watching = true;
    // Every few hundred steps of the VM: well under a millisecond.
    sqlite3_progress_handler(db.getHandle(), 500, &GiveWay::progress, this);
}

ZantoDatabaseQueue::GiveWay::~GiveWay()
{
    if (m_watching)
        sqlite3_progress_handler(m_queue.m_connection->db().getHandle(), 0, nullptr, nullptr);
}

int ZantoDatabaseQueue::GiveWay::progress(void *context)
{
    auto *self = static_cast<GiveWay *>(context);
    if (self->m_queue.m_connection->guiWaiting())
        self->m_gaveWay = true;
    return self->m_gaveWay ? 1 : 0;
}
