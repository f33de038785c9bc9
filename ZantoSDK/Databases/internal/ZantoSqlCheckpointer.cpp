#include "Databases/internal/ZantoSqlCheckpointer.h"

#include "Databases/internal/ZantoPerFileRegistry.h"
#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

ZantoPerFileRegistry<ZantoSqlCheckpointer> g_registry;

std::mutex g_reporterMutex;
std::function<void(const QString &)> g_reporter;
// Files whose WAL holds damage their repair replaces (expectDamage()).
std::mutex g_expectedDamageMutex;
QSet<QString> g_expectedDamage;

std::atomic<int> g_restartFrames{ZantoSqlCheckpointer::kRestartFrames};
std::atomic<int> g_refuseFrames{ZantoSqlCheckpointer::kRefuseFrames};
std::atomic<int> g_retryFirstMs{ZantoSqlCheckpointer::kRetryFirstMs};
std::atomic<int> g_retryMaxMs{ZantoSqlCheckpointer::kRetryMaxMs};

std::mutex g_observerMutex;
std::function<void()> g_observer;

void observeCheckpoint()
{
    std::function<void()> observer;
    {
        const std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer)
        observer();
}

// The files whose checkpoint threads wait to be woken until this thread
// lets go of the writer it holds.
thread_local int t_holdingWakes = 0;
thread_local QStringList t_heldWakes;

thread_local bool t_checkpointThread = false;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::shared_ptr<ZantoSqlCheckpointer> ZantoSqlCheckpointer::forPath(const QString &path)
{
    return g_registry.obtain(path, [&] { return std::shared_ptr<ZantoSqlCheckpointer>(new ZantoSqlCheckpointer(path)); });
}

ZantoSqlCheckpointer::ZantoSqlCheckpointer(const QString &path)
    : m_path(path)
    , m_thread([this] { run(); })
{
}

ZantoSqlCheckpointer::~ZantoSqlCheckpointer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();

    g_registry.forget(m_path);
}

void ZantoSqlCheckpointer::watch(sqlite3 *db)
{
    sqlite3_wal_hook(db, &ZantoSqlCheckpointer::onCommit, this);
}

bool ZantoSqlCheckpointer::running(const QString &path)
{
    return g_registry.contains(path);
}

int ZantoSqlCheckpointer::checkpointNow(const QString &path, sqlite3 *db, int mode)
{
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = g_registry.find(path);
    std::unique_lock<std::mutex> pass;
    if (checkpointer)
        pass = std::unique_lock(checkpointer->m_passMutex);
    observeCheckpoint();
    return sqlite3_wal_checkpoint_v2(db, "main", mode, nullptr, nullptr);
}

bool ZantoSqlCheckpointer::settled(const QString &path)
{
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = g_registry.find(path);
    return !checkpointer || (checkpointer->m_settled.load() && !checkpointer->m_wanted.load());
}

bool ZantoSqlCheckpointer::walPinned(const QString &path)
{
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = g_registry.find(path);
    return checkpointer && checkpointer->uncopied() > kRestartFrames;
}

bool ZantoSqlCheckpointer::restartPending(const QString &path)
{
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = g_registry.find(path);
    if (!checkpointer || !checkpointer->m_quietWanted.load())
        return false;
    // The writer that asks is between transactions: the thread need not
    // wait any longer for a commit in flight.
    {
        const std::lock_guard lock(checkpointer->m_mutex);
        checkpointer->m_writerHolds = true;
    }
    checkpointer->m_wake.notify_one();
    return true;
}

void ZantoSqlCheckpointer::setWriterTurns(const QString &path, const void *owner, WriterTurns turns)
{
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = g_registry.find(path);
    if (!checkpointer)
        return;
    const bool clear = !turns.take;
    const std::lock_guard lock(checkpointer->m_turnsMutex);
    if (clear && checkpointer->m_turnsOwner != owner)
        return;
    checkpointer->m_turns = std::move(turns);
    checkpointer->m_turnsOwner = clear ? nullptr : owner;
}

bool ZantoSqlCheckpointer::onCheckpointThread()
{
    return t_checkpointThread;
}

bool ZantoSqlCheckpointer::withWriterTurn(const std::function<void()> &step)
{
    const std::lock_guard lock(m_turnsMutex);
    if (m_turns.take && !m_turns.take())
        return false;
    step();
    if (m_turns.give)
        m_turns.give();
    return true;
}

std::function<void(const QString &)> ZantoSqlCheckpointer::setFailureReporter(
    std::function<void(const QString &)> reporter)
{
    const std::lock_guard lock(g_reporterMutex);
    return std::exchange(g_reporter, std::move(reporter));
}

void ZantoSqlCheckpointer::setLimits(int restartFrames, int refuseFrames, int retryFirstMs)
{
    g_restartFrames = restartFrames;
    g_refuseFrames = refuseFrames;
    g_retryFirstMs = retryFirstMs;
    g_retryMaxMs = retryFirstMs * (kRetryMaxMs / kRetryFirstMs);
}

void ZantoSqlCheckpointer::setCheckpointObserverForTesting(std::function<void()> observer)
{
    const std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

int ZantoSqlCheckpointer::failures() const
{
    return m_failures.load();
}

int ZantoSqlCheckpointer::restartTries() const
{
    return m_restartTries.load();
}

bool ZantoSqlCheckpointer::retryDue() const
{
    return !m_failing.load() || nowMs() >= m_retryAt.load();
}

void ZantoSqlCheckpointer::expectDamage(const QString &path, bool expected)
{
    const std::lock_guard lock(g_expectedDamageMutex);
    if (expected)
        g_expectedDamage.insert(path);
    else
        g_expectedDamage.remove(path);
}

void ZantoSqlCheckpointer::noteFailure(sqlite3 *db, int rc, const char *what)
{
    m_failures.fetch_add(1, std::memory_order_relaxed);
    const int wait = m_failing.load() ? std::min(m_retryMs.load() * 2, g_retryMaxMs.load()) : g_retryFirstMs.load();
    m_retryMs = wait;
    m_retryAt = nowMs() + wait;
    if (ZantoSqlVfs::isDamage(sqlite3_extended_errcode(db))) {
        const std::lock_guard lock(g_expectedDamageMutex);
        if (g_expectedDamage.contains(m_path)) {
            if (!m_failing.exchange(true))
                ZCLOG_WARN(lcZantoSql).noquote() << what << "of" << m_path
                                                << "meets a damaged page of the WAL: waiting for the repair";
            return;
        }
    }
    if (m_failing.exchange(true))
        return;
    // Reported once per run of failures, not per try.
    ZCLOG_WARN(lcZantoSql).noquote() << what << "failed:" << m_path << rc << sqlite3_errstr(rc)
                                    << "- retrying less and less often";
    const QString text =
        u"The message database %1 cannot copy its log back into the file (%2): retrying. Should this go on, "
        "new messages are refused before the disk fills up. Check the disk."_s
            .arg(m_path, QString::fromUtf8(sqlite3_errstr(rc)));
    std::function<void(const QString &)> reporter;
    {
        const std::lock_guard lock(g_reporterMutex);
        reporter = g_reporter;
    }
    if (reporter)
        reporter(text);
}

void ZantoSqlCheckpointer::noteSuccess()
{
    if (m_failing.exchange(false))
        ZCLOG_WARN(lcZantoSql).noquote() << "WAL copies work again:" << m_path;
    m_retryMs = 0;
}

int ZantoSqlCheckpointer::completed() const
{
    return m_completed.load();
}

int ZantoSqlCheckpointer::quietPasses() const
{
    return m_quietPasses.load();
}

int ZantoSqlCheckpointer::restarted() const
{
    return m_restarted.load();
}

int ZantoSqlCheckpointer::onCommit(void *context, sqlite3 *, const char *, int frames)
{
    // Never a checkpoint here: the committing thread may be the GUI thread,
    // or one it waits for.
    auto *self = static_cast<ZantoSqlCheckpointer *>(context);
    self->m_frames.store(frames, std::memory_order_relaxed);
    if (frames >= g_refuseFrames.load(std::memory_order_relaxed) && !self->m_refused.exchange(true)) {
        ZCLOG_WARN(lcZantoSql).noquote() << "WAL at" << frames << "frames and not copied back:" << self->m_path
                                        << "- refusing new transactions until a copy succeeds";
        // No commit wakes the thread from now on: it retries by itself.
        const std::lock_guard lock(self->m_mutex);
        self->m_wake.notify_one();
    }
    const bool restartDue = frames >= g_restartFrames.load(std::memory_order_relaxed)
        && nowMs() >= self->m_restartAt.load(std::memory_order_relaxed);
    if ((self->uncopied() >= kBackgroundFrames || restartDue) && self->retryDue() && !self->m_wanted.exchange(true))
        self->wakeForCommit();
    return SQLITE_OK;
}

void ZantoSqlCheckpointer::wakeForCommit()
{
    if (t_holdingWakes > 0) {
        if (!t_heldWakes.contains(m_path))
            t_heldWakes.append(m_path);
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_wake.notify_one();
}

void ZantoSqlCheckpointer::holdWakes()
{
    ++t_holdingWakes;
}

int ZantoSqlCheckpointer::heldWakes()
{
    return int(t_heldWakes.size());
}

void ZantoSqlCheckpointer::releaseWakes()
{
    if (--t_holdingWakes > 0)
        return;
    // By path: a checkpointer whose connections closed meanwhile is gone.
    for (const QString &path : std::exchange(t_heldWakes, {})) {
        if (const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = g_registry.find(path))
            checkpointer->wakeForCommit();
    }
}

int ZantoSqlCheckpointer::uncopied() const
{
    const int frames = m_frames.load(std::memory_order_relaxed);
    const int copied = m_copied.load(std::memory_order_relaxed);
    return frames < copied ? frames : frames - copied; // fewer: the WAL started again
}

void ZantoSqlCheckpointer::run()
{
    t_checkpointThread = true;
    // A connection of its own, so that a copy never waits for the lock of
    // the connection the managers share, nor holds it.
    sqlite3 *db = nullptr;
    for (;;) {
        // The commits stopped a while ago: a moment for the WAL's upkeep.
        bool quiet = false;
        {
            std::unique_lock lock(m_mutex);
            if (m_refused.load()) {
                // No commit wakes the thread while writes are refused: it
                // tries again by itself when the retry is due.
                m_wake.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(50, m_retryAt.load() - nowMs())),
                                [this] { return m_stopping; });
            } else if ((uncopied() > 0 || m_startAgainWanted.load()) && m_frames.load() != m_burstEndFrames
                       && retryDue()) {
                // Frames left when the commits stopped are copied once the
                // burst ended, and the WAL starts again (also when a pass
                // during the burst copied its last frames).
                const int frames = m_frames.load();
                if (!m_wake.wait_for(lock, std::chrono::milliseconds(kBurstEndMs),
                                     [this] { return m_wanted.load() || m_refused.load() || m_stopping; })) {
                    m_burstEndFrames = frames;
                    quiet = true;
                }
            } else if (m_shrinkWanted.load()) {
                quiet = !m_wake.wait_for(lock, std::chrono::milliseconds(kBurstEndMs),
                                         [this] { return m_wanted.load() || m_refused.load() || m_stopping; });
            } else {
                m_settled = true;
                m_wake.wait(lock, [this] { return m_wanted.load() || m_refused.load() || m_stopping; });
                m_settled = false;
            }
            if (m_stopping)
                break;
            if (m_refused.load() && !m_wanted.load() && !retryDue())
                continue;
        }
        if (!db) {
            const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &db,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX,
                                           ZantoSqlVfs::current());
            if (rc != SQLITE_OK) {
                // The committing connections copy for themselves past the limit.
                ZCLOG_WARN(lcZantoSql).noquote() << "checkpoint connection failed:" << m_path << rc;
                sqlite3_close(db);
                db = nullptr;
                m_wanted = false;
                continue;
            }
            // A connection opens the WAL with its first read; until then
            // a checkpoint does nothing.
            sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            // Its own writes (the steps that cut the WAL back) change
            // nothing that needs a sync while they hold the writers off.
            sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        }
        checkpoint(db);
        if (quiet)
            shrink(db);
        m_wanted = false;
        if (m_failing.load()) {
            // A connection whose copy failed may keep its error: the next
            // try starts on a new one.
            sqlite3_close(db);
            db = nullptr;
        }
    }
    sqlite3_close(db);
}

void ZantoSqlCheckpointer::checkpoint(sqlite3 *db)
{
    int logFrames = 0;
    int copied = 0;
    if (!passOnce(db, &logFrames, &copied))
        return;
    m_copied = copied;
    ++m_completed;
    m_startAgainWanted = copied == logFrames && logFrames > 1;
    if (logFrames >= g_restartFrames.load(std::memory_order_relaxed)) {
        // The passes keep stopping short of a restart (readers that
        // overlap, writers that never hold): the WAL must start again now.
        restart(db);
        return;
    }
    if (logFrames < kQuietFrames)
        return;
    // What the writers added during a pass is about what the next one
    // copies: one more pass leaves a shorter rest, unless the writers are
    // already far past the mark (faster than the copies: the WAL must end
    // now, even if they hold a little longer).
    if (logFrames < kQuietFrames + 2 * kBackgroundFrames) {
        if (!passOnce(db, &logFrames, &copied))
            return;
        m_copied = copied;
        ++m_completed;
    }

    // The bulk is copied; the rest, written meanwhile, is copied while the
    // writers that can wait hold, once the one in flight (if any) has
    // committed and asked. Writers that do not ask (none is streaming) are
    // given a moment.
    const bool held = askWritersToHold();
    const bool done = passOnce(db, &logFrames, &copied);
    if (!done) {
        m_quietWanted = false;
        return;
    }
    m_copied = copied;
    ++m_completed;
    // With every frame copied while the writer held, the WAL starts again
    // here, before it goes on. A writer that did not answer in time may have
    // committed during the copy, past the end it saw: that pass was not
    // quiet.
    if (copied == logFrames && held) {
        ++m_quietPasses;
        startAgain(db, -1);
    }
    m_quietWanted = false;
}

bool ZantoSqlCheckpointer::askWritersToHold()
{
    std::unique_lock lock(m_mutex);
    m_writerHolds = false;
    m_quietWanted = true;
    return m_wake.wait_for(lock, std::chrono::milliseconds(kQuietWaitMs), [this] { return m_writerHolds || m_stopping; })
        && m_writerHolds;
}

bool ZantoSqlCheckpointer::passOnce(sqlite3 *db, int *logFrames, int *copied)
{
    // A passive copy never waits: it copies what no reader still needs, up
    // to the last commit, beside the writers.
    const std::lock_guard lock(m_passMutex);
    observeCheckpoint();
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, logFrames, copied);
    if (rc == SQLITE_OK) {
        noteSuccess();
        // Everything copied: the next write starts the WAL again.
        if (*copied == *logFrames)
            m_refused = false;
    } else if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
        noteFailure(db, rc, "checkpoint");
    }
    return rc == SQLITE_OK;
}

void ZantoSqlCheckpointer::restart(sqlite3 *db)
{
    if (nowMs() < m_restartAt.load())
        return;
    // Writers that can wait hold meanwhile. Each try takes the writers' lock
    // only for a moment and waits for nobody (the connection has no busy
    // handler): when a reader is still on the WAL, or a write is under way,
    // it lets go at once and tries again a millisecond later, for a while.
    askWritersToHold();
    const qint64 patience = nowMs() + kReaderPatienceMs;
    int rc = SQLITE_BUSY;
    int logFrames = 0;
    int copied = 0;
    for (;;) {
        {
            // The restart holds SQLite's write lock while it copies what is
            // left and syncs: in the writer's turn.
            const std::lock_guard lock(m_passMutex);
            if (!withWriterTurn([&] {
                    m_restartTries.fetch_add(1, std::memory_order_relaxed);
                    observeCheckpoint();
                    rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, &logFrames, &copied);
                }))
                rc = SQLITE_BUSY;
        }
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || nowMs() >= patience)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_quietWanted = false;
    if (rc == SQLITE_OK) {
        m_restarted.fetch_add(1, std::memory_order_relaxed);
        m_copied = copied;
        m_restartGapMs = 0;
        noteSuccess();
        m_refused = false;
    } else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        // Readers that stay on older snapshots (a long check): tried again
        // later, by the next commit or the end of the burst, each time a
        // little later, so that writers that can wait are not held most of
        // the time.
        m_copied = copied;
        const int gap = std::min(std::max(kRetryGapMs, 2 * m_restartGapMs.load()), kRetryGapMaxMs);
        m_restartGapMs = gap;
        m_restartAt = nowMs() + gap;
    } else {
        noteFailure(db, rc, "WAL restart");
    }
}

void ZantoSqlCheckpointer::shrink(sqlite3 *db)
{
    // A few steps a wake: the rest a little later.
    constexpr int kMostSteps = 64;
    const QString wal = m_path + u"-wal"_s;
    for (int step = 0; step < kMostSteps; ++step) {
        const qint64 size = QFileInfo(wal).size();
        // A cut that gives way (a reader or a writer on the WAL) is tried
        // again a little later.
        m_shrinkWanted = size > kKeepWalBytes;
        if (m_refused.load())
            return;
        if (!m_shrinkWanted.load()) {
            // The WAL starts again here rather than in the next commit
            // (the GUI thread's, maybe), which would sync its header.
            if (step == 0)
                startAgainHeld(db, -1);
            m_startAgainWanted = false;
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        // A reader still on the WAL keeps it from starting again: no cut.
        if (!startAgainHeld(db, std::max(kKeepWalBytes, size - kShrinkStepBytes)) || QFileInfo(wal).size() >= size)
            return;
        // The writers' turn between two steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool ZantoSqlCheckpointer::startAgainHeld(sqlite3 *db, qint64 limitBytes)
{
    // The step holds SQLite's write lock across the WAL header's sync and
    // the cut: a writer that came meanwhile would sleep in its busy handler
    // for all of it. Writers that can wait (the intake) hold instead.
    askWritersToHold();
    const bool started = startAgain(db, limitBytes);
    m_quietWanted = false;
    return started;
}

bool ZantoSqlCheckpointer::writersAskedToHold(const QString &path)
{
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = g_registry.find(path);
    return checkpointer && checkpointer->m_quietWanted.load();
}

bool ZantoSqlCheckpointer::startAgain(sqlite3 *db, qint64 limitBytes)
{
    const std::lock_guard lock(m_passMutex);
    int logFrames = 0;
    int copied = 0;
    // Only a WAL that is copied whole starts again with the next write; one
    // that holds only such a write of this thread has just started.
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) != SQLITE_OK
        || copied != logFrames || (logFrames <= 1 && limitBytes < 0))
        return false;
    // SQLite cuts the file to the limit (never below what the WAL holds) in
    // the commit that starts the WAL again: this one, in the writer's turn.
    // With no busy handler, a writer of another process under way makes it
    // give way at once.
    const QByteArray limit = "PRAGMA journal_size_limit=" + QByteArray::number(limitBytes);
    if (sqlite3_exec(db, limit.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool committed = false;
    withWriterTurn([&] { committed = writeToStartAgain(db); });
    return committed;
}

bool ZantoSqlCheckpointer::writeToStartAgain(sqlite3 *db)
{
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Writes page 1 as it is.
    sqlite3_stmt *version = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(version) == SQLITE_ROW ? SQLITE_OK : SQLITE_ERROR;
    const QByteArray same =
        "PRAGMA user_version=" + QByteArray::number(rc == SQLITE_OK ? sqlite3_column_int64(version, 0) : 0);
    sqlite3_finalize(version);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, same.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}
