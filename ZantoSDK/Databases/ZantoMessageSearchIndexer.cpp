#include "Databases/ZantoMessageSearchIndexer.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageSearchDataMng.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace {

// The generation of the file being indexed; 0 when none is.
std::atomic<quint64> g_running{0};

void stop(quint64 generation)
{
    quint64 expected = generation;
    g_running.compare_exchange_strong(expected, 0);
}

// A pool thread is given back after this long; the build goes on in a new
// task, so that it never holds a thread of the shared pool for minutes.
constexpr qint64 kTaskMs = 250;
constexpr int kFirstSliceRows = 200;
constexpr int kMostSliceRows = 5000;
// A failed slice is tried again this much later, a few times.
constexpr int kRetryMs = 2000;
constexpr int kMostFailures = 5;

void run(quint64 generation, int rows, int failures);

void post(quint64 generation, int rows, int failures)
{
    QThreadPool::globalInstance()->start([generation, rows, failures] { run(generation, rows, failures); });
}

void run(quint64 generation, int rows, int failures)
{
    ZantoMessageSearchDataMng *store = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
    QElapsedTimer task;
    task.start();
    while (task.elapsed() < kTaskMs) {
        if (generation != ZantoDatabaseQueue::generation() || g_running.load() != generation) {
            stop(generation);
            return;
        }
        // Received messages and the store's own upkeep go first.
        if (ZantoDatabaseQueue::writesShouldWait()) {
            QThread::msleep(50);
            continue;
        }
        QElapsedTimer slice;
        slice.start();
        const std::optional<bool> left = store->buildSearchIndexSlice(rows);
        const qint64 spent = slice.elapsed();
        if (!left) {
            if (++failures >= kMostFailures) {
                ZLOG_WARN(u"the search index could not be built: tried again at the next start"_s);
                stop(generation);
                return;
            }
            QThread::msleep(kRetryMs);
            continue;
        }
        failures = 0;
        if (!*left) {
            ZLOG_DEBUG(u"the search index holds every stored message"_s);
            stop(generation);
            return;
        }
        // The slice's rows went into the index as a segment of their own.
        ZantoMessageSearchIndexer::merge();
        // Slices sized by what the last one took.
        if (spent < ZantoMessageSearchIndexer::kSliceMs / 2)
            rows = qMin(kMostSliceRows, rows * 2);
        else if (spent > ZantoMessageSearchIndexer::kSliceMs * 2)
            rows = qMax(16, rows / 2);
        QThread::msleep(ZantoMessageSearchIndexer::kPauseMs);
    }
    post(generation, rows, failures);
}

// The generation of the file being merged; 0 when none is. A request sets
// g_mergeWanted; a task takes it when it starts and after each step, and
// looks at it once more after letting go, so that no request is lost.
std::atomic<quint64> g_merging{0};
std::atomic<bool> g_mergeWanted{false};

void runMerge(quint64 generation, int failures);

void postMerge(quint64 generation, int failures)
{
    QThreadPool::globalInstance()->start([generation, failures] { runMerge(generation, failures); });
}

// Takes the merge for the current file unless a task has it.
void takeMerge()
{
    const quint64 generation = ZantoDatabaseQueue::generation();
    quint64 expected = 0;
    if (g_merging.compare_exchange_strong(expected, generation))
        postMerge(generation, 0);
}

// A request that came while this task still had the merge found it taken.
void letGoOfMerge(quint64 generation)
{
    quint64 expected = generation;
    g_merging.compare_exchange_strong(expected, 0);
    if (g_mergeWanted.load())
        takeMerge();
}

void runMerge(quint64 generation, int failures)
{
    ZantoMessageSearchDataMng *store = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
    QElapsedTimer task;
    task.start();
    bool more = g_mergeWanted.exchange(false);
    while (more && generation == ZantoDatabaseQueue::generation()) {
        if (task.elapsed() >= kTaskMs) {
            // The pool's thread is given back; a new task goes on.
            g_mergeWanted = true;
            postMerge(generation, failures);
            return;
        }
        if (ZantoDatabaseQueue::writesShouldWait()) {
            QThread::msleep(50);
            continue;
        }
        // Writers that can wait (received messages) wait for the step on
        // their own loop instead of on the connection: the GUI thread never
        // blocks on a merge, even one whose thread the system preempts.
        const QString path = ZantoDatabaseQueue::defaultPath();
        ZantoDatabaseQueue::holdWriters(path, true);
        const std::optional<bool> merged = store->mergeSearchIndex(ZantoMessageSearchIndexer::kMergePages);
        ZantoDatabaseQueue::holdWriters(path, false);
        if (!merged) {
            if (++failures >= kMostFailures) {
                ZLOG_WARN(u"merging the search index failed: tried again after the next write"_s);
                break;
            }
            QThread::msleep(kRetryMs);
            continue;
        }
        failures = 0;
        more = g_mergeWanted.exchange(false) || *merged;
        if (more)
            QThread::msleep(ZantoMessageSearchIndexer::kMergePauseMs);
    }
    letGoOfMerge(generation);
}

} // namespace

void ZantoMessageSearchIndexer::merge()
{
    g_mergeWanted = true;
    takeMerge();
}

bool ZantoMessageSearchIndexer::isMerging()
{
    return g_merging.load() != 0;
}

void ZantoMessageSearchIndexer::start()
{
    const quint64 generation = ZantoDatabaseQueue::generation();
    if (g_running.exchange(generation) == generation)
        return;
    post(generation, kFirstSliceRows, 0);
}

bool ZantoMessageSearchIndexer::isRunning()
{
    return g_running.load() != 0;
}
