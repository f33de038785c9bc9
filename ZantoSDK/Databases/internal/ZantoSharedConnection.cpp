#include "Databases/internal/ZantoSharedConnection.h"

#include <QtCore/QHash>

#include <sqlite3.h>

#include <unordered_map>

namespace {

std::mutex g_registryMutex;
std::unordered_map<QString, std::weak_ptr<ZantoSharedConnection>> g_registry;

} // namespace

std::shared_ptr<ZantoSharedConnection> ZantoSharedConnection::forPath(const QString &path, int *openError)
{
    if (openError)
        *openError = SQLITE_OK;
    // Held while opening, so that two first users cannot open two
    // connections to one file.
    const std::lock_guard lock(g_registryMutex);
    std::weak_ptr<ZantoSharedConnection> &slot = g_registry[path];
    if (std::shared_ptr<ZantoSharedConnection> open = slot.lock())
        return open;
    std::shared_ptr<ZantoSharedConnection> connection(new ZantoSharedConnection());
    if (!connection->m_db.tryOpen(path)) {
        if (openError)
            *openError = connection->m_db.openError();
        g_registry.erase(path);
        return nullptr;
    }
    slot = connection;
    connection->m_registered = true;
    return connection;
}

ZantoSharedConnection::~ZantoSharedConnection()
{
    const QString path = m_db.path();
    m_db.close();
    if (!m_registered) // a failed open, destroyed while the registry is locked
        return;
    const std::lock_guard lock(g_registryMutex);
    const auto it = g_registry.find(path);
    if (it != g_registry.end() && it->second.expired())
        g_registry.erase(it);
}

void ZantoSharedConnection::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return;
    }
    const quint64 ticket = m_nextTicket++;
    m_turn.wait(lock, [&] { return m_serving == ticket; });
    m_owner = self;
    m_depth = 1;
}

void ZantoSharedConnection::unlock()
{
    {
        const std::lock_guard lock(m_mutex);
        if (--m_depth > 0)
            return;
        m_owner = std::thread::id();
        ++m_serving;
    }
    m_turn.notify_all();
}

void ZantoSharedConnection::beginRepair(const QString &path)
{
    // Nothing else to do here yet: the writers that can wait are held by
    // ZantoDatabaseQueue::holdWriters() meanwhile.
    Q_UNUSED(path);
}

void ZantoSharedConnection::endRepair(const QString &path, bool replaced)
{
    Q_UNUSED(path);
    Q_UNUSED(replaced);
}
