// Damage costs only what is damaged: a bad page of a large store the product
// wrote loses at most the rows that lived on it, whatever page it is.
#include "ProductStore.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseUtil.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMessages = 20000;

constexpr int kPageSize = 2048;

quint64 varint(const unsigned char *data, int *used)
{
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        if (i == 8) {
            *used = 9;
            return (value << 8) | data[i];
        }
        value = (value << 7) | (data[i] & 0x7f);
        if (!(data[i] & 0x80)) {
            *used = i + 1;
            return value;
        }
    }
    return value;
}

// The rowids of the cells of a table leaf page; none for any other page.
QSet<qint64> rowidsOn(const QByteArray &page, qint64 pageNo)
{
    QSet<qint64> rowids;
    const auto *p = reinterpret_cast<const unsigned char *>(page.constData());
    const int header = pageNo == 1 ? 100 : 0;
    if (p[header] != 0x0d)
        return rowids;
    const int cells = (p[header + 3] << 8) | p[header + 4];
    for (int i = 0; i < cells; ++i) {
        const int at = (p[header + 8 + 2 * i] << 8) | p[header + 9 + 2 * i];
        int used = 0;
        varint(p + at, &used);
        int more = 0;
        rowids.insert(qint64(varint(p + at + used, &more)));
    }
    return rowids;
}

class StoreSalvageTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    QStringList waitForNotices()
    {
        QStringList notices;
        waitUntil(
            [&] {
                notices += ZantoDatabaseUtil::takeNotices();
                return !notices.isEmpty();
            },
            60000);
        return notices;
    }

    // Flips one bit of page `pageNo` of the store file; answers the rowids
    // of the rows the page held (none for an interior page).
    static QSet<qint64> flipABitOf(const QString &path, qint64 pageNo)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.seek((pageNo - 1) * kPageSize))
            return {};
        QByteArray page = file.read(kPageSize);
        const QSet<qint64> rowids = rowidsOn(page, pageNo);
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
        const QStringList present = ZantoSqlProbe(databasePath()).column(u"SELECT msgId FROM message"_s);
        const QSet<QString> presentIds(present.cbegin(), present.cend());
        QSet<qint64> missing;
        for (auto it = idsByRowid.cbegin(); it != idsByRowid.cend(); ++it) {
            if (!presentIds.contains(it.value()))
                missing.insert(it.key());
        }
        EXPECT_EQ(missing.size(), onPage.size()) << "messages lost";
        EXPECT_EQ(missing, onPage);
        EXPECT_EQ(present.size(), kMessages - onPage.size());
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatList"_s), ProductStore::kConversations);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatDraft"_s), ProductStore::kDrafts);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    }
}

} // namespace
