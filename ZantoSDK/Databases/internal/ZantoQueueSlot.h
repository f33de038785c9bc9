#pragma once

#include "Databases/ZantoDatabaseQueue.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <memory>

// Holds one of a manager's connections. A slot without a fixed path works on
// the data root's file and follows ZantoDatabaseQueue::generation(), so the
// shared managers move with a new data root. A slot that may retry opens the
// connection again on the next use after a failure; one that may not keeps
// no connection until the next generation.
class ZantoQueueSlot
{
public:
    enum class Retry { OnNextUse, Never };

    ZantoQueueSlot(const QString &fixedPath, Retry retry);
    ~ZantoQueueSlot();
    ZantoQueueSlot(const ZantoQueueSlot &) = delete;
    ZantoQueueSlot &operator=(const ZantoQueueSlot &) = delete;

    std::shared_ptr<ZantoDatabaseQueue> get();
    void set(std::shared_ptr<ZantoDatabaseQueue> queue);
    QString path() const;

    // Lets go of the connections of every slot that follows the data root
    // (after the generation moved on), so that the earlier file closes now
    // rather than at each manager's next use; a call under way keeps its
    // handle until it returns.
    static void releaseDataRootConnections();

private:
    std::shared_ptr<ZantoDatabaseQueue> open();

    QString m_fixedPath;
    Retry m_retry;
    mutable QMutex m_mutex;
    std::shared_ptr<ZantoDatabaseQueue> m_queue;
    quint64 m_generation = 0;
    bool m_failed = false;
};
