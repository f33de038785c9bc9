// What the component knows of its own store mends it before anything is set
// aside: page 1's header (every field is the component's own), the schema
// (its scripts), and a file cut short is read as far as it goes. Each on a
// store the product wrote.
#include "ProductStore.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <type_traits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = ZantoDatabaseUtil::NoticeKind;

constexpr int kMessages = 20000;

// Bytes of the store file changed as a disk changes them: the file's time
// stays.
bool changeBytes(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile file(path);
    const QDateTime time = QFileInfo(path).lastModified();
    return file.open(QIODevice::ReadWrite) && file.seek(at) && file.write(bytes) == bytes.size() && file.flush()
        && file.setFileTime(time, QFileDevice::FileModificationTime);
}

class StoreMendTest : public StoreTestCase
{
protected:
    // Whether the store takes `count` new messages (received as the
    // product receives them).
    static bool takesNewMessages(int count)
    {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < count; ++i)
            batch.append({message(u"later-%1"_s.arg(i), u"c-1"_s, 1790000000 + i), {u"qevSingleChat"_s}});
        const std::optional<QList<bool>> stored = ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
        return stored && !stored->contains(false);
    }

    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    // A start of the process on the current data root, its background check
    // (and what that does: a store rebuilt from its pages is set up once that
    // ended) run to its end; the notices it gave.
    static QList<ZantoDatabaseUtil::Notice> start()
    {
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(300000));
        EXPECT_TRUE(waitUntil([] { return ZantoDatabaseUtil::shareDatabaseUtil()->isReady(); }, kGenerousWaitMs));
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(300000));
        return ZantoDatabaseUtil::takeStoreNotices();
    }

    static QString texts(const QList<ZantoDatabaseUtil::Notice> &notices)
    {
        QStringList all;
        for (const ZantoDatabaseUtil::Notice &notice : notices)
            all.append(u"%1: %2"_s.arg(int(notice.kind)).arg(notice.text));
        return all.join(u'\n');
    }
};

// Page 1's header, one bit flipped in each of its 100 bytes, one start each:
// the store opens with every message and takes new ones, nothing is set
// aside, the host hears once what was mended, and a later start finds
// nothing more. The bit is put back before SQLite reads the file (no copy)
// wherever page 1's checksum and what the component writes tell it; a high
// bit of a field that changes in use (the schema cookie, the application id)
// the checksum cannot place, and the page goes through the repair (nothing
// lost, one copy). (Each part takes every kParts-th byte.)
class StoreHeaderBitTest : public StoreMendTest, public ::testing::WithParamInterface<int>
{
public:
    static constexpr int kParts = 20;
};

INSTANTIATE_TEST_SUITE_P(Part, StoreHeaderBitTest, ::testing::Range(0, StoreHeaderBitTest::kParts));

TEST_P(StoreHeaderBitTest, OneBitInAnyHeaderByteIsPutBackWithNothingLost)
{
    for (int byte = GetParam(); byte < 100; byte += kParts) {
        // Every bit place over the bytes; the reserve byte loses its 8.
        const int bit = (byte + 7) % 8;
        SCOPED_TRACE("byte " + std::to_string(byte) + ", bit " + std::to_string(bit));
        useRoot(u"byte-%1"_s.arg(byte));
        ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
        const QByteArray sound = readAll(databasePath()).left(100);
        ASSERT_TRUE(changeBytes(databasePath(), byte, QByteArray(1, char(sound.at(byte) ^ (1 << bit)))));

        const QList<ZantoDatabaseUtil::Notice> notices = start();
        const bool setAside = std::any_of(notices.cbegin(), notices.cend(),
                                          [](const ZantoDatabaseUtil::Notice &n) { return n.kind == Kind::SetAside; });
        const qint64 kept = rawCount(u"SELECT COUNT(*) FROM message"_s);
        const bool commits = takesNewMessages(20);
        std::printf("[ header row ] byte %d bit %d: %s, %lld of %d messages, %s, %lld notices, %lld copies\n", byte,
                    bit, setAside ? "set aside" : "kept", kept, kMessages, commits ? "commits" : "cannot commit",
                    qint64(notices.size()), qint64(this->kept().size()));
        EXPECT_FALSE(setAside);
        EXPECT_EQ(kept, kMessages) << "messages lost";
        EXPECT_TRUE(commits);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), kMessages + 20);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatDraft"_s), ProductStore::kDrafts);
        EXPECT_EQ(notices.size(), 1) << texts(notices).toStdString();
        if (notices.size() != 1) {
            letGoOfTheFile();
            continue;
        }
        EXPECT_EQ(notices.constFirst().kind, Kind::Mended) << texts(notices).toStdString();
        const bool putBack = notices.constFirst().text.contains(u"of page 1"_s);
        if (!putBack) {
            EXPECT_TRUE(byte % 4 == 3 && bit >= 3) << "a bit the checksum places was not put back";
            EXPECT_TRUE(notices.constFirst().text.contains(u"Nothing was lost"_s)) << texts(notices).toStdString();
        }
        EXPECT_EQ(this->kept().size(), putBack ? 0 : 1) << this->kept().join(u' ').toStdString();
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_TRUE(start().isEmpty());
        letGoOfTheFile();
    }
}

// A damaged page of the schema (one bit, a 512-byte sector, a 4 KB block
// of the disk), a damaged sector of page 1, and a file cut short (by its
// last page, by half): the component's own schema is made anew, each
// table's rows are found in the file, and only the rows on pages really
// gone are lost, but for leaves cut off from their tree with the list of
// free pages: their messages are carried where an index that is left still
// holds them, and otherwise stay only in the copy (they may be messages
// deleted long ago, on freed pages). Nothing is set aside whole; the store
// takes new messages, and a later start finds nothing more. (One case
// each.)
class StoreSchemaMendTest : public StoreMendTest, public ::testing::WithParamInterface<int>
{
public:
    static constexpr int kCases = 7;
};

INSTANTIATE_TEST_SUITE_P(Case, StoreSchemaMendTest, ::testing::Range(0, StoreSchemaMendTest::kCases));

TEST_P(StoreSchemaMendTest, ADamagedSchemaOrAShortFileLosesOnlyTheRowsOnPagesReallyGone)
{
    useRoot(u"sound"_s);
    const QString sound = ProductStore::freshCopy(kMessages, databasePath());
    ASSERT_FALSE(sound.isEmpty());
    const QByteArray bytes = readAll(sound);
    constexpr qint64 kPageSize = 2048;
    const qint64 pages = bytes.size() / kPageSize;
    // Each user table's rows by rowid, and the table each page belongs to.
    const QStringList tables{u"message"_s, u"chatList"_s, u"chatDraft"_s, u"messageTag"_s};
    QHash<QString, QSet<qint64>> rowsOf;
    QHash<qint64, QString> pageOwner;
    // Each page's place in its tree ("/" the root, "/000/" its first child).
    QHash<QString, qint64> pageAt;
    QHash<qint64, QString> placeOf;
    {
        ZantoSqlProbe probe(sound);
        for (const QString &table : tables) {
            for (const QString &rowid : probe.column(u"SELECT rowid FROM \"%1\""_s.arg(table)))
                rowsOf[table].insert(rowid.toLongLong());
        }
        for (const QString &row : probe.column(u"SELECT pageno || ' ' || name || ' ' || path FROM dbstat"_s)) {
            const qint64 page = row.section(u' ', 0, 0).toLongLong();
            pageOwner.insert(page, row.section(u' ', 1, 1));
            pageAt.insert(row.section(u' ', 1, 1) + row.section(u' ', 2), page);
            placeOf.insert(page, row.section(u' ', 1, 1) + row.section(u' ', 2));
        }
    }
    // Whether a page above `page` in its tree is one of `gone`.
    const auto cutOff = [&](qint64 page, const QSet<qint64> &gone) {
        QString place = placeOf.value(page);
        while (place.count(u'/') > 2) {
            place.chop(1);
            place.truncate(place.lastIndexOf(u'/') + 1);
            if (gone.contains(pageAt.value(place)))
                return true;
        }
        return false;
    };
    ASSERT_EQ(rowsOf.value(u"message"_s).size(), kMessages);
    const QStringList schema = ZantoSqlProbe(sound).column(
        u"SELECT pageno FROM dbstat WHERE name = 'sqlite_schema' AND pageno > 1 ORDER BY pageno"_s);
    ASSERT_FALSE(schema.isEmpty());
    const qint64 schemaPage = schema.constLast().toLongLong();
    const auto garbled = [](qsizetype size) {
        QByteArray noise(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            noise[i] = char((i * 151 + 77) ^ (i >> 3));
        return noise;
    };
    const qint64 block = ((schemaPage - 1) * kPageSize) / 4096 * 4096;
    const struct
    {
        const char *name;
        std::function<bool(const QString &path)> damage;
        QList<qint64> gone; // the pages whose rows may be lost
    } cases[] = {
        {"one bit in a page of the schema",
         [&](const QString &path) {
             const qint64 at = schemaPage * kPageSize - 40;
             return changeBytes(path, at, QByteArray(1, char(bytes.at(at) ^ 0x04)));
         },
         {schemaPage}},
        {"a 512-byte sector of a page of the schema",
         [&](const QString &path) { return changeBytes(path, (schemaPage - 1) * kPageSize + 1024, garbled(512)); },
         {schemaPage}},
        {"a 4 KB block of the disk holding a page of the schema",
         [&](const QString &path) { return changeBytes(path, block, garbled(4096)); },
         {block / kPageSize + 1, block / kPageSize + 2}},
        {"the first 512-byte sector of page 1",
         [&](const QString &path) { return changeBytes(path, 0, garbled(512)); }, {1}},
        {"the last 512-byte sector of page 1",
         [&](const QString &path) { return changeBytes(path, kPageSize - 512, garbled(512)); }, {1}},
        {"the file cut by its last page",
         [&](const QString &path) { return QFile::resize(path, (pages - 1) * kPageSize); }, {pages}},
        {"the file cut by half",
         [&](const QString &path) { return QFile::resize(path, pages / 2 * kPageSize); },
         [&] {
             QList<qint64> half;
             for (qint64 page = pages / 2 + 1; page <= pages; ++page)
                 half.append(page);
             return half;
         }()},
    };
    static_assert(std::extent_v<decltype(cases)> == kCases);
    {
        const auto &c = cases[GetParam()];
        SCOPED_TRACE(c.name);
        useRoot(u"case"_s);
        ASSERT_EQ(ProductStore::freshCopy(kMessages, databasePath()), databasePath());
        ASSERT_TRUE(c.damage(databasePath()));
        // The rows each table may lose: those on the pages gone, and the
        // messages of leaves cut off from their tree.
        QHash<QString, QSet<qint64>> mayGo;
        const QSet<qint64> gone(c.gone.cbegin(), c.gone.cend());
        QSet<qint64> cutOffMessages;
        for (auto it = pageOwner.cbegin(); it != pageOwner.cend(); ++it) {
            const QSet<qint64> rows = rowidsOnLeaf(bytes.mid((it.key() - 1) * kPageSize, kPageSize));
            if (gone.contains(it.key()) && tables.contains(it.value()))
                mayGo[it.value()].unite(rows);
            else if (it.value() == u"message"_s && cutOff(it.key(), gone))
                cutOffMessages.unite(rows);
        }
        const qint64 onPagesGone = mayGo.value(u"message"_s).size();
        mayGo[u"message"_s].unite(cutOffMessages);

        const QList<ZantoDatabaseUtil::Notice> notices = start();
        const bool setAside = std::any_of(notices.cbegin(), notices.cend(),
                                          [](const ZantoDatabaseUtil::Notice &n) { return n.kind == Kind::SetAside; });
        QHash<QString, QSet<qint64>> lost;
        for (const QString &table : tables) {
            QSet<qint64> present;
            for (const QString &rowid : ZantoSqlProbe(databasePath()).column(u"SELECT rowid FROM \"%1\""_s.arg(table)))
                present.insert(rowid.toLongLong());
            lost[table] = rowsOf.value(table) - present;
        }
        std::printf("[ schema row ] %s: %s, %lld of %d messages lost (%lld on pages gone, %lld more on leaves cut "
                    "off), %lld notices, %lld copies\n",
                    c.name, setAside ? "set aside" : "kept", qint64(lost.value(u"message"_s).size()), kMessages,
                    onPagesGone, qint64(cutOffMessages.size()), qint64(notices.size()), qint64(kept().size()));
        EXPECT_FALSE(setAside) << texts(notices).toStdString();
        EXPECT_EQ(notices.size(), 1) << texts(notices).toStdString();
        for (const QString &table : tables)
            EXPECT_TRUE(mayGo.value(table).contains(lost.value(table)))
                << table.toStdString() << ": " << (lost.value(table) - mayGo.value(table)).size()
                << " rows lost that no page gone held";
        EXPECT_TRUE(takesNewMessages(20));
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        EXPECT_TRUE(start().isEmpty());
        letGoOfTheFile();
    }
}

} // namespace
