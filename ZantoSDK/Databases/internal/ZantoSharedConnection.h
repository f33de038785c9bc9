#pragma once

#include "Databases/internal/ZantoSqlDatabase.h"

#include <QtCore/QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The one SQLite connection of the process to a database file, shared by
// every manager that works on it.
//
// Its lock is re-entrant: a thread that holds it may enter again (a store
// call made from inside another manager's block, on the GUI thread), and it
// is fair: threads waiting for it get it in the order they asked, so a
// stream of calls from one thread cannot starve another. A thread that
// holds it works on the connection alone.
class ZantoSharedConnection
{
public:
    // The open connection of `path`, opened on first use; null when the
    // file cannot be opened (`openError`, optional, says why).
    static std::shared_ptr<ZantoSharedConnection> forPath(const QString &path, int *openError = nullptr);

    ~ZantoSharedConnection();
    ZantoSharedConnection(const ZantoSharedConnection &) = delete;
    ZantoSharedConnection &operator=(const ZantoSharedConnection &) = delete;

    // Only while the calling thread holds the lock.
    ZantoSqlDatabase &db() { return m_db; }
    const QString &path() const { return m_db.path(); }

    void lock();
    void unlock();

    // Said around the whole repair of a damaged store at `path` (copy aside,
    // salvage, replacement), from the thread that runs it, so that calls
    // that must not wait that long can tell. `replaced`: the live store now
    // holds the repaired one.
    static void beginRepair(const QString &path);
    static void endRepair(const QString &path, bool replaced);

private:
    ZantoSharedConnection() = default;

    std::mutex m_mutex;
    std::condition_variable m_turn;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    std::thread::id m_owner{};
    int m_depth = 0;
    bool m_registered = false;
    ZantoSqlDatabase m_db;
};
