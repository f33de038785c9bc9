#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Group commit for writes that must survive a power cut. Commits run with
// synchronous=NORMAL: the WAL reaches the disk only at checkpoints. A caller
// that has to promise durability (an acknowledgement to the server) asks
// afterSync() once its commit returned; a thread of the file syncs the WAL
// at once when it is free, and the requests that come while it syncs share
// its next sync. It answers them on the application's main thread: nobody
// waits for a sync.
class ZantoSqlWalSyncer
{
public:

    // The syncer of the file `path`, opened under `fullName` (the name
    // SQLite gives the file), started on first use.
    static std::shared_ptr<ZantoSqlWalSyncer> forPath(const QString &path, const QByteArray &fullName);

    ~ZantoSqlWalSyncer();
    ZantoSqlWalSyncer(const ZantoSqlWalSyncer &) = delete;
    ZantoSqlWalSyncer &operator=(const ZantoSqlWalSyncer &) = delete;

    // `done(synced)` runs on the main thread once a sync that began after
    // this call ended: with true, everything committed on the file before
    // the call is on the disk. Without an application object, the sync runs
    // here and `done` is called before this returns.
    void afterSync(std::function<void(bool synced)> done);

    // Syncs taken so far, of this file and of all (tests, benchmarks).
    int syncs() const { return m_syncs.load(); }
    static int totalSyncs();

private:
    ZantoSqlWalSyncer(const QString &path, const QByteArray &fullName);
    void run();
    bool syncOnce();

    const QString m_path;
    const QByteArray m_fullName;
    std::atomic<int> m_syncs{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::function<void(bool)>> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};
