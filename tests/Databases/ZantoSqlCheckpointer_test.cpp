#include "StoreTestSupport.h"

#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"

#include <QtCore/QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

class SqlCheckpointerTest : public ZantoTestCase
{
};

// Commits past the background mark wake the checkpoint thread; the WAL is
// then reused from its start instead of growing with every commit.
TEST_F(SqlCheckpointerTest, BackgroundCheckpointsKeepTheWalFromGrowing)
{
    const QString path = dataRoot() + u"/checkpoint.sqlite"_s;
    ZantoSqlDatabase db;
    ASSERT_TRUE(db.tryOpen(path));
    ASSERT_TRUE(db.exec("CREATE TABLE t (body TEXT)"));
    const std::shared_ptr<ZantoSqlCheckpointer> checkpointer = ZantoSqlCheckpointer::forPath(path);

    const QString body(1500, u'x'); // about a page per row
    const auto commitRows = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            ZantoSqlStatement insert(db, "INSERT INTO t (body) VALUES (?)");
            insert.bind(1, body);
            ASSERT_TRUE(insert.exec());
        }
    };
    commitRows(ZantoSqlCheckpointer::kBackgroundFrames);
    ASSERT_TRUE(waitUntil([&] { return checkpointer->completed() > 0; }, 10000));
    const qint64 walAfterFirst = QFileInfo(path + u"-wal"_s).size();

    // Several more rounds of the same size reuse the file.
    for (int round = 0; round < 3; ++round) {
        const int before = checkpointer->completed();
        commitRows(ZantoSqlCheckpointer::kBackgroundFrames);
        ASSERT_TRUE(waitUntil([&] { return checkpointer->completed() > before; }, 10000));
    }
    EXPECT_LE(QFileInfo(path + u"-wal"_s).size(), 2 * walAfterFirst);

    ZantoSqlStatement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getText(0), u"ok"_s);
    ZantoSqlStatement count(db, "SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count.executeStep());
    EXPECT_EQ(count.getInt64(0), 4 * ZantoSqlCheckpointer::kBackgroundFrames);
}

} // namespace
