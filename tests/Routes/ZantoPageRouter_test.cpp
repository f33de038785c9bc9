/*
 * These tests check the SDK entry points that embed the message list in a host, present the whole
 * list, conversations, web and log pages, pop them, and route push payloads and host ids. The
 * fixture marks start-up as done and clears the Logs and MsgDetail creators. Each test installs
 * only the creators it needs, so a missing creator means nothing opens. presented() and
 * presentedStack() read the navigation controller the host presents, waiting for its slides to end
 * first. ChannelPage and WebPage record the properties their creators got, so the tests can check
 * what the router passed.
 */
#include "ChatListTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Widgets/ZantoEmbeddedPage.h"
#include "Engine/ZantoSDKAPI.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Widgets/ZantoBaseNavigationController.h"

#include <QtWidgets/QWidget>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::NavigationController;
using ZantoPlatform::ViewController;

namespace {

// Stands in for a channel's message list (another layer's screen).
class ChannelPage : public ViewController, public ZantoEmbeddedPage
{
    Q_OBJECT
public:
    // Keeps the properties its creator received, so a test can check what the router passed.
    explicit ChannelPage(QVariantMap properties)
        : m_properties(std::move(properties))
    {
    }
    // Answers with the session type it was made for, read from its own properties. The refreshes
    // field counts the router's refreshData calls.
    qint64 sessionType() const override { return m_properties.value(u"sessionType"_s).toLongLong(); }
    void refreshData() override { ++refreshes; }
    QVariantMap m_properties;
    int refreshes = 0;
};

class WebPage : public ViewController
{
    Q_OBJECT
public:
    // Keeps the creator's properties for the options checks.
    explicit WebPage(QVariantMap properties)
        : properties(std::move(properties))
    {
    }
    QVariantMap properties;
};

class ZantoPageRouterTest : public ChatListTestCase
{
protected:
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        // A component whose start-up succeeded: its pages open.
        ZantoSocketServer::sharedSocketServer()->setInited(true);
        // These cases register the screens they need themselves.
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::Logs, {});
        // WebPage needs no clearing here. TearDown clears it along with these two because one test
        // sets it.
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::MsgDetail, {});
    }

    void TearDown() override
    {
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::MsgDetail, {});
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, {});
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::Logs, {});
        // Undoes SetUp's setInited(true) before the base fixture tears down.
        ZantoSocketServer::sharedSocketServer()->setInited(false);
        ChatListTestCase::TearDown();
    }

    NavigationController *presented() const
    {
        // Null both when nothing is presented and when what is presented is not a
        // NavigationController.
        return qobject_cast<NavigationController *>(host->presentedViewController());
    }

    // The presented stack once its slides are over.
    QList<ViewController *> presentedStack() const
    {
        // No presented navigation gives an empty stack, so size checks fail instead of crashing.
        NavigationController *nav = presented();
        if (!nav)
            return {};
        // The wait's result is ignored. If the slide never ends, the stack is returned as it
        // stands.
        waitUntil([nav] { return !nav->isTransitioning(); });
        return nav->viewControllers();
    }

    static ZantoChatViewController *chatAt(const QList<ViewController *> &stack, int index)
    {
        // Null for an index past the end or for a screen that is not a conversation, so one
        // ASSERT_TRUE catches both.
        return index < stack.size() ? qobject_cast<ZantoChatViewController *>(stack.at(index)) : nullptr;
    }
};

} // namespace

TEST_F(ZantoPageRouterTest, InstallRegistersEveryScreenHook)
{
    // Clearing the hooks first makes sure install() is what registers them.
    ZantoSessionUiHooks::reset();
    ZantoPageRouter::install();
    EXPECT_TRUE(ZantoSessionUiHooks::pageOpeners());
    EXPECT_TRUE(ZantoSessionUiHooks::linkTapScreens());
    QStringList shown;
    // The sink joins title and body, so "李四" and ":你好" arrive as one entry, "李四:你好".
    ZantoPlatform::ApplicationTesting::setLocalNotificationSink(
        [&shown](const QString &title, const QString &body, const QVariantMap &) { shown << title + body; });
    EXPECT_TRUE(ZantoSessionUiHooks::presentLocalNotification(u"李四"_s, u":你好"_s, {}));
    EXPECT_EQ(shown, QStringList{u"李四:你好"_s});
}

TEST_F(ZantoPageRouterTest, EmbeddingTwiceReturnsTheSamePageRefreshedAndResized)
{
    // The first embed adds the list as the host's only child, sized to the requested 300 height.
    QWidget *first = ZantoSDKAPI::getMessagePageView(host, u"消息"_s, 5, u"1"_s, 300);
    ASSERT_TRUE(first);
    ASSERT_EQ(host->childViewControllers().size(), 1);
    auto *list = qobject_cast<ZantoChatListViewController *>(host->childViewControllers().first());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->showPageView());
    EXPECT_EQ(first->height(), 300);
    // Kept so the second embed can be shown to reload the list exactly once.
    const int loads = list->loadCount();

    // The same session again returns the same widget. It is resized to 420 and reloaded, not added
    // as a second child.
    QWidget *second = ZantoSDKAPI::getMessagePageView(host, u"消息"_s, 5, u"1"_s, 420);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->height(), 420);
    EXPECT_EQ(list->loadCount(), loads + 1);
    EXPECT_EQ(host->childViewControllers().size(), 1);

    // Another session type is another page, from its layer's creator.
    ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::MsgDetail, [](const QVariantMap &properties) {
        return ViewController::make<ChannelPage>(properties).release();
    });
    // Session type 6 goes to the MsgDetail creator and becomes the host's second child. Its "2" id
    // arrives as channelId 2, with showPageView set because it is embedded.
    QWidget *channel = ZantoSDKAPI::getMessagePageView(host, u"通知"_s, 6, u"2"_s, 300);
    ASSERT_TRUE(channel);
    ASSERT_EQ(host->childViewControllers().size(), 2);
    auto *page = qobject_cast<ChannelPage *>(host->childViewControllers().at(1));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->m_properties.value(u"channelId"_s).toLongLong(), 2);
    EXPECT_TRUE(page->m_properties.value(u"showPageView"_s).toBool());
    // Refreshing by type 6 finds that page, returns its widget and calls its refreshData once.
    EXPECT_EQ(ZantoSDKAPI::refreshMessagePageView(host, 6), channel);
    EXPECT_EQ(page->refreshes, 1);
}

TEST_F(ZantoPageRouterTest, WithoutAScreenCreatorNothingIsEmbeddedOrShown)
{
    // Nothing is embedded yet, so refreshing type 5 finds no page. With the MsgDetail creator
    // cleared, type 6 cannot be built.
    EXPECT_EQ(ZantoSDKAPI::refreshMessagePageView(host, 5), nullptr);
    EXPECT_EQ(ZantoSDKAPI::getMessagePageView(host, u"通知"_s, 6, u"2"_s, 300), nullptr);
    EXPECT_TRUE(host->childViewControllers().isEmpty());
    // The WebPage and Logs creators are empty too, so neither call presents anything.
    ZantoSDKAPI::gotoWebviewPage(host, u"https://example.org/"_s, {});
    ZantoSDKAPI::gotoLogPage(host);
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

// The whole list presented over a host that embeds the list lives beside
// the embedded one: the host stays remembered (its content changes are
// told, its page is found). A remembered host that embeds nothing is
// forgotten.
TEST_F(ZantoPageRouterTest, GotoMessagePageKeepsAHostThatStillEmbedsAPage)
{
    QWidget *embedded = ZantoSDKAPI::getMessagePageView(host, u"消息"_s, 5, u"1"_s, 300);
    ASSERT_TRUE(embedded);
    // Embedding makes the host the remembered host.
    EXPECT_EQ(ZantoSocketServer::sharedSocketServer()->fromViewController(), host);

    ZantoSDKAPI::gotoMessagePage(host, u"消息"_s, 5, u"1"_s);
    const QList<ViewController *> stack = presentedStack();
    ASSERT_EQ(stack.size(), 1);
    auto *whole = qobject_cast<ZantoChatListViewController *>(stack.first());
    ASSERT_TRUE(whole);
    // The presented list is the whole page, not the embedded one. It knows it was presented,
    // inside the component's own navigation class.
    EXPECT_FALSE(whole->showPageView());
    EXPECT_TRUE(whole->isPresent());
    EXPECT_TRUE(qobject_cast<ZantoBaseNavigationController *>(presented()));

    EXPECT_EQ(ZantoSocketServer::sharedSocketServer()->fromViewController(), host);
    // The embedded page is still found by type and by a repeated embed, and no second child is
    // added.
    EXPECT_EQ(ZantoSDKAPI::refreshMessagePageView(host, 5), embedded);
    EXPECT_EQ(ZantoSDKAPI::getMessagePageView(host, u"消息"_s, 5, u"1"_s, 300), embedded);
    EXPECT_EQ(host->childViewControllers().size(), 1);

    // Remembered, but embedding nothing: forgotten.
    auto other = ViewController::make<HostScreen>();
    ZantoSocketServer::sharedSocketServer()->setFromViewController(other.get());
    // Dismisses the presented list. Only after it is gone is the list opened again, and the
    // remembered other, which embeds nothing, is cleared.
    ZantoSDKAPI::popViewController(host);
    ASSERT_TRUE(waitUntil([this] { return host->presentedViewController() == nullptr; }));
    ZantoSDKAPI::gotoMessagePage(host, u"消息"_s, 5, u"1"_s);
    EXPECT_EQ(ZantoSocketServer::sharedSocketServer()->fromViewController(), nullptr);
}

TEST_F(ZantoPageRouterTest, OpeningAShownConversationReturnsToItAnotherReplacesIt)
{
    ZantoSDKAPI::gotoSingleChatPageToQevUserId(host, u"qev1002"_s, u"李四"_s, QString());
    QList<ViewController *> stack = presentedStack();
    ASSERT_EQ(stack.size(), 1);
    ZantoChatViewController *first = chatAt(stack, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tagCode(), u"qevSingleChat"_s);
    EXPECT_EQ(first->toNickName(), u"李四"_s);
    // A conversation opened by this call is presented, and it knows it.
    EXPECT_TRUE(first->isPresent());

    // A second screen over the conversation. Opening the same conversation must go back to it,
    // leaving one screen.
    presented()->pushViewController(ViewController::make<HostScreen>().release(), false);
    ZantoSDKAPI::gotoSingleChatPageToQevUserId(host, u"qev1002"_s, u"李四"_s, QString());
    stack = presentedStack();
    ASSERT_EQ(stack.size(), 1);
    EXPECT_EQ(stack.first(), first);

    // A different conversation replaces the first one, and the stack stays at one screen.
    ZantoSDKAPI::gotoGroupChatPageQevGroupId(host, u"g2001"_s, u"研发群"_s, QString());
    stack = presentedStack();
    ASSERT_EQ(stack.size(), 1);
    ZantoChatViewController *group = chatAt(stack, 0);
    ASSERT_TRUE(group);
    EXPECT_NE(static_cast<ViewController *>(group), static_cast<ViewController *>(first));
    EXPECT_EQ(group->groupId(), u"g2001"_s);
    EXPECT_EQ(group->tagCode(), u"groupChat"_s);

    // An empty id opens nothing.
    ZantoSDKAPI::gotoGroupChatPageQevGroupId(host, QString(), u"研发群"_s, QString());
    EXPECT_EQ(presentedStack().size(), 1);
}

TEST_F(ZantoPageRouterTest, PopWithOneScreenDismissesRestoresTheBarsAndTellsTheHost)
{
    auto *app = ZantoPlatform::Application::shared();
    // The host's own bar and status bar state before the component opens.
    hostNav->setNavigationBarHidden(true);
    app->setStatusBarStyle(ZantoPlatform::Application::StatusBarStyleLightContent);
    // Nothing is presented, so there is nothing to pop.
    EXPECT_FALSE(ZantoSDKAPI::popViewController(host));

    ZantoSDKAPI::gotoSingleChatPageToQevUserId(host, u"qev1002"_s, u"李四"_s, QString());
    ASSERT_EQ(presentedStack().size(), 1);
    // The component's screens change both meanwhile.
    hostNav->setNavigationBarHidden(false);
    app->setStatusBarStyle(ZantoPlatform::Application::StatusBarStyleDefault);

    // With one screen, pop dismisses the whole presentation. It counts one exit on the delegate
    // and puts back the bar and status bar state from before.
    EXPECT_TRUE(ZantoSDKAPI::popViewController(host));
    ASSERT_TRUE(waitUntil([this] { return delegate.exits == 1; }));
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(app->statusBarStyle(), ZantoPlatform::Application::StatusBarStyleLightContent);
    EXPECT_TRUE(hostNav->isNavigationBarHidden());

    // With two screens it pops one and stays.
    ZantoSDKAPI::gotoSingleChatPageToQevUserId(host, u"qev1002"_s, u"李四"_s, QString());
    ASSERT_EQ(presentedStack().size(), 1);
    // With two screens, pop removes the top one. The presentation stays, and no exit is counted.
    presented()->pushViewController(ViewController::make<HostScreen>().release(), false);
    EXPECT_TRUE(ZantoSDKAPI::popViewController(host));
    EXPECT_EQ(presentedStack().size(), 1);
    EXPECT_EQ(delegate.exits, 1);
}

TEST_F(ZantoPageRouterTest, PushPayloadRouting)
{
    const auto payload = [](const QString &receiveId, const QString &tagCode, const QString &id,
                            const QString &name) {
        // Builds the notice parameters as compact JSON text under pushNoticeParamJson.
        const QJsonObject params{{u"receiveId"_s, receiveId}, {u"tagCode"_s, tagCode}, {u"sendObjId"_s, id},
                                 {u"sendObjName"_s, name}, {u"sendObjLogo"_s, QString()}};
        // JSON text, as some push services deliver it.
        return QVariantMap{{u"pushNoticeParamJson"_s,
                            QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact))}};
    };

    // Another user's notification: a toast only when asked for.
    ZantoSDKAPI::handleRemoteNotification(payload(u"qev9"_s, u"groupChat"_s, u"g2001"_s, u"研发群"_s), host, false);
    EXPECT_TRUE(toasts.isEmpty());
    ZantoSDKAPI::handleRemoteNotification(payload(u"qev9"_s, u"groupChat"_s, u"g2001"_s, u"研发群"_s), host, true);
    EXPECT_EQ(toasts, QStringList{u"通知推送qevUserId(qev1001) != receiveId(qev9)"_s});
    // Text that is not JSON yields the "is nil" toast, trailing space included, and nothing is
    // presented.
    ZantoSDKAPI::handleRemoteNotification({{u"pushNoticeParamJson"_s, u"not json"_s}}, host, true);
    EXPECT_EQ(toasts.last(), u"通知推送pushNoticeParamJson is nil "_s);
    EXPECT_EQ(host->presentedViewController(), nullptr);

    // With the current user as receiver, the group opens and its title comes from sendObjName.
    ZantoSDKAPI::handleRemoteNotification(payload(kMe, u"groupChat"_s, u"g2001"_s, u"研发群"_s), host, true);
    const QList<ViewController *> stack = presentedStack();
    ASSERT_EQ(stack.size(), 1);
    ZantoChatViewController *chat = chatAt(stack, 0);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->groupId(), u"g2001"_s);
    EXPECT_EQ(chat->toNickName(), u"研发群"_s);

    // A notice channel opens its list page (its layer's screen).
    QVariantMap seen;
    ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::MsgDetail, [&seen](const QVariantMap &properties) {
        seen = properties;
        return ViewController::make<ChannelPage>(properties).release();
    });
    // Here the parameters are a nested map rather than JSON text. channelCode "6" becomes
    // sessionType 6, channelId "2" becomes 2, and channelName becomes msgTypeTitle. showPageView
    // is absent because the page is not embedded.
    const QVariantMap channel{{u"pushNoticeParamJson"_s,
                               QVariantMap{{u"receiveId"_s, kMe}, {u"tagCode"_s, u"noticeSchool"_s},
                                           {u"channelId"_s, u"2"_s}, {u"channelCode"_s, u"6"_s},
                                           {u"channelName"_s, u"通知"_s}}}};
    ZantoSDKAPI::handleRemoteNotification(channel, host, true);
    EXPECT_EQ(seen.value(u"sessionType"_s).toLongLong(), 6);
    EXPECT_EQ(seen.value(u"channelId"_s).toLongLong(), 2);
    EXPECT_EQ(seen.value(u"msgTypeTitle"_s).toString(), u"通知"_s);
    EXPECT_FALSE(seen.contains(u"showPageView"_s));
}

TEST_F(ZantoPageRouterTest, WebPageOptionsAndReturnToAShownWebPage)
{
    QList<QVariantMap> created;
    ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, [&created](const QVariantMap &properties) {
        created.append(properties);
        return ViewController::make<WebPage>(properties).release();
    });
    // Defaults when no options are given: the bar is shown, the right button is hidden, and there
    // is no headParams entry.
    ZantoSDKAPI::gotoWebviewPage(host, u"https://example.org/a"_s, {});
    ASSERT_EQ(created.size(), 1);
    EXPECT_FALSE(created.at(0).value(u"hideNavigationBar"_s).toBool());
    EXPECT_TRUE(created.at(0).value(u"hideRightButton"_s).toBool());
    EXPECT_FALSE(created.at(0).contains(u"headParams"_s));
    ASSERT_EQ(presentedStack().size(), 1);
    // Held to check that the second open lands back on this same screen.
    ViewController *shown = presentedStack().first();

    // The options override both defaults, and the header map is passed on as headParams. The
    // creator is still called a second time.
    ZantoSDKAPI::gotoWebviewPage(host, u"https://example.org/b"_s,
                                 {{u"hideNavigationBar"_s, true}, {u"hideRightButton"_s, false}},
                                 {{u"token"_s, u"x"_s}});
    ASSERT_EQ(created.size(), 2);
    EXPECT_TRUE(created.at(1).value(u"hideNavigationBar"_s).toBool());
    EXPECT_FALSE(created.at(1).value(u"hideRightButton"_s).toBool());
    EXPECT_EQ(created.at(1).value(u"headParams"_s).toMap().value(u"token"_s).toString(), u"x"_s);
    // A web page is already in the stack: the stack goes back to it.
    const QList<ViewController *> stack = presentedStack();
    ASSERT_EQ(stack.size(), 1);
    EXPECT_EQ(stack.first(), shown);
}

TEST_F(ZantoPageRouterTest, HostIdsAreMappedThroughThePlatform)
{
    platform();
    // With a map type the conversation is pushed onto the host's navigation.
    ZantoSDKAPI::gotoSingleChatPageMapType(host, u"1"_s, u"app1002"_s, u"李四"_s, QString());
    // Map type "1" turns the host's id "app1002" into "qev1002". The conversation is pushed onto
    // the host's navigation (stack size 2) with back type 1, not presented.
    ASSERT_TRUE(waitUntil([this] { return hostNav->viewControllers().size() == 2 && !hostNav->isTransitioning(); },
                          10000));
    auto *chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->toQevUserId(), u"qev1002"_s);
    EXPECT_EQ(chat->customBackType(), 1);
    EXPECT_FALSE(chat->isPresent());

    // An unknown user opens nothing; the platform's answer is shown.
    hostNav->popViewController(false);
    ZantoSDKAPI::gotoSingleChatPageMapType(host, u"1"_s, u"nobody"_s, u"某人"_s, QString());
    ASSERT_TRUE(waitUntil([this] { return !toasts.isEmpty(); }, 10000));
    // A predicate that is never true makes this a plain short wait, giving a late push a chance to
    // land before the checks.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(hostNav->viewControllers().size(), 1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

TEST_F(ZantoPageRouterTest, PushPayloadWithoutANameAsksThePlatform)
{
    platform();
    const auto payload = [](const QString &tagCode, const QString &id) {
        return QVariantMap{{u"pushNoticeParamJson"_s, QVariantMap{{u"receiveId"_s, kMe},
                                                                   {u"tagCode"_s, tagCode},
                                                                   {u"sendObjId"_s, id}}}};
    };
    // The payload has no sendObjName, so the name 李四 comes from the platform. The waits allow its
    // answer to arrive later.
    ZantoSDKAPI::handleRemoteNotification(payload(u"qevSingleChat"_s, u"qev1002"_s), host, true);
    ASSERT_TRUE(waitUntil([this] { return presented() != nullptr; }, 10000));
    ZantoChatViewController *chat = chatAt(presentedStack(), 0);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->toQevUserId(), u"qev1002"_s);
    EXPECT_EQ(chat->toNickName(), u"李四"_s);

    ZantoSDKAPI::handleRemoteNotification(payload(u"groupChat"_s, u"g2001"_s), host, true);
    // Waits for the group conversation to replace the one-to-one one. The title again comes from
    // the platform.
    ASSERT_TRUE(waitUntil([this] { return chatAt(presentedStack(), 0) && !chatAt(presentedStack(), 0)->groupId().isEmpty(); },
                          10000));
    EXPECT_EQ(chatAt(presentedStack(), 0)->toNickName(), u"研发群"_s);

    // A dismissed group opens nothing and says so.
    ZantoSDKAPI::handleRemoteNotification(payload(u"groupChat"_s, u"g2003"_s), host, true);
    ASSERT_TRUE(waitUntil([this] { return !toasts.isEmpty(); }, 10000));
    EXPECT_EQ(toasts.last(), u"通知推送 group.groupId(g2003) is not exist ; dismiss = 1"_s);
    EXPECT_EQ(chatAt(presentedStack(), 0)->groupId(), u"g2001"_s);
}

#include "ZantoPageRouter_test.moc"
