#pragma once

// Which threads write the search index's own tables, as the store's writer
// connection sees it (its update hook, for as long as this lives): the thread
// that made this one (the GUI thread in a test) and the commit threads, which
// commit what that thread hands them, apart from the others.
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlCommitter.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class IndexWriters
{
public:
    explicit IndexWriters(std::shared_ptr<ZantoDatabaseQueue> queue)
        : m_queue(std::move(queue))
        , m_own(std::this_thread::get_id())
    {
        m_queue->inDatabase([this](ZantoSqlDatabase &db) { sqlite3_update_hook(db.getHandle(), &changed, this); });
    }
    ~IndexWriters()
    {
        m_queue->inDatabase([](ZantoSqlDatabase &db) { sqlite3_update_hook(db.getHandle(), nullptr, nullptr); });
    }
    IndexWriters(const IndexWriters &) = delete;
    IndexWriters &operator=(const IndexWriters &) = delete;

    // The index's tables written on this thread or a commit thread, a name
    // per row written.
    QStringList onThisThreadOrInItsCommits() const
    {
        const std::lock_guard lock(m_mutex);
        return m_here;
    }
    // Rows of the index's tables written on other threads.
    int elsewhere() const
    {
        const std::lock_guard lock(m_mutex);
        return m_elsewhere;
    }

private:
    static void changed(void *self, int, const char *, const char *table, sqlite3_int64)
    {
        // The index's shadow tables: its text copies, sizes and segments.
        if (!QByteArray(table).startsWith("messageSearch_"))
            return;
        auto *writers = static_cast<IndexWriters *>(self);
        const std::lock_guard lock(writers->m_mutex);
        if (std::this_thread::get_id() == writers->m_own || ZantoSqlCommitter::onCommitThread())
            writers->m_here.append(QString::fromUtf8(table));
        else
            ++writers->m_elsewhere;
    }

    std::shared_ptr<ZantoDatabaseQueue> m_queue;
    const std::thread::id m_own;
    mutable std::mutex m_mutex;
    QStringList m_here;
    int m_elsewhere = 0;
};
