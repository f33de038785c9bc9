#pragma once

#include "Databases/internal/ZantoSharedConnection.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlTransaction.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

// A manager's handle on the process's connections to a database file
// (ZantoSharedConnection): writes, and the plain run, on the one writer
// connection, which the caller's thread holds while it runs the block, as a
// synchronous serial queue would; reads (inReader) on a read connection of
// the caller's role, side by side with the writer and other readers.
//
// Calls nest across managers on one thread: a block may call another
// manager; inside a write, that manager works on the same connection, and a
// write inside another write becomes part of it (a savepoint), so the outer
// transaction commits or rolls back all of it. A call that arrives on the thread that is already
// inside this same handle (a nested call on the same manager) is refused
// with a log line.
class QObject;

class ZantoDatabaseQueue
{
    class Entry;

public:
    // A handle on the file's connection, opened when missing; null when the
    // file cannot be opened (`openError`, optional, says why: SQLITE_BUSY
    // when another process holds it).
    static std::shared_ptr<ZantoDatabaseQueue> create(const QString &path, int *openError = nullptr);
    ~ZantoDatabaseQueue();
    ZantoDatabaseQueue(const ZantoDatabaseQueue &) = delete;
    ZantoDatabaseQueue &operator=(const ZantoDatabaseQueue &) = delete;

    const QString &path() const { return m_connection->path(); }

    // A read: `block(db)` on a read connection of the caller's role (the
    // GUI thread's own, or a background one), which never waits for the
    // writer, a checkpoint or another reader; on the writer when this thread
    // is inside a write of the file (it then sees that write). Refused as
    // inDatabase(); during a repair as inDatabase() (other threads wait for
    // its end). false when refused or nothing could read.
    template<typename Block>
    bool inReader(Block &&block)
    {
        if (!enter())
            return false;
        const bool ran = m_connection->read([&block](ZantoSqlDatabase &db) { block(db); });
        leave();
        return ran;
    }

    // The plain run on the writer connection (the file's set-up, tools,
    // tests). false when the call was refused. During a repair of
    // the file, on the GUI thread, the block runs at once on a read-only
    // connection of the file instead of waiting (false when that cannot be
    // opened; a read that meets a lock there fails).
    template<typename Block>
    bool inDatabase(Block &&block)
    {
        Entry entry(*this);
        if (entry.repairing())
            return m_connection->readWhileRepairing([&block](ZantoSqlDatabase &db) { block(db); });
        if (!entry.entered())
            return false;
        block(m_connection->db());
        return true;
    }

    // The transaction run: block(db, rollback) inside BEGIN EXCLUSIVE (a
    // savepoint inside a transaction already open on this thread). It
    // commits unless the block sets `rollback`. Answers true only when it
    // committed (released, for a savepoint). Refused, without waiting, on
    // the GUI thread during a repair of the file (writeOrQueue() waits in a
    // queue instead).
    template<typename Block>
    bool inTransaction(Block &&block)
    {
        return transact(std::forward<Block>(block), nullptr);
    }

    // The transaction run with its commit made on the file's commit thread,
    // so that this thread (the GUI thread) never waits for the WAL's writes:
    // block(db, rollback) runs here inside BEGIN EXCLUSIVE, as for
    // inTransaction(); then the writer passes, with the open transaction,
    // to the commit thread, which commits it (a commit that fails rolls it
    // back) and lets the writer go; no other write comes in between. This
    // thread goes on meanwhile: its next write waits for the commit as it
    // would behind any other, its reads do not wait. `done(committed)` runs
    // on the main thread once the commit is done, unless `context` is gone
    // by then. Inside a write of this thread (a savepoint), or without an
    // application object, it commits here (`done` then runs before this
    // returns when there is no application).
    //
    // Nor does the GUI thread wait for the writer: when another thread holds
    // it (a background step whose commit may wait on a busy disk), nothing
    // runs, the call answers WriterBusy and `whenWriterFree` runs on the main
    // thread once the writer is let go, unless `context` is gone by then.
    // Refused, with `done` never run, when the call is refused as
    // inTransaction() is or nothing was written (BEGIN failed or the block
    // set `rollback`).
    enum class Handed { Committing, Refused, WriterBusy };
    template<typename Block>
    Handed inTransactionCommittingElsewhere(Block &&block, const QObject *context,
                                            std::function<void(bool committed)> done,
                                            std::function<void()> whenWriterFree)
    {
        Entry entry(*this, context, std::move(whenWriterFree));
        if (entry.writerBusy())
            return Handed::WriterBusy;
        return transactIn(entry, std::forward<Block>(block), nullptr,
                          [&](Entry &entered, std::shared_ptr<ZantoSqlTransaction> transaction) {
                              commitElsewhere(entered, std::move(transaction), context, std::move(done));
                              return true;
                          })
            ? Handed::Committing
            : Handed::Refused;
    }

    // A step of background work (the search index's build and merges): as
    // inTransaction(), but it gives way to the GUI thread. Once that thread
    // waits for the writer, the step's statements stop (SQLITE_INTERRUPT),
    // the step rolls back and lets the writer go, and `gaveWay` says so:
    // the caller tries it again after a pause. The GUI thread thus waits for
    // a background step only as long as the step takes to notice.
    template<typename Block>
    bool inStep(Block &&block, bool *gaveWay)
    {
        *gaveWay = false;
        return transact(std::forward<Block>(block), gaveWay);
    }

    // A write that can wait: `work(db)` runs in the transaction run and
    // answers whether to commit; it must own everything it uses. During a
    // repair of the file (and until what was kept during it ran), on the GUI
    // thread, it is kept in order and run on the GUI thread once the repair
    // ended: the call answers Queued at once, with nothing written yet.
    enum class WriteResult { Committed, Failed, Queued };
    static WriteResult writeOrQueue(const std::shared_ptr<ZantoDatabaseQueue> &queue,
                                    std::function<bool(ZantoSqlDatabase &)> work);

    // The file's connection (the repair marks its run there).
    ZantoSharedConnection &connection() { return *m_connection; }

    // Group commit: `done(synced)` runs on the main thread once the WAL was
    // synced after this call, so that everything committed on the file
    // before it survives a power cut (synced false: the sync failed). On
    // the GUI thread during a repair it waits behind the writes kept then.
    void afterSync(std::function<void(bool synced)> done);

    // The database file of the current data root.
    static QString defaultPath();

    // Whether a writer that can wait (a stream of received messages) should
    // hold its next transaction on `path` for a moment: the store is about
    // to start its log again, which a write now would only delay, or a long
    // job has the connection.
    static bool writesShouldWait(const QString &path = defaultPath());
    // Makes writesShouldWait() say so while a long job holds the file's
    // connection (a damaged store started anew).
    static void holdWriters(const QString &path, bool hold);

    // Bumped by ZantoDatabaseUtil::resetConnections(): shared managers drop
    // their connections and open the file of the current data root again.
    static quint64 generation();
    static void nextGeneration();

private:
    explicit ZantoDatabaseQueue(std::shared_ptr<ZantoSharedConnection> connection);

    void refuseDuringRepair() const;

    // The transaction run; with `gaveWay`, as a step that gives way. Once
    // the block is done, `end(entry, transaction)` ends the transaction
    // (by default it commits here) and answers the call's result.
    template<typename Block>
    bool transact(Block &&block, bool *gaveWay)
    {
        return transact(std::forward<Block>(block), gaveWay,
                        [](Entry &, const std::shared_ptr<ZantoSqlTransaction> &transaction) {
                            return transaction->commit();
                        });
    }
    template<typename Block, typename End>
    bool transact(Block &&block, bool *gaveWay, End &&end)
    {
        Entry entry(*this);
        return transactIn(entry, std::forward<Block>(block), gaveWay, std::forward<End>(end));
    }
    template<typename Block, typename End>
    bool transactIn(Entry &entry, Block &&block, bool *gaveWay, End &&end)
    {
        if (!entry.entered()) {
            if (entry.repairing())
                refuseDuringRepair();
            return false;
        }
        ZantoSqlDatabase &db = m_connection->db();
        auto transaction = std::make_shared<ZantoSqlTransaction>(db, ZantoSqlTransaction::Behavior::Exclusive);
        if (!transaction->isActive())
            return false;
        bool rollback = false;
        {
            const GiveWay giveWay(*this, gaveWay != nullptr);
            block(db, rollback);
            if (gaveWay)
                *gaveWay = giveWay.gaveWay();
        }
        if (rollback || (gaveWay && *gaveWay)) {
            transaction->rollback();
            return false;
        }
        return end(entry, std::move(transaction));
    }
    // Marks this thread inside this handle; false (with the log line) when
    // it is inside already: a nested call on the same manager.
    bool enter();
    void leave();
    bool entered() const;
    // The transaction run of `work` while this thread holds the connection
    // (and is inside this handle); lets both go.
    bool runHeld(const std::function<bool(ZantoSqlDatabase &)> &work);

    // While it lives (and `watch`), the statements of the writer stop once
    // the GUI thread waits for it (not inside a transaction the GUI thread
    // runs itself).
    class GiveWay
    {
    public:
        GiveWay(ZantoDatabaseQueue &queue, bool watch);
        ~GiveWay();
        GiveWay(const GiveWay &) = delete;
        GiveWay &operator=(const GiveWay &) = delete;
        bool gaveWay() const { return m_gaveWay; }

    private:
        static int progress(void *context);
        ZantoDatabaseQueue &m_queue;
        bool m_watching = false;
        bool m_gaveWay = false;
    };

    class Entry
    {
    public:
        // Takes the connection, unless this thread is inside this handle
        // already (refused) or it is the GUI thread during a repair. With
        // `whenFree`, the GUI thread does not wait for a writer that another
        // thread holds: writerBusy() then, and `whenFree` runs on the main
        // thread once it is let go, unless `context` is gone.
        explicit Entry(ZantoDatabaseQueue &queue, const QObject *context = nullptr,
                       std::function<void()> whenFree = {});
        ~Entry();
        bool entered() const { return m_entered; }
        bool repairing() const { return m_repairing; }
        bool writerBusy() const { return m_writerBusy; }
        // The lock went to another thread: it is not let go here.
        void handedOver() { m_handedOver = true; }

    private:
        ZantoDatabaseQueue &m_queue;
        bool m_entered = false;
        bool m_repairing = false;
        bool m_writerBusy = false;
        bool m_handedOver = false;
    };

    // The end of inTransactionCommittingElsewhere(): `transaction` committed
    // on the commit thread, with the lock `entry` holds.
    void commitElsewhere(Entry &entry, std::shared_ptr<ZantoSqlTransaction> transaction, const QObject *context,
                         std::function<void(bool)> done);

    std::shared_ptr<ZantoSharedConnection> m_connection;
};
