#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/ZantoMessageSearchIndexer_p.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageSearchDataMng.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Databases/internal/ZantoSqlInterrupt.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>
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
// them faster than the merges asked for by received messages go, and a level
// left to fill up is merged whole by the slice that fills it. False when the
// build must stop; a failed step is left to a later merge.
bool mergeAfterSlice(const Build &build, const QElapsedTimer &task)
{
    for (;;) {
        std::optional<bool> merged;
        {
            const std::shared_ptr<ZantoSharedConnection> open = holdFile(build.file);
            if (!open || !isCurrent(build))
                return false;
            if (ZantoDatabaseQueue::writesShouldWait(build.file.path))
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
            wait = ZantoDatabaseQueue::writesShouldWait(build.file.path);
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

std::mutex g_mergeMutex;
// A task has the merge; a request came since it last looked; the file of
// the latest request.
bool g_merging = false;
bool g_mergeWanted = false;
FileRef g_mergeTarget;

void runMerge(const FileRef &target, int failures);

void postMerge(const FileRef &target, int failures)
{
    QThreadPool::globalInstance()->start([target, failures] { runMerge(target, failures); });
}

// With g_mergeMutex held: a task for the latest request.
void takeMergeLocked()
{
    g_merging = true;
    g_mergeWanted = false;
    postMerge(g_mergeTarget, 0);
}

void requestMerge(const FileRef &target)
{
    const std::lock_guard lock(g_mergeMutex);
    g_mergeTarget = target;
    g_mergeWanted = true;
    if (!g_merging)
        takeMergeLocked();
}

void runMerge(const FileRef &target, int failures)
{
    QElapsedTimer task;
    task.start();
    bool more = true;
    while (more) {
        if (task.elapsed() >= kTaskMs) {
            // The pool's thread is given back; a new task goes on.
            postMerge(target, failures);
            return;
        }
        bool wait = false;
        std::optional<bool> merged;
        {
            const std::shared_ptr<ZantoSharedConnection> open = holdFile(target);
            if (!open)
                break;
            wait = ZantoDatabaseQueue::writesShouldWait(target.path);
            if (!wait) {
                ZantoMessageSearchDataMng store(target.path);
                merged = store.mergeSearchIndex(ZantoMessageSearchIndexer::kMergePages);
            }
        }
        if (wait) {
            QThread::msleep(50);
            continue;
        }
        if (!merged) {
            if (++failures >= kMostFailures) {
                ZLOG_WARN(u"merging the search index failed: tried again after the next write"_s);
                break;
            }
            QThread::msleep(kRetryMs);
            continue;
        }
        failures = 0;
        {
            const std::lock_guard lock(g_mergeMutex);
            const bool asked = std::exchange(g_mergeWanted, false);
            if (asked && (g_mergeTarget.path != target.path || g_mergeTarget.generation != target.generation)) {
                // Another file's turn.
                g_mergeWanted = true;
                break;
            }
            more = *merged || asked;
        }
        if (more)
            QThread::msleep(ZantoMessageSearchIndexer::kMergePauseMs);
    }
    const std::lock_guard lock(g_mergeMutex);
    g_merging = false;
    // A request that came meanwhile found the merge taken.
    if (g_mergeWanted)
        takeMergeLocked();
}

} // namespace

void ZantoMessageSearchIndexer::merge(const std::shared_ptr<ZantoDatabaseQueue> &queue)
{
    if (const std::optional<FileRef> file = dataRootFile(queue))
        requestMerge(*file);
}

bool ZantoMessageSearchIndexer::isMerging()
{
    const std::lock_guard lock(g_mergeMutex);
    return g_merging;
}

void ZantoMessageSearchIndexer::start(const std::shared_ptr<ZantoDatabaseQueue> &queue)
{
    const std::optional<FileRef> file = dataRootFile(queue);
    if (!file)
        return;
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
