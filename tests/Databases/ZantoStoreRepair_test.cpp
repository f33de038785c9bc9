// A repair of a damaged store is all or nothing: killed or failing at any of
// its writes, syncs and truncations it leaves the store either as it was
// (repaired again later) or complete, and the host is told once; it carries
// no garbled row and keeps a bounded number of copies.
#include "FaultFileLayer.h"
#include "ProductStore.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoStoreRepair.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>

#include <atomic>
#include <cstdio>
#include <optional>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Outcome = ZantoDatabaseUtil::CheckOutcome;

constexpr int kPageSize = 2048;

// The same store: every byte alike but the header's change counters, which
// any commit (even one that changes nothing) moves, and so page 1's
// checksum when the store keeps them.
bool sameStore(QByteArray a, QByteArray b)
{
    if (a.size() != b.size() || a.size() < kPageSize)
        return false;
    for (const int at : {24, 92}) {
        a.replace(at, 4, QByteArray(4, '\0'));
        b.replace(at, 4, QByteArray(4, '\0'));
    }
    if (a.at(20) == ZantoSqlVfs::kChecksumBytes) {
        a.replace(kPageSize - ZantoSqlVfs::kChecksumBytes, ZantoSqlVfs::kChecksumBytes,
                  QByteArray(ZantoSqlVfs::kChecksumBytes, '\0'));
        b.replace(kPageSize - ZantoSqlVfs::kChecksumBytes, ZantoSqlVfs::kChecksumBytes,
                  QByteArray(ZantoSqlVfs::kChecksumBytes, '\0'));
    }
    return a == b;
}

QSet<QString> messageIds(const QString &path)
{
    const QStringList ids = ZantoSqlProbe(path).column(u"SELECT msgId FROM message"_s);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

qint64 allRows(const QString &path)
{
    ZantoSqlProbe probe(path);
    qint64 rows = 0;
    int count = 0;
    const char *const *tables = ZantoDatabaseUtil::tableNames(&count);
    for (int i = 0; i < count; ++i)
        rows += probe.scalar(u"SELECT COUNT(*) FROM \"%1\""_s.arg(QLatin1StringView(tables[i]))).toLongLong();
    return rows;
}

// Messages kept and messages lost, as a notice of a repaired store says them.
std::pair<qint64, qint64> noticeCounts(const QString &notice)
{
    static const QRegularExpression counts(
        u"with the (\\d+) messages that could still be read; (\\d+) messages could not"_s);
    const QRegularExpressionMatch match = counts.match(notice);
    return match.hasMatch() ? std::pair{match.captured(1).toLongLong(), match.captured(2).toLongLong()}
                            : std::pair{qint64(-1), qint64(-1)};
}

// The copies kept aside beside `path` (without their logs).
QStringList copiesOf(const QString &path)
{
    const QFileInfo info(path);
    QStringList files = info.absoluteDir().entryList({info.fileName() + u".damaged-*"_s}, QDir::Files, QDir::Name);
    files.removeIf([](const QString &name) { return name.endsWith(u"-wal"_s) || name.endsWith(u"-shm"_s); });
    return files;
}

class StoreRepairTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    void TearDown() override
    {
        FaultFileLayer::disarm();
        FaultFileLayer::flakyRead(0, 0);
        ZantoSqlVfs::setCurrent(nullptr);
        ZantoStoreRepair::setFreeSpaceProbe({});
        ZantoDatabaseUtil::setRecheckDelays(ZantoDatabaseUtil::kRecheckFirstMs, ZantoDatabaseUtil::kRecheckMaxMs);
        StoreTestCase::TearDown();
    }

    // A file of its own for one case, outside the data root.
    QString caseFile(const QString &name)
    {
        const QString folder = m_base + u"/cases/"_s + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder + u"/store.sqlite"_s;
    }

    void storeMessages(int count)
    {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < count; ++i)
            batch.append({message(u"m-%1"_s.arg(i), u"c-1"_s, 1767225600 + i), {u"singleChat"_s}});
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        ASSERT_TRUE(checkpointWhole());
    }

    // The bytes of a store of `count` messages whose middle leaf page of the
    // message table is garbled.
    QByteArray damagedStore(int count)
    {
        storeMessages(count);
        const QStringList pages = ZantoSqlProbe(databasePath())
                                      .column(u"SELECT pageno FROM dbstat WHERE name='message' AND "
                                              "pagetype='leaf' ORDER BY path"_s);
        EXPECT_GT(pages.size(), 4);
        const qint64 pageNo = pages.value(pages.size() / 2).toLongLong();
        QByteArray bytes = readAll(databasePath());
        for (int i = 0; i < kPageSize; ++i)
            bytes[(pageNo - 1) * kPageSize + i] = char(i * 131 + 7);
        return bytes;
    }


    // What a repair undisturbed makes of `damaged`.
    struct Expected
    {
        QSet<QString> ids;
        qint64 rows = 0;
        std::pair<qint64, qint64> counts;
    };
    Expected undisturbedRepair(const QByteArray &damaged)
    {
        const QString path = caseFile(u"undisturbed"_s);
        EXPECT_TRUE(writeAll(path, damaged));
        EXPECT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
        const QStringList notices = ZantoDatabaseUtil::takeNotices();
        EXPECT_EQ(notices.size(), 1);
        Expected expected{messageIds(path), allRows(path), noticeCounts(notices.value(0))};
        EXPECT_GT(expected.counts.second, 0); // the garbled page held messages
        EXPECT_EQ(expected.counts.first, expected.ids.size());
        return expected;
    }
};

// The long tables (a repair per position) run in shards of their own, so
// that each fits the suite's time limit on a loaded machine: shard k takes
// every kShards-th position from k on.
class StoreRepairShardTest : public StoreRepairTest, public ::testing::WithParamInterface<int>
{
public:
    static constexpr int kShards = 6;

protected:
    static bool mine(qint64 position) { return position % kShards == GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Shard, StoreRepairShardTest, ::testing::Range(0, StoreRepairShardTest::kShards));

// The repair in a child process killed at every write, sync and truncation
// it makes; a clean start after each holds every row that was readable and
// tells the host exactly once (the dead process, or the next start).
TEST_P(StoreRepairShardTest, KilledAtEveryWriteSyncAndTruncationLosesNoReadableRowAndTellsOnce)
{
    const QByteArray damaged = damagedStore(200);
    const Expected expected = undisturbedRepair(damaged);

    useRoot(u"kill-count"_s);
    ASSERT_TRUE(writeAll(databasePath(), damaged));
    const ChildRun whole = runRepairer(databasePath(), 0);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.outcome, int(Outcome::Replaced));
    ASSERT_EQ(whole.notices.size(), 1);
    EXPECT_EQ(noticeCounts(whole.notices.constFirst()), expected.counts);
    ASSERT_GT(whole.points, 10);

    int killed = 0;
    int positions = 0;
    int toldByNextStart = 0;
    int walNotices = 0;
    for (int at = 1; at <= whole.points; ++at) {
        if (!mine(at))
            continue;
        ++positions;
        SCOPED_TRACE("killed at point " + std::to_string(at) + " of " + std::to_string(whole.points));
        useRoot(u"kill-%1"_s.arg(at));
        ASSERT_TRUE(writeAll(databasePath(), damaged));
        const ChildRun run = runRepairer(databasePath(), at);
        killed += run.killed ? 1 : 0;

        // A clean start: the check repairs what is still damaged.
        const bool noticeWaiting = QFileInfo::exists(databasePath() + u".repair-notice"_s);
        ZantoDatabaseUtil::shareDatabaseUtil();
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
        QStringList later = ZantoDatabaseUtil::takeNotices();
        // A kill right after the header of a fresh WAL was written (or
        // synced) leaves a WAL without frames, which the start-up's WAL
        // check reports on its own (and keeps aside): not the repair's.
        walNotices += int(later.removeIf([](const QString &notice) {
            return notice.startsWith(u"The log of the message database"_s);
        }));
        const QStringList notices = run.notices + later;
        ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        EXPECT_EQ(noticeCounts(notices.constFirst()), expected.counts) << notices.constFirst().toStdString();
        EXPECT_EQ(messageIds(databasePath()), expected.ids);
        EXPECT_EQ(allRows(databasePath()), expected.rows);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_FALSE(QFileInfo::exists(databasePath() + u".repair-notice"_s));
        EXPECT_FALSE(QFileInfo::exists(databasePath() + u".salvage"_s));
        // Every copy is whole, or pages of the damaged store as they were
        // (a repair after one killed once it kept its whole copy for good);
        // none cut short is left.
        const QStringList copies = copiesOf(databasePath());
        EXPECT_LE(copies.size(), ZantoStoreRepair::kKeptCopies);
        for (const QString &copy : copies) {
            const QString file = QFileInfo(databasePath()).absolutePath() + u'/' + copy;
            if (!copy.endsWith(u".pages"_s)) {
                EXPECT_TRUE(readAll(file) == damaged) << copy.toStdString();
                continue;
            }
            const QStringList pages = ZantoSqlProbe(file).column(u"SELECT pgno || ' ' || hex(data) FROM page"_s);
            EXPECT_FALSE(pages.isEmpty()) << copy.toStdString();
            for (const QString &page : pages)
                EXPECT_TRUE(QByteArray::fromHex(page.section(u' ', 1).toLatin1())
                            == damaged.mid((page.section(u' ', 0, 0).toLongLong() - 1) * kPageSize, kPageSize))
                    << copy.toStdString() << " page " << page.section(u' ', 0, 0).toStdString();
        }
        if (run.killed && noticeWaiting && !later.isEmpty())
            toldByNextStart += 1;
    }
    EXPECT_GE(killed, positions - 2); // a few checkpoint writes may not come again
    EXPECT_GT(toldByNextStart, 0);
    EXPECT_LE(walNotices, 2);
}

// One failed write (EIO or a full disk), sync or truncation at each of the
// repair's positions: either the live store is as it was, nobody is told,
// and the next try finishes; or the replacement had committed and the
// store is complete. Never fewer rows, and only unreadable rows counted lost.
TEST_P(StoreRepairShardTest, FailedWriteSyncOrTruncationAnywhereLeavesTheStoreAsItWas)
{
    const QByteArray damaged = damagedStore(200);
    const Expected expected = undisturbedRepair(damaged);
    using FaultFileLayer::Op;
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());

    int counts[4] = {};
    for (const Op op : {Op::Write, Op::Sync, Op::Truncate}) {
        const QString path = caseFile(u"count-%1"_s.arg(int(op)));
        ASSERT_TRUE(writeAll(path, damaged));
        FaultFileLayer::arm(op, 0, SQLITE_OK);
        ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
        counts[int(op)] = FaultFileLayer::count(op);
        FaultFileLayer::disarm();
        ZantoDatabaseUtil::takeNotices();
    }
    ASSERT_GT(counts[int(Op::Write)], 10);
    ASSERT_GT(counts[int(Op::Sync)], 2);

    const struct
    {
        Op op;
        int code;
        const char *name;
    } cases[] = {
        {Op::Write, SQLITE_IOERR_WRITE, "EIO on write"},
        {Op::Write, SQLITE_FULL, "ENOSPC on write"},
        {Op::Sync, SQLITE_IOERR_FSYNC, "EIO on sync"},
        {Op::Truncate, SQLITE_IOERR_TRUNCATE, "EIO on truncation"},
    };
    int n = 0;
    int leftAsItWas = 0;
    for (const auto &c : cases) {
        for (int at = 1; at <= counts[int(c.op)]; ++at) {
            if (!mine(++n))
                continue;
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            const QString path = caseFile(u"fault-%1"_s.arg(n));
            ASSERT_TRUE(writeAll(path, damaged));
            FaultFileLayer::arm(c.op, at, c.code);
            const Outcome outcome = ZantoDatabaseUtil::repair(path, u"test"_s);
            FaultFileLayer::disarm();
            if (!FaultFileLayer::fired())
                continue;
            QStringList notices = ZantoDatabaseUtil::takeNotices();
            if (outcome != Outcome::Replaced) {
                ++leftAsItWas;
                EXPECT_EQ(outcome, Outcome::Failed);
                EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
                EXPECT_TRUE(sameStore(readAll(path), damaged));
                EXPECT_FALSE(QFileInfo::exists(path + u".repair-notice"_s));
                // Only a complete copy is kept.
                for (const QString &copy : copiesOf(path))
                    EXPECT_TRUE(readAll(QFileInfo(path).absolutePath() + u'/' + copy) == damaged);
                // The next try finishes.
                ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
                notices = ZantoDatabaseUtil::takeNotices();
            }
            ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
            EXPECT_EQ(noticeCounts(notices.constFirst()), expected.counts) << notices.constFirst().toStdString();
            EXPECT_EQ(messageIds(path), expected.ids);
            EXPECT_EQ(allRows(path), expected.rows);
        }
    }
    EXPECT_GT(leftAsItWas, 20 / kShards);
}

// A read that fails during the repair (once, or from then on) at each of
// its positions, the copy of the rows included: a read that fails once is
// read again and the repair finishes with every readable row; one that
// keeps failing makes the attempt give up and leave the store as it was,
// and the next try finishes. A read that merely failed never costs a row.
TEST_P(StoreRepairShardTest, FailedReadAnywhereNeverCostsARow)
{
    const QByteArray damaged = damagedStore(120);
    const Expected expected = undisturbedRepair(damaged);
    using FaultFileLayer::Op;
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());

    const QString countPath = caseFile(u"count-reads"_s);
    ASSERT_TRUE(writeAll(countPath, damaged));
    FaultFileLayer::arm(Op::Read, 0, SQLITE_OK);
    ASSERT_EQ(ZantoDatabaseUtil::repair(countPath, u"test"_s), Outcome::Replaced);
    const int reads = FaultFileLayer::count(Op::Read);
    FaultFileLayer::disarm();
    ZantoDatabaseUtil::takeNotices();
    ASSERT_GT(reads, 50);

    int n = 0;
    int readAgain = 0;
    int gaveUp = 0;
    for (const bool persistent : {false, true}) {
        for (int at = 1; at <= reads; ++at) {
            if (!mine(++n))
                continue;
            SCOPED_TRACE(std::string(persistent ? "reads failing" : "a read failing") + " from read "
                         + std::to_string(at) + " of " + std::to_string(reads));
            const QString path = caseFile(u"read-%1"_s.arg(n));
            ASSERT_TRUE(writeAll(path, damaged));
            FaultFileLayer::arm(Op::Read, at, SQLITE_IOERR_READ, false, persistent);
            const Outcome outcome = ZantoDatabaseUtil::repair(path, u"test"_s);
            FaultFileLayer::disarm();
            ASSERT_TRUE(FaultFileLayer::fired());
            QStringList notices = ZantoDatabaseUtil::takeNotices();
            if (outcome != Outcome::Replaced) {
                ++gaveUp;
                EXPECT_EQ(outcome, Outcome::Failed);
                EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
                EXPECT_TRUE(sameStore(readAll(path), damaged));
                EXPECT_FALSE(QFileInfo::exists(path + u".repair-notice"_s));
                ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
                notices = ZantoDatabaseUtil::takeNotices();
            } else {
                readAgain += persistent ? 0 : 1;
            }
            ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
            EXPECT_EQ(noticeCounts(notices.constFirst()), expected.counts) << notices.constFirst().toStdString();
            EXPECT_EQ(messageIds(path), expected.ids);
            EXPECT_EQ(allRows(path), expected.rows);
        }
    }
    EXPECT_GT(readAgain, 0);
    EXPECT_GT(gaveUp, 0);
}

// After a repair the WAL, which took the whole new store, is cut back once
// the file holds it, while the store stays open.
TEST_F(StoreRepairTest, TheLogIsCutBackOnceTheRepairedStoreIsInTheFile)
{
    const QByteArray damaged = damagedStore(1500);
    useRoot(u"log"_s);
    ASSERT_TRUE(writeAll(databasePath(), damaged));
    ZantoDatabaseUtil::shareDatabaseUtil(); // opens the store and starts the check
    QStringList notices;
    ASSERT_TRUE(waitUntil(
        [&] {
            notices += ZantoDatabaseUtil::takeNotices();
            return !notices.isEmpty();
        },
        60000));
    ASSERT_EQ(notices.size(), 1);
    ASSERT_TRUE(ZantoSqlCheckpointer::running(databasePath())); // still open
    // Cut back: what the search index's rebuild (started right after) may
    // have begun to write, never the old store's frames.
    const qint64 store = QFileInfo(databasePath()).size();
    EXPECT_LT(QFileInfo(databasePath() + u"-wal"_s).size(), store / 2) << "store " << store;
    EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
}

// The notice counts messages (not the rows of every table), says the other
// records apart, and does not promise that lost messages come again.
TEST_F(StoreRepairTest, TheNoticeCountsMessagesAndSaysLostOnesDoNotComeBack)
{
    const QByteArray damaged = damagedStore(200);
    const QString path = caseFile(u"notice"_s);
    ASSERT_TRUE(writeAll(path, damaged));
    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(notices.size(), 1);
    const QString notice = notices.constFirst();
    const auto [kept, lost] = noticeCounts(notice);
    EXPECT_EQ(kept, ZantoSqlProbe(path).scalar(u"SELECT COUNT(*) FROM message"_s).toLongLong());
    EXPECT_EQ(kept + lost, 200) << notice.toStdString();
    EXPECT_GT(lost, 0);
    EXPECT_TRUE(notice.contains(u"They are only in the copy: the server does not send messages it has already "
                                "delivered again."_s))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(u"loaded again"_s)) << notice.toStdString();
    EXPECT_FALSE(notice.contains(u"rows"_s)) << notice.toStdString();
    // The tag links of the messages sit on other pages: none of them was lost.
    EXPECT_FALSE(notice.contains(u"other records"_s)) << notice.toStdString();
}

int keepAll(size_t)
{
    return 0;
}

int loseAll(size_t)
{
    return 1;
}

quint32 g_cutSeed = 0;
int keepLoseOrTear(size_t entry)
{
    return int((quint32(entry) * 2654435761u + g_cutSeed) % 3);
}

// A power cut at every point of a repair: the files as the disk holds them
// then (every write before a file's last sync, each later one kept, lost or
// torn) are the damaged store, which a repair then makes complete, or the
// complete repaired store itself.
TEST_P(StoreRepairShardTest, PowerCutAnywhereLeavesTheDamagedStoreOrTheCompleteOne)
{
    const QByteArray damaged = damagedStore(200);
    const Expected expected = undisturbedRepair(damaged);
    const QString path = QFileInfo(caseFile(u"power"_s)).absoluteFilePath();
    ASSERT_TRUE(writeAll(path, damaged));
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    FaultFileLayer::startJournal();
    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
    const std::vector<FaultFileLayer::Entry> journal = FaultFileLayer::journal();
    FaultFileLayer::stopJournal();
    ZantoSqlVfs::setCurrent(nullptr);
    ZantoDatabaseUtil::takeNotices();
    ASSERT_GT(journal.size(), size_t(20));

    const QString images = m_base + u"/images"_s;
    ASSERT_TRUE(QDir().mkpath(images));
    int n = 0;
    int damagedImages = 0;
    int repairedImages = 0;
    for (size_t cut = 1; cut <= journal.size(); ++cut) {
        if (!mine(qint64(cut)))
            continue;
        for (int (*pick)(size_t) : {&keepAll, &loseAll, &keepLoseOrTear}) {
            SCOPED_TRACE("power cut after entry " + std::to_string(cut) + " of " + std::to_string(journal.size()));
            g_cutSeed = quint32(cut);
            const std::map<QString, QByteArray> files =
                FaultFileLayer::imageAt(journal, cut, pick, {{path, damaged}});
            const QString image = images + u"/cut-%1.sqlite"_s.arg(++n);
            ASSERT_TRUE(writeAll(image, files.at(path)));
            if (const auto wal = files.find(path + u"-wal"_s); wal != files.end()) {
                QFile out(image + u"-wal"_s);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(wal->second);
            }
            if (ZantoSqlProbe(image).scalar(u"PRAGMA application_id"_s) == u"0"_s) {
                ++damagedImages; // the damaged store, repaired again
                ASSERT_EQ(ZantoDatabaseUtil::repair(image, u"test"_s), Outcome::Replaced);
                const QStringList notices = ZantoDatabaseUtil::takeNotices();
                ASSERT_EQ(notices.size(), 1);
                EXPECT_EQ(noticeCounts(notices.constFirst()), expected.counts);
            } else {
                ++repairedImages;
            }
            EXPECT_EQ(messageIds(image), expected.ids);
            EXPECT_EQ(allRows(image), expected.rows);
            EXPECT_EQ(ZantoSqlProbe(image).scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        }
    }
    EXPECT_GT(damagedImages, 0);
    EXPECT_GT(repairedImages, 0);
}

// Too little free space for the copy, the new file and the log: nothing is
// touched, the host hears it once, and the check tries again by itself.
TEST_F(StoreRepairTest, TooLittleFreeSpaceLeavesTheStoreAndTheCheckTriesAgain)
{
    const QByteArray damaged = damagedStore(200);
    const Expected expected = undisturbedRepair(damaged);
    useRoot(u"space"_s);
    ASSERT_TRUE(writeAll(databasePath(), damaged));
    const auto probes = std::make_shared<std::atomic<int>>(0);
    const auto freeBytes = std::make_shared<std::atomic<qint64>>(damaged.size());
    ZantoStoreRepair::setFreeSpaceProbe([probes, freeBytes](const QString &) {
        ++*probes;
        return freeBytes->load();
    });
    ZantoDatabaseUtil::setRecheckDelays(10, 10);
    const auto passes = std::make_shared<QList<Outcome>>();
    ZantoDatabaseUtil::checkInBackground([passes, freeBytes](Outcome o) {
        passes->append(o);
        if (passes->size() == 2)
            freeBytes->store(qint64(1) << 40); // space freed
    });
    ASSERT_TRUE(waitUntil([&] { return passes->contains(Outcome::Replaced); }, 60000));
    ASSERT_GE(passes->size(), 3);
    EXPECT_EQ(passes->at(0), Outcome::Failed);
    EXPECT_EQ(passes->at(1), Outcome::Failed);
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(notices.size(), 2) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(notices.at(0).contains(u"free space its repair needs"_s)) << notices.at(0).toStdString();
    EXPECT_EQ(noticeCounts(notices.at(1)), expected.counts);
    EXPECT_EQ(messageIds(databasePath()), expected.ids);
    EXPECT_EQ(copiesOf(databasePath()).size(), 1);
}

// The same with the repair called straight: the file is left byte for byte
// (no commit at all), and no copy is made.
TEST_F(StoreRepairTest, TooLittleFreeSpaceTouchesNothing)
{
    const QByteArray damaged = damagedStore(100);
    const QString path = caseFile(u"no-space"_s);
    ASSERT_TRUE(writeAll(path, damaged));
    ZantoStoreRepair::setFreeSpaceProbe(
        [size = damaged.size()](const QString &) { return ZantoStoreRepair::spaceNeeded(size) - 1; });
    EXPECT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Failed);
    EXPECT_EQ(readAll(path), damaged);
    EXPECT_TRUE(copiesOf(path).isEmpty());
    EXPECT_EQ(ZantoDatabaseUtil::takeNotices().size(), 1);
}

// A row whose stored text is not UTF-8, or whose body was written as JSON
// and no longer parses, is counted as not read and left out (it stays in
// the copy); odd text that is valid is carried as it is.
TEST_F(StoreRepairTest, RowsWhoseContentDoesNotDecodeAreCountedAndLeftOut)
{
    storeMessages(20);
    const struct
    {
        const char *msgId;
        const char *set; // SQL for the new value
        bool kept;
    } rows[] = {
        {"m-3", "extJson = CAST(X'7b226d736754657874223a2268c3ff6c6c6f227d' AS TEXT)", false}, // a bad UTF-8 byte
        {"m-5", "extJson = '{\"msgType\":1,\"msgText\":\"cut sho'", false},                      // JSON cut
        {"m-6", "extJson = '{\"msgType\":1,\"msgText\"#\"flipped\"}'", false},                     // a flipped byte
        {"m-11", "sendName = CAST(X'41c0af42' AS TEXT)", false},                                   // an overlong form
        {"m-7", "extJson = 'plain words, not JSON at all'", true},
        {"m-8", "extJson = '{\"msgText\":\"ünï 😀 中文 \\u0000 \\\\ done\"}'", true},
        {"m-9", "extJson = ''", true},
        {"m-10", "extJson = NULL", true},
    };
    for (const auto &row : rows)
        ASSERT_TRUE(rawExec(u"UPDATE message SET %1 WHERE msgId='%2'"_s.arg(QString::fromUtf8(row.set),
                                                                             QString::fromUtf8(row.msgId))));
    ASSERT_TRUE(checkpointWhole());
    const QString path = caseFile(u"undecodable"_s);
    ASSERT_TRUE(QFile::copy(databasePath(), path));

    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(noticeCounts(notices.constFirst()), std::pair(qint64(20 - 4), qint64(4)))
        << notices.constFirst().toStdString();
    EXPECT_TRUE(notices.constFirst().contains(u"4 of them were read but did not decode"_s));
    const QSet<QString> ids = messageIds(path);
    for (const auto &row : rows)
        EXPECT_EQ(ids.contains(QLatin1StringView(row.msgId)), row.kept) << row.msgId;
    EXPECT_EQ(ids.size(), 20 - 4);
    // Valid text is carried byte for byte.
    EXPECT_EQ(ZantoSqlProbe(path).scalar(u"SELECT hex(extJson) FROM message WHERE msgId='m-8'"_s),
              ZantoSqlProbe(databasePath()).scalar(u"SELECT hex(extJson) FROM message WHERE msgId='m-8'"_s));
    // The left-out rows are in the copy.
    const QStringList copies = copiesOf(path);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(ZantoSqlProbe(QFileInfo(path).absolutePath() + u'/' + copies.constFirst())
                  .scalar(u"SELECT COUNT(*) FROM message"_s),
              u"20"_s);
}

// A page that reads short in both checks (a flaky sector) but well from
// the disk: no damage, nothing touched.
TEST_F(StoreRepairTest, PageThatReadsShortInBothChecksIsNoDamageWhenTheDiskReadsIt)
{
    storeMessages(300);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    ZantoDatabaseUtil::takeNotices();
    const qint64 rowsBefore = allRows(databasePath());
    const QStringList pages = ZantoSqlProbe(databasePath())
                                  .column(u"SELECT pageno FROM dbstat WHERE name='message' AND pagetype='leaf' "
                                          "ORDER BY path"_s);
    ASSERT_GT(pages.size(), 4);
    const qint64 offset = (pages.at(pages.size() / 2).toLongLong() - 1) * kPageSize + kPageSize / 2 + 16;
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    FaultFileLayer::flakyRead(offset, 2);
    const auto outcome = std::make_shared<std::optional<Outcome>>();
    ZantoDatabaseUtil::checkInBackground([outcome](Outcome o) {
        if (!*outcome)
            *outcome = o;
    });
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }, 30000));
    EXPECT_EQ(outcome->value(), Outcome::Sound);
    EXPECT_TRUE(copiesOf(databasePath()).isEmpty());
    EXPECT_TRUE(ZantoDatabaseUtil::takeNotices().isEmpty());
    EXPECT_EQ(allRows(databasePath()), rowsBefore);
}

// The last commits are in the WAL: the copy keeps the WAL beside the file,
// and the repaired store holds the rows that were only in it.
TEST_F(StoreRepairTest, RowsOnlyInTheWalAreCarriedAndTheWalIsKeptWithTheCopy)
{
    storeMessages(20);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    for (int i = 0; i < 10; ++i)
        batch.append({message(u"w-%1"_s.arg(i), u"c-1"_s, 1767300000 + i), {u"singleChat"_s}});
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
    const QByteArray wal = readAll(databasePath() + u"-wal"_s);
    ASSERT_GT(wal.size(), 32);
    const QString path = caseFile(u"wal"_s);
    ASSERT_TRUE(writeAll(path, readAll(databasePath())));
    {
        QFile file(path + u"-wal"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wal);
    }
    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
    EXPECT_EQ(messageIds(path).size(), 30);
    const QStringList copies = copiesOf(path);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = QFileInfo(path).absolutePath() + u'/' + copies.constFirst();
    EXPECT_TRUE(readAll(copy + u"-wal"_s) == wal);
    EXPECT_EQ(ZantoSqlProbe(copy).scalar(u"SELECT COUNT(*) FROM message"_s), u"30"_s);
}

// Copies kept aside are bounded only where nothing is lost by it: a copy
// whose repair carried every row goes once newer such copies are there (with
// its log), the newest few stay; a copy of which that is not known (kept
// aside whole, or by another build) is never removed.
TEST_F(StoreRepairTest, OnlyCopiesWhoseRowsWereAllCarriedAreRemoved)
{
    storeMessages(20);
    const QString path = caseFile(u"bounded"_s);
    ASSERT_TRUE(QFile::copy(databasePath(), path));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList older;
    for (int i = 1; i <= 2; ++i) {
        const QString name = path + u".damaged-2020010%1-000000"_s.arg(i);
        older.append(QFileInfo(name).fileName());
        for (const QString &file : {name, name + u"-wal"_s}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
            ASSERT_TRUE(f.setFileTime(now.addDays(-10 + i), QFileDevice::FileModificationTime));
        }
    }
    QStringList carried; // in the order the repairs made them
    for (int repair = 1; repair <= ZantoStoreRepair::kKeptCopies + 2; ++repair) {
        const QStringList before = copiesOf(path);
        ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
        for (const QString &copy : copiesOf(path)) {
            if (!before.contains(copy))
                carried.append(copy);
        }
        ASSERT_EQ(carried.size(), repair);
    }
    const QStringList copies = copiesOf(path);
    EXPECT_EQ(copies.size(), older.size() + ZantoStoreRepair::kKeptCopies) << copies.join(u' ').toStdString();
    for (const QString &copy : older)
        EXPECT_TRUE(copies.contains(copy)) << copy.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path + u".damaged-20200101-000000-wal"_s));
    // The newest carried ones (a name freed by a removal may come again).
    for (qsizetype i = carried.size() - ZantoStoreRepair::kKeptCopies; i < carried.size(); ++i)
        EXPECT_TRUE(copies.contains(carried.at(i))) << carried.at(i).toStdString();
}

// A repair that cannot write (every write of a try fails once it wrote as
// much as a copy takes): the store is left as it was each time, every try
// takes the one copy the first made, and the second failure in a row tells
// the host that the repair cannot finish and that receiving stops
// meanwhile. Once writes go through, the next try finishes with that same
// copy.
TEST_F(StoreRepairTest, ARepairThatCannotWriteKeepsOneCopyAndSaysSo)
{
    const QByteArray damaged = damagedStore(200);
    const Expected expected = undisturbedRepair(damaged);
    using FaultFileLayer::Op;
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    const QString path = caseFile(u"cannot-write"_s);
    ASSERT_TRUE(writeAll(path, damaged));
    // A copy is written in pieces of 64 KB.
    const int copyWrites = int((damaged.size() + 65535) / 65536);
    QStringList notices;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        FaultFileLayer::arm(Op::Write, copyWrites + 1, SQLITE_FULL, false, true);
        EXPECT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Failed);
        EXPECT_TRUE(FaultFileLayer::fired());
        EXPECT_TRUE(sameStore(readAll(path), damaged));
        EXPECT_EQ(copiesOf(path).size(), 1) << copiesOf(path).join(u' ').toStdString();
        notices += ZantoDatabaseUtil::takeNotices();
        EXPECT_EQ(notices.size(), attempt >= 2 ? 1 : 0) << notices.join(u'\n').toStdString();
    }
    FaultFileLayer::disarm();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.constFirst().contains(u"could not finish, twice in a row"_s)) << notices.constFirst().toStdString();
    EXPECT_TRUE(notices.constFirst().contains(u"could not be written"_s)) << notices.constFirst().toStdString();
    EXPECT_TRUE(notices.constFirst().contains(u"receiving stops"_s)) << notices.constFirst().toStdString();
    const QString copy = QFileInfo(path).absolutePath() + u'/' + copiesOf(path).constFirst();
    EXPECT_TRUE(readAll(copy) == damaged);

    ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), Outcome::Replaced);
    EXPECT_EQ(copiesOf(path), QStringList{QFileInfo(copy).fileName()});
    notices = ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(noticeCounts(notices.constFirst()), expected.counts) << notices.constFirst().toStdString();
    EXPECT_EQ(messageIds(path), expected.ids);
}

// Eight repairs in a row of a store the product wrote, each of a leaf of
// messages: the first keeps a whole copy, which stays; each later one keeps
// only the pages it could not carry, beside it. Every message a repair
// could not carry is in one of them, and the copies take a little more
// than one store.
TEST_F(StoreRepairTest, LaterRepairsKeepOnlyThePagesTheyCouldNotCarry)
{
    const QString path = caseFile(u"repairs"_s);
    ASSERT_EQ(ProductStore::freshCopy(20000, path), path);
    const qint64 storeBytes = QFileInfo(path).size();
    QHash<qint64, QString> idsByRowid;
    for (const QString &row : ZantoSqlProbe(path).column(u"SELECT rowid || ' ' || msgId FROM message"_s))
        idsByRowid.insert(row.section(u' ', 0, 0).toLongLong(), row.section(u' ', 1));
    QSet<qint64> lostSoFar;
    constexpr int kRepairs = 8;
    for (int repair = 1; repair <= kRepairs; ++repair) {
        SCOPED_TRACE("repair " + std::to_string(repair));
        // A leaf of messages in the store as it is now, one bit flipped.
        const QStringList leaves = ZantoSqlProbe(path).column(
            u"SELECT pageno FROM dbstat WHERE name = 'message' AND pagetype = 'leaf' ORDER BY path"_s);
        ASSERT_GT(leaves.size(), kRepairs * 2);
        const qint64 pageNo = leaves.at(leaves.size() * repair / (kRepairs + 1)).toLongLong();
        QByteArray leaf = readAll(path).mid((pageNo - 1) * kPageSize, kPageSize);
        leaf[kPageSize - 40] = char(leaf[kPageSize - 40] ^ 0x10);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek((pageNo - 1) * kPageSize));
            ASSERT_EQ(file.write(leaf), kPageSize);
        }
        ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"a page does not match its checksum"_s), Outcome::Replaced);
        const QStringList notices = ZantoDatabaseUtil::takeNotices();
        ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        const QSet<qint64> missing = missingMessages(idsByRowid, path);
        const QSet<qint64> lostNow = missing - lostSoFar;
        EXPECT_FALSE(lostNow.isEmpty());
        EXPECT_TRUE(rowidsOnLeaf(leaf).contains(lostNow)) << "messages lost that the leaf did not hold";
        lostSoFar = missing;
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    const QStringList copies = copiesOf(path);
    qint64 copyBytes = 0;
    for (const QString &name : folder.entryList({QFileInfo(path).fileName() + u".damaged-*"_s}, QDir::Files))
        copyBytes += QFileInfo(folder.filePath(name)).size();
    std::printf("[ copies ] %d repairs: %lld files aside, %.1f MB (the store: %.1f MB)\n", kRepairs,
                qint64(copies.size()), double(copyBytes) / (1 << 20), double(storeBytes) / (1 << 20));
    QStringList whole = copies;
    whole.removeIf([](const QString &name) { return name.endsWith(u".pages"_s); });
    ASSERT_EQ(whole.size(), 1) << copies.join(u' ').toStdString();
    EXPECT_EQ(copies.size(), kRepairs);
    EXPECT_LT(copyBytes, storeBytes * 2);
    // Every message lost is in a copy: the first repair's in the whole one,
    // the later ones' on a page kept.
    QSet<qint64> inCopies;
    for (const QString &row : ZantoSqlProbe(folder.filePath(whole.constFirst())).column(u"SELECT rowid FROM message"_s))
        inCopies.insert(row.toLongLong());
    for (const QString &name : copies) {
        if (!name.endsWith(u".pages"_s))
            continue;
        for (const QString &hex : ZantoSqlProbe(folder.filePath(name)).column(u"SELECT hex(data) FROM page"_s))
            inCopies.unite(rowidsOnLeaf(QByteArray::fromHex(hex.toLatin1())));
    }
    EXPECT_TRUE(inCopies.contains(lostSoFar)) << (lostSoFar - inCopies).size() << " lost messages in no copy";
}

} // namespace
