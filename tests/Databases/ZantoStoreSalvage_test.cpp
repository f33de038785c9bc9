// Damage costs only what is damaged: a bad page of a large store the product
// wrote loses at most the rows that lived on it, whatever page it is.
#include "ProductStore.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QtEndian>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>

#include <sqlite3.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMessages = 20000;

constexpr int kPageSize = 2048;

constexpr qsizetype kWalHeader = 32;
constexpr qsizetype kFrame = 24 + kPageSize;

// The store's files as a killed process or a power cut leaves them: the
// database, its WAL and the note of the WAL's last sync.
struct StoreImage
{
    QByteArray database;
    QByteArray wal;
    QByteArray syncNote;

    static StoreImage of(const QString &path)
    {
        return {readAll(path), readAll(path + u"-wal"_s), readAll(ZantoSqlWalCheck::syncNoteOf(path))};
    }
    bool writeTo(const QString &path) const
    {
        const auto put = [](const QString &name, const QByteArray &bytes) {
            QFile file(name);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
        };
        return QDir().mkpath(QFileInfo(path).absolutePath()) && put(path, database) && put(path + u"-wal"_s, wal)
            && (syncNote.isEmpty() || put(ZantoSqlWalCheck::syncNoteOf(path), syncNote));
    }
    // The frames of the WAL's generation, in order, with whether each commits.
    QList<bool> commits() const
    {
        QList<bool> frames;
        for (qsizetype at = kWalHeader; at + kFrame <= wal.size(); at += kFrame) {
            if (qFromBigEndian<quint64>(wal.constData() + at + 8) != qFromBigEndian<quint64>(wal.constData() + 16))
                break;
            frames.append(qFromBigEndian<quint32>(wal.constData() + at + 4) != 0);
        }
        return frames;
    }
};

QList<std::pair<ZantoMessageDataPtr, QStringList>> batchOf(const QString &prefix, int count)
{
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    for (int i = 0; i < count; ++i) {
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = u"u-me"_s;
        m->userType = 1;
        m->msgId = prefix + QString::number(i);
        m->chatId = u"c-%1"_s.arg(i % 3);
        m->sendObjId = u"u-peer"_s;
        m->sendObjType = 2;
        m->sendTime = QDateTime::fromSecsSinceEpoch(1790000000 + i, Qt::UTC);
        m->externalMsgId = u"seq-"_s + m->msgId;
        m->extJson = uR"({"msgType":1,"msgText":"later","fromUserType":2})"_s;
        m->inDatabase = 1;
        m->status = 1;
        batch.append({m, {u"qevSingleChat"_s}});
    }
    return batch;
}

class StoreSalvageTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    // The start's check has come back (or, on a store it repairs, the repair).
    static void waitForTheCheck() { ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000)); }
    // Nothing writes in the background: the search index is built and merged.
    static void waitForQuiet()
    {
        waitForTheCheck();
        ASSERT_TRUE(waitUntil(
            [] { return !ZantoMessageSearchIndexer::isRunning() && !ZantoMessageSearchIndexer::isMerging(); }, 120000));
    }

    // The product store, started, then `batches` of received messages
    // (prefix, count), synced after the first `synced` of them; its files as
    // a kill leaves them then. `framesAtSync` gets the WAL's frames then.
    StoreImage killedStore(const QList<std::pair<QString, int>> &batches, int synced, QList<bool> *framesAtSync)
    {
        useRoot(u"writer"_s);
        EXPECT_FALSE(ProductStore::freshCopy(kMessages, databasePath()).isEmpty());
        ZantoDatabaseUtil::shareDatabaseUtil();
        waitForQuiet();
        // The WAL starts afresh: what follows is one generation of it.
        EXPECT_TRUE(waitUntil([&] { return rawScalar(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) == u"0"_s; }, 60000));
        // A reader of the store as it is now: the checkpoint worker copies
        // none of what follows into the file, so that a replay cut short
        // finds the file as its last checkpoint left it, as after a kill
        // that came before the worker's next pass.
        std::optional<ZantoSqlProbe> reader(std::in_place, databasePath());
        EXPECT_TRUE(reader->exec(u"BEGIN"_s));
        EXPECT_FALSE(reader->scalar(u"SELECT COUNT(*) FROM message"_s).isNull());
        ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
        std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath());
        for (int b = 0; b < batches.size(); ++b) {
            if (b == synced) {
                std::optional<bool> done;
                queue->afterSync([&](bool ok) { done = ok; });
                EXPECT_TRUE(waitUntil([&] { return done.has_value(); }, 30000));
                EXPECT_TRUE(done.value_or(false));
                *framesAtSync = StoreImage::of(databasePath()).commits();
            }
            EXPECT_TRUE(messages->insertReceivedMessages(batchOf(batches.at(b).first, batches.at(b).second)));
            waitForQuiet();
        }
        if (synced >= batches.size()) {
            std::optional<bool> done;
            queue->afterSync([&](bool ok) { done = ok; });
            EXPECT_TRUE(waitUntil([&] { return done.has_value(); }, 30000));
            *framesAtSync = StoreImage::of(databasePath()).commits();
        }
        const StoreImage killed = StoreImage::of(databasePath());
        reader.reset();
        queue.reset();
        letGoOfTheFile();
        return killed;
    }

    // The product store and kBatches batches of kBatch received messages,
    // all synced, as a kill leaves them; `frames` gets the WAL's frames.
    static constexpr int kBatches = 20;
    static constexpr int kBatch = 20;
    StoreImage killedAfterBatches(QList<bool> *frames)
    {
        QList<std::pair<QString, int>> batches;
        for (int b = 0; b < kBatches; ++b)
            batches.append({u"b%1-"_s.arg(b), kBatch});
        const StoreImage killed = killedStore(batches, int(batches.size()), frames);
        EXPECT_EQ(killed.commits(), *frames);
        EXPECT_GT(frames->size(), 100);
        return killed;
    }

    // The messages a store image holds (their ids by rowid), read by SQLite
    // alone.
    QHash<qint64, QString> messagesOf(const StoreImage &image)
    {
        useRoot(u"reader"_s);
        EXPECT_TRUE(image.writeTo(databasePath()));
        QHash<qint64, QString> idsByRowid;
        for (const QString &row :
             ZantoSqlProbe(databasePath()).column(u"SELECT rowid || ' ' || msgId FROM message"_s))
            idsByRowid.insert(row.section(u' ', 0, 0).toLongLong(), row.section(u' ', 1));
        QFile::remove(databasePath() + u"-wal"_s);
        return idsByRowid;
    }

    // The message ids a store image holds, read by SQLite alone.
    QStringList messageIdsOf(const StoreImage &image)
    {
        QStringList ids = messagesOf(image).values();
        ids.sort(); // as SQLite orders these ids
        return ids;
    }

    // Flips one bit of page `pageNo` of the store file; answers the rowids
    // of the rows the page held (none for an interior page).
    static QSet<qint64> flipABitOf(const QString &path, qint64 pageNo)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.seek((pageNo - 1) * kPageSize))
            return {};
        QByteArray page = file.read(kPageSize);
        const QSet<qint64> rowids = rowidsOnLeaf(page);
        // In the cells, near the page's end.
        page[kPageSize - 40] = char(page[kPageSize - 40] ^ 0x10);
        file.seek((pageNo - 1) * kPageSize);
        file.write(page);
        return rowids;
    }
};

// The shared store is what the product leaves behind after a normal close.
TEST_F(StoreSalvageTest, TheProductStoreHoldsWhatItWasWritten)
{
    useRoot(u"product"_s);
    const QString path = ProductStore::freshCopy(kMessages, databasePath());
    ASSERT_EQ(path, databasePath());
    EXPECT_FALSE(QFileInfo::exists(path + u"-wal"_s));
    ZantoSqlProbe probe(path);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM message"_s).toInt(), kMessages);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(DISTINCT chatId) FROM message"_s).toInt(), ProductStore::kConversations);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM chatList"_s).toInt(), ProductStore::kConversations);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM chatDraft"_s).toInt(), ProductStore::kDrafts);
    EXPECT_EQ(probe.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    EXPECT_EQ(probe.scalar(u"PRAGMA checksum_verification"_s), u"1"_s);
}

// One bit flipped in any page of the message table, wherever it sits in
// the table's tree: after one start the messages of that page are the only
// ones missing (an interior page holds none), and every other record is
// there.
TEST_F(StoreSalvageTest, ABadPageOfTheMessageTableLosesOnlyItsOwnRows)
{
    useRoot(u"sound"_s);
    const QString sound = ProductStore::freshCopy(kMessages, databasePath());
    ASSERT_FALSE(sound.isEmpty());
    QHash<qint64, QString> idsByRowid;
    for (const QString &row : ZantoSqlProbe(sound).column(u"SELECT rowid || ' ' || msgId FROM message"_s))
        idsByRowid.insert(row.section(u' ', 0, 0).toLongLong(), row.section(u' ', 1));
    ASSERT_EQ(idsByRowid.size(), kMessages);
    // The table's pages in tree order ("/" the root, "/000/" its first child ...).
    const auto pagesOf = [&](const QString &type) {
        return ZantoSqlProbe(sound).column(
            u"SELECT pageno FROM dbstat WHERE name = 'message' AND pagetype = '%1' ORDER BY path"_s.arg(type));
    };
    const QStringList leaves = pagesOf(u"leaf"_s);
    const QStringList interiors = pagesOf(u"internal"_s);
    ASSERT_GE(interiors.size(), 3) << "a tree of three levels";

    const struct
    {
        const char *name;
        QString page;
    } cases[] = {
        {"the leftmost leaf", leaves.constFirst()},
        {"a leaf in the middle", leaves.at(leaves.size() / 2)},
        {"the root", interiors.constFirst()},
        {"the leftmost interior page below the root", interiors.at(1)},
        {"an interior page in the middle", interiors.at(interiors.size() / 2)},
        {"the rightmost interior page", interiors.constLast()},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"case-%1"_s.arg(++n));
        ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
        const QSet<qint64> onPage = flipABitOf(databasePath(), c.page.toLongLong());

        ZantoDatabaseUtil::shareDatabaseUtil(); // the start's check finds it
        const QStringList notices = waitForNotices();
        ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        const QSet<qint64> missing = missingMessages(idsByRowid, databasePath());
        EXPECT_EQ(missing.size(), onPage.size()) << "messages lost";
        EXPECT_EQ(missing, onPage);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), kMessages - onPage.size());
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatList"_s), ProductStore::kConversations);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatDraft"_s), ProductStore::kDrafts);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    }
}

// The roots of two tables broken at once: the leaves no tree reaches are
// told apart by their rows' format, each table gets its own back, and
// nothing is lost.
TEST_F(StoreSalvageTest, TwoBrokenTablesEachGetTheirOwnLeavesBack)
{
    useRoot(u"two"_s);
    ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
    const QStringList messages = ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message ORDER BY 1"_s);
    const QStringList tags =
        ZantoSqlProbe(databasePath()).column(u"SELECT msgId || tagCode FROM messageTag ORDER BY 1"_s);
    ASSERT_EQ(tags.size(), kMessages);
    for (const char *table : {"message", "messageTag"}) {
        const QString root = ZantoSqlProbe(databasePath())
                                 .scalar(u"SELECT rootpage FROM sqlite_schema WHERE name = '%1'"_s.arg(QLatin1StringView(table)));
        ASSERT_TRUE(flipABitOf(databasePath(), root.toLongLong()).isEmpty()) << table << " has a root of one page";
    }

    ZantoDatabaseUtil::shareDatabaseUtil();
    const QStringList notices = waitForNotices();
    ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
    EXPECT_EQ(ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message ORDER BY 1"_s), messages);
    EXPECT_EQ(ZantoSqlProbe(databasePath()).column(u"SELECT msgId || tagCode FROM messageTag ORDER BY 1"_s), tags);
}

// Pages freed by deleted messages keep their old rows (without secure
// delete) but sit in the freelist: the page-by-page search for leaves that a
// damaged page hides never brings those messages back.
TEST_F(StoreSalvageTest, MessagesDeletedBeforeTheDamageStayDeleted)
{
    useRoot(u"deleted"_s);
    ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
    {
        ZantoSqlProbe probe(databasePath());
        ASSERT_TRUE(probe.exec(u"PRAGMA secure_delete=OFF; DELETE FROM message WHERE rowid <= 3000;"
                               "PRAGMA wal_checkpoint(TRUNCATE)"_s));
        ASSERT_GT(probe.scalar(u"PRAGMA freelist_count"_s).toInt(), 100);
    }
    const QStringList before = ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message ORDER BY 1"_s);
    ASSERT_EQ(before.size(), kMessages - 3000);
    const QString root = ZantoSqlProbe(databasePath()).scalar(u"SELECT rootpage FROM sqlite_schema WHERE name = 'message'"_s);
    ASSERT_TRUE(flipABitOf(databasePath(), root.toLongLong()).isEmpty());

    ZantoDatabaseUtil::shareDatabaseUtil();
    const QStringList notices = waitForNotices();
    ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
    EXPECT_EQ(ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message ORDER BY 1"_s), before);
}

// Damage to a page of the store file as a disk does it: the bytes change,
// the file's time does not. `change` gets the page and answers the bytes to
// write instead.
bool damagePage(const QString &path, qint64 pageNo, const std::function<void(QByteArray &)> &change)
{
    QFile file(path);
    const QDateTime time = QFileInfo(path).lastModified();
    if (!file.open(QIODevice::ReadWrite) || !file.seek((pageNo - 1) * kPageSize))
        return false;
    QByteArray page = file.read(kPageSize);
    change(page);
    return page.size() == kPageSize && file.seek((pageNo - 1) * kPageSize) && file.write(page) == kPageSize
        && file.flush() && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// One bit of a page's cells flipped, near its end.
void flipInCells(QByteArray &page)
{
    page[kPageSize - 40] = char(page[kPageSize - 40] ^ 0x10);
}

// The rowids held by table leaves of the file at `path` that fail their
// checksums, as they are now and as they were in `before` (the same file
// earlier): the rows that page damage may cost.
QSet<qint64> rowsOnFailingLeaves(const QString &path, const QByteArray &before)
{
    const QByteArray now = readAll(path);
    QSet<qint64> rows;
    for (qsizetype at = kPageSize; at + kPageSize <= now.size(); at += kPageSize) {
        const QByteArray page = now.mid(at, kPageSize);
        if (ZantoSqlVfs::pageSound(reinterpret_cast<const unsigned char *>(page.constData()), kPageSize))
            continue;
        rows.unite(rowidsOnLeaf(page));
        rows.unite(rowidsOnLeaf(before.mid(at, kPageSize)));
    }
    return rows;
}

// One page that fails its checksum never costs the rows of a sound leaf:
// not a sound leaf between two damaged ones in rowid order (a seek cannot
// tell where the damaged range ends), nor the leaves under a damaged page
// while pages of the list of free pages fail their checksums too (garbled
// past what they list, or written by SQLite's own tool): what such a page
// lists is taken when it holds together. Messages deleted before stay
// deleted. (One case each.)
class StoreSoundLeavesTest : public StoreSalvageTest, public ::testing::WithParamInterface<int>
{
public:
    static constexpr int kCases = 6;
};

INSTANTIATE_TEST_SUITE_P(Case, StoreSoundLeavesTest, ::testing::Range(0, StoreSoundLeavesTest::kCases));

TEST_P(StoreSoundLeavesTest, SoundLeavesAreCarriedWhateverFailsAroundThem)
{
    useRoot(u"sound"_s);
    const QString sound = ProductStore::freshCopy(kMessages, databasePath());
    ASSERT_FALSE(sound.isEmpty());
    QHash<qint64, QString> idsByRowid;
    for (const QString &row : ZantoSqlProbe(sound).column(u"SELECT rowid || ' ' || msgId FROM message"_s))
        idsByRowid.insert(row.section(u' ', 0, 0).toLongLong(), row.section(u' ', 1));
    ASSERT_EQ(idsByRowid.size(), kMessages);
    // The leaves in rowid order.
    const QStringList leaves = ZantoSqlProbe(sound).column(
        u"SELECT pageno FROM dbstat WHERE name = 'message' AND pagetype = 'leaf' ORDER BY path"_s);
    ASSERT_GT(leaves.size(), 100);
    const auto leaf = [&](qsizetype i) { return leaves.at(i).toLongLong(); };
    const auto damageLeaves = [&](QList<qsizetype> positions) {
        return [=](const QString &path) {
            for (const qsizetype i : positions)
                EXPECT_TRUE(damagePage(path, leaf(i), flipInCells));
        };
    };
    const qint64 root =
        ZantoSqlProbe(sound).scalar(u"SELECT rootpage FROM sqlite_schema WHERE name = 'message'"_s).toLongLong();
    const auto flipInRoot = [&](const QString &path) { EXPECT_TRUE(damagePage(path, root, flipInCells)); };
    constexpr qint64 kDeleted = 3000;
    // Who deleted the first kDeleted messages before the damage came.
    enum class Deleted { None, ByTheProduct, ByTheTool };
    const struct
    {
        const char *name;
        std::function<void(const QString &path)> damage;
        Deleted deleted;
    } cases[] = {
        {"two damaged leaves around a sound one, near the start", damageLeaves({4, 6}), Deleted::None},
        {"two damaged leaves around a sound one, in the middle",
         damageLeaves({leaves.size() / 2 - 1, leaves.size() / 2 + 1}), Deleted::None},
        {"two damaged leaves around a sound one, near the end",
         damageLeaves({leaves.size() - 7, leaves.size() - 5}), Deleted::None},
        {"three damaged leaves, a sound one between each", damageLeaves({200, 202, 204}), Deleted::None},
        {"a page of the free list garbled past what it lists, and a bit in the root",
         [&](const QString &path) {
             const QByteArray header = readAll(path).left(100);
             const qint64 trunk = qFromBigEndian<quint32>(header.constData() + 32);
             ASSERT_GT(trunk, 1);
             EXPECT_TRUE(damagePage(path, trunk, [](QByteArray &page) {
                 const int listed = qFromBigEndian<quint32>(page.constData() + 4);
                 for (int i = 8 + 4 * listed + 16; i < 8 + 4 * listed + 48 && i < kPageSize - 8; ++i)
                     page[i] = char(page[i] ^ 0x33);
             }));
             flipInRoot(path);
         },
         Deleted::ByTheProduct},
        {"the free list written by SQLite's tool (it deleted the messages), and a bit in the root",
         [&](const QString &path) {
             // The pages the tool writes keep their old checksum bytes.
             sqlite3 *tool = nullptr;
             ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &tool), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(tool, ("DELETE FROM message WHERE rowid <= " + QByteArray::number(kDeleted)).constData(),
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
             sqlite3_close(tool);
             flipInRoot(path);
         },
         Deleted::ByTheTool},
    };
    static_assert(std::extent_v<decltype(cases)> == kCases);
    {
        const auto &c = cases[GetParam()];
        SCOPED_TRACE(c.name);
        useRoot(u"case"_s);
        ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
        QSet<qint64> deleted;
        for (qint64 rowid = 1; c.deleted != Deleted::None && rowid <= kDeleted; ++rowid)
            deleted.insert(rowid);
        if (c.deleted == Deleted::ByTheProduct) {
            // Long before the damage: their pages are free, their rows
            // still in them.
            ZantoSqlProbe probe(databasePath());
            ASSERT_TRUE(probe.exec(u"PRAGMA secure_delete=OFF; DELETE FROM message WHERE rowid <= %1;"
                                   "PRAGMA wal_checkpoint(TRUNCATE)"_s.arg(kDeleted)));
        }
        const QByteArray before = readAll(databasePath());
        c.damage(databasePath());
        const QSet<qint64> mayGo = rowsOnFailingLeaves(databasePath(), before) + deleted;

        ZantoDatabaseUtil::shareDatabaseUtil();
        const QStringList notices = waitForNotices();
        EXPECT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
        waitForTheCheck();
        const QSet<qint64> missing = missingMessages(idsByRowid, databasePath());
        std::printf("[ leaves row ] %s: %lld messages lost, %lld deleted, %lld on pages that fail\n", c.name,
                    qint64(missing.size()), qint64(deleted.size()), qint64(mayGo.size() - deleted.size()));
        EXPECT_TRUE(mayGo.contains(missing)) << (missing - mayGo).size() << " messages of sound leaves lost";
        EXPECT_TRUE(missing.contains(deleted)) << (deleted - missing).size() << " deleted messages came back";
        if (c.deleted == Deleted::None)
            EXPECT_EQ(missing, mayGo); // a damaged leaf's rows are gone
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatList"_s), ProductStore::kConversations);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        letGoOfTheFile();
    }
}

// A power cut reaches the disk with the writes after the WAL's last sync
// in any order: a frame of the last transaction missing (zeros where it
// should be) while later ones are there. That transaction was never
// acknowledged: it is dropped with one log line, no notice and no copy,
// and everything synced is there. The same hole before the sync is damage.
TEST_F(StoreSalvageTest, ATornTailAfterTheLastSyncIsNoDamage)
{
    QList<bool> syncedFrames;
    const StoreImage killed = killedStore({{u"acked-"_s, 30}, {u"unsynced-"_s, 1}}, 1, &syncedFrames);
    ASSERT_FALSE(HasFatalFailure());
    const QList<bool> frames = killed.commits();
    ASSERT_GT(frames.size(), syncedFrames.size());
    ASSERT_TRUE(frames.constLast());
    ASSERT_FALSE(killed.syncNote.isEmpty());
    // The last transaction: after the commit before the last one.
    qsizetype first = frames.size() - 1;
    while (first > 0 && !frames.at(first - 1))
        --first;
    ASSERT_GE(first, syncedFrames.size());
    // What the store holds without that transaction: the WAL cut before it.
    StoreImage cut = killed;
    cut.wal.truncate(kWalHeader + first * kFrame);
    cut.syncNote.clear();
    const QStringList expected = messageIdsOf(cut);
    ASSERT_GE(expected.size(), kMessages + 30);

    struct Case
    {
        QString name;
        qsizetype frame;
        bool damage;
    };
    // Each case is a start of the store. The last transaction is the
    // message's, or a merge of the search index after it whose size is what
    // the merge found to do (tens of frames under load): a dozen of its
    // frames, evenly spread from its first to its commit frame, not each.
    constexpr qsizetype kMostTorn = 12;
    const qsizetype inLast = frames.size() - first;
    QList<Case> cases;
    for (qsizetype i = 0; i < std::min(inLast, kMostTorn); ++i) {
        const qsizetype at = first + (inLast <= kMostTorn ? i : i * (inLast - 1) / (kMostTorn - 1));
        cases.append({u"frame %1 of the last transaction"_s.arg(at - first), at, false});
    }
    cases.append({u"a frame before the last sync"_s, syncedFrames.size() / 2, true});
    int n = 0;
    for (const Case &c : std::as_const(cases)) {
        SCOPED_TRACE(c.name.toStdString());
        useRoot(u"torn-%1"_s.arg(++n));
        StoreImage torn = killed;
        torn.wal.replace(kWalHeader + c.frame * kFrame, kFrame, QByteArray(kFrame, '\0'));
        ASSERT_TRUE(torn.writeTo(databasePath()));
        LogCapture log;
        ZantoDatabaseUtil::shareDatabaseUtil();
        waitForTheCheck();
        const QStringList notices = ZantoDatabaseUtil::takeNotices();
        EXPECT_EQ(notices.isEmpty(), !c.damage) << notices.join(u'\n').toStdString();
        EXPECT_EQ(kept().isEmpty(), !c.damage) << kept().join(u' ').toStdString();
        if (c.damage)
            continue;
        // Its commit frame missing leaves nothing after a break to drop.
        EXPECT_EQ(log.count(u"a power cut caught"_s), c.frame < frames.size() - 1 ? 1 : 0);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE msgId LIKE 'acked-%'"_s), 30);
        EXPECT_EQ(ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message ORDER BY 1"_s), expected);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    }
}

// Whatever lies where the note of the WAL's last sync goes (a link out of
// the data root, a dangling link, a pipe nobody reads) is replaced by the
// note, never written or read through: the sync is answered, the file
// outside is untouched, and a start with it in place does not wait on it.
TEST_F(StoreSalvageTest, WhatLiesInTheSyncNotesPlaceIsReplacedNeverFollowed)
{
    int n = 0;
    for (const Intruder kind : kIntruders) {
        SCOPED_TRACE(intruderName(kind));
        useRoot(u"intruder-%1"_s.arg(++n));
        ZantoDatabaseUtil::shareDatabaseUtil();
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batchOf(u"m-"_s, 3)));
        const QString note = ZantoSqlWalCheck::syncNoteOf(databasePath());
        const QString outside = m_base + u"/outside-%1"_s.arg(n);
        ASSERT_TRUE(plantIntruder(kind, note, outside, "theirs"));
        std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(databasePath());
        std::optional<bool> synced;
        queue->afterSync([&](bool ok) { synced = ok; });
        ASSERT_TRUE(waitUntil([&] { return synced.has_value(); }, 30000));
        EXPECT_TRUE(*synced);
        EXPECT_TRUE(QFileInfo(note).isFile() && !QFileInfo(note).isSymLink());
        if (kind == Intruder::LinkToOutside)
            EXPECT_EQ(readAll(outside), QByteArray("theirs"));

        // A start that finds it there again, with a WAL to check.
        StoreImage image = StoreImage::of(databasePath());
        queue.reset();
        letGoOfTheFile();
        useRoot(u"intruder-start-%1"_s.arg(n));
        image.syncNote.clear();
        ASSERT_TRUE(image.writeTo(databasePath()));
        ASSERT_TRUE(plantIntruder(kind, ZantoSqlWalCheck::syncNoteOf(databasePath()), outside, "theirs"));
        const bool rescued = rescuedFromFifo(ZantoSqlWalCheck::syncNoteOf(databasePath()), [&] {
            ZantoDatabaseUtil::shareDatabaseUtil();
            waitForTheCheck();
        });
        EXPECT_FALSE(rescued) << "the start waited on the pipe";
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 3);
        letGoOfTheFile();
    }
}

// One bit changed in a frame of a WAL a kill left behind, all of it synced:
// the frame is put back from its checksum and every commit is replayed,
// those after the frame too; nothing is lost, kept aside or told.
TEST_F(StoreSalvageTest, OneBadBitInTheWalLosesNoCommit)
{
    QList<bool> frames;
    const StoreImage killed = killedAfterBatches(&frames);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList all = messageIdsOf(killed);
    ASSERT_EQ(all.size(), kMessages + 400);

    const qsizetype middle = frames.size() / 2;
    const struct
    {
        const char *name;
        qsizetype frame;
        qsizetype byte; // in the frame
        char bit;
    } cases[] = {
        {"the first frame's page", 0, 24 + 1000, 0x04},
        {"the middle frame's page", middle, 24 + 1500, 0x40},
        {"the middle frame's page number", middle, 3, 0x01},
        {"the middle frame's commit word", middle, 7, 0x02},
        {"the last frame's page", frames.size() - 1, 24 + 100, 0x01},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"bit-%1"_s.arg(++n));
        StoreImage damaged = killed;
        const qsizetype at = kWalHeader + c.frame * kFrame + c.byte;
        damaged.wal[at] = char(damaged.wal[at] ^ c.bit);
        ASSERT_TRUE(damaged.writeTo(databasePath()));
        ZantoDatabaseUtil::shareDatabaseUtil();
        waitForTheCheck();
        const QStringList notices = ZantoDatabaseUtil::takeNotices();
        EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
        EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
        const QStringList present = ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message ORDER BY 1"_s);
        EXPECT_EQ(all.size() - present.size(), 0) << "messages lost";
        EXPECT_EQ(present, all);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    }
}

// A frame of a WAL a kill left behind, all of it synced, garbled beyond
// one bit. The frames after it prove themselves by the checksum chain that
// starts from the garbled frame's own checksum, and every commit is
// replayed: a garbled page costs at most the rows it held (the store is
// repaired around it, one notice), nothing when a later commit wrote that
// page again or only its stored checksum and salts changed. What nothing
// proves still costs its transaction and those after it, told as before:
// the last frame (no later frame proves it), and a garbled page number or
// commit word (a frame SQLite wrote again in place looks the same). A
// second start finds nothing more to tell or keep.
TEST_F(StoreSalvageTest, AWalFrameGarbledBeyondOneBitLosesAtMostItsPagesRows)
{
    QList<bool> frames;
    const StoreImage killed = killedAfterBatches(&frames);
    ASSERT_FALSE(HasFatalFailure());
    const QHash<qint64, QString> all = messagesOf(killed);
    ASSERT_EQ(all.size(), kMessages + 400);
    const auto pageOf = [&](qsizetype frame) {
        return qFromBigEndian<quint32>(killed.wal.constData() + kWalHeader + frame * kFrame);
    };
    // Whether a later frame writes the page of `frame` again.
    const auto writtenAgain = [&](qsizetype frame) {
        for (qsizetype later = frame + 1; later < frames.size(); ++later) {
            if (pageOf(later) == pageOf(frame))
                return true;
        }
        return false;
    };
    // The message table's leaves as the kill left them, and every message
    // as written: none is carried garbled.
    useRoot(u"leaves"_s);
    ASSERT_TRUE(killed.writeTo(databasePath()));
    const QStringList leaves = ZantoSqlProbe(databasePath())
                                   .column(u"SELECT pageno FROM dbstat WHERE name = 'message' AND pagetype = 'leaf'"_s);
    const QString rowsSql =
        u"SELECT msgId || ' ' || chatId || ' ' || sendTime || ' ' || extJson FROM message ORDER BY 1"_s;
    const QStringList written = ZantoSqlProbe(databasePath()).column(rowsSql);
    ASSERT_EQ(written.size(), kMessages + 400);
    QFile::remove(databasePath() + u"-wal"_s);
    const qsizetype middle = frames.size() / 2;
    // A frame in the middle that holds its page's last version, a leaf of
    // messages.
    qsizetype lastVersion = middle;
    while (lastVersion < frames.size() - 1
           && (writtenAgain(lastVersion) || frames.at(lastVersion)
               || !leaves.contains(QString::number(pageOf(lastVersion)))))
        ++lastVersion;
    qsizetype supersededAt = middle;
    while (supersededAt < frames.size() - 1 && !writtenAgain(supersededAt))
        ++supersededAt;
    ASSERT_LT(lastVersion, frames.size() - 1);
    ASSERT_LT(supersededAt, frames.size() - 1);

    const auto garble = [](qsizetype at, qsizetype size) {
        return [at, size](QByteArray &frame) {
            for (qsizetype i = at; i < at + size; ++i)
                frame[i] = char(frame[i] ^ 0x5a);
        };
    };
    // Bytes in two places of the page.
    const auto twoPlaces = [&](QByteArray &frame) {
        garble(24 + 300, 5)(frame);
        garble(24 + 1201, 7)(frame);
    };
    enum class Told { Nothing, Repair, LogNotLoaded };
    const struct
    {
        const char *name;
        qsizetype frame;
        std::function<void(QByteArray &)> damage;
        Told told;
    } cases[] = {
        {"several bytes of a middle frame's page", lastVersion, twoPlaces, Told::Repair},
        {"several bytes of the first frame's page", 0, twoPlaces, writtenAgain(0) ? Told::Nothing : Told::Repair},
        {"a middle frame whose page later frames write again", supersededAt, twoPlaces, Told::Nothing},
        {"the salts and checksum in a middle frame's header", lastVersion, garble(8, 16), Told::Nothing},
        {"the page number and commit word of a middle frame", lastVersion, garble(1, 6), Told::LogNotLoaded},
        {"several bytes of the last frame's page", frames.size() - 1, twoPlaces, Told::LogNotLoaded},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Where the garbled frame's transaction starts: what the store holds
        // without it and the transactions after it.
        qsizetype transaction = c.frame;
        while (transaction > 0 && !frames.at(transaction - 1))
            --transaction;
        StoreImage before = killed;
        before.wal.truncate(kWalHeader + transaction * kFrame);
        const qsizetype unproven = all.size() - messageIdsOf(before).size();
        useRoot(u"garbled-%1"_s.arg(++n));
        StoreImage damaged = killed;
        const qsizetype at = kWalHeader + c.frame * kFrame;
        QByteArray frame = damaged.wal.mid(at, kFrame);
        const QSet<qint64> onPage = rowidsOnLeaf(frame.mid(24));
        c.damage(frame);
        damaged.wal.replace(at, kFrame, frame);
        ASSERT_TRUE(damaged.writeTo(databasePath()));
        ZantoDatabaseUtil::shareDatabaseUtil();
        waitForTheCheck();
        const QList<ZantoDatabaseUtil::Notice> notices = ZantoDatabaseUtil::takeStoreNotices();
        QStringList texts;
        for (const ZantoDatabaseUtil::Notice &notice : notices)
            texts.append(notice.text);
        const QSet<qint64> missing = missingMessages(all, databasePath());
        std::printf("[ WAL row ] %s: %lld of %lld messages lost (%lld on the page), %lld notices\n", c.name,
                    qint64(missing.size()), qint64(all.size()), qint64(onPage.size()), qint64(notices.size()));
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        QStringList carried = written;
        carried.removeIf([&](const QString &row) {
            for (const qint64 rowid : missing) {
                if (row.startsWith(all.value(rowid) + u' '))
                    return true;
            }
            return false;
        });
        {
            const QStringList present = ZantoSqlProbe(databasePath()).column(rowsSql);
            QStringList changed;
            for (const QString &row : present) {
                if (!carried.contains(row))
                    changed.append(row);
            }
            EXPECT_EQ(present.size(), carried.size());
            EXPECT_TRUE(changed.isEmpty()) << "messages carried changed: " << changed.join(u'\n').toStdString();
        }
        switch (c.told) {
        case Told::Nothing:
            EXPECT_TRUE(notices.isEmpty()) << texts.join(u'\n').toStdString();
            EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
            EXPECT_EQ(missing.size(), 0) << "messages lost";
            break;
        case Told::Repair:
            ASSERT_EQ(notices.size(), 1) << texts.join(u'\n').toStdString();
            EXPECT_EQ(notices.constFirst().kind, missing.isEmpty() ? ZantoDatabaseUtil::NoticeKind::Mended
                                                                   : ZantoDatabaseUtil::NoticeKind::MendedWithLoss)
                << texts.constFirst().toStdString();
            EXPECT_FALSE(texts.constFirst().contains(u"disk"_s)) << texts.constFirst().toStdString();
            EXPECT_EQ(kept().size(), 1) << kept().join(u' ').toStdString();
            EXPECT_LE(missing.size(), onPage.size()) << "messages lost";
            EXPECT_TRUE(onPage.contains(missing)) << "a message lost that the page did not hold";
            break;
        case Told::LogNotLoaded:
            // Its transaction and those after it cannot be proven.
            ASSERT_EQ(notices.size(), 1) << texts.join(u'\n').toStdString();
            EXPECT_EQ(notices.constFirst().kind, ZantoDatabaseUtil::NoticeKind::LogNotLoaded);
            EXPECT_EQ(kept().size(), 1);
            EXPECT_EQ(missing.size(), unproven) << "messages lost";
            break;
        }

        // Once more from the start: nothing more to tell or keep.
        const QStringList keptBefore = kept();
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        waitForTheCheck();
        const QStringList again = ZantoDatabaseUtil::takeNotices();
        EXPECT_TRUE(again.isEmpty()) << again.join(u'\n').toStdString();
        EXPECT_EQ(kept(), keptBefore);
        EXPECT_EQ(missingMessages(all, databasePath()), missing);
        letGoOfTheFile();
    }
}

// A kill while SQLite wrote a frame of an unfinished transaction again in
// place, before it rewrote the checksums after it: the frame's page holds
// its own checksum, the chain breaks there, and the frames after it still
// chain from the frame's old checksum. Nothing of it is replayed (it never
// committed), and nothing is told.
TEST_F(StoreSalvageTest, AFrameWrittenAgainInPlaceIsNoDamage)
{
    QList<bool> frames;
    const StoreImage killed = killedAfterBatches(&frames);
    ASSERT_FALSE(HasFatalFailure());
    // The last transaction, its commit frame not written yet.
    const qsizetype commit = frames.size() - 1;
    qsizetype first = commit;
    while (first > 0 && !frames.at(first - 1))
        --first;
    ASSERT_GE(commit - first, 2);
    StoreImage unfinished = killed;
    unfinished.wal.truncate(kWalHeader + commit * kFrame);
    StoreImage before = killed;
    before.wal.truncate(kWalHeader + first * kFrame);
    const QStringList expected = messageIdsOf(before);
    // Its first frame's page written again: another page that holds its
    // checksum (the next frame's).
    unfinished.wal.replace(kWalHeader + first * kFrame + 24, kPageSize,
                           unfinished.wal.mid(kWalHeader + (first + 1) * kFrame + 24, kPageSize));

    useRoot(u"in-place"_s);
    ASSERT_TRUE(unfinished.writeTo(databasePath()));
    ZantoDatabaseUtil::shareDatabaseUtil();
    waitForTheCheck();
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
    EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
    EXPECT_EQ(ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message ORDER BY 1"_s), expected);
    EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
}

} // namespace
