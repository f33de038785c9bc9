// The conversation screen against the local platform: notices built from
// peers' names show those names by the name rule, and a conversation opened
// while its messages arrive shows each of them once.
#include "ChatScreenFixture.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Network/ZantoNetworkNotifications.h"

#include <QtCore/QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace {

bool hasDirectionControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
}

using ChatNoticeTest = ChatFixture::ChatScreenFixture;

} // namespace

TEST_F(ChatNoticeTest, NoticesBuiltFromAPeersNameShowItByTheNameRule)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *group = pushGroup(u"g2001"_s, u"研发群"_s);
    ASSERT_TRUE(waitUntil([group] { return group->rightsLoaded(); }, 10000));

    // A name typed with a right-to-left override (and its pop): shown as
    // typed, and the rest of the notice keeps its order.
    const QString name = u"\u202E李雷abc\u202C"_s;
    const QString shown = u"李雷abc"_s;
    const auto deliverNotice = [&](const QString &text) {
        const QJsonObject body = chatFrom(u"qev1002"_s, u"g2001"_s, text,
                                          {{u"groupId"_s, u"g2001"_s}, {u"msgType"_s, 4}}, u"groupChat"_s);
        control->deliver(u"qev1001"_s, body);
        return body.value(u"msgId"_s).toString();
    };
    struct Case
    {
        const char *what;
        std::function<QString()> provoke; // the id of the row that shows the notice
        QString expected;
    };
    const QList<Case> cases{
        {"join", [&] { return deliverNotice(name + u"加入了群聊"_s); }, shown + u"加入了群聊"_s},
        {"leave", [&] { return deliverNotice(name + u"退出了群聊"_s); }, shown + u"退出了群聊"_s},
        {"removal", [&] { return deliverNotice(name + u"被移出群聊"_s); }, shown + u"被移出群聊"_s},
        {"owner change", [&] { return deliverNotice(name + u"已成为新群主"_s); }, shown + u"已成为新群主"_s},
        {"recall",
         [&] {
             const QJsonObject said = chatFrom(u"qev1002"_s, u"g2001"_s, u"说错了"_s, {{u"groupId"_s, u"g2001"_s}},
                                               u"groupChat"_s);
             control->deliver(u"qev1001"_s, said);
             const QString saidId = said.value(u"msgId"_s).toString();
             if (!waitUntil([&] { return rowIndex(group, saidId) >= 0; }, 10000))
                 return QString();
             control->deliver(u"qev1001"_s,
                              chatFrom(u"qev1002"_s, u"g2001"_s, QString(),
                                       {{u"groupId"_s, u"g2001"_s},
                                        {u"specialType"_s, 1},
                                        {u"specialMsgId"_s, saidId},
                                        {u"msgType"_s, 4},
                                        {u"detail"_s, name + u"撤回了一条消息"_s}},
                                       u"groupChat"_s));
             waitUntil([&] { return group->resultList().at(rowIndex(group, saidId))->data->isCancelMessage; }, 10000);
             return saidId;
         },
         shown + u"撤回了一条消息"_s},
        {"rename",
         [&] {
             // As the group's settings announce a new name.
             ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                                   QVariantMap{{u"noticeType"_s, 4},
                                                               {u"groupId"_s, u"g2001"_s},
                                                               {u"groupName"_s, name},
                                                               {u"needNotice"_s, true},
                                                               {u"msgId"_s, u"rename-1"_s}});
             return u"rename-1"_s;
         },
         u"你修改群名称为 “%1”"_s.arg(shown)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString msgId = c.provoke();
        ASSERT_FALSE(msgId.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return rowIndex(group, msgId) >= 0; }, 10000));
        EXPECT_TRUE(waitUntil([&] { return shownNotice(group, msgId) == c.expected; }, 3000))
            << shownNotice(group, msgId).toStdString();
        EXPECT_FALSE(hasDirectionControl(shownNotice(group, msgId)));
    }
    // The title shows the new name by the same rule.
    ASSERT_TRUE(group->titleLabel());
    EXPECT_TRUE(waitUntil([&] { return group->titleLabel()->text() == shown; }, 3000))
        << group->titleLabel()->text().toStdString();
}

TEST_F(ChatNoticeTest, OpeningsRacingArrivalsShowEachMessageOnce)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString chatId = groupChatId(u"g2001"_s);
    // The sender is known before the race (a look-up answers from the
    // cache): what is left is the page read against the live insert.
    {
        const QJsonObject first = chatFrom(u"qev1002"_s, u"g2001"_s, u"开始"_s, {{u"groupId"_s, u"g2001"_s}},
                                           u"groupChat"_s);
        control->deliver(u"qev1001"_s, first);
        ZantoChatViewController *warm = pushGroup(u"g2001"_s, u"研发群"_s);
        ASSERT_TRUE(waitUntil([&] { return rowsOf(warm, first.value(u"msgId"_s).toString()) == 1; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return warm->rightsLoaded(); }, 10000));
        hostNav->popViewController(false);
        QCoreApplication::processEvents();
    }

    QStringList sent;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // A message of a tag whose channel the client does not know yet: it
        // is stored at once and announced once the channel list answered.
        // Every other round the channel list is held, so that the screen
        // opens between the two; the others open at once, racing the
        // arrival.
        const bool held = i % 2 == 0;
        if (held)
            control->httpPost(u"/test/setReply"_s,
                              {{u"path"_s, u"/channel/getChannelList.htm"_s}, {u"hang"_s, true}, {u"seconds"_s, 30}});
        QJsonObject body = chatFrom(u"qev1002"_s, u"g2001"_s, u"第%1条"_s.arg(i), {{u"groupId"_s, u"g2001"_s}},
                                    u"groupChat"_s);
        body.insert(u"tagList"_s, QJsonArray{u"groupChat"_s, u"raceTag%1"_s.arg(i)});
        const QString msgId = body.value(u"msgId"_s).toString();
        sent.append(msgId);
        control->deliver(u"qev1001"_s, body);
        if (held)
            ASSERT_TRUE(waitUntil([&] { return !storedMessages(msgId).isEmpty(); }, 10000));
        else
            for (int turn = 0; turn < i % 5; ++turn)
                QCoreApplication::processEvents();

        ZantoChatViewController *group = pushGroup(u"g2001"_s, u"研发群"_s);
        if (held)
            control->httpPost(u"/test/releaseHangs"_s, {});
        // The announcement follows the conversation row's update in the
        // same turn: once the row names this message, the screen heard it.
        ASSERT_TRUE(waitUntil(
            [&] {
                const ZantoChatListDataPtr r = row(chatId);
                return r && r->lastMsg.contains(u"第%1条"_s.arg(i)) && r->newMsgNum == 0;
            },
            15000));
        ASSERT_TRUE(waitUntil([&] { return rowsOf(group, msgId) >= 1; }, 10000));
        EXPECT_EQ(rowsOf(group, msgId), 1);
        // The older ones may have left the first page, never doubled.
        for (const QString &id : std::as_const(sent))
            EXPECT_LE(rowsOf(group, id), 1) << "message " << id.toStdString();
        expectStoredOnce({msgId});
        hostNav->popViewController(false);
        QCoreApplication::processEvents();
    }
}
