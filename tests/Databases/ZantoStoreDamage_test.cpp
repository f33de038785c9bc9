// A store that is damaged, emptied or unreadable is noticed, kept aside
// (never deleted), started anew, and the host is told in plain words.
#include "StoreTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"

#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class StoreDamageTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices(); // none of earlier cases
    }

    // A data root of its own, as a new start of the process finds it (the
    // managers may still hold the earlier root's file).
    void useRoot(const QString &name)
    {
        const QString root = dataRoot() + u'/' + name;
        ASSERT_TRUE(QDir().mkpath(root));
        ZantoPlatform::DataRoot::setPath(root);
        ZantoDatabaseUtil::resetConnections();
    }

    void storeMessages(int count)
    {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < count; ++i)
            batch.append({message(u"m-%1"_s.arg(i), u"c-1"_s, 1767225600 + i), {u"singleChat"_s}});
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        ASSERT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), count);
    }

    // Every file kept aside beside the database.
    QStringList kept() const
    {
        QStringList files = QDir(QFileInfo(databasePath()).absolutePath())
                                .entryList({QFileInfo(databasePath()).fileName() + u".damaged-*"_s}, QDir::Files);
        files.removeIf([](const QString &name) { return name.endsWith(u"-wal"_s) || name.endsWith(u"-shm"_s); });
        return files;
    }

    // The store works again, empty.
    void expectFreshStore()
    {
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 0);
        storeMessages(3);
    }

    QStringList waitForNotices()
    {
        QStringList notices;
        waitUntil(
            [&] {
                notices += ZantoDatabaseUtil::takeNotices();
                return !notices.isEmpty();
            },
            20000);
        return notices;
    }
};

// Flipped bytes in the middle of the file: SQLite opens it without a word,
// the check after start finds the damage.
TEST_F(StoreDamageTest, DamageFoundAfterStartKeepsTheFileAsideAndStartsAnew)
{
    storeMessages(3000);
    ASSERT_TRUE(rawExec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s));
    const QString sound = databasePath();
    useRoot(u"damaged"_s);
    ASSERT_TRUE(QFile::copy(sound, databasePath()));
    QByteArray damaged;
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 middle = (file.size() / 2) & ~qint64(2047);
        ASSERT_GT(middle, 8192);
        file.seek(middle + 16);
        file.write(QByteArray(2048 * 3, char(0x5a)));
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        damaged = file.readAll();
    }

    ZantoDatabaseUtil::shareDatabaseUtil(); // starts the check
    const QStringList notices = waitForNotices();
    ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(notices.constFirst().contains(u"is damaged"_s)) << notices.constFirst().toStdString();
    EXPECT_TRUE(notices.constFirst().contains(u"kept as"_s));
    const QStringList aside = kept();
    ASSERT_EQ(aside.size(), 1);
    QFile copy(QFileInfo(databasePath()).absolutePath() + u'/' + aside.constFirst());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    expectFreshStore();
}

// A file SQLite cannot read at all (not a database) is moved aside at open
// and a new one started; the notice says what it was and what was done.
TEST_F(StoreDamageTest, UnreadableFileAtOpenIsMovedAsideAndSaidSo)
{
    useRoot(u"unreadable"_s);
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, char(0x33)));
    }
    ZantoDatabaseUtil *util = ZantoDatabaseUtil::shareDatabaseUtil();
    EXPECT_TRUE(util->openError().isEmpty()) << util->openError().toStdString();
    EXPECT_TRUE(util->isReady());
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.constFirst().contains(u"is not a database file"_s)) << notices.constFirst().toStdString();
    EXPECT_FALSE(notices.constFirst().contains(u"SQLite error"_s));
    EXPECT_EQ(kept().size(), 1);
    expectFreshStore();
}

// A database emptied or deleted while the settings say it was set up: the
// scripts run again, and the loss is said, not silent.
TEST_F(StoreDamageTest, EmptiedOrDeletedDatabaseIsSaid)
{
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "emptied");
        // The settings of a root whose store was set up; its file gone or
        // cut to nothing.
        useRoot(deleted ? u"deleted"_s : u"emptied"_s);
        ZantoConfigUtil::setDatabaseVersion(ZantoDatabaseUtil::kCurrentVersion);
        if (!deleted)
            QFile(databasePath()).open(QIODevice::WriteOnly);
        ZantoDatabaseUtil::shareDatabaseUtil();
        const QStringList notices = ZantoDatabaseUtil::takeNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.constFirst().contains(u"empty or missing"_s)) << notices.constFirst().toStdString();
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 0);
        storeMessages(2); // set up again and working
    }
    // A first start (no version in the settings) is no loss.
    useRoot(u"first"_s);
    ZantoDatabaseUtil::shareDatabaseUtil();
    EXPECT_TRUE(ZantoDatabaseUtil::takeNotices().isEmpty());
}

// The store's files as a killed process leaves them: the database and a
// WAL that holds its last commits, copied while the store is open.
struct KilledStore
{
    QByteArray database;
    QByteArray wal;
};

// A WAL that SQLite would take for empty (its header or its first frame
// garbled) is kept aside, with its database, before anything writes, and
// the host is told; a sound one is replayed without a word.
TEST_F(StoreDamageTest, WalThatWillNotReplayIsKeptAsideAndSaid)
{
    storeMessages(40);
    KilledStore killed;
    {
        QFile db(databasePath());
        QFile wal(databasePath() + u"-wal"_s);
        ASSERT_TRUE(db.open(QIODevice::ReadOnly) && wal.open(QIODevice::ReadOnly));
        killed = {db.readAll(), wal.readAll()};
    }
    ASSERT_GT(killed.wal.size(), 32 + 24 + 2048);

    const struct
    {
        const char *name;
        qsizetype at; // where 32 bytes are garbled; -1: none
    } cases[] = {
        {"sound", -1},
        {"header", 0},
        {"first frame", 32 + 24 + 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"killed-"_s + QString::number(c.at + 1));
        QByteArray wal = killed.wal;
        if (c.at >= 0)
            wal.replace(c.at, 32, QByteArray(32, char(0xa5)));
        for (const auto &[name, bytes] : {std::pair{databasePath(), killed.database},
                                          std::pair{databasePath() + u"-wal"_s, wal}}) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        ZantoDatabaseUtil::shareDatabaseUtil();
        const QStringList notices = ZantoDatabaseUtil::takeNotices();
        if (c.at < 0) {
            EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
            EXPECT_EQ(kept().size(), 0);
            EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 40);
            continue;
        }
        ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        EXPECT_TRUE(notices.constFirst().contains(u"log of the message database"_s))
            << notices.constFirst().toStdString();
        const QStringList aside = kept();
        ASSERT_EQ(aside.size(), 1);
        const QString copy = QFileInfo(databasePath()).absolutePath() + u'/' + aside.constFirst();
        EXPECT_TRUE(notices.constFirst().contains(copy + u"-wal"_s)) << notices.constFirst().toStdString();
        QFile keptWal(copy + u"-wal"_s);
        ASSERT_TRUE(keptWal.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptWal.readAll(), wal);
        QFile keptDatabase(copy);
        ASSERT_TRUE(keptDatabase.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptDatabase.readAll(), killed.database);
        storeMessages(3); // the store goes on
    }
}

// A WAL whose database was deleted is kept too (SQLite deletes it at the
// first read of the new, empty database).
TEST_F(StoreDamageTest, WalLeftWithoutItsDatabaseIsKeptAsideAndSaid)
{
    storeMessages(40);
    QFile live(databasePath() + u"-wal"_s);
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    const QByteArray wal = live.readAll();
    ASSERT_FALSE(wal.isEmpty());
    useRoot(u"orphan"_s);
    {
        QFile file(databasePath() + u"-wal"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wal);
    }
    ZantoDatabaseUtil::shareDatabaseUtil();
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(notices.constFirst().contains(u"without its database"_s)) << notices.constFirst().toStdString();
    const QStringList aside = QDir(QFileInfo(databasePath()).absolutePath())
                                  .entryList({QFileInfo(databasePath()).fileName() + u".damaged-*-wal"_s});
    ASSERT_EQ(aside.size(), 1);
    QFile copy(QFileInfo(databasePath()).absolutePath() + u'/' + aside.constFirst());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), wal);
    expectFreshStore();
}

// Errors at open name what they mean, not a number.
TEST(StoreOpenErrorTextTest, SaysWhatTheCodeMeans)
{
    const struct
    {
        int code;
        const char *says;
    } cases[] = {
        {SQLITE_BUSY, "in use by another process"},
        {SQLITE_NOTADB, "is not a database file"},
        {SQLITE_CORRUPT, "is damaged"},
        {SQLITE_FULL, "is full"},
        {SQLITE_CANTOPEN, "cannot be opened for writing"},
        {SQLITE_READONLY, "cannot be opened for writing"},
        {SQLITE_IOERR_READ, "disk reported an error"},
    };
    for (const auto &c : cases) {
        const QString text = ZantoDatabaseUtil::openErrorText(u"/data/zanto.sqlite"_s, c.code);
        EXPECT_TRUE(text.contains(QLatin1StringView(c.says))) << c.code << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(u"SQLite error"_s)) << text.toStdString();
    }
}

} // namespace
