#include "Databases/internal/ZantoQueueSlot.h"

#include "Databases/ZantoDatabaseUtil.h"

#include <vector>

namespace {

// The slots that follow the data root. Locked before any slot's own mutex.
QMutex g_slotsMutex;
std::vector<ZantoQueueSlot *> g_slots;

} // namespace

ZantoQueueSlot::ZantoQueueSlot(const QString &fixedPath, Retry retry)
    : m_fixedPath(fixedPath)
    , m_retry(retry)
{
    if (m_fixedPath.isEmpty()) {
        QMutexLocker lock(&g_slotsMutex);
        g_slots.push_back(this);
    }
}

ZantoQueueSlot::~ZantoQueueSlot()
{
    if (m_fixedPath.isEmpty()) {
        QMutexLocker lock(&g_slotsMutex);
        std::erase(g_slots, this);
    }
}

void ZantoQueueSlot::releaseDataRootConnections()
{
    // Dropped once every lock is let go: closing a connection may
    // checkpoint its file.
    std::vector<std::shared_ptr<ZantoDatabaseQueue>> released;
    {
        QMutexLocker lock(&g_slotsMutex);
        const quint64 generation = ZantoDatabaseQueue::generation();
        for (ZantoQueueSlot *slot : g_slots) {
            // A slot busy opening is left alone (it may be creating a manager,
            // whose slot waits for g_slotsMutex): it drops its connection at
            // its next use, as it always did.
            if (!slot->m_mutex.tryLock())
                continue;
            if (slot->m_queue && slot->m_generation != generation)
                released.push_back(std::exchange(slot->m_queue, nullptr));
            slot->m_mutex.unlock();
        }
    }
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
