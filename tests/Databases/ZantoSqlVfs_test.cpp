// The store's file layer gathers the WAL writes of a commit: what it hands
// to the system must be exactly what SQLite wrote, in time for every other
// connection that reads the file.
#include "StoreTestSupport.h"

#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoSqlTransaction.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class SqlVfsTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ASSERT_NE(ZantoSqlVfs::name(), nullptr);
        path = dataRoot() + u"/vfs.sqlite"_s;
        ASSERT_TRUE(db.tryOpen(path));
        ASSERT_TRUE(db.exec("CREATE TABLE t (batch INTEGER, body BLOB)"));
    }

    // A connection with a page cache and a WAL handle of its own, as another
    // part of the process (or the next start) would read the file.
    static sqlite3 *openPrivate(const QString &file)
    {
        sqlite3 *handle = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_FULLMUTEX,
                        ZantoSqlVfs::name());
        sqlite3_busy_timeout(handle, 5000);
        return handle;
    }

    static QString scalarText(sqlite3 *handle, const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        QString value;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }

    QString path;
    ZantoSqlDatabase db;
};

QByteArray bodyOf(int size, int seed)
{
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char((i * 31 + seed) & 0xff);
    return body;
}

// Commits from a few bytes to well past the largest single write the unix
// layer takes, including sizes on the 64 KB and 128 KB marks.
TEST_F(SqlVfsTest, CommitsOfAnySizeReadBackWhole)
{
    const int sizes[] = {10, 2048, 65536 - 24, 65536, 131071, 131072, 300000};
    int batch = 0;
    for (const int size : sizes) {
        SCOPED_TRACE(size);
        ZantoSqlTransaction transaction(db);
        ZantoSqlStatement insert(db, "INSERT INTO t (batch, body) VALUES (?, ?)");
        insert.bind(1, qint64(batch));
        const QByteArray body = bodyOf(size, batch);
        sqlite3_bind_blob(insert.getHandle(), 2, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        ASSERT_TRUE(insert.exec());
        ASSERT_TRUE(transaction.commit());
        ++batch;
    }

    sqlite3 *reader = openPrivate(path);
    EXPECT_EQ(scalarText(reader, "PRAGMA integrity_check"), u"ok"_s);
    sqlite3_stmt *read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT batch, body FROM t ORDER BY batch", -1, &read, nullptr), SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(read) == SQLITE_ROW) {
        const int b = sqlite3_column_int(read, 0);
        const QByteArray body(static_cast<const char *>(sqlite3_column_blob(read, 1)), sqlite3_column_bytes(read, 1));
        EXPECT_EQ(body, bodyOf(sizes[b], b)) << "batch " << b;
        ++rows;
    }
    sqlite3_finalize(read);
    sqlite3_close(reader);
    EXPECT_EQ(rows, int(std::size(sizes)));
}

// Another connection reading while commits stream in sees whole commits
// only: every batch it finds has all its rows, with the right bodies.
TEST_F(SqlVfsTest, ReaderBesideAStreamOfCommitsSeesWholeCommits)
{
    constexpr int kBatches = 300;
    constexpr int kRowsPerBatch = 8;
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        sqlite3 *handle = openPrivate(path);
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(handle, "SELECT batch, COUNT(*), SUM(length(body)) FROM t GROUP BY batch", -1, &count,
                           nullptr);
        while (writing.load()) {
            while (sqlite3_step(count) == SQLITE_ROW) {
                const int batch = sqlite3_column_int(count, 0);
                if (sqlite3_column_int(count, 1) != kRowsPerBatch
                    || sqlite3_column_int64(count, 2) != qint64(kRowsPerBatch) * (1000 + batch))
                    ++torn;
            }
            sqlite3_reset(count);
            ++reads;
        }
        sqlite3_finalize(count);
        sqlite3_close(handle);
    });

    for (int batch = 0; batch < kBatches; ++batch) {
        ZantoSqlTransaction transaction(db);
        for (int row = 0; row < kRowsPerBatch; ++row) {
            ZantoSqlStatement insert(db, "INSERT INTO t (batch, body) VALUES (?, ?)");
            insert.bind(1, qint64(batch));
            const QByteArray body = bodyOf(1000 + batch, row);
            sqlite3_bind_blob(insert.getHandle(), 2, body.constData(), int(body.size()), SQLITE_TRANSIENT);
            ASSERT_TRUE(insert.exec());
        }
        ASSERT_TRUE(transaction.commit());
        // Checkpoints move frames into the file while the reader reads.
        if (batch % 50 == 49)
            ASSERT_TRUE(db.exec("PRAGMA wal_checkpoint(PASSIVE)"));
    }
    writing = false;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);

    sqlite3 *check = openPrivate(path);
    EXPECT_EQ(scalarText(check, "PRAGMA integrity_check"), u"ok"_s);
    EXPECT_EQ(scalarText(check, "SELECT COUNT(*) FROM t"), QString::number(kBatches * kRowsPerBatch));
    sqlite3_close(check);
}

} // namespace
