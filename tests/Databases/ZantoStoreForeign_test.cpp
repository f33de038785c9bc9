// Stores that reach the product other than through it: a backup put back, a
// compaction or an edit with SQLite's own tools, a store of the build before
// page checksums. Each is taken as it is and given its checksums at the next
// start, with nothing lost; copies kept aside by repairs stay while they hold
// rows the live store did not get.
#include "ProductStore.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoStoreRepair.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QThreadPool>

#include <functional>
#include <ostream>
#include <string>
#include <memory>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = ZantoDatabaseUtil::NoticeKind;

constexpr int kMessages = 20000;

// A connection through SQLite's own file layer, as its tools open a file.
struct Plain
{
    explicit Plain(const QString &path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~Plain() { sqlite3_close(db); }
    Plain(const Plain &) = delete;
    Plain &operator=(const Plain &) = delete;
    bool exec(const QString &sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK)
            ADD_FAILURE() << (error ? error : "") << " in " << sql.toStdString();
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }
    sqlite3 *db = nullptr;
};

// What the user has in a store: message bodies, conversation titles and
// drafts, each by its id.
struct Contents
{
    QHash<QString, QString> messages;
    QHash<QString, QString> chats;
    QHash<QString, QString> drafts;
    bool operator==(const Contents &) const = default;
};

// The first few rows in which two contents differ, for a failure's message.
void PrintTo(const Contents &contents, std::ostream *out)
{
    *out << contents.messages.size() << " messages, " << contents.chats.size() << " conversations, "
         << contents.drafts.size() << " drafts";
}

std::string differences(const Contents &a, const Contents &b)
{
    std::string text;
    const auto compare = [&](const char *what, const QHash<QString, QString> &x, const QHash<QString, QString> &y) {
        int shown = 0;
        for (auto it = x.cbegin(); it != x.cend() && shown < 3; ++it) {
            if (y.value(it.key(), u"<none>"_s) != it.value()) {
                text += std::string(what) + " " + it.key().toStdString() + ": " + it.value().left(60).toStdString()
                    + " / " + y.value(it.key(), u"<none>"_s).left(60).toStdString() + "\n";
                ++shown;
            }
        }
        if (x.size() != y.size())
            text += std::string(what) + ": " + std::to_string(x.size()) + " / " + std::to_string(y.size()) + "\n";
    };
    compare("message", a.messages, b.messages);
    compare("conversation", a.chats, b.chats);
    compare("draft", a.drafts, b.drafts);
    return text;
}

QHash<QString, QString> pairs(sqlite3 *db, const char *sql)
{
    QHash<QString, QString> rows;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        return rows;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))));
    if (rc != SQLITE_DONE)
        ADD_FAILURE() << "reading failed: " << sqlite3_extended_errcode(db) << " in " << sql;
    sqlite3_finalize(stmt);
    return rows;
}

// Read through `vfs` (the store's layer, which checks every page it reads,
// or SQLite's own when null).
Contents contentsOf(const QString &path, const char *vfs)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, vfs);
    Contents contents;
    contents.messages = pairs(db, "SELECT msgId, extJson FROM message");
    contents.chats = pairs(db, "SELECT chatId, chatTitle FROM chatList");
    contents.drafts = pairs(db, "SELECT chatId, draft FROM chatDraft");
    sqlite3_close(db);
    return contents;
}

QStringList copiesOf(const QString &path)
{
    const QFileInfo info(path);
    QStringList files = info.absoluteDir().entryList({info.fileName() + u".damaged-*"_s}, QDir::Files, QDir::Name);
    files.removeIf([](const QString &name) { return name.endsWith(u"-wal"_s) || name.endsWith(u"-shm"_s); });
    return files;
}

// One bit of the body of message `msgId` flipped in the file at `path`
// (which nothing has open), as a disk flips it: the file's modification
// time stays as it was.
bool flipBodyBit(const QString &path, const QString &msgId)
{
    QByteArray file = readAll(path);
    const qsizetype at = file.indexOf((u"\"msgText\":\"message "_s + msgId.mid(2) + u' ').toUtf8());
    if (at < 0)
        return false;
    file[at + 14] = char(file.at(at + 14) ^ 0x02);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    struct stat before{};
    if (fd < 0 || ::fstat(fd, &before) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const bool done = ::pwrite(fd, file.constData() + at + 14, 1, at + 14) == 1 && ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && done;
}

// What SQLite's own tools do to a store the product closed, and what that
// changes of its contents.
const struct
{
    const char *name;
    // Writes the store at `path` as the tool leaves it.
    bool (*write)(const QString &path);
    void (*change)(Contents *);
} kTools[] = {
    {"a copy by the backup API (the shell's .backup), put back",
     [](const QString &path) {
         const QString backup = path + u".backup"_s;
         {
             Plain source(path);
             Plain target(backup);
             sqlite3_backup *copy = sqlite3_backup_init(target.db, "main", source.db, "main");
             const int rc = copy ? sqlite3_backup_step(copy, -1) : SQLITE_ERROR;
             if (sqlite3_backup_finish(copy) != SQLITE_OK || rc != SQLITE_DONE)
                 return false;
         }
         return QFile::remove(path) && QFile::copy(backup, path);
     },
     [](Contents *) {}},
    {"a backup written back into the store in place by the backup API (the shell's .restore)",
     [](const QString &path) {
         const QString backup = path + u".backup"_s;
         if (!QFile::copy(path, backup))
             return false;
         Plain source(backup);
         Plain target(path);
         sqlite3_backup *copy = sqlite3_backup_init(target.db, "main", source.db, "main");
         const int rc = copy ? sqlite3_backup_step(copy, -1) : SQLITE_ERROR;
         return sqlite3_backup_finish(copy) == SQLITE_OK && rc == SQLITE_DONE;
     },
     [](Contents *) {}},
    {"a copy by VACUUM INTO, put back",
     [](const QString &path) {
         const QString copy = path + u".vacuumed"_s;
         return Plain(path).exec(u"VACUUM INTO '%1'"_s.arg(QString(copy).replace(u'\'', u"''"_s)))
             && QFile::remove(path) && QFile::rename(copy, path);
     },
     [](Contents *) {}},
    {"VACUUM in place", [](const QString &path) { return Plain(path).exec(u"VACUUM"_s); }, [](Contents *) {}},
    {"a message deleted with SQLite's tool",
     [](const QString &path) { return Plain(path).exec(u"DELETE FROM message WHERE msgId = 'm-777'"_s); },
     [](Contents *c) { c->messages.remove(u"m-777"_s); }},
    {"a message's body edited with SQLite's tool",
     [](const QString &path) {
         return Plain(path).exec(u"UPDATE message SET extJson = '{\"msgType\":1,\"msgText\":\"edited\"}' "
                                 "WHERE msgId = 'm-4242'"_s);
     },
     [](Contents *c) { c->messages[u"m-4242"_s] = uR"({"msgType":1,"msgText":"edited"})"_s; }},
    {"a message's text edited with SQLite's tool",
     [](const QString &path) {
         return Plain(path).exec(u"UPDATE message SET extJson = replace(extJson, 'message', 'massage') "
                                 "WHERE msgId = 'm-778'"_s);
     },
     [](Contents *c) { c->messages[u"m-778"_s].replace(u"message"_s, u"massage"_s); }},
    {"a conversation renamed with SQLite's tool, put back",
     [](const QString &path) {
         const QString edited = path + u".edited"_s;
         if (!QFile::copy(path, edited))
             return false;
         {
             Plain tool(edited); // closed (its WAL folded in) before the file is put back
             if (!tool.exec(u"UPDATE chatList SET chatTitle = 'Renamed' WHERE chatId = 'c-7'"_s))
                 return false;
         }
         return QFile::remove(path) && QFile::rename(edited, path);
     },
     [](Contents *c) { c->chats[u"c-7"_s] = u"Renamed"_s; }},
};

class StoreForeignTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    // A start of the process on the current data root, and its background
    // check (and what that does: a store rebuilt from its pages is set up
    // once that ended) run to its end.
    QList<ZantoDatabaseUtil::Notice> start()
    {
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(300000));
        const ZantoDatabaseUtil *util = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (util = ZantoDatabaseUtil::shareDatabaseUtil())->isReady(); }, kGenerousWaitMs))
            << util->openError().toStdString();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(300000));
        return ZantoDatabaseUtil::takeStoreNotices();
    }

    // Every page the store uses holds its checksum: read through the store's
    // layer, which takes nothing without one now.
    void expectChecksumsOnEveryPage()
    {
        EXPECT_FALSE(ZantoSqlVfs::takesForeignPages(databasePath()));
        // Page 1 as the store reads it (from the WAL, should the kill have
        // come before it was copied into the file) reserves the bytes.
        ZantoSqlProbe probe(databasePath());
        EXPECT_EQ(probe.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_EQ(probe.scalar(u"PRAGMA checksum_verification"_s), u"1"_s);
    }

    // The product's store of kMessages messages at `path`.
    QString productStore(const QString &path)
    {
        const QString made = ProductStore::freshCopy(kMessages, path);
        EXPECT_EQ(made, path);
        return made;
    }
};

// What SQLite's own tools write over a store the product ran on: the file
// shows that another program wrote it (its identity, size, modification time
// or header changed), so the start takes what the tool wrote, SQLite's check
// finds it sound, and its pages get their checksums again. Nothing is lost
// but what the tool deleted, nothing is kept aside, and the host hears once
// that the store was taken as written. (One tool a part: each starts a store
// of its own.)
class StoreForeignToolTest : public StoreForeignTest, public ::testing::WithParamInterface<int>
{
};

INSTANTIATE_TEST_SUITE_P(Tool, StoreForeignToolTest, ::testing::Range(0, int(std::size(kTools))));

TEST_P(StoreForeignToolTest, StoresWrittenBySqliteToolsAreTakenWithNothingLost)
{
    const auto &c = kTools[GetParam()];
    SCOPED_TRACE(c.name);
    useRoot(u"tool"_s);
    productStore(databasePath());
    EXPECT_TRUE(start().isEmpty()); // the product's own: its history starts here
    letGoOfTheFile();
    Contents expected = contentsOf(databasePath(), nullptr);
    ASSERT_EQ(expected.messages.size(), kMessages);
    c.change(&expected);
    ASSERT_TRUE(c.write(databasePath()));
    const Contents left = contentsOf(databasePath(), nullptr); // what the tool left
    ASSERT_TRUE(left == expected) << differences(left, expected);

    const QList<ZantoDatabaseUtil::Notice> notices = start();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.constFirst().kind, Kind::TakenAsWritten) << notices.constFirst().text.toStdString();
    EXPECT_TRUE(notices.constFirst().text.contains(u"Nothing was lost"_s));
    const Contents after = contentsOf(databasePath(), ZantoSqlVfs::name());
    EXPECT_TRUE(after == expected) << differences(after, expected);
    expectChecksumsOnEveryPage();
    EXPECT_TRUE(copiesOf(databasePath()).isEmpty()) << copiesOf(databasePath()).join(u' ').toStdString();
    // The managers read it too.
    const std::optional<ZantoMessageDataList> read =
        ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"m-12345"_s, 1);
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_EQ(read->constFirst()->extJson, expected.messages.value(u"m-12345"_s));
    // A later start finds nothing more to do.
    EXPECT_TRUE(start().isEmpty());
}

// A repair that could not carry every row keeps its copy aside for good:
// later repairs that carry everything never remove it, however many there
// are, and standard SQLite reads every message in it. Only copies of repairs
// that carried everything are bounded.
TEST_F(StoreForeignTest, ACopyHoldingRowsNotCarriedOutlivesLaterRepairs)
{
    useRoot(u"repairs"_s);
    const QString path = productStore(databasePath());
    const Contents written = contentsOf(path, nullptr);
    ASSERT_TRUE(flipBodyBit(path, u"m-10000"_s));

    QList<ZantoDatabaseUtil::Notice> notices = start();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.constFirst().kind, Kind::MendedWithLoss) << notices.constFirst().text.toStdString();
    const QStringList first = copiesOf(path);
    ASSERT_EQ(first.size(), 1);
    const QString kept = QFileInfo(path).absolutePath() + u'/' + first.constFirst();
    EXPECT_TRUE(notices.constFirst().text.contains(kept + u" ("_s)) << notices.constFirst().text.toStdString();
    EXPECT_TRUE(notices.constFirst().text.contains(u" MB)"_s));
    EXPECT_TRUE(notices.constFirst().text.contains(u"until it is removed by hand"_s));
    const qint64 lost = written.messages.size() - contentsOf(path, ZantoSqlVfs::name()).messages.size();
    EXPECT_GT(lost, 0);
    EXPECT_LT(lost, 20); // the rows of the one page

    const int later = ZantoStoreRepair::kKeptCopies + 1;
    for (int i = 0; i < later; ++i) {
        SCOPED_TRACE("later repair " + std::to_string(i + 1));
        ASSERT_EQ(ZantoDatabaseUtil::repair(path, u"test"_s), ZantoDatabaseUtil::CheckOutcome::Replaced);
        notices = ZantoDatabaseUtil::takeStoreNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.constFirst().kind, Kind::Mended) << notices.constFirst().text.toStdString();
    }
    const QStringList copies = copiesOf(path);
    EXPECT_TRUE(copies.contains(first.constFirst())) << copies.join(u' ').toStdString();
    EXPECT_EQ(copies.size(), 1 + ZantoStoreRepair::kKeptCopies) << copies.join(u' ').toStdString();
    // Beside the store, whole, read by SQLite alone (the flipped body too).
    const Contents inCopy = contentsOf(kept, nullptr);
    EXPECT_EQ(inCopy.messages.size(), kMessages);
    EXPECT_EQ(inCopy.chats, written.chats);
    EXPECT_EQ(inCopy.drafts, written.drafts);
}

// A store of the build before page checksums gets them at its first start:
// every row kept, no notice, nothing kept aside. A bit flipped in a body
// on the disk afterwards is found, not shown as the message.
TEST_F(StoreForeignTest, AStoreFromBeforeChecksumsGetsThemAtItsFirstStart)
{
    const QString product = productStore(m_base + u"/product/zanto.sqlite"_s);
    useRoot(u"previous"_s);
    ASSERT_TRUE(copyWithoutChecksums(product, databasePath()));
    ASSERT_EQ(readAll(databasePath()).at(20), 0);
    const Contents written = contentsOf(databasePath(), nullptr);
    ASSERT_EQ(written.messages.size(), kMessages);

    EXPECT_TRUE(start().isEmpty());
    expectChecksumsOnEveryPage();
    const Contents after = contentsOf(databasePath(), ZantoSqlVfs::name());
    EXPECT_TRUE(after == written) << differences(after, written);
    EXPECT_TRUE(copiesOf(databasePath()).isEmpty());

    letGoOfTheFile();
    ASSERT_TRUE(flipBodyBit(databasePath(), u"m-4321"_s));
    // Nobody else wrote the file since its check: the start does not read it
    // whole, and the read that meets the page finds the flip.
    QList<ZantoDatabaseUtil::Notice> notices = start();
    const std::optional<ZantoMessageDataList> met =
        ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"m-4321"_s, 1);
    if (met && !met->isEmpty())
        EXPECT_EQ(met->constFirst()->extJson, written.messages.value(u"m-4321"_s));
    ASSERT_TRUE(waitUntil(
        [&] {
            notices += ZantoDatabaseUtil::takeStoreNotices();
            return !notices.isEmpty() && QThreadPool::globalInstance()->activeThreadCount() == 0;
        },
        120000));
    notices += ZantoDatabaseUtil::takeStoreNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.constFirst().kind, Kind::MendedWithLoss) << notices.constFirst().text.toStdString();
    const std::optional<ZantoMessageDataList> read =
        ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"m-4321"_s, 1);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->isEmpty()) << read->constFirst()->extJson.toStdString();
}

// A flipped bit in page 1 or another page of the schema fails the open, as
// the page's checksum says; the store is rebuilt from the component's own
// schema and its pages, carrying every row: one notice, nothing lost, one
// copy aside. (It was kept aside whole, the store started empty.)
TEST_F(StoreForeignTest, AFlippedBitInThePagesOfTheSchemaGoesThroughTheRepair)
{
    const QString source = productStore(m_base + u"/product/zanto.sqlite"_s);
    const Contents written = contentsOf(source, nullptr);
    const QStringList schema =
        ZantoSqlProbe(source).column(u"SELECT pageno FROM dbstat WHERE name='sqlite_schema' ORDER BY pageno"_s);
    ASSERT_FALSE(schema.isEmpty());
    const QByteArray sound = readAll(source);
    constexpr int kPageSize = 2048;
    const struct
    {
        const char *name;
        qint64 page;
    } cases[] = {{"page 1", 1}, {"the last page of the schema", schema.constLast().toLongLong()}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"schema-%1"_s.arg(++n));
        // A bit in the page's free space (between its cell pointers and its
        // cells), which SQLite itself never reads.
        const qint64 first = (c.page - 1) * kPageSize;
        const qint64 header = first + (c.page == 1 ? 100 : 0);
        const auto byte = [&](qint64 at) { return int(uchar(sound.at(at))); };
        const int cells = (byte(header + 3) << 8) | byte(header + 4);
        const int contentStart = (byte(header + 5) << 8) | byte(header + 6);
        const qint64 pointersEnd = header + (byte(header) == 0x05 ? 12 : 8) + 2 * cells;
        ASSERT_GT(first + contentStart, pointersEnd + 2);
        QByteArray damaged = sound;
        const qint64 at = (pointersEnd + first + contentStart) / 2;
        damaged[at] = char(damaged.at(at) ^ 0x20);
        ASSERT_TRUE(writeAll(databasePath(), damaged));

        const QList<ZantoDatabaseUtil::Notice> notices = start();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.constFirst().kind, Kind::Mended) << notices.constFirst().text.toStdString();
        const Contents after = contentsOf(databasePath(), ZantoSqlVfs::name());
        EXPECT_TRUE(after == written) << differences(after, written);
        expectChecksumsOnEveryPage();
        EXPECT_EQ(copiesOf(databasePath()).size(), 1);
        EXPECT_TRUE(start().isEmpty());
    }
}

// The kill table runs in parts of its own, so that each fits the suite's
// time limit on a loaded machine: part k takes every kParts-th point from k.
class StoreForeignKillTest : public StoreForeignTest, public ::testing::WithParamInterface<int>
{
public:
    static constexpr int kParts = 6;
};

INSTANTIATE_TEST_SUITE_P(Part, StoreForeignKillTest, ::testing::Range(0, StoreForeignKillTest::kParts));

// The addition of checksums to a store from before them, in a process of
// its own killed at every write, sync and truncation it makes: the start
// that follows finds every row, and gives the pages their checksums when the
// killed process had not.
TEST_P(StoreForeignKillTest, KilledAnywhereWhileAddingChecksumsLosesNothing)
{
    // A small store the product wrote: a kill at every point of a large one
    // takes too long, and what differs between the points is where the kill
    // falls.
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    for (int i = 0; i < 300; ++i)
        batch.append({message(u"m-%1"_s.arg(i), u"c-%1"_s.arg(i % 7), 1767225600 + i), {u"singleChat"_s}});
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
    const QString old = m_base + u"/old.sqlite"_s;
    ASSERT_TRUE(copyWithoutChecksums(databasePath(), old));
    const QByteArray bytes = readAll(old);
    const Contents written = contentsOf(old, nullptr);

    useRoot(u"kill-count"_s);
    ASSERT_TRUE(writeAll(databasePath(), bytes));
    const ChildRun whole = runRepairer(databasePath(), 0, true);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.outcome, int(ZantoDatabaseUtil::CheckOutcome::ChecksumsAdded));
    EXPECT_TRUE(whole.notices.isEmpty());
    ASSERT_GT(whole.points, 10);

    int killed = 0;
    int positions = 0;
    int logNotices = 0;
    for (int at = 1 + GetParam(); at <= whole.points; at += kParts) {
        ++positions;
        SCOPED_TRACE("killed at point " + std::to_string(at) + " of " + std::to_string(whole.points));
        useRoot(u"kill-%1"_s.arg(at));
        ASSERT_TRUE(writeAll(databasePath(), bytes));
        const ChildRun run = runRepairer(databasePath(), at, true);
        killed += run.killed ? 1 : 0;
        EXPECT_TRUE(run.notices.isEmpty());
        for (const ZantoDatabaseUtil::Notice &notice : start()) {
            // A WAL the kill cut after its last commit is the WAL check's to
            // tell, never a loss of what the store held.
            EXPECT_EQ(notice.kind, Kind::LogNotLoaded) << notice.text.toStdString();
            ++logNotices;
        }
        const Contents after = contentsOf(databasePath(), ZantoSqlVfs::name());
        EXPECT_TRUE(after == written) << differences(after, written);
        expectChecksumsOnEveryPage();
    }
    EXPECT_GT(killed, positions / 2);
    EXPECT_LE(logNotices, 2);
}

} // namespace
