#include "Databases/ZantoBackgroundWrite.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Databases/internal/ZantoSqlInterrupt.h"

#include <QtCore/QThread>

using namespace Qt::Literals::StringLiterals;

ZantoBackgroundWrite ZantoBackgroundWrite::ofDataRoot(const std::shared_ptr<ZantoDatabaseQueue> &queue)
{
    ZantoBackgroundWrite write;
    // The generation first: a data root that moves sets its new path before
    // it moves the generation on, so a file that is still the data root's
    // here belongs to this generation or to none.
    write.m_generation = ZantoDatabaseQueue::generation();
    if (queue && queue->path() == ZantoDatabaseQueue::defaultPath()) {
        write.m_path = queue->path();
        write.m_connection = queue->connection().weak_from_this();
    }
    return write;
}

ZantoBackgroundWrite::Result ZantoBackgroundWrite::run(const std::function<bool(const QString &path)> &work) const
{
    for (int tries = 1;; ++tries) {
        if (ZantoSqlInterrupt::quitting())
            return Result::Dropped;
        // Held while the write runs: managers built for the path work on
        // this very connection, never on a file opened anew.
        const std::shared_ptr<ZantoSharedConnection> open = m_connection.lock();
        if (!open || m_generation != ZantoDatabaseQueue::generation())
            return Result::Dropped;
        if (open->repairing()) {
            // Not kept for the repair's end: what waits for this write
            // (the GUI thread's answer) would wait for the whole repair.
            ZLOG_WARN(u"%1 is being repaired: a background write is not made"_s.arg(m_path));
            return Result::Failed;
        }
        const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(m_path);
        if (!queue)
            return Result::Failed;
        bool ok = false;
        bool moved = false;
        const auto block = [&](ZantoSqlDatabase &, bool &rollback) {
            // Asked again with the writer's turn taken: the data root may
            // have moved on while this thread waited for it.
            moved = ZantoSqlInterrupt::quitting() || m_generation != ZantoDatabaseQueue::generation();
            ok = !moved && work(m_path);
            rollback = !ok;
        };
        bool gaveWay = false;
        const bool committed =
            tries < MostYieldingTries ? queue->inStep(block, &gaveWay) : queue->inTransaction(block);
        if (committed && ok)
            return Result::Committed;
        if (moved)
            return Result::Dropped;
        if (!gaveWay)
            return Result::Failed;
        if (tries == 1)
            ZLOG_DEBUG(u"a background write of %1 gave way to the GUI thread: tried again"_s.arg(m_path));
        QThread::msleep(PauseMs);
    }
}
