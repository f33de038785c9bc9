#include "StoreTestSupport.h"

#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class SqlCheckpointerTest : public ZantoTestCase
{
};

// Commits past the background mark wake the checkpoint thread; a long
// stream of commits still finds the WAL started again from its beginning
// once it reaches the foreground mark, instead of growing with every commit.
TEST_F(SqlCheckpointerTest, WalStaysBoundedUnderAStreamOfCommits)
{
    const QString path = dataRoot() + u"/checkpoint.sqlite"_s;
    ZantoSqlDatabase db;
    ASSERT_TRUE(db.tryOpen(path));
    ASSERT_TRUE(db.exec("CREATE TABLE t (body TEXT)"));
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = ZantoSqlCheckpointer::forPath(path);
    ZantoSqlStatement pageSize(db, "PRAGMA page_size");
    ASSERT_TRUE(pageSize.executeStep());
    const qint64 frameBytes = pageSize.getInt64(0) + 24;

    const QString body(1500, u'x'); // a page or more per commit
    const auto commitRows = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            ZantoSqlStatement insert(db, "INSERT INTO t (body) VALUES (?)");
            insert.bind(1, body);
            ASSERT_TRUE(insert.exec());
        }
    };
    commitRows(ZantoSqlCheckpointer::kBackgroundFrames);
    EXPECT_TRUE(waitUntil([&] { return checkpointer->completed() > 0; }, 10000));

    commitRows(2 * ZantoSqlCheckpointer::kForegroundFrames);
    EXPECT_LE(QFileInfo(path + u"-wal"_s).size(),
              32 + (ZantoSqlCheckpointer::kForegroundFrames + ZantoSqlCheckpointer::kBackgroundFrames) * frameBytes);

    ZantoSqlStatement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getText(0), u"ok"_s);
    ZantoSqlStatement count(db, "SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count.executeStep());
    EXPECT_EQ(count.getInt64(0), ZantoSqlCheckpointer::kBackgroundFrames + 2 * ZantoSqlCheckpointer::kForegroundFrames);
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
    qint64 frameBytes = 24;
    {
        ZantoSqlStatement pageSize(db, "PRAGMA page_size");
        ASSERT_TRUE(pageSize.executeStep());
        frameBytes += pageSize.getInt64(0);
    }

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
    EXPECT_LE(QFileInfo(path + u"-wal"_s).size(), 32 + (ZantoSqlCheckpointer::kRestartFrames + 10) * frameBytes);
    ZantoSqlStatement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getText(0), u"ok"_s);
    ZantoSqlStatement rows(db, "SELECT COUNT(*) FROM t");
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getInt64(0), commits);
}

} // namespace
