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

} // namespace
