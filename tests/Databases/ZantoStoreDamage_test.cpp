// A store that is damaged, emptied or unreadable is noticed, kept aside
// (never deleted), started anew, and the host is told in plain words.
#include "FaultFileLayer.h"
#include "StoreTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtCore/QtEndian>

#include <functional>
#include <optional>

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

    // The store works again, empty.
    void expectFreshStore()
    {
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 0);
        storeMessages(3);
    }

    // The store takes new messages.
    void expectWorkingStore()
    {
        const qint64 before = rawCount(u"SELECT COUNT(*) FROM message"_s);
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < 3; ++i)
            batch.append({message(u"new-%1"_s.arg(i), u"c-1"_s, 1767300000 + i), {u"singleChat"_s}});
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), before + 3);
    }

    // The counts a notice of a replaced store gives: messages kept, lost.
    static std::pair<qint64, qint64> noticeCounts(const QString &notice)
    {
        static const QRegularExpression counts(
            u"with the (\\d+) messages that could still be read; (\\d+) messages could not"_s);
        const QRegularExpressionMatch match = counts.match(notice);
        return match.hasMatch() ? std::pair{match.captured(1).toLongLong(), match.captured(2).toLongLong()}
                                : std::pair{qint64(-1), qint64(-1)};
    }

    // Rows in every table of the store.
    qint64 allRows() const
    {
        qint64 rows = 0;
        int count = 0;
        const char *const *tables = ZantoDatabaseUtil::tableNames(&count);
        for (int i = 0; i < count; ++i)
            rows += rawCount(u"SELECT COUNT(*) FROM \"%1\""_s.arg(QLatin1StringView(tables[i])));
        return rows;
    }

    // A check started here, and its outcome once it came back.
    ZantoDatabaseUtil::CheckOutcome checkNow()
    {
        const auto flag = std::make_shared<std::optional<ZantoDatabaseUtil::CheckOutcome>>();
        ZantoDatabaseUtil::checkInBackground([flag](ZantoDatabaseUtil::CheckOutcome o) {
            if (!*flag)
                *flag = o;
        });
        EXPECT_TRUE(waitUntil([&] { return flag->has_value(); }, 30000));
        return flag->value_or(ZantoDatabaseUtil::CheckOutcome::Failed);
    }

};

// Flipped bytes in the middle of the file: SQLite opens it without a word,
// the check after start finds the damage, keeps the file aside and starts
// the store anew with what can still be read.
TEST_F(StoreDamageTest, DamageFoundAfterStartKeepsTheFileAsideAndTheReadableRows)
{
    storeMessages(3000);
    ASSERT_TRUE(checkpointWhole());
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
    // What was kept and what not adds up to what there was; four pages hold
    // a few dozen messages at most.
    const auto [keptMessages, lostMessages] = noticeCounts(notices.constFirst());
    EXPECT_EQ(keptMessages, rawCount(u"SELECT COUNT(*) FROM message"_s));
    EXPECT_EQ(keptMessages + lostMessages, 3000) << notices.constFirst().toStdString();
    EXPECT_LT(lostMessages, 100);
    EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    expectWorkingStore();
}

// One garbled page in a large store: its rows are lost, every other row is
// carried into the new store, and the host is told the exact counts. A
// garbled index page costs no row at all.
TEST_F(StoreDamageTest, OneGarbledPageCostsOnlyTheRowsOnIt)
{
    storeMessages(3000);
    ASSERT_TRUE(checkpointWhole());
    QHash<qint64, QString> idsByRowid;
    {
        ZantoSqlProbe probe(databasePath());
        const QStringList rows = probe.column(u"SELECT rowid || ' ' || msgId FROM message"_s);
        for (const QString &row : rows)
            idsByRowid.insert(row.section(u' ', 0, 0).toLongLong(), row.section(u' ', 1));
    }
    ASSERT_EQ(idsByRowid.size(), 3000);
    const QString sound = databasePath();

    const struct
    {
        const char *name;
        QString pages; // the leaf pages to pick the middle one of
        bool tablePage;
    } cases[] = {
        {"message table page", u"SELECT pageno FROM dbstat WHERE name='message' AND pagetype='leaf' ORDER BY path"_s, true},
        {"index page", u"SELECT pageno FROM dbstat WHERE name IN (SELECT name FROM sqlite_master WHERE type='index' "
                       "AND tbl_name='message') AND pagetype='leaf' ORDER BY path"_s, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList pages = ZantoSqlProbe(sound).column(c.pages);
        ASSERT_GT(pages.size(), 10);
        const qint64 pageNo = pages.at(pages.size() / 2).toLongLong();

        useRoot(u"one-page-%1"_s.arg(++n));
        ASSERT_TRUE(QFile::copy(sound, databasePath()));
        QSet<qint64> onPage;
        {
            QFile file(databasePath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek((pageNo - 1) * 2048));
            const QByteArray page = file.read(2048);
            ASSERT_EQ(quint8(page[0]), c.tablePage ? 0x0d : 0x0a);
            if (c.tablePage)
                onPage = rowidsOnLeaf(page);
            file.seek((pageNo - 1) * 2048);
            QByteArray garbled(2048, char(0));
            for (int i = 0; i < garbled.size(); ++i)
                garbled[i] = char(i * 131 + 7);
            file.write(garbled);
        }
        ASSERT_EQ(onPage.isEmpty(), !c.tablePage);

        ZantoDatabaseUtil::shareDatabaseUtil(); // starts the check
        const QStringList notices = waitForNotices();
        ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        const auto [keptMessages, lostMessages] = noticeCounts(notices.constFirst());
        EXPECT_EQ(lostMessages, onPage.size()) << notices.constFirst().toStdString();
        EXPECT_EQ(keptMessages, 3000 - onPage.size());
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), keptMessages);
        // Exactly the messages of that page are missing.
        EXPECT_EQ(missingMessages(idsByRowid, databasePath()), onPage);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM messageTag"_s), 3000);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        expectWorkingStore();
    }
}

// A check that fails to read the file (an I/O error, or a short read that
// gives a page of zeros) at any of its reads is no damage: every row stays
// where it is, nothing is kept aside, the host hears nothing, and the file
// is checked again later.
TEST_F(StoreDamageTest, ReadErrorsDuringTheCheckAreNoDamage)
{
    storeMessages(300);
    const qint64 rowsBefore = allRows();
    // The check at start-up is over before this one counts, and so is the
    // upkeep of the WAL after the writes (its reads would meet the failures
    // meant for the check).
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    ASSERT_TRUE(waitUntil([] { return ZantoSqlCheckpointer::settled(ZantoDatabaseQueue::defaultPath()); }, 30000));
    ZantoDatabaseUtil::takeNotices();
    ZantoDatabaseUtil::setRecheckDelays(3600 * 1000, 3600 * 1000);
    // The check's own connection reads through the failing layer.
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const auto restore = qScopeGuard([] {
        FaultFileLayer::disarm();
        ZantoSqlVfs::setCurrent(nullptr);
        ZantoDatabaseUtil::setRecheckDelays(ZantoDatabaseUtil::kRecheckFirstMs, ZantoDatabaseUtil::kRecheckMaxMs);
    });
    using FaultFileLayer::Op;
    FaultFileLayer::arm(Op::Read, 0, SQLITE_OK, true);
    ASSERT_EQ(checkNow(), ZantoDatabaseUtil::CheckOutcome::Sound);
    const int reads = FaultFileLayer::count(Op::Read);
    ASSERT_GT(reads, 5);

    const struct
    {
        int code;
        const char *name;
    } cases[] = {
        {SQLITE_IOERR_READ, "EIO"},
        {SQLITE_IOERR_SHORT_READ, "short read"},
    };
    int fired = 0;
    for (const auto &c : cases) {
        for (int at = 1; at <= reads; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at read " + std::to_string(at));
            FaultFileLayer::arm(Op::Read, at, c.code, true);
            const ZantoDatabaseUtil::CheckOutcome outcome = checkNow();
            FaultFileLayer::disarm();
            if (!FaultFileLayer::fired())
                continue;
            ++fired;
            EXPECT_TRUE(outcome == ZantoDatabaseUtil::CheckOutcome::Sound
                        || outcome == ZantoDatabaseUtil::CheckOutcome::Unchecked);
            EXPECT_EQ(allRows(), rowsBefore);
            EXPECT_TRUE(kept().isEmpty());
            EXPECT_TRUE(ZantoDatabaseUtil::takeNotices().isEmpty());
        }
    }
    EXPECT_GE(fired, reads);

    // A check that could not run is run again by itself, and then finds the
    // file sound.
    ZantoDatabaseUtil::setRecheckDelays(10, 10);
    const auto passes = std::make_shared<QList<ZantoDatabaseUtil::CheckOutcome>>();
    FaultFileLayer::arm(Op::Read, 1, SQLITE_IOERR_READ, true);
    ZantoDatabaseUtil::checkInBackground([passes](ZantoDatabaseUtil::CheckOutcome o) { passes->append(o); });
    EXPECT_TRUE(waitUntil([&] { return passes->size() >= 2; }, 30000));
    FaultFileLayer::disarm();
    ASSERT_GE(passes->size(), 2);
    EXPECT_EQ(passes->constFirst(), ZantoDatabaseUtil::CheckOutcome::Unchecked);
    EXPECT_EQ(passes->at(1), ZantoDatabaseUtil::CheckOutcome::Sound);
    EXPECT_EQ(allRows(), rowsBefore);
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

// A WAL that SQLite would take for empty (its first frame garbled, header
// and all, so that nothing in it verifies) is kept aside, with its
// database, before anything writes, and the host is told it is not loaded
// again; a sound one is replayed without a word.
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
        {"first frame", 32},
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
        EXPECT_TRUE(notices.constFirst().contains(u"not loaded again"_s)) << notices.constFirst().toStdString();
        EXPECT_FALSE(notices.constFirst().contains(u"loaded again."_s)) << notices.constFirst().toStdString();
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

// A WAL of four commits of ten messages, as a killed process leaves it,
// garbled in one place. A garbled header is rebuilt from the frames and
// every commit comes back, nothing kept and nothing said; a garbled frame
// lets the commits before it come back, and what follows it is kept aside
// and said to be not loaded again.
TEST_F(StoreDamageTest, GarbledWalHeaderIsRebuiltAndOnlyWhatCannotBeVerifiedIsKeptAside)
{
    QList<qint64> walAfter; // the WAL's size after each commit
    // A reader whose snapshot is older than the batches: the checkpoint
    // worker copies none of them into the file meanwhile, however long a
    // busy machine leaves it between commits.
    ZantoSqlProbe before(databasePath());
    ASSERT_TRUE(before.exec(u"BEGIN"_s));
    ASSERT_EQ(before.scalar(u"SELECT COUNT(*) FROM message"_s), u"0"_s);
    for (int b = 0; b < 4; ++b) {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < 10; ++i)
            batch.append({message(u"m-%1-%2"_s.arg(b).arg(i), u"c-1"_s, 1767225600 + b * 10 + i), {u"singleChat"_s}});
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        walAfter.append(QFileInfo(databasePath() + u"-wal"_s).size());
    }
    KilledStore killed;
    {
        QFile db(databasePath());
        QFile wal(databasePath() + u"-wal"_s);
        ASSERT_TRUE(db.open(QIODevice::ReadOnly) && wal.open(QIODevice::ReadOnly));
        killed = {db.readAll(), wal.readAll()};
    }
    ASSERT_TRUE(before.exec(u"COMMIT"_s));
    ASSERT_EQ(killed.wal.size(), walAfter.last());
    const qsizetype frameSize = 24 + qFromBigEndian<quint32>(killed.wal.constData() + 8);
    ASSERT_TRUE(walAfter[0] < walAfter[1] && walAfter[1] < walAfter[2]);
    ASSERT_EQ((walAfter[1] - 32) % frameSize, 0);
    // Without its WAL the database holds none of the messages.
    {
        const QString alone = dataRoot() + u"/alone.sqlite"_s;
        QFile file(alone);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(killed.database);
        file.close();
        ZantoSqlProbe probe(alone);
        EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM message"_s).toLongLong(), 0);
    }

    const auto garble = [](qsizetype at, qsizetype size, char with) {
        return [at, size, with](QByteArray &wal) { wal.replace(at, size, QByteArray(size, with)); };
    };
    // The first frame of the third commit: its header and the start of its
    // page, so that no frame after it can be proven either.
    const qsizetype thirdCommit = walAfter[1];
    const struct
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        qint64 rows;
        bool said; // a notice, and the WAL kept aside
    } cases[] = {
        {"magic", garble(0, 4, char(0xa5)), 40, false},
        {"page size", garble(8, 4, char(0x5a)), 40, false},
        {"checkpoint sequence", garble(12, 4, char(0x77)), 40, false},
        {"salts", garble(16, 8, char(0xa5)), 40, false},
        {"checksum", garble(24, 8, char(0xa5)), 40, false},
        {"whole header zeroed", garble(0, 32, '\0'), 40, false},
        {"header as 0xa5", garble(0, 32, char(0xa5)), 40, false},
        {"a frame in the middle", garble(thirdCommit, 32, char(0xa5)), 20, true},
        {"header zeroed and a frame in the middle",
         [&](QByteArray &wal) {
             garble(0, 32, '\0')(wal);
             garble(thirdCommit, 32, char(0xa5))(wal);
         },
         20, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"garbled-"_s + QString::number(++n));
        QByteArray wal = killed.wal;
        c.damage(wal);
        for (const auto &[name, bytes] : {std::pair{databasePath(), killed.database},
                                          std::pair{databasePath() + u"-wal"_s, wal}}) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        ZantoDatabaseUtil::shareDatabaseUtil();
        const QStringList notices = ZantoDatabaseUtil::takeNotices();
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), c.rows);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId LIKE 'm-1-%'"_s), 10);
        if (!c.said) {
            EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
            EXPECT_EQ(kept().size(), 0);
        } else {
            ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
            const QString &notice = notices.constFirst();
            EXPECT_TRUE(notice.contains(u"transactions before the damage were read back"_s)) << notice.toStdString();
            EXPECT_TRUE(notice.contains(u"are not loaded again"_s)) << notice.toStdString();
            const QStringList aside = kept();
            ASSERT_EQ(aside.size(), 1);
            const QString copy = QFileInfo(databasePath()).absolutePath() + u'/' + aside.constFirst();
            EXPECT_TRUE(notice.contains(copy + u"-wal"_s)) << notice.toStdString();
            QFile keptWal(copy + u"-wal"_s);
            ASSERT_TRUE(keptWal.open(QIODevice::ReadOnly));
            EXPECT_EQ(keptWal.readAll(), wal); // as it was found, the garbled header too
        }
        expectWorkingStore();
        // Once more from the start: the store comes back the same, without a word.
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        const QStringList again = ZantoDatabaseUtil::takeNotices();
        EXPECT_TRUE(again.isEmpty()) << again.join(u'\n').toStdString();
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), c.rows + 3);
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
