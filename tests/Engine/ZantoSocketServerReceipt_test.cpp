// The conversation and session updates of a received message: counting
// rules, older messages, recalls and @-lists, refresh notices, several
// channels, alerts.
#include "SessionTestSupport.h"

#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Each unread report beside the session row stored at the moment it came.
class ReportingHost : public ZantoSocketServerDelegate
{
public:
    struct Report
    {
        QString typeId;
        qint64 count = 0;
        QString lastMsg;
        QDateTime lastMsgTime;
    };
    void messageNumChangeCallback(const QString &typeId, qint64 count, const QString &lastMsg,
                                  const QDateTime &lastMsgTime) override
    {
        reports.append({typeId, count, lastMsg, lastMsgTime});
        const ZantoSessionDataPtr row = ZantoSessionDataMng::sharedSessionDataMng()->getSession(
            u"me"_s, ZantoSessionDataMng::getSessionId(u"me"_s, 5));
        stored.append(row ? Report{row->sessionTypeId, row->newMsgNum, row->lastMsg, row->lastMsgTime} : Report{});
    }
    QList<Report> reports;
    QList<Report> stored;
};

} // namespace

class ZantoSocketServerReceiptTest : public SessionTestCase
{
protected:
    void SetUp() override
    {
        SessionTestCase::SetUp();
        addChatChannel();
    }

    static ZantoChatListDataPtr row(const QString &peer)
    {
        return ZantoChatListDataMng::sharedChatListDataMng()->getChatList(
            kMe, ZantoChatListDataMng::getChatListId(kMe, 0, peer, 0));
    }

    static ZantoSessionDataPtr session(qint64 type)
    {
        return ZantoSessionDataMng::sharedSessionDataMng()->getSession(kMe, ZantoSessionDataMng::getSessionId(kMe, type));
    }

    QString at(qint64 seconds, const QJsonObject &ext = {}, const QString &from = u"peer"_s,
               const QString &tag = u"singleChat"_s)
    {
        return receiveChat(body(from, tag, ext, 1767225600000 + seconds * 1000));
    }
};

TEST_F(ZantoSocketServerReceiptTest, MutedConversationCountsInItsRowOnly)
{
    server->setChatSilent(ZantoChatListDataMng::getChatListId(kMe, 0, u"peer"_s, 0), true);
    QList<QPair<QString, QString>> notices;
    ZantoSessionUiHooks::setLocalNotificationPresenter(
        [&](const QString &t, const QString &b, const QVariantMap &) { notices.append({t, b}); });
    ZantoPlatform::ApplicationState::shared()->setState(ZantoPlatform::ApplicationState::State::Background);

    at(1);
    at(2);
    EXPECT_EQ(row(u"peer"_s)->newMsgNum, 2);
    EXPECT_EQ(session(5)->newMsgNum, 0);
    waitUntil([] { return false; }, 1300);
    EXPECT_TRUE(notices.isEmpty());

    at(3, {}, u"other"_s);
    waitUntil([&] { return !notices.isEmpty(); }, 2000);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().first, u"other"_s);
    EXPECT_EQ(session(5)->newMsgNum, 1);
}

TEST_F(ZantoSocketServerReceiptTest, OlderMessageOnlyCountsAndCorrectsTheStatus)
{
    at(100, {{u"msgText"_s, u"最新"_s}});
    at(50, {{u"msgText"_s, u"更早"_s}});
    EXPECT_EQ(row(u"peer"_s)->newMsgNum, 2);
    EXPECT_EQ(row(u"peer"_s)->lastMsg, u"最新"_s);
    EXPECT_EQ(row(u"peer"_s)->lastMsgTime, QDateTime::fromMSecsSinceEpoch(1767225600000 + 100000));
    EXPECT_EQ(session(5)->newMsgNum, 2);
    EXPECT_EQ(session(5)->lastMsgTime, QDateTime::fromMSecsSinceEpoch(1767225600000 + 100000));
}

TEST_F(ZantoSocketServerReceiptTest, DissolvedGroupMarkComesWithAnOlderNoticeAndStays)
{
    const QJsonObject group{{u"groupId"_s, u"g1"_s}};
    const auto groupRow = [] {
        return ZantoChatListDataMng::sharedChatListDataMng()->getChatList(
            kMe, ZantoChatListDataMng::getChatListId(kMe, 0, u"g1"_s));
    };
    at(100, group, u"peer"_s, u"groupChat"_s);
    QJsonObject dissolved = group;
    dissolved.insert(u"dismissGroup"_s, 1);
    at(90, dissolved, u"peer"_s, u"groupChat"_s); // older, still marks the row
    EXPECT_EQ(groupRow()->lastMsgStatus, 11);
    at(200, group, u"peer"_s, u"groupChat"_s);
    EXPECT_EQ(groupRow()->lastMsgStatus, 11);
    EXPECT_EQ(groupRow()->newMsgNum, 3);
}

TEST_F(ZantoSocketServerReceiptTest, RecallOfTheLastMessageReplacesThePreviews)
{
    QList<ZantoPlatform::Notification> &changed = watch(u"ZantoChatChangedNotification"_s);
    const QString first = at(10, {{u"atIds"_s, QJsonArray{u"all"_s}}}, u"peer"_s, u"groupChat"_s);
    const QString second = at(20, {{u"atIds"_s, QJsonArray{kMe}}}, u"peer"_s, u"groupChat"_s);
    const QString chatId = ZantoChatListDataMng::getChatListId(kMe, 0, QString());
    ZantoChatListDataMng *chats = ZantoChatListDataMng::sharedChatListDataMng();
    EXPECT_EQ(chats->getChatList(kMe, chatId)->atMessageId, first + u","_s + second);

    // Recall of the last message, which was an @-message: the list keeps the first id.
    const QString recall = at(30, {{u"specialType"_s, 1}, {u"specialMsgId"_s, second}, {u"detail"_s, u"peer撤回了一条消息"_s}},
                              u"peer"_s, u"groupChat"_s);
    EXPECT_FALSE(ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(recall, 0)->size());
    const ZantoChatListDataPtr r = chats->getChatList(kMe, chatId);
    EXPECT_EQ(r->atMessageId, first);
    EXPECT_EQ(r->lastMsg, u"peer撤回了一条消息"_s);
    EXPECT_EQ(r->newMsgNum, 2);
    EXPECT_EQ(session(5)->lastMsg, u"peer撤回了一条消息"_s);
    ASSERT_FALSE(changed.isEmpty());
    const QVariantMap last = changed.last().object.toMap();
    EXPECT_EQ(last.value(u"noticeType"_s).toInt(), 7);
    EXPECT_EQ(last.value(u"msgId"_s).toString(), second);
    EXPECT_EQ(last.value(u"changeLastMsg"_s).toString(), u"peer撤回了一条消息"_s);

    // Recall of the first (now only) id empties the list; the preview stays,
    // it was not the last message.
    at(40, {{u"specialType"_s, 1}, {u"specialMsgId"_s, first}, {u"detail"_s, u"又撤回了"_s}}, u"peer"_s, u"groupChat"_s);
    EXPECT_EQ(chats->getChatList(kMe, chatId)->atMessageId, u""_s);
    EXPECT_EQ(chats->getChatList(kMe, chatId)->lastMsg, u"peer撤回了一条消息"_s);

    // A recall of a message never stored changes nothing.
    at(50, {{u"specialType"_s, 1}, {u"specialMsgId"_s, u"unknown"_s}, {u"detail"_s, u"无"_s}}, u"peer"_s, u"groupChat"_s);
    EXPECT_EQ(chats->getChatList(kMe, chatId)->lastMsg, u"peer撤回了一条消息"_s);
}

TEST_F(ZantoSocketServerReceiptTest, RefreshNoticesClearCachesAndDelayTheConversationNotice)
{
    QList<ZantoPlatform::Notification> &changed = watch(u"ZantoChatChangedNotification"_s);
    QList<ZantoPlatform::Notification> &members = watch(u"ZantoGroupMemberChangedNotification"_s);
    QList<ZantoPlatform::Notification> &info = watch(u"ZantoGroupInfoChangedNotification"_s);
    at(10,
       {{u"groupId"_s, u"g1"_s}, {u"needRefresh"_s, 1}, {u"refreshInfo"_s, u"groupAuth,groupMember,unknownThing"_s}},
       u"peer"_s, u"groupChat"_s);
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first().object.toMap().value(u"groupId"_s).toString(), u"g1"_s);
    EXPECT_TRUE(info.isEmpty());
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0].object.toMap().value(u"noticeType"_s).toInt(), 5);
    EXPECT_DOUBLE_EQ(changed[0].object.toMap().value(u"delayTime"_s).toDouble(), 5.0);
    EXPECT_EQ(changed[1].object.toMap().value(u"noticeType"_s).toInt(), 1);
    EXPECT_DOUBLE_EQ(changed[1].object.toMap().value(u"delayTime"_s).toDouble(), 3.0);
}

TEST_F(ZantoSocketServerReceiptTest, OneMessageOfTwoNoticeChannelsUpdatesBothAndAlertsOnce)
{
    addChannel(2, u"6"_s, {u"noticeA"_s}, u"通知一"_s);
    addChannel(3, u"8"_s, {u"noticeA"_s}, u"通知二"_s);
    QList<ZantoPlatform::Notification> &index = watch(u"ZantoIndexSessionChangedNotification"_s);
    QList<ZantoPlatform::Notification> &assistant = watch(u"ZantoReceiveAssistantNotification"_s);
    QList<ZantoPlatform::Notification> &list = watch(u"ZantoChatListChangedNotification"_s);
    int notices = 0;
    ZantoSessionUiHooks::setLocalNotificationPresenter([&](const QString &, const QString &, const QVariantMap &info) {
        ++notices;
        EXPECT_EQ(info.value(u"pushNoticeParamJson"_s).toMap().value(u"channelCode"_s).toLongLong(), 6);
    });
    ZantoPlatform::ApplicationState::shared()->setState(ZantoPlatform::ApplicationState::State::Background);

    at(10, {{u"hideNotice"_s, 1}}, u"school"_s, u"noticeA"_s);
    at(11, {}, u"school"_s, u"noticeA"_s);
    EXPECT_EQ(session(6)->newMsgNum, 2); // notice channels count "hideNotice" messages too
    EXPECT_EQ(session(8)->newMsgNum, 2);
    EXPECT_EQ(session(6)->sessionTitle, u"通知一"_s);
    EXPECT_EQ(index.size(), 4);
    ASSERT_EQ(assistant.size(), 2);
    EXPECT_EQ(assistant.last().object.toString(), u"8"_s);
    EXPECT_TRUE(list.isEmpty());
    waitUntil([&] { return notices > 0; }, 2000);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(notices, 1);
}

TEST_F(ZantoSocketServerReceiptTest, DuplicateIsNeitherCountedNorAlertedAgain)
{
    const QJsonObject b = body(u"peer"_s, u"singleChat"_s);
    const QByteArray s1 = wire::sequence(0x01);
    QJsonObject withId = b;
    withId.insert(u"msgId"_s, u"dup-1"_s);
    receive(chatUnit(withId, s1));
    receive(chatUnit(withId, wire::sequence(0x02)));
    EXPECT_EQ(ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(u"dup-1"_s, 0)->size(), 1);
    EXPECT_EQ(row(u"peer"_s)->newMsgNum, 1);
    EXPECT_EQ(session(5)->newMsgNum, 1);
}

TEST_F(ZantoSocketServerReceiptTest, TagsOfNoKnownChannelAreStoredButShowNowhere)
{
    // No channel list can be fetched here: the message stays stored and the
    // update runs (and finds nothing) when the refresh gives up.
    const QString id = at(1, {}, u"peer"_s, u"noticeNobody"_s);
    EXPECT_EQ(ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(id, 0)->size(), 1);
    EXPECT_FALSE(session(5));
}

// The host hears the session row as the message left it: created, moved on
// by a newer message, counted by an older one, and as another observer of
// the same notice changed it before the report went out.
TEST_F(ZantoSocketServerReceiptTest, UnreadReportsCarryTheStoredSession)
{
    ReportingHost host;
    server->setDelegate(&host);
    QObject other;
    bool clearOnNotice = false;
    ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        u"ZantoIndexSessionChangedNotification"_s, &other, [&](const ZantoPlatform::Notification &n) {
            if (clearOnNotice)
                ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNum(kMe, n.object.toString(), 0, false);
        });
    server->registerNotification();

    at(100, {{u"title"_s, u"peer:一"_s}});
    at(200, {{u"title"_s, u"peer:二"_s}});
    at(50, {{u"title"_s, u"peer:早"_s}});
    clearOnNotice = true;
    at(300, {{u"title"_s, u"peer:三"_s}});

    ASSERT_EQ(host.reports.size(), 4);
    const QList<qint64> counts{1, 2, 3, 0};
    const QStringList texts{u"peer:一"_s, u"peer:二"_s, u"peer:二"_s, u"peer:三"_s};
    for (qsizetype i = 0; i < host.reports.size(); ++i) {
        const ReportingHost::Report &r = host.reports[i];
        const ReportingHost::Report &s = host.stored[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.typeId, u"1"_s);
        EXPECT_EQ(r.count, counts[i]);
        EXPECT_EQ(r.lastMsg, texts[i]);
        EXPECT_EQ(r.typeId, s.typeId);
        EXPECT_EQ(r.count, s.count);
        EXPECT_EQ(r.lastMsg, s.lastMsg);
        EXPECT_EQ(r.lastMsgTime, s.lastMsgTime);
        EXPECT_EQ(r.lastMsgTime.toMSecsSinceEpoch(), s.lastMsgTime.toMSecsSinceEpoch());
    }
    EXPECT_EQ(host.reports[3].lastMsgTime, QDateTime::fromMSecsSinceEpoch(1767225600000 + 300000, Qt::UTC));
    server->unRegisterNotification();
    server->setDelegate(nullptr);
}

// The channels of a tag are looked up once and kept; a refreshed channel
// list (a new link, a channel dropped) is seen by the very next message, and
// another user never gets the channels of the one before.
TEST_F(ZantoSocketServerReceiptTest, ChannelListChangesReachTheNextMessage)
{
    const QString other = u"someone-else"_s;
    addChannel(2, u"6"_s, {u"noticeA"_s}, u"通知一"_s);
    ZantoChannelData theirs;
    theirs.userId = other;
    theirs.channelId = 4;
    theirs.channelCode = u"9"_s;
    ZantoChannelDataMng::shareChannelDataMng()->updateChannelTable(theirs);
    ZantoTagChannelDataMng::shareTagChannelDataMng()->updateTagChannelTable({other, u"noticeA"_s, 4});
    const auto theirSession = [&] {
        return ZantoSessionDataMng::sharedSessionDataMng()->getSession(other,
                                                                        ZantoSessionDataMng::getSessionId(other, 9));
    };

    at(10, {}, u"school"_s, u"noticeA"_s);
    ZantoRuntimeState::setQevUserId(other);
    at(11, {}, u"school"_s, u"noticeA"_s);
    ZantoRuntimeState::setQevUserId(kMe);
    at(12, {}, u"school"_s, u"noticeA"_s);
    EXPECT_EQ(session(6)->newMsgNum, 2);
    ASSERT_TRUE(theirSession());
    EXPECT_EQ(theirSession()->newMsgNum, 1);
    EXPECT_FALSE(session(8));

    addChannel(3, u"8"_s, {u"noticeA"_s}, u"通知二"_s);
    at(13, {}, u"school"_s, u"noticeA"_s);
    EXPECT_EQ(session(6)->newMsgNum, 3);
    ASSERT_TRUE(session(8));
    EXPECT_EQ(session(8)->newMsgNum, 1);

    // The refresh replaces the user's channels: only channel 3 is left.
    ZantoChannelDataMng::shareChannelDataMng()->delectChannelTableUserId(kMe);
    addChannel(3, u"8"_s, {u"noticeA"_s}, u"通知二"_s);
    at(14, {}, u"school"_s, u"noticeA"_s);
    EXPECT_EQ(session(6)->newMsgNum, 3);
    EXPECT_EQ(session(8)->newMsgNum, 2);
    EXPECT_EQ(theirSession()->newMsgNum, 1);
}
