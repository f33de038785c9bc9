/*
 * Checks the socket server's per-chat mute and pin tables, its flags on creation, its delegate
 * pointer, and how it reads and writes state kept in ZantoRuntimeState. The tests also check two
 * other behaviours: sharedSocketServer returns one instance bound to the application's thread even
 * when a worker thread asks for it first, and an empty user-id set passed to
 * getAppUserIdsByQevUserIds gets a later answer with no value. Each test gets a fresh server from
 * the fixture. Runtime state is static, so a value set through one server is seen by every other.
 */
#include "Core/ZantoRuntimeState.h"
#include "Engine/ZantoSocketServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class ZantoSocketServerTest : public ZantoTestCase
{
protected:
    // Default-constructed for every test, so its mute and pin tables start empty.
    ZantoSocketServer server;
};

TEST_F(ZantoSocketServerTest, MuteTableStoresNoAndIgnoresEmptyIds)
{
    EXPECT_FALSE(server.isChatSilent(u"c1"_s));
    EXPECT_TRUE(server.setChatSilent(u"c1"_s, true));
    EXPECT_TRUE(server.isChatSilent(u"c1"_s));
    EXPECT_TRUE(server.setChatSilent(u"c1"_s, false));
    EXPECT_FALSE(server.isChatSilent(u"c1"_s));
    EXPECT_TRUE(server.chatSilentDict().contains(u"c1"_s)); // NO is stored, not removed
    EXPECT_TRUE(server.setChatSilent(QString(), true));      // never refuses, stores nothing
    // Only the c1 entry: the empty id was accepted but added nothing.
    EXPECT_EQ(server.chatSilentDict().size(), 1);
}

TEST_F(ZantoSocketServerTest, PinTableExistsFromStartAndNilRemoves)
{
    // Any instant after the epoch counts as pinned; this value only has to round-trip.
    const QDateTime pinned = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    EXPECT_FALSE(server.isChatTop(u"c1"_s));
    EXPECT_FALSE(server.getChatTopTime(u"c1"_s).isValid());
    // Kept before any pinned-list load.
    EXPECT_TRUE(server.setChatTopTime(u"c1"_s, pinned));
    EXPECT_TRUE(server.isChatTop(u"c1"_s));
    EXPECT_EQ(server.getChatTopTime(u"c1"_s), pinned);

    // An invalid QDateTime removes the entry instead of storing it, unlike the mute table, which
    // keeps a stored NO.
    EXPECT_TRUE(server.setChatTopTime(u"c1"_s, QDateTime()));
    EXPECT_FALSE(server.isChatTop(u"c1"_s));
    EXPECT_FALSE(server.getChatTopTime(u"c1"_s).isValid());
    EXPECT_TRUE(server.chatTopDict().isEmpty());

    // A time at 1970-01-01 00:00:00 (or before) is stored but not pinned.
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    EXPECT_TRUE(server.setChatTopTime(u"c2"_s, epoch));
    EXPECT_FALSE(server.isChatTop(u"c2"_s));
    EXPECT_EQ(server.getChatTopTime(u"c2"_s), epoch);
    // One millisecond past the epoch is already enough to pin.
    server.setChatTopTime(u"c3"_s, QDateTime::fromMSecsSinceEpoch(1, Qt::UTC));
    EXPECT_TRUE(server.isChatTop(u"c3"_s));
    EXPECT_TRUE(server.setChatTopTime(QString(), pinned));
    // c2 and c3 remain; the empty id added nothing.
    EXPECT_EQ(server.chatTopDict().size(), 2);
}

TEST_F(ZantoSocketServerTest, SharedStateGoesThroughTheRuntimeState)
{
    // Switched off first, so the next check proves that constructing a server switches logging on
    // in the shared state.
    ZantoRuntimeState::setEnableLog(false);
    ZantoSocketServer fresh; // logging is on from creation
    EXPECT_TRUE(ZantoRuntimeState::enableLog());
    fresh.setEnableLog(false);
    EXPECT_FALSE(ZantoRuntimeState::enableLog());
    EXPECT_FALSE(fresh.enableLog());

    fresh.setNetworkEnabled(true);
    EXPECT_TRUE(ZantoRuntimeState::networkEnabled());
    // Written straight to the runtime state and read back through each server's getters.
    ZantoRuntimeState::setQevUserId(u"u9"_s);
    ZantoRuntimeState::setHeadIcon(u"http://h/a.png"_s);
    EXPECT_EQ(fresh.qevUserId(), u"u9"_s);
    EXPECT_EQ(fresh.headIcon(), u"http://h/a.png"_s);
    EXPECT_EQ(server.qevUserId(), u"u9"_s); // one state for every reader
}

TEST_F(ZantoSocketServerTest, FreshFlagsAndWeakDelegate)
{
    EXPECT_FALSE(server.inited());
    EXPECT_FALSE(server.logined());
    EXPECT_FALSE(server.isActive());
    EXPECT_FALSE(server.checkAlive());
    EXPECT_FALSE(server.isKickout());
    EXPECT_FALSE(server.enableSocket());
    EXPECT_TRUE(server.qevUserId().isNull());
    EXPECT_TRUE(server.singleChatRoleDict().isEmpty());
    EXPECT_TRUE(server.groupRoleNameDict().isEmpty());

    auto delegate = std::make_unique<ZantoSocketServerDelegate>();
    // The server does not own the delegate; once the delegate is destroyed the server reports none
    // instead of a dangling pointer.
    server.setDelegate(delegate.get());
    EXPECT_EQ(server.delegate(), delegate.get());
    delegate->initSDKSuccess(); // every callback has an empty default
    delegate->innerActionClick(3, {});
    delegate.reset();
    EXPECT_EQ(server.delegate(), nullptr);
}

TEST_F(ZantoSocketServerTest, SharedInstanceIsOneAndLivesOnTheGuiThread)
{
    ZantoSocketServer *fromWorker = nullptr;
    // The worker makes the first request, yet the instance must belong to the application's
    // thread.
    std::unique_ptr<QThread> worker(QThread::create([&]() { fromWorker = ZantoSocketServer::sharedSocketServer(); }));
    worker->start();
    // Gives the worker at most five seconds to finish.
    ASSERT_TRUE(worker->wait(5000));
    ASSERT_NE(fromWorker, nullptr);
    EXPECT_EQ(fromWorker, ZantoSocketServer::sharedSocketServer());
    EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
}

TEST_F(ZantoSocketServerTest, UserMappingIsOfferedByTheServiceAndAnEmptySetAnswersNothing)
{
    int calls = 0;
    bool answeredNothing = false;
    server.getAppUserIdsByQevUserIds({}, [&](const std::optional<QMap<QString, ZantoQEVUserData>> &users) {
        ++calls;
        answeredNothing = !users.has_value();
    });
    // The callback can run later from the event loop, so the test waits for its single call.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(answeredNothing);
}
