// A write error anywhere in a commit fails that commit: the store's file
// layer runs here over a layer of the test's own that fails one chosen WAL
// write. Afterwards the files, as a crash would leave them and as a clean
// reopen finds them, pass the integrity check and hold every commit that
// answered success, and nothing of the failed one.
#include "StoreTestSupport.h"

#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

enum class Fault {
    None,
    CommitFlush,     // the gathered frames of a commit
    SecondPiece,     // the piece after the first 64 KB of a large commit
    ChecksumRewrite, // the commit frame's header, rewritten after in-place page rewrites
    RestartHeader,   // the WAL header written when the WAL starts again
};

// ------------------------------------------------- the failing layer below

std::atomic<Fault> g_armed{Fault::None};
std::atomic<int> g_failures{0};
sqlite3_vfs *g_base = nullptr;

struct FaultFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool isWal;
    int lastAmount;
};

size_t faultRealOffset()
{
    return (sizeof(FaultFile) + 15) & ~size_t(15);
}

FaultFile *faultSelf(sqlite3_file *file)
{
    return reinterpret_cast<FaultFile *>(file);
}

bool shouldFail(FaultFile *f, const void *data, int amount, sqlite3_int64 offset)
{
    const Fault armed = g_armed.load();
    if (!f->isWal || armed == Fault::None)
        return false;
    const auto *bytes = static_cast<const unsigned char *>(data);
    switch (armed) {
    case Fault::None:
        return false;
    case Fault::CommitFlush:
        return offset >= 32 && amount > 24;
    case Fault::SecondPiece:
        return f->lastAmount == 65536 && offset >= 32;
    case Fault::ChecksumRewrite:
        // A frame header on its own that carries a database size: only the
        // commit frame's header, rewritten, is written like that.
        return amount == 24 && (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
    case Fault::RestartHeader:
        return offset == 0 && amount == 32;
    }
    return false;
}

int faultWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    FaultFile *f = faultSelf(file);
    if (shouldFail(f, data, amount, offset)) {
        g_armed = Fault::None; // once
        ++g_failures;
        f->lastAmount = 0;
        return SQLITE_IOERR_WRITE;
    }
    f->lastAmount = amount;
    return f->real->pMethods->xWrite(f->real, data, amount, offset);
}

// Everything else is passed on unchanged.
#define FORWARD(name, params, args)                                                                            \
    auto name params { return faultSelf(file)->real->pMethods->name args; }
FORWARD(xRead, (sqlite3_file * file, void *d, int n, sqlite3_int64 o), (faultSelf(file)->real, d, n, o))
FORWARD(xTruncate, (sqlite3_file * file, sqlite3_int64 s), (faultSelf(file)->real, s))
FORWARD(xSync, (sqlite3_file * file, int fl), (faultSelf(file)->real, fl))
FORWARD(xFileSize, (sqlite3_file * file, sqlite3_int64 * s), (faultSelf(file)->real, s))
FORWARD(xLock, (sqlite3_file * file, int l), (faultSelf(file)->real, l))
FORWARD(xUnlock, (sqlite3_file * file, int l), (faultSelf(file)->real, l))
FORWARD(xCheckReservedLock, (sqlite3_file * file, int *o), (faultSelf(file)->real, o))
FORWARD(xFileControl, (sqlite3_file * file, int op, void *a), (faultSelf(file)->real, op, a))
FORWARD(xSectorSize, (sqlite3_file * file), (faultSelf(file)->real))
FORWARD(xDeviceCharacteristics, (sqlite3_file * file), (faultSelf(file)->real))
FORWARD(xShmMap, (sqlite3_file * file, int p, int s, int e, void volatile **o), (faultSelf(file)->real, p, s, e, o))
FORWARD(xShmLock, (sqlite3_file * file, int o, int n, int fl), (faultSelf(file)->real, o, n, fl))
FORWARD(xShmBarrier, (sqlite3_file * file), (faultSelf(file)->real))
FORWARD(xShmUnmap, (sqlite3_file * file, int d), (faultSelf(file)->real, d))
#undef FORWARD

int faultClose(sqlite3_file *file)
{
    FaultFile *f = faultSelf(file);
    const int rc = f->real->pMethods->xClose(f->real);
    f->~FaultFile();
    return rc;
}

// Version 2: no memory-mapped reads, so every read goes through xRead.
const sqlite3_io_methods kFaultMethods = {
    2,         faultClose, xRead,   faultWrite, xTruncate, xSync,          xFileSize,  xLock,
    xUnlock,   xCheckReservedLock,  xFileControl,          xSectorSize,    xDeviceCharacteristics,
    xShmMap,   xShmLock,   xShmBarrier,         xShmUnmap, nullptr,        nullptr,
};

int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = new (file) FaultFile{};
    f->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + faultRealOffset());
    f->isWal = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = g_base->xOpen(g_base, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        file->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f->base.pMethods = &kFaultMethods;
    return SQLITE_OK;
}

// The store's layer over the failing one; registered once per process.
const char *layeredVfs()
{
    static const char *const name = [] {
        g_base = sqlite3_vfs_find("unix-excl");
        static sqlite3_vfs vfs = *g_base;
        vfs.zName = "zanto-test-faults";
        vfs.szOsFile = int(faultRealOffset()) + g_base->szOsFile;
        vfs.xOpen = faultOpen;
        vfs.pNext = nullptr;
        sqlite3_vfs_register(&vfs, 0);
        return ZantoSqlVfs::registerOver("zanto-test-faults", "zanto-over-test-faults");
    }();
    return name;
}

// ------------------------------------------------------------------ cases

class SqlVfsFaultTest : public ZantoTestCase
{
protected:
    void TearDown() override
    {
        g_armed = Fault::None;
        if (db)
            sqlite3_close(db);
        ZantoTestCase::TearDown();
    }

    int exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    // One commit of `rows` rows of `bytes` bytes each, with ids from `first`.
    int insert(int first, int rows, int bytes)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (id, body) VALUES (?, zeroblob(?))", -1, &stmt, nullptr);
        int rc = SQLITE_OK;
        for (int i = 0; i < rows && rc == SQLITE_OK; ++i) {
            sqlite3_bind_int(stmt, 1, first + i);
            sqlite3_bind_int(stmt, 2, bytes);
            rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        return rc;
    }

    // An acknowledged commit: it must answer success, and is remembered.
    void acknowledged(int rows, int bytes)
    {
        ASSERT_EQ(exec("BEGIN"), SQLITE_OK);
        ASSERT_EQ(insert(m_next, rows, bytes), SQLITE_OK);
        ASSERT_EQ(exec("COMMIT"), SQLITE_OK);
        m_acknowledged += rows;
        m_next += rows;
    }

    static QString scalar(sqlite3 *handle, const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        QString value;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }

    // Sound files: the integrity check passes, every acknowledged row is
    // there and no row of the failed commit is.
    void expectSound(const QString &file, const char *what)
    {
        SCOPED_TRACE(what);
        sqlite3 *check = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &check, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(scalar(check, "PRAGMA integrity_check"), u"ok"_s);
        EXPECT_EQ(scalar(check, "SELECT COUNT(*) FROM t WHERE id < 1000000"), QString::number(m_acknowledged));
        EXPECT_EQ(scalar(check, "SELECT COUNT(*) FROM t WHERE id >= 1000000"), u"0"_s);
        sqlite3_close(check);
    }

    sqlite3 *db = nullptr;
    int m_next = 1;
    int m_acknowledged = 0;
};

TEST_F(SqlVfsFaultTest, AFailedWalWriteFailsItsCommitAndLeavesSoundFiles)
{
    ASSERT_NE(layeredVfs(), nullptr);
    struct Case
    {
        const char *name;
        Fault fault;
    } cases[] = {
        {"commit flush", Fault::CommitFlush},
        {"second 64 KB piece", Fault::SecondPiece},
        {"checksum rewrite", Fault::ChecksumRewrite},
        {"restart header", Fault::RestartHeader},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = dataRoot() + u"/case%1"_s.arg(round++);
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString path = dir + u"/faults.sqlite"_s;
        m_next = 1;
        m_acknowledged = 0;
        ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  layeredVfs()),
                  SQLITE_OK);
        ASSERT_EQ(exec("PRAGMA page_size=2048; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                       "PRAGMA wal_autocheckpoint=0; CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"),
                  SQLITE_OK);
        acknowledged(20, 300);

        // The failing transaction, its rows numbered from 1,000,000.
        if (c.fault == Fault::RestartHeader) // every frame copied: the next write starts the WAL again
            ASSERT_EQ(exec("PRAGMA wal_checkpoint(PASSIVE)"), SQLITE_OK);
        ASSERT_EQ(exec("BEGIN"), SQLITE_OK);
        int rc = SQLITE_OK;
        if (c.fault == Fault::ChecksumRewrite) {
            // Overflow the page cache, so pages go to the WAL before the
            // commit, then change those pages again: they are rewritten in
            // place and the checksums after them computed again.
            ASSERT_EQ(exec("PRAGMA cache_size=10"), SQLITE_OK);
            rc = insert(1000000, 200, 700);
            if (rc == SQLITE_OK)
                rc = exec("UPDATE t SET body = zeroblob(650) WHERE id >= 1000000 AND id < 1000020");
        } else {
            rc = insert(1000000, c.fault == Fault::SecondPiece ? 80 : 3, c.fault == Fault::SecondPiece ? 1500 : 500);
        }
        g_armed = c.fault;
        if (rc == SQLITE_OK)
            rc = exec("COMMIT");
        const bool faultHit = g_armed.load() == Fault::None;
        g_armed = Fault::None;
        EXPECT_TRUE(faultHit) << "the fault never happened";
        EXPECT_NE(rc, SQLITE_OK) << "the commit answered success";
        if (!sqlite3_get_autocommit(db))
            exec("ROLLBACK");
        ASSERT_EQ(exec("PRAGMA cache_size=-2000"), SQLITE_OK);

        // Work goes on, with a checkpoint between two acknowledged commits.
        acknowledged(5, 3000);
        ASSERT_EQ(exec("PRAGMA wal_checkpoint(PASSIVE)"), SQLITE_OK);
        acknowledged(5, 300);

        // The files as a crash now would leave them...
        const QString crashed = dir + u"/crashed.sqlite"_s;
        ASSERT_TRUE(QFile::copy(path, crashed));
        ASSERT_TRUE(QFile::copy(path + u"-wal"_s, crashed + u"-wal"_s));
        expectSound(crashed, "after a crash");
        // ... and as the next start finds them.
        sqlite3_close(db);
        db = nullptr;
        expectSound(path, "reopened");
    }
}

} // namespace
