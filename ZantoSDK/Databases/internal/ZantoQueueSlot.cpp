#include "Databases/internal/ZantoQueueSlot.h"

#include "Databases/ZantoDatabaseUtil.h"

ZantoQueueSlot::ZantoQueueSlot(const QString &fixedPath, Retry retry)
    : m_fixedPath(fixedPath)
    , m_retry(retry)
{
}

QString ZantoQueueSlot::path() const
{
    return m_fixedPath.isEmpty() ? ZantoDatabaseQueue::defaultPath() : m_fixedPath;
}

std::shared_ptr<ZantoDatabaseQueue> ZantoQueueSlot::get()
{
    std::shared_ptr<ZantoDatabaseQueue> queue = open();
    // A manager on the data root's file must not work on a file whose
    // set-up failed (no tables): run it again first, on the open file.
    if (queue && m_fixedPath.isEmpty())
        ZantoDatabaseUtil::retryFailedSetUp();
    return queue;
}

std::shared_ptr<ZantoDatabaseQueue> ZantoQueueSlot::open()
{
    QMutexLocker lock(&m_mutex);
    const quint64 generation = ZantoDatabaseQueue::generation();
    if (m_fixedPath.isEmpty() && m_generation != generation) {
        m_queue.reset();
        m_failed = false;
    }
    if (!m_queue && !(m_failed && m_retry == Retry::Never)) {
        m_generation = generation;
        m_queue = ZantoDatabaseQueue::create(path());
        m_failed = !m_queue;
    }
    return m_queue;
}

void ZantoQueueSlot::set(std::shared_ptr<ZantoDatabaseQueue> queue)
{
    QMutexLocker lock(&m_mutex);
    m_queue = std::move(queue);
    m_generation = ZantoDatabaseQueue::generation();
    m_failed = false;
}
