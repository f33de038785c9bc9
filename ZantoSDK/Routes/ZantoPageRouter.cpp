/*
 * Routes the component's pages. It keeps a process-wide table of screen creators keyed by Screen,
 * builds pages from property maps, and places them in one of three ways: pushing onto a navigation
 * controller, presenting a new navigation stack, or embedding them as children of a host screen.
 * install() registers the router, the link handlers and the notification presenter with the
 * session UI hooks, sets the duplicate-screen resolver and adds the default creators;
 * installWebPage() adds the web page creator on its own. Before presenting, initAppInfo saves the
 * host's bar and status bar state on the session server, and the dismissal completion restores it.
 */
#include "Routes/ZantoPageRouter.h"

#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Widgets/ZantoEmbeddedPage.h"
#include "Core/ZantoLog.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/ZantoSocketServer.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoLogsViewController.h"
#include "Pages/ZantoMsgDetailViewController.h"
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ScreenTarget.h"
#include "Platform/UIKit/UserWindows.h"
#include "Platform/UIKit/Window.h"
#include "Routes/ZantoScreenRouter.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "Widgets/ZantoCommonUtilUI.h"
#include "Widgets/ZantoCompatibilityUtil.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::NavigationController;
using ZantoPlatform::ViewController;

namespace {

QHash<int, ZantoPageRouter::Creator> &creators()
{
    // One table for the whole process, shared by every router instance and created on first use;
    // Screen values are stored as int keys.
    static QHash<int, ZantoPageRouter::Creator> table;
    return table;
}

// Used only to name a screen in the warning create() logs; an unlisted value gives an empty name.
QString nameOf(ZantoPageRouter::Screen screen)
{
    switch (screen) {
    case ZantoPageRouter::Screen::MsgDetail:
        return u"ZantoMsgDetailViewController"_s;
    case ZantoPageRouter::Screen::WebPage:
        return u"ZantoBaseWebViewController"_s;
    case ZantoPageRouter::Screen::Logs:
        return u"ZantoLogsViewController"_s;
    }
    return QString();
}

QString describe(const ViewController *vc)
{
    return vc ? vc->description() : u"(null)"_s;
}

// The navigation stack `screen` presents, if it presents one.
NavigationController *presentedStack(ViewController *screen)
{
    // Null when the screen is null, presents nothing, or presents something that is not a
    // NavigationController.
    return screen ? qobject_cast<NavigationController *>(screen->presentedViewController()) : nullptr;
}

// What a tapped link opens: sheets and alerts on the key window, mail and
// phone through the desktop, web pages on the component's topmost screen.
class LinkTapScreens final : public ZantoLinkTapScreens
{
public:
    // done receives 0 for the action and 1 for cancel; a null done is never called.
    void showActionSheet(const QString &title, const QString &actionTitle, const QString &cancelTitle,
                         std::function<void(qint64 buttonIndex)> done) override
    {
        // Alerts belong to the key window and delete themselves when answered.
        auto *sheet = new ZantoPlatform::AlertController(nullptr, title, QString(),
                                                         ZantoPlatform::AlertController::Style::ActionSheet);
        sheet->addAction(actionTitle, ZantoPlatform::AlertAction::Style::Default, [done] {
            if (done)
                done(0);
        });
        sheet->addAction(cancelTitle, ZantoPlatform::AlertAction::Style::Cancel, [done] {
            if (done)
                done(1);
        });
        sheet->present();
    }

    // The controller argument is unused. Returns false when the application reports it cannot open
    // the address, leaving the caller to handle it.
    bool presentMailComposer(QObject *, const QUrl &mailto) override
    {
        // No composer of our own: the desktop's mail program takes it.
        ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
        if (!app->canOpenURL(mailto))
            return false;
        app->openURL(mailto);
        return true;
    }

    void showAlert(const QString &title, const QString &message, const QString &buttonTitle) override
    {
        auto *alert = new ZantoPlatform::AlertController(nullptr, title, message);
        alert->addAction(buttonTitle, ZantoPlatform::AlertAction::Style::Cancel);
        alert->present();
    }

    // Opened without a canOpenURL check, unlike mail.
    void openPhoneUrl(const QUrl &tel) override { ZantoPlatform::Application::shared()->openURL(tel); }

    void pushWebPage(QObject *controller, const QUrl &url) override
    {
        // A controller that is not a ViewController falls back to the topmost screen of the key
        // window.
        auto *screen = qobject_cast<ViewController *>(controller);
        if (!screen)
            screen = ZantoPageRouter::topmostViewController();
        NavigationController *nav = screen ? screen->navigationController() : nullptr;
        if (!nav) {
            ZLOG_WARN(u"no navigation to open the web page in"_s);
            return;
        }
        // The creator is looked up directly rather than through create(), so a missing creator
        // logs only the warning below. The page hides its right button, and the link's address is
        // passed with trustFirstAddress false and untrusted true.
        ViewController *page = ZantoPageRouter::hasScreenCreator(ZantoPageRouter::Screen::WebPage)
                                   ? creators().value(int(ZantoPageRouter::Screen::WebPage))(
                                       {{u"url"_s, url.toString()}, {u"hideRightButton"_s, true},
                                        // a peer chose the link: nothing it shows is trusted
                                        {u"trustFirstAddress"_s, false}, {u"untrusted"_s, true}})
                                   : nullptr;
        if (!page) {
            ZLOG_WARN(u"ZantoBaseWebViewController is not available: the web page is not opened"_s);
            return;
        }
        // Pushed, animated, onto the stack of the screen the tap came from.
        nav->pushViewController(page, true);
    }
};

} // namespace

ZantoPageRouter::ZantoPageRouter() = default;

ZantoPageRouter::~ZantoPageRouter() = default;

void ZantoPageRouter::setScreenCreator(Screen screen, Creator creator)
{
    if (creator)
        creators().insert(int(screen), std::move(creator));
    else
        creators().remove(int(screen));
}

bool ZantoPageRouter::hasScreenCreator(Screen screen)
{
    return creators().contains(int(screen));
}

void ZantoPageRouter::install()
{
    // The hooks receive shared instances; this router object is separate from any the caller made.
    ZantoSessionUiHooks::setPageOpeners(std::make_shared<ZantoPageRouter>());
    ZantoSessionUiHooks::setLinkTapScreens(std::make_shared<LinkTapScreens>());
    ZantoSessionUiHooks::setLocalNotificationPresenter(
        [](const QString &title, const QString &body, const QVariantMap &userInfo) {
            // Logged always; a tray message where the desktop has a tray.
            ZantoPlatform::Application::shared()->presentLocalNotification(title, body, userInfo);
        });
    ZantoScreenRoutes::setShared(std::make_shared<ZantoScreenRouter>());
    // A second tap pushes no second screen of the same conversation or page.
    ZantoPlatform::ScreenTarget::setResolver([](const ViewController *screen) -> QString {
        // Keys: "user/" plus the user id for a single chat, "group/" plus the group id for a group
        // chat, and the URL for a web page. Other screens give an empty key. Example: a chat with
        // groupId "g1" resolves to "group/g1".
        if (const auto *chat = qobject_cast<const ZantoChatViewController *>(screen))
            return chat->groupId().isEmpty() ? u"user/"_s + chat->toQevUserId() : u"group/"_s + chat->groupId();
        if (const auto *page = qobject_cast<const ZantoBaseWebViewController *>(screen))
            return page->url();
        return {};
    });
    setScreenCreator(Screen::Logs, [](const QVariantMap &properties) {
        auto page = ViewController::make<ZantoLogsViewController>();
        // isCheckAll is true when the property is absent.
        page->setIsCheckAll(properties.value(u"isCheckAll"_s, true).toBool());
        // Ownership leaves the unique pointer; whoever places the page must adopt it.
        return static_cast<ViewController *>(page.release());
    });
    setScreenCreator(Screen::MsgDetail, [](const QVariantMap &properties) {
        auto page = ViewController::make<ZantoMsgDetailViewController>();
        // Missing properties default to false, 0 or empty text.
        page->setShowPageView(properties.value(u"showPageView"_s, false).toBool());
        page->setViewHeight(properties.value(u"viewHeight"_s, 0).toDouble());
        page->setMsgTypeTitle(properties.value(u"msgTypeTitle"_s).toString());
        page->setChannelId(properties.value(u"channelId"_s, 0).toLongLong());
        page->setSessionType(properties.value(u"sessionType"_s, 0).toLongLong());
        return static_cast<ViewController *>(page.release());
    });
    // A conversation with no list under it makes one on back: the list of
    // the conversation's session, presented as the conversation was.
    ZantoChatViewController::setChatListCreator([](ZantoChatViewController *chat) -> ViewController * {
        auto list = ViewController::make<ZantoChatListViewController>();
        // The list is marked as presented exactly when the conversation was.
        list->setIsPresent(chat->isPresent());
        const QString uid = ZantoSocketServer::sharedSocketServer()->qevUserId();
        // Looked up by the current user id and the chat id. Without a row or a session, the list
        // keeps its default title and type.
        const ZantoChatListDataPtr row = ZantoChatListDataMng::sharedChatListDataMng()->getChatList(uid, chat->chatId());
        if (row) {
            const ZantoSessionDataPtr session = ZantoSessionDataMng::sharedSessionDataMng()->getSession(
                uid, ZantoSessionDataMng::getSessionId(uid, row->sessionType));
            if (session) {
                list->setSessionTitle(session->sessionTitle);
                list->setSessionType(session->sessionType);
            }
        }
        return list.release();
    });
}

void ZantoPageRouter::installWebPage()
{
    setScreenCreator(Screen::WebPage, [](const QVariantMap &properties) {
        auto page = ViewController::make<ZantoBaseWebViewController>();
        page->setUrl(properties.value(u"url"_s).toString());
        if (properties.contains(u"headParams"_s))
            page->setHeadParams(properties.value(u"headParams"_s).toMap());
        page->setHideNavigationBar(properties.value(u"hideNavigationBar"_s, false).toBool());
        page->setHideRightButton(properties.value(u"hideRightButton"_s, true).toBool());
        // trustFirstAddress defaults to true here, while link taps pass false.
        page->setTrustFirstAddress(properties.value(u"trustFirstAddress"_s, true).toBool());
        // untrusted is only ever set to true here, never cleared.
        if (properties.value(u"untrusted"_s, false).toBool())
            page->setUntrusted(true);
        return static_cast<ViewController *>(page.release());
    });
}

ViewController *ZantoPageRouter::topmostViewController()
{
    // Starts from the key window's root; the result is null when the key window is not a Window.
    auto *window = qobject_cast<ZantoPlatform::Window *>(ZantoPlatform::Application::shared()->keyWindow());
    ViewController *top = window ? window->rootViewController() : nullptr;
    while (top) {
        // Presented screens are followed first; the presented != top test stops a screen that
        // reports itself.
        if (ViewController *presented = top->presentedViewController(); presented && presented != top) {
            top = presented;
            continue;
        }
        // Then a navigation's top screen; the loop ends at the first screen that neither presents
        // another nor is a navigation with a top.
        if (auto *nav = qobject_cast<NavigationController *>(top); nav && nav->topViewController()) {
            top = nav->topViewController();
            continue;
        }
        break;
    }
    return top;
}

ZantoSocketServer *ZantoPageRouter::session()
{
    return ZantoSocketServer::sharedSocketServer();
}

ViewController *ZantoPageRouter::create(Screen screen, const QVariantMap &properties)
{
    // An unknown screen yields an empty Creator, so vc stays null and the warning names the
    // screen.
    const Creator creator = creators().value(int(screen));
    ViewController *vc = creator ? creator(properties) : nullptr;
    if (!vc)
        ZLOG_WARN(u"%1 is not available: the page is not opened"_s.arg(nameOf(screen)));
    return vc;
}

ViewController *ZantoPageRouter::createListPage(qint64 sessionType, const QString &sessionTitle,
                                                const QString &sessionTypeId, std::optional<double> embeddedHeight)
{
    // Type 5 builds a chat list directly, bypassing the creators table. Any other type goes
    // through the MsgDetail creator and is null when none is registered.
    if (sessionType == 5) {
        // Handed to the caller, who gives it an owner.
        ZantoChatListViewController *list = ViewController::make<ZantoChatListViewController>().release();
        // Only an embedded page gets the page-view mode and the height.
        if (embeddedHeight) {
            list->setShowPageView(true);
            list->setViewHeight(*embeddedHeight);
        }
        list->setSessionTitle(sessionTitle);
        list->setSessionType(5);
        return list;
    }
    QVariantMap properties;
    if (embeddedHeight) {
        properties.insert(u"showPageView"_s, true);
        properties.insert(u"viewHeight"_s, *embeddedHeight);
    }
    properties.insert(u"msgTypeTitle"_s, sessionTitle);
    // The type id is parsed as an integer; text that is not a number gives 0.
    properties.insert(u"channelId"_s, sessionTypeId.toLongLong());
    properties.insert(u"sessionType"_s, sessionType);
    return create(Screen::MsgDetail, properties);
}

ViewController *ZantoPageRouter::getMessagePageView(ViewController *host, const QString &sessionTitle,
                                                    qint64 sessionType, const QString &sessionTypeId,
                                                    double viewHeight)
{
    if (!host) {
        ZLOG_WARN(u"no host screen to embed the page in"_s);
        return nullptr;
    }
    // If the remembered host already embeds a page of this session type, that page is refreshed
    // and returned instead of adding a second one.
    if (ViewController *page = refreshMessagePageView(host, sessionType))
        return page;
    ViewController *page = createListPage(sessionType, sessionTitle, sessionTypeId, viewHeight);
    if (!page)
        return nullptr;
    // The page becomes a child of the host. The host is then recorded as fromViewController, so
    // later calls for the same host find this page.
    host->addChildViewController(page);
    initAppInfo(host);
    session()->setFromViewController(host);
    return page;
}

ViewController *ZantoPageRouter::refreshMessagePageView(ViewController *host, qint64 sessionType)
{
    // Only the remembered host is asked; another host embeds a page of its
    // own and the previous host keeps its page untouched.
    if (!host || session()->fromViewController() != host)
        return nullptr;
    const QList<ViewController *> children = host->childViewControllers();
    for (ViewController *child : children) {
        // Each child is checked in turn; the first ZantoEmbeddedPage of a matching type is
        // refreshed, and pages of other types are skipped.
        auto *page = dynamic_cast<ZantoEmbeddedPage *>(child);
        if (page && page->sessionType() == sessionType) {
            page->refreshData();
            return child;
        }
    }
    return nullptr;
}

QWidget *ZantoPageRouter::pageView(ViewController *page, std::optional<double> viewHeight)
{
    if (!page)
        return nullptr;
    QWidget *view = page->view();
    // The height is applied only when one is given.
    if (viewHeight)
        ZantoStyleUtil::setViewHeight(view, *viewHeight);
    return view;
}

void ZantoPageRouter::gotoMessagePage(ViewController *screen, const QString &sessionTitle, qint64 sessionType,
                                      const QString &sessionTypeId)
{
    // Presented without an embedded height; a failed presentation destroys the page inside
    // presentViewController.
    if (ViewController *page = createListPage(sessionType, sessionTitle, sessionTypeId, std::nullopt)) {
        initAppInfo(screen);
        presentViewController(screen, page);
    }
    // A presented list lives beside the embedded one: the host that still
    // embeds a page is remembered, and its content changes still reported.
    if (!embedsPage(qobject_cast<ViewController *>(session()->fromViewController())))
        session()->setFromViewController(nullptr);
}

bool ZantoPageRouter::embedsPage(ViewController *host)
{
    if (!host)
        return false;
    const QList<ViewController *> children = host->childViewControllers();
    return std::any_of(children.begin(), children.end(),
                       [](ViewController *child) { return dynamic_cast<ZantoEmbeddedPage *>(child) != nullptr; });
}

void ZantoPageRouter::gotoSingleChatPage(ViewController *screen, const QString &toQevUserId,
                                         const QString &toNickName, const QString &logoUrl, bool present)
{
    // An empty id is logged at debug level and nothing is opened.
    if (toQevUserId.isEmpty()) {
        ZLOG_DEBUG(u"toQevUserId 不能为空"_s);
        return;
    }
    // Adopted by openChat on every path.
    openChat(screen, ZantoScreenRouter().singleChatScreen(toQevUserId, toNickName, logoUrl).release(), present);
}

void ZantoPageRouter::gotoGroupChatPage(ViewController *screen, const QString &qevGroupId,
                                        const QString &groupName, const QString &logoUrl, bool present)
{
    if (qevGroupId.isEmpty()) {
        ZLOG_DEBUG(u"qevGroupId 不能为空"_s);
        return;
    }
    // Adopted by openChat on every path.
    ZantoChatViewController *chat = ViewController::make<ZantoChatViewController>().release();
    chat->setTagCode(u"groupChat"_s);
    chat->setGroupId(qevGroupId);
    chat->setToNickName(groupName);
    chat->setLogoUrl(logoUrl);
    openChat(screen, chat, present);
}

void ZantoPageRouter::openChat(ViewController *screen, ViewController *chat, bool present)
{
    // A presented chat goes through gotoChatPage; any other chat is pushed.
    if (present) {
        gotoChatPage(screen, chat);
        return;
    }
    // Only pushed conversations get setCustomBackType(1).
    if (auto *chatScreen = qobject_cast<ZantoChatViewController *>(chat))
        chatScreen->setCustomBackType(1);
    NavigationController *nav = screen ? screen->navigationController() : nullptr;
    if (!nav) {
        ZLOG_WARN(u"no navigation to push the conversation onto"_s);
        // No one adopted the chat, so it is destroyed here.
        ViewController::destroy(chat);
        return;
    }
    nav->pushViewController(chat, true);
}

void ZantoPageRouter::gotoChatPage(ViewController *screen, ViewController *chatScreen)
{
    if (!chatScreen)
        return;
    if (!screen) {
        ZLOG_WARN(u"no screen to show the conversation from"_s);
        ViewController::destroy(chatScreen);
        return;
    }
    // When the screen already presents a navigation with a top, the conversation goes to that
    // stack through backToChatPage instead of a second presented stack.
    if (NavigationController *stack = presentedStack(screen); stack && stack->topViewController()) {
        ZantoCommonUtilUI::backToChatPage(stack->topViewController(), chatScreen, true);
        return;
    }
    // A screen that presents a non-navigation cannot present another, so the chat is dropped.
    if (screen->presentedViewController()) {
        ZLOG_WARN(u"%1 already presents a screen that is no navigation"_s.arg(describe(screen)));
        ViewController::destroy(chatScreen);
        return;
    }
    initAppInfo(screen);
    // The chat is wrapped in a new stack, which jumpToController presents from the screen.
    ViewController *nav = getNavController(chatScreen);
    ZantoCommonUtilUI::jumpToController(screen, chatScreen, qobject_cast<NavigationController *>(nav), true);
}

ViewController *ZantoPageRouter::getNavController(ViewController *root)
{
    // The root is marked as presented before the stack is built around it.
    if (auto *base = qobject_cast<ZantoBaseViewController *>(root))
        base->setIsPresent(true);
    // Handed to the caller, who presents it.
    ZantoBaseNavigationController *nav = ViewController::make<ZantoBaseNavigationController>(root).release();
    ZantoCompatibilityUtil::setNavigationControllerStyle(nav);
    ZantoStyleUtil::setNavigationBarStyle(nav->navigationBar());
    // Stacks that were destroyed have null QPointers and are pruned before the new one is
    // recorded.
    m_presentedStacks.removeAll(nullptr);
    m_presentedStacks.append(nav);
    return nav;
}

void ZantoPageRouter::presentViewController(ViewController *toShow)
{
    // Uses the remembered host; with none, the screen is destroyed.
    ViewController *host = qobject_cast<ViewController *>(session()->fromViewController());
    if (!host) {
        ZLOG_DEBUG(u"fromViewController is nil"_s);
        ViewController::destroy(toShow);
        return;
    }
    presentViewController(host, toShow);
}

void ZantoPageRouter::presentViewController(ViewController *screen, ViewController *toShow)
{
    if (!toShow)
        return;
    if (!screen) {
        ZLOG_WARN(u"no screen to show %1 from"_s.arg(describe(toShow)));
        ViewController::destroy(toShow);
        return;
    }
    if (NavigationController *stack = presentedStack(screen); stack && stack->topViewController()) {
        // Back to a screen of the same class when the stack holds one.
        if (ZantoCommonUtilUI::backToClass(stack->topViewController(), *toShow->metaObject(), true))
            ViewController::destroy(toShow);
        else
            stack->pushViewController(toShow, true);
        return;
    }
    if (screen->presentedViewController()) {
        ZLOG_WARN(u"%1 already presents a screen that is no navigation"_s.arg(describe(screen)));
        ViewController::destroy(toShow);
        return;
    }
    ViewController *nav = getNavController(toShow);
    ZantoCommonUtilUI::jumpToController(screen, toShow, qobject_cast<NavigationController *>(nav), true);
}

bool ZantoPageRouter::popViewController(ViewController *screen)
{
    ViewController *presented = screen ? screen->presentedViewController() : nullptr;
    if (!presented)
        return false;
    auto *stack = qobject_cast<NavigationController *>(presented);
    // A presented screen that is not a navigation counts as one. Example: a stack of 3 pops to 2,
    // while a stack of 1 or a plain screen is dismissed whole.
    const qsizetype count = stack ? stack->viewControllers().size() : 1;
    // An empty stack closes nothing and returns false.
    if (count == 0)
        return false;
    if (count == 1)
        dismissViewController(screen, true);
    else
        stack->popViewController(true);
    return true;
}

void ZantoPageRouter::dismissViewController(ViewController *screen, bool animated)
{
    if (!screen)
        return;
    // A screen that presents nothing and is presented by nothing has no
    // stack to close, and the host is told of no closing.
    if (!screen->presentedViewController() && !screen->presentingViewController()) {
        // Nothing presented in either direction: logged, with no dismissal and no host callback.
        ZLOG_DEBUG(u"dismissViewController: %1 shows no presented stack"_s.arg(describe(screen)));
        return;
    }
    ZLOG_DEBUG(u"dismissViewController start from=%1,animated=%2"_s.arg(describe(screen), QString::number(animated)));
    // The recorded host screen (not the closing root screen, whose own
    // navigation goes with the stack) gets its hidden bar back.
    const QPointer<ViewController> barScreen = m_appInfoScreen ? m_appInfoScreen : QPointer<ViewController>(screen);
    screen->dismissViewController(animated, [barScreen] {
        ZLOG_DEBUG(u"dismissViewController end"_s);
        ZantoSocketServer *server = session();
        const qint64 style = server->statusBarStyle();
        // The saved style is re-applied unless it is StatusBarStyleDarkContent.
        if (style != ZantoPlatform::Application::StatusBarStyleDarkContent)
            ZantoPlatform::Application::shared()->setStatusBarStyle(int(style), false);
        // The bar is hidden again only when it was hidden when initAppInfo ran.
        if (server->navigationBarHidden() && barScreen) {
            if (NavigationController *nav = barScreen->navigationController())
                nav->setNavigationBarHidden(true, false);
        }
        // The host's listener, if one is set, receives exitSDKSuccess.
        if (ZantoSocketServerDelegate *delegate = server->hostListeners())
            delegate->exitSDKSuccess();
    });
}

void ZantoPageRouter::closePresentedPages()
{
    m_presentedStacks.removeAll(nullptr);
    // Iterates a copy, so changes to the member list during dismissal do not disturb the loop.
    const QList<QPointer<ViewController>> stacks = m_presentedStacks;
    for (const QPointer<ViewController> &stack : stacks) {
        // Dismissed from the screen that presents it, which closes whatever
        // is presented above it too.
        if (ViewController *presenter = stack ? stack->presentingViewController() : nullptr)
            dismissViewController(presenter, false);
    }
}

void ZantoPageRouter::closeUserWindows()
{
    ZantoPlatform::UserWindows::closeAll();
}

void ZantoPageRouter::gotoWebviewPage(ViewController *screen, const QString &linkUrl, const QVariantMap &params,
                                      const std::optional<QVariantMap> &headParams)
{
    QVariantMap properties{{u"url"_s, linkUrl}};
    if (headParams)
        properties.insert(u"headParams"_s, *headParams);
    // Only hideNavigationBar and hideRightButton are taken from params, defaulting to false and
    // true; other keys are ignored.
    properties.insert(u"hideNavigationBar"_s, params.value(u"hideNavigationBar"_s, false).toBool());
    properties.insert(u"hideRightButton"_s, params.value(u"hideRightButton"_s, true).toBool());
    ViewController *page = create(Screen::WebPage, properties);
    if (!page)
        return;
    initAppInfo(screen);
    presentViewController(screen, page);
}

void ZantoPageRouter::gotoLogPage(ViewController *screen)
{
    // Presented with isCheckAll set; nothing happens when no Logs creator is registered.
    ViewController *page = create(Screen::Logs, {{u"isCheckAll"_s, true}});
    if (!page)
        return;
    initAppInfo(screen);
    presentViewController(screen, page);
}

void ZantoPageRouter::initAppInfo(ViewController *screen)
{
    NavigationController *nav = screen ? screen->navigationController() : nullptr;
    ZantoSocketServer *server = session();
    // A screen without a navigation counts as having its bar shown.
    server->setNavigationBarHidden(nav && nav->isNavigationBarHidden());
    server->setStatusBarStyle(ZantoPlatform::Application::shared()->statusBarStyle());
    // Remembered so the dismissal completion can restore this screen's bar.
    m_appInfoScreen = screen;
}
