#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/ZantoMessageSearchIndexer_p.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageSearchDataMng.h"
#include "Databases/internal/ZantoSharedConnection.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

// One build: the file it was started on and that file's connection. The
// build never opens a file itself: the shared managers follow the data
// root, and a slice that took the store through them as the root moves
// would open (or create) the new root's file before its set-up ran.
struct Build
{
    quint64 id = 0;
    quint64 generation = 0;
    QString path;
    std::weak_ptr<ZantoSharedConnection> connection;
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
// A failed slice is tried again this much later, a few times.
constexpr int kRetryMs = 2000;
constexpr int kMostFailures = 5;

void run(const Build &build, int rows, int failures);

void post(const Build &build, int rows, int failures)
{
    QThreadPool::globalInstance()->start([build, rows, failures] { run(build, rows, failures); });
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
            // Held for the slice only: once the data root moved on, the
            // reset lets go of the file and the build ends with it.
            const std::shared_ptr<ZantoSharedConnection> open = build.connection.lock();
            if (!open || build.generation != ZantoDatabaseQueue::generation() || !isCurrent(build)) {
                stop(build);
                return;
            }
            // Received messages and the store's own upkeep go first.
            wait = ZantoDatabaseQueue::writesShouldWait(build.path);
            if (!wait) {
                beforeSlice();
                QElapsedTimer slice;
                slice.start();
                // A manager of this file alone: while `open` lives, the file's
                // one connection is that one.
                ZantoMessageSearchDataMng store(build.path);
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

} // namespace

void ZantoMessageSearchIndexer::start(const std::shared_ptr<ZantoDatabaseQueue> &queue)
{
    if (!queue)
        return;
    // The generation first: a host that moves the data root sets the new
    // path before it moves the generation on, so a file that is still the
    // data root's here belongs to this generation or to none.
    const quint64 generation = ZantoDatabaseQueue::generation();
    if (queue->path() != ZantoDatabaseQueue::defaultPath())
        return;
    Build build;
    {
        const std::lock_guard lock(g_buildMutex);
        // One build per file: a second start while it runs does nothing,
        // unless the connection it works on was let go meanwhile (it then
        // ends at its next slice).
        if (g_current.id != 0 && g_current.generation == generation && g_current.path == queue->path()
            && !g_current.connection.expired())
            return;
        build = Build{++g_lastId, generation, queue->path(), queue->connection().weak_from_this()};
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
