// A backlog of 10,000 messages at login: every one stored once,
// acknowledged once and counted once, also when the connection drops in the
// middle of it (what was not acknowledged comes again and is stored once).
#include "IntegrationSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoMessageDataMng.h"

#include <QtCore/QSet>

using namespace Qt::Literals::StringLiterals;

class SessionBacklogTest : public SessionIntegrationTest
{
protected:
    static constexpr int kBacklog = 10000;
    static constexpr int kBacklogWaitMs = 600000;

    void runBacklog(int dropAfter)
    {
        ASSERT_TRUE(startPlatform());
        QJsonObject body = chatFrom(u"qev1002"_s, u"qev1001"_s, u"积压的消息"_s);
        body.insert(u"msgId"_s, u"backlog"_s);
        const QString hex = QString::fromLatin1(QJsonDocument(body).toJson(QJsonDocument::Compact).toHex());
        ASSERT_EQ(control->command(u"backlog qev1001 %1 %2"_s.arg(kBacklog).arg(hex)).value(u"count"_s).toInt(),
                  kBacklog);
        if (dropAfter > 0)
            ASSERT_TRUE(control->ok(u"drop-after qev1001 %1"_s.arg(dropAfter)));

        ASSERT_TRUE(loginAs(u"qev1001"_s));
        // A dropped connection is taken up again by the client's retry.
        // Minutes in the sanitized build on a busy machine.
        ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }, kBacklogWaitMs))
            << control->undelivered(u"qev1001"_s) << " left";

        const QJsonObject acked = control->command(u"acked qev1001"_s);
        EXPECT_EQ(acked.value(u"distinct"_s).toInt(), kBacklog);
        EXPECT_EQ(acked.value(u"repeated"_s).toInt(), 0);

        const QString chatId = singleChatId(u"qev1002"_s);
        const ZantoMessageDataList all = ZantoMessageDataMng::shareMessageDataMng()
                                             ->getAllChatMessageByChatId(chatId, QDateTime(), -1, 0, 0)
                                             .value_or(ZantoMessageDataList());
        EXPECT_EQ(all.size(), kBacklog);
        QSet<QString> ids;
        for (const ZantoMessageDataPtr &m : all)
            ids.insert(m->msgId);
        EXPECT_EQ(ids.size(), kBacklog);
        EXPECT_TRUE(ids.contains(u"backlog-0"_s) && ids.contains(u"backlog-%1"_s.arg(kBacklog - 1)));

        // Counted once each, in the conversation and its session, and the
        // host heard the final count.
        ASSERT_TRUE(waitUntil([&] { return row(chatId) && row(chatId)->newMsgNum == kBacklog; }, kGenerousWaitMs))
            << (row(chatId) ? row(chatId)->newMsgNum : -1);
        ASSERT_TRUE(session(5));
        EXPECT_EQ(session(5)->newMsgNum, kBacklog);
        EXPECT_TRUE(waitUntil([&] { return host->lastUnreadCount(u"1"_s) == kBacklog; }, kGenerousWaitMs))
            << host->lastUnreadCount(u"1"_s);
    }
};

TEST_F(SessionBacklogTest, BacklogAtLoginIsStoredAcknowledgedAndCountedOnce)
{
    runBacklog(0);
}

TEST_F(SessionBacklogTest, BacklogCutByADroppedConnectionIsStoredAcknowledgedAndCountedOnce)
{
    runBacklog(3500);
    // The server saw two logins: the one it dropped and the one that finished.
    EXPECT_GE(control->userStat(u"qev1001"_s, u"logins"_s), 2);
}
