#include "StoreTestSupport.h"

#include "Core/ZantoSDKSettings.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSqlTransaction.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class SqlWrapperTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // Kept as a member so tests can open further connections and queues on the same file as
        // `db`.
        path = dataRoot() + u"/wrapper.sqlite"_s;
        ASSERT_TRUE(db.tryOpen(path));
        // Column s holds text, i holds 64-bit integers and r holds dates; every case in this
        // fixture uses this shape.
        ASSERT_TRUE(db.exec("CREATE TABLE t (s TEXT, i INTEGER, r REAL)"));
    }

    QString path;
    ZantoSqlDatabase db;
};

TEST_F(SqlWrapperTest, StorageRulesRoundTrip)
{
    // The 123 ms part must survive the trip through a REAL column, so the stored seconds cannot be
    // truncated to whole seconds.
    const QDateTime withMillis = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    struct Case
    {
        QString text;
        qint64 integer;
        QDateTime date;
    } cases[] = {
        {QString(), 0, QDateTime()},                                  // nil text, nil date
        {u""_s, -1, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},       // empty is not nil; 1970 is not nil
        {u"中文 and 'quotes'"_s, 9007199254740993LL, withMillis},     // 64-bit beyond double precision
        {u"x"_s, std::numeric_limits<qint64>::min(), withMillis.addMSecs(1)},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(db.exec("DELETE FROM t"));
        ZantoSqlStatement insert(db, "INSERT INTO t (s, i, r) VALUES (:s, :i, :r)");
        EXPECT_TRUE(insert.bind(":s", c.text));
        EXPECT_TRUE(insert.bind(":i", c.integer));
        EXPECT_TRUE(insert.bind(":r", c.date));
        ASSERT_TRUE(insert.exec());

        ZantoSqlStatement read(db, "SELECT * FROM t");
        ASSERT_TRUE(read.executeStep());
        const QString text = read.getText(read.columnIndex("s"));
        // QString compares a null string equal to an empty one, so only this line tells the nil
        // case apart from the u""_s case.
        EXPECT_EQ(text.isNull(), c.text.isNull());
        EXPECT_EQ(text, c.text);
        // Case three is 2^53 + 1, which a double cannot hold. A read through floating point would
        // return 9007199254740992, so this checks the integer path.
        EXPECT_EQ(read.getInt64(read.columnIndex("i")), c.integer);
        EXPECT_EQ(read.getDate(read.columnIndex("r")), c.date);
        EXPECT_EQ(read.getText(read.columnIndex("missing")), QString());
        // Exactly one row exists after the DELETE, and running past the end is not counted as an
        // error.
        EXPECT_FALSE(read.executeStep());
        EXPECT_FALSE(read.hasError());
    }
    // Dates are REAL seconds, never text.
    ZantoSqlStatement type(db, "SELECT typeof(r) FROM t");
    ASSERT_TRUE(type.executeStep());
    EXPECT_EQ(type.getText(0), u"real"_s);
}

TEST_F(SqlWrapperTest, CachedStatementIsResetForItsNextUser)
{
    // Three rows with i = 0, 1 and 2, each inserted through a new statement object with the same
    // text.
    for (int i = 0; i < 3; ++i) {
        ZantoSqlStatement insert(db, "INSERT INTO t (i) VALUES (?)");
        insert.bind(1, qint64(i));
        ASSERT_TRUE(insert.exec());
    }
    // Two users of the same text at once get two statements.
    ZantoSqlStatement outer(db, "SELECT i FROM t ORDER BY i");
    ASSERT_TRUE(outer.executeStep());
    // Prepared while `outer` is mid-result with identical text. If both shared one statement, this
    // step would restart or disturb `outer`.
    ZantoSqlStatement inner(db, "SELECT i FROM t ORDER BY i");
    ASSERT_TRUE(inner.executeStep());
    EXPECT_EQ(inner.getInt64(0), 0);
    // `outer` continues from its own cursor: its second row is 1, unaffected by `inner` reading
    // row 0.
    ASSERT_TRUE(outer.executeStep());
    EXPECT_EQ(outer.getInt64(0), 1);
}

TEST_F(SqlWrapperTest, FailuresAreReportedNotThrown)
{
    // Preparation fails because the table is missing. The object still exists, and every later
    // call answers false instead of throwing.
    ZantoSqlStatement bad(db, "SELECT * FROM no_such_table");
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.exec());
    EXPECT_FALSE(bad.bind(1, u"x"_s));

    ZantoSqlStatement unknownName(db, "INSERT INTO t (s) VALUES (:s)");
    EXPECT_FALSE(unknownName.bind(":other", u"x"_s));
    EXPECT_FALSE(unknownName.exec()); // never runs with a value missing
    // tryExec hands back the raw SQLite result code; t already exists, so the code is 1.
    EXPECT_EQ(db.tryExec("CREATE TABLE t (x)"), 1 /* SQLITE_ERROR */);
}

TEST_F(SqlWrapperTest, TransactionRollsBackUnlessCommitted)
{
    {
        // Leaving this scope without commit() rolls the insert of 1 back, which is why
        // group_concat later gives "2" and not "1,2".
        ZantoSqlTransaction transaction(db);
        ASSERT_TRUE(transaction.isActive());
        ASSERT_TRUE(db.exec("INSERT INTO t (i) VALUES (1)"));
    }
    {
        ZantoSqlTransaction transaction(db);
        ASSERT_TRUE(db.exec("INSERT INTO t (i) VALUES (2)"));
        ASSERT_TRUE(transaction.commit());
    }
    ZantoSqlStatement read(db, "SELECT group_concat(i) FROM t");
    ASSERT_TRUE(read.executeStep());
    EXPECT_EQ(read.getText(0), u"2"_s);
}

TEST_F(SqlWrapperTest, ConnectionRunsInWalWithNormalSync)
{
    ZantoSqlStatement mode(db, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.executeStep());
    EXPECT_EQ(mode.getText(0), u"wal"_s);
    ZantoSqlStatement sync(db, "PRAGMA synchronous");
    ASSERT_TRUE(sync.executeStep());
    EXPECT_EQ(sync.getInt64(0), 1); // NORMAL
}

// Each connection's page cache is what the host set, in KiB (negative),
// never below 1 MiB; unset, the default.
TEST_F(SqlWrapperTest, ThePageCacheFollowsTheSetting)
{
    struct Case
    {
        qint64 bytes;
        qint64 pragma;
    };
    // 0 means unset and yields the default of 32768 KiB. 256 MiB is 268435456 bytes, or 262144
    // KiB. 1000 bytes falls below the floor and becomes 1024 KiB; each value is negated.
    const Case cases[] = {{0, -32768}, {256LL << 20, -262144}, {1000, -1024}};
    for (const Case &c : cases) {
        ZantoSDKSettings::setStoreCacheBytes(c.bytes);
        // A new connection per case, because the setting is expected to take effect when a
        // connection opens.
        ZantoSqlDatabase other;
        ASSERT_TRUE(other.tryOpen(path));
        ZantoSqlStatement cache(other, "PRAGMA cache_size");
        ASSERT_TRUE(cache.executeStep());
        EXPECT_EQ(cache.getInt64(0), c.pragma) << c.bytes;
    }
    // The setting is global, so it is put back to unset for later tests.
    ZantoSDKSettings::setStoreCacheBytes(0);
}

// A connection opened while another one writes the schema still runs in
// WAL with synchronous=NORMAL (or is not opened at all).
TEST_F(SqlWrapperTest, ConnectionOpenedBesideASchemaWriteGetsItsPragmas)
{
    ASSERT_TRUE(db.exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(db.exec("CREATE TABLE pending (x)"));
    ZantoSqlDatabase second;
    ASSERT_TRUE(second.tryOpen(path));
    ZantoSqlStatement mode(second, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.executeStep());
    EXPECT_EQ(mode.getText(0), u"wal"_s);
    ZantoSqlStatement sync(second, "PRAGMA synchronous");
    ASSERT_TRUE(sync.executeStep());
    EXPECT_EQ(sync.getInt64(0), 1);
    ASSERT_TRUE(db.exec("COMMIT"));
}

TEST_F(SqlWrapperTest, NestedCallOnTheSameConnectionIsRefusedNotDeadlocked)
{
    auto queue = ZantoDatabaseQueue::create(path);
    ASSERT_TRUE(queue);
    bool innerRan = false;
    bool innerAnswer = true;
    // The outer call holds the queue's connection; the inner call on the same queue must return
    // false at once without running its closure.
    ASSERT_TRUE(queue->inDatabase([&](ZantoSqlDatabase &) {
        innerAnswer = queue->inTransaction([&](ZantoSqlDatabase &, bool &) { innerRan = true; });
    }));
    EXPECT_FALSE(innerAnswer);
    EXPECT_FALSE(innerRan);
    // The connection is usable again afterwards.
    EXPECT_TRUE(queue->inDatabase([](ZantoSqlDatabase &) {}));
}

TEST_F(SqlWrapperTest, TwoConnectionsWritingAtOnceBothSucceed)
{
    auto first = ZantoDatabaseQueue::create(path);
    auto second = ZantoDatabaseQueue::create(path);
    ASSERT_TRUE(first && second);
    std::atomic<int> failures{0};
    // Each writer makes 200 separate transactions; bases 0 and 1000 keep the two threads' values
    // apart.
    const auto writer = [&failures](const std::shared_ptr<ZantoDatabaseQueue> &queue, int base) {
        for (int i = 0; i < 200; ++i) {
            const bool ok = queue->inTransaction([&](ZantoSqlDatabase &connection, bool &) {
                ZantoSqlStatement insert(connection, "INSERT INTO t (i) VALUES (?)");
                insert.bind(1, qint64(base + i));
                insert.exec();
            });
            if (!ok)
                ++failures;
        }
    };
    std::thread a(writer, first, 0);
    std::thread b(writer, second, 1000);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    ZantoSqlStatement count(db, "SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count.executeStep());
    // 400 = 200 rows from each of the two queues, so no transaction was lost to lock contention.
    EXPECT_EQ(count.getInt64(0), 400);
}

TEST_F(SqlWrapperTest, BusyRetryWaitsForAShortLockAndGivesUpAfterTwoSeconds)
{
    struct Case
    {
        int holdMs;
        bool expectWritten;
    } cases[] = {{400, true}, {2600, false}};
    for (const Case &c : cases) {
        ZantoSqlDatabase holder;
        ASSERT_TRUE(holder.tryOpen(path));
        ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE"));
        // Commits after holdMs, releasing the exclusive lock the queue is waiting on.
        std::thread release([&holder, &c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
            holder.exec("COMMIT");
        });
        auto queue = ZantoDatabaseQueue::create(path);
        QElapsedTimer clock;
        clock.start();
        const bool written = queue->inTransaction([](ZantoSqlDatabase &connection, bool &) { connection.exec("INSERT INTO t (i) VALUES (7)"); });
        const qint64 waited = clock.elapsed();
        // Joined before the expectations so the holder has committed before it is destroyed at the
        // end of the iteration.
        release.join();
        EXPECT_EQ(written, c.expectWritten) << "lock held " << c.holdMs << " ms";
        if (!c.expectWritten) {
            // Giving up must take close to the two-second limit: not much sooner (1900 ms) and
            // well before the lock is released at 2600 ms.
            EXPECT_GE(waited, 1900);
            EXPECT_LT(waited, 2500);
        }
    }
}

} // namespace

namespace {

// Once SQLite has rolled the outer transaction back (here a trigger's
// RAISE(ROLLBACK), as a full disk or an I/O error would), nothing more of
// it runs: no nested transaction begins, no statement commits on its own,
// and the outermost answers failure. A failed statement inside (here a
// RAISE(ABORT), which leaves the transaction open, like a failed read)
// fails the whole transaction the same way.
TEST_F(SqlWrapperTest, LostTransactionFailsEveryLaterPartAtOnce)
{
    // 'lose' makes SQLite roll back the whole transaction; 'fail' aborts only the statement and
    // leaves the transaction open.
    ASSERT_TRUE(db.exec("CREATE TRIGGER lose BEFORE INSERT ON t WHEN NEW.s = 'lose' "
                        "BEGIN SELECT RAISE(ROLLBACK, 'lost'); END;"
                        "CREATE TRIGGER fail BEFORE INSERT ON t WHEN NEW.s = 'fail' "
                        "BEGIN SELECT RAISE(ABORT, 'failed'); END"));
    const auto insert = [&](const char *text) {
        ZantoSqlStatement statement(db, "INSERT INTO t (s) VALUES (?)");
        statement.bind(1, QString::fromLatin1(text));
        return statement.exec();
    };
    for (const char *failure : {"lose", "fail"}) {
        SCOPED_TRACE(failure);
        ASSERT_TRUE(db.exec("DELETE FROM t"));
        {
            ZantoSqlTransaction outer(db);
            ASSERT_TRUE(outer.isActive());
            EXPECT_TRUE(insert("before"));
            {
                ZantoSqlTransaction nested(db);
                ASSERT_TRUE(nested.isActive());
                EXPECT_FALSE(insert(failure));
                EXPECT_FALSE(nested.commit());
            }
            // The connection records the failure after the nested scope ends, even though the
            // outer transaction object is still alive.
            EXPECT_TRUE(db.transactionFailed());
            {
                ZantoSqlTransaction later(db);
                // A transaction begun after the failure does not start, and statements inside it
                // are refused.
                EXPECT_FALSE(later.isActive());
                EXPECT_FALSE(insert("nested after"));
                EXPECT_FALSE(later.commit());
            }
            EXPECT_FALSE(insert("after"));
            ZantoSqlStatement read(db, "SELECT COUNT(*) FROM t");
            EXPECT_FALSE(read.executeStep()); // reads fail too: they would see half a transaction
            EXPECT_FALSE(outer.commit());
        }
        // The failure flag clears once the outermost transaction has ended.
        EXPECT_FALSE(db.transactionFailed());
        ZantoSqlStatement count(db, "SELECT COUNT(*) FROM t");
        ASSERT_TRUE(count.executeStep());
        // The "before" row is gone as well: both kinds of failure discard the whole outer
        // transaction.
        EXPECT_EQ(count.getInt64(0), 0);
        // The connection works normally afterwards.
        ZantoSqlTransaction next(db);
        EXPECT_TRUE(insert("next"));
        EXPECT_TRUE(next.commit());
        ASSERT_TRUE(db.exec("DELETE FROM t"));
    }
}

// A file another process holds is refused at once, whatever the busy
// timeout, and before anything is written to it or beside it.
class SqlOpenTest : public ZantoTestCase
{
};

TEST_F(SqlOpenTest, FileHeldByAnotherProcessIsRefusedWithoutWaiting)
{
    const QString path = dataRoot() + u"/held.sqlite"_s;
    {
        ZantoSqlDatabase first;
        ASSERT_TRUE(first.tryOpen(path));
        ASSERT_TRUE(first.exec("CREATE TABLE t (x)"));
    }
    const OtherProcessHoldingStore other(path);
    ASSERT_TRUE(other.held());
    const QFileInfo before(path);
    const QDateTime modified = before.lastModified();
    const qint64 size = before.size();

    ZantoSqlDatabase second;
    QElapsedTimer timer;
    timer.start();
    // A one-minute busy timeout is passed, so only an immediate refusal can keep within the bound
    // on the next line.
    EXPECT_FALSE(second.tryOpen(path, 60000));
    // Waiting would take the whole minute; a refusal takes no time at all.
    EXPECT_LT(timer.elapsed(), 30000);
    // openError keeps the SQLite code from the failed open; 5 is SQLITE_BUSY.
    EXPECT_EQ(second.openError(), 5 /* SQLITE_BUSY */);
    const QFileInfo after(path);
    // The same modification time and size show the refused open wrote nothing to the file.
    EXPECT_EQ(after.lastModified(), modified);
    EXPECT_EQ(after.size(), size);
}

} // namespace
