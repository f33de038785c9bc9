// Rights of the conversation screen, loaded from the local platform: what
// the owner, an administrator, a muted member and an ordinary member may do,
// how the input panel and the mute bar follow, and how a rights change while
// the screen is open takes effect.
#include "IntegrationSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QCoreApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// An empty screen used as the navigation root, so each chat screen is pushed above it and the
// removal test can tell a closed chat by the top screen no longer being that chat.
class HostScreen : public ViewController
{
};

// One role's expected rights in one group; several fields each stand for more than one flag of the
// loaded rights, as the test compares them.
struct RightsCase
{
    const char *name;
    const char *user;
    const char *group;
    bool panel;          // the input panel shows
    const char *muteBar; // text of the bar shown instead, or ""
    // Also checked against enableGroupTransfer and enableGroupDestroy.
    bool manager;        // enableGroupManager (owner only)
    bool mayMute;        // enableGroupChatAllow
    // Also checked against canRemoveGroupMember and canModifyGroupName.
    bool mayAdd;         // canAddGroupMember
    bool mayExit;        // enableGroupExit
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RightsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChatRightsTest : public SessionIntegrationTest
{
protected:
    // The window, and with it the host navigation and the chat screen on it, is destroyed before
    // the base session teardown runs.
    void TearDown() override
    {
        window.reset();
        SessionIntegrationTest::TearDown();
    }

    // An empty groupId opens the single chat with qev1002; any other id opens that group's chat.
    // Each call builds a fresh window and host navigation, so a test opens one screen.
    ZantoChatViewController *openGroup(const QString &groupId)
    {
        ZantoPageRouter::install();
        window = std::make_unique<ZantoPlatform::Window>();
        hostNav = new ZantoPlatform::NavigationController(ViewController::make<HostScreen>().release());
        window->setRootViewController(hostNav);
        window->makeKeyAndVisible();
        auto chat = ViewController::make<ZantoChatViewController>();
        chat->setTagCode(groupId.isEmpty() ? u"singleChat"_s : u"groupChat"_s);
        if (groupId.isEmpty())
            chat->setToQevUserId(u"qev1002"_s);
        else
            chat->setGroupId(groupId);
        chat->setToNickName(u"会话"_s);
        // The raw pointer is returned after the push hands the screen to hostNav, so the test must
        // not delete it.
        ZantoChatViewController *screen = chat.release();
        hostNav->pushViewController(screen, false);
        // One event turn so work queued by the push runs before the caller inspects the screen.
        QCoreApplication::processEvents();
        return screen;
    }

    // What the engine does on a rights notice of the platform.
    static void rightsChanged(const QString &groupId)
    {
        // The cached rights are dropped before the notice is posted, so a reload prompted by the
        // notice cannot pick up the old entry.
        ZantoConfigUtil::clearGroupAuth(groupId);
        ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                              QVariantMap{{u"noticeType"_s, 5}, {u"groupId"_s, groupId}});
    }

    std::unique_ptr<ZantoPlatform::Window> window;
    // Not owned here: it is the window's root.
    ZantoPlatform::NavigationController *hostNav = nullptr;
};

class ChatRightsCaseTest : public ChatRightsTest, public ::testing::WithParamInterface<RightsCase>
{
};

} // namespace

// For each role: once rights are loaded, panel visibility must equal canGroupChat, the bar text
// must match the case (empty when the panel shows), and the table must end exactly where the
// visible bottom view begins.
TEST_P(ChatRightsCaseTest, GateTheInputPanel)
{
    const RightsCase &c = GetParam();
    ASSERT_TRUE(loginAs(QString::fromLatin1(c.user)));
    ZantoChatViewController *chat = openGroup(QString::fromLatin1(c.group));
    ASSERT_TRUE(waitUntil([&] { return chat->rightsLoaded(); }, 10000));
    // One more turn so visibility changes made on loading the rights are applied before isVisible
    // is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(chat->settingsButtonShown());
    EXPECT_TRUE(chat->settingsButton()->isVisible());
    const ZantoGroupAuthConfig &auth = chat->groupAuthConfig();
    EXPECT_TRUE(auth.isGroupMember);
    EXPECT_EQ(chat->inputBoxView()->isVisible(), c.panel);
    EXPECT_EQ(auth.canGroupChat, c.panel);
    EXPECT_EQ(chat->markWordText(), QString::fromUtf8(c.muteBar));
    EXPECT_EQ(auth.enableGroupManager, c.manager);
    EXPECT_EQ(auth.enableGroupTransfer, c.manager);
    EXPECT_EQ(auth.enableGroupDestroy, c.manager);
    EXPECT_EQ(auth.enableGroupChatAllow, c.mayMute);
    EXPECT_EQ(auth.canAddGroupMember, c.mayAdd);
    EXPECT_EQ(auth.canRemoveGroupMember, c.mayAdd);
    EXPECT_EQ(auth.canModifyGroupName, c.mayAdd);
    EXPECT_EQ(auth.enableGroupExit, c.mayExit);
    // The table ends where the panel or the bar begins.
    const QWidget *bottom = c.panel ? static_cast<QWidget *>(chat->inputBoxView()) : chat->markWordView();
    // The relayout after the rights arrive may still be queued on a slow machine.
    EXPECT_TRUE(waitUntil([&] { return chat->chatTableView()->geometry().bottom() + 1 == bottom->geometry().top(); }))
        << chat->chatTableView()->geometry().bottom() + 1 << " against " << bottom->geometry().top();
}

// The same user qev1001 is owner in g2001 but an ordinary member in g2002, and only the owner may
// not exit.
INSTANTIATE_TEST_SUITE_P(
    Roles, ChatRightsCaseTest,
    ::testing::Values(RightsCase{"owner", "qev1001", "g2001", true, "", true, true, true, false},
                      RightsCase{"administrator", "qev1002", "g2001", true, "", false, true, true, true},
                      RightsCase{"muted member", "qev1003", "g2001", false, "已被群主禁言", false, false, false, true},
                      RightsCase{"ordinary member", "qev1001", "g2002", true, "", false, false, false, true}),
    [](const ::testing::TestParamInfo<RightsCase> &info) {
        // Parameter names may hold only letters, digits and underscores, so "muted member" becomes
        // the suffix "muted_member".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// One screen through three rights changes in order: the mute is lifted, reimposed while a quote
// bar is open, then the member is removed.
TEST_F(ChatRightsTest, ALiftedMuteShowsThePanelAndARemovalClosesTheScreen)
{
    ASSERT_TRUE(loginAs(u"qev1003"_s)); // muted in g2001
    ZantoChatViewController *chat = openGroup(u"g2001"_s);
    // A non-empty bar text is the sign the muted rights have been applied.
    ASSERT_TRUE(waitUntil([&] { return !chat->markWordText().isEmpty(); }, 10000));
    EXPECT_FALSE(chat->inputBoxView()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(chat->settingsButton()->isVisible());

    QList<QVariantMap> announced;
    auto &center = ZantoPlatform::NotificationCenter::defaultCenter();
    // Collects every rights announcement while the screen is open; the last one must name g2001
    // and allow chatting.
    const auto token = center.addObserver(ZantoGroupAuthChangedNotification, window.get(),
                                          [&announced](const ZantoPlatform::Notification &n) {
                                              announced.append(n.object.toMap());
                                          });

    // The owner lifts the mute.
    const QJsonDocument lifted = control->httpPost(
        u"/msg/modifyGroupMemberForbiddenState.htm"_s,
        {{u"groupId"_s, u"g2001"_s}, {u"userId"_s, u"qev1001"_s}, {u"userIds"_s, QJsonArray{u"qev1003"_s}},
         {u"forbiddenState"_s, 0}});
    ASSERT_EQ(lifted.object().value(u"success"_s).toInt(), 1);
    // Only after the platform accepted the change is the rights notice posted, so the reload sees
    // the lifted mute.
    rightsChanged(u"g2001"_s);
    ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->isVisible(); }, 10000));
    EXPECT_TRUE(chat->markWordText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }, 10000));
    EXPECT_EQ(announced.last().value(u"groupId"_s).toString(), u"g2001"_s);
    EXPECT_TRUE(announced.last().value(u"groupAuth"_s).value<ZantoGroupAuthConfig>().canGroupChat);

    // A quote bar open when sending is forbidden goes with the panel.
    const QJsonDocument sent = control->httpPost(
        u"/msg/groupMsgSend.htm"_s,
        {{u"fromAppMoule"_s, u"groupChat"_s}, {u"sendObjId"_s, u"qev1001"_s}, {u"receiveId"_s, u"g2001"_s},
         {u"tempMsgId"_s, u"t1"_s}, {u"sendName"_s, u"研发群"_s},
         {u"extJson"_s, QJsonObject{{u"title"_s, u"被引用"_s}, {u"msgType"_s, 1}, {u"msgText"_s, u"被引用"_s}}}});
    // The platform's id for the sent message, which the screen must list before it can be quoted.
    const QString quotedId = sent.object().value(u"data"_s).toObject().value(u"msgId"_s).toString();
    ASSERT_TRUE(waitUntil([&] { return chat->getMsgDataIndexByMsgId(quotedId) >= 0; }, 10000));
    // The quote bar is opened while sending is allowed, so the re-mute that follows must remove it
    // together with the panel.
    chat->quoteChatMsg(quotedId);
    ASSERT_TRUE(chat->quoteView());
    control->httpPost(u"/msg/modifyGroupMemberForbiddenState.htm"_s,
                      {{u"groupId"_s, u"g2001"_s}, {u"userId"_s, u"qev1001"_s},
                       {u"userIds"_s, QJsonArray{u"qev1003"_s}}, {u"forbiddenState"_s, 1}});
    rightsChanged(u"g2001"_s);
    ASSERT_TRUE(waitUntil([&] { return !chat->inputBoxView()->isVisible(); }, 10000));
    EXPECT_EQ(chat->markWordText(), u"已被群主禁言"_s);
    EXPECT_FALSE(chat->quoteView());

    // Removed from the group: the screen closes.
    const QJsonDocument removed = control->httpPost(
        u"/msg/removeGroupMember.htm"_s,
        {{u"groupId"_s, u"g2001"_s}, {u"userId"_s, u"qev1001"_s}, {u"userName"_s, u"张三"_s},
         {u"members"_s, QJsonArray{QJsonObject{{u"qevUserId"_s, u"qev1003"_s}}}}});
    ASSERT_EQ(removed.object().value(u"success"_s).toInt(), 1);
    // Closing may delete the screen; the guarded pointer turns null then instead of dangling, and
    // the wait accepts either deletion or the screen no longer being on top.
    const QPointer<ZantoChatViewController> screen(chat);
    rightsChanged(u"g2001"_s);
    ASSERT_TRUE(waitUntil([&] { return !screen || hostNav->topViewController() != screen; }, 10000));
    center.removeObserver(token);
}

TEST_F(ChatRightsTest, WithoutTheSocketEveryConversationShowsTheClosedBar)
{
    // Logs in directly instead of through loginAs, so the conversation is opened without the
    // socket that loginAs would bring up.
    ASSERT_TRUE(initialise());
    host->login(u"qev1001"_s, u"qev1001"_s, false, false);
    ASSERT_TRUE(waitUntil([] { return ZantoRuntimeState::qevUserId() == u"qev1001"_s; }, 10000));
    // The single chat with qev1002: the closed bar applies here too, not only to groups.
    ZantoChatViewController *chat = openGroup(QString());
    ASSERT_TRUE(waitUntil([&] { return !chat->markWordText().isEmpty(); }, 10000));
    EXPECT_EQ(chat->markWordText(), u"本机消息接收已关闭"_s);
    EXPECT_FALSE(chat->inputBoxView()->isVisible());
    // The settings button stays available even though the panel is hidden.
    EXPECT_TRUE(chat->settingsButtonShown());
}
