// Intake in slices against the local platform's message server: a slice's
// messages are stored in one transaction, acknowledged only after it, and
// announced once; and the intake faults around acknowledgements.
#include "../Databases/FaultFileLayer.h"
#include "../Databases/IndexWriters.h"
#include "MessageServerControl.h"
#include "SessionTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalSyncer.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Engine/ZantoTesvoClient.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"qev1001"_s;

class CountingHost : public ZantoSocketServerDelegate
{
public:
    void messageNumChangeCallback(const QString &, qint64 count, const QString &, const QDateTime &) override
    {
        counts.append(count);
    }
    QList<qint64> counts;
};

// A connection of the test's own to the store file, for what the managers
// cannot do (a trigger that makes one write fail).
bool rawExec(const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(ZantoDatabaseQueue::defaultPath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                    ZantoSqlVfs::name());
    sqlite3_busy_timeout(db, 5000);
    const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

class ZantoSocketServerSlicesTest : public SessionTestCase
{
protected:
    void SetUp() override
    {
        SessionTestCase::SetUp();
        ASSERT_TRUE(platform.start());
        control = std::make_unique<MessageServerControl>(platform);
        ZantoRuntimeState::setQevUserId(kUser);
        addChannels();

        ZantoConfigUtil::setValue(ZANTO_CONFIG_REAL_SEAVER_INFO, u"127.0.0.1:%1"_s.arg(platform.messagePort()));
        server->setDelegate(&host);
        server->setNetworkEnabled(true);
        server->setInited(true);
        server->loginToSocketServer(kUser, kUser, QString(), true, false);
        ASSERT_TRUE(waitUntil([this] { return server->logined(); }, 10000));
        // The server delivers once it has read the session's word that it
        // is ready, which follows the login's answer.
        ASSERT_TRUE(waitUntil([this] { return control->userStat(kUser, u"loginReady"_s) >= 1; }, 30000));
    }

    static void addChannels()
    {
        ZantoChannelData channel;
        channel.userId = kUser;
        channel.channelId = 1;
        channel.channelName = u"消息"_s;
        channel.channelCode = u"5"_s;
        ZantoChannelDataMng::shareChannelDataMng()->updateChannelTable(channel);
        for (const QString &tag : {u"singleChat"_s, u"qevSingleChat"_s, u"groupChat"_s})
            ZantoTagChannelDataMng::shareTagChannelDataMng()->updateTagChannelTable({kUser, tag, 1});
    }

    void TearDown() override
    {
        FaultFileLayer::holdCommitWalWrites(false);
        ZantoSqlVfs::setCurrent(nullptr);
        FaultFileLayer::stopJournal();
        server->logoutFromSocketServer();
        SessionTestCase::TearDown();
        platform.stop();
    }

    // A chat unit from qev1002 to us with its own sequence; the message id
    // is the sequence's text.
    QByteArray chat(const QByteArray &sequence, qint64 sendTimeMs, const QJsonObject &ext = {})
    {
        QJsonObject b = body(u"qev1002"_s, u"singleChat"_s, ext, sendTimeMs);
        b.insert(u"receiveId"_s, kUser);
        b.insert(u"msgId"_s, QString::fromLatin1(sequence.toHex()));
        b.insert(u"externalMsgId"_s, QString::fromLatin1(sequence.toHex()));
        return chatUnit(b, sequence);
    }

    QJsonObject acked() { return control->command(u"acked "_s + kUser); }

    // The message server sends a chat unit to us over the connection.
    bool deliver(const QByteArray &sequence, qint64 sendTimeMs)
    {
        QJsonObject b = body(u"qev1002"_s, u"singleChat"_s, {}, sendTimeMs);
        b.insert(u"receiveId"_s, kUser);
        b.insert(u"msgId"_s, QString::fromLatin1(sequence.toHex()));
        const QString json = QString::fromLatin1(QJsonDocument(b).toJson(QJsonDocument::Compact).toHex());
        return control->command(u"deliver %1 %2 %3"_s.arg(kUser, json, QString::fromLatin1(sequence.toHex())))
            .value(u"sent"_s)
            .toBool();
    }

    // The store starts again, empty, in the data root `name` on the test
    // file layer (journalled with `journal`).
    void useStoreOnFaultLayer(const QString &name, bool journal)
    {
        ZantoDatabaseUtil::resetConnections();
        const QString root = dataRoot() + u'/' + name;
        ASSERT_TRUE(QDir().mkpath(root));
        ZantoPlatform::DataRoot::setPath(root);
        ZantoConfigUtil::setValue(ZANTO_CONFIG_REAL_SEAVER_INFO, u"127.0.0.1:%1"_s.arg(platform.messagePort()));
        ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
        if (journal)
            FaultFileLayer::startJournal();
        ZantoDatabaseUtil::shareDatabaseUtil();
        addChannels();
    }

    // Waits until the server read the acknowledgement of a probe sent after
    // everything before it (acknowledgements travel in order, each after
    // the WAL sync that made its message durable). The server logs each
    // acknowledgement just after counting it.
    bool ackedUpTo()
    {
        const QByteArray probe = QUuid::createUuid().toRfc4122();
        receive(chat(probe, 1767225999000));
        const QByteArray line = "\"msgId\": \"" + probe.toHex() + "\"";
        return waitUntil([&] { return platform.log().contains(line); }, 60000);
    }

    // Holds the WAL's writes of the commit of one delivered unit, runs
    // `meanwhile`, lets the commit go and waits until everything that
    // follows it would have happened: the unit is stored, but nothing is
    // announced or acknowledged.
    void commitUnderWayThen(const std::function<void()> &meanwhile)
    {
        useStoreOnFaultLayer(u"commit-under-way"_s, false);
        QList<ZantoPlatform::Notification> &received = watch(ZantoFromReceiveMessageNotification);
        FaultFileLayer::holdCommitWalWrites(true);
        const QByteArray sequence = QUuid::createUuid().toRfc4122();
        ASSERT_TRUE(deliver(sequence, 1767225600000));
        ASSERT_TRUE(waitUntil([] { return FaultFileLayer::commitWaitsOnWal(); }, 30000));
        meanwhile();
        FaultFileLayer::holdCommitWalWrites(false);
        // A write of this thread waits for the commit, which has posted its
        // answer by then; the answer to a sync asked for after it comes
        // after that one, and after the sync any acknowledgements it queued
        // would wait for.
        ASSERT_TRUE(ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath())
                        ->inTransaction([](ZantoSqlDatabase &, bool &) {}));
        bool synced = false;
        ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath())->afterSync([&synced](bool) { synced = true; });
        ASSERT_TRUE(waitUntil([&] { return synced; }, 30000));
        const QString id = QString::fromLatin1(sequence.toHex());
        EXPECT_EQ(storeScalar(u"SELECT COUNT(*) FROM message WHERE msgId='%1'"_s.arg(id)), 1);
        EXPECT_TRUE(received.isEmpty());
        EXPECT_EQ(acked().value(u"distinct"_s).toInt(), 0);
    }

    ZantoChatListDataPtr peerRow()
    {
        return ZantoChatListDataMng::sharedChatListDataMng()->getChatList(
            kUser, ZantoChatListDataMng::getChatListId(kUser, 0, u"qev1002"_s, 0));
    }

    static qsizetype stored(const QByteArray &sequence)
    {
        return ZantoMessageDataMng::shareMessageDataMng()
            ->getMessageByMsgId(QString::fromLatin1(sequence.toHex()), 0)
            .value_or(ZantoMessageDataList())
            .size();
    }

    LocalPlatform platform;
    std::unique_ptr<MessageServerControl> control;
    CountingHost host;
};

TEST_F(ZantoSocketServerSlicesTest, SliceIsStoredAtItsEndAcknowledgedAfterAndAnnouncedOnce)
{
    QList<ZantoPlatform::Notification> &lists = watch(ZantoChatListChangedNotification);
    QList<ZantoPlatform::Notification> &sessions = watch(ZantoIndexSessionChangedNotification);
    QList<ZantoPlatform::Notification> &chats = watch(ZantoChatChangedNotification);
    constexpr int kUnits = 20;
    QList<QByteArray> sequences;
    server->onReceiveSliceBegin();
    for (int i = 0; i < kUnits; ++i) {
        sequences.append(QUuid::createUuid().toRfc4122());
        receive(chat(sequences.last(), 1767225600000 + i * 1000));
    }
    // Nothing written, acknowledged or announced inside the slice.
    EXPECT_EQ(stored(sequences.first()), 0);
    EXPECT_TRUE(lists.isEmpty());
    endSlice();

    for (const QByteArray &s : sequences)
        EXPECT_EQ(stored(s), 1);
    EXPECT_EQ(lists.size(), 1);
    EXPECT_EQ(sessions.size(), 1);
    EXPECT_EQ(chats.size(), kUnits); // each message still reaches the open conversation
    EXPECT_EQ(host.counts, QList<qint64>{kUnits});
    ASSERT_TRUE(peerRow());
    EXPECT_EQ(peerRow()->newMsgNum, kUnits);
    ASSERT_TRUE(waitUntil([&] { return acked().value(u"distinct"_s).toInt() == kUnits; }, 60000));
    EXPECT_EQ(acked().value(u"repeated"_s).toInt(), 0);
}

// A message whose tag link cannot be written is neither stored nor
// acknowledged; its redelivery is stored, counted and announced.
TEST_F(ZantoSocketServerSlicesTest, FailedTagLinkLeavesNothingStoredAndTheRedeliveryCounts)
{
    const QByteArray blocked = QUuid::createUuid().toRfc4122();
    const QString id = QString::fromLatin1(blocked.toHex());
    ASSERT_TRUE(rawExec(u"CREATE TRIGGER refuse_link BEFORE INSERT ON messageTag WHEN NEW.msgId='%1' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s.arg(id)));
    receive(chat(blocked, 1767225600000));
    EXPECT_EQ(stored(blocked), 0);
    ASSERT_TRUE(ackedUpTo());
    EXPECT_EQ(acked().value(u"distinct"_s).toInt(), 1); // the probe only

    ASSERT_TRUE(rawExec(u"DROP TRIGGER refuse_link"_s));
    QList<ZantoPlatform::Notification> &lists = watch(ZantoChatListChangedNotification);
    receive(chat(blocked, 1767225600000));
    EXPECT_EQ(stored(blocked), 1);
    EXPECT_EQ(lists.size(), 1);
    ASSERT_TRUE(peerRow());
    EXPECT_EQ(peerRow()->newMsgNum, 2); // the probe and the redelivered message
    ASSERT_TRUE(ackedUpTo());
    EXPECT_EQ(acked().value(u"distinct"_s).toInt(), 3);
}

// The GUI thread writes none of the WAL of received messages: the store's
// commit thread makes their commit, and while it is held in the WAL's
// writes the GUI thread's event loop runs, its reads find the rows not yet
// there without waiting, receiving is held, and nothing is announced or
// acknowledged. Once
// the writes go through, the rows are announced, and acknowledged after
// the WAL's sync.
TEST_F(ZantoSocketServerSlicesTest, CommitIsMadeOffTheGuiThreadWhichRunsOnMeanwhile)
{
    useStoreOnFaultLayer(u"commit-aside"_s, false);
    QList<ZantoPlatform::Notification> &lists = watch(ZantoChatListChangedNotification);
    FaultFileLayer::takeMainThreadWalWrites();
    FaultFileLayer::holdCommitWalWrites(true);
    constexpr int kUnits = 5;
    QList<QByteArray> sequences;
    for (int i = 0; i < kUnits; ++i) {
        sequences.append(QUuid::createUuid().toRfc4122());
        ASSERT_TRUE(deliver(sequences.last(), 1767225600000 + i * 1000));
    }
    // The first slice's commit waits in the WAL's writes.
    ASSERT_TRUE(waitUntil([] { return FaultFileLayer::commitWaitsOnWal(); }, 30000));
    QObject context;
    int ticks = 0;
    QTimer::singleShot(0, &context, [&ticks] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }, 30000));
    EXPECT_TRUE(server->intakeCommitting());
    // The next slice waits for the commit rather than gather beside it.
    EXPECT_TRUE(server->holdReceiving());
    EXPECT_TRUE(FaultFileLayer::commitWaitsOnWal());
    EXPECT_EQ(stored(sequences.first()), 0);
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_EQ(acked().value(u"distinct"_s).toInt(), 0);

    const int syncsBefore = ZantoSqlWalSyncer::totalSyncs();
    FaultFileLayer::holdCommitWalWrites(false);
    ASSERT_TRUE(waitUntil([&] { return acked().value(u"distinct"_s).toInt() == kUnits; }, 60000));
    EXPECT_GT(ZantoSqlWalSyncer::totalSyncs(), syncsBefore);
    EXPECT_FALSE(lists.isEmpty());
    for (const QByteArray &s : sequences)
        EXPECT_EQ(stored(s), 1);
    ASSERT_TRUE(peerRow());
    EXPECT_EQ(peerRow()->newMsgNum, kUnits);
    EXPECT_EQ(FaultFileLayer::takeMainThreadWalWrites(), 0);
    EXPECT_FALSE(server->intakeCommitting());
    // The store's log upkeep may ask writers to hold for a moment of its own.
    EXPECT_TRUE(waitUntil([this] { return !server->holdReceiving(); }, 30000));
}

// A slice of received messages, one of them recalling a message the index
// holds, writes nothing of the search index, neither on the GUI thread nor
// in its commit: the messages are found at once all the same, and the index
// takes them, and lets the recalled one go, off both.
TEST_F(ZantoSocketServerSlicesTest, TheSearchIndexIsWrittenNeitherOnTheGuiThreadNorInTheSlicesCommit)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
    ASSERT_TRUE(queue);
    const QString chatId = ZantoChatListDataMng::getChatListId(kUser, 0, u"qev1002"_s, 0);
    const auto indexed = [](const QString &text) {
        return storeScalar(u"SELECT COUNT(*) FROM messageSearch WHERE messageSearch MATCH '\"%1\"'"_s.arg(text));
    };
    const auto indexIdle = [] {
        return !ZantoMessageSearchIndexer::isMerging() && !ZantoMessageSearchIndexer::isRunning();
    };
    const auto found = [&chatId](const QString &text) {
        const std::optional<ZantoMessageSearchPage> page =
            ZantoMessageSearchDataMng::sharedMessageSearchDataMng()->searchChatMessages(chatId, text, 50, 0);
        return page ? page->messages.size() : -1;
    };
    const QByteArray recalled = QUuid::createUuid().toRfc4122();
    receive(chat(recalled, 1767225600000, {{u"msgText"_s, u"将被撤回的一句"_s}}));
    ASSERT_TRUE(waitUntil([&] { return indexIdle() && indexed(u"被撤回"_s) == 1; }, 60000));

    const IndexWriters writers(queue);
    constexpr int kUnits = 20;
    server->onReceiveSliceBegin();
    for (int i = 0; i < kUnits; ++i)
        receive(chat(QUuid::createUuid().toRfc4122(), 1767225601000 + i * 1000,
                     {{u"msgText"_s, u"切片里的第%1条消息"_s.arg(i)}}));
    receive(chat(QUuid::createUuid().toRfc4122(), 1767225700000,
                 {{u"specialType"_s, 1},
                  {u"specialMsgId"_s, QString::fromLatin1(recalled.toHex())},
                  {u"detail"_s, u"撤回了一条消息"_s}}));
    endSlice();
    EXPECT_EQ(found(u"切片里的"_s), kUnits);
    EXPECT_EQ(found(u"被撤回"_s), 0);

    ASSERT_TRUE(waitUntil(
        [&] { return indexIdle() && indexed(u"切片里的"_s) == kUnits && indexed(u"被撤回"_s) == 0; }, 60000));
    const QStringList inTheTurn = writers.onThisThreadOrInItsCommits();
    EXPECT_TRUE(inTheTurn.isEmpty()) << inTheTurn.size() << " rows, first of "
                                     << inTheTurn.value(0).toStdString();
    EXPECT_GT(writers.elsewhere(), 0);
    EXPECT_EQ(found(u"切片里的"_s), kUnits);
}

// Background work that holds the writer (a search-index merge whose commit
// waits on a busy disk) holds no slice on the GUI thread: the slice waits
// for the writer while the thread's event loop runs, and is stored and
// acknowledged once it is let go.
TEST_F(ZantoSocketServerSlicesTest, SliceWaitsForABackgroundWriterWithoutHoldingTheGuiThread)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
    ASSERT_TRUE(queue);
    std::atomic<bool> holding{false};
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> gaveUp{false};
    const auto letGo = [&] {
        {
            const std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    std::thread background([&] {
        queue->inTransaction([&](ZantoSqlDatabase &, bool &) {
            holding = true;
            // Let go by the test, or at the latest after a while, so that a
            // GUI thread that waits for it fails the test rather than hang.
            std::unique_lock lock(mutex);
            gaveUp = !released.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        });
    });
    const auto cleanup = qScopeGuard([&] {
        letGo();
        background.join();
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }, 30000));

    const QByteArray sequence = QUuid::createUuid().toRfc4122();
    ASSERT_TRUE(deliver(sequence, 1767225600000));
    // The slice came and found the writer taken.
    ASSERT_TRUE(waitUntil([&] { return server->intakeCommitting(); }, 30000));
    QObject context;
    int ticks = 0;
    QTimer::singleShot(0, &context, [&ticks] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }, 30000));
    EXPECT_FALSE(gaveUp.load()) << "the GUI thread waited for the background writer";
    EXPECT_TRUE(server->holdReceiving());
    EXPECT_TRUE(queue->connection().guiWaiting());
    EXPECT_EQ(stored(sequence), 0);

    letGo();
    ASSERT_TRUE(waitUntil([&] { return acked().value(u"distinct"_s).toInt() == 1; }, 60000));
    EXPECT_EQ(stored(sequence), 1);
    ASSERT_TRUE(peerRow());
    EXPECT_EQ(peerRow()->newMsgNum, 1);
    EXPECT_FALSE(server->intakeCommitting());
    EXPECT_FALSE(queue->connection().guiWaiting());
}

// A slice whose commit is under way when another user logs in, or when
// the service is destroyed, is stored, but no notice of it is posted and it
// is not acknowledged (the server delivers it again to its user, and that
// duplicate is acknowledged).
TEST_F(ZantoSocketServerSlicesTest, CommitUnderWayWhenAnotherUserLogsInIsNeitherAnnouncedNorAcknowledged)
{
    commitUnderWayThen([this] { server->loginToSocketServer(u"qev2002"_s, u"qev2002"_s, QString(), true, false); });
}

TEST_F(ZantoSocketServerSlicesTest, CommitUnderWayOutlivesItsService)
{
    commitUnderWayThen([this] { server.reset(); });
    server = std::make_unique<ZantoSocketServer>();
}

// The server closed the connection while a unit still waited behind a
// commit, so the close was not reported yet, and the keep-alive found the
// server silent past its limit and connected again. The commit's
// acknowledgements, let go by the WAL sync before the new login was
// answered, must not go out on the new connection: the server delivers the
// unit again after that login, and it would be acknowledged twice. Each
// unit is acknowledged once, stored once and counted once.
TEST_F(ZantoSocketServerSlicesTest, ReconnectBeforeACloseWasReportedAcknowledgesEachUnitOnce)
{
    useStoreOnFaultLayer(u"reconnect-before-close"_s, false);
    const QString path = ZantoDatabaseQueue::defaultPath();
    const auto release = qScopeGuard([path] {
        ZantoDatabaseQueue::holdWriters(path, false);
        FaultFileLayer::holdCommitWalWrites(false);
    });
    ZantoTesvoClient *client = server->tesvoClient();

    FaultFileLayer::holdCommitWalWrites(true);
    const QByteArray first = QUuid::createUuid().toRfc4122();
    ASSERT_TRUE(deliver(first, 1767225600000));
    ASSERT_TRUE(waitUntil([] { return FaultFileLayer::commitWaitsOnWal(); }, 30000));
    const QByteArray second = QUuid::createUuid().toRfc4122();
    ASSERT_TRUE(deliver(second, 1767225601000));
    ASSERT_TRUE(control->ok(u"close "_s + kUser));
    // The client saw the close; its report waits behind the unit held.
    ASSERT_TRUE(waitUntil([&] { return !client->conn()->isConnected(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !control->sessions().contains(kUser); }, 30000));
    ASSERT_TRUE(server->logined());

    // The new login's answer waits too, behind writers held by the store.
    ZantoDatabaseQueue::holdWriters(path, true);
    // The keep-alive's tick, long after the server was last heard.
    client->setClock([] { return std::numeric_limits<qint64>::max() / 2; });
    client->checkConnAvailable(false);
    ASSERT_TRUE(waitUntil([&] { return control->userStat(kUser, u"logins"_s) >= 2; }, 30000));
    EXPECT_FALSE(server->logined());

    // The first unit's commit ends, and its WAL sync with it.
    FaultFileLayer::holdCommitWalWrites(false);
    ASSERT_TRUE(waitUntil([this] { return !server->intakeCommitting(); }, 60000));
    bool synced = false;
    ZantoDatabaseQueue::create(path)->afterSync([&synced](bool) { synced = true; });
    ASSERT_TRUE(waitUntil([&] { return synced; }, 30000));

    ZantoDatabaseQueue::holdWriters(path, false);
    ASSERT_TRUE(waitUntil([this] { return server->logined(); }, 30000));
    ASSERT_TRUE(waitUntil(
        [&] { return control->command(u"undelivered "_s + kUser).value(u"count"_s).toInt() == 0; }, 60000));
    const QJsonObject counts = acked();
    EXPECT_EQ(counts.value(u"distinct"_s).toInt(), 2);
    EXPECT_EQ(counts.value(u"repeated"_s).toInt(), 0);
    EXPECT_EQ(stored(first), 1);
    EXPECT_EQ(stored(second), 1);
    ASSERT_TRUE(peerRow());
    EXPECT_EQ(peerRow()->newMsgNum, 2);
}

// A chat unit that does not decode is acknowledged as failed, so that the
// server stops delivering it.
TEST_F(ZantoSocketServerSlicesTest, UnreadableChatUnitIsAcknowledgedAsFailed)
{
    const QByteArray sequence = QUuid::createUuid().toRfc4122();
    // A JSON length running past the unit.
    receive(wire::unit(ZantoTesvoCommandMessage, wire::u8(0) + wire::be32(500) + QByteArray("{}"), sequence));
    ASSERT_TRUE(ackedUpTo());
    EXPECT_EQ(acked().value(u"distinct"_s).toInt(), 2);
    // The server logs each acknowledgement it reads, just after counting it.
    const QByteArray line = "\"msgId\": \"" + sequence.toHex() + "\"";
    ASSERT_TRUE(waitUntil([&] { return platform.log().contains(line); }, 5000)) << platform.log().constData();
    const QByteArray log = platform.log();
    const qsizetype at = log.indexOf(line);
    EXPECT_TRUE(log.mid(at, 120).contains("\"success\": \"0\"")) << log.mid(at, 120).constData();
}

// While the store's file cannot be opened (another process holds it),
// nothing received is acknowledged: not a chat, not a recall (which could
// not be applied), not even a unit that does not decode. The server keeps
// them for the next delivery.
TEST_F(ZantoSocketServerSlicesTest, WithoutAStoreNothingIsAcknowledged)
{
    const QByteArray original = QUuid::createUuid().toRfc4122();
    receive(chat(original, 1767225600000));
    ASSERT_EQ(stored(original), 1);
    ASSERT_TRUE(ackedUpTo());
    const int before = acked().value(u"distinct"_s).toInt();

    const struct
    {
        const char *name;
        std::function<QByteArray(const QByteArray &sequence)> unit;
    } cases[] = {
        {"chat", [&](const QByteArray &sequence) { return chat(sequence, 1767225601000); }},
        {"recall", [&](const QByteArray &sequence) {
             return chat(sequence, 1767225602000,
                         {{u"specialType"_s, 1}, {u"specialMsgId"_s, QString::fromLatin1(original.toHex())}});
         }},
        {"unreadable", [](const QByteArray &sequence) {
             return wire::unit(ZantoTesvoCommandMessage, wire::u8(0) + wire::be32(500) + QByteArray("{}"), sequence);
         }},
    };
    int probes = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray sequence = QUuid::createUuid().toRfc4122();
        {
            // A data root whose store another process made and holds.
            const QString root = dataRoot();
            const QString held = root + u"/held-"_s + QLatin1StringView(c.name);
            ASSERT_TRUE(QDir().mkpath(held));
            ZantoPlatform::DataRoot::setPath(held);
            ZantoDatabaseUtil::resetConnections();
            const OtherProcessHoldingStore other(ZantoDatabaseQueue::defaultPath());
            ASSERT_TRUE(other.held());
            receive(c.unit(sequence));
            ZantoPlatform::DataRoot::setPath(root);
            ZantoDatabaseUtil::resetConnections();
        }
        // Acknowledgements travel in order: the probe's comes after any of it.
        ASSERT_TRUE(ackedUpTo());
        ++probes;
        EXPECT_EQ(acked().value(u"distinct"_s).toInt(), before + probes);
        EXPECT_FALSE(platform.log().contains("\"msgId\": \"" + sequence.toHex() + "\""));
    }
    // The recall was not applied either.
    const ZantoMessageDataList message =
        ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(QString::fromLatin1(original.toHex()), 0)
            .value_or(ZantoMessageDataList());
    ASSERT_EQ(message.size(), 1);
    EXPECT_FALSE(message.constFirst()->extJson.contains(u"isCancelMessage"_s));
}

namespace {

// How a write after the last sync of its file fares in a power cut.
quint32 g_cutSeed = 0;
int keptLostOrTorn(size_t entry)
{
    return int((entry * 2654435761u + g_cutSeed) % 3);
}
int allLost(size_t)
{
    return 1;
}
int allKept(size_t)
{
    return 0;
}

} // namespace

// A message is acknowledged only once the WAL holding it reached the disk:
// whatever a power cut does to the writes after the last sync (kept, lost,
// torn), the store it leaves is sound and holds every acknowledged message.
TEST_F(ZantoSocketServerSlicesTest, AcknowledgedMessagesSurviveAPowerCut)
{
    // The store starts again, empty, on a layer that journals every write
    // and sync of its files.
    useStoreOnFaultLayer(u"powercut"_s, true);

    constexpr int kSlices = 40;
    constexpr int kPerSlice = 10;
    QStringList delivered; // in order: acknowledgements follow it
    struct Seen
    {
        size_t journalAt;
        int acknowledged;
    };
    std::vector<Seen> seen;
    for (int s = 0; s < kSlices; ++s) {
        server->onReceiveSliceBegin();
        for (int i = 0; i < kPerSlice; ++i) {
            const QByteArray sequence = QUuid::createUuid().toRfc4122();
            delivered.append(QString::fromLatin1(sequence.toHex()));
            receive(chat(sequence, 1767225600000 + (s * kPerSlice + i) * 1000));
        }
        server->onReceiveSliceEnd();
        // What the server has read by now was acknowledged before this point.
        const int acknowledged = acked().value(u"distinct"_s).toInt();
        seen.push_back({FaultFileLayer::journalSize(), acknowledged});
    }
    ASSERT_TRUE(waitUntil([&] { return acked().value(u"distinct"_s).toInt() == delivered.size(); }, 20000));
    seen.push_back({FaultFileLayer::journalSize(), int(delivered.size())});
    const std::vector<FaultFileLayer::Entry> journal = FaultFileLayer::journal();
    FaultFileLayer::stopJournal();

    const QString images = dataRoot() + u"/images"_s;
    ASSERT_TRUE(QDir().mkpath(images));
    int cuts = 0;
    int missing = 0;
    for (size_t k = 0; k < seen.size(); ++k) {
        // Just where the acknowledgements were seen, and halfway to the next.
        for (const size_t cut : {seen[k].journalAt,
                                 k + 1 < seen.size() ? (seen[k].journalAt + seen[k + 1].journalAt) / 2 : size_t(0)}) {
            if (cut == 0)
                continue;
            int acknowledged = 0;
            for (const Seen &s : seen) {
                if (s.journalAt <= cut)
                    acknowledged = std::max(acknowledged, s.acknowledged);
            }
            for (int (*pick)(size_t) : {&allLost, &allKept, &keptLostOrTorn}) {
                g_cutSeed = QRandomGenerator::global()->generate();
                const std::map<QString, QByteArray> files = FaultFileLayer::imageAt(journal, cut, pick);
                const QString image = images + u"/cut%1.sqlite"_s.arg(cuts++);
                for (const auto &[name, bytes] : files) {
                    QFile out(name.endsWith(u"-wal"_s) ? image + u"-wal"_s : image);
                    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                    out.write(bytes);
                }
                sqlite3 *db = nullptr;
                ASSERT_EQ(sqlite3_open_v2(image.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
                QSet<QString> stored;
                QString integrity;
                sqlite3_stmt *stmt = nullptr;
                if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK
                    && sqlite3_step(stmt) == SQLITE_ROW)
                    integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
                sqlite3_finalize(stmt);
                if (sqlite3_prepare_v2(db, "SELECT msgId FROM message", -1, &stmt, nullptr) == SQLITE_OK) {
                    while (sqlite3_step(stmt) == SQLITE_ROW)
                        stored.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
                }
                sqlite3_finalize(stmt);
                sqlite3_close(db);
                EXPECT_EQ(integrity, u"ok"_s) << "cut at " << cut;
                for (int i = 0; i < acknowledged; ++i)
                    missing += stored.contains(delivered.at(i)) ? 0 : 1;
            }
        }
    }
    EXPECT_GT(cuts, 2 * kSlices);
    EXPECT_EQ(missing, 0) << "acknowledged messages lost over " << cuts << " power cuts";
}
