/*
 * Exercises ZantoHttpRequestUtil's channel-list refresh, upload-token, platform-user and
 * quoted-message requests against the platform served by the test support, checking request bodies
 * and counts through lastBody and requestCount. Each fixture helper starts one request, waits with
 * waitUntil until its completion block has run, and hands back what the block received, so every
 * test reads as plain sequential steps. WriterHeldElsewhere holds the database queue's transaction
 * on its own thread, which lets the large-answer and earlier-login tests keep a refresh from
 * storing its result until they choose to release it.
 */
#include "NetworkTestSupport.h"

#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoQEVUserDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagDataMng.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace zanto_test;

namespace {

// Request paths whose recorded bodies and counts the tests inspect; cannedReply also uses them to
// replace the platform's answer for one path.
const QString kChannelPath = u"/channel/getChannelList.htm"_s;
const QString kUsersPath = u"/externalUser/getUsers.htm"_s;
const QString kGroupMsgPath = u"/msg/getGroupMsgsByIds.htm"_s;

// Another thread holds the store's writer until let go (at the latest after
// a minute, so that a GUI thread that waits for it fails the test rather
// than hang it).
class WriterHeldElsewhere
{
public:
    // The thread enters inTransaction, marks m_holding and then sleeps on the condition variable
    // until letGo or the 60 s limit, so the writer stays taken for that whole time.
    WriterHeldElsewhere()
        : m_queue(ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath()))
        , m_thread([this] {
            m_queue->inTransaction([this](ZantoSqlDatabase &, bool &) {
                m_holding = true;
                std::unique_lock lock(m_mutex);
                // wait_for with a predicate returns false only when the 60 s run out while
                // m_release is still false, so m_gaveUp records that the release came too late.
                m_gaveUp = !m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_release; });
            });
        })
    {
        // The result of this wait is not checked here; callers assert holding() themselves, so a
        // slow start fails the test instead of hanging it.
        waitUntil([this] { return m_holding.load(); }, 30000);
    }
    ~WriterHeldElsewhere()
    {
        // Releasing before join keeps the destructor from blocking for up to a minute; letGo can
        // run more than once because it only sets a flag and notifies.
        letGo();
        m_thread.join();
    }
    void letGo()
    {
        {
            // m_release is set under the mutex so the waiter's predicate, checked under the same
            // lock, cannot miss it between its check and going to sleep.
            const std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }
    bool holding() const { return m_holding; }
    // The minute ran out: something waited for the writer all along.
    bool gaveUp() const { return m_gaveUp; }

private:
    // Opened on the default path, so it contends for the same store the code under test writes to.
    std::shared_ptr<ZantoDatabaseQueue> m_queue;
    // Atomic because the worker thread writes it while the test thread polls it through holding().
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_gaveUp{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex rather than atomic, since it is only read inside the condition variable's
    // predicate.
    bool m_release = false;
    // Declared last so that, by member initialisation order, the queue, flags, mutex and condition
    // variable already exist when the thread starts using them.
    std::thread m_thread;
};

// A channel-list answer just under the answer bound: thousands of channels,
// each with two tags.
QByteArray largeChannelList(int version, int *channelCount)
{
    // Pads every channel's picUrl by 300 characters so each channel is large and the bound is
    // reached after fewer channels.
    const QString padding(300, u'x');
    QJsonArray channels;
    QByteArray json;
    int n = 0;
    // Endless loop that ends only through the break below.
    for (;; ++n) {
        const QJsonObject channel{
            {u"channelId"_s, 100 + n},
            {u"channelName"_s, u"频道%1"_s.arg(n)},
            {u"displayOrder"_s, n},
            {u"code"_s, QString::number(1000 + n)},
            {u"picUrl"_s, u"http://127.0.0.1/logo/%1.png?%2"_s.arg(n).arg(padding)},
            {u"tagList"_s, QJsonArray{QJsonObject{{u"tagCode"_s, u"big%1"_s.arg(n)}, {u"tagValue"_s, u"标签"_s}},
                                       QJsonObject{{u"tagCode"_s, u"bigAll"_s}, {u"tagValue"_s, u"全部"_s}}}},
        };
        // Serialising the whole list on every pass would be costly, so a snapshot is taken only
        // every 1000 channels; it holds channels 0 to n-1, because channel n is appended
        // afterwards.
        if (n % 1000 == 0) {
            json = QJsonDocument(QJsonObject{{u"success"_s, 1},
                                             {u"data"_s, QJsonObject{{u"version"_s, version}, {u"channelList"_s, channels}}}})
                       .toJson(QJsonDocument::Compact);
            // Stops at the first snapshot that is more than a megabyte below
            // DefaultMaxAnswerBytes; for example, stopping at n = 12000 returns 12000 channels
            // with ids 100 to 12099, and the count written next is also 12000.
            if (json.size() > ZantoHttpUtil::DefaultMaxAnswerBytes - 1000 * 1000)
                break;
        }
        channels.append(channel);
    }
    *channelCount = int(channels.size());
    return json;
}

// Fixture whose helpers each turn one asynchronous request into a direct call that returns the
// result.
class HttpRequestUtilTest : public PlatformApiTestCase
{
protected:
    // One channel refresh; answers how often its block ran.
    int refreshChannels(const QString &timeout = QString())
    {
        int calls = 0;
        ZantoHttpRequestUtil::getChanelListTimeout(timeout, [&calls] { ++calls; });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 10000));
        // Lets another 50 ms pass so that a second run of the block would still be counted in the
        // returned value.
        waitUntil([] { return false; }, 50); // nothing more arrives
        return calls;
    }

    static QStringList channelNames(const QStringList &tags)
    {
        QStringList names;
        // An empty optional and an empty list both yield no names, so callers cannot tell a failed
        // read from a user without channels.
        const auto channels = ZantoChannelDataMng::shareChannelDataMng()->getMyAllChannels(tags);
        if (channels) {
            for (const ZantoChannelData &c : *channels)
                names << c.channelName;
        }
        return names;
    }

    ZantoQEVUserDict users(const QStringList &ids, bool needLoading = false)
    {
        ZantoQEVUserDict answer;
        int calls = 0;
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->getQEVUserList(ids, needLoading,
                                                                      [&](const ZantoQEVUserDict &u) {
                                                                          ++calls;
                                                                          answer = u;
                                                                      });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }, 10000));
        // The completion must run exactly once, including when the answer comes entirely from
        // caches.
        EXPECT_EQ(calls, 1);
        return answer;
    }

    static QJsonObject lastBody(const QString &path)
    {
        // The recorded body is JSON text; if it is not valid JSON, fromJson gives an empty object
        // and every value read from it is undefined.
        return QJsonDocument::fromJson(lastRecordedRequest(path).value(u"body"_s).toString().toUtf8()).object();
    }
};

} // namespace

// ------------------------------------------------------------ channel list

TEST_F(HttpRequestUtilTest, FirstChannelRefreshStoresChannelsTagsAndVersion)
{
    // Counts only notifications posted after this point.
    NotificationRecorder notes;
    EXPECT_EQ(refreshChannels(), 1);

    const QJsonObject body = lastBody(kChannelPath);
    // An empty timeout argument sends the default "5", and it is sent as a string.
    EXPECT_EQ(body.value(u"timeout"_s), QJsonValue(u"5"_s));
    // mapType must go out as a JSON number, not a string.
    EXPECT_TRUE(body.value(u"mapType"_s).isDouble());
    EXPECT_EQ(body.value(u"mapType"_s).toInt(), 1);
    EXPECT_EQ(body.value(u"ownerType"_s), QJsonValue(0));
    // With no stored version the first refresh asks from version 0.
    EXPECT_EQ(body.value(u"version"_s), QJsonValue(0));
    EXPECT_EQ(body.value(u"userId"_s), QJsonValue(u"qev1001"_s));

    // The version from the answer is what is stored as the channel-list date.
    EXPECT_EQ(ZantoConfigUtil::getChannelListDate(), u"1"_s);
    EXPECT_EQ(channelNames({u"groupChat"_s}), QStringList{u"消息"_s});
    EXPECT_EQ(channelNames({u"noticeClass"_s}), QStringList{u"通知"_s});
    const auto tags = ZantoTagDataMng::shareTagDataMng()->getMyAllTagsByChannelId(1);
    ASSERT_TRUE(tags.has_value());
    QStringList codes;
    for (const ZantoTagData &t : *tags)
        codes << t.tagCode;
    // Tags are read back in the order the answer listed them.
    EXPECT_EQ(codes, (QStringList{u"singleChat"_s, u"qevSingleChat"_s, u"groupChat"_s}));
    EXPECT_EQ(notes.count(ZantoChannelChangedNotification), 1);

    // The next refresh sends the stored version; the platform answers
    // "unchanged": nothing is rewritten, no notification, the block runs.
    EXPECT_EQ(refreshChannels(u"3"_s), 1);
    // The second refresh sends the version stored by the first.
    EXPECT_EQ(lastBody(kChannelPath).value(u"version"_s), QJsonValue(1));
    EXPECT_EQ(lastBody(kChannelPath).value(u"timeout"_s), QJsonValue(u"3"_s));
    EXPECT_EQ(notes.count(ZantoChannelChangedNotification), 1);
}

TEST_F(HttpRequestUtilTest, EmptyChannelListDeletesTheUsersChannelsAndKeepsTheVersion)
{
    refreshChannels();
    ASSERT_FALSE(channelNames({u"groupChat"_s}).isEmpty());
    NotificationRecorder notes;
    // An empty channelList is handled differently from a non-empty one, which keeps channels it
    // does not list.
    ASSERT_TRUE(cannedReply(kChannelPath, R"({"success":1,"data":{"version":2,"channelList":[]}})"));
    EXPECT_EQ(refreshChannels(), 1);
    EXPECT_TRUE(channelNames({u"groupChat"_s, u"noticeClass"_s}).isEmpty());
    // The stored version still moves to 2, while no change notification is posted.
    EXPECT_EQ(ZantoConfigUtil::getChannelListDate(), u"2"_s);
    EXPECT_EQ(notes.count(ZantoChannelChangedNotification), 0);
}

TEST_F(HttpRequestUtilTest, KnownChannelUpdatesItsSessionNewChannelIsOnlyInserted)
{
    refreshChannels();
    auto session = std::make_shared<ZantoSessionData>();
    session->qevUserId = u"qev1001"_s;
    // Session type 5 matches the code "5" of channel 1 in the canned answer below.
    session->sessionId = ZantoSessionDataMng::getSessionId(u"qev1001"_s, 5);
    session->sessionTitle = u"旧标题"_s;
    session->sessionType = 5;
    session->sessionTypeId = u"1"_s;
    ASSERT_TRUE(ZantoSessionDataMng::sharedSessionDataMng()->addSession(session));

    // The bare string inside channelList must be skipped without stopping the refresh, so channel
    // 7 after it is still stored.
    ASSERT_TRUE(cannedReply(kChannelPath, R"({"success":1,"data":{"version":3,"channelList":[
        {"channelId":1,"channelName":"新消息","displayOrder":0,"code":"5","picUrl":"http://x/logo.png",
         "tagList":[{"tagCode":"groupChat","tagValue":"群聊"}]},
        "not a channel",
        {"channelId":7,"channelName":"新频道","displayOrder":2,"code":"9","picUrl":"",
         "tagList":[{"tagCode":"noticeNew","tagValue":"新"}]}]}})"));
    EXPECT_EQ(refreshChannels(), 1);

    const ZantoSessionDataPtr updated =
        ZantoSessionDataMng::sharedSessionDataMng()->getSession(u"qev1001"_s, session->sessionId);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->sessionTitle, u"新消息"_s);
    EXPECT_EQ(updated->logoUrl, u"http://x/logo.png"_s);
    // Channel 7 (code "9") is new, so it gets no session of its own.
    EXPECT_FALSE(ZantoSessionDataMng::sharedSessionDataMng()->getSession(
        u"qev1001"_s, ZantoSessionDataMng::getSessionId(u"qev1001"_s, 9)));
    EXPECT_EQ(channelNames({u"noticeNew"_s}), QStringList{u"新频道"_s});
    // Channels missing from a non-empty list stay.
    EXPECT_EQ(channelNames({u"noticeClass"_s}), QStringList{u"通知"_s});
    EXPECT_EQ(ZantoConfigUtil::getChannelListDate(), u"3"_s);
}

TEST_F(HttpRequestUtilTest, FailedChannelRefreshStillRunsTheBlockAndKeepsTheVersion)
{
    // A success flag of 0 makes the refresh log the platform's message, leave the stored version
    // untouched and still run the block.
    ASSERT_TRUE(cannedReply(kChannelPath, R"({"success":0,"message":"频道服务维护中"})"));
    EXPECT_EQ(refreshChannels(), 1);
    EXPECT_TRUE(loggedText().contains(u"[DEBUG] 获取频道列表失败:频道服务维护中"_s));
    EXPECT_TRUE(ZantoConfigUtil::getChannelListDate().isNull());

    // Transport failures (timeout, garbage) too.
    ZantoHttpUtil::sharedHttpUtil()->setRequestTimeoutOverride(300);
    ASSERT_TRUE(hook(u"/test/setReply"_s, QJsonObject{{u"path"_s, kChannelPath}, {u"hang"_s, true}, {u"seconds"_s, 5}}));
    EXPECT_EQ(refreshChannels(), 1);
    ASSERT_TRUE(cannedReply(kChannelPath, "{not json"));
    EXPECT_EQ(refreshChannels(), 1);
    // No refresh in this test succeeded, so the store never received any channels.
    EXPECT_TRUE(channelNames({u"groupChat"_s}).isEmpty());
}

// An answer near the bound is parsed on a worker thread and stored in a
// background writer's turn: while another thread holds the writer, the GUI
// thread neither waits for it nor runs the block; once it is let go, the
// list is stored and the block runs once.
TEST_F(HttpRequestUtilTest, ALargeChannelListIsParsedAndStoredOffTheGuiThread)
{
    int channelCount = 0;
    // Version 7 lets the final check show that this very answer was stored.
    const QByteArray answer = largeChannelList(7, &channelCount);
    ASSERT_GT(channelCount, 10000);
    ASSERT_TRUE(cannedReply(kChannelPath, answer));
    std::atomic<QThread *> parsedOn{nullptr};
    // The observer runs during parsing and records which thread did it.
    ZantoHttpUtil::setAnswerParseObserver([&parsedOn] { parsedOn = QThread::currentThread(); });
    // Clears the observer on every exit, including an early return from a failed ASSERT.
    const auto forget = qScopeGuard([] { ZantoHttpUtil::setAnswerParseObserver({}); });
    NotificationRecorder notes;

    // The writer is taken before the request, so storing has to wait for it.
    WriterHeldElsewhere writer;
    ASSERT_TRUE(writer.holding());
    int calls = 0;
    ZantoHttpRequestUtil::getChanelListTimeout(QString(), [&calls] { ++calls; });
    ASSERT_TRUE(waitUntil([&] { return parsedOn.load() != nullptr; }, kGenerousWaitMs));
    EXPECT_NE(parsedOn.load(), QCoreApplication::instance()->thread());
    // The GUI thread's loop turns while the list waits for the writer.
    QObject context;
    int ticks = 0;
    // A zero-delay timer runs only if the GUI loop keeps turning; if the GUI thread were stuck
    // waiting for the writer, the tick would come no sooner than the writer's 60 s limit, past
    // this 30 s wait.
    QTimer::singleShot(0, &context, [&ticks] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }, 30000));
    EXPECT_FALSE(writer.gaveUp()) << "the GUI thread waited for the writer";
    // While the writer is held, neither the block nor the version store may have happened.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(ZantoConfigUtil::getChannelListDate().isNull());

    writer.letGo();
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, kGenerousWaitMs));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ZantoConfigUtil::getChannelListDate(), u"7"_s);
    EXPECT_EQ(notes.count(ZantoChannelChangedNotification), 1);
    // Only the last channel carries the tag big<count-1>, so finding it shows the list was stored
    // in full.
    EXPECT_EQ(channelNames({u"big%1"_s.arg(channelCount - 1)}), QStringList{u"频道%1"_s.arg(channelCount - 1)});
    const auto all = ZantoChannelDataMng::shareChannelDataMng()->getMyAllChannels({u"bigAll"_s});
    ASSERT_TRUE(all.has_value());
    // Every channel carries bigAll, so this count covers the entire answer.
    EXPECT_EQ(all->size(), channelCount);
}

// An answer that comes back once the user changed, or the store with it,
// is dropped: nothing of it is kept for the one logged in now, the block
// still runs once.
TEST_F(HttpRequestUtilTest, AChannelListForAnEarlierLoginIsDropped)
{
    // Each case changes who is logged in, or where the store lives, after the answer was parsed
    // but before it could be stored.
    const struct
    {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        {"another user logs in", [] { ZantoRuntimeState::setQevUserId(u"qev1003"_s); }},
        {"the user logs out", [] { ZantoRuntimeState::setQevUserId(QString()); }},
        {"the store moves to another data root", [this] {
             // Connections are dropped before the root moves, and the database utility is created
             // again on the new root afterwards.
             ZantoDatabaseUtil::resetConnections();
             const QString root = dataRoot() + u"/moved"_s;
             QDir().mkpath(root);
             ZantoPlatform::DataRoot::setPath(root);
             ZantoDatabaseUtil::shareDatabaseUtil();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> parsed{false};
        ZantoHttpUtil::setAnswerParseObserver([&parsed] { parsed = true; });
        const auto forget = qScopeGuard([] { ZantoHttpUtil::setAnswerParseObserver({}); });
        NotificationRecorder notes;
        int calls = 0;
        {
            // Holding the writer keeps the parsed list from being stored before the change;
            // leaving this scope calls the destructor, which releases it.
            WriterHeldElsewhere writer;
            ZantoHttpRequestUtil::getChanelListTimeout(QString(), [&calls] { ++calls; });
            // Waiting for the parse makes sure the change happens after the answer arrived rather
            // than before the request.
            ASSERT_TRUE(waitUntil([&] { return parsed.load(); }, kGenerousWaitMs));
            c.change();
        }
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }, kGenerousWaitMs));
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(ZantoConfigUtil::getChannelListDate().isNull());
        EXPECT_TRUE(channelNames({u"groupChat"_s}).isEmpty());
        EXPECT_EQ(notes.count(ZantoChannelChangedNotification), 0);
        // This log line shows the result was thrown away because the login changed.
        EXPECT_TRUE(loggedText().contains(u"频道列表返回时用户已切换，丢弃结果"_s));
        // Logs qev1001 back in and empties the log, so the next case starts from the same state
        // and its log check sees only its own text.
        ZantoRuntimeState::setQevUserId(u"qev1001"_s);
        ZantoLogTesting::clearBuffer();
    }
}

// Three refreshes asked back to back must share a single request, and each non-empty block still
// runs once.
TEST_F(HttpRequestUtilTest, RefreshesAskedWhileOneRunsShareItsAnswer)
{
    int first = 0;
    int second = 0;
    ZantoHttpRequestUtil::getChanelListTimeout(QString(), [&] { ++first; });
    ZantoHttpRequestUtil::getChanelListTimeout(QString(), [&] { ++second; });
    // An empty block is accepted and simply does not run.
    ZantoHttpRequestUtil::getChanelListTimeout(QString(), {});
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(requestCount(kChannelPath), 1);
}

// ------------------------------------------------------------ upload token

TEST_F(HttpRequestUtilTest, UploadTokenIsFetchedOnceAndRefreshedOnDemand)
{
    struct TokenOutcome
    {
        int calls = 0;
        bool ok = false;
        QString value;
    };
    // Takes a request function, hands it a completion that records calls, ok and value, waits for
    // the completion and checks it ran exactly once.
    const auto ask = [](auto call) {
        TokenOutcome o;
        call([&o](bool ok, const QString &v) {
            ++o.calls;
            o.ok = ok;
            o.value = v;
        });
        EXPECT_TRUE(waitUntil([&] { return o.calls > 0; }));
        EXPECT_EQ(o.calls, 1);
        return o;
    };

    // No stored token: the refresh fetches a first one.
    const TokenOutcome first = ask(&ZantoHttpRequestUtil::upQiNiuTokenComplete);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(requestCount(u"/api/getQiNiuToken.htm"_s), 1);
    EXPECT_EQ(requestCount(u"/api/getQiNiuRefreshToken.htm"_s), 0);
    EXPECT_EQ(ZantoConfigUtil::getQiNiuToken(), first.value);

    // The config entry point returns the stored token without making a request.
    const TokenOutcome cached = ask(&ZantoHttpRequestUtil::getQiNiuTokenConfigComplete);
    EXPECT_EQ(cached.value, first.value);
    EXPECT_EQ(requestCount(u"/api/getQiNiuToken.htm"_s), 1);

    const TokenOutcome refreshed = ask(&ZantoHttpRequestUtil::upQiNiuTokenComplete);
    EXPECT_TRUE(refreshed.ok);
    EXPECT_NE(refreshed.value, first.value);
    // The refresh sends the current token as upToken and stores the new one it gets back.
    EXPECT_EQ(lastBody(u"/api/getQiNiuRefreshToken.htm"_s).value(u"upToken"_s).toString(), first.value);
    EXPECT_EQ(ZantoConfigUtil::getQiNiuToken(), refreshed.value);

    // A token the platform never issued is refused.
    ZantoConfigUtil::setQiNiuToken(u"forged-token-0000000000"_s);
    const TokenOutcome refused = ask(&ZantoHttpRequestUtil::upQiNiuTokenComplete);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, u"无效的上传凭证"_s);
    EXPECT_TRUE(loggedText().contains(u"sdk获取七牛RefreshToken失败:无效的上传凭证"_s));

    ZantoConfigUtil::setQiNiuToken(QString());
    // With no stored token and networking off, the config entry point must fetch, and that fetch
    // fails.
    ZantoRuntimeState::setNetworkEnabled(false);
    const TokenOutcome offline = ask(&ZantoHttpRequestUtil::getQiNiuTokenConfigComplete);
    EXPECT_FALSE(offline.ok);
    EXPECT_TRUE(loggedText().contains(u"sdk获取七牛Token失败:"_s));
}

// ---------------------------------------------------------- platform users

TEST_F(HttpRequestUtilTest, PlatformUsersComeFromCachesFirstAndOnlyMissingOnesAreAsked)
{
    // An empty id list is answered without any request, yet the block still runs.
    EXPECT_TRUE(users({}).isEmpty());
    EXPECT_EQ(requestCount(kUsersPath), 0);

    // needLoading shows the loading indicator once and hides it once.
    const ZantoQEVUserDict first = users({u"qev1002"_s}, true);
    ASSERT_EQ(first.size(), 1);
    const ZantoQEVUserData lisi = first.value(u"qev1002"_s);
    // userId is the logged-in owner, qev1001, not the id that was asked for.
    EXPECT_EQ(lisi.userId, u"qev1001"_s);
    EXPECT_EQ(lisi.nickName, u"李四"_s);
    EXPECT_EQ(lisi.pinyin, u"lisi"_s);
    EXPECT_EQ(lisi.appUserId, u"app1002"_s);
    EXPECT_TRUE(lisi.updateTime.isValid());
    EXPECT_EQ(m_ui.loadingShown, 1);
    EXPECT_EQ(m_ui.loadingHidden, 1);
    const auto rows = ZantoQEVUserDataMng::sharedQEVUserDataMng()->getMyQEVUserDataList();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 1);

    // One cached, two missing (one unknown to the platform): only the
    // missing ones are asked, in request order.
    const ZantoQEVUserDict second = users({u"qev1003"_s, u"qev1002"_s, u"ghost"_s});
    // ghost is unknown to the platform, so it is absent from the answer rather than present with
    // empty data.
    EXPECT_EQ(second.keys(), (QStringList{u"qev1002"_s, u"qev1003"_s}));
    EXPECT_EQ(requestCount(kUsersPath), 2);
    // Only the ids that were not cached are sent, in the order they were asked.
    EXPECT_EQ(lastBody(kUsersPath).value(u"userIds"_s).toArray(),
              (QJsonArray{u"qev1003"_s, u"ghost"_s}));

    // All cached: no request. Server failing: the cached part.
    EXPECT_EQ(users({u"qev1002"_s, u"qev1003"_s}).size(), 2);
    EXPECT_EQ(requestCount(kUsersPath), 2);
    ASSERT_TRUE(cannedReply(kUsersPath, R"({"success":0,"message":"忙"})"));
    // When the platform fails, the answer holds only the cached users; ghost2 is dropped.
    const ZantoQEVUserDict partial = users({u"qev1002"_s, u"ghost2"_s});
    EXPECT_EQ(partial.keys(), QStringList{u"qev1002"_s});
    EXPECT_TRUE(loggedText().contains(u"sdk请求用户数据失败:忙"_s));
}

TEST_F(HttpRequestUtilTest, PlatformUserCacheExpiresAfterAnHour)
{
    // A fake clock in milliseconds makes the cache age exact.
    qint64 now = 1700000000000;
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->setClock([&now] { return now; });
    users({u"qev1002"_s, u"qev1003"_s});
    // The download time is stored as the request version for platform users.
    EXPECT_EQ(ZantoConfigUtil::getRequestVersion(ZANTO_CONFIG_REQUEST_VERSION_QEVUSER).toString(),
              u"1700000000000"_s);

    // 3,600,000 ms after the download, the cache is still fresh, so the hour boundary itself
    // counts as fresh.
    now += 3600 * 1000; // exactly an hour: still fresh
    users({u"qev1002"_s});
    EXPECT_EQ(requestCount(kUsersPath), 1);

    // Now 3,601,001 ms after the download, so the whole cache is stale and both ids are asked
    // again, not just one.
    now += 1001; // an hour and a second after the download
    const ZantoQEVUserDict again = users({u"qev1002"_s, u"qev1003"_s});
    EXPECT_EQ(again.size(), 2);
    EXPECT_EQ(requestCount(kUsersPath), 2);
    EXPECT_EQ(lastBody(kUsersPath).value(u"userIds"_s).toArray().size(), 2);
    const auto rows = ZantoQEVUserDataMng::sharedQEVUserDataMng()->getMyQEVUserDataList();
    ASSERT_TRUE(rows.has_value());
    // Two rows, not four: refetched users replace the stale rows instead of adding to them.
    EXPECT_EQ(rows->size(), 2); // the old rows went, the new ones came
}

TEST_F(HttpRequestUtilTest, AnotherUserNeverGetsThePreviousUsersMemoryCache)
{
    users({u"qev1002"_s});
    // The memory cache belongs to each user, so qev1003's request for the same id goes out again.
    ZantoRuntimeState::setQevUserId(u"qev1003"_s);
    const ZantoQEVUserDict theirs = users({u"qev1002"_s});
    EXPECT_EQ(theirs.value(u"qev1002"_s).userId, u"qev1003"_s);
    EXPECT_EQ(requestCount(kUsersPath), 2);
}

// -------------------------------------------------------- quoted messages

TEST_F(HttpRequestUtilTest, QuotedMessagesComeFromSettingsStoreThenServer)
{
    // Starts with a value so that the nullopt from the first ask is shown to come from the
    // callback.
    std::optional<QMap<QString, QString>> answer = QMap<QString, QString>{};
    int calls = 0;
    const auto ask = [&](const QString &groupId, const QStringList &ids) {
        calls = 0;
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMsgById(
            groupId, 1, ids, u"qev1001"_s, true, [&](const auto &a) {
                ++calls;
                answer = a;
            });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
    };

    // An empty group id yields nullopt.
    ask(QString(), {u"m1"_s});
    EXPECT_FALSE(answer.has_value());

    // A stored message: no request, and its text is cached.
    auto stored = std::make_shared<ZantoMessageData>();
    stored->userId = u"qev1001"_s;
    stored->userType = 1;
    stored->msgId = u"local-1"_s;
    stored->sendObjId = u"qev1002"_s;
    stored->extJson = uR"({"msgType":1,"msgText":"本地消息","title":"李四:本地消息","fromUserType":1})"_s;
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(stored));
    // local-1 is found in the message store, so no request is made and the formed text is cached
    // under group and id.
    ask(u"g2001"_s, {u"local-1"_s});
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->value(u"local-1"_s).contains(u"\"msgText\":\"本地消息\""_s));
    EXPECT_TRUE(answer->value(u"local-1"_s).contains(u"\"senderNickName\":\"李四\""_s));
    EXPECT_EQ(ZantoConfigUtil::getHttpGroupMsgStrById(u"g2001"_s, u"local-1"_s), answer->value(u"local-1"_s));
    EXPECT_EQ(requestCount(kGroupMsgPath), 0);

    // A message the platform relayed (sent by 李四 over HTTP).
    Outcome sent;
    // Sending through the platform creates a message that exists only on the server.
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/groupMsgSend.htm"_s,
        {{u"fromAppMoule"_s, u"groupChat"_s}, {u"fromApp"_s, u"ZantoSDK"_s}, {u"inDatabase"_s, 1}, {u"needPush"_s, 1},
         {u"receiveId"_s, u"g2001"_s}, {u"sendName"_s, u"研发群"_s}, {u"sendObjId"_s, u"qev1002"_s},
         {u"tempMsgId"_s, u"0123456789abcdef0123456789abcdef"_s},
         {u"extJson"_s, QVariantMap{{u"title"_s, u"李四:服务器消息"_s}, {u"msgType"_s, 1}, {u"msgText"_s, u"服务器消息"_s},
                                    {u"groupId"_s, u"g2001"_s}}}},
        sent.callback());
    ASSERT_TRUE(sent.wait());
    ASSERT_TRUE(sent.success) << sent.result.value(u"message"_s).toString().toStdString();
    const QString serverId = sent.result.value(u"msgId"_s).toString();
    ASSERT_FALSE(serverId.isEmpty());

    ask(u"g2001"_s, {u"local-1"_s, serverId});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size(), 2);
    // Only the server's id is asked; local-1 is answered from the cache.
    EXPECT_EQ(lastBody(kGroupMsgPath).value(u"msgIds"_s).toArray(), QJsonArray{serverId});
    const QJsonObject quote = QJsonDocument::fromJson(answer->value(serverId).toUtf8()).object();
    EXPECT_EQ(quote.value(u"msgText"_s).toString(), u"服务器消息"_s);
    EXPECT_EQ(quote.value(u"senderNickName"_s).toString(), u"李四"_s);
    // isSender is false because the sender, qev1002, is not the asking user, qev1001.
    EXPECT_EQ(quote.value(u"isSender"_s).toBool(), false);
    EXPECT_EQ(ZantoConfigUtil::getHttpGroupMsgStrById(u"g2001"_s, serverId), answer->value(serverId));
    // Loading indicator shows and hides stay balanced throughout.
    EXPECT_EQ(m_ui.loadingShown, m_ui.loadingHidden);

    // The platform refuses a non-member: toast and nil.
    ZantoRuntimeState::setQevUserId(u"qev1003"_s);
    calls = 0;
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMsgById(u"g2002"_s, 1, {u"x"_s}, u"qev1003"_s, false,
                                                                   [&](const auto &a) {
                                                                       ++calls;
                                                                       answer = a;
                                                                   });
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(m_ui.toasts.last(), u"您不是群成员"_s);
}
