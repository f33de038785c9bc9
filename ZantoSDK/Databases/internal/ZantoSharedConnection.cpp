#include "Databases/internal/ZantoSharedConnection.h"

#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlInterrupt.h"
#include "Databases/internal/ZantoStoreRebuild.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Platform/MainQueue.h"

#include <QtCore/QHash>

#include <sqlite3.h>

#include <unordered_map>

// A read connection; a background one is interrupted when the application
// quits.
struct ZantoSharedConnection::Reader
{
    ZantoSqlDatabase db;
    std::unique_ptr<ZantoSqlInterrupt::Watch> watch; // goes before db closes
};

namespace {

std::mutex g_registryMutex;
std::unordered_map<QString, std::weak_ptr<ZantoSharedConnection>> g_registry;

} // namespace

std::shared_ptr<ZantoSharedConnection> ZantoSharedConnection::forPath(const QString &path, int *openError)
{
    if (openError)
        *openError = SQLITE_OK;
    // Background reads of the store end when the application quits.
    ZantoSqlInterrupt::watchApplication();
    // A store being rebuilt from its pages is the rebuild's until it is done.
    if (ZantoStoreRebuild::running(path)) {
        if (openError)
            *openError = SQLITE_BUSY;
        return nullptr;
    }
    // Held while opening, so that two first users cannot open two
    // connections to one file.
    const std::lock_guard lock(g_registryMutex);
    std::weak_ptr<ZantoSharedConnection> &slot = g_registry[path];
    if (std::shared_ptr<ZantoSharedConnection> open = slot.lock())
        return open;
    std::shared_ptr<ZantoSharedConnection> connection(new ZantoSharedConnection());
    if (!connection->m_db.tryOpen(path)) {
        if (openError)
            *openError = connection->m_db.openError();
        g_registry.erase(path);
        return nullptr;
    }
    slot = connection;
    connection->m_registered = true;
    connection->m_syncer = connection->m_db.walSyncer();
    // Cleared first thing in the destructor: the raw pointer never outlives
    // the connection.
    ZantoSharedConnection *raw = connection.get();
    ZantoSqlCheckpointer::setWriterTurns(path, raw, {[raw] { return raw->tryLock(); }, [raw] { raw->unlock(); }});
    return connection;
}

ZantoSharedConnection::~ZantoSharedConnection()
{
    const QString path = m_db.path();
    // Waits for a checkpoint step that holds a turn.
    if (m_registered)
        ZantoSqlCheckpointer::setWriterTurns(path, this, {});
    // The commits handed over end on the writer first.
    m_committer.reset();
    // Writers that waited for the lock try again, on the connection opened
    // next.
    postWhenFree();
    // The readers first: the writer, closed last, checkpoints the WAL away.
    m_guiReader.reset();
    m_idleReaders.clear();
    m_db.close();
    if (!m_registered) // a failed open, destroyed while the registry is locked
        return;
    const std::lock_guard lock(g_registryMutex);
    const auto it = g_registry.find(path);
    if (it != g_registry.end() && it->second.expired())
        g_registry.erase(it);
}

using namespace Qt::Literals::StringLiterals;

bool ZantoSharedConnection::ownedBySelf() const
{
    return m_depth > 0 && m_owner == std::this_thread::get_id();
}

bool ZantoSharedConnection::gui() const
{
    // The repair's own thread works on the connection itself, wherever it
    // runs.
    return ZantoPlatform::MainQueue::isMainThread() && m_repairThread != std::this_thread::get_id();
}

void ZantoSharedConnection::waitOutRepair(std::unique_lock<std::mutex> &lock)
{
    // Other threads wait for the end of a repair before they queue for the
    // connection, also while the repair lets it go for a moment: what they
    // would write meanwhile would not be in the store the repair puts in
    // place.
    const std::thread::id self = std::this_thread::get_id();
    if (m_repairing && m_repairThread != self && !ZantoPlatform::MainQueue::isMainThread()) {
        ++m_waitingForRepair;
        m_turn.wait(lock, [&] { return !m_repairing; });
        --m_waitingForRepair;
    }
}

int ZantoSharedConnection::waitingForRepair() const
{
    const std::lock_guard lock(m_mutex);
    return m_waitingForRepair;
}

void ZantoSharedConnection::lock()
{
    std::unique_lock lock(m_mutex);
    if (ownedBySelf()) {
        ++m_depth;
        return;
    }
    waitOutRepair(lock);
    takeTurn(lock);
}

bool ZantoSharedConnection::tryLock()
{
    std::unique_lock lock(m_mutex);
    if (ownedBySelf()) {
        ++m_depth;
        return true;
    }
    if (m_repairing || m_serving != m_nextTicket)
        return false;
    takeTurn(lock);
    return true;
}

void ZantoSharedConnection::takeTurn(std::unique_lock<std::mutex> &lock)
{
    const quint64 ticket = m_nextTicket++;
    if (m_serving != ticket) {
        // Background work in steps sees the GUI thread wait and gives way.
        const bool fromGui = gui();
        if (fromGui)
            m_guiWaiting.fetch_add(1, std::memory_order_relaxed);
        m_turn.wait(lock, [&] { return m_serving == ticket; });
        if (fromGui)
            m_guiWaiting.fetch_sub(1, std::memory_order_relaxed);
    }
    m_owner = std::this_thread::get_id();
    m_depth = 1;
    ZantoSqlCheckpointer::holdWakes();
}

void ZantoSharedConnection::unlock()
{
    bool free = false;
    {
        const std::lock_guard lock(m_mutex);
        if (--m_depth > 0)
            return;
        m_owner = std::thread::id();
        ++m_serving;
        free = m_serving == m_nextTicket && !m_whenFree.empty();
    }
    m_turn.notify_all();
    ZantoSqlCheckpointer::releaseWakes();
    if (free)
        postWhenFree();
}

ZantoSharedConnection::Attempt ZantoSharedConnection::lockIfFree(std::function<void()> whenFree)
{
    std::unique_lock lock(m_mutex);
    if (ownedBySelf()) {
        ++m_depth;
        return Attempt::Locked;
    }
    if (!gui()) {
        // Only the GUI thread's event loop hears when the lock is free.
        lock.unlock();
        return lockUnlessRepairing() ? Attempt::Locked : Attempt::Repairing;
    }
    if (m_repairing)
        return Attempt::Repairing;
    if (m_serving == m_nextTicket) {
        takeTurn(lock); // nobody to wait for
        return Attempt::Locked;
    }
    m_whenFree.push_back(std::move(whenFree));
    m_guiWaiting.fetch_add(1, std::memory_order_relaxed);
    return Attempt::Busy;
}

void ZantoSharedConnection::postWhenFree()
{
    std::vector<std::function<void()>> waiting;
    {
        const std::lock_guard lock(m_mutex);
        waiting = std::exchange(m_whenFree, {});
    }
    m_guiWaiting.fetch_sub(int(waiting.size()), std::memory_order_relaxed);
    for (std::function<void()> &work : waiting)
        ZantoPlatform::MainQueue::async(nullptr, std::move(work));
}

bool ZantoSharedConnection::handOver(std::function<void(ZantoSqlDatabase &)> finish)
{
    ZantoSqlCommitter *committer = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (!ownedBySelf() || m_depth != 1)
            return false;
        if (!m_committer)
            m_committer = std::make_unique<ZantoSqlCommitter>();
        committer = m_committer.get();
        // Nobody else's turn comes in between: the lock changes hands
        // without being let go.
        m_owner = committer->id();
    }
    committer->post([this, finish = std::move(finish)] {
        // As takeTurn(): the checkpoint thread the commit wakes waits until
        // the writer is let go.
        ZantoSqlCheckpointer::holdWakes();
        finish(m_db);
        unlock();
    });
    // This thread's hold of the wakes ends with its hold of the lock.
    ZantoSqlCheckpointer::releaseWakes();
    return true;
}

bool ZantoSharedConnection::lockUnlessRepairing()
{
    // Decided with the ticket taken: a repair that begins later takes its
    // turn after this caller's.
    std::unique_lock lock(m_mutex);
    if (ownedBySelf()) {
        ++m_depth;
        return true;
    }
    if (m_repairing && gui())
        return false;
    waitOutRepair(lock);
    takeTurn(lock);
    return true;
}

ZantoSharedConnection::Taken ZantoSharedConnection::lockOrQueue(Later later)
{
    std::unique_lock lock(m_mutex);
    if (ownedBySelf()) {
        ++m_depth;
        return Taken::Locked;
    }
    if ((m_repairing || !m_queued.empty()) && gui()) {
        m_queued.push_back(std::move(later));
        return Taken::Queued;
    }
    waitOutRepair(lock);
    takeTurn(lock);
    return Taken::Locked;
}

bool ZantoSharedConnection::queueDuringRepair(Later later)
{
    std::unique_lock lock(m_mutex);
    if (ownedBySelf())
        return false;
    if ((m_repairing || !m_queued.empty()) && gui()) {
        m_queued.push_back(std::move(later));
        return true;
    }
    waitOutRepair(lock);
    return false;
}

void ZantoSharedConnection::beginRepair()
{
    const std::lock_guard lock(m_mutex);
    m_repairing = true;
    m_repairThread = std::this_thread::get_id();
}

void ZantoSharedConnection::endRepair(bool replaced)
{
    bool posted = false;
    {
        const std::lock_guard lock(m_mutex);
        m_repairing = false;
        m_repairThread = std::thread::id();
        posted = m_runPosted;
        m_runPosted = true;
    }
    m_turn.notify_all();
    if (posted)
        return;
    ZLOG_DEBUG(u"the repair of %1 ended (%2): the writes kept meanwhile run now"_s.arg(
        path(), replaced ? u"changed"_s : u"left as it was"_s));
    const std::weak_ptr<ZantoSharedConnection> weak = weak_from_this();
    ZantoPlatform::MainQueue::async(nullptr, [weak] {
        if (const std::shared_ptr<ZantoSharedConnection> self = weak.lock())
            self->runQueued();
        for (const QString &name : reloadNotifications())
            ZantoCommonUtil::postNotificationName(name);
    });
}

bool ZantoSharedConnection::repairing() const
{
    const std::lock_guard lock(m_mutex);
    return m_repairing;
}

void ZantoSharedConnection::runQueued()
{
    {
        const std::lock_guard reader(m_readerMutex);
        m_reader.close();
        m_readerTried = false;
    }
    for (;;) {
        Later next;
        {
            const std::lock_guard lock(m_mutex);
            if (m_repairing || m_queued.empty()) {
                // Another repair: the rest waits for its end (which posts
                // the next run).
                m_runPosted = false;
                return;
            }
            next = std::move(m_queued.front());
            m_queued.pop_front();
        }
        if (!next()) {
            const std::lock_guard lock(m_mutex);
            m_queued.push_front(std::move(next));
        }
    }
}

bool ZantoSharedConnection::readWhileRepairing(const std::function<void(ZantoSqlDatabase &)> &read)
{
    const std::lock_guard lock(m_readerMutex);
    if (!m_reader.isOpen()) {
        if (m_readerTried)
            return false;
        m_readerTried = true;
        if (!m_reader.tryOpenReadOnly(path())) {
            ZLOG_WARN(u"%1 is being repaired and cannot be read meanwhile: reads find nothing until the end"_s.arg(path()));
            return false;
        }
    }
    read(m_reader);
    return true;
}

const QStringList &ZantoSharedConnection::reloadNotifications()
{
    // The conversation list's and the conversation's own (defined with the
    // screens' layer): without details, each reloads from the store.
    static const QStringList names{u"ZantoChatListChangedNotification"_s, u"ZantoChatChangedNotification"_s};
    return names;
}

bool ZantoSharedConnection::read(const std::function<void(ZantoSqlDatabase &)> &read)
{
    bool gui = false;
    {
        std::unique_lock lock(m_mutex);
        if (ownedBySelf()) {
            ++m_depth;
            lock.unlock();
            read(m_db);
            unlock();
            return true;
        }
        if (m_repairing && this->gui()) {
            lock.unlock();
            return readWhileRepairing(read);
        }
        waitOutRepair(lock);
        gui = this->gui();
    }
    std::unique_ptr<Reader> reader = takeReader(gui);
    if (!reader) {
        // Read as before the roles, on the writer, rather than not at all.
        lock();
        read(m_db);
        unlock();
        return true;
    }
    read(reader->db);
    releaseReader(std::move(reader));
    return true;
}

std::unique_ptr<ZantoSharedConnection::Reader> ZantoSharedConnection::takeReader(bool gui)
{
    // The GUI thread's outermost read takes its own reader; a read nested
    // inside it, and every other thread's, a background one.
    bool own = false;
    {
        const std::lock_guard lock(m_readersMutex);
        if (gui && !m_guiReaderOut) {
            m_guiReaderOut = true;
            if (m_guiReader)
                return std::move(m_guiReader);
            own = true;
        } else if (!m_idleReaders.empty()) {
            std::unique_ptr<Reader> reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<Reader>();
    if (!reader->db.tryOpenReader(path())) {
        const std::lock_guard lock(m_readersMutex);
        if (own)
            m_guiReaderOut = false;
        if (!std::exchange(m_readerOpenFailed, true))
            ZLOG_WARN(u"a read connection of %1 cannot be opened: its reads wait for the writer"_s.arg(path()));
        return nullptr;
    }
    if (!own)
        reader->watch = std::make_unique<ZantoSqlInterrupt::Watch>(reader->db.getHandle());
    return reader;
}

void ZantoSharedConnection::releaseReader(std::unique_ptr<Reader> reader)
{
    std::unique_ptr<Reader> extra;
    {
        const std::lock_guard lock(m_readersMutex);
        if (!reader->watch) {
            m_guiReader = std::move(reader);
            m_guiReaderOut = false;
        } else if (std::ssize(m_idleReaders) < kIdleReaders) {
            m_idleReaders.push_back(std::move(reader));
        } else {
            extra = std::move(reader); // closed outside the lock
        }
    }
}
