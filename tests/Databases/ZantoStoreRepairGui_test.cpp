// While a repair of the store holds its connection, the GUI thread never
// waits: reads answer at once from the file as it was, writes that can
// wait are kept in order and run when the repair ended, and the screens
// are told once to reload.
#include "StoreTestSupport.h"

#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// A repair that the test holds: on a thread of its own it marks the repair
// begun, takes the connection, waits until the test lets it go, writes what
// a replaced store would hold, lets the connection go and marks the end.
class HeldRepair
{
public:
    explicit HeldRepair(std::shared_ptr<ZantoDatabaseQueue> queue, std::function<void(ZantoSqlDatabase &)> replace)
        : m_queue(std::move(queue))
    {
        m_thread = std::thread([this, replace = std::move(replace)] {
            ZantoSharedConnection &connection = m_queue->connection();
            connection.beginRepair();
            connection.lock();
            m_holding = true;
            {
                std::unique_lock lock(m_mutex);
                // A cap only for a GUI thread that is stuck behind this
                // repair (the fault this guards against): the test then
                // sees that the repair had ended first.
                m_go.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
            }
            replace(connection.db());
            m_holding = false;
            connection.unlock();
            connection.endRepair(true);
            m_ended = true;
        });
    }
    ~HeldRepair()
    {
        release();
        m_thread.join();
    }

    bool holding() const { return m_holding; }
    bool ended() const { return m_ended; }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_go.notify_all();
    }

private:
    std::shared_ptr<ZantoDatabaseQueue> m_queue;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_go;
    bool m_released = false;
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_ended{false};
};

class StoreRepairGuiTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::shareDatabaseUtil();
        auto chat = std::make_shared<ZantoChatListData>();
        chat->qevUserId = m_user;
        chat->chatId = u"c-1"_s;
        chat->chatTitle = u"before"_s;
        chat->newMsgNum = 1;
        ASSERT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chat));
        m_queue = ZantoDatabaseQueue::create(databasePath());
        ASSERT_TRUE(m_queue);
        for (const QString &name : ZantoSharedConnection::reloadNotifications()) {
            m_tokens.append(ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this, name](const ZantoPlatform::Notification &) { m_reloads.append(name); }));
        }
    }
    void TearDown() override
    {
        for (const auto token : std::as_const(m_tokens))
            ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(token);
        m_queue.reset();
        StoreTestCase::TearDown();
    }

    // The repair's own write: the row as the replaced store holds it.
    static std::function<void(ZantoSqlDatabase &)> replaceTitle()
    {
        return [](ZantoSqlDatabase &db) { db.exec("UPDATE chatList SET chatTitle='repaired', newMsgNum=1"); };
    }

    std::unique_ptr<HeldRepair> holdRepair()
    {
        auto repair = std::make_unique<HeldRepair>(m_queue, replaceTitle());
        EXPECT_TRUE(waitUntil([&] { return repair->holding(); }, 30000));
        return repair;
    }

    std::shared_ptr<ZantoDatabaseQueue> m_queue;
    QList<ZantoPlatform::NotificationCenter::Token> m_tokens;
    QStringList m_reloads;
};

TEST_F(StoreRepairGuiTest, GuiReadsAnswerFromTheFileAsItWasWhileTheRepairHoldsTheConnection)
{
    const auto repair = holdRepair();
    ZantoChatListDataMng *store = ZantoChatListDataMng::sharedChatListDataMng();
    const std::optional<ZantoChatListDataList> rows = store->getAllChatLists();
    const ZantoChatListDataPtr row = store->getChatList(m_user, u"c-1"_s);
    EXPECT_TRUE(repair->holding()) << "the read waited for the repair";
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->constFirst()->chatTitle, u"before"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->chatId, u"c-1"_s);

    repair->release();
    ASSERT_TRUE(waitUntil([&] { return m_reloads.size() == 2; }, 30000));
    EXPECT_EQ(store->getChatList(m_user, u"c-1"_s)->chatTitle, u"repaired"_s);
}

// Writes made meanwhile wait in order and run after the repair's own
// write; each answers NO at once, as nothing is written yet. The screens
// hear once, after the kept writes ran.
TEST_F(StoreRepairGuiTest, GuiWritesWaitInOrderAndRunWhenTheRepairEnded)
{
    const auto repair = holdRepair();
    ZantoChatListDataMng *store = ZantoChatListDataMng::sharedChatListDataMng();
    EXPECT_FALSE(store->modifyChatListMsgNum(m_user, u"c-1"_s, 5));
    EXPECT_FALSE(store->modifyChatListMsgNum(m_user, u"c-1"_s, 7));
    EXPECT_FALSE(store->modifyChatListTitleLogo(m_user, u"c-1"_s, u"mine"_s, u"logo"_s));
    EXPECT_TRUE(repair->holding()) << "a write waited for the repair";
    EXPECT_EQ(rawScalar(u"SELECT newMsgNum FROM chatList"_s), u"1"_s);
    EXPECT_TRUE(m_reloads.isEmpty());

    repair->release();
    ASSERT_TRUE(waitUntil([&] { return m_reloads.size() == 2; }, 30000)) << m_reloads.join(u',').toStdString();
    EXPECT_EQ(rawScalar(u"SELECT newMsgNum FROM chatList"_s), u"7"_s);
    EXPECT_EQ(rawScalar(u"SELECT chatTitle FROM chatList"_s), u"mine"_s);
    // Once each, and writes go straight to the store again.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_reloads.size(), 2);
    EXPECT_TRUE(store->modifyChatListMsgNum(m_user, u"c-1"_s, 9));
    EXPECT_EQ(rawScalar(u"SELECT newMsgNum FROM chatList"_s), u"9"_s);
}

// A write whose answer the caller needs at once (a transaction run, the
// unread sum) is refused without waiting; a sync wait is kept behind the
// writes and answered after the end.
TEST_F(StoreRepairGuiTest, WritesThatCannotWaitAreRefusedAndSyncWaitsAreAnsweredAfterTheEnd)
{
    const auto repair = holdRepair();
    bool ran = false;
    EXPECT_FALSE(m_queue->inTransaction([&](ZantoSqlDatabase &, bool &) { ran = true; }));
    EXPECT_FALSE(ran);
    const QString session = ZantoSessionDataMng::getSessionId(m_user, 5);
    EXPECT_FALSE(ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNumToChatListSum(m_user, session, 5,
                                                                                                {}, nullptr));
    EXPECT_FALSE(ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgNum(m_user, u"c-1"_s, 3));
    std::optional<bool> synced;
    QString numberWhenSynced;
    m_queue->afterSync([&](bool ok) {
        synced = ok;
        numberWhenSynced = rawScalar(u"SELECT newMsgNum FROM chatList"_s);
    });
    EXPECT_TRUE(repair->holding()) << "a call waited for the repair";
    EXPECT_FALSE(synced);

    repair->release();
    ASSERT_TRUE(waitUntil([&] { return synced.has_value() && m_reloads.size() == 2; }, 30000));
    EXPECT_TRUE(*synced);
    EXPECT_EQ(numberWhenSynced, u"3"_s);
}

// Another thread's write waits for the end of the repair, also while the
// repair lets the connection go, and lands after the repair's own write.
TEST_F(StoreRepairGuiTest, OtherThreadsWaitForTheEndOfTheRepair)
{
    ZantoSharedConnection &connection = m_queue->connection();
    // The search index's background build and merges wait out a repair too:
    // the count below is the writer's alone once they have ended.
    ASSERT_TRUE(waitUntil(
        [] { return !ZantoMessageSearchIndexer::isRunning() && !ZantoMessageSearchIndexer::isMerging(); }, 60000));
    std::mutex mutex;
    std::condition_variable go;
    bool begun = false;
    bool finish = false;
    // The repair begins without taking the connection, then waits for the
    // test; its own write and its end follow.
    std::thread repair([&] {
        connection.beginRepair();
        {
            std::unique_lock lock(mutex);
            begun = true;
            go.notify_all();
            go.wait(lock, [&] { return finish; });
        }
        connection.lock();
        connection.db().exec("UPDATE chatList SET newMsgNum=1");
        connection.unlock();
        connection.endRepair(true);
    });
    const auto joinRepair = qScopeGuard([&] {
        {
            const std::lock_guard lock(mutex);
            finish = true;
        }
        go.notify_all();
        repair.join();
    });
    {
        std::unique_lock lock(mutex);
        go.wait(lock, [&] { return begun; });
    }
    std::atomic<bool> written{false};
    std::thread writer([&] {
        ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgNum(m_user, u"c-1"_s, 4);
        written = true;
    });
    // A failed check ends the repair first, so that the writer can end.
    const auto joinWriter = qScopeGuard([&] {
        {
            const std::lock_guard lock(mutex);
            finish = true;
        }
        go.notify_all();
        writer.join();
    });
    ASSERT_TRUE(waitUntil([&] { return written || connection.waitingForRepair() == 1; }, 30000));
    EXPECT_FALSE(written) << "the write went in while the repair ran";

    {
        const std::lock_guard lock(mutex);
        finish = true;
    }
    go.notify_all();
    ASSERT_TRUE(waitUntil([&] { return written && m_reloads.size() == 2; }, 30000));
    EXPECT_EQ(rawScalar(u"SELECT newMsgNum FROM chatList"_s), u"4"_s);
}

// A repair that runs on the GUI thread itself works on the connection, not
// on the read-only view nor the queue.
TEST_F(StoreRepairGuiTest, ARepairOnTheGuiThreadWorksOnTheConnectionItself)
{
    m_queue->connection().beginRepair();
    EXPECT_TRUE(m_queue->inTransaction([](ZantoSqlDatabase &db, bool &rollback) {
        rollback = !db.exec("UPDATE chatList SET chatTitle='repaired'");
    }));
    m_queue->connection().endRepair(true);
    EXPECT_EQ(rawScalar(u"SELECT chatTitle FROM chatList"_s), u"repaired"_s);
    ASSERT_TRUE(waitUntil([&] { return m_reloads.size() == 2; }, 30000));
}

// The store's own repair of a damaged file marks its run: the screens are
// told to reload once it ended.
TEST_F(StoreRepairGuiTest, TheRepairOfADamagedStoreEndsWithOneReload)
{
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    for (int i = 0; i < 3000; ++i)
        batch.append({message(u"m-%1"_s.arg(i), u"c-1"_s, 1767225600 + i), {u"singleChat"_s}});
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
    ASSERT_TRUE(checkpointWhole());
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 middle = (file.size() / 2) & ~qint64(2047);
        file.seek(middle + 16);
        ASSERT_EQ(file.write(QByteArray(2048 * 3, char(0x5a))), 2048 * 3);
    }
    auto outcome = std::make_shared<std::optional<ZantoDatabaseUtil::CheckOutcome>>();
    ZantoDatabaseUtil::checkInBackground([outcome](ZantoDatabaseUtil::CheckOutcome o) {
        if (!*outcome)
            *outcome = o;
    });
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value() && m_reloads.size() == 2; }, 60000))
        << m_reloads.join(u',').toStdString();
    EXPECT_EQ(**outcome, ZantoDatabaseUtil::CheckOutcome::Replaced);
    EXPECT_FALSE(m_queue->connection().repairing());
    ZantoDatabaseUtil::takeNotices();
}

} // namespace
