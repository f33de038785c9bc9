#include "StoreTestSupport.h"

#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class SqlCheckpointerTest : public ZantoTestCase
{
};

qint64 frameBytes(ZantoSqlDatabase &db)
{
    ZantoSqlStatement pageSize(db, "PRAGMA page_size");
    return pageSize.executeStep() ? pageSize.getInt64(0) + 24 : 0;
}

qint64 walBytes(const QString &path)
{
    return QFileInfo(path + u"-wal"_s).size();
}

void expectSound(ZantoSqlDatabase &db, qint64 rows)
{
    ZantoSqlStatement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getText(0), u"ok"_s);
    ZantoSqlStatement count(db, "SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count.executeStep());
    EXPECT_EQ(count.getInt64(0), rows);
}

// A writer that holds while asked (as the intake does) lets the thread copy
// the rest of the WAL between two of its commits: its next commit starts
// the WAL again, and no commit ever had to copy it itself.
TEST_F(SqlCheckpointerTest, WalStartsAgainWhileAWriterHolds)
{
    const QString path = dataRoot() + u"/holding.sqlite"_s;
    ZantoSqlDatabase db;
    ASSERT_TRUE(db.tryOpen(path));
    ASSERT_TRUE(db.exec("CREATE TABLE t (body TEXT)"));
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = ZantoSqlCheckpointer::forPath(path);

    const QString body(1500, u'x'); // a page per commit
    int commits = 0;
    const auto commit = [&] {
        ZantoSqlStatement insert(db, "INSERT INTO t (body) VALUES (?)");
        insert.bind(1, body);
        ASSERT_TRUE(insert.exec());
        ++commits;
    };
    bool held = false;
    while (checkpointer->quietPasses() == 0 && commits < 4 * ZantoSqlCheckpointer::kRestartFrames) {
        if (ZantoSqlCheckpointer::restartPending(path)) {
            held = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        commit();
    }
    ASSERT_EQ(checkpointer->quietPasses(), 1);
    EXPECT_TRUE(held);
    EXPECT_GE(commits, ZantoSqlCheckpointer::kQuietFrames / 3);
    commit();

    ZantoSqlStatement wal(db, "PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE(wal.executeStep());
    EXPECT_LE(wal.getInt64(1), 5) << "frames in the WAL after the quiet pass and one commit";
    wal.reset();
    EXPECT_EQ(checkpointer->restarted(), 0);
    expectSound(db, commits);
}

// A stream of commits that never holds still finds the WAL started again
// (past the restart mark the committing connection copies it all), instead
// of growing with every commit.
TEST_F(SqlCheckpointerTest, WalStaysBoundedUnderAStreamOfCommits)
{
    const QString path = dataRoot() + u"/checkpoint.sqlite"_s;
    ZantoSqlDatabase db;
    ASSERT_TRUE(db.tryOpen(path));
    ASSERT_TRUE(db.exec("CREATE TABLE t (body TEXT)"));
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = ZantoSqlCheckpointer::forPath(path);
    const qint64 frame = frameBytes(db);

    const QString body(1500, u'x');
    const int commits = ZantoSqlCheckpointer::kRestartFrames + ZantoSqlCheckpointer::kQuietFrames;
    for (int i = 0; i < commits; ++i) {
        ZantoSqlStatement insert(db, "INSERT INTO t (body) VALUES (?)");
        insert.bind(1, body);
        ASSERT_TRUE(insert.exec());
    }
    EXPECT_GT(checkpointer->completed(), 0);
    EXPECT_LE(walBytes(path), 32 + (ZantoSqlCheckpointer::kRestartFrames + 10) * frame);
    expectSound(db, commits);
}

// Readers of other connections that always overlap (a new read begins
// before the previous one ends) keep every passive copy short of the end:
// past its limit the WAL is copied whole and starts again instead of
// growing with every commit.
TEST_F(SqlCheckpointerTest, WalStopsGrowingWhenReadersAlwaysOverlap)
{
    const QString path = dataRoot() + u"/overlap.sqlite"_s;
    ZantoSqlDatabase db;
    ASSERT_TRUE(db.tryOpen(path));
    ASSERT_TRUE(db.exec("CREATE TABLE t (body TEXT)"));
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = ZantoSqlCheckpointer::forPath(path);
    const qint64 frame = frameBytes(db);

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

    const QString body(1500, u'x'); // a page per commit
    const int commits = ZantoSqlCheckpointer::kRestartFrames; // more than one frame each
    for (int i = 0; i < commits; ++i) {
        ZantoSqlStatement insert(db, "INSERT INTO t (body) VALUES (?)");
        insert.bind(1, body);
        ASSERT_TRUE(insert.exec());
    }
    stop = true;
    a.join();
    b.join();

    EXPECT_GE(checkpointer->restarted(), 1);
    EXPECT_LE(QFileInfo(path + u"-wal"_s).size(), 32 + (ZantoSqlCheckpointer::kRestartFrames + 10) * frame);
    expectSound(db, commits);
}

} // namespace
