#pragma once

#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlTransaction.h"

#include <QtCore/QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// One connection to the database file and the lock that serialises its use:
// the caller's thread runs the block while it holds the connection, as a
// synchronous serial queue would. A call that arrives on the thread that is
// already inside this queue (a nested store call) is refused with a log
// line instead of waiting for itself.
class ZantoDatabaseQueue
{
public:
    // Opens the file (created when missing); null when it cannot be opened.
    static std::shared_ptr<ZantoDatabaseQueue> create(const QString &path);
    ~ZantoDatabaseQueue();
    ZantoDatabaseQueue(const ZantoDatabaseQueue &) = delete;
    ZantoDatabaseQueue &operator=(const ZantoDatabaseQueue &) = delete;

    const QString &path() const { return m_db.path(); }

    // The plain run. false when the call was refused.
    template<typename Block>
    bool inDatabase(Block &&block)
    {
        Entry entry(*this);
        if (!entry.entered())
            return false;
        block(m_db);
        return true;
    }

    // The transaction run: block(db, rollback) inside BEGIN EXCLUSIVE. The
    // transaction commits unless the block sets `rollback`. Answers true only
    // when it committed.
    template<typename Block>
    bool inTransaction(Block &&block)
    {
        Entry entry(*this);
        if (!entry.entered())
            return false;
        ZantoSqlTransaction transaction(m_db, ZantoSqlTransaction::Behavior::Exclusive);
        if (!transaction.isActive())
            return false;
        bool rollback = false;
        block(m_db, rollback);
        if (rollback) {
            transaction.rollback();
            return false;
        }
        return transaction.commit();
    }

    // The database file of the current data root.
    static QString defaultPath();

    // Bumped by ZantoDatabaseUtil::resetConnections(): shared managers drop
    // their connections and open the file of the current data root again.
    static quint64 generation();
    static void nextGeneration();

private:
    ZantoDatabaseQueue() = default;

    class Entry
    {
    public:
        explicit Entry(ZantoDatabaseQueue &queue);
        ~Entry();
        bool entered() const { return m_entered; }

    private:
        ZantoDatabaseQueue &m_queue;
        bool m_entered = false;
    };

    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    ZantoSqlDatabase m_db;
};
