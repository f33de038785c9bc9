// The managers share one connection per file: WAL readers never wait for a
// writer, a thread may call a store from inside another store's block, and
// readers on other threads cannot make a write fail.
#include "StoreTestSupport.h"

#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class SharedConnectionTest : public StoreTestCase
{
protected:
    ZantoMessageDataMng &messages() { return *ZantoMessageDataMng::shareMessageDataMng(); }

    qint64 pageSize(const QString &chatId)
    {
        const auto page = messages().getAllChatMessageByChatId(chatId, QDateTime(), 20, 0, 1);
        return page ? page->size() : -1;
    }
};

// Another connection holds a write open on the message table (it never
// ends while the read runs, on this same thread): the page is read at once,
// as it was before that write.
TEST_F(SharedConnectionTest, PageReadBesideAnOpenWriteDoesNotWait)
{
    ASSERT_TRUE(messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 100)));
    ZantoSqlDatabase writer;
    ASSERT_TRUE(writer.tryOpen(databasePath()));
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(writer.exec("INSERT INTO message (userId, userType, msgId, chatId, sendTime) "
                            "VALUES ('u-me', 1, 'm2', 'c1', 200)"));
    EXPECT_EQ(pageSize(u"c1"_s), 1);
    ASSERT_TRUE(writer.exec("COMMIT"));
    EXPECT_EQ(pageSize(u"c1"_s), 2);
}

// On one thread, inside a manager's block that keeps a read open, another
// manager writes the table being read, and reads what it wrote.
TEST_F(SharedConnectionTest, WriteWhileTheSameThreadHoldsAReadOpen)
{
    ASSERT_TRUE(messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 100)));
    ASSERT_TRUE(messages().updateMessageTable(message(u"m2"_s, u"c1"_s, 101)));
    ZantoMessageDataMng other(databasePath()); // another manager on the same file
    bool wrote = false;
    qint64 seen = -1;
    ASSERT_TRUE(messages().queue()->inDatabase([&](ZantoSqlDatabase &db) {
        ZantoSqlStatement open(db, "SELECT msgId FROM message ORDER BY sendTime");
        ASSERT_TRUE(open.executeStep()); // the read stays open
        wrote = messages().updateMessageTable(message(u"m3"_s, u"c1"_s, 102))
            && other.modifyChatMsgStatus(u"m1"_s, 2, 1);
        const auto page = other.getAllChatMessageByChatId(u"c1"_s, QDateTime(), 20, 0, 1);
        seen = page ? page->size() : -1;
        EXPECT_TRUE(open.executeStep());
    }));
    EXPECT_TRUE(wrote);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE status = 2"_s), 1);
}

// Writes of other managers made inside a write are part of it: rolled back
// with it, committed with it.
TEST_F(SharedConnectionTest, WritesInsideAWriteShareItsTransaction)
{
    const std::shared_ptr<ZantoDatabaseQueue> batch = ZantoDatabaseQueue::create(databasePath());
    ASSERT_TRUE(batch);
    auto chat = std::make_shared<ZantoChatListData>();
    chat->qevUserId = m_user;
    chat->chatId = u"c1"_s;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        bool inner = false;
        const bool committed = batch->inTransaction([&](ZantoSqlDatabase &, bool &rollback) {
            inner = messages().updateMessageTable(message(u"m1"_s, u"c1"_s, 100))
                && ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chat);
            rollback = !keep;
        });
        EXPECT_TRUE(inner);
        EXPECT_EQ(committed, keep);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), keep ? 1 : 0);
        EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM chatList"_s), keep ? 1 : 0);
    }
}

// Three threads reading pages all the time beside a writer: every write
// succeeds.
TEST_F(SharedConnectionTest, ThreeReadersDoNotDropWrites)
{
    constexpr int kWrites = 200;
    std::atomic<bool> writing{true};
    std::atomic<int> failedReads{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (writing.load()) {
                if (!messages().getAllChatMessageByChatId(u"c1"_s, QDateTime(), 20, 0, 1))
                    ++failedReads;
                ++reads;
            }
        });
    }
    int failedWrites = 0;
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            const QString id = u"m"_s + QString::number(i);
            if (!messages().updateMessageTable(message(id, u"c1"_s, 100 + i)))
                ++failedWrites;
            if (!messages().modifyChatMsgStatus(id, 2, 1))
                ++failedWrites;
        }
        writing = false;
    });
    writer.join();
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(failedReads.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message WHERE status = 2"_s), kWrites);
}

} // namespace
