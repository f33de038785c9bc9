// The start-up check compares a large table with its indexes in slices of
// rowids, each a read of its own: between slices it holds no snapshot (the
// WAL can start again), writes between slices are never taken for damage,
// and an index that disagrees with its table is found and named as the
// whole-table pragma finds it.
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlIndexSlices.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Outcome = ZantoDatabaseUtil::CheckOutcome;

class IndexSlicesTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    void TearDown() override
    {
        ZantoSqlIndexSlices::setSlicesForTesting(ZantoSqlIndexSlices::kSliceRows, {});
        StoreTestCase::TearDown();
    }

    // The set-up's own check of the store (started with it) has ended: it
    // neither meets the hook nor mends what a case changes.
    static void setUpCheckEnded() { QThreadPool::globalInstance()->waitForDone(); }

    void storeMessages(int count)
    {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < count; ++i)
            batch.append({message(u"m-%1"_s.arg(i), u"c-%1"_s.arg(i % 7), 1767225600 + i), {u"singleChat"_s}});
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        setUpCheckEnded();
    }

    // A check from here, with the store open as a start has it, and its
    // outcome once it came back.
    Outcome checkNow()
    {
        const std::shared_ptr<ZantoDatabaseQueue> open = ZantoDatabaseQueue::create(databasePath());
        const auto outcome = std::make_shared<std::optional<Outcome>>();
        ZantoDatabaseUtil::checkInBackground([outcome](Outcome o) {
            if (!*outcome)
                *outcome = o;
        });
        EXPECT_TRUE(waitUntil([&] { return outcome->has_value(); }, kGenerousWaitMs));
        return outcome->value_or(Outcome::Failed);
    }
};

// Between two slices another connection writes, and a checkpoint on it
// copies the WAL whole and starts it again (TRUNCATE): no reader holds a
// snapshot older than the write. Rows written, changed and deleted between
// slices, ahead of the check and behind it, are no damage.
TEST_F(IndexSlicesTest, TheCheckLetsItsSnapshotGoBetweenSlicesAndWritesBetweenThemAreNoDamage)
{
    storeMessages(1000);
    const QString path = databasePath();
    const QString wal = path + u"-wal"_s;
    std::atomic<int> calls{0};
    std::atomic<int> restarted{0};
    std::atomic<bool> stuck{false};
    ZantoSqlIndexSlices::setSlicesForTesting(100, [&] {
        const int call = ++calls;
        ZantoSqlProbe writer(path);
        writer.exec(u"INSERT INTO message (userId, userType, msgId, chatId, sendTime) VALUES ('u-me', 1, 'late-%1', "
                    "'c-late', %1)"_s.arg(call));
        writer.exec(u"UPDATE message SET chatId = 'c-moved' WHERE rowid = (SELECT min(rowid) FROM message) + %1"_s.arg(call));
        writer.exec(u"DELETE FROM message WHERE rowid = (SELECT max(rowid) FROM message WHERE msgId LIKE 'm-%')"_s);
        writer.exec(u"DELETE FROM message WHERE rowid = (SELECT min(rowid) FROM message)"_s);
        if (stuck)
            return;
        // The store's own checkpoint worker may be copying at this moment:
        // asked again until it is done, within a generous deadline.
        const QDeadlineTimer deadline(kGenerousWaitMs / 4);
        while (!(writer.scalar(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) == u"0"_s && QFileInfo(wal).size() == 0)) {
            if (deadline.hasExpired()) {
                stuck = true;
                return;
            }
            QThread::yieldCurrentThread();
        }
        ++restarted;
    });

    LogCapture log;
    EXPECT_EQ(checkNow(), Outcome::Sound) << log.lines().join(u'\n').toStdString();
    EXPECT_GE(calls.load(), 9); // message and messageTag, 1,000 rows each
    EXPECT_FALSE(stuck.load()) << "a checkpoint between slices waited for the check";
    EXPECT_EQ(restarted.load(), calls.load());
    EXPECT_EQ(log.count(u"disagreed"_s), 0);
    EXPECT_TRUE(ZantoDatabaseUtil::takeNotices().isEmpty());
}

// An index that disagrees with its table is found in slices as the pragma
// finds it over the whole table, and named for its rebuild: rows missing
// from an index (a partial one too), entries of rows it should not hold, and
// keys in the wrong columns. Rows with NULL keys are no disagreement.
TEST_F(IndexSlicesTest, AnIndexThatDisagreesIsFoundInSlicesAsByThePragma)
{
    const struct
    {
        const char *name;
        const char *index; // whose definition is changed (none: sound)
        const char *definition;
    } cases[] = {
        {"sound, with NULL keys and a partial index", nullptr, nullptr},
        {"rows missing from a partial index", "probe_part", "CREATE INDEX probe_part ON probe (c) WHERE b > 50"},
        {"entries of rows a partial index does not take", "probe_part",
         "CREATE INDEX probe_part ON probe (c) WHERE b > 200"},
        {"keys in other columns", "probe_ab", "CREATE INDEX probe_ab ON probe (b, a)"},
        // Left to the pragma: the WHERE as read here does not compile.
        {"rows missing from a partial index whose WHERE ends in a comment", "probe_part",
         "CREATE INDEX probe_part ON probe (c) WHERE b > 50 -- wider"},
    };
    const struct
    {
        const char *name;
        int rows;
    } ways[] = {{"the pragma", ZantoSqlIndexSlices::kSliceRows}, {"slices", 50}};
    int n = 0;
    for (const auto &c : cases) {
        for (const auto &way : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            useRoot(u"case-%1"_s.arg(++n));
            ZantoDatabaseUtil::shareDatabaseUtil(); // the store as the product makes it
            setUpCheckEnded();
            {
                ZantoSqlProbe probe(databasePath());
                ASSERT_TRUE(probe.exec(
                    u"CREATE TABLE probe (a TEXT, b INTEGER, c TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                    "INSERT INTO probe SELECT CASE WHEN i % 10 = 0 THEN NULL ELSE 'a' || (i % 37) END, "
                    "CASE WHEN i % 13 = 0 THEN NULL ELSE i END, 'c' || i FROM n;"
                    "CREATE INDEX probe_ab ON probe (a, b);"
                    "CREATE INDEX probe_part ON probe (c) WHERE b > 100;"_s));
                if (c.index) {
                    const qint64 version = probe.scalar(u"PRAGMA schema_version"_s).toLongLong();
                    ASSERT_TRUE(probe.exec(u"PRAGMA writable_schema = ON;"
                                           "UPDATE sqlite_schema SET sql = '%1' WHERE name = '%2';"
                                           "PRAGMA schema_version = %3;"
                                           "PRAGMA writable_schema = OFF;"_s.arg(QLatin1StringView(c.definition),
                                                                                 QLatin1StringView(c.index))
                                               .arg(version + 1)));
                }
            }
            ZantoSqlIndexSlices::setSlicesForTesting(way.rows, {});
            LogCapture log;
            EXPECT_EQ(checkNow(), c.index ? Outcome::Reindexed : Outcome::Sound) << log.lines().join(u'\n').toStdString();
            if (c.index) {
                EXPECT_EQ(log.count(u"indexes %1 of the message database"_s.arg(QLatin1StringView(c.index))), 1)
                    << log.lines().join(u'\n').toStdString();
            }
            EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
            EXPECT_EQ(rawCount(u"SELECT count(*) FROM probe"_s), 500);
            // The host hears of an index mended, once, and of nothing else.
            const QList<ZantoDatabaseUtil::Notice> notices = ZantoDatabaseUtil::takeStoreNotices();
            ASSERT_EQ(notices.size(), c.index ? 1 : 0);
            if (c.index) {
                EXPECT_EQ(notices.constFirst().kind, ZantoDatabaseUtil::NoticeKind::Mended);
                EXPECT_TRUE(notices.constFirst().text.contains(u"nothing lost"_s)) << notices.constFirst().text.toStdString();
            }
        }
    }
}

// A check whose store is no longer the one in use (another data root came)
// stops at the next slice: nothing more is read, nothing repaired.
TEST_F(IndexSlicesTest, ACheckOfAStoreNoLongerInUseStopsAtTheNextSlice)
{
    storeMessages(1000);
    QSemaphore reached;
    QSemaphore release;
    std::atomic<int> calls{0};
    ZantoSqlIndexSlices::setSlicesForTesting(100, [&] {
        if (++calls == 1) {
            reached.release();
            release.acquire();
        }
    });
    const std::shared_ptr<ZantoDatabaseQueue> open = ZantoDatabaseQueue::create(databasePath());
    const auto outcome = std::make_shared<std::optional<Outcome>>();
    ZantoDatabaseUtil::checkInBackground([outcome](Outcome o) {
        if (!*outcome)
            *outcome = o;
    });
    ASSERT_TRUE(reached.tryAcquire(1, kGenerousWaitMs));
    useRoot(u"another"_s);
    release.release();
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }, kGenerousWaitMs));
    EXPECT_EQ(outcome->value(), Outcome::Unchecked);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(ZantoDatabaseUtil::takeNotices().isEmpty());
}

} // namespace
