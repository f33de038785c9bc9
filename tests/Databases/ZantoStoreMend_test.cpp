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
#include <QtCore/QThreadPool>

#include <algorithm>
#include <cstdio>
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
    // (and what that does) run to its end; the notices it gave.
    static QList<ZantoDatabaseUtil::Notice> start()
    {
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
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
    static constexpr int kParts = 10;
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

} // namespace
