#include "FaultFileLayer.h"
#include "StoreTestSupport.h"

#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSqlTransaction.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file with one table of rows a page long, and its checkpointer.
class SqlCheckpointerTest : public ZantoTestCase
{
protected:
    void open(const QString &name)
    {
        path = dataRoot() + u'/' + name;
        ASSERT_TRUE(db.tryOpen(path));
        ASSERT_TRUE(db.exec("CREATE TABLE t (body TEXT)"));
        checkpointer = ZantoSqlCheckpointer::forPath(path);
        ZantoSqlStatement pageSize(db, "PRAGMA page_size");
        ASSERT_TRUE(pageSize.executeStep());
        frameBytes = pageSize.getInt64(0) + 24;
    }

    // One commit of about one frame.
    void commitRow()
    {
        ZantoSqlStatement insert(db, "INSERT INTO t (body) VALUES (?)");
        insert.bind(1, QString(1500, u'x'));
        ASSERT_TRUE(insert.exec()) << db.errorCode() << " " << db.errorMessage().toStdString();
        ++rows;
    }

    qint64 walBytes() const { return QFileInfo(path + u"-wal"_s).size(); }

    void expectSound()
    {
        ZantoSqlStatement check(db, "PRAGMA integrity_check");
        ASSERT_TRUE(check.executeStep());
        EXPECT_EQ(check.getText(0), u"ok"_s);
        ZantoSqlStatement count(db, "SELECT COUNT(*) FROM t");
        ASSERT_TRUE(count.executeStep());
        EXPECT_EQ(count.getInt64(0), rows);
    }

    QString path;
    ZantoSqlDatabase db;
    std::shared_ptr<ZantoSqlCheckpointer> checkpointer;
    qint64 frameBytes = 0;
    int rows = 0;
};

// A writer that holds while asked (as the intake does) lets the thread copy
// the rest of the WAL between two of its commits: its next commit starts
// the WAL again.
TEST_F(SqlCheckpointerTest, WalStartsAgainWhileAWriterHolds)
{
    open(u"holding.sqlite"_s);
    qint64 walPeak = 0;
    while (checkpointer->quietPasses() == 0 && rows < 4 * ZantoSqlCheckpointer::kRestartFrames) {
        if (ZantoSqlCheckpointer::restartPending(path)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        commitRow();
        walPeak = std::max(walPeak, walBytes());
    }
    ASSERT_GE(checkpointer->quietPasses(), 1);
    // The quiet was asked for only once the WAL had grown to its mark (how
    // many rows that took depends on the build's speed beside the thread).
    EXPECT_GE(walPeak, 32 + ZantoSqlCheckpointer::kQuietFrames * frameBytes);
    commitRow();

    ZantoSqlStatement wal(db, "PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE(wal.executeStep());
    // One commit's pages (a split may add a few), not the thousands before.
    EXPECT_LE(wal.getInt64(1), 20) << "frames in the WAL after the quiet pass and one commit";
    wal.reset();
    expectSound();
}

// A stream of commits that never holds (no reader anywhere): the thread
// copies beside it, and once the burst ended it copies the rest, so that
// the next commit starts the WAL again. No checkpoint runs on the thread
// that commits.
TEST_F(SqlCheckpointerTest, WalStartsAgainAfterABurstThatNeverHolds)
{
    open(u"checkpoint.sqlite"_s);
    std::atomic<int> onCommitter{0};
    std::atomic<int> elsewhere{0};
    const std::thread::id committer = std::this_thread::get_id();
    ZantoSqlCheckpointer::setCheckpointObserverForTesting(
        [&] { ++(std::this_thread::get_id() == committer ? onCommitter : elsewhere); });
    const auto restore = qScopeGuard([] { ZantoSqlCheckpointer::setCheckpointObserverForTesting({}); });

    for (int i = 0; i < ZantoSqlCheckpointer::kQuietFrames + 2 * ZantoSqlCheckpointer::kBackgroundFrames; ++i)
        commitRow();
    ASSERT_TRUE(waitUntil([&] { return checkpointer->uncopied() == 0; }, 60000));
    commitRow();
    EXPECT_EQ(onCommitter.load(), 0);
    EXPECT_GT(elsewhere.load(), 0);
    EXPECT_GT(checkpointer->completed(), 0);

    ZantoSqlStatement wal(db, "PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE(wal.executeStep());
    EXPECT_LE(wal.getInt64(1), 20) << "frames in the WAL after the burst and one commit";
    wal.reset();
    expectSound();
}

// Readers of other connections that always overlap (a new read begins
// before the previous one ends) keep every passive copy short of the end:
// past its mark the thread starts the WAL again while the writer (one that
// can wait, as the intake) holds, instead of letting it grow with every
// commit. A try that meets a reader of an older snapshot gives way; none
// runs on the committing thread.
TEST_F(SqlCheckpointerTest, WalStopsGrowingWhenReadersAlwaysOverlap)
{
    // A lower mark: the same mechanism in fewer commits.
    constexpr int kRestart = 2000;
    ZantoSqlCheckpointer::setLimits(kRestart, ZantoSqlCheckpointer::kRefuseFrames, ZantoSqlCheckpointer::kRetryFirstMs);
    std::atomic<int> onCommitter{0};
    const std::thread::id committer = std::this_thread::get_id();
    ZantoSqlCheckpointer::setCheckpointObserverForTesting([&] { onCommitter += std::this_thread::get_id() == committer; });
    const auto restore = qScopeGuard([] {
        ZantoSqlCheckpointer::setLimits(ZantoSqlCheckpointer::kRestartFrames, ZantoSqlCheckpointer::kRefuseFrames,
                                        ZantoSqlCheckpointer::kRetryFirstMs);
        ZantoSqlCheckpointer::setCheckpointObserverForTesting({});
    });
    open(u"overlap.sqlite"_s);

    // Two readers hand over: each ends its read only once the other began.
    std::atomic<bool> stop{false};
    std::atomic<int> turn{0};
    const auto reader = [&](int first) {
        sqlite3 *handle = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, ZantoSqlVfs::name());
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM t", -1, &count, nullptr);
        for (int mine = first; !stop.load(); mine += 2) {
            while (turn.load() < mine && !stop.load())
                std::this_thread::yield();
            sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_step(count); // the read begins here
            turn = mine + 1;
            while (turn.load() < mine + 2 && !stop.load())
                std::this_thread::yield();
            sqlite3_reset(count);
            sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(count);
        sqlite3_close(handle);
    };
    std::thread a(reader, 0);
    std::thread b(reader, 1);

    // Until the WAL started again, with a generous end should it never. A
    // try that meets a reader still on an older snapshot (on a loaded
    // machine a reader may wait long to be scheduled and hand over) gives
    // way; past three marks the stream slows to a trickle of commits, each
    // of which lets the thread try again.
    QElapsedTimer waited;
    waited.start();
    for (int i = 0; checkpointer->restarted() == 0 && waited.elapsed() < 120000;) {
        if (ZantoSqlCheckpointer::restartPending(path)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        commitRow();
        if (++i >= 3 * kRestart)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    a.join();
    b.join();

    EXPECT_GE(checkpointer->restarted(), 1);
    EXPECT_EQ(onCommitter.load(), 0);
    expectSound();
}

} // namespace

namespace {

// When every copy of the WAL back into the file fails (the disk refuses the
// writes), the committing connection does not try again on every commit,
// the failure is reported once, and past the limit new writes are refused
// rather than grow the WAL further. Once copies work again, so do writes.
TEST_F(SqlCheckpointerTest, FailingCopiesAreRetriedLessOftenReportedOnceAndCapped)
{
    constexpr int kRestart = 2000;
    constexpr int kRefuse = 4000;
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    ZantoSqlCheckpointer::setLimits(kRestart, kRefuse, 100);
    std::atomic<int> reports{0};
    auto previous = ZantoSqlCheckpointer::setFailureReporter([&](const QString &) { ++reports; });
    const auto restore = qScopeGuard([&] {
        FaultFileLayer::failDatabaseWrites(0);
        ZantoSqlCheckpointer::setLimits(ZantoSqlCheckpointer::kRestartFrames, ZantoSqlCheckpointer::kRefuseFrames,
                                        ZantoSqlCheckpointer::kRetryFirstMs);
        ZantoSqlCheckpointer::setFailureReporter(std::move(previous));
        ZantoSqlVfs::setCurrent(nullptr);
    });
    open(u"failing.sqlite"_s);
    FaultFileLayer::failDatabaseWrites(SQLITE_IOERR_WRITE);

    int refusedAt = -1;
    for (int i = 0; i < 3 * kRefuse && refusedAt < 0; ++i) {
        ZantoSqlStatement insert(db, "INSERT INTO t (body) VALUES (?)");
        insert.bind(1, QString(1500, u'x'));
        if (insert.exec())
            ++rows;
        else
            refusedAt = i;
    }
    ASSERT_GE(refusedAt, 0) << "writes were never refused";
    EXPECT_TRUE(db.writesRefused());
    EXPECT_LE(walBytes(), qint64(kRefuse + 16) * frameBytes);
    {
        ZantoSqlTransaction transaction(db);
        EXPECT_FALSE(transaction.isActive());
    }
    // The thread's copies fail (it may not have tried before the refusal:
    // it runs beside the commits), and say so once.
    EXPECT_TRUE(waitUntil([&] { return checkpointer->failures() >= 1 && reports.load() >= 1; }, 30000));
    // Thousands of commits past the restart mark, a handful of tries.
    EXPECT_LE(checkpointer->restartTries(), 6);
    EXPECT_EQ(reports.load(), 1);

    // The disk works again: a later try copies the WAL back, and writing
    // goes on.
    FaultFileLayer::failDatabaseWrites(0);
    EXPECT_TRUE(waitUntil([&] { return !db.writesRefused(); }, 30000));
    commitRow();
    expectSound();
    EXPECT_EQ(reports.load(), 1);
}

} // namespace

namespace {

// A WAL that grew far past its usual size while a reader kept an old
// snapshot: no commit cuts it back (that would hold the writer's lock while
// the file system frees the cut), the thread does, a bounded step at a time.
TEST_F(SqlCheckpointerTest, TheThreadCutsALongWalBackInStepsAndNoCommitDoes)
{
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const auto restore = qScopeGuard([] {
        FaultFileLayer::stopJournal();
        ZantoSqlVfs::setCurrent(nullptr);
    });
    open(u"long-wal.sqlite"_s);
    ZantoSqlDatabase reader;
    ASSERT_TRUE(reader.tryOpen(path));
    auto snapshot = std::make_unique<ZantoSqlTransaction>(reader, ZantoSqlTransaction::Behavior::Deferred);
    {
        ZantoSqlStatement count(reader, "SELECT COUNT(*) FROM t");
        ASSERT_TRUE(count.executeStep());
    }
    constexpr int kRowsPerCommit = 500;
    while (walBytes() < ZantoSqlCheckpointer::kKeepWalBytes + 3 * ZantoSqlCheckpointer::kShrinkStepBytes) {
        ZantoSqlStatement insert(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
                                     "INSERT INTO t (body) SELECT ?1 FROM n");
        insert.bind(1, QString(1500, u'x'));
        insert.bind(2, kRowsPerCommit);
        ASSERT_TRUE(insert.exec()) << db.errorCode() << " " << db.errorMessage().toStdString();
        rows += kRowsPerCommit;
    }
    const qint64 peak = walBytes();

    FaultFileLayer::startJournal();
    snapshot.reset();
    reader.close();
    // The reader let go: once every frame is copied, this thread's next
    // commit starts the WAL again, and leaves its size as it is.
    ASSERT_TRUE(waitUntil(
        [&] {
            ZantoSqlStatement wal(db, "PRAGMA wal_checkpoint(PASSIVE)");
            return wal.executeStep() && wal.getInt64(0) == 0 && wal.getInt64(1) == wal.getInt64(2);
        },
        60000));
    for (int i = 0; i < 3; ++i)
        commitRow();
    EXPECT_TRUE(waitUntil([&] { return walBytes() <= ZantoSqlCheckpointer::kKeepWalBytes; }, 60000))
        << walBytes() << " bytes of WAL left of " << peak;
    FaultFileLayer::stopJournal();

    qint64 size = peak;
    int cuts = 0;
    for (const FaultFileLayer::Entry &e : FaultFileLayer::journal()) {
        if (e.op != FaultFileLayer::Op::Truncate || !e.file.endsWith(u"-wal"_s))
            continue;
        EXPECT_GE(e.offset, size - ZantoSqlCheckpointer::kShrinkStepBytes) << "one cut from " << size;
        // A cut holds SQLite's write lock across a sync: writers that can
        // wait hold rather than sleep in their busy handlers meanwhile.
        EXPECT_TRUE(e.writersHeld) << "the cut to " << e.offset;
        size = std::min(size, e.offset);
        ++cuts;
    }
    EXPECT_GE(cuts, 3);
    commitRow();
    expectSound();
}

} // namespace

namespace {

// Once a burst ended and its WAL is copied, the thread starts the WAL again
// itself: the next commit neither starts it nor syncs its new header.
TEST_F(SqlCheckpointerTest, TheThreadStartsACopiedWalAgainSoNoCommitSyncs)
{
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const auto restore = qScopeGuard([] {
        FaultFileLayer::disarm();
        ZantoSqlVfs::setCurrent(nullptr);
    });
    open(u"started-again.sqlite"_s);
    // The WAL header's checkpoint sequence and salts: new with each start.
    const auto walStart = [&] {
        QFile wal(path + u"-wal"_s);
        return wal.open(QIODevice::ReadOnly) ? wal.read(32).mid(12, 12) : QByteArray();
    };
    commitRow();
    const QByteArray first = walStart();
    for (int i = 0; i < 2 * ZantoSqlCheckpointer::kBackgroundFrames; ++i)
        commitRow();
    EXPECT_TRUE(waitUntil([&] { return walStart() != first && checkpointer->uncopied() == 0; }, 60000));

    FaultFileLayer::arm(FaultFileLayer::Op::Sync, 0, 0); // this thread's syncs
    commitRow();
    EXPECT_EQ(FaultFileLayer::count(FaultFileLayer::Op::Sync), 0);
    expectSound();
}

} // namespace

namespace {

// A page of the WAL that fails its checksum, known to the store as damage
// its repair replaces (a garbled frame replayed at the start): the copies
// that meet it fail, and are tried again later, but the host is not told
// of a failing disk.
TEST_F(SqlCheckpointerTest, ACopyThatMeetsKnownDamageIsNotReportedAsAFailingDisk)
{
    std::atomic<int> reports{0};
    auto previous = ZantoSqlCheckpointer::setFailureReporter([&](const QString &) { ++reports; });
    const auto restore = qScopeGuard([&] {
        ZantoSqlCheckpointer::expectDamage(path, false);
        ZantoSqlCheckpointer::setFailureReporter(std::move(previous));
    });
    open(u"damaged.sqlite"_s);
    ASSERT_TRUE(db.exec("CREATE TABLE u (v INTEGER)"));
    {
        // A reader of an older snapshot: nothing of what follows is copied
        // back before the frame is garbled.
        ZantoSqlProbe reader(path);
        ASSERT_TRUE(reader.exec(u"BEGIN"_s));
        ASSERT_FALSE(reader.scalar(u"SELECT COUNT(*) FROM t"_s).isNull());
        commitRow();
        commitRow();
        // The last frame (a page of t) garbled in its page.
        QFile wal(path + u"-wal"_s);
        ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
        const qint64 at = wal.size() - frameBytes + 24 + 500;
        ASSERT_TRUE(wal.seek(at));
        QByteArray bytes = wal.read(20);
        for (char &c : bytes)
            c = char(c ^ 0x5a);
        ASSERT_TRUE(wal.seek(at) && wal.write(bytes) == bytes.size());
    }
    ZantoSqlCheckpointer::expectDamage(path, true);
    // Commits that do not touch that page wake the thread.
    for (int i = 0; i < ZantoSqlCheckpointer::kBackgroundFrames && checkpointer->failures() == 0; ++i)
        ASSERT_TRUE(db.exec("INSERT INTO u (v) VALUES (1)"));
    EXPECT_TRUE(waitUntil([&] { return checkpointer->failures() >= 1; }, 30000));
    EXPECT_EQ(reports.load(), 0);
}

} // namespace
