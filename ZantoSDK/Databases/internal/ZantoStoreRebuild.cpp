/*
 * Rebuilds a store whose schema pages are damaged by reading its pages one by one and passing the
 * rows they yield to ZantoStoreRepair. A mutex-guarded count per path marks a store as being
 * rebuilt while any Running guard lives, and running() reads it. start() takes a guard before
 * queuing the work and run() takes its own, so the path counts as running with no gap between the
 * two. When no page can be read, the path goes into a set that foundNothing() empties as it
 * answers.
 */
#include "Databases/internal/ZantoStoreRebuild.h"

#include "Core/ZantoLog.h"
#include "Databases/internal/ZantoSqlPageReader.h"
#include "Databases/internal/ZantoSqlPageSalvage.h"
#include "Databases/internal/ZantoSqlRaw.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QMutex>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>

#include <sqlite3.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QMutex g_runningMutex;
// Live Running guards per path; a path is removed rather than left at zero, so contains() means at
// least one guard.
QHash<QString, int> g_running;
// Stores whose rebuild found not one page readable.
QSet<QString> g_foundNothing;

// The path is the rebuild's while this lives (a rebuild started and run
// count once).
class Running
{
public:
    explicit Running(const QString &path)
        : m_path(path)
    {
        QMutexLocker lock(&g_runningMutex);
        // value() gives 0 for an absent path, so the first guard stores 1.
        g_running.insert(path, g_running.value(path) + 1);
    }
    ~Running()
    {
        QMutexLocker lock(&g_runningMutex);
        // Removing the entry instead of storing 0 is what turns running() false.
        if (g_running.value(m_path) <= 1)
            g_running.remove(m_path);
        else
            g_running.insert(m_path, g_running.value(m_path) - 1);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    QString m_path;
};

bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ZLOG_WARN(u"store rebuild: %1 in: %2"_s.arg(QString::fromUtf8(error ? error : sqlite3_errstr(rc)),
                                                    QString::fromUtf8(sql)));
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

} // namespace

bool ZantoStoreRebuild::running(const QString &path)
{
    QMutexLocker lock(&g_runningMutex);
    return g_running.contains(path);
}

bool ZantoStoreRebuild::foundNothing(const QString &path)
{
    QMutexLocker lock(&g_runningMutex);
    // remove() returns whether the path was present, so each rebuild that found nothing answers
    // true only once.
    return g_foundNothing.remove(path);
}

bool ZantoStoreRebuild::readable(const QString &path)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, ZantoSqlVfs::current());
    // Wrapped before the result check because sqlite3_open_v2 can hand back a handle even when it
    // fails.
    const ZantoSqlRawConnection db(raw);
    if (rc != SQLITE_OK)
        return false;
    sqlite3_extended_result_codes(db.get(), 1);
    // Taking the file reads its header; the schema is not read.
    if (!exec(db.get(), "PRAGMA checksum_verification=OFF"))
        return false;
    // Taking the write lock and rolling back at once tests that SQLite accepts the header without
    // changing the file.
    if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return true;
    }
    // A lock refused for any reason but damage, such as a busy file, still counts as readable.
    return !ZantoSqlVfs::isDamage(sqlite3_extended_errcode(db.get()));
}

void ZantoStoreRebuild::start(const QString &path, const QString &detail, const QStringList &scripts, int version,
                              Done done)
{
    // Made on the calling thread, so running() is already true before the task is queued.
    auto running = std::make_shared<Running>(path);
    QThreadPool::globalInstance()->start([path, detail, scripts, version, done = std::move(done), running]() mutable {
        bool unreadable = false;
        const ZantoStoreRepair::Outcome outcome = run(path, detail, scripts, version, &unreadable);
        // Released before done runs, so the callback already sees running() false.
        running.reset();
        if (done)
            done(outcome, unreadable);
    });
}

ZantoStoreRepair::Outcome ZantoStoreRebuild::run(const QString &path, const QString &detail,
                                                 const QStringList &scripts, int version, bool *unreadable)
{
    const Running mine(path);
    ZantoStoreRepair::Outcome failed;
    if (unreadable)
        *unreadable = false;
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, ZantoSqlVfs::current());
    const ZantoSqlRawConnection live(raw);
    if (rc != SQLITE_OK)
        return failed;
    sqlite3_extended_result_codes(live.get(), 1);
    const auto nothingToRead = [&] {
        ZLOG_ERROR(u"store rebuild: not one page of %1 can be read as a page of a store"_s.arg(path));
        if (unreadable)
            *unreadable = true;
        QMutexLocker lock(&g_runningMutex);
        g_foundNothing.insert(path);
        return failed;
    };
    // The pages are read as they are and judged by their checksums here;
    // a transaction holds the file (and opens its WAL) while they are.
    if (!exec(live.get(), "PRAGMA checksum_verification=OFF"))
        return failed;
    // A BEGIN refused as damage means no page can be taken; any other refusal leaves the file for
    // a later try.
    if (!exec(live.get(), "BEGIN IMMEDIATE"))
        return ZantoSqlVfs::isDamage(sqlite3_extended_errcode(live.get())) ? nothingToRead() : failed;
    const ZantoSqlPageReader pages(live.get());
    if (!pages.isValid())
        return nothingToRead();
    ZantoSqlPageSalvage salvage(pages);
    const bool scanned = salvage.scan();
    // Releases the file whether or not the scan succeeded.
    exec(live.get(), "COMMIT");
    if (!scanned) {
        ZLOG_ERROR(u"store rebuild: reading the pages of %1 kept failing (not damage): left as it is"_s.arg(path));
        return failed;
    }
    // A scan that finished but found no tree page is treated as nothing readable.
    if (salvage.treePages() == 0)
        return nothingToRead();
    // false for copyOpens: the copy kept aside has the damaged schema, so the notice says SQLite's
    // tools cannot read it.
    return ZantoStoreRepair::run(live.get(), path, pages.pageSize(), detail, scripts, version,
                                 [&salvage](sqlite3 *to, QHash<QString, ZantoSqlSalvage::Count> *byTable) {
                                     return salvage.carry(to, ZantoStoreRepair::carriedTables(), byTable);
                                 },
                                 false);
}
