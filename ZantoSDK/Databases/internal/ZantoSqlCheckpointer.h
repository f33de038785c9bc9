#pragma once

#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

// Moves committed WAL frames back into the database file on a thread of its
// own, so that a committing caller never waits for the copy, its two syncs
// or a reader. One per database file, shared by that file's connections and
// stopped with the last of them. No commit ever runs a checkpoint.
//
// A connection hands its commits to it with watch(). Each time the WAL has
// grown by kBackgroundFrames past what was last copied, the thread is woken
// and copies what it can without blocking anyone; once commits stop for
// kBurstEndMs, it copies the rest of the burst. The WAL starts again from
// its beginning when a write finds every frame copied and no reader on an
// older snapshot, which a stream of commits beside the thread never allows:
// once the WAL holds kQuietFrames, the thread copies most of it, then asks
// the writers for a moment of quiet (restartPending()) and copies the short
// rest, so that the next commit starts the WAL again. A writer that can wait
// (a stream of received messages) holds its next transaction while
// restartPending() says so; any other write goes ahead and only puts the
// restart off. Should that not do (readers that overlap all the time,
// writers that never hold), past kRestartFrames the thread restarts the WAL
// itself, in tries that each hold the writers off for a moment and wait for
// no reader: a try that meets one gives way at once. After kReaderPatienceMs
// of tries it leaves the WAL to grow and starts again later (kRetryGapMs,
// doubling up to kRetryGapMaxMs while readers stay).
//
// A commit never cuts the WAL file back (its connections keep no size
// limit): cutting hundreds of megabytes holds the writer's lock for as long
// as the file system takes to free them. Once a burst ended and every frame
// is copied, the thread cuts a WAL file past kKeepWalBytes itself, kShrinkStepBytes at a
// time, each step a tiny write of its own that starts the WAL again and
// cuts it, so that a writer waits for one step at most; a step that meets
// a reader or a writer on the WAL gives way and is tried again later. The
// thread starts a copied WAL again itself the same way (after a quiet pass
// and at the end of a burst), so that the sync of the WAL's new header is
// not made by a commit.
//
// The steps that take SQLite's write lock (a restart, starting the WAL
// again and cutting it) first take the turn of the process's writer of the
// file (setWriterTurns()), and only when it is free: a step that finds it
// taken gives way and is tried again later. A writer of the process then
// waits for such a step in its turn, where a GUI-thread write that can wait
// is told when the writer is free, and never sleeps in SQLite's busy handler
// behind it.
class ZantoSqlCheckpointer
{
public:
    static constexpr int kBackgroundFrames = 1000;
    static constexpr int kQuietFrames = 8 * kBackgroundFrames;
    static constexpr int kRestartFrames = 4 * kQuietFrames;
    // Past this many frames (about 500 MB at 2 KB pages) the copies have
    // kept failing: new transactions are refused rather than fill the disk.
    static constexpr int kRefuseFrames = 8 * kRestartFrames;
    // Retries of a failed copy wait this long, doubling up to the maximum.
    static constexpr int kRetryFirstMs = 500;
    static constexpr int kRetryMaxMs = 30000;
    // How long the thread waits for a writer in flight to commit and hold.
    static constexpr int kQuietWaitMs = 20;
    // How long a restart keeps trying while readers are still on the WAL.
    static constexpr int kReaderPatienceMs = 200;
    // Between two restarts that gave way: doubling from the first to the
    // longest while they keep giving way.
    static constexpr int kRetryGapMs = 20;
    static constexpr int kRetryGapMaxMs = 1000;
    // Commits that stopped this long end a burst.
    static constexpr int kBurstEndMs = 100;
    // The WAL file's size that is left as it is, and the most one step cuts.
    static constexpr qint64 kKeepWalBytes = 32 * 1024 * 1024;
    static constexpr qint64 kShrinkStepBytes = 4 * 1024 * 1024;

    // The checkpointer of `path`, started on first use.
    static std::shared_ptr<ZantoSqlCheckpointer> forPath(const QString &path);

    ~ZantoSqlCheckpointer();
    ZantoSqlCheckpointer(const ZantoSqlCheckpointer &) = delete;
    ZantoSqlCheckpointer &operator=(const ZantoSqlCheckpointer &) = delete;

    // Replaces SQLite's own automatic checkpoint on `db`; `db` must be
    // closed before this object goes.
    void watch(sqlite3 *db);

    // Whether this process has a connection to `path` open (its
    // checkpointer runs).
    static bool running(const QString &path);

    // Runs a checkpoint of `mode` (SQLITE_CHECKPOINT_TRUNCATE...) on `db`, a
    // connection to `path`, while the thread of `path` makes no copy of its
    // own (a copy in progress would make it answer busy at once). SQLite's
    // result.
    static int checkpointNow(const QString &path, sqlite3 *db, int mode);

    // While a thread holds the store's writer for others (ZantoSharedConnection),
    // the checkpoint threads its commits wake are woken only once it let go:
    // a thread woken at once would take the CPU from the committer while
    // the others wait for it. Calls nest; the last release wakes them.
    static void holdWakes();
    static void releaseWakes();
    // The files whose threads wait for the calling thread to let go (tests).
    static int heldWakes();

    // Whether the thread of `path` (if any) has nothing left to do until
    // the next commit: no copy, restart or cut under way or waiting for
    // the end of a burst (tests).
    static bool settled(const QString &path);
    // Whether the WAL of `path` holds more than kRestartFrames frames not
    // copied back (a reader holds an old snapshot): background writes wait,
    // so that the frames left before new transactions are refused go to the
    // writes that cannot.
    static bool walPinned(const QString &path);

    // The turns of the process's writer of `path` (ZantoSharedConnection):
    // `take` answers at once whether the turn was free and is now the
    // calling thread's, `give` lets it go. Set by `owner` once the file is
    // open, cleared by it (empty functions) before it closes, which waits
    // for a step that holds a turn; a clear by another owner does nothing.
    struct WriterTurns
    {
        std::function<bool()> take;
        std::function<void()> give;
    };
    static void setWriterTurns(const QString &path, const void *owner, WriterTurns turns);

    // Whether the calling thread is a checkpoint thread (tests).
    static bool onCheckpointThread();

    // Whether the thread of `path` is about to start the WAL again and
    // writers that can wait should hold their next transaction.
    static bool restartPending(const QString &path);
    // Whether it asks them now, without answering for one (tests).
    static bool writersAskedToHold(const QString &path);

    // Whether new transactions on the file are refused: the WAL reached
    // kRefuseFrames because copying it back keeps failing. Lifted once a
    // copy succeeds.
    bool writesRefused() const { return m_refused.load(std::memory_order_relaxed); }

    // Called once when copying the WAL back starts failing (again, after it
    // had recovered), from the thread that found it, with a text for the
    // host. Set once by the store's set-up; answers the one it replaces.
    static std::function<void(const QString &text)> setFailureReporter(
        std::function<void(const QString &text)> reporter);

    // Whether the WAL of `path` holds pages known to be damaged that the
    // store's repair is about to replace: a copy that fails on them (a page
    // that does not match its checksum) is logged, not reported as a
    // failing disk.
    static void expectDamage(const QString &path, bool expected);

    // Replaces kRestartFrames, kRefuseFrames and kRetryFirstMs, and the
    // longest wait in proportion (tests).
    static void setLimits(int restartFrames, int refuseFrames, int retryFirstMs);

    // Runs right before each checkpoint, on the thread that runs it (tests:
    // where checkpoints run); an empty function: none.
    static void setCheckpointObserverForTesting(std::function<void()> observer);

    // Copies or restarts that failed, and restarts the thread tried (for
    // tests).
    int failures() const;
    int restartTries() const;

    // Checkpoints completed by the thread, passes of the thread that left
    // every frame copied for the next write, and restarts of the thread past
    // kRestartFrames (for tests).
    int completed() const;
    int quietPasses() const;
    int restarted() const;
    // Frames of the WAL not copied yet, as far as the commits told (0 once
    // the thread copied the end of a burst).
    int uncopied() const;

private:
    explicit ZantoSqlCheckpointer(const QString &path);
    static int onCommit(void *context, sqlite3 *db, const char *name, int frames);
    void run();
    // Wakes the thread for a commit, or once the committer let go.
    void wakeForCommit();
    // One wake of the thread on its connection `db`.
    void checkpoint(sqlite3 *db);
    // One passive copy; false when it failed.
    bool passOnce(sqlite3 *db, int *logFrames, int *copied);
    // Past kRestartFrames: the restart that gives way to readers.
    void restart(sqlite3 *db);
    // Cuts a WAL file past kKeepWalBytes back, a step at a time, while
    // every frame is copied and nobody holds the WAL; starts a shorter one
    // again.
    void shrink(sqlite3 *db);
    // When every frame is copied: a tiny write of the thread's own that
    // starts the WAL again, cutting the file to `limitBytes` (-1: as it
    // is). Whether it committed.
    bool startAgain(sqlite3 *db, qint64 limitBytes);
    // Its write (page 1 as it is), in the writer's turn: whether it committed.
    bool writeToStartAgain(sqlite3 *db);
    // startAgain() while writers that can wait hold (the quiet-time steps).
    bool startAgainHeld(sqlite3 *db, qint64 limitBytes);
    // Runs `step` holding the writer's turn (when one is set); false,
    // without running it, when the turn is taken.
    bool withWriterTurn(const std::function<void()> &step);
    // Sets restartPending() and waits up to kQuietWaitMs for a writer that
    // can wait to hold; whether one did. The caller clears m_quietWanted.
    bool askWritersToHold();
    // A copy on `db` failed with `rc` / succeeded: the retry clock and the
    // report.
    void noteFailure(sqlite3 *db, int rc, const char *what);
    void noteSuccess();
    bool retryDue() const;

    const QString m_path;
    // Set by a commit that wants a checkpoint and cleared once one ran, so
    // that commits meanwhile do not wake the thread again.
    std::atomic<bool> m_wanted{false};
    // Frames of the WAL that the last checkpoint copied, and that the last
    // commit left.
    std::atomic<int> m_copied{0};
    std::atomic<int> m_frames{0};
    // A restart gave way: not tried again before this (steady clock, ms);
    // the gap after the last one that gave way.
    std::atomic<qint64> m_restartAt{0};
    std::atomic<int> m_restartGapMs{0};
    std::atomic<int> m_completed{0};
    std::atomic<int> m_quietPasses{0};
    // Set while the thread asks the writers to hold; m_writerHolds (under
    // m_mutex) once one of them did.
    std::atomic<bool> m_quietWanted{false};
    bool m_writerHolds = false;
    // Held across a step that holds the writer's turn, and to change it.
    std::mutex m_turnsMutex;
    WriterTurns m_turns;
    const void *m_turnsOwner = nullptr;
    std::atomic<int> m_restarted{0};
    std::atomic<int> m_failures{0};
    std::atomic<int> m_restartTries{0};
    // The WAL file is past kKeepWalBytes and the last cut gave way.
    std::atomic<bool> m_shrinkWanted{false};
    // The last pass copied every frame: the WAL is to start again at the
    // end of the burst.
    std::atomic<bool> m_startAgainWanted{false};
    // Set by the thread while it waits for nothing but a commit.
    std::atomic<bool> m_settled{false};
    std::atomic<bool> m_refused{false};
    // While copies fail: the next try is not before m_retryAt (steady clock,
    // milliseconds), and the wait doubles with each failure.
    std::atomic<bool> m_failing{false};
    std::atomic<qint64> m_retryAt{0};
    std::atomic<int> m_retryMs{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Held for each copy, the thread's and checkpointNow()'s: they would
    // only find each other busy.
    std::mutex m_passMutex;
    bool m_stopping = false;
    // Under m_mutex: the WAL's length at the last end of a burst the thread
    // copied, so that a reader that keeps the rest does not make it poll.
    int m_burstEndFrames = -1;
    std::thread m_thread;
};
