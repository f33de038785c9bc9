#pragma once

#include "Engine/ZantoPageOpeners.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <functional>

class ZantoSocketServer;

// The page openers of the session service: creates the component's screens
// and shows them embedded in a host screen, presented whole in a drag-back
// navigation controller, or pushed onto the host's navigation.
//
// Screens of layers that may still be missing (the channel message list,
// the web page, the log list) come from creators registered with
// setScreenCreator(); without one the router logs and opens nothing.
class ZantoPageRouter : public ZantoPageOpeners
{
public:
    enum class Screen {
        // Properties: "showPageView" and "viewHeight" (embedded only),
        // "msgTypeTitle", "channelId" (qint64), "sessionType" (qint64).
        MsgDetail,
        // "url", "headParams" (only when given), "hideNavigationBar",
        // "hideRightButton".
        WebPage,
        // "isCheckAll".
        Logs,
    };
    // Answers a new, unowned screen (or null); the router adopts it.
    using Creator = std::function<ViewController *(const QVariantMap &properties)>;

    ZantoPageRouter();
    ~ZantoPageRouter() override;

    static void setScreenCreator(Screen screen, Creator creator);
    static bool hasScreenCreator(Screen screen);

    // Registers the screens the engine opens: this router, the link-tap
    // screens and the local-notification presenter; and the screens' routes
    // to one another (ZantoScreenRoutes, the conversation's profile opener
    // and list creator), and what its screens show (ScreenTarget). Runs when
    // the shared library loads; tests call it themselves. Creates no object
    // that needs the application.
    static void install();
    // Registers the web page screen as the WebPage creator (the shared
    // library does at load; tests without a web engine leave it out).
    static void installWebPage();

    // The component's topmost screen on the key window (null without one).
    static ViewController *topmostViewController();

    ViewController *getMessagePageView(ViewController *host, const QString &sessionTitle, qint64 sessionType,
                                       const QString &sessionTypeId, double viewHeight) override;
    ViewController *refreshMessagePageView(ViewController *host, qint64 sessionType) override;
    QWidget *pageView(ViewController *page, std::optional<double> viewHeight) override;
    void gotoMessagePage(ViewController *screen, const QString &sessionTitle, qint64 sessionType,
                         const QString &sessionTypeId) override;
    void gotoSingleChatPage(ViewController *screen, const QString &toQevUserId, const QString &toNickName,
                            const QString &logoUrl, bool present) override;
    void gotoGroupChatPage(ViewController *screen, const QString &qevGroupId, const QString &groupName,
                           const QString &logoUrl, bool present) override;
    void gotoChatPage(ViewController *screen, ViewController *chatScreen) override;
    ViewController *getNavController(ViewController *root) override;
    void presentViewController(ViewController *toShow) override;
    void presentViewController(ViewController *screen, ViewController *toShow) override;
    bool popViewController(ViewController *screen) override;
    void dismissViewController(ViewController *screen, bool animated) override;
    void closePresentedPages() override;
    void closeUserWindows() override;
    void gotoWebviewPage(ViewController *screen, const QString &linkUrl, const QVariantMap &params,
                         const std::optional<QVariantMap> &headParams) override;
    void gotoLogPage(ViewController *screen) override;
    void initAppInfo(ViewController *screen) override;

private:
    static ViewController *create(Screen screen, const QVariantMap &properties);
    ViewController *createListPage(qint64 sessionType, const QString &sessionTitle, const QString &sessionTypeId,
                                   std::optional<double> embeddedHeight);
    void openChat(ViewController *screen, ViewController *chat, bool present);
    // Whether `host` holds an embedded list page.
    static bool embedsPage(ViewController *host);
    static ZantoSocketServer *session();

    // The host screen whose bars initAppInfo recorded: the hidden bar is
    // put back on its navigation when the component's stack closes.
    QPointer<ViewController> m_appInfoScreen;
    // Every navigation made to be presented (pruned as they go).
    QList<QPointer<ViewController>> m_presentedStacks;
};
