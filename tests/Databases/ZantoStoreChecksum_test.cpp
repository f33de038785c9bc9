// Damage that SQLite's own start-up check cannot see: a changed byte inside
// a page (found by the page's checksum, in the file and in the WAL alike),
// and an index that disagrees with its table (found by the check of each
// table against its indexes, and rebuilt with nothing lost).
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlIndexSlices.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <memory>
#include <optional>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Outcome = ZantoDatabaseUtil::CheckOutcome;

constexpr int kPageSize = 2048;

// What a read of `sql` through `vfs` (the store's layer, or SQLite's own
// when null) answers: the first column of the first row, or the error.
struct Read
{
    int code = SQLITE_OK;
    QString value;
};
Read readThrough(const QString &path, const char *vfs, const QString &sql)
{
    sqlite3 *db = nullptr;
    Read read;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, vfs);
    sqlite3_stmt *stmt = nullptr;
    read.code = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    if (read.code == SQLITE_OK) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            read.value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        read.code = rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
    } else {
        read.code = sqlite3_extended_errcode(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return read;
}

class StoreChecksumTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    void TearDown() override
    {
        ZantoDatabaseUtil::setRecheckDelays(ZantoDatabaseUtil::kRecheckFirstMs, ZantoDatabaseUtil::kRecheckMaxMs);
        ZantoSqlIndexSlices::setSlicesForTesting(ZantoSqlIndexSlices::kSliceRows, {});
        StoreTestCase::TearDown();
    }

    // The data root's store as an earlier build left it (no reserve per
    // page), with `count` messages, in the file `to` of no data root: a
    // start finds it only once it is put in place (and gives it checksums).
    QHash<QString, QString> makeOldFormatStore(int count, const QString &to)
    {
        ZantoDatabaseUtil::shareDatabaseUtil();
        const QHash<QString, QString> bodies = storeMessages(count);
        copyIntoTheFile();
        EXPECT_TRUE(copyWithoutChecksums(databasePath(), to));
        EXPECT_EQ(readAll(to).at(20), 0);
        return bodies;
    }

    // `count` messages with bodies of their own, as a conversation holds
    // them; their bodies by id.
    QHash<QString, QString> storeMessages(int count)
    {
        QHash<QString, QString> bodies;
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < count; ++i) {
            auto m = message(u"m-%1"_s.arg(qint64(i), 5, 10, QChar(u'0')), u"c-%1"_s.arg(i % 7), 1767225600 + i);
            m->extJson = uR"({"msgType":1,"msgText":"message %1: %2","title":"Peer:%1","fromUserType":2})"_s.arg(i).arg(
                QString(80 + i % 200, QChar(u'a' + i % 26)));
            bodies.insert(m->msgId, m->extJson);
            batch.append({m, {u"singleChat"_s}});
        }
        EXPECT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        return bodies;
    }

    // Everything committed copied into the file (the store's own thread may
    // be copying at the moment: a checkpoint then answers busy at once).
    void copyIntoTheFile()
    {
        EXPECT_TRUE(waitUntil([&] { return rawScalar(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) == u"0"_s; }, 60000));
    }

    // A check from here, and its outcome once it came back. The store is
    // open meanwhile, as the start that runs the check has it.
    Outcome checkNow()
    {
        const std::shared_ptr<ZantoDatabaseQueue> open = ZantoDatabaseQueue::create(databasePath());
        const auto outcome = std::make_shared<std::optional<Outcome>>();
        ZantoDatabaseUtil::checkInBackground([outcome](Outcome o) {
            if (!*outcome)
                *outcome = o;
        });
        EXPECT_TRUE(waitUntil([&] { return outcome->has_value(); }, 120000));
        return outcome->value_or(Outcome::Failed);
    }
};

// Messages kept and lost as a repair's notice says them; a store started
// empty tells of all of them.
qint64 toldLost(const QStringList &notices, qint64 all)
{
    static const QRegularExpression counts(u"; (?:at least )?(\\d+) messages could not be read"_s);
    qint64 lost = 0;
    for (const QString &notice : notices) {
        if (notice.contains(u"a new, empty database was started"_s))
            return all;
        const QRegularExpressionMatch match = counts.match(notice);
        if (match.hasMatch())
            lost += match.captured(1).toLongLong();
    }
    return lost;
}

// A new store keeps a checksum on every page: a byte changed inside a row,
// in the file or in a WAL frame, fails the read that meets it (SQLite's own
// layer would hand the changed row back as sound).
TEST_F(StoreChecksumTest, AChangedByteInARowFailsItsReadInTheFileAndInTheWal)
{
    const QHash<QString, QString> bodies = storeMessages(300);
    copyIntoTheFile();
    const QString path = databasePath();
    EXPECT_EQ(readAll(path).at(20), char(ZantoSqlVfs::kChecksumBytes)); // the reserve each page keeps
    EXPECT_EQ(rawScalar(u"PRAGMA checksum_verification"_s), u"1"_s);

    // One byte of one body in the file.
    const QString body = bodies.value(u"m-00150"_s);
    QByteArray file = readAll(path);
    const qsizetype at = file.indexOf(body.toUtf8());
    ASSERT_GT(at, 0);
    file[at + 20] = char(file.at(at + 20) ^ 0x04);
    const QString changed = m_base + u"/changed.sqlite"_s;
    ASSERT_TRUE(writeAll(changed, file));
    const QString sql = u"SELECT extJson FROM message WHERE msgId='m-00150'"_s;
    EXPECT_EQ(readThrough(changed, ZantoSqlVfs::name(), sql).code, SQLITE_IOERR_DATA);
    const Read plain = readThrough(changed, nullptr, sql);
    EXPECT_EQ(plain.code, SQLITE_OK);
    EXPECT_NE(plain.value, body); // what would have been carried as sound

    // One byte of a page in a WAL frame, read by a connection beside the
    // one that wrote it.
    const QString walRoot = m_base + u"/wal"_s;
    ASSERT_TRUE(QDir().mkpath(walRoot));
    ZantoPlatform::DataRoot::setPath(walRoot);
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
    const QHash<QString, QString> inWal = storeMessages(40);
    const QString walPath = databasePath() + u"-wal"_s;
    QFile wal(walPath);
    ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
    const QByteArray walBytes = wal.readAll();
    const qsizetype walAt = walBytes.indexOf(inWal.value(u"m-00020"_s).toUtf8());
    ASSERT_GT(walAt, 32);
    ASSERT_TRUE(wal.seek(walAt + 20));
    ASSERT_TRUE(wal.putChar(char(walBytes.at(walAt + 20) ^ 0x10)));
    wal.close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, ZantoSqlVfs::name()),
              SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT extJson FROM message WHERE msgId='m-00020'", -1, &stmt, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_IOERR);
    EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_IOERR_DATA);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// A full-text index (a virtual table whose rows live in tables of its own)
// in a store with page checksums reads, checks and searches as any table,
// and a changed byte in its rows fails the read as anywhere else.
TEST_F(StoreChecksumTest, AFullTextIndexInTheStoreIsCheckedLikeAnyTable)
{
    ASSERT_TRUE(rawExec(u"CREATE VIRTUAL TABLE search USING fts5(body, tokenize='trigram')"_s));
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(rawExec(u"INSERT INTO search (body) VALUES ('note %1 about the quarterly figures %2')"_s.arg(i).arg(
            QString(60, QChar(u'a' + i % 26)))));
    copyIntoTheFile();
    EXPECT_EQ(rawScalar(u"SELECT COUNT(*) FROM search WHERE search MATCH 'quarterly'"_s), u"400"_s);
    EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    EXPECT_TRUE(rawExec(u"INSERT INTO search (search) VALUES ('integrity-check')"_s));
    EXPECT_EQ(checkNow(), Outcome::Sound);

    QByteArray file = readAll(databasePath());
    const qsizetype at = file.indexOf("note 200 about");
    ASSERT_GT(at, 0);
    file[at + 2] = char(file.at(at + 2) ^ 0x01);
    const QString changed = m_base + u"/changed.sqlite"_s;
    ASSERT_TRUE(writeAll(changed, file));
    EXPECT_EQ(readThrough(changed, ZantoSqlVfs::name(), u"SELECT c0 FROM search_content WHERE c0 LIKE 'note 200 %'"_s).code,
              SQLITE_IOERR_DATA);
}

// The WAL as this layer writes it (pages with their checksums, each frame's
// own checksum following them) is one SQLite replays whole after a kill.
TEST_F(StoreChecksumTest, TheWalReplaysWholeWhereverItWasLeft)
{
    const QHash<QString, QString> bodies = storeMessages(200);
    const QString copy = m_base + u"/copy.sqlite"_s;
    // The files as a kill would leave them: nothing copied back yet.
    ASSERT_GT(QFileInfo(databasePath() + u"-wal"_s).size(), 32);
    ASSERT_TRUE(QFile::copy(databasePath(), copy));
    ASSERT_TRUE(QFile::copy(databasePath() + u"-wal"_s, copy + u"-wal"_s));
    ZantoSqlProbe plain(copy);
    EXPECT_EQ(plain.scalar(u"SELECT COUNT(*) FROM message"_s), u"200"_s);
    EXPECT_EQ(plain.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    EXPECT_EQ(plain.scalar(u"SELECT extJson FROM message WHERE msgId='m-00199'"_s), bodies.value(u"m-00199"_s));
}

// One random bit flipped per MB of a store (a few seeds): every message is
// afterwards either returned as it was stored or counted in the notice that
// tells of the damage. None is missing untold, none comes back changed.
TEST_F(StoreChecksumTest, BitFlipsLeaveNoMessageMissingOrChangedUntold)
{
    constexpr int kMessages = 6000;
    const QHash<QString, QString> bodies = storeMessages(kMessages);
    copyIntoTheFile();
    const QByteArray sound = readAll(databasePath());
    letGoOfTheFile();
    const int flips = int(std::max<qsizetype>(1, sound.size() >> 20));
    ASSERT_GE(sound.size(), 2 << 20);

    int silent = 0;
    int changed = 0;
    int found = 0;
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        useRoot(u"flips-%1"_s.arg(seed));
        QRandomGenerator random(seed);
        QByteArray damaged = sound;
        for (int i = 0; i < flips; ++i) {
            const qint64 bit = qint64(random.bounded(quint64(damaged.size()) * 8));
            damaged[bit / 8] = char(damaged.at(bit / 8) ^ (1 << (bit % 8)));
        }
        // As a new start finds it: no file there yet, so nothing of this
        // process has it open (a connection opened before would go on reading
        // the log of what it created, not the file put in its place).
        ASSERT_FALSE(QFileInfo::exists(databasePath())) << "something opened the new data root's file";
        ASSERT_TRUE(writeAll(databasePath(), damaged));
        found += checkNow() == Outcome::Sound ? 0 : 1;
        // The start that follows (a page 1 that fails its checksum is found
        // here: the file is kept aside and the store started anew).
        ZantoDatabaseUtil::shareDatabaseUtil();
        const QStringList notices = ZantoDatabaseUtil::takeNotices();

        int missing = 0;
        int failedReads = 0;
        for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
            const std::optional<ZantoMessageDataList> read =
                ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(it.key(), 1);
            failedReads += read ? 0 : 1;
            if (!read || read->isEmpty())
                ++missing;
            else if (read->constFirst()->extJson != it.value())
                ++changed;
        }
        const qint64 untold = std::max<qint64>(0, missing - toldLost(notices, kMessages));
        EXPECT_EQ(untold, 0) << missing << " missing (" << failedReads << " of them reads that failed), the notice: "
                             << notices.join(u'\n').toStdString();
        silent += untold;
        EXPECT_LE(notices.size(), 1) << notices.join(u'\n').toStdString();
    }
    EXPECT_EQ(silent, 0) << "messages missing with no notice";
    EXPECT_EQ(changed, 0) << "messages returned changed";
    EXPECT_GT(found, 0); // the flips met pages in use
}

// In a store without page checksums (made before they were kept), a byte
// changed in a key of an index reads well and passes quick_check, yet
// lookups through the index miss rows. The check of each table against its
// indexes finds it, with the pragma over the whole table or in slices of
// rows, and the index is rebuilt from the table: every message is found
// again, nothing is lost, and the host hears once that it was mended.
TEST_F(StoreChecksumTest, IndexThatDisagreesWithItsTableIsRebuiltWithNothingLost)
{
    const struct
    {
        const char *name;
        const char *pageType; // of the index page the byte is changed in
        int sliceRows;
    } cases[] = {{"an inner page of the index", "internal", ZantoSqlIndexSlices::kSliceRows},
                 {"a leaf of the index", "leaf", ZantoSqlIndexSlices::kSliceRows},
                 {"an inner page of the index, in slices", "internal", 200},
                 {"a leaf of the index, in slices", "leaf", 200}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoSqlIndexSlices::setSlicesForTesting(c.sliceRows, {});
        useRoot(u"new-%1"_s.arg(++n));
        const QString old = m_base + u"/old-%1.sqlite"_s.arg(n);
        const QHash<QString, QString> bodies = makeOldFormatStore(3000, old);
        const QStringList pages =
            ZantoSqlProbe(old)
                .column(u"SELECT pageno FROM dbstat WHERE name='idx_message_msgId' AND pagetype='%1' ORDER BY path"_s.arg(
                    QLatin1StringView(c.pageType)));
        ASSERT_FALSE(pages.isEmpty());
        // A digit of a message id in the middle of that page's keys, in the
        // file as a later start finds it.
        QByteArray file = readAll(old);
        useRoot(u"changed-%1"_s.arg(n));
        const qint64 start = (pages.at(pages.size() / 2).toLongLong() - 1) * kPageSize;
        const qsizetype key = file.indexOf("m-0", start + kPageSize / 2);
        ASSERT_GT(key, start);
        ASSERT_LT(key, start + kPageSize);
        file[key + 4] = char(file.at(key + 4) ^ 0x01);
        ASSERT_TRUE(writeAll(databasePath(), file));

        LogCapture log;
        EXPECT_EQ(checkNow(), Outcome::Reindexed);
        ZantoDatabaseUtil::shareDatabaseUtil();
        int missing = 0;
        for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
            const ZantoMessageDataList rows =
                ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(it.key(), 1).value_or(ZantoMessageDataList());
            missing += rows.size() == 1 && rows.constFirst()->extJson == it.value() ? 0 : 1;
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_EQ(log.count(u"idx_message_msgId of the message database"_s), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(log.count(u"rebuilt from the tables, nothing lost"_s), 1);
        const QList<ZantoDatabaseUtil::Notice> notices = ZantoDatabaseUtil::takeStoreNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.constFirst().kind, ZantoDatabaseUtil::NoticeKind::Mended);
        EXPECT_TRUE(notices.constFirst().text.contains(u"idx_message_msgId"_s)) << notices.constFirst().text.toStdString();
        // Nothing was kept aside: the store was not repaired.
        EXPECT_TRUE(QDir(QFileInfo(databasePath()).absolutePath())
                        .entryList({QFileInfo(databasePath()).fileName() + u".damaged-*"_s})
                        .isEmpty());
    }
}

// A store without page checksums gets them with its repair: the new file
// reserves the bytes, and the live store carries them from then on.
TEST_F(StoreChecksumTest, AnOldStoreGetsChecksumsWithItsRepair)
{
    const QString old = m_base + u"/old.sqlite"_s;
    makeOldFormatStore(1000, old);
    const QStringList leaves =
        ZantoSqlProbe(old).column(u"SELECT pageno FROM dbstat WHERE name='message' AND pagetype='leaf'"_s);
    ASSERT_GT(leaves.size(), 4);
    QByteArray file = readAll(old);
    useRoot(u"damaged"_s);
    ASSERT_EQ(file.at(20), 0);
    const qint64 page = leaves.at(leaves.size() / 2).toLongLong();
    for (int i = 0; i < kPageSize; ++i)
        file[(page - 1) * kPageSize + i] = char(i * 131 + 7);
    ASSERT_TRUE(writeAll(databasePath(), file));

    EXPECT_EQ(checkNow(), Outcome::Replaced);
    EXPECT_EQ(ZantoDatabaseUtil::takeNotices().size(), 1);
    EXPECT_EQ(rawScalar(u"PRAGMA checksum_verification"_s), u"1"_s);
    copyIntoTheFile();
    EXPECT_EQ(readAll(databasePath()).at(20), char(ZantoSqlVfs::kChecksumBytes));
    EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
}

// The same page changed under a running store, whose connection read the
// schema before: the check finds damage (not a failed read, tried again for
// ever) and the repair carries every row, read through that connection.
TEST_F(StoreChecksumTest, ASchemaPageChangedUnderARunningStoreIsRepaired)
{
    const QHash<QString, QString> bodies = storeMessages(300);
    copyIntoTheFile();
    const QStringList pages = ZantoSqlProbe(databasePath())
                                  .column(u"SELECT pageno FROM dbstat WHERE name='sqlite_schema' AND pageno > 1"_s);
    ASSERT_FALSE(pages.isEmpty());
    QFile file(databasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 at = (pages.constLast().toLongLong() - 1) * kPageSize + kPageSize / 2;
    ASSERT_TRUE(file.seek(at));
    char byte = 0;
    ASSERT_TRUE(file.getChar(&byte));
    ASSERT_TRUE(file.seek(at));
    ASSERT_TRUE(file.putChar(char(byte ^ 0x10)));
    file.close();

    EXPECT_EQ(checkNow(), Outcome::Replaced);
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(toldLost(notices, 300), 0) << notices.constFirst().toStdString();
    int found = 0;
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
        const std::optional<ZantoMessageDataList> read =
            ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(it.key(), 1);
        found += read && read->size() == 1 && read->constFirst()->extJson == it.value() ? 1 : 0;
    }
    EXPECT_EQ(found, 300);
    EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
}

} // namespace
