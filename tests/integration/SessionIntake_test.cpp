// Received messages end to end: stored once, acknowledged, counted by the
// rules of muted conversations, "hideNotice" and notice channels, the channel
// list fetched for unknown tags, duplicates, recalls and dissolved groups.
#include "IntegrationSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoStringUtil.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoTesvoClient.h"

#include <ZantoSDK/ZantoSDKAPI.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

QString msgIdOf(const QJsonObject &body)
{
    return body.value(u"msgId"_s).toString();
}

QJsonObject storedBody(const ZantoMessageDataPtr &message)
{
    return QJsonDocument::fromJson(message->extJson.toUtf8()).object();
}

} // namespace

class SessionIntakeTest : public SessionIntegrationTest
{
protected:
    // Local notifications the component raised (title, body).
    QList<QPair<QString, QString>> notices;

    void watchNotices()
    {
        ZantoSessionUiHooks::setLocalNotificationPresenter(
            [this](const QString &title, const QString &body, const QVariantMap &) { notices.append({title, body}); });
    }

    // Delivers and waits until the server saw the acknowledgement.
    void deliverAndWait(const QJsonObject &body, const QByteArray &sequence = QByteArray())
    {
        control->deliver(u"qev1001"_s, body, sequence);
        ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }, 10000));
    }
};

TEST_F(SessionIntakeTest, EveryKindIsStoredOnceAcknowledgedAndCounted)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    RawPeer peer;
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);
    EXPECT_EQ(control->requestCount(u"/channel/getChannelList.htm"_s), 0);

    struct Kind
    {
        int msgType;
        QString text;
        qint64 status;
    };
    const QList<Kind> kinds{{1, u"你好 $1$"_s, 1}, {2, QString(), 1}, {3, QString(), 0}, {5, QString(), 1}};
    QStringList ids;
    const double start = double(QDateTime::currentMSecsSinceEpoch());
    for (const Kind &kind : kinds) {
        const QByteArray seq = RawPeer::newSequence();
        QJsonObject body = peer.chatBody(u"qev1001"_s, kind.text, kind.msgType, seq);
        body.insert(u"sendTime"_s, start + 1000.0 * double(ids.size()));
        peer.sendChat(body, seq);
        ids.append(msgIdOf(body));
    }
    ASSERT_TRUE(waitUntil([&] { return host->lastUnreadCount(u"1"_s) == 4; }, 15000));

    expectStoredOnce(ids);
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const ZantoMessageDataList stored = storedMessages(ids.at(i));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first()->status, kinds.at(i).status) << "msgType " << kinds.at(i).msgType;
        EXPECT_EQ(stored.first()->chatId, singleChatId(u"qev1002"_s));
        EXPECT_EQ(stored.first()->sendObjId, u"qev1002"_s);
    }
    // Every delivery acknowledged. The acknowledgements leave after the
    // commit that raised the count, so the server may not have read them yet.
    EXPECT_TRUE(waitUntil([&] { return control->userStat(u"qev1001"_s, u"acks"_s) >= 4; }, 10000));
    EXPECT_EQ(control->undelivered(u"qev1001"_s), 0);
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"acks"_s), 4);

    const ZantoChatListDataPtr chat = row(singleChatId(u"qev1002"_s));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->newMsgNum, 4);
    EXPECT_EQ(chat->chatTitle, u"qev1002"_s);
    EXPECT_EQ(chat->lastMsg, u"[文件]"_s);
    EXPECT_EQ(chat->lastMsgStatus, 1);
    EXPECT_EQ(chat->sessionType, 5);
    const ZantoSessionDataPtr list = session(5);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->newMsgNum, 4);
    EXPECT_EQ(list->sessionTypeId, u"1"_s);
    // The host sees emoji names, not codes, in the last message of a report.
    ZantoSDKAPI::asyncUpdateMessageData();
    EXPECT_EQ(host->lastUnreadCount(u"1"_s), 4);

    // The first message's tag was unknown: the channel list came first, once
    // for the messages waiting on it.
    EXPECT_EQ(control->requestCount(u"/channel/getChannelList.htm"_s), 1);
}

TEST_F(SessionIntakeTest, MutedHideNoticeAndNoticeChannelsCountByTheirRules)
{
    editSeed([](QJsonObject &seed) {
        seed[u"notDisturbed"_s] = QJsonObject{
            {u"qev1001"_s, QJsonArray{QJsonObject{{u"chatId"_s, u"qev1003"_s}, {u"chatType"_s, 1}}}}};
    });
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    ASSERT_TRUE(waitUntil([&] { return server->isChatSilent(singleChatId(u"qev1003"_s)); }));
    watchNotices();
    // In the background every alert is a local notification.
    ZantoSDKAPI::applicationDidEnterBackground();

    deliverAndWait(chatFrom(u"qev1002"_s, u"qev1001"_s, u"第一条"_s));
    ASSERT_TRUE(waitUntil([&] { return session(5) && session(5)->newMsgNum == 1; }));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }, 3000));
    EXPECT_EQ(notices.first().first, u"qev1002"_s);

    // Muted conversation: its row counts, the list session does not, no alert.
    deliverAndWait(chatFrom(u"qev1003"_s, u"qev1001"_s, u"静音中"_s));
    ASSERT_TRUE(waitUntil([&] { return row(singleChatId(u"qev1003"_s)) != nullptr; }));
    EXPECT_EQ(row(singleChatId(u"qev1003"_s))->newMsgNum, 1);
    EXPECT_EQ(session(5)->newMsgNum, 1);

    // "hideNotice": neither the row nor the list session counts, no alert.
    deliverAndWait(chatFrom(u"qev1002"_s, u"qev1001"_s, u"悄悄的"_s, {{u"hideNotice"_s, 1}}));
    ASSERT_TRUE(waitUntil([&] { return row(singleChatId(u"qev1002"_s))->lastMsg == u"悄悄的"_s; }));
    EXPECT_EQ(row(singleChatId(u"qev1002"_s))->newMsgNum, 1);
    EXPECT_EQ(session(5)->newMsgNum, 1);

    // Notice channel (code 6): always counts, even with "hideNotice"; no row.
    deliverAndWait(chatFrom(u"qev1002"_s, u"qev1001"_s, u"学校通知"_s, {}, u"noticeSchool"_s));
    deliverAndWait(chatFrom(u"qev1002"_s, u"qev1001"_s, u"班级通知"_s, {{u"hideNotice"_s, 1}}, u"noticeClass"_s));
    ASSERT_TRUE(waitUntil([&] { return session(6) && session(6)->newMsgNum == 2; }));
    EXPECT_EQ(session(6)->sessionTypeId, u"2"_s);
    EXPECT_EQ(session(5)->newMsgNum, 1);
    EXPECT_EQ(host->lastUnreadCount(u"2"_s), 2);

    waitUntil([] { return false; }, 1500); // notifications come 1 s late
    ASSERT_EQ(notices.size(), 2); // the first chat message and the first notice
    EXPECT_EQ(notices.at(1).second, u"qev1002:学校通知"_s);
}

TEST_F(SessionIntakeTest, UnknownTagFetchesTheChannelListBeforeTheSessionUpdate)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    deliverAndWait(chatFrom(u"qev1002"_s, u"qev1001"_s, u"先认识频道"_s));
    ASSERT_TRUE(waitUntil([&] { return session(5) != nullptr; }));
    const int fetches = control->requestCount(u"/channel/getChannelList.htm"_s);
    EXPECT_EQ(fetches, 1);

    // A known tag asks nothing.
    deliverAndWait(chatFrom(u"qev1002"_s, u"qev1001"_s, u"再来一条"_s));
    ASSERT_TRUE(waitUntil([&] { return session(5)->newMsgNum == 2; }));
    EXPECT_EQ(control->requestCount(u"/channel/getChannelList.htm"_s), fetches);

    // The platform adds a channel; a message of its tag brings the new list.
    QJsonArray channels = QJsonArray{
        QJsonObject{{u"channelId"_s, 1}, {u"channelName"_s, u"消息"_s}, {u"displayOrder"_s, 0}, {u"code"_s, u"5"_s},
                    {u"picUrl"_s, u""_s}, {u"tagCodes"_s, QJsonArray{u"singleChat"_s, u"qevSingleChat"_s, u"groupChat"_s}}},
        QJsonObject{{u"channelId"_s, 3}, {u"channelName"_s, u"新频道"_s}, {u"displayOrder"_s, 2}, {u"code"_s, u"7"_s},
                    {u"picUrl"_s, u""_s}, {u"tagCodes"_s, QJsonArray{u"noticeNew"_s}}}};
    control->httpPost(u"/test/channelVersion"_s, {{u"version"_s, 2}, {u"channels"_s, channels}});
    const QJsonObject notice = chatFrom(u"qev1002"_s, u"qev1001"_s, u"新频道的通知"_s, {}, u"noticeNew"_s);
    deliverAndWait(notice);
    ASSERT_TRUE(waitUntil([&] { return session(7) != nullptr; }));
    EXPECT_EQ(session(7)->newMsgNum, 1);
    EXPECT_EQ(session(7)->sessionTitle, u"新频道"_s);
    EXPECT_EQ(control->requestCount(u"/channel/getChannelList.htm"_s), fetches + 1);

    // A tag no channel knows: stored and acknowledged, shown nowhere.
    const QJsonObject orphan = chatFrom(u"qev1002"_s, u"qev1001"_s, u"无处可去"_s, {}, u"noticeNobody"_s);
    deliverAndWait(orphan);
    ASSERT_TRUE(waitUntil([&] { return control->requestCount(u"/channel/getChannelList.htm"_s) == fetches + 2; }));
    expectStoredOnce({msgIdOf(notice), msgIdOf(orphan)});
}

TEST_F(SessionIntakeTest, DuplicateDeliveryIsAcknowledgedButCountedOnce)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    watchNotices();
    ZantoSDKAPI::applicationDidEnterBackground();
    const QJsonObject body = chatFrom(u"qev1002"_s, u"qev1001"_s, u"只算一次"_s);
    deliverAndWait(body);
    ASSERT_TRUE(waitUntil([&] { return session(5) && session(5)->newMsgNum == 1; }));

    // The same message again under a new sequence (a send repeated after a
    // lost acknowledgement) and once more under the same sequence.
    deliverAndWait(body);
    deliverAndWait(body, QByteArray::fromHex(msgIdOf(body).toLatin1()));
    waitUntil([] { return false; }, 1500);
    expectStoredOnce({msgIdOf(body)});
    EXPECT_EQ(control->userStat(u"qev1001"_s, u"acks"_s), 3);
    EXPECT_EQ(row(singleChatId(u"qev1002"_s))->newMsgNum, 1);
    EXPECT_EQ(session(5)->newMsgNum, 1);
    EXPECT_EQ(host->lastUnreadCount(u"1"_s), 1);
    EXPECT_EQ(notices.size(), 1);
}

// A unit whose length field is plausible but wrong would swallow the units
// behind it. It is found as soon as what follows it is in: the session
// connects again, and the peer's messages that came behind it are delivered
// again after the new login, stored once and acknowledged once; the unit
// itself is never acknowledged.
TEST_F(SessionIntakeTest, AUnitWithAWrongLengthIsFoundAndWhatFollowsItArrives)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    // The server is never taken for silent: only the framing can start the
    // session again.
    ZantoTesvoClient *client = ZantoSocketServer::sharedSocketServer()->tesvoClient();
    const qint64 frozen = client->lastActiveTime();
    ASSERT_GT(frozen, 0);
    client->setClock([frozen] { return frozen; });
    RawPeer peer;
    ASSERT_EQ(peer.login(platform.messagePort(), u"qev1002"_s), 0);

    const struct
    {
        const char *name;
        int lengthChange;
    } cases[] = {{"a length past the unit's end", 300}, {"a length inside the unit", -8}};
    QStringList arrived;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int logins = control->userStat(u"qev1001"_s, u"logins"_s);
        const QByteArray badSequence = RawPeer::newSequence();
        QByteArray bad = RawPeer::unit(0x20001, badSequence,
                                       RawPeer::jsonBody(peer.chatBody(u"qev1001"_s, u"长度不对"_s, 1, badSequence)));
        bad.replace(0, 4, RawPeer::be32(quint32(bad.size() + c.lengthChange)));
        ASSERT_TRUE(control->ok(u"raw qev1001 "_s + QString::fromLatin1(bad.toHex())));
        QStringList behind;
        for (int i = 0; i < 3; ++i) {
            const QByteArray sequence = RawPeer::newSequence();
            peer.sendChat(peer.chatBody(u"qev1001"_s, u"后面的第%1条"_s.arg(i), 1, sequence), sequence);
            behind.append(QString::fromLatin1(sequence.toHex()));
        }
        arrived += behind;
        ASSERT_TRUE(waitUntil(
            [&] {
                return control->undelivered(u"qev1001"_s) == 0
                       && std::all_of(behind.cbegin(), behind.cend(),
                                      [](const QString &id) { return !storedMessages(id).isEmpty(); });
            },
            kGenerousWaitMs));
        EXPECT_GT(control->userStat(u"qev1001"_s, u"logins"_s), logins);
        EXPECT_TRUE(storedMessages(QString::fromLatin1(badSequence.toHex())).isEmpty());
    }
    expectStoredOnce(arrived);
    const QJsonObject acked = control->command(u"acked qev1001"_s);
    EXPECT_EQ(acked.value(u"distinct"_s).toInt(), arrived.size());
    EXPECT_EQ(acked.value(u"repeated"_s).toInt(), 0);
}

TEST_F(SessionIntakeTest, RecallReplacesThePreviewAndIsNotStored)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QJsonObject original = chatFrom(u"qev1002"_s, u"qev1001"_s, u"说错了"_s);
    deliverAndWait(original);
    ASSERT_TRUE(waitUntil([&] { return row(singleChatId(u"qev1002"_s)) != nullptr; }));

    const QJsonObject recall = chatFrom(u"qev1002"_s, u"qev1001"_s, QString(),
                                        {{u"specialType"_s, 1},
                                         {u"specialMsgId"_s, msgIdOf(original)},
                                         {u"msgType"_s, 4},
                                         {u"detail"_s, u"qev1002撤回了一条消息"_s}});
    deliverAndWait(recall);
    ASSERT_TRUE(waitUntil([&] { return row(singleChatId(u"qev1002"_s))->lastMsg == u"qev1002撤回了一条消息"_s; }));
    EXPECT_TRUE(storedMessages(msgIdOf(recall)).isEmpty());
    const ZantoMessageDataList recalled = storedMessages(msgIdOf(original));
    ASSERT_EQ(recalled.size(), 1);
    EXPECT_EQ(storedBody(recalled.first()).value(u"isCancelMessage"_s).toInt(), 1);
    EXPECT_EQ(storedBody(recalled.first()).value(u"changeLastMsg"_s).toString(), u"qev1002撤回了一条消息"_s);
    EXPECT_EQ(row(singleChatId(u"qev1002"_s))->newMsgNum, 1); // the recall itself is not counted
    EXPECT_EQ(session(5)->lastMsg, u"qev1002撤回了一条消息"_s);
    EXPECT_EQ(control->undelivered(u"qev1001"_s), 0);
}

TEST_F(SessionIntakeTest, GroupMessagesMarkMentionsAndADissolvedGroup)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QJsonObject mention = chatFrom(u"qev1002"_s, u"g2001"_s, u"@所有人 开会"_s,
                                         {{u"groupId"_s, u"g2001"_s}, {u"atIds"_s, QJsonArray{u"all"_s}}},
                                         u"groupChat"_s);
    deliverAndWait(mention);
    const QString chatId = groupChatId(u"g2001"_s);
    // A new group row takes the group's name from the platform.
    ASSERT_TRUE(waitUntil([&] { return row(chatId) && row(chatId)->chatTitle == u"研发群"_s; }));
    EXPECT_EQ(row(chatId)->atMessageId, msgIdOf(mention));
    EXPECT_EQ(session(5)->lastMsg, u"[qev1002]qev1002:@所有人 开会"_s);

    const QJsonObject dissolved = chatFrom(u"qev1002"_s, u"g2001"_s, u"群已解散"_s,
                                           {{u"groupId"_s, u"g2001"_s}, {u"dismissGroup"_s, 1}, {u"msgType"_s, 4}},
                                           u"groupChat"_s);
    deliverAndWait(dissolved);
    ASSERT_TRUE(waitUntil([&] { return row(chatId)->lastMsgStatus == 11; }));
    expectStoredOnce({msgIdOf(mention), msgIdOf(dissolved)});

    // The dissolved mark survives a later message.
    deliverAndWait(chatFrom(u"qev1002"_s, u"g2001"_s, u"之后"_s, {{u"groupId"_s, u"g2001"_s}}, u"groupChat"_s));
    ASSERT_TRUE(waitUntil([&] { return row(chatId)->newMsgNum == 3; }));
    EXPECT_EQ(row(chatId)->lastMsgStatus, 11);
}
