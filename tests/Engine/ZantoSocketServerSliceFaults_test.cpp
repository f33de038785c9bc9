// A slice of received messages that fails anywhere - a read or a write of
// the store's files failing with an I/O error or a full disk, at any
// position within the slice - leaves nothing of itself stored, and its
// redelivery is stored exactly once: ten messages, one conversation row
// counting ten unread, one session row.
#include "../Databases/FaultFileLayer.h"
#include "SessionTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include "Platform/DataRoot.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSlice = 10;

class SliceFaultTest : public SessionTestCase
{
protected:
    void SetUp() override
    {
        SessionTestCase::SetUp();
        // The store's file is opened again, through the failing layer.
        ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
        ZantoDatabaseUtil::resetConnections();
        // A call begun before the reset (a slice of the search index) keeps
        // the connection opened through the plain layer until it returns,
        // and the store hands that one out while it lives: nothing would be
        // counted.
        ASSERT_TRUE(QTest::qWaitFor([] { return storeOpenedThroughFaultLayer(); }, 30000));
        ZantoDatabaseUtil::shareDatabaseUtil();
        addChatChannel();
    }

    static bool storeOpenedThroughFaultLayer()
    {
        const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
        sqlite3_vfs *vfs = nullptr;
        if (queue)
            queue->inDatabase([&vfs](ZantoSqlDatabase &db) {
                sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs);
            });
        return vfs && qstrcmp(vfs->zName, FaultFileLayer::storeLayer()) == 0;
    }

    void TearDown() override
    {
        FaultFileLayer::disarm();
        ZantoDatabaseUtil::resetConnections();
        ZantoSqlVfs::setCurrent(nullptr);
        SessionTestCase::TearDown();
    }

    // Ten messages from `peer` in one slice, their store work counted (and
    // failed as armed) with the connection's page cache emptied first and
    // kept tiny, so that every run reads the same pages and reads them all
    // through the slice, its conversation and session updates included.
    void deliver(const QString &peer, FaultFileLayer::Op op, int nth, int code, int from = 0)
    {
        ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath())->inDatabase([](ZantoSqlDatabase &db) {
            db.exec("PRAGMA cache_size=4");
            sqlite3_db_release_memory(db.getHandle());
        });
        server->onReceiveSliceBegin();
        for (int i = from; i < from + kSlice; ++i) {
            const QByteArray sequence = QCryptographicHash::hash((peer + QString::number(i)).toUtf8(),
                                                                 QCryptographicHash::Md5);
            QJsonObject b = body(peer, u"singleChat"_s, {}, 1767225600000 + i * 1000);
            b.insert(u"receiveId"_s, kMe);
            b.insert(u"msgId"_s, QString::fromLatin1(sequence.toHex()));
            receive(chatUnit(b, sequence));
        }
        FaultFileLayer::arm(op, nth, code);
        endSlice();
        FaultFileLayer::disarm();
    }

    static qint64 count(const QString &sql, const QString &peer) { return storeScalar(sql.arg(peer)); }

    // The exact end state of a peer's slices, each stored once.
    void expectStoredOnce(const QString &peer, int messages = kSlice)
    {
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM message WHERE sendObjId='%1'"_s, peer), messages);
        EXPECT_EQ(count(u"SELECT COUNT(DISTINCT msgId) FROM message WHERE sendObjId='%1'"_s, peer), messages);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM messageTag WHERE msgId IN "
                        "(SELECT msgId FROM message WHERE sendObjId='%1')"_s,
                        peer),
                  messages);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM chatList WHERE toQevUserId='%1'"_s, peer), 1);
        EXPECT_EQ(count(u"SELECT newMsgNum FROM chatList WHERE toQevUserId='%1'"_s, peer), messages);
        EXPECT_EQ(storeScalar(u"SELECT COUNT(*) FROM session WHERE userId='me'"_s), 1);
        EXPECT_EQ(storeScalar(u"SELECT newMsgNum FROM session WHERE userId='me'"_s),
                  storeScalar(u"SELECT SUM(newMsgNum) FROM chatList WHERE userId='me'"_s));
    }

    void expectNothingOf(const QString &peer)
    {
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM message WHERE sendObjId='%1'"_s, peer), 0);
        EXPECT_EQ(count(u"SELECT COUNT(*) FROM chatList WHERE toQevUserId='%1'"_s, peer), 0);
    }
};

// The table of fault positions runs in parts of its own, so that each fits
// the suite's time limit on a loaded machine: part k takes every kParts-th
// position from k on.
class SliceFaultPartTest : public SliceFaultTest, public ::testing::WithParamInterface<int>
{
public:
    static constexpr int kParts = 4;
};

INSTANTIATE_TEST_SUITE_P(Part, SliceFaultPartTest, ::testing::Range(0, SliceFaultPartTest::kParts));

TEST_P(SliceFaultPartTest, FailedSliceLeavesNothingAndItsRedeliveryIsStoredOnce)
{
    using FaultFileLayer::Op;
    // A clean slice first: how many reads and writes a slice makes.
    deliver(u"peer-clean-r"_s, Op::Read, 0, SQLITE_OK);
    const int reads = FaultFileLayer::count(Op::Read);
    deliver(u"peer-clean-w"_s, Op::Write, 0, SQLITE_OK);
    const int writes = FaultFileLayer::count(Op::Write);
    ASSERT_GT(reads, 0);
    ASSERT_GT(writes, 0);
    expectStoredOnce(u"peer-clean-r"_s);
    expectStoredOnce(u"peer-clean-w"_s);

    struct Case
    {
        Op op;
        int code;
        int positions;
        const char *name;
    };
    const Case cases[] = {
        {Op::Read, SQLITE_IOERR_READ, reads, "EIO on read"},
        {Op::Write, SQLITE_IOERR_WRITE, writes, "EIO on write"},
        {Op::Write, SQLITE_FULL, writes, "disk full on write"},
    };
    int fired = 0;
    int readPositions = 0;
    int n = 0;
    for (const Case &c : cases) {
        for (int at = 1; at <= c.positions; ++at) {
            if (n++ % kParts != GetParam())
                continue;
            readPositions += c.op == Op::Read ? 1 : 0;
            const QString peer = u"peer-%1-%2-%3"_s.arg(int(c.op)).arg(c.code).arg(at);
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            deliver(peer, c.op, at, c.code);
            if (!FaultFileLayer::fired())
                continue; // this run made fewer calls
            ++fired;
            expectNothingOf(peer);
            // The redelivery, as the server sends what was not acknowledged.
            deliver(peer, c.op, 0, SQLITE_OK);
            expectStoredOnce(peer);
            // And once more: a duplicate delivery changes nothing.
            deliver(peer, c.op, 0, SQLITE_OK);
            expectStoredOnce(peer);
        }
    }
    EXPECT_GE(fired, readPositions);
}

// Denies, at prepare time, the reads of one table by SELECT statements: the
// look-ups of that table cannot be prepared, the writes still can.
struct LookupBlock
{
    const char *table;
    bool inSelect = false;
    int denied = 0;

    static int authorize(void *context, int action, const char *table, const char *, const char *, const char *)
    {
        auto *self = static_cast<LookupBlock *>(context);
        switch (action) {
        case SQLITE_SELECT:
            self->inSelect = true;
            break;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            self->inSelect = false;
            break;
        case SQLITE_READ:
            if (self->inSelect && table && qstrcmp(table, self->table) == 0) {
                ++self->denied;
                return SQLITE_DENY;
            }
            break;
        default:
            break;
        }
        return SQLITE_OK;
    }
};

// A look-up inside the slice that cannot even be prepared fails the slice
// like a failed step: it is never read as "no such row" (a conversation
// started again with its unread count reset, a second session row).
TEST_F(SliceFaultTest, LookupThatCannotBePreparedFailsTheSlice)
{
    for (const char *table : {"chatList", "session", "message", "messageTag", "tagChannel"}) {
        SCOPED_TRACE(table);
        const QString peer = u"peer-prepare-"_s + QLatin1StringView(table);
        deliver(peer, FaultFileLayer::Op::Read, 0, SQLITE_OK);
        expectStoredOnce(peer);

        // The store as it is, opened anew (a later start of the process), so
        // that the slice prepares its statements again. Copied once the
        // checkpoint worker is done with it: a copy beside its copying back
        // would take half of it.
        ASSERT_TRUE(waitUntil([] { return ZantoSqlCheckpointer::settled(ZantoDatabaseQueue::defaultPath()); }, 60000));
        const QString root = dataRoot() + u"/again-"_s + QLatin1StringView(table);
        ASSERT_TRUE(QDir().mkpath(root));
        for (const QString &suffix : {u""_s, u"-wal"_s})
            ASSERT_TRUE(QFile::copy(ZantoDatabaseQueue::defaultPath() + suffix, root + u"/zanto.sqlite"_s + suffix));
        ZantoPlatform::DataRoot::setPath(root);
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        LookupBlock block{table};
        const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
        queue->inDatabase([&](ZantoSqlDatabase &db) {
            sqlite3_set_authorizer(db.getHandle(), &LookupBlock::authorize, &block);
        });
        deliver(peer, FaultFileLayer::Op::Read, 0, SQLITE_OK, kSlice);
        queue->inDatabase([](ZantoSqlDatabase &db) { sqlite3_set_authorizer(db.getHandle(), nullptr, nullptr); });
        EXPECT_GT(block.denied, 0);
        // The second slice failed whole: the first one is as it was.
        expectStoredOnce(peer);

        // Its redelivery counts on from there.
        deliver(peer, FaultFileLayer::Op::Read, 0, SQLITE_OK, kSlice);
        expectStoredOnce(peer, 2 * kSlice);
    }
}

} // namespace
