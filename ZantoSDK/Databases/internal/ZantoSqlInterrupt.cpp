#include "Databases/internal/ZantoSqlInterrupt.h"

#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> g_quitting{false};

// The watched connections; sqlite3_interrupt() is called on them only with
// the mutex held, so none is closed meanwhile.
std::mutex g_mutex;
std::vector<sqlite3 *> g_watched;
const QCoreApplication *g_hooked = nullptr;
std::function<void()> g_hook;

// The VM's steps between two looks at the flag: often enough that a stop
// takes well under a millisecond, rarely enough to cost nothing.
constexpr int kProgressSteps = 1000;

int progress(void *)
{
    std::function<void()> hook;
    {
        const std::lock_guard lock(g_mutex);
        hook = g_hook;
    }
    if (hook)
        hook();
    return g_quitting.load(std::memory_order_acquire) ? 1 : 0;
}

} // namespace

ZantoSqlInterrupt::Watch::Watch(sqlite3 *db)
    : m_db(db)
{
    if (!m_db)
        return;
    sqlite3_progress_handler(m_db, kProgressSteps, &progress, nullptr);
    // A statement that starts after the quit (SQLite clears an interruption
    // when one starts), or one inside a step SQLite does not interrupt,
    // ends at its next read.
    ZantoSqlVfs::stopReadsAtQuit(m_db, true);
    const std::lock_guard lock(g_mutex);
    g_watched.push_back(m_db);
    if (g_quitting.load())
        sqlite3_interrupt(m_db);
}

ZantoSqlInterrupt::Watch::~Watch()
{
    if (!m_db)
        return;
    {
        const std::lock_guard lock(g_mutex);
        const auto it = std::find(g_watched.begin(), g_watched.end(), m_db);
        if (it != g_watched.end())
            g_watched.erase(it);
    }
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    ZantoSqlVfs::stopReadsAtQuit(m_db, false);
}

void ZantoSqlInterrupt::watchApplication()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    {
        const std::lock_guard lock(g_mutex);
        if (g_hooked == app)
            return;
        g_hooked = app;
    }
    g_quitting = false;
    // Post routines run first thing in the application's destructor, before
    // it waits for the thread pool's tasks.
    qAddPostRoutine(&ZantoSqlInterrupt::quitNow);
}

bool ZantoSqlInterrupt::quitting()
{
    return g_quitting.load(std::memory_order_acquire);
}

void ZantoSqlInterrupt::quitNow()
{
    g_quitting.store(true, std::memory_order_release);
    const std::lock_guard lock(g_mutex);
    g_hooked = nullptr;
    for (sqlite3 *db : g_watched)
        sqlite3_interrupt(db);
}

void ZantoSqlInterrupt::setProgressHookForTesting(std::function<void()> hook)
{
    const std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}
