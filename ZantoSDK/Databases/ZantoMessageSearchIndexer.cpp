#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/ZantoMessageSearchIndexer_p.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageSearchDataMng.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlInterrupt.h"
#include "Platform/MainQueue.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

std::mutex g_hookMutex;
std::function<void()> g_beforeSlice;

void beforeSlice()
{
    std::function<void()> hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_beforeSlice;
    }
    if (hook)
        hook();
}

// The data root's file that work in the background was asked for, and that
// file's connection. The work never opens a file itself: the shared managers
// follow the data root, and a step that took the store through them as the
// root moves would open (or create) the new root's file before its set-up
// ran.
struct FileRef
{
    quint64 generation = 0;
    QString path;
    std::weak_ptr<ZantoSharedConnection> connection;
};

// The file's connection, held for one step; null once the data root moved
// on, the reset let go of the file or the application quits (the work then
// ends: the next start goes on with it).
std::shared_ptr<ZantoSharedConnection> holdFile(const FileRef &file)
{
    if (ZantoSqlInterrupt::quitting())
        return nullptr;
    std::shared_ptr<ZantoSharedConnection> open = file.connection.lock();
    if (!open || file.generation != ZantoDatabaseQueue::generation())
        return nullptr;
    return open;
}

// `queue`'s file, when it is the data root's. The generation is read first:
// a host that moves the data root sets the new path before it moves the
// generation on, so a file that is still the data root's here belongs to
// this generation or to none.
std::optional<FileRef> dataRootFile(const std::shared_ptr<ZantoDatabaseQueue> &queue)
{
    if (!queue)
        return std::nullopt;
    const quint64 generation = ZantoDatabaseQueue::generation();
    if (queue->path() != ZantoDatabaseQueue::defaultPath())
        return std::nullopt;
    return FileRef{generation, queue->path(), queue->connection().weak_from_this()};
}

struct Build
{
    quint64 id = 0;
    FileRef file;
};

std::mutex g_buildMutex;
// The build under way; id 0 when none is.
Build g_current;
quint64 g_lastId = 0;

bool isCurrent(const Build &build)
{
    const std::lock_guard lock(g_buildMutex);
    return g_current.id == build.id;
}

void stop(const Build &build)
{
    const std::lock_guard lock(g_buildMutex);
    if (g_current.id == build.id)
        g_current = Build();
}

// A pool thread is given back after this long; the build goes on in a new
// task, so that it never holds a thread of the shared pool for minutes.
constexpr qint64 kTaskMs = 250;
constexpr int kFirstSliceRows = 200;
constexpr int kMostSliceRows = 5000;
// Pages one merge step of the build writes (about 1 KB each): about a
// slice's time.
constexpr int kBuildMergePages = 200;
// A failed slice or merge step is tried again this much later, a few times.
constexpr int kRetryMs = 2000;
constexpr int kMostFailures = 5;

void run(const Build &build, int rows, int failures);

void post(const Build &build, int rows, int failures)
{
    QThreadPool::globalInstance()->start([build, rows, failures] { run(build, rows, failures); });
}

// The segments the build's slices add are merged by the build itself, a
// step at a time with a pause after each: slices of thousands of rows add
// them faster than the upkeep's merges go, and a level left to fill up is
// merged whole by the slice that fills it. False when the build must stop;
// a failed step is left to a later merge.
bool mergeAfterSlice(const Build &build, const QElapsedTimer &task)
{
    for (;;) {
        std::optional<bool> merged;
        {
            const std::shared_ptr<ZantoSharedConnection> open = holdFile(build.file);
            if (!open || !isCurrent(build))
                return false;
            if (ZantoDatabaseQueue::writesShouldWait(build.file.path)
                || ZantoSqlCheckpointer::walPinned(build.file.path))
                return true;
            ZantoMessageSearchDataMng store(build.file.path);
            merged = store.mergeSearchIndex(kBuildMergePages);
        }
        if (!merged || !*merged || task.elapsed() >= kTaskMs)
            return true;
        QThread::msleep(ZantoMessageSearchIndexer::kPauseMs);
    }
}

void run(const Build &build, int rows, int failures)
{
    QElapsedTimer task;
    task.start();
    while (task.elapsed() < kTaskMs) {
        bool wait = false;
        std::optional<bool> left;
        qint64 spent = 0;
        {
            const std::shared_ptr<ZantoSharedConnection> open = holdFile(build.file);
            if (!open || !isCurrent(build)) {
                stop(build);
                return;
            }
            // Received messages and the store's own upkeep go first.
            wait = ZantoDatabaseQueue::writesShouldWait(build.file.path)
                || ZantoSqlCheckpointer::walPinned(build.file.path);
            if (!wait) {
                beforeSlice();
                QElapsedTimer slice;
                slice.start();
                // A manager of this file alone: while `open` lives, the file's
                // one connection is that one.
                ZantoMessageSearchDataMng store(build.file.path);
                left = store.buildSearchIndexSlice(rows);
                spent = slice.elapsed();
            }
        }
        if (wait) {
            QThread::msleep(50);
            continue;
        }
        if (!left) {
            if (++failures >= kMostFailures) {
                ZLOG_WARN(u"the search index could not be built: tried again at the next start"_s);
                stop(build);
                return;
            }
            QThread::msleep(kRetryMs);
            continue;
        }
        failures = 0;
        if (!mergeAfterSlice(build, task)) {
            stop(build);
            return;
        }
        if (!*left) {
            ZLOG_DEBUG(u"the search index holds every stored message"_s);
            stop(build);
            return;
        }
        // Slices sized by what the last one took.
        if (spent < ZantoMessageSearchIndexer::kSliceMs / 2)
            rows = qMin(kMostSliceRows, rows * 2);
        else if (spent > ZantoMessageSearchIndexer::kSliceMs * 2)
            rows = qMax(16, rows / 2);
        QThread::msleep(ZantoMessageSearchIndexer::kPauseMs);
    }
    post(build, rows, failures);
}

std::mutex g_upkeepMutex;
// A task has the upkeep; a request came since it last looked; the file of
// the latest request.
bool g_upkeep = false;
bool g_upkeepWanted = false;
FileRef g_upkeepTarget;

// Processor time of the calling thread, in ms: what a step costs, whatever
// the machine's load adds to its wall time.
qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A step's size from what the last one cost: doubled while it costs under
// half the aim, halved while it costs over twice the aim.
int resized(int size, qint64 spentMs, int least, int most)
{
    if (spentMs < ZantoMessageSearchIndexer::kSliceMs / 2)
        return qMin(most, size * 2);
    if (spentMs > ZantoMessageSearchIndexer::kSliceMs * 2)
        return qMax(least, size / 2);
    return size;
}

// Pages one merge step of the upkeep writes at most (about 1 KB each).
constexpr int kMostMergePages = 1000;

// Where an upkeep task is, carried over to the next task.
struct Upkeep
{
    int rows = kFirstSliceRows;
    int mergePages = ZantoMessageSearchIndexer::kMergePages;
    int failures = 0;
    // Segments were added: they are merged before more is written. Also at
    // first: a store may come with a level left full (an earlier version
    // merged in the writes), which the next segment written would have
    // merged whole, in one step.
    bool merge = true;
    // The pause while the GUI thread wants the file, longer each time.
    int waitMs = 0;
};

// After the upkeep gave up on failures: when it tries again by itself, the
// first time and at the longest; how often it gave up in a row.
constexpr int kFirstLaterS = 30;
constexpr int kLongestLaterS = 600;
std::atomic<int> g_upkeepGaveUp{0};

// The pause after a step that found the GUI thread wanting the file: a
// stream of received messages takes the file slice after slice, and a step
// that tried again at once would only take turns from it.
constexpr int kFirstWaitMs = 10;
constexpr int kLongestWaitMs = 200;

void runUpkeep(const FileRef &target, Upkeep upkeep);

void postUpkeep(const FileRef &target, const Upkeep &upkeep)
{
    QThreadPool::globalInstance()->start([target, upkeep] { runUpkeep(target, upkeep); });
}

// With g_upkeepMutex held: a task for the latest request.
void takeUpkeepLocked()
{
    g_upkeep = true;
    g_upkeepWanted = false;
    postUpkeep(g_upkeepTarget, Upkeep());
}

void requestUpkeep(const FileRef &target)
{
    const std::lock_guard lock(g_upkeepMutex);
    g_upkeepTarget = target;
    g_upkeepWanted = true;
    if (!g_upkeep)
        takeUpkeepLocked();
}

// Whether a request came since the last look, for this file (a request for
// another file is left for the next task).
bool askedAgain(const FileRef &target)
{
    const std::lock_guard lock(g_upkeepMutex);
    if (!std::exchange(g_upkeepWanted, false))
        return false;
    if (g_upkeepTarget.path != target.path || g_upkeepTarget.generation != target.generation) {
        g_upkeepWanted = true;
        return false;
    }
    return true;
}

// Steps in turn: a follow step writes what waits for the index, a batch of
// messages at a time (sized by what the last step took); once it added
// segments, merge steps until no level holds several, and only then the
// next follow step, so that segments never pile up into a merge of a whole
// level. Ends when nothing waits and nothing was asked since.
void runUpkeep(const FileRef &target, Upkeep upkeep)
{
    QElapsedTimer task;
    task.start();
    for (;;) {
        if (task.elapsed() >= kTaskMs) {
            // The pool's thread is given back; a new task goes on.
            postUpkeep(target, upkeep);
            return;
        }
        bool wait = false;
        bool failed = false;
        bool gaveWay = false;
        std::optional<ZantoMessageSearchDataMng::FollowStep> followed;
        std::optional<bool> merged;
        qint64 spent = 0;
        {
            const std::shared_ptr<ZantoSharedConnection> open = holdFile(target);
            if (!open)
                break;
            // Received messages and the store's own upkeep go first; and
            // while a long read keeps the WAL from being copied back, the
            // room left in it is theirs.
            wait = ZantoDatabaseQueue::writesShouldWait(target.path) || open->guiWaiting()
                || ZantoSqlCheckpointer::walPinned(target.path);
            if (!wait) {
                ZantoMessageSearchDataMng store(target.path);
                const qint64 before = threadCpuMs();
                if (upkeep.merge) {
                    merged = store.mergeSearchIndex(upkeep.mergePages, &gaveWay);
                    failed = !merged;
                } else {
                    followed = store.followSearchIndex(upkeep.rows);
                    failed = !followed;
                    gaveWay = followed && followed->gaveWay;
                }
                spent = threadCpuMs() - before;
            }
        }
        if (wait || gaveWay) {
            upkeep.waitMs = upkeep.waitMs ? qMin(kLongestWaitMs, upkeep.waitMs * 2) : kFirstWaitMs;
            QThread::msleep(upkeep.waitMs);
            continue;
        }
        upkeep.waitMs = 0;
        if (failed) {
            if (++upkeep.failures >= kMostFailures) {
                // Later, less and less often (a store that refuses writes for
                // a while, its log past its bound behind a long read): what
                // waits meanwhile is searched in its own rows.
                const int later = qMin(kLongestLaterS, kFirstLaterS << qMin(g_upkeepGaveUp.fetch_add(1), 8));
                ZLOG_WARN(u"keeping the search index failed: tried again in %1 s or after the next write"_s.arg(later));
                ZantoPlatform::MainQueue::delay(nullptr, later, [target] {
                    if (target.generation == ZantoDatabaseQueue::generation() && !target.connection.expired())
                        requestUpkeep(target);
                });
                break;
            }
            QThread::msleep(kRetryMs);
            continue;
        }
        upkeep.failures = 0;
        g_upkeepGaveUp = 0;
        if (merged) {
            upkeep.merge = *merged;
            if (*merged)
                upkeep.mergePages = resized(upkeep.mergePages, spent, ZantoMessageSearchIndexer::kMergePages,
                                            kMostMergePages);
            QThread::msleep(ZantoMessageSearchIndexer::kMergePauseMs);
            continue;
        }
        upkeep.rows = resized(upkeep.rows, spent, 16, kMostSliceRows);
        upkeep.merge = followed->taken > 0;
        if (!followed->left && !upkeep.merge && !askedAgain(target))
            break;
        QThread::msleep(ZantoMessageSearchIndexer::kPauseMs);
    }
    const std::lock_guard lock(g_upkeepMutex);
    g_upkeep = false;
    // A request that came meanwhile found the upkeep taken.
    if (g_upkeepWanted)
        takeUpkeepLocked();
}

} // namespace

void ZantoMessageSearchIndexer::follow(const std::shared_ptr<ZantoDatabaseQueue> &queue)
{
    if (const std::optional<FileRef> file = dataRootFile(queue))
        requestUpkeep(*file);
}

bool ZantoMessageSearchIndexer::isMerging()
{
    const std::lock_guard lock(g_upkeepMutex);
    return g_upkeep;
}

void ZantoMessageSearchIndexer::start(const std::shared_ptr<ZantoDatabaseQueue> &queue)
{
    const std::optional<FileRef> file = dataRootFile(queue);
    if (!file)
        return;
    // What writes left to the index before the last run ended (a kill) is
    // written now.
    requestUpkeep(*file);
    Build build;
    {
        const std::lock_guard lock(g_buildMutex);
        // One build per file: a second start while it runs does nothing,
        // unless the connection it works on was let go meanwhile (it then
        // ends at its next slice).
        if (g_current.id != 0 && g_current.file.generation == file->generation && g_current.file.path == file->path
            && !g_current.file.connection.expired())
            return;
        build = Build{++g_lastId, *file};
        g_current = build;
    }
    post(build, kFirstSliceRows, 0);
}

bool ZantoMessageSearchIndexer::isRunning()
{
    const std::lock_guard lock(g_buildMutex);
    return g_current.id != 0;
}

void ZantoMessageSearchIndexerTesting::setBeforeSlice(std::function<void()> hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_beforeSlice = std::move(hook);
}
