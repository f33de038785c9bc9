#pragma once

#include <QtCore/QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

// Moves committed WAL frames back into the database file on a thread of its
// own, so that a committing caller does not wait for the copy and its two
// syncs. One per database file, shared by that file's connections and
// stopped with the last of them.
//
// A connection hands its commits to it with watch(). Once the WAL holds
// kBackgroundFrames the thread is woken; should the WAL still reach
// kForegroundFrames (the thread cannot keep up, or is held up), the
// committing connection checkpoints itself, as SQLite would on its own.
class ZantoSqlCheckpointer
{
public:
    static constexpr int kBackgroundFrames = 4000;
    static constexpr int kForegroundFrames = 4 * kBackgroundFrames;

    // The checkpointer of `path`, started on first use.
    static std::shared_ptr<ZantoSqlCheckpointer> forPath(const QString &path);

    ~ZantoSqlCheckpointer();
    ZantoSqlCheckpointer(const ZantoSqlCheckpointer &) = delete;
    ZantoSqlCheckpointer &operator=(const ZantoSqlCheckpointer &) = delete;

    // Replaces SQLite's own automatic checkpoint on `db`; `db` must be
    // closed before this object goes.
    void watch(sqlite3 *db);

    // Checkpoints completed by the thread (for tests).
    int completed() const;

private:
    explicit ZantoSqlCheckpointer(const QString &path);
    static int onCommit(void *context, sqlite3 *db, const char *name, int frames);
    void run();

    const QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    int m_completed = 0;
    std::thread m_thread;
};
