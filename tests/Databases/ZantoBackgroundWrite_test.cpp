// A list stored whole from another thread: it gives way to the GUI thread's
// writes and is written again whole after them; it never writes into a
// store the data root has left.
#include "StoreTestSupport.h"

#include "Databases/ZantoBackgroundWrite.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"

#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class BackgroundWriteTest : public StoreTestCase
{
protected:
    ZantoMessageDataMng &messages() { return *ZantoMessageDataMng::shareMessageDataMng(); }

    // The write's work: a row, then (on its first try) a statement that
    // would run for tens of seconds.
    static bool rowThenCount(const QString &path, int attempt, std::atomic<bool> &inside, qint64 &counted)
    {
        ZantoMessageDataMng store(path);
        bool ok = false;
        store.queue()->inDatabase([&](ZantoSqlDatabase &db) {
            ZantoSqlStatement row(db, "INSERT INTO message (userId, userType, msgId, chatId, sendTime) "
                                      "VALUES ('u-me', 1, 'from-the-list', 'c1', 1)");
            if (!row.exec())
                return;
            inside = true;
            ZantoSqlStatement count(db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                                        "WHERE x < ?1) SELECT count(*) FROM n");
            count.bind(1, attempt == 1 ? kRows : 10);
            ok = count.executeStep();
            if (ok && attempt == 1)
                counted = count.getInt64(0);
        });
        return ok;
    }

    static constexpr qint64 kRows = 200000000;
};

} // namespace

// The GUI thread writes while the list's first try is in a long statement:
// that try stops and rolls back, the GUI thread's write goes through, and
// the list is written again, whole and once.
TEST_F(BackgroundWriteTest, GivesWayToTheGuiThreadAndIsWrittenAgainWhole)
{
    const ZantoBackgroundWrite write = ZantoBackgroundWrite::ofDataRoot(messages().queue());
    std::atomic<bool> inside{false};
    std::atomic<bool> ended{false};
    std::atomic<int> attempts{0};
    qint64 counted = 0;
    ZantoBackgroundWrite::Result result = ZantoBackgroundWrite::Result::Failed;
    std::thread worker([&] {
        result = write.run([&](const QString &path) { return rowThenCount(path, ++attempts, inside, counted); });
        ended = true;
    });
    const auto join = qScopeGuard([&] { worker.join(); });
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }, kGenerousWaitMs));

    EXPECT_TRUE(messages().updateMessageTable(message(u"from-the-gui"_s, u"c1"_s, 2)));
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId = 'from-the-gui'"_s), 1);
    ASSERT_TRUE(waitUntil([&] { return ended.load(); }, kGenerousWaitMs));
    EXPECT_LT(counted, kRows) << "the GUI thread waited for the whole write";
    EXPECT_EQ(result, ZantoBackgroundWrite::Result::Committed);
    EXPECT_EQ(attempts.load(), 2);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId = 'from-the-list'"_s), 1);
}

// Asked for in one data root, run after the root moved on: nothing is
// written, into either store.
TEST_F(BackgroundWriteTest, IsDroppedOnceTheDataRootMovedOn)
{
    const ZantoBackgroundWrite write = ZantoBackgroundWrite::ofDataRoot(messages().queue());
    const QString before = databasePath();
    useRoot(u"next"_s);
    bool ran = false;
    ZantoBackgroundWrite::Result result = ZantoBackgroundWrite::Result::Committed;
    std::thread worker([&] {
        result = write.run([&](const QString &path) {
            ran = true;
            return ZantoMessageDataMng(path).updateMessageTable(message(u"late"_s, u"c1"_s, 3));
        });
    });
    worker.join();
    EXPECT_EQ(result, ZantoBackgroundWrite::Result::Dropped);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ZantoSqlProbe(before).scalar(u"SELECT COUNT(*) FROM message WHERE msgId = 'late'"_s), u"0"_s);
    EXPECT_FALSE(QFileInfo::exists(databasePath())) << "a store was opened in the new root";
}

// While the store is being repaired the write is not made, at once: what
// waits for its answer does not wait for the repair.
TEST_F(BackgroundWriteTest, IsNotMadeWhileTheStoreIsRepaired)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = messages().queue();
    const ZantoBackgroundWrite write = ZantoBackgroundWrite::ofDataRoot(queue);
    queue->connection().beginRepair();
    std::atomic<bool> ended{false};
    bool ran = false;
    ZantoBackgroundWrite::Result result = ZantoBackgroundWrite::Result::Committed;
    std::thread worker([&] {
        result = write.run([&](const QString &) { return ran = true; });
        ended = true;
    });
    const bool answered = waitUntil([&] { return ended.load(); }, kGenerousWaitMs);
    queue->connection().endRepair(false);
    worker.join();
    EXPECT_TRUE(answered) << "the write waited for the repair";
    EXPECT_EQ(result, ZantoBackgroundWrite::Result::Failed);
    EXPECT_FALSE(ran);
}
