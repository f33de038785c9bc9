#pragma once

#include "Databases/internal/ZantoSqlCommitter.h"
#include "Databases/internal/ZantoSqlDatabase.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The process's connections to a database file, by role, shared by every
// manager that works on it: one writer (db(), under the lock below), the GUI
// thread's reader, and readers for background reads (searches), each a
// connection of its own. In WAL mode a reader never waits for the writer or
// for another reader, so no read of one role holds up another.
//
// The writer's lock is re-entrant: a thread that holds it may enter again (a
// store call made from inside another manager's block, on the GUI thread), and it
// is fair: threads waiting for it get it in the order they asked, so a
// stream of calls from one thread cannot starve another. A thread that
// holds it works on the connection alone.
class ZantoSharedConnection : public std::enable_shared_from_this<ZantoSharedConnection>
{
public:
    // The open connection of `path`, opened on first use; null when the
    // file cannot be opened (`openError`, optional, says why).
    static std::shared_ptr<ZantoSharedConnection> forPath(const QString &path, int *openError = nullptr);

    // Read connections kept open for the next background read.
    static constexpr int kIdleReaders = 2;

    ~ZantoSharedConnection();
    ZantoSharedConnection(const ZantoSharedConnection &) = delete;
    ZantoSharedConnection &operator=(const ZantoSharedConnection &) = delete;

    // Only while the calling thread holds the lock.
    ZantoSqlDatabase &db() { return m_db; }
    const QString &path() const { return m_db.path(); }
    // The writer's group commit, without the lock: it is the file's for the
    // connection's whole life.
    const std::shared_ptr<ZantoSqlWalSyncer> &walSyncer() const { return m_syncer; }

    // Whether the GUI thread waits for the lock now. Background work that
    // holds it in steps gives way (ZantoDatabaseQueue::inStep).
    bool guiWaiting() const { return m_guiWaiting.load(std::memory_order_relaxed) > 0; }

    void lock();
    void unlock();
    // lock() when nobody holds the lock or waits for it (and no repair
    // runs); false at once otherwise. For the file's checkpoint thread,
    // whose steps that take SQLite's write lock take their turn here.
    bool tryLock();

    // Hands the lock, which the calling thread holds once (its outermost
    // hold), to the file's commit thread (ZantoSqlCommitter) together with
    // the transaction open on the writer: there `finish(db)` runs before any
    // other thread takes the lock, which is let go after it. The calling
    // thread goes on at once; a write it makes next waits for its turn as
    // behind any other. false, with the lock still the caller's, when it
    // holds the lock more than once.
    bool handOver(std::function<void(ZantoSqlDatabase &)> finish);

    // A repair of the file runs: the repair calls these around its whole run,
    // before it takes the lock and after it let go, on the one thread that
    // takes the lock for it (any other thread would wait for its end).
    // Meanwhile no GUI-thread call waits for the connection: reads run on a
    // read-only connection of the file as it was (readWhileRepairing), writes
    // that can wait are kept in order (lockOrQueue) and run on the GUI thread
    // once the repair ended, and then the screens are told to reload once.
    // Other threads wait for the end before they take the lock.
    void beginRepair();
    void endRepair(bool replaced);
    bool repairing() const;
    // How many other threads wait for the end of the repair.
    int waitingForRepair() const;

    // lock(), unless the caller is the GUI thread, does not hold the lock
    // already and a repair runs: then false at once, without the lock.
    bool lockUnlessRepairing();

    // For a GUI-thread write that can wait without holding the thread (a
    // stream of received messages): lockUnlessRepairing() when nobody holds
    // the lock or waits for it. Otherwise Busy at once, without the lock,
    // and `whenFree` is posted to the GUI thread once the lock is let go
    // with nobody waiting for it (or the connection closes); until then the
    // GUI thread counts as waiting, so that background steps give way.
    // Another thread waits for its turn, as with lockUnlessRepairing().
    enum class Attempt { Locked, Repairing, Busy };
    Attempt lockIfFree(std::function<void()> whenFree);

    // Work kept for after a repair: it answers false when it met another
    // repair (it is then kept, first in line, for after that one).
    using Later = std::function<bool()>;
    enum class Taken { Locked, Queued };
    // lock(), unless the caller is the GUI thread, does not hold the lock
    // already, and a repair runs or the work kept during the last one has
    // not all run yet: then `later` is kept behind that work, in order, and
    // the call answers Queued at once.
    Taken lockOrQueue(Later later);
    // As lockOrQueue() for work that needs no lock: true when `later` was
    // kept; false, without the lock, when the work is the caller's to run
    // now (other threads wait for the end of a repair first).
    bool queueDuringRepair(Later later);

    // Runs `read` on the read-only connection of the file that GUI-thread
    // reads use during a repair; false when it cannot be opened. A read that
    // meets a lock fails at once.
    bool readWhileRepairing(const std::function<void(ZantoSqlDatabase &)> &read);

    // Runs `read` on a read connection: the GUI thread's own for its
    // outermost read, otherwise one of the background readers (a read nested
    // inside another read gets one too: a snapshot of its own, which sees
    // what the thread wrote since the outer read began). On the writer when
    // this thread holds the lock (a read inside a write sees that write).
    // During a repair the GUI thread reads as readWhileRepairing() and other
    // threads wait for its end. false when nothing could read.
    bool read(const std::function<void(ZantoSqlDatabase &)> &read);

    // The notifications the screens reload on, posted once after a repair.
    static const QStringList &reloadNotifications();

private:
    ZantoSharedConnection() = default;
    // With m_mutex held: whether the calling thread holds the lock already;
    // whether it is the GUI thread (and not the repair's own).
    bool ownedBySelf() const;
    bool gui() const;
    void waitOutRepair(std::unique_lock<std::mutex> &lock);
    // With m_mutex held: waits for this thread's turn and takes the lock.
    void takeTurn(std::unique_lock<std::mutex> &lock);
    // On the GUI thread: the work kept during a repair, in order.
    void runQueued();
    // Posts what lockIfFree() kept to the GUI thread.
    void postWhenFree();

    struct Reader;
    // A read connection for this thread's read, opened when none is idle;
    // null when none can be opened. Given back with releaseReader().
    std::unique_ptr<Reader> takeReader(bool gui);
    void releaseReader(std::unique_ptr<Reader> reader);

    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    std::thread::id m_owner{};
    int m_depth = 0;
    bool m_registered = false;
    ZantoSqlDatabase m_db;
    std::shared_ptr<ZantoSqlWalSyncer> m_syncer;
    // Started at the first hand-over (under m_mutex); stopped, after the
    // commits handed to it, before the writer closes.
    std::unique_ptr<ZantoSqlCommitter> m_committer;
    // GUI-thread callers waiting for their turn, also those of lockIfFree().
    std::atomic<int> m_guiWaiting{0};
    // Under m_mutex: what lockIfFree() found busy.
    std::vector<std::function<void()>> m_whenFree;

    // Under m_mutex.
    bool m_repairing = false;
    std::thread::id m_repairThread{};
    std::deque<Later> m_queued;
    // A run of m_queued is posted to the GUI thread.
    bool m_runPosted = false;
    int m_waitingForRepair = 0;

    // Read connections by role: the GUI thread's own (out while it reads
    // on it) and idle background ones.
    std::mutex m_readersMutex;
    std::unique_ptr<Reader> m_guiReader;
    bool m_guiReaderOut = false;
    std::vector<std::unique_ptr<Reader>> m_idleReaders;
    bool m_readerOpenFailed = false;

    // The read-only connection of GUI-thread reads during a repair.
    std::recursive_mutex m_readerMutex;
    ZantoSqlDatabase m_reader;
    bool m_readerTried = false;
};
