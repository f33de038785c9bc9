#pragma once

#include "Pages/VwScrollableTabBar.h"
#include "Pages/VwScrollableTabBarDelegate.h"
#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoWebBridge.h"
#include "Pages/ZantoWebEnvironment.h"
#include "Pages/ZantoWebPage.h"
#include "Pages/ZantoWebProgressView.h"
#include "Pages/ZantoWebTrust.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class QShortcut;
class QTimer;
class QWebChannel;
class QWebEngineProfile;
#include <QtWebEngineWidgets/QWebEngineView>
class QWidget;
class QxPhotoBrowser;
class VwScrollableTabBar;
class ZantoWebBarButtons;
class ZantoWebBridgeDispatcher;
class ZantoWebGesture;
class ZantoWebMorePanel;
class ZantoWebNotice;
class ZantoWebPage;
class ZantoWebProgressView;
class ZantoWebRequestInterceptor;
struct ZantoParamConfig;
struct ZantoWebBridgeAction;

namespace ZantoPlatform {
class BarButtonItem;
class Button;
} // namespace ZantoPlatform

// One web page inside the component's navigation: the page under the bar,
// a progress bar, back/close on the left, "more" or a page-defined quick
// button on the right, optionally a row of tabs. Pages talk to it through
// the script bridge (window.webkit.messageHandlers.<name>.postMessage).
//
// Creating the screen builds its page (and so starts the web engine on the
// first screen): openers create it when they show it.
// Trust: only the main frame's messages count, and only from the document it
// holds now; chat and navigation actions, and the host's extra headers, are
// for trusted pages only: the exact addresses the host application itself
// asked for (and where the server redirected that load), and the platform's
// API and page origins. The upload file domain, peers' links and notice
// links are never trusted. A document's trust comes from the navigation that
// committed it and is kept (ZantoWebTrust holds the record; the screen keeps
// none); links that open a new window open a new screen on the same
// navigation.
class ZantoBaseWebViewController : public ZantoBaseViewController, public VwScrollableTabBarDelegate
{
    Q_OBJECT
public:
    // What the screen reads of the session, and its chat and outside
    // openers (ZantoWebEnvironment); tests give their own.
    using Environment = ZantoWebEnvironment;
    using EnvironmentProvider = ZantoWebEnvironment::Provider;
    static void setEnvironmentProvider(EnvironmentProvider provider) { ZantoWebEnvironment::setProvider(std::move(provider)); }
    static Environment environment() { return ZantoWebEnvironment::current(); }
    using ChatOpener = ZantoWebEnvironment::ChatOpener;
    static void setChatOpener(ChatOpener opener) { ZantoWebEnvironment::setChatOpener(std::move(opener)); }
    using ExternalOpener = ZantoWebEnvironment::ExternalOpener;
    static void setExternalOpener(ExternalOpener opener) { ZantoWebEnvironment::setExternalOpener(std::move(opener)); }

    // How long a first load and a tab load may take before they count as
    // failed (10 s and 60 s); tests shorten them.
    static void setLoadTimeouts(int firstLoadMs, int tabLoadMs);

    static const QStringList &scriptMessageNames();
    // The "more" panel's arithmetic: scale, item width, panel height.
    struct MoreGeometry
    {
        double scale = 1;
        double itemWidth = 71;
        double panelHeight = 174;
    };
    static MoreGeometry moreGeometry(const QSizeF &screen, bool isPad, double statusBarHeight);
    // The user agent of the runtime parameters joined with `defaultAgent`.
    static QString composeUserAgent(const QString &defaultAgent, const Environment &environment);
    // The first address as loaded: "http://" before an address without scheme.
    static QString normalizedUrl(const QString &url);
    // A plain (optionally dotted) function name.
    static bool isPlainFunctionName(const QString &name) { return ZantoBridgeBody::isPlainFunctionName(name); }

    ZantoBaseWebViewController();
    ~ZantoBaseWebViewController() override;

    // --- properties set by openers before showing ---
    QVariantList tabItemList() const { return m_tabItemList; }
    void setTabItemList(const QVariantList &list) { m_tabItemList = list; }
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QVariantMap headParams() const { return m_headParams; }
    void setHeadParams(const QVariantMap &params) { m_headParams = params; }
    bool disableScalesPageToFit() const { return m_disableScalesPageToFit; }
    void setDisableScalesPageToFit(bool disable) { m_disableScalesPageToFit = disable; }
    bool hideRightButton() const { return m_hideRightButton; }
    void setHideRightButton(bool hide) { m_hideRightButton = hide; }
    QString webpageUrl() const { return m_webpageUrl; }
    bool isHideNavigationBar() const { return m_hideNavigationBar; }
    void setHideNavigationBar(bool hide) { m_hideNavigationBar = hide; }
    bool isTabBarItem() const { return m_isTabBarItem; }
    void setIsTabBarItem(bool item) { m_isTabBarItem = item; }
    // False when the first address is not the host application's own choice
    // (a peer's link, a notice, a page's navigateTo): it gets no trust.
    void setTrustFirstAddress(bool trust) { m_trustFirstAddress = trust; }
    bool trustsFirstAddress() const { return m_trustFirstAddress; }
    // A link a peer sent: nothing in this screen is trusted, whatever it
    // leads to (not even the platform's own origins): no header sets, no
    // chat or navigation actions, and the same for windows it opens.
    // Its page then keeps its web data apart from the user's trusted screens.
    void setUntrusted(bool untrusted);
    bool isUntrusted() const { return m_untrusted; }
    // Whether the page may use the chat and navigation actions.
    bool isTrustedPage() const;

    QWebEngineView *webView() const { return m_webView; }
    ZantoWebPage *page() const { return m_page; }
    VwScrollableTabBar *tabBar() const { return m_tabBar; }
    ZantoWebProgressView *progressView() const { return m_progressView; }

    // --- state for owners and tests ---
    bool isCustomReturn() const { return m_isCustomReturn; }
    bool showMoreBarButton() const;
    bool showQuickBarButton() const;
    bool failureLoaded() const { return m_failureLoaded; }
    bool isClosing() const { return m_windowCloseing; }
    // What the screen tells over its page (a page's script dialog, a page
    // changed by its window): shown now, and its frame.
    bool isNoticeShown() const;
    QWidget *noticeView() const;
    // The page shows something full screen.
    bool isFullScreen() const { return m_fullScreen; }
    bool closeButtonShown() const;
    QString quickButtonCallBack() const;
    ZantoPlatform::Button *quickButton() const;
    ZantoPlatform::Button *moreButton() const;
    QWidget *moreView() const;
    QWidget *maskMoreView() const;
    // The dimming layer's current alpha (0 to 0.4 while the panel shows).
    double maskMoreAlpha() const;
    QxPhotoBrowser *lastPhotoBrowser() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void showNavigationBar(bool animated) override;

    void webBackButtonClick();
    // Esc and Alt+Left: close the screen's notice, leave full screen, or go
    // back in the page's history first, as its back button.
    bool backKeyPressed() override;
    Q_INVOKABLE void doBackButtonClickSel(QObject *sender);
    void gotoBackPage(int type);
    void gotoBackPageNormal(int type);
    void closeButtonClick();
    void closeWindow(bool animated);
    void moreButtonClick();
    void showMoreView();
    void moreItemButtonClick(int tag);
    void moreWindow();
    void quickButtonClick();
    void viewImages(const QStringList &urls, qint64 index);
    // reason 2: the output device went away.
    void audioRouteChangeListenerCallback(int reason);
    void beginFullScreen();
    void endFullScreen();
    // Tells the page to leave full screen and puts its view back; false
    // when it shows nothing full screen.
    bool exitFullScreen();
    void registerNotification();
    void unRegisterNotification();

    void scrollableTabBar(VwScrollableTabBar *tabBar, int index) override;

protected:
    void dealloc() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initSubviews(QWebEngineProfile *profile);
    void usePageProfile(QWebEngineProfile *profile);
    void showWebView();
    void initUrlParams();
    void initNavigationBarButton();
    void reloadLeftBarButton();
    void reloadRightBarButton(bool reset);
    void load(const QString &url, bool firstLoad);
    void layoutPage();
    bool decidePolicy(const QUrl &url, int type, bool isMainFrame);
    void loadFinished(bool ok, const QString &error);
    void evaluateSdkGoBack(bool fromPolicy, int type);
    void openExternally(const QUrl &url);
    void applyTrust();
    bool decideRedirect(const QUrl &url);
    void refresh();
    void documentCreated(const ZantoWebTrust::DocumentFacts &facts);
    void documentChanged();
    void receiveBridgeMessage(const ZantoWebBridge::Message &message);
    void perform(const ZantoWebBridgeAction &action);
    QWebEnginePage *openWindow();
    // A window this page opened is still there.
    bool hasOpenWindow() const;

    QVariantList m_tabItemList;
    QString m_url;
    QVariantMap m_headParams;
    bool m_disableScalesPageToFit = false;
    bool m_hideRightButton = false;
    QString m_webpageUrl;
    bool m_hideNavigationBar = false;
    bool m_isTabBarItem = false;
    bool m_trustFirstAddress = true;
    // The page's trust record, shared with its request interceptor.
    std::shared_ptr<ZantoWebTrust> m_trust;
    std::unique_ptr<ZantoWebBridgeDispatcher> m_dispatcher;
    bool m_untrusted = false;
    // The load the screen itself started, until its navigation begins.
    QUrl m_hostLoad;
    // Opened as a page's new window: its first address is loaded by the
    // screen, without header sets (the engine does not name the opener).
    bool m_openedAsWindow = false;
    bool m_windowLoaded = false;
    bool m_mayGrantHeaders = true;
    // A redirect to an untrusted page is loaded afresh, without the headers
    // the redirected request carried; its cancelled navigation is no failure.
    QUrl m_restartedRedirect;
    // A user's click or key on the page allows one screen or outside open.
    QPointer<ZantoWebGesture> m_gesture;
    bool m_settingUpTabs = false;
    // The document whose quick button the bar shows.
    QString m_quickDocument;
    QPointer<QTimer> m_loadTimer;
    int m_topOffset = 0;

    QPointer<VwScrollableTabBar> m_tabBar;
    QPointer<QWebEngineView> m_webView;
    QPointer<ZantoWebPage> m_page;
    QPointer<QWebChannel> m_channel;
    QPointer<ZantoWebBridge> m_bridge;
    QPointer<ZantoWebRequestInterceptor> m_interceptor;
    QPointer<ZantoWebProgressView> m_progressView;
    int m_backType = 0;
    QPointer<ZantoWebMorePanel> m_morePanel;
    QStringList m_scriptMessages;
    bool m_windowCloseing = false;
    bool m_failureLoaded = false;
    bool m_isCustomReturn = false;
    // The bar's buttons, once built; "more" as the first address says until then.
    QPointer<ZantoWebBarButtons> m_bar;
    bool m_showMorekBarButton = false;
    bool m_messagesRegistered = false;
    QPointer<QxPhotoBrowser> m_photoBrowser;
    QPointer<ZantoWebNotice> m_notice;
    bool m_fullScreen = false;
    QPointer<QShortcut> m_fullScreenEscape;
    // The screens of the windows this page opened (each one's own page).
    QList<QPointer<ZantoBaseWebViewController>> m_windows;
    // A navigation not the screen's came while one of them was there.
    bool m_changedByWindow = false;
};
