#pragma once

#include <QtCore/QString>

#include <atomic>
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
// A connection hands its commits to it with watch(). Each time the WAL has
// grown by kBackgroundFrames past what was last copied, the thread is woken.
// The WAL starts again from its beginning only when a write finds every
// frame copied, which a stream of commits beside the thread seldom allows:
// once the WAL holds kForegroundFrames, the committing connection copies
// the rest itself (a short tail), as SQLite would on its own. Readers of
// other connections that always overlap stop even that from reaching the
// end; past kRestartFrames the committing connection copies everything and
// waits (within its busy limit) for the readers of older snapshots, which
// lets the WAL start again.
class ZantoSqlCheckpointer
{
public:
    static constexpr int kBackgroundFrames = 1000;
    static constexpr int kForegroundFrames = 8 * kBackgroundFrames;
    static constexpr int kRestartFrames = 2 * kForegroundFrames;

    // The checkpointer of `path`, started on first use.
    static std::shared_ptr<ZantoSqlCheckpointer> forPath(const QString &path);

    ~ZantoSqlCheckpointer();
    ZantoSqlCheckpointer(const ZantoSqlCheckpointer &) = delete;
    ZantoSqlCheckpointer &operator=(const ZantoSqlCheckpointer &) = delete;

    // Replaces SQLite's own automatic checkpoint on `db`; `db` must be
    // closed before this object goes.
    void watch(sqlite3 *db);

    // Checkpoints completed by the thread, and restarts forced past
    // kRestartFrames (for tests).
    int completed() const;
    int restarted() const;

private:
    explicit ZantoSqlCheckpointer(const QString &path);
    static int onCommit(void *context, sqlite3 *db, const char *name, int frames);
    void run();

    const QString m_path;
    // Set by a commit that wants a checkpoint and cleared once one ran, so
    // that commits meanwhile do not wake the thread again.
    std::atomic<bool> m_wanted{false};
    // Frames of the WAL that the last checkpoint copied.
    std::atomic<int> m_copied{0};
    std::atomic<int> m_completed{0};
    std::atomic<int> m_restarted{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Held for each copy, the thread's and a committing connection's: they
    // would only find each other busy.
    std::mutex m_passMutex;
    bool m_stopping = false;
    std::thread m_thread;
};
