// Push checks, host callbacks from the session's notifications, and the
// send path's answers without a session.
#include "SessionTestSupport.h"

#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoAsyncUtil.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoMessageResPDU.h"
#include "Engine/ZantoSocketJsonPDU.h"
#include "Network/ZantoNetworkNotifications.h"

#include <QtCore/QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns each delegate callback into one string so a whole sequence of calls compares with one
// list. The time argument of `messageNumChangeCallback` is not recorded.
class RecordingDelegate : public ZantoSocketServerDelegate
{
public:
    QStringList calls;
    void pushServerBind(bool success, const QString &message) override
    {
        // `success` is written as a number, so a failure reads "bind:0:".
        calls.append(u"bind:%1:%2"_s.arg(success).arg(message));
    }
    void pushServerUnbind(bool success, const QString &message) override
    {
        calls.append(u"unbind:%1:%2"_s.arg(success).arg(message));
    }
    void messageNumChangeCallback(const QString &typeId, qint64 count, const QString &lastMsg,
                                  const QDateTime &) override
    {
        calls.append(u"num:%1:%2:%3"_s.arg(typeId).arg(count).arg(lastMsg));
    }
    void messageContentChangeCallback(const QString &sessionType) override
    {
        calls.append(u"content:"_s + sessionType);
    }
    void sdkError(ZantoSDKErrorCode code, const QString &message) override
    {
        calls.append(u"error:%1:%2"_s.arg(int(code)).arg(message));
    }
};

} // namespace

class ZantoSocketServerPushTest : public SessionTestCase
{
protected:
    void SetUp() override
    {
        SessionTestCase::SetUp();
        delegate = std::make_unique<RecordingDelegate>();
        // The server gets a raw pointer; the fixture's `unique_ptr` owns the delegate.
        server->setDelegate(delegate.get());
    }
    std::unique_ptr<RecordingDelegate> delegate;
};

// Each bind check is a failure with its code, told first with the code and
// then through pushServerBind with the same text.
TEST_F(ZantoSocketServerPushTest, BindChecksComeInOrderWithTheirCodes)
{
    struct Step
    {
        bool network;
        QString token, user, version;
        ZantoSDKErrorCode code;
        QString text;
    };
    // Each step fails exactly one check while all earlier checks pass, which fixes the order:
    // network, then device token, user id and push version. A token of one space counts as empty.
    const QList<Step> steps{
        {false, u"t"_s, u"u"_s, u"1"_s, ZantoSDKErrorCode::PushBindNoNetwork, u"没有网络连接，请连接网络"_s},
        {true, u" "_s, u"u"_s, u"1"_s, ZantoSDKErrorCode::PushBindNoDeviceToken, u"deviceToken不能为空"_s},
        {true, u"t"_s, QString(), u"1"_s, ZantoSDKErrorCode::PushBindEmptyUserId, u"qevUserId不能为空"_s},
        {true, u"t"_s, u"u"_s, QString(), ZantoSDKErrorCode::PushBindNoPushVersion, u"pushVersion不能为空"_s},
    };
    for (const Step &s : steps) {
        delegate->calls.clear();
        server->setNetworkEnabled(s.network);
        server->registerDeviceToken(s.token, QString());
        server->setPushVersion(s.version);
        server->bindPushInfo(s.user);
        // The error callback with its code comes first, then `pushServerBind` with false and the
        // same text.
        EXPECT_EQ(delegate->calls,
                  (QStringList{u"error:%1:%2"_s.arg(int(s.code)).arg(s.text), u"bind:0:"_s + s.text}));
    }
}

// Nothing bound on this device: an unbind (every logout, every login without
// push) has nothing to undo and tells the host nothing. Once a binding is on
// record, an unbind that cannot go out is a failure with its code.
TEST_F(ZantoSocketServerPushTest, UnbindOfWhatWasNeverBoundIsSilent)
{
    struct Step
    {
        bool network;
        QString token, user;
    };
    // A blank token, a null user, no network and a fully valid call all stay silent while nothing
    // is bound.
    for (const Step &s : {Step{true, u" "_s, u"u"_s}, Step{true, u"t"_s, QString()}, Step{false, u"t"_s, u"u"_s},
                          Step{true, u"t"_s, u"u"_s}}) {
        server->setNetworkEnabled(s.network);
        server->registerDeviceToken(s.token, QString());
        server->unbindPushInfo(s.user);
    }
    EXPECT_TRUE(delegate->calls.isEmpty()) << delegate->calls.join(u"; "_s).toStdString();

    // Recording a bound user in the config is what makes the unbind below count as a failure.
    ZantoConfigUtil::setValue(u"ZANTO_CONFIG_PUSH_BOUND_USER"_s, u"u"_s);
    server->setNetworkEnabled(false);
    server->unbindPushInfo(u"u"_s);
    EXPECT_EQ(delegate->calls, (QStringList{u"error:%1:没有网络连接，请连接网络"_s.arg(int(ZantoSDKErrorCode::PushUnbindNoNetwork)),
                                            u"unbind:0:没有网络连接，请连接网络"_s}));
}

TEST_F(ZantoSocketServerPushTest, DeviceTokenIsKeptEvenWithAnError)
{
    // A non-empty error string makes registration return false, but the token is still stored.
    EXPECT_FALSE(server->registerDeviceToken(u"abcdef0123456789"_s, u"denied"_s));
    EXPECT_EQ(server->deviceToken(), u"abcdef0123456789"_s);
    EXPECT_TRUE(server->registerDeviceToken(u"fedcba"_s, QString()));
    EXPECT_EQ(server->deviceToken(), u"fedcba"_s);
}

TEST_F(ZantoSocketServerPushTest, RepeatedRegistrationKeepsOneObserverPerName)
{
    auto &center = ZantoPlatform::NotificationCenter::defaultCenter();
    const QStringList names{ZantoIndexSessionChangedNotification, ZantoChatListChangedNotification,
                            ZantoReceiveAssistantNotification, ZantoClickLinkNotificationName};
    QList<int> before;
    for (const QString &n : names)
        before.append(center.observerCount(n));
    // Two connection checks followed by an explicit registration still leave exactly one added
    // observer per name.
    server->checkConnAvailable(false);
    server->checkConnAvailable(false);
    server->registerNotification();
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(center.observerCount(names[i]), before[i] + 1) << names[i].toStdString();
    // Unregistering removes that one observer, restoring the counts taken before.
    server->unRegisterNotification();
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(center.observerCount(names[i]), before[i]);
}

TEST_F(ZantoSocketServerPushTest, UnreadReportsGoToTheHostForOneOrEverySession)
{
    ZantoSessionDataMng *store = ZantoSessionDataMng::sharedSessionDataMng();
    // Two sessions: type 5 with type id "1" and 5 unread, and type 6 with type id "2" and 6
    // unread.
    for (qint64 type : {5, 6}) {
        auto s = std::make_shared<ZantoSessionData>();
        s->qevUserId = kMe;
        s->sessionType = type;
        s->sessionId = ZantoSessionDataMng::getSessionId(kMe, type);
        s->sessionTypeId = QString::number(type - 4);
        s->newMsgNum = type;
        s->lastMsg = u"笑$1$"_s;
        s->lastMsgTime = QDateTime::fromSecsSinceEpoch(1767225600 + type);
        s->orderTime = s->lastMsgTime;
        store->addSession(s);
    }
    // An unknown session id produces no callback.
    server->messageNumChange(u"no-such-session"_s);
    EXPECT_TRUE(delegate->calls.isEmpty());

    server->registerNotification();
    ZantoPlatform::NotificationCenter::defaultCenter().post(ZantoIndexSessionChangedNotification,
                                                            ZantoSessionDataMng::getSessionId(kMe, 6));
    ASSERT_EQ(delegate->calls.size(), 1);
    // Session type 6 reports as type id 2 with 6 unread. Only the start "笑[" is checked, which
    // shows the stored last message is rewritten before it reaches the host.
    EXPECT_TRUE(delegate->calls[0].startsWith(u"num:2:6:笑["_s)) << delegate->calls[0].toStdString();

    delegate->calls.clear();
    server->asyncUpdateMessageData();
    // A full report covers both stored sessions, one callback each.
    EXPECT_EQ(delegate->calls.size(), 2);

    // A deleted delegate hears nothing.
    delegate.reset();
    server->asyncUpdateMessageData();
}

// Several posters announce the same write: the host hears a session again
// only when what it would be told changed, and never of a session that has
// no message yet (made for a first send: no text, its time 1970).
TEST_F(ZantoSocketServerPushTest, UnreadReportsTellEachChangeOnce)
{
    ZantoSessionDataMng *store = ZantoSessionDataMng::sharedSessionDataMng();
    const auto addSession = [&](qint64 type, const QString &lastMsg, const QDateTime &time, qint64 unread) {
        auto s = std::make_shared<ZantoSessionData>();
        s->qevUserId = kMe;
        s->sessionType = type;
        s->sessionId = ZantoSessionDataMng::getSessionId(kMe, type);
        s->sessionTypeId = QString::number(type - 4);
        s->newMsgNum = unread;
        s->lastMsg = lastMsg;
        s->lastMsgTime = time;
        s->orderTime = time;
        ASSERT_TRUE(store->addSession(s));
    };
    // An empty text at time 0 UTC marks a session that has no message yet.
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
    addSession(5, QString(), epoch, 0); // made for a first send
    addSession(6, u"你好"_s, QDateTime::fromSecsSinceEpoch(1767225600), 1);
    server->registerNotification();
    auto &center = ZantoPlatform::NotificationCenter::defaultCenter();
    const QString chats = ZantoSessionDataMng::getSessionId(kMe, 5);
    const QString notices = ZantoSessionDataMng::getSessionId(kMe, 6);

    center.post(ZantoIndexSessionChangedNotification, chats);
    center.post(ZantoIndexSessionChangedNotification, notices);
    center.post(ZantoIndexSessionChangedNotification, notices);
    // The empty session is never reported, and the second post for `notices` repeats an unchanged
    // report, so only one call results.
    EXPECT_EQ(delegate->calls, (QStringList{u"num:2:1:你好"_s}));

    ASSERT_TRUE(store->modifySessionMsgNum(kMe, notices, 0, true));
    center.post(ZantoIndexSessionChangedNotification, notices);
    center.post(ZantoIndexSessionChangedNotification, notices);
    // After the unread count drops to 0 the report differs and is told once; the repeat is dropped
    // again.
    EXPECT_EQ(delegate->calls, (QStringList{u"num:2:1:你好"_s, u"num:2:0:你好"_s}));

    // The host's own full report tells again what it asks for, but not the
    // session without a message.
    delegate->calls.clear();
    server->asyncUpdateMessageData();
    // The full report resends the unchanged `notices` session but still skips the empty one.
    EXPECT_EQ(delegate->calls, (QStringList{u"num:2:0:你好"_s}));
}

TEST_F(ZantoSocketServerPushTest, ContentChangesReachTheHostOnlyWhileAPageIsEmbedded)
{
    server->registerNotification();
    auto &center = ZantoPlatform::NotificationCenter::defaultCenter();
    center.post(ZantoChatListChangedNotification);
    center.post(ZantoReceiveAssistantNotification, u"6"_s);
    // With no embedded page, neither notification reaches the host.
    EXPECT_TRUE(delegate->calls.isEmpty());

    auto page = std::make_unique<QObject>();
    // While the page exists, a chat-list change reports session type "5" and an assistant notice
    // reports the type it carries.
    server->setFromViewController(page.get());
    center.post(ZantoChatListChangedNotification);
    center.post(ZantoReceiveAssistantNotification, u"6"_s);
    EXPECT_EQ(delegate->calls, (QStringList{u"content:5"_s, u"content:6"_s}));

    page.reset(); // the embedding screen went away
    center.post(ZantoChatListChangedNotification);
    // After the page object is destroyed, further changes are not passed on.
    EXPECT_EQ(delegate->calls.size(), 2);
}

TEST_F(ZantoSocketServerPushTest, NothingIsSentWithoutASessionAndUnknownAcknowledgementsAreIgnored)
{
    auto pdu = std::make_shared<ZantoSocketJsonPDU>();
    // The message id is the unit's own sequence.
    pdu->setParamdict(QJsonObject{{u"msgId"_s, pdu->sequence()}});
    EXPECT_FALSE(server->isConnected());
    EXPECT_FALSE(server->sendSocketJsonPDU(pdu));
    EXPECT_FALSE(server->sendPDU(nullptr, true));
    // Failed sends leave no entry waiting for an acknowledgement.
    EXPECT_EQ(server->pendingAckCount(), 0);

    // An entry answered twice: the second finds nothing.
    server->addBackupPdu(pdu);
    ZantoMessageResPDU ack;
    ack.setM_Sequence(pdu->m_Sequence());
    // Entries are matched by sequence and removed when found, so a second acknowledgement gets
    // null.
    EXPECT_EQ(server->deleteBackupPdu(ack), pdu);
    EXPECT_EQ(server->deleteBackupPdu(ack), nullptr);

    // An acknowledgement of nothing we sent changes nothing.
    QList<ZantoPlatform::Notification> &changed = watch(ZantoChatChangedNotification);
    receive(wire::unit(ZantoTesvoCommandMessageResp, wire::u8(0) + wire::jsonBody(R"({"msgId":"x","success":"1"})"),
                       wire::sequence(0x33)));
    // An acknowledgement for sequence 0x33, which matches nothing sent, posts no chat change.
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(ZantoSocketServerPushTest, AsyncSenderIgnoresOtherActionsAndNeverRunsInline)
{
    QList<ZantoPlatform::Notification> &changed = watch(ZantoChatChangedNotification);
    auto message = std::make_shared<ZantoMessageData>();
    message->msgId = u"local"_s;
    // The request points at port 1 on the local host, so the send can only fail.
    const QVariantMap request{{u"sendType"_s, 1},
                              {u"chatId"_s, u"c"_s},
                              {u"msgData"_s, QVariant::fromValue(message)},
                              {u"requestUrl"_s, u"http://127.0.0.1:1/msg/sendSingleChatMessage.htm"_s},
                              {u"requestParams"_s, QVariantMap()},
                              {u"fromUserType"_s, 0}};
    // Action 1 is ignored; action 0 is queued and runs after `perform` returns.
    ZantoAsyncUtil::sharedInstance()->perform(1, request);
    ZantoAsyncUtil::sharedInstance()->perform(0, request);
    EXPECT_TRUE(changed.isEmpty()); // queued, not run inside perform
    ASSERT_TRUE(waitUntil([&] { return changed.size() == 1; }, 10000));
    const QVariantMap notice = changed.first().object.toMap();
    EXPECT_EQ(notice.value(u"noticeType"_s).toInt(), 3);
    // Notice type 3 reports the send's result, and status 2 marks it failed.
    EXPECT_EQ(notice.value(u"msgStatus"_s).toInt(), 2); // nothing listens on port 1
    // Waits 300 ms without a condition, giving any other queued work time to post.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(changed.size(), 1); // action 1 did nothing
}
