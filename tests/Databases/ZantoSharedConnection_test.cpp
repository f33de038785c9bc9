// The managers share the connections of a file by role: WAL readers never
// wait for a writer, a thread may call a store from inside another store's
// block, readers on other threads cannot make a write fail, and no
// background reader holds up the GUI thread, nor any background write for
// longer than it takes to give way.
#include "FaultFileLayer.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlCommitter.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoStoreSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class SharedConnectionTest : public StoreTestCase
{
protected:
    ZantoMessageDataMng &messages() { return *ZantoMessageDataMng::shareMessageDataMng(); }

    qint64 pageSize(const QString &chatId)
    {
        const auto page = messages().getAllChatMessageByChatId(chatId, QDateTime(), 20, 0, 1);
        return page ? page->size() : -1;
    }
};

// Another connection holds a write open on the message table (it never
// ends while the read runs, on this same thread): the page is read at once,
// as it was before that write.
TEST_F(SharedConnectionTest, PageReadBesideAnOpenWriteDoesNotWait)
{
    ASSERT_TRUE(messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 100)));
    ZantoSqlDatabase writer;
    ASSERT_TRUE(writer.tryOpen(databasePath()));
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(writer.exec("INSERT INTO message (userId, userType, msgId, chatId, sendTime) "
                            "VALUES ('u-me', 1, 'm2', 'c1', 200)"));
    EXPECT_EQ(pageSize(u"c1"_s), 1);
    ASSERT_TRUE(writer.exec("COMMIT"));
    EXPECT_EQ(pageSize(u"c1"_s), 2);
}

// On one thread, inside a manager's block that keeps a read open, another
// manager writes the table being read, and reads what it wrote.
TEST_F(SharedConnectionTest, WriteWhileTheSameThreadHoldsAReadOpen)
{
    ASSERT_TRUE(messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 100)));
    ASSERT_TRUE(messages().updateMessageTable(message(u"m2"_s, u"c1"_s, 101)));
    ZantoMessageDataMng other(databasePath()); // another manager on the same file
    bool wrote = false;
    qint64 seen = -1;
    ASSERT_TRUE(messages().queue()->inDatabase([&](ZantoSqlDatabase &db) {
        ZantoSqlStatement open(db, "SELECT msgId FROM message ORDER BY sendTime");
        ASSERT_TRUE(open.executeStep()); // the read stays open
        wrote = messages().updateMessageTable(message(u"m3"_s, u"c1"_s, 102))
            && other.modifyChatMsgStatus(u"m1"_s, 2, 1);
        const auto page = other.getAllChatMessageByChatId(u"c1"_s, QDateTime(), 20, 0, 1);
        seen = page ? page->size() : -1;
        EXPECT_TRUE(open.executeStep());
    }));
    EXPECT_TRUE(wrote);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE status = 2"_s), 1);
}

// Writes of other managers made inside a write are part of it: rolled back
// with it, committed with it.
TEST_F(SharedConnectionTest, WritesInsideAWriteShareItsTransaction)
{
    const std::shared_ptr<ZantoDatabaseQueue> batch = ZantoDatabaseQueue::create(databasePath());
    ASSERT_TRUE(batch);
    auto chat = std::make_shared<ZantoChatListData>();
    chat->qevUserId = m_user;
    chat->chatId = u"c1"_s;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        bool inner = false;
        const bool committed = batch->inTransaction([&](ZantoSqlDatabase &, bool &rollback) {
            inner = messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 100))
                && ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chat);
            rollback = !keep;
        });
        EXPECT_TRUE(inner);
        EXPECT_EQ(committed, keep);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), keep ? 1 : 0);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatList"_s), keep ? 1 : 0);
    }
}

// Three threads reading pages all the time beside a writer: every write
// succeeds.
TEST_F(SharedConnectionTest, ThreeReadersDoNotDropWrites)
{
    constexpr int kWrites = 200;
    std::atomic<bool> writing{true};
    std::atomic<int> failedReads{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (writing.load()) {
                if (!messages().getAllChatMessageByChatId(u"c1"_s, QDateTime(), 20, 0, 1))
                    ++failedReads;
                ++reads;
            }
        });
    }
    int failedWrites = 0;
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            const QString id = u"m"_s + QString::number(i);
            if (!messages().updateMessageTable(message(id, u"c1"_s, 100 + i)))
                ++failedWrites;
            if (!messages().modifyChatMsgStatus(id, 2, 1))
                ++failedWrites;
        }
        writing = false;
    });
    writer.join();
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(failedReads.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE status = 2"_s), kWrites);
}

// A background read of the store (a search) stops in the middle of its
// statement, holding its snapshot, and a connection of its own (as the
// start-up check's) does the same, until the GUI thread's calls returned;
// the GUI thread meanwhile writes past the mark where the WAL must start
// again, and reads. Its calls return while both still hold: nothing it
// does waits for a background reader, and none of its commits runs a
// checkpoint.
TEST_F(SharedConnectionTest, GuiCallsReturnWhileBackgroundReadersHoldTheirSnapshots)
{
    constexpr int kRestart = 40; // frames: the GUI thread's writes pass it
    ZantoSqlCheckpointer::setLimits(kRestart, ZantoSqlCheckpointer::kRefuseFrames, ZantoSqlCheckpointer::kRetryFirstMs);
    const auto restore = qScopeGuard([] {
        ZantoSqlCheckpointer::setLimits(ZantoSqlCheckpointer::kRestartFrames, ZantoSqlCheckpointer::kRefuseFrames,
                                        ZantoSqlCheckpointer::kRetryFirstMs);
    });
    std::atomic<int> onGuiThread{0};
    const std::thread::id gui = std::this_thread::get_id();
    ZantoSqlCheckpointer::setCheckpointObserverForTesting([&] { onGuiThread += std::this_thread::get_id() == gui; });
    const auto unobserve = qScopeGuard([] { ZantoSqlCheckpointer::setCheckpointObserverForTesting({}); });
    ASSERT_TRUE(messages().updateMessageTable(message(u"m0"_s, u"c1"_s, 100)));
    ASSERT_TRUE(messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 101)));

    // Only reached when the GUI thread waits for them: the test then fails
    // instead of hanging.
    constexpr int kGiveUpMs = 60000;
    std::atomic<bool> guiDone{false};
    std::atomic<int> holding{0};
    std::atomic<int> letGo{0};
    const auto hold = [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement open(db, "SELECT msgId FROM message");
        if (!open.executeStep()) // the read, and its snapshot, begin here
            return;
        ++holding;
        QElapsedTimer waited;
        waited.start();
        while (!guiDone.load() && waited.elapsed() < kGiveUpMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++letGo;
    };
    std::thread search([&] { messages().queue()->inReader(hold); });
    std::thread check([&] {
        ZantoSqlDatabase own;
        if (own.tryOpenReadOnly(databasePath()))
            hold(own);
    });
    const auto join = qScopeGuard([&] {
        guiDone = true;
        search.join();
        check.join();
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load() == 2; }, kGiveUpMs));

    bool wrote = true;
    for (int i = 2; i < 40; ++i) {
        auto m = message(u"m"_s + QString::number(i), u"c1"_s, 100 + i);
        m->extJson = QString(1500, u'x');
        wrote = messages().updateMessageTable(m) && wrote;
    }
    const qint64 seen = pageSize(u"c1"_s);
    const int stillHolding = holding.load() - letGo.load();
    guiDone = true;

    EXPECT_EQ(stillHolding, 2) << "the GUI thread's calls returned only once a background reader let go";
    EXPECT_EQ(onGuiThread.load(), 0) << "a checkpoint ran inside a commit of the GUI thread";
    EXPECT_TRUE(wrote);
    EXPECT_EQ(seen, 20); // a page of the 40 written
    ASSERT_GE(QFileInfo(databasePath() + u"-wal"_s).size(), qint64(kRestart) * 2048);
}

// A step of background work holds the writer in a statement that would run
// for seconds (it has written a row already) when the GUI thread writes:
// the step stops and rolls back, and the GUI thread's write goes through
// while the statement is still far from its end.
TEST_F(SharedConnectionTest, ABackgroundStepGivesWayToTheGuiThreadsWrite)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath());
    ASSERT_TRUE(queue);
    std::atomic<bool> inside{false};
    std::atomic<bool> ended{false};
    bool gaveWay = false;
    bool written = true;
    qint64 counted = 0;
    constexpr qint64 kRows = 200000000; // tens of seconds of the VM
    std::thread step([&] {
        written = ZantoStore::writeStep(queue, &gaveWay, [&](ZantoSqlDatabase &db) {
            ZantoSqlStatement row(db, "INSERT INTO message (userId, userType, msgId, chatId, sendTime) "
                                      "VALUES ('u-me', 1, 'from-the-step', 'c1', 1)");
            if (!row.exec())
                return false;
            inside = true;
            ZantoSqlStatement count(db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                                        "WHERE x < ?1) SELECT count(*) FROM n");
            count.bind(1, kRows);
            if (!count.executeStep())
                return false;
            counted = count.getInt64(0);
            return true;
        });
        ended = true;
    });
    const auto join = qScopeGuard([&] { step.join(); });
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }, kGenerousWaitMs));

    EXPECT_TRUE(messages().updateMessageTable(message(u"from-the-gui"_s, u"c1"_s, 2)));
    ASSERT_TRUE(waitUntil([&] { return ended.load(); }, kGenerousWaitMs));
    EXPECT_TRUE(gaveWay);
    EXPECT_FALSE(written);
    EXPECT_LT(counted, kRows) << "the GUI thread waited for the whole step";
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId = 'from-the-step'"_s), 0);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId = 'from-the-gui'"_s), 1);

    // Unless the GUI thread waits, the step runs to its end.
    EXPECT_TRUE(ZantoStore::writeStep(queue, &gaveWay, [](ZantoSqlDatabase &db) {
        return db.exec("INSERT INTO message (userId, userType, msgId, chatId, sendTime) "
                       "VALUES ('u-me', 1, 'step-again', 'c1', 3)");
    }));
    EXPECT_FALSE(gaveWay);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId = 'step-again'"_s), 1);
}

// Another thread holds the writer (a long write) when the GUI thread asks
// for a sync of what it committed: the call returns at once, and the sync
// is answered while the writer is still held.
TEST_F(SharedConnectionTest, AskingForASyncDoesNotWaitForTheWriter)
{
    ASSERT_TRUE(messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 100)));
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath());
    ASSERT_TRUE(queue);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::atomic<bool> letGo{false};
    std::thread writer([&] {
        queue->inDatabase([&](ZantoSqlDatabase &) {
            holding = true;
            // Only reached when the GUI thread waits for it: the test then
            // fails instead of hanging.
            QDeadlineTimer deadline(kGenerousWaitMs);
            while (!release.load() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        letGo = true;
    });
    const auto join = qScopeGuard([&] {
        release = true;
        writer.join();
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }, kGenerousWaitMs));

    std::optional<bool> synced;
    messages().queue()->afterSync([&](bool ok) { synced = ok; });
    EXPECT_FALSE(letGo.load()) << "asking for the sync waited for the writer";
    EXPECT_TRUE(waitUntil([&] { return synced.has_value(); }, kGenerousWaitMs));
    EXPECT_FALSE(letGo.load()) << "the sync was answered only once the writer was let go";
    EXPECT_EQ(synced, std::optional<bool>(true));
}

// A thread that holds the writer (as the GUI thread for a slice of received
// messages) commits past the mark where the checkpoint worker copies: the
// worker is woken only once the writer is let go, so that it does not take
// the CPU from the thread that others wait for. It copies then.
TEST_F(SharedConnectionTest, TheCheckpointWorkerIsWokenOnceTheWriterIsLetGo)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath());
    ASSERT_TRUE(queue);
    ASSERT_TRUE(waitUntil([&] { return ZantoSqlCheckpointer::settled(databasePath()); }, kGenerousWaitMs));
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = ZantoSqlCheckpointer::forPath(databasePath());
    const int copiesBefore = checkpointer->completed();
    int heldWhileWriting = -1;
    queue->inDatabase([&](ZantoSqlDatabase &db) {
        // Past kBackgroundFrames pages in a few commits.
        const QByteArray text(1500, 'x');
        for (int i = 0; i < ZantoSqlCheckpointer::kBackgroundFrames + 100; ++i) {
            ZantoSqlStatement row(db, "INSERT INTO message (userId, userType, msgId, chatId, sendTime, extJson) "
                                      "VALUES ('u-me', 1, ?1, 'c1', ?2, ?3)");
            row.bind(1, u"m"_s + QString::number(i));
            row.bind(2, qint64(i));
            row.bind(3, QString::fromLatin1(text));
            ASSERT_TRUE(row.exec());
        }
        heldWhileWriting = ZantoSqlCheckpointer::heldWakes();
    });
    EXPECT_EQ(heldWhileWriting, 1) << "a commit woke the checkpoint worker while the writer was held";
    EXPECT_EQ(ZantoSqlCheckpointer::heldWakes(), 0);
    EXPECT_TRUE(waitUntil([&] { return checkpointer->completed() > copiesBefore; }, kGenerousWaitMs));
}

// The GUI thread runs a transaction whose commit it hands to the file's
// commit thread, held there in the WAL's writes: the GUI thread goes on,
// its event loop runs and its reads do not wait (they see the rows not yet
// there); another thread's write waits for the writer, which it gets only
// once the commit is done (it then sees the rows), and no checkpoint wake
// is left held on the GUI thread. The answer comes on the main thread. A
// second such write of the GUI thread is told to come back once the writer
// is free, rather than wait for it.
TEST_F(SharedConnectionTest, AHandedOverCommitKeepsTheWriterUntilItIsDone)
{
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const auto restore = qScopeGuard([] {
        FaultFileLayer::holdCommitWalWrites(false);
        ZantoSqlVfs::setCurrent(nullptr);
    });
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath() + u"-aside"_s);
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->inTransaction([](ZantoSqlDatabase &db, bool &rollback) {
        rollback = !db.exec("CREATE TABLE t (x TEXT)");
    }));
    const auto count = [&queue](const char *x) {
        qint64 n = -1;
        queue->inReader([&](ZantoSqlDatabase &db) {
            ZantoSqlStatement row(db, "SELECT COUNT(*) FROM t WHERE x = ?1");
            row.bind(1, QString::fromLatin1(x));
            if (row.executeStep())
                n = row.getInt64(0);
        });
        return n;
    };

    FaultFileLayer::holdCommitWalWrites(true);
    QObject context;
    std::optional<bool> committed;
    ASSERT_EQ(queue->inTransactionCommittingElsewhere(
                  [](ZantoSqlDatabase &db, bool &rollback) { rollback = !db.exec("INSERT INTO t VALUES ('gui')"); },
                  &context, [&committed](bool ok) { committed = ok; }, [] {}),
              ZantoDatabaseQueue::Handed::Committing);
    EXPECT_EQ(ZantoSqlCheckpointer::heldWakes(), 0);
    ASSERT_TRUE(waitUntil([] { return FaultFileLayer::commitWaitsOnWal(); }, kGenerousWaitMs));

    std::atomic<bool> otherDone{false};
    qint64 seenByOther = -1;
    std::thread other([&] {
        queue->inTransaction([&](ZantoSqlDatabase &db, bool &rollback) {
            ZantoSqlStatement row(db, "SELECT COUNT(*) FROM t WHERE x = 'gui'");
            seenByOther = row.executeStep() ? row.getInt64(0) : -1;
            rollback = !db.exec("INSERT INTO t VALUES ('other')");
        });
        otherDone = true;
    });
    const auto join = qScopeGuard([&] {
        FaultFileLayer::holdCommitWalWrites(false);
        other.join();
    });
    bool ticked = false;
    QTimer::singleShot(0, &context, [&ticked] { ticked = true; });
    ASSERT_TRUE(waitUntil([&] { return ticked; }, kGenerousWaitMs));
    EXPECT_EQ(count("gui"), 0);
    EXPECT_FALSE(committed.has_value());
    EXPECT_FALSE(otherDone.load());
    // The GUI thread's next write that can wait does not wait: it is told
    // once the writer is free, and background steps see it waiting.
    bool writerFree = false;
    EXPECT_EQ(queue->inTransactionCommittingElsewhere([](ZantoSqlDatabase &, bool &) { ADD_FAILURE(); }, &context,
                                                      [](bool) { ADD_FAILURE(); }, [&] { writerFree = true; }),
              ZantoDatabaseQueue::Handed::WriterBusy);
    EXPECT_TRUE(queue->connection().guiWaiting());

    FaultFileLayer::holdCommitWalWrites(false);
    ASSERT_TRUE(waitUntil([&] { return committed.has_value() && otherDone.load() && writerFree; }, kGenerousWaitMs));
    EXPECT_FALSE(queue->connection().guiWaiting());
    EXPECT_EQ(committed, std::optional<bool>(true));
    EXPECT_EQ(seenByOther, 1);
    EXPECT_EQ(count("gui"), 1);
    EXPECT_EQ(count("other"), 1);
}

// The checkpoint thread's step that starts the WAL again holds SQLite's
// write lock across its write and the WAL header's sync, which a busy disk
// can make long. It takes the writer's turn first: a GUI-thread write that
// can wait is told the writer is busy, rather than sleep in SQLite's busy
// handler, and is told again once the step let go.
TEST_F(SharedConnectionTest, AWriteThatCanWaitDoesNotSleepBehindTheCheckpointThread)
{
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const auto restore = qScopeGuard([] {
        FaultFileLayer::holdCheckpointWalWrites(false);
        ZantoSqlVfs::setCurrent(nullptr);
    });
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath() + u"-upkeep"_s);
    ASSERT_TRUE(queue);
    FaultFileLayer::holdCheckpointWalWrites(true);
    // Enough frames to wake the thread: once the writes stop it copies them
    // and starts the WAL again, and its write waits at the gate.
    ASSERT_TRUE(queue->inTransaction([](ZantoSqlDatabase &db, bool &rollback) {
        rollback = !db.exec("CREATE TABLE t (x BLOB)")
            || !db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                        "INSERT INTO t SELECT randomblob(1500) FROM n");
    }));
    ASSERT_TRUE(waitUntil([] { return FaultFileLayer::checkpointWaitsOnWal(); }, kGenerousWaitMs));

    QObject context;
    std::optional<bool> committed;
    bool writerFree = false;
    const auto write = [&] {
        return queue->inTransactionCommittingElsewhere(
            [](ZantoSqlDatabase &db, bool &rollback) { rollback = !db.exec("INSERT INTO t VALUES (x'00')"); },
            &context, [&committed](bool ok) { committed = ok; }, [&writerFree] { writerFree = true; });
    };
    EXPECT_EQ(write(), ZantoDatabaseQueue::Handed::WriterBusy);
    EXPECT_TRUE(queue->connection().guiWaiting());
    EXPECT_FALSE(committed.has_value());

    FaultFileLayer::holdCheckpointWalWrites(false);
    ASSERT_TRUE(waitUntil([&] { return writerFree; }, kGenerousWaitMs));
    EXPECT_FALSE(queue->connection().guiWaiting());
    ASSERT_EQ(write(), ZantoDatabaseQueue::Handed::Committing);
    ASSERT_TRUE(waitUntil([&] { return committed.has_value(); }, kGenerousWaitMs));
    EXPECT_EQ(committed, std::optional<bool>(true));
}

// What the answer of a handed-over commit holds is never let go on the
// commit thread: it may hold the last reference to the file's connection,
// whose end stops that very thread (a self-join: the process aborts).
TEST_F(SharedConnectionTest, AHandedOverCommitsAnswerLetsGoOfNothingOnTheCommitThread)
{
    // A reference that counts where it is let go; a moved-from one holds
    // nothing.
    struct Reference
    {
        explicit Reference(std::shared_ptr<std::atomic<int>> counter)
            : onCommitThread(std::move(counter))
        {
        }
        Reference(const Reference &) = default;
        Reference(Reference &&) noexcept = default;
        ~Reference()
        {
            if (onCommitThread && ZantoSqlCommitter::onCommitThread())
                ++*onCommitThread;
        }
        std::shared_ptr<std::atomic<int>> onCommitThread;
    };
    const auto letGoThere = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath() + u"-answer"_s);
    ASSERT_TRUE(queue);
    QObject context;
    bool answered = false;
    ASSERT_EQ(queue->inTransactionCommittingElsewhere(
                  [](ZantoSqlDatabase &db, bool &rollback) { rollback = !db.exec("CREATE TABLE t (x TEXT)"); },
                  &context, [&answered, held = Reference(letGoThere)](bool) { answered = true; }, [] {}),
              ZantoDatabaseQueue::Handed::Committing);
    ASSERT_TRUE(waitUntil([&] { return answered; }, kGenerousWaitMs));
    // The commit thread ends one job before it takes the next: once the
    // next one answered, the first is gone.
    bool next = false;
    ASSERT_EQ(queue->inTransactionCommittingElsewhere(
                  [](ZantoSqlDatabase &db, bool &rollback) { rollback = !db.exec("INSERT INTO t VALUES ('x')"); },
                  &context, [&next](bool) { next = true; }, [] {}),
              ZantoDatabaseQueue::Handed::Committing);
    ASSERT_TRUE(waitUntil([&] { return next; }, kGenerousWaitMs));
    EXPECT_EQ(letGoThere->load(), 0);
}

} // namespace
