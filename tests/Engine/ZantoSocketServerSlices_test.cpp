// Intake in slices against the local platform's message server: a slice's
// messages are stored in one transaction, acknowledged only after it, and
// announced once; and the intake faults around acknowledgements.
#include "MessageServerControl.h"
#include "SessionTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Network/ZantoNetworkNotifications.h"

#include <sqlite3.h>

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
        ZantoChannelData channel;
        channel.userId = kUser;
        channel.channelId = 1;
        channel.channelName = u"消息"_s;
        channel.channelCode = u"5"_s;
        ZantoChannelDataMng::shareChannelDataMng()->updateChannelTable(channel);
        for (const QString &tag : {u"singleChat"_s, u"qevSingleChat"_s, u"groupChat"_s})
            ZantoTagChannelDataMng::shareTagChannelDataMng()->updateTagChannelTable({kUser, tag, 1});

        ZantoConfigUtil::setValue(ZANTO_CONFIG_REAL_SEAVER_INFO, u"127.0.0.1:%1"_s.arg(platform.messagePort()));
        server->setDelegate(&host);
        server->setNetworkEnabled(true);
        server->setInited(true);
        server->loginToSocketServer(kUser, kUser, QString(), true, false);
        ASSERT_TRUE(waitUntil([this] { return server->logined(); }, 10000));
    }

    void TearDown() override
    {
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

    // Waits until the server read the acknowledgement of a probe sent after
    // everything before it (acknowledgements travel in order).
    bool ackedUpTo()
    {
        const QByteArray probe = QUuid::createUuid().toRfc4122();
        const int before = acked().value(u"distinct"_s).toInt();
        receive(chat(probe, 1767225999000));
        return waitUntil([&] { return acked().value(u"distinct"_s).toInt() > before; }, 10000);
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
    server->onReceiveSliceEnd();

    for (const QByteArray &s : sequences)
        EXPECT_EQ(stored(s), 1);
    EXPECT_EQ(lists.size(), 1);
    EXPECT_EQ(sessions.size(), 1);
    EXPECT_EQ(chats.size(), kUnits); // each message still reaches the open conversation
    EXPECT_EQ(host.counts, QList<qint64>{kUnits});
    ASSERT_TRUE(peerRow());
    EXPECT_EQ(peerRow()->newMsgNum, kUnits);
    ASSERT_TRUE(waitUntil([&] { return acked().value(u"distinct"_s).toInt() == kUnits; }, 10000));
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
