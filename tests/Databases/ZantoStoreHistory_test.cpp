// The store judges its file by its history, never by what a page holds: a
// page garbled on the disk (the file's identity, size, modification time
// and header as the product left them) is damage however many bits changed,
// and never shown as good; a store nobody else wrote since it was proven
// sound is not read whole again at every start.
#include "FaultFileLayer.h"
#include "ProductStore.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoChatDraftDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>

#include <cstdio>
#include <functional>
#include <string>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = ZantoDatabaseUtil::NoticeKind;

constexpr int kMessages = 20000;
constexpr int kPageSize = 2048;
// Messages whose bodies run over several overflow pages.
constexpr int kLongMessages = 12;

// What the user has: message bodies by id, drafts by conversation.
struct Contents
{
    QHash<QString, QString> messages;
    QHash<QString, QString> drafts;
};

// Read by SQLite alone, as its tools read the file (and its WAL).
QHash<QString, QString> pairs(const QString &path, const char *sql)
{
    QHash<QString, QString> rows;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int rc = SQLITE_ROW;
    while (stmt && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))));
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

Contents contentsOf(const QString &path)
{
    return {pairs(path, "SELECT msgId, extJson FROM message"), pairs(path, "SELECT chatId, draft FROM chatDraft")};
}

// Changes `count` letters of the page's text from `from` on to other letters
// (bits: flips `count` bits in letters, each a byte apart); false when the
// page holds too few letters there.
bool garble(QByteArray &page, qsizetype from, int count, bool bits)
{
    int done = 0;
    for (qsizetype at = from; at < page.size() - ZantoSqlVfs::kChecksumBytes && done < count; ++at) {
        const char c = page.at(at);
        if (c < 'a' || c > 'z')
            continue;
        page[at] = bits ? char(c ^ (done % 2 ? 0x08 : 0x02)) : char('a' + (c - 'a' + 7) % 26);
        ++done;
        at += bits ? 5 : 0;
    }
    return done == count;
}

// What a garble hits: a page of the store (by what dbstat says of it) and
// where its text starts.
struct Target
{
    const char *name;
    const char *table;
    const char *pageType;
    const char *text; // a text the page holds, where the garble starts
};

const Target kTargets[] = {
    {"a leaf of messages", "message", "leaf", "\"msgText\":\"message "},
    {"an overflow page of a long message", "message", "overflow", "zyx"},
    {"the leaf of the drafts", "chatDraft", "leaf", "not sent yet"},
};

class StoreHistoryTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    // A start of the process on the current data root, its check and what
    // that does run to its end.
    QList<ZantoDatabaseUtil::Notice> start()
    {
        ZantoDatabaseUtil::resetConnections();
        const ZantoDatabaseUtil *util = ZantoDatabaseUtil::shareDatabaseUtil();
        EXPECT_TRUE(util->isReady()) << util->openError().toStdString();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(300000));
        return ZantoDatabaseUtil::takeStoreNotices();
    }

    // The product's store of kMessages messages in a data root of its own,
    // started by the product, long messages received, and closed: the file
    // as the product left it.
    void ownedStore(const QString &root)
    {
        useRoot(root);
        ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
        EXPECT_TRUE(start().isEmpty());
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < kLongMessages; ++i) {
            auto m = message(u"long-%1"_s.arg(i), u"c-3"_s, 1767225600 + kMessages + i);
            // Each piece names its message: a page of it names its owner.
            QString text;
            for (int n = 0; text.size() < 3 * kPageSize; ++n)
                text += u"zyx %1 %2 wvutsrqponmlkjihgfedcba "_s.arg(i).arg(n);
            m->extJson = uR"({"msgType":1,"msgText":"%1","title":"Peer:long","fromUserType":2})"_s.arg(text);
            batch.append({m, {u"qevSingleChat"_s}});
        }
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        letGoOfTheFile();
    }

    // What a user reads: every conversation and the drafts, through the
    // managers. A read that meets a page failing its checksum fails.
    Contents readAsTheUser()
    {
        Contents read;
        for (int c = 0; c < ProductStore::kConversations; ++c) {
            const std::optional<ZantoMessageDataList> rows =
                ZantoMessageDataMng::shareMessageDataMng()->getAllChatMessageByChatId(u"c-%1"_s.arg(c), {}, -1, 0, 1);
            for (const ZantoMessageDataPtr &m : rows.value_or(ZantoMessageDataList()))
                read.messages.insert(m->msgId, m->extJson);
        }
        read.drafts = ZantoChatDraftDataMng::sharedChatDraftDataMng()->getAllDrafts(m_user);
        return read;
    }
};

// Writes `bytes` at `offset` of the file, as a disk that garbles a sector
// does: the same file, its size and modification time as they were.
bool changeOnTheDisk(const QString &path, qint64 offset, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    struct stat before{};
    if (fd < 0 || ::fstat(fd, &before) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    bool done = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), offset) == bytes.size()
        && ::futimens(fd, times) == 0;
    struct stat after{};
    done = ::fstat(fd, &after) == 0 && done && after.st_mtim.tv_sec == before.st_mtim.tv_sec
        && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec && after.st_ino == before.st_ino;
    return ::close(fd) == 0 && done;
}

// Every page of the file holds its checksum (nothing garbled is left for a
// later reader), once the WAL is copied into it.
int pagesFailingTheirChecksum(const QByteArray &file)
{
    int failing = 0;
    for (qsizetype at = 0; at + kPageSize <= file.size(); at += kPageSize)
        failing += ZantoSqlVfs::pageSound(reinterpret_cast<const unsigned char *>(file.constData() + at), kPageSize) ? 0 : 1;
    return failing;
}

// A row of the table a part (its target, then 2 bits or 8 letters): each
// writes and repairs a store of its own.
class StoreHistoryDamageTest : public StoreHistoryTest, public ::testing::WithParamInterface<int>
{
};

INSTANTIATE_TEST_SUITE_P(Row, StoreHistoryDamageTest, ::testing::Range(0, 2 * int(std::size(kTargets))));

// Two flipped bits, or eight letters changed to other letters, in a message
// leaf, an overflow page or the drafts of a store the product left: the file
// shows nobody else wrote it, so the page is damage, not another program's
// write. The user never reads the garbled text: the read that meets the page
// fails, the store is repaired, the host is told once, and what is lost is at
// most what lived on that page (kept in the copy aside). No page is left
// failing its checksum, and a later start has nothing more to tell.
TEST_P(StoreHistoryDamageTest, AGarbleOnTheDiskIsDamageWhateverTheNumberOfBits)
{
    const Target &target = kTargets[GetParam() / 2];
    {
        const bool bits = GetParam() % 2 == 0;
        const char *how = bits ? "2 flipped bits" : "8 letters changed";
        SCOPED_TRACE(std::string(target.name) + ", " + how);
        ownedStore(u"row-%1"_s.arg(GetParam()));
        const Contents written = contentsOf(databasePath());
        ASSERT_EQ(written.messages.size(), kMessages + kLongMessages);
        ASSERT_EQ(written.drafts.size(), ProductStore::kDrafts);

        // The page, what lived on it, and the garble.
        const QStringList pages = ZantoSqlProbe(databasePath())
                                      .column(u"SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = '%2' "
                                              "ORDER BY pageno"_s.arg(QLatin1StringView(target.table),
                                                                     QLatin1StringView(target.pageType)));
        ASSERT_FALSE(pages.isEmpty());
        const QByteArray file = readAll(databasePath());
        const qint64 pageNo = pages.at(pages.size() / 2).toLongLong();
        QByteArray page = file.mid((pageNo - 1) * kPageSize, kPageSize);
        const qsizetype text = page.indexOf(target.text);
        ASSERT_GE(text, 0) << "page " << pageNo;
        const QByteArray sound = page;
        ASSERT_TRUE(garble(page, text, bits ? 2 : 8, bits));
        // The rows that lived on the page: a leaf's cells, or the message an
        // overflow page is part of.
        QSet<QString> onPage;
        const bool drafts = QLatin1StringView(target.table) == "chatDraft"_L1;
        const QStringList ids = ZantoSqlProbe(databasePath())
                                    .column(u"SELECT rowid || ' ' || %1 FROM %2"_s.arg(drafts ? u"chatId"_s : u"msgId"_s,
                                                                                      QLatin1StringView(target.table)));
        const QSet<qint64> cells = rowidsOnLeaf(sound);
        for (const QString &row : ids) {
            const QString id = row.section(u' ', 1);
            const bool overflowOwner = !cells.isEmpty() ? false
                                                        : written.messages.value(id).contains(
                                                            QString::fromUtf8(sound.mid(text, 12)));
            if (cells.contains(row.section(u' ', 0, 0).toLongLong()) || overflowOwner)
                onPage.insert(id);
        }
        ASSERT_FALSE(onPage.isEmpty());
        ASSERT_LE(onPage.size(), drafts ? ProductStore::kDrafts : 40);
        ASSERT_TRUE(changeOnTheDisk(databasePath(), (pageNo - 1) * kPageSize, page));

        // The user reads the store; the garbled text is never what comes back.
        const QList<ZantoDatabaseUtil::Notice> atStart = start();
        const Contents read = readAsTheUser();
        int shownGarbled = 0;
        for (auto it = read.messages.cbegin(); it != read.messages.cend(); ++it)
            shownGarbled += it.value() == written.messages.value(it.key()) ? 0 : 1;
        for (auto it = read.drafts.cbegin(); it != read.drafts.cend(); ++it)
            shownGarbled += it.value() == written.drafts.value(it.key()) ? 0 : 1;
        EXPECT_EQ(shownGarbled, 0);

        // Told once, as damage.
        QList<ZantoDatabaseUtil::Notice> notices = atStart;
        ASSERT_TRUE(waitUntil(
            [&] {
                notices += ZantoDatabaseUtil::takeStoreNotices();
                return !notices.isEmpty() && QThreadPool::globalInstance()->activeThreadCount() == 0;
            },
            120000));
        notices += ZantoDatabaseUtil::takeStoreNotices();
        // Nothing carried garbled; lost at most what the page held.
        const Contents after = contentsOf(databasePath());
        QSet<QString> lost;
        int carriedGarbled = 0;
        for (QHash<QString, QString> Contents::*side : {&Contents::messages, &Contents::drafts}) {
            const QHash<QString, QString> &before = written.*side;
            const QHash<QString, QString> &now = after.*side;
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (!now.contains(it.key()))
                    lost.insert(it.key());
                else
                    carriedGarbled += now.value(it.key()) == it.value() ? 0 : 1;
            }
            EXPECT_LE(now.size(), before.size());
        }
        QStringList codes; // as the host hears them (1001 on)
        for (const ZantoDatabaseUtil::Notice &notice : notices)
            codes.append(QString::number(1001 + int(notice.kind)));
        std::printf("[ damage row ] %s, %s: notices %s, %lld rows lost (%lld on the page), %d shown garbled, "
                    "%d carried garbled\n",
                    target.name, how, qPrintable(codes.isEmpty() ? u"none"_s : codes.join(u',')), qint64(lost.size()),
                    qint64(onPage.size()), shownGarbled, carriedGarbled);
        EXPECT_EQ(carriedGarbled, 0);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.constFirst().kind == Kind::Mended || notices.constFirst().kind == Kind::MendedWithLoss)
            << notices.constFirst().text.toStdString();
        EXPECT_EQ(kept().size(), 1) << kept().join(u' ').toStdString();
        EXPECT_TRUE(onPage.contains(lost)) << lost.size() << " lost, " << onPage.size() << " on the page";
        if (!lost.isEmpty())
            EXPECT_EQ(notices.constFirst().kind, Kind::MendedWithLoss);
        ASSERT_TRUE(checkpointWhole());
        EXPECT_EQ(pagesFailingTheirChecksum(readAll(databasePath())), 0);
        EXPECT_TRUE(start().isEmpty());
        letGoOfTheFile();
    }
}

} // namespace

namespace {

// The kill table runs in parts of its own, so that each fits the suite's time
// limit on a loaded machine: part k takes every kParts-th point from k.
class StoreHistoryKillTest : public StoreHistoryTest, public ::testing::WithParamInterface<int>
{
public:
    static constexpr int kParts = 10;
};

INSTANTIATE_TEST_SUITE_P(Part, StoreHistoryKillTest, ::testing::Range(0, StoreHistoryKillTest::kParts));

// A copy the backup API made of a store the product ran on, put back in its
// place: the start takes it and gives its pages their checksums in a rebuild.
// Killed at every write, sync and truncation of that rebuild, the start that
// follows still tells the host once that the store was taken as another
// program wrote it (1008), with every row, and every page has its checksum.
TEST_P(StoreHistoryKillTest, AKillDuringTheRebuildAfterAToolsWriteStillTellsIt)
{
    // A small store the product wrote and ran on: a kill at every point of a
    // large one takes too long, and what differs between the points is where
    // the kill falls.
    useRoot(u"owned"_s);
    ZantoDatabaseUtil::shareDatabaseUtil();
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    for (int i = 0; i < 300; ++i)
        batch.append({message(u"m-%1"_s.arg(i), u"c-%1"_s.arg(i % 7), 1767225600 + i), {u"singleChat"_s}});
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
    EXPECT_TRUE(start().isEmpty());
    letGoOfTheFile();
    const QByteArray history = readAll(databasePath() + u"-history"_s);
    const QString backup = m_base + u"/backup.sqlite"_s;
    {
        sqlite3 *from = nullptr;
        sqlite3 *to = nullptr;
        sqlite3_open(databasePath().toUtf8().constData(), &from);
        sqlite3_open(backup.toUtf8().constData(), &to);
        sqlite3_backup *copy = sqlite3_backup_init(to, "main", from, "main");
        ASSERT_TRUE(copy);
        EXPECT_EQ(sqlite3_backup_step(copy, -1), SQLITE_DONE);
        EXPECT_EQ(sqlite3_backup_finish(copy), SQLITE_OK);
        sqlite3_close(to);
        sqlite3_close(from);
    }
    const QByteArray tool = readAll(backup);
    const Contents written = contentsOf(backup);
    ASSERT_EQ(written.messages.size(), 300);
    // The backup in the store's place, beside the history of the store.
    const auto putBack = [&](const QString &root) {
        useRoot(root);
        return writeAll(databasePath(), tool) && writeAll(databasePath() + u"-history"_s, history);
    };

    ASSERT_TRUE(putBack(u"kill-count"_s));
    const ChildRun whole = runRepairer(databasePath(), 0, true, true);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.outcome, int(ZantoDatabaseUtil::CheckOutcome::ChecksumsAdded));
    ASSERT_EQ(whole.notices.size(), 1);
    ASSERT_GT(whole.points, 10);

    int killed = 0;
    int positions = 0;
    for (int at = 1 + GetParam(); at <= whole.points; at += kParts) {
        ++positions;
        SCOPED_TRACE("killed at point " + std::to_string(at) + " of " + std::to_string(whole.points));
        ASSERT_TRUE(putBack(u"kill-%1"_s.arg(at)));
        const ChildRun run = runRepairer(databasePath(), at, true, true);
        killed += run.killed ? 1 : 0;
        const QList<ZantoDatabaseUtil::Notice> notices = start();
        int taken = 0;
        for (const ZantoDatabaseUtil::Notice &notice : notices) {
            // A WAL the kill cut after its last commit is the WAL check's to
            // tell, never a loss of what the store held.
            EXPECT_TRUE(notice.kind == Kind::TakenAsWritten || notice.kind == Kind::LogNotLoaded)
                << notice.text.toStdString();
            taken += notice.kind == Kind::TakenAsWritten ? 1 : 0;
        }
        EXPECT_EQ(taken, 1);
        const Contents after = contentsOf(databasePath());
        EXPECT_EQ(after.messages, written.messages);
        EXPECT_EQ(after.drafts, written.drafts);
        EXPECT_FALSE(ZantoSqlVfs::takesForeignPages(databasePath()));
        ASSERT_TRUE(checkpointWhole());
        EXPECT_EQ(pagesFailingTheirChecksum(readAll(databasePath())), 0);
        // Said once: the next start has nothing to tell.
        EXPECT_TRUE(start().isEmpty());
        letGoOfTheFile();
    }
    EXPECT_GT(killed, positions / 2);
}

} // namespace

namespace {

// The start's check reads the store whole only when its history cannot
// vouch for it: not after the product closed it, but after another program
// wrote it, or when the note of its history is gone. (Its pages are counted
// as they reach the disk, below the store's layer.)
TEST_F(StoreHistoryTest, AStartReadsTheWholeFileOnlyWhenItsHistoryCannotVouchForIt)
{
    const struct
    {
        const char *name;
        std::function<bool(const QString &path)> between; // what happens to the closed store
        bool wholeRead;
    } cases[] = {
        {"closed by the product", [](const QString &) { return true; }, false},
        {"a message deleted with SQLite's tool",
         [](const QString &path) {
             sqlite3 *db = nullptr;
             sqlite3_open(path.toUtf8().constData(), &db);
             const int rc = sqlite3_exec(db, "DELETE FROM message WHERE msgId = 'm-777'", nullptr, nullptr, nullptr);
             sqlite3_close(db);
             return rc == SQLITE_OK;
         },
         true},
        {"the note of its history gone", [](const QString &path) { return QFile::remove(path + u"-history"_s); }, true},
    };
    const auto restore = qScopeGuard([] {
        FaultFileLayer::disarm();
        ZantoSqlVfs::setCurrent(nullptr);
    });
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"vouch-%1"_s.arg(++n));
        ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
        EXPECT_TRUE(start().isEmpty()); // its first start reads it whole, and proves it
        letGoOfTheFile();
        ASSERT_TRUE(c.between(databasePath()));
        const qint64 pages = QFileInfo(databasePath()).size() / kPageSize;

        ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
        FaultFileLayer::arm(FaultFileLayer::Op::Read, 0, SQLITE_OK, true);
        start();
        const int reads = FaultFileLayer::count(FaultFileLayer::Op::Read);
        FaultFileLayer::disarm();
        ZantoSqlVfs::setCurrent(nullptr);
        std::printf("[ start row ] %s: %d reads of %lld pages\n", c.name, reads, pages);
        if (c.wholeRead)
            EXPECT_GE(reads, pages);
        else
            EXPECT_LT(reads, pages / 20);
        letGoOfTheFile();
    }
}

} // namespace

namespace {

// An index of the messages garbled on the disk, with the file as the product
// left it, a row of the table a part: the index's leaf (by what dbstat says
// of it), where its entries' text starts, and 2 bits or 8 letters.
struct IndexGarble
{
    const char *index;
    const char *text;
    bool bits;
};

const IndexGarble kIndexGarbles[] = {
    {"idx_message_msgId", "m-", true},
    {"idx_message_msgId", "m-", false},
    {"idx_message_chat", "c-", true},
    {"idx_message_chat", "c-", false},
};

class StoreHistoryIndexTest : public StoreHistoryTest, public ::testing::WithParamInterface<int>
{
};

INSTANTIATE_TEST_SUITE_P(Row, StoreHistoryIndexTest, ::testing::Range(0, int(std::size(kIndexGarbles))));

// A garble that breaks entries of an index: the page is mended at the start
// that meets it, never left for a later reader. Every page holds its checksum
// afterwards, a fresh connection reads every page of the store and finds each
// message by its id with no "disk I/O error", nothing is lost (an index holds
// no row of its own), the host hears once that the store was mended, and a
// later start has nothing more to tell.
TEST_P(StoreHistoryIndexTest, AGarbledIndexEntryLeavesNoPageForALaterReader)
{
    const IndexGarble &c = kIndexGarbles[GetParam()];
    SCOPED_TRACE(std::string(c.index) + (c.bits ? ", 2 flipped bits" : ", 8 letters changed"));
    ownedStore(u"index-%1"_s.arg(GetParam()));
    const Contents written = contentsOf(databasePath());
    ASSERT_EQ(written.messages.size(), kMessages + kLongMessages);

    const QStringList pages =
        ZantoSqlProbe(databasePath())
            .column(u"SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' ORDER BY pageno"_s.arg(
                QLatin1StringView(c.index)));
    ASSERT_GT(pages.size(), 2);
    const qint64 pageNo = pages.at(pages.size() / 2).toLongLong();
    QByteArray page = readAll(databasePath()).mid((pageNo - 1) * kPageSize, kPageSize);
    const qsizetype text = page.indexOf(c.text);
    ASSERT_GE(text, 0) << "page " << pageNo;
    ASSERT_TRUE(garble(page, text, c.bits ? 2 : 8, c.bits));
    ASSERT_TRUE(changeOnTheDisk(databasePath(), (pageNo - 1) * kPageSize, page));

    // The user reads every conversation, and every message by its id.
    QList<ZantoDatabaseUtil::Notice> notices = start();
    readAsTheUser();
    for (auto it = written.messages.cbegin(); it != written.messages.cend(); ++it)
        ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(it.key(), 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            notices += ZantoDatabaseUtil::takeStoreNotices();
            return !notices.isEmpty() && QThreadPool::globalInstance()->activeThreadCount() == 0;
        },
        120000));
    notices += ZantoDatabaseUtil::takeStoreNotices();
    QStringList codes; // as the host hears them (1001 on)
    for (const ZantoDatabaseUtil::Notice &notice : notices)
        codes.append(QString::number(1001 + int(notice.kind)));
    std::printf("[ index row ] %s, %s: notices %s\n", c.index, c.bits ? "2 bits" : "8 letters",
                qPrintable(codes.join(u',')));
    ASSERT_EQ(notices.size(), 1) << codes.join(u',').toStdString();
    EXPECT_EQ(notices.constFirst().kind, Kind::Mended) << notices.constFirst().text.toStdString();

    // A later reader: a fresh connection through the store's file layer.
    letGoOfTheFile();
    {
        ZantoSqlProbe later(databasePath());
        EXPECT_EQ(later.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_EQ(later.scalar(u"SELECT COUNT(*) FROM message INDEXED BY %1 WHERE userId = '%2'"_s.arg(
                      QLatin1StringView(c.index), m_user)),
                  QString::number(kMessages + kLongMessages));
    }
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
    int found = 0;
    for (auto it = written.messages.cbegin(); it != written.messages.cend(); ++it) {
        const std::optional<ZantoMessageDataList> rows =
            ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(it.key(), 1);
        found += rows && rows->size() == 1 && rows->constFirst()->extJson == it.value() ? 1 : 0;
    }
    EXPECT_EQ(found, written.messages.size());
    const Contents after = contentsOf(databasePath());
    EXPECT_EQ(after.messages, written.messages);
    EXPECT_EQ(after.drafts, written.drafts);
    ASSERT_TRUE(checkpointWhole());
    EXPECT_EQ(pagesFailingTheirChecksum(readAll(databasePath())), 0);
    EXPECT_TRUE(start().isEmpty());
    letGoOfTheFile();
}

} // namespace
