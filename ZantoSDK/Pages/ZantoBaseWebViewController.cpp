#include "Pages/ZantoBaseWebViewController.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Pages/VwScrollableTabBar.h"
#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoWebBarButtons.h"
#include "Pages/ZantoWebBridge.h"
#include "Pages/ZantoWebBridgeDispatcher.h"
#include "Pages/ZantoWebEngine.h"
#include "Pages/ZantoWebGesture.h"
#include "Pages/ZantoWebMorePanel.h"
#include "Pages/ZantoWebNotice.h"
#include "Pages/ZantoWebPage.h"
#include "Pages/ZantoWebProgressView.h"
#include "Pages/ZantoWebRequestInterceptor.h"
#include "Pages/ZantoWebTrust.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/AudioSession.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/NavigationController.h"
#include "Widgets/QxPhoto.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineFullScreenRequest>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;
using ZantoPlatform::NavigationController;
using ZantoPlatform::ViewController;

namespace {

int g_firstLoadTimeoutMs = 10000;
int g_tabLoadTimeoutMs = 60000;

// Log lines carry at most this much of a page's text.
constexpr qsizetype kMaxLoggedBody = 1024;

// A page's text or address in a log line: cut, and its secrets masked.
QString capped(const QString &text)
{
    if (text.size() <= kMaxLoggedBody)
        return ZantoHttpLogRedactor::maskSecrets(text);
    return ZantoHttpLogRedactor::maskSecrets(text.left(kMaxLoggedBody)) + u"…(truncated)"_s;
}

} // namespace

// ---------------------------------------------------------------- statics

void ZantoBaseWebViewController::setLoadTimeouts(int firstLoadMs, int tabLoadMs)
{
    g_firstLoadTimeoutMs = firstLoadMs;
    g_tabLoadTimeoutMs = tabLoadMs;
}

const QStringList &ZantoBaseWebViewController::scriptMessageNames()
{
    return ZantoWebBridgeDispatcher::names();
}

ZantoBaseWebViewController::MoreGeometry ZantoBaseWebViewController::moreGeometry(const QSizeF &screen, bool isPad,
                                                                                  double statusBarHeight)
{
    MoreGeometry g;
    g.scale = (screen.height() == 480 || isPad) ? 1.0 : screen.width() / 320.0;
    g.itemWidth = 71 * g.scale;
    g.panelHeight = 110 * g.scale + 64 + (statusBarHeight > 40 ? 34 : 0);
    return g;
}

QString ZantoBaseWebViewController::composeUserAgent(const QString &defaultAgent, const Environment &env)
{
    if (!env.webviewUserAgent.isEmpty()) {
        if (env.joinedType == 1)
            return env.webviewUserAgent + defaultAgent;
        if (env.joinedType == 2)
            return defaultAgent + env.webviewUserAgent;
        return env.webviewUserAgent;
    }
    return defaultAgent + u"_%1|%2"_s.arg(env.sdkVersion, u"ZantoSDK"_s);
}

QString ZantoBaseWebViewController::normalizedUrl(const QString &url)
{
    if (url.isNull())
        return url;
    // "HTTPS://x" is an address with a scheme too.
    if (url.startsWith(u"http"_s, Qt::CaseInsensitive) || url.startsWith(u"ftp"_s, Qt::CaseInsensitive)
        || url.startsWith(u"file:///"_s, Qt::CaseInsensitive))
        return url;
    return u"http://"_s + url;
}

// ---------------------------------------------------------------- lifecycle

ZantoBaseWebViewController::ZantoBaseWebViewController()
    : m_trust(std::make_shared<ZantoWebTrust>())
    , m_dispatcher(std::make_unique<ZantoWebBridgeDispatcher>(m_trust))
{
    m_gesture = new ZantoWebGesture(this);
    QPointer<ZantoWebGesture> gesture = m_gesture;
    m_notice = new ZantoWebNotice([gesture] { return gesture ? gesture->inputs() : 0; }, this);
    m_morePanel = new ZantoWebMorePanel(this);
    connect(m_morePanel, &ZantoWebMorePanel::itemClicked, this, [this](int tag) { moreItemButtonClick(tag); });
    m_scriptMessages = scriptMessageNames();
    initSubviews(ZantoWebEngine::profile(environment().userId, true));
}

ZantoBaseWebViewController::~ZantoBaseWebViewController() = default;

void ZantoBaseWebViewController::dealloc()
{
    unRegisterNotification();
    delete m_morePanel.data(); // its layer and panel are the window's children
    // Built at creation: not yet placed when the view never loaded, or on
    // the window while a video plays full screen.
    if (m_webView && (!m_webView->parentWidget() || m_webView->parentWidget() != viewIfLoaded()))
        delete m_webView.data();
    if (m_progressView && !m_progressView->parent())
        delete m_progressView.data();
    ZantoBaseViewController::dealloc();
}

void ZantoBaseWebViewController::applyTrust()
{
    const Environment env = environment();
    if (!env.fileDomain.trimmed().isEmpty())
        m_trust->setNeverTrustedOrigin(QUrl::fromUserInput(env.fileDomain));
    if (m_untrusted)
        return;
    for (const QString &domain : env.platformDomains)
        if (!domain.trimmed().isEmpty())
            m_trust->addTrustedOrigin(QUrl::fromUserInput(domain));
    if (!m_trustFirstAddress)
        return;
    // What the host application itself gave: the first address and its tabs.
    m_trust->addTrustedAddress(QUrl(m_url));
    for (const QVariant &entry : std::as_const(m_tabItemList))
        m_trust->addTrustedAddress(QUrl(normalizedUrl(entry.toMap().value(u"url"_s).toString())));
}

void ZantoBaseWebViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    m_windowCloseing = false;
    showWebView();
    // Page audio and video play like media, not like ambient sounds.
    ZantoPlatform::AudioSession::sharedInstance()->setCategory(ZantoPlatform::AudioSession::Category::Playback);
}

void ZantoBaseWebViewController::viewWillAppear(bool animated)
{
    ZantoBaseViewController::viewWillAppear(animated);
    registerNotification();
}

// Keys go to the page on show, not to the screen below it: its Esc and
// Alt+Left then leave it at once.
void ZantoBaseWebViewController::viewDidAppear(bool animated)
{
    ZantoBaseViewController::viewDidAppear(animated);
    if (m_webView)
        m_webView->setFocus(Qt::OtherFocusReason);
}

void ZantoBaseWebViewController::viewDidDisappear(bool animated)
{
    ZantoBaseViewController::viewDidDisappear(animated);
    m_windowCloseing = false;
    if (isPopControler())
        unRegisterNotification();
    if (isPopControler() && m_messagesRegistered) {
        // Off the stack: no message reaches the screen any more.
        m_messagesRegistered = false;
        if (m_page)
            m_page->clearWebChannel();
        delete m_channel.data();
    }
}

void ZantoBaseWebViewController::showNavigationBar(bool animated)
{
    if (m_hideNavigationBar)
        ZantoBaseViewController::hideNavigationBar(animated);
    else
        ZantoBaseViewController::showNavigationBar(animated);
}

void ZantoBaseWebViewController::setUntrusted(bool untrusted)
{
    m_untrusted = untrusted;
    if (!untrusted)
        return;
    m_trustFirstAddress = false;
    m_mayGrantHeaders = false;
    usePageProfile(ZantoWebEngine::profile(environment().userId, false));
}

// The page made at creation, in the profile of the user's trusted screens,
// is made again in `profile` while it has shown nothing.
void ZantoBaseWebViewController::usePageProfile(QWebEngineProfile *profile)
{
    if (!m_page || m_page->profile() == profile)
        return;
    if (isViewLoaded()) {
        ZLOG_ERROR(u"网页已显示,不能再换用其他网页数据"_s);
        return;
    }
    delete m_webView.data();
    delete m_page.data();
    delete m_channel.data();
    delete m_bridge.data();
    delete m_interceptor.data();
    delete m_loadTimer.data();
    delete m_progressView.data();
    initSubviews(profile);
}

void ZantoBaseWebViewController::initSubviews(QWebEngineProfile *profile)
{
    const Environment env = environment();
    m_page = new ZantoWebPage(profile, this);
    m_webView = new QWebEngineView; // placed in the view when it loads; dealloc deletes it otherwise
    m_webView->setPage(m_page);
    m_page->profile()->setHttpUserAgent(composeUserAgent(ZantoWebEngine::defaultUserAgent(), env));
    QPointer<ZantoBaseWebViewController> self(this);
    m_page->setPolicy([self](const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        return self ? self->decidePolicy(url, int(type), isMainFrame) : false;
    });
    // White until the page paints: no black flash on the first open.
    m_page->setBackgroundColor(Qt::white);
    m_webView->setAutoFillBackground(true);
    QPalette white = m_webView->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_webView->setPalette(white);
    m_gesture->watch(m_webView);
    // window.close() of the page is its bridge's "windowClose".
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, [this] {
        ZLOG_DEBUG(u"网页请求关闭窗口"_s);
        if (!m_windowCloseing)
            closeWindow(true);
    });
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, [this] {
        // A load past its time fails like a request that timed out.
        const QString url = m_page ? m_page->requestedUrl().toString() : QString();
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
        loadFinished(false, u"request timed out %1"_s.arg(url));
    });
    // The trust record learns which document the main frame holds (its
    // trust is decided then, once); the timers measure that document's
    // answer, not its sub-resources.
    connect(m_page, &ZantoWebPage::mainDocumentCreated, this, [this](const QString &text) {
        const std::optional<ZantoWebTrust::DocumentFacts> facts = ZantoWebTrust::parseFacts(text);
        if (!facts)
            return;
        documentCreated(*facts);
        if (m_loadTimer && facts->url.toString() != u"about:blank")
            m_loadTimer->stop();
    });
    connect(m_page, &ZantoWebPage::sameOriginFrameCreated, this, [this](const QUrl &url) {
        const bool wasShared = m_trust->isDocumentShared();
        m_trust->sameOriginFrameCreated(url);
        if (!wasShared && m_trust->isDocumentShared())
            ZLOG_WARN(u"网页含有可访问页面的同源子框架,桥接消息将被忽略:%1"_s.arg(capped(url.toString())));
    });
    m_page->setWindowOpener([self]() -> QWebEnginePage * { return self ? self->openWindow() : nullptr; });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && m_loadTimer)
            m_loadTimer->stop();
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            m_restartedRedirect.clear();
            m_trust->navigationEnded(info.url(), true);
            loadFinished(true, QString());
        } else if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
            m_trust->navigationEnded(info.url(), false); // a 204, a download
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            if (!m_restartedRedirect.isEmpty() && info.errorCode() == -3) { // aborted: the cancelled redirect
                ZLOG_DEBUG(u"网页重定向已取消:%1"_s.arg(capped(info.url().toString())));
                return;
            }
            if (info.isErrorPage())
                m_trust->errorPageShown();
            else
                m_trust->navigationEnded(info.url(), false);
            loadFinished(false, u"%1 (%2) %3"_s.arg(info.errorString()).arg(info.errorCode()).arg(info.url().toString()));
        }
    });
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int percent) {
        if (!m_progressView)
            return;
        const double value = percent / 100.0;
        if (value < 1.0)
            m_progressView->show();
        m_progressView->setProgress(value, true);
    });
    // Page video going full screen: a trusted page's view takes the whole
    // window; another page's stays under the screen's bar, whose back button
    // leaves it. Esc leaves full screen either way.
    connect(m_page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        if (request.toggleOn() == m_fullScreen)
            return;
        m_fullScreen = request.toggleOn();
        if (m_fullScreen)
            beginFullScreen();
        else
            endFullScreen();
    });
    // A page's alert, confirm and prompt: answered already, told in the screen.
    connect(m_page, &ZantoWebPage::scriptDialogAsked, this,
            [this](ZantoWebPage::ScriptDialog kind, const QUrl &origin, const QString &message) {
                // Shown in the screen, which full screen would hide.
                exitFullScreen();
                if (m_notice)
                    m_notice->scriptDialog(kind, origin, message);
            });
    m_interceptor = new ZantoWebRequestInterceptor(m_trust, this);
    m_interceptor->setSdkVersion(env.sdkVersion);
    m_page->setUrlRequestInterceptor(m_interceptor);

    // The channel lives in the documents' own world: the page's scripts
    // cannot reach it, only hand their messages to that world.
    m_bridge = new ZantoWebBridge(
        [self](const ZantoWebBridge::Message &message) {
            if (self)
                self->receiveBridgeMessage(message);
        },
        this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(ZantoWebEngine::bridgeObjectName(), m_bridge);
    m_page->setWebChannel(m_channel, ZantoWebEngine::bridgeWorldId());
    m_messagesRegistered = true;

    m_progressView = new ZantoWebProgressView; // placed with the page; dealloc deletes it otherwise
    m_progressView->setGeometry(0, 0, int(ZantoPlatform::Application::shared()->mainScreenSize().width()), 2);
    m_progressView->setProgress(0.01, false);
    m_progressView->hide();
}

void ZantoBaseWebViewController::initUrlParams()
{
    m_isCustomReturn = ZantoStringUtil::getQueryString(m_url, u"customReturn"_s) == u"1";
    if (ZantoStringUtil::getQueryString(m_url, u"hideRightButton"_s) == u"1") {
        m_hideRightButton = true;
        m_showMorekBarButton = false;
    } else {
        m_showMorekBarButton = !m_hideRightButton;
    }
}

void ZantoBaseWebViewController::showWebView()
{
    ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const QSizeF screen = app->mainScreenSize();
    initUrlParams();
    int top = m_hideNavigationBar ? int(app->statusBarHeight()) : 0;
    if (!m_tabItemList.isEmpty()) {
        m_tabBar = new VwScrollableTabBar(QRect(0, top, int(screen.width()), 44), 4, view());
        m_tabBar->setDelegate(this);
        QList<VwTabItem> items;
        for (const QVariant &entry : m_tabItemList)
            items.append(VwTabItem(entry.toMap().value(u"name"_s).toString(), QColor(), QColor()));
        m_settingUpTabs = true;
        m_tabBar->setTabItems(items);
        m_settingUpTabs = false;
        m_tabBar->show();
        top += 44;
    }
    m_webpageUrl = m_url;
    m_url = normalizedUrl(m_url);
    applyTrust();
    ZLOG_DEBUG(u"网页加载地址:url=%1"_s.arg(capped(m_url)));
    if (m_disableScalesPageToFit) {
        QWebEngineScript script;
        script.setName(u"zantoViewport"_s);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setRunsOnSubFrames(true);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setSourceCode(
            u"(function(){var m=document.createElement('meta');m.name='viewport';"
            "m.content='width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no';"
            "(document.head||document.documentElement).appendChild(m);})();"_s);
        m_page->scripts().insert(script);
    }
    // The system clipboard is written by the host's own pages only.
    ZantoWebEngine::guardClipboard(m_page->profile(), m_trust->hostOrigins());
    QList<QVariantMap> headerSets;
    if (!environment().webviewHeadParams.isEmpty())
        headerSets.append(environment().webviewHeadParams);
    headerSets.append(m_headParams);
    m_interceptor->setHeaderSets(headerSets);

    m_topOffset = top;
    m_notice->setHost(view());
    m_webView->setParent(view());
    layoutPage();
    view()->installEventFilter(this);
    // A way out of a page without bar, as of any page: Esc and Alt+Left.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
        auto *shortcut = new QShortcut(keys, view());
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { backKeyPressed(); });
    }
    m_webView->show();
    // A screen opened as a page's new window has no address: its opener loads it.
    m_progressView->setParent(view());
    layoutPage();
    m_progressView->raise();
    m_progressView->setVisible(false);
    if (!m_url.isNull())
        load(m_url, true);
    initNavigationBarButton();
}

// The page fills the view below the tabs; the progress bar sits on it.
void ZantoBaseWebViewController::layoutPage()
{
    if (!m_webView)
        return;
    const QRect area = view()->rect();
    int height = area.height() - m_topOffset;
    if (m_isTabBarItem) {
        const double bottom = ZantoPlatform::Application::shared()->statusBarHeight() > 40 ? 83 : 49;
        height = int(ZantoPlatform::Application::shared()->mainScreenSize().height() - bottom - m_topOffset);
    }
    m_webView->setGeometry(0, m_topOffset, area.width(), std::max(0, height));
    if (m_tabBar)
        m_tabBar->resize(area.width(), 44);
    if (m_progressView)
        m_progressView->setGeometry(0, m_topOffset, area.width(), 2);
    m_notice->setTop(m_topOffset);
}

bool ZantoBaseWebViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize)
        layoutPage();
    return ZantoBaseViewController::eventFilter(watched, event);
}

void ZantoBaseWebViewController::load(const QString &url, bool firstLoad)
{
    if (!m_page)
        return;
    m_interceptor->setIgnoreCacheOnce(firstLoad);
    m_hostLoad = QUrl(url);
    m_trust->expectLoad(m_hostLoad, m_trustFirstAddress && m_trust->isHostAddress(m_hostLoad), m_mayGrantHeaders);
    m_mayGrantHeaders = true; // only a new window's first load goes without
    m_page->load(m_hostLoad);
    if (m_loadTimer)
        m_loadTimer->start(firstLoad ? g_firstLoadTimeoutMs : g_tabLoadTimeoutMs);
}

// ---------------------------------------------------------------- bar buttons

void ZantoBaseWebViewController::initNavigationBarButton()
{
    QPointer<ZantoBaseWebViewController> self(this);
    const auto on = [self](void (ZantoBaseWebViewController::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    m_bar = new ZantoWebBarButtons(this, {on(&ZantoBaseWebViewController::webBackButtonClick),
                                          on(&ZantoBaseWebViewController::closeButtonClick),
                                          on(&ZantoBaseWebViewController::moreButtonClick),
                                          on(&ZantoBaseWebViewController::quickButtonClick)});
    m_bar->setMoreShown(m_showMorekBarButton);
    reloadLeftBarButton();
    reloadRightBarButton(false);
}

bool ZantoBaseWebViewController::showMoreBarButton() const
{
    return m_bar ? m_bar->moreShown() : m_showMorekBarButton;
}

bool ZantoBaseWebViewController::showQuickBarButton() const
{
    return m_bar && m_bar->quickShown();
}

QString ZantoBaseWebViewController::quickButtonCallBack() const
{
    return m_bar ? m_bar->quickCallBack() : QString();
}

bool ZantoBaseWebViewController::closeButtonShown() const
{
    return m_bar && m_bar->closeShown();
}

Button *ZantoBaseWebViewController::quickButton() const
{
    return m_bar ? m_bar->quickButton() : nullptr;
}

Button *ZantoBaseWebViewController::moreButton() const
{
    return m_bar ? m_bar->moreButton() : nullptr;
}

void ZantoBaseWebViewController::reloadLeftBarButton()
{
    if (m_bar)
        m_bar->reloadLeft(m_page && m_page->history()->canGoBack());
    m_backType = 0;
}

void ZantoBaseWebViewController::reloadRightBarButton(bool reset)
{
    if (m_bar)
        m_bar->reloadRight(reset, !m_hideRightButton);
}

// ---------------------------------------------------------------- back and close

void ZantoBaseWebViewController::webBackButtonClick()
{
    m_notice->close();
    exitFullScreen();
    gotoBackPage(1);
}

// A key leaves what the page put over the screen first: a notice, then full
// screen; then the page itself, as the back button does.
bool ZantoBaseWebViewController::backKeyPressed()
{
    if (m_notice->close() || exitFullScreen())
        return true;
    webBackButtonClick();
    return true;
}

bool ZantoBaseWebViewController::isNoticeShown() const
{
    return m_notice && m_notice->isShown();
}

QWidget *ZantoBaseWebViewController::noticeView() const
{
    return m_notice ? m_notice->view() : nullptr;
}

void ZantoBaseWebViewController::doBackButtonClickSel(QObject *)
{
    gotoBackPage(2);
}

void ZantoBaseWebViewController::evaluateSdkGoBack(bool fromPolicy, int type)
{
    if (!m_page)
        return;
    QPointer<ZantoBaseWebViewController> self(this);
    // The page's own back handling; an exception (no such function) falls back.
    m_page->runJavaScript(
        u"(function(){try{var r=sdkGoBack();return {ok:true,result:(r===undefined?null:String(r))};}"
        "catch(e){return {ok:false,error:String(e)};}})()"_s,
        [self, fromPolicy, type](const QVariant &value) {
            if (!self)
                return;
            const QVariantMap answer = value.toMap();
            const bool ok = answer.value(u"ok"_s).toBool();
            if (!ok) {
                const QString error = value.isValid() ? answer.value(u"error"_s).toString() : u"no result"_s;
                ZLOG_DEBUG((fromPolicy ? u"Policy evaluateJavaScript:error=%1"_s : u"evaluateJavaScript:error=%1"_s)
                               .arg(error));
                self->gotoBackPageNormal(fromPolicy ? 1 : type);
            } else {
                ZLOG_DEBUG((fromPolicy ? u"Policy evaluateJavaScript:result=%1"_s : u"evaluateJavaScript:result=%1"_s)
                               .arg(answer.value(u"result"_s).toString()));
            }
        });
}

void ZantoBaseWebViewController::gotoBackPage(int type)
{
    if (!m_failureLoaded && m_isCustomReturn) {
        evaluateSdkGoBack(false, type);
        return;
    }
    gotoBackPageNormal(type);
}

void ZantoBaseWebViewController::gotoBackPageNormal(int type)
{
    if (m_page && m_page->history()->canGoBack()) {
        m_backType = type;
        m_trust->expectHistoryStep(m_page->history()->backItem().url());
        m_page->history()->back();
        return;
    }
    closeWindow(type == 1);
}

void ZantoBaseWebViewController::closeButtonClick()
{
    closeWindow(true);
}

void ZantoBaseWebViewController::closeWindow(bool animated)
{
    m_windowCloseing = true;
    if (isPresent()) {
        baseBackButtonClick(nullptr);
        return;
    }
    NavigationController *nav = navigationController();
    if (!nav)
        return;
    if (nav->topViewController() == this) {
        nav->popViewController(animated);
    } else {
        QList<ViewController *> stack = nav->viewControllers();
        stack.removeAll(this);
        nav->setViewControllers(stack, false);
    }
}

// ---------------------------------------------------------------- more panel

void ZantoBaseWebViewController::moreButtonClick()
{
    showMoreView();
}

void ZantoBaseWebViewController::showMoreView()
{
    QWidget *window = ZantoPlatform::Application::shared()->keyWindow();
    if (!window)
        window = view()->window();
    m_morePanel->show(window, ZantoPlatform::Application::shared()->statusBarHeight());
}

QWidget *ZantoBaseWebViewController::moreView() const
{
    return m_morePanel->view();
}

QWidget *ZantoBaseWebViewController::maskMoreView() const
{
    return m_morePanel->mask();
}

double ZantoBaseWebViewController::maskMoreAlpha() const
{
    return m_morePanel->maskAlpha();
}

void ZantoBaseWebViewController::moreItemButtonClick(int tag)
{
    moreWindow();
    if (tag == 202)
        refresh();
    else if (tag == 207)
        closeButtonClick();
}

// Reloads where the current document was committed, as the screen's own
// load: the page's history API may have moved the address it shows.
void ZantoBaseWebViewController::refresh()
{
    if (!m_page)
        return;
    const QUrl shown = m_page->url();
    const QUrl committed(m_trust->committedAddress());
    if (committed.isEmpty() || ZantoWebTrust::addressOf(committed) == ZantoWebTrust::addressOf(shown)) {
        m_trust->expectReload(shown);
        m_page->triggerAction(QWebEnginePage::Reload);
        return;
    }
    ZLOG_DEBUG(u"网页刷新加载提交时的地址:%1"_s.arg(capped(committed.toString())));
    load(committed.toString(QUrl::FullyEncoded), false);
}

void ZantoBaseWebViewController::moreWindow()
{
    m_morePanel->close();
}

// ---------------------------------------------------------------- observers

void ZantoBaseWebViewController::beginFullScreen()
{
    ZLOG_DEBUG(u"进入全屏"_s);
    if (!m_webView || !isViewLoaded() || !view()->window())
        return;
    if (!isTrustedPage()) {
        // Full screen within the page's place: the bar and its back stay.
        ZLOG_DEBUG(u"不受信任的网页只在页面区域内全屏"_s);
        return;
    }
    const bool hadFocus = m_webView->isAncestorOf(QApplication::focusWidget());
    m_webView->setParent(view()->window());
    m_webView->setGeometry(view()->window()->rect());
    m_webView->show();
    m_webView->raise();
    // Out of the screen's view its keys are not the screen's: Esc gets one
    // of its own on the page view while it covers the window.
    delete m_fullScreenEscape.data();
    m_fullScreenEscape = new QShortcut(QKeySequence(Qt::Key_Escape), m_webView);
    m_fullScreenEscape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_fullScreenEscape, &QShortcut::activated, this, [this] { exitFullScreen(); });
    if (hadFocus || !QApplication::focusWidget())
        m_webView->setFocus(Qt::OtherFocusReason);
}

void ZantoBaseWebViewController::endFullScreen()
{
    ZLOG_DEBUG(u"退出全屏"_s);
    ZantoPlatform::Application::shared()->setStatusBarHidden(false);
    delete m_fullScreenEscape.data();
    if (m_webView && isViewLoaded() && m_webView->parentWidget() != view()) {
        const bool hadFocus = m_webView->isAncestorOf(QApplication::focusWidget());
        m_webView->setParent(view());
        m_webView->show();
        layoutPage();
        if (m_progressView)
            m_progressView->raise();
        if (QWidget *notice = m_notice->view())
            notice->raise();
        if (hadFocus)
            m_webView->setFocus(Qt::OtherFocusReason);
    }
}

bool ZantoBaseWebViewController::exitFullScreen()
{
    if (!m_fullScreen || !m_page)
        return false;
    // The page is told to leave; its answer (fullScreenRequested) puts the
    // view back. Whatever the page does, the view goes back now.
    m_fullScreen = false;
    m_page->triggerAction(QWebEnginePage::ExitFullScreen);
    endFullScreen();
    return true;
}

void ZantoBaseWebViewController::registerNotification()
{
    unRegisterNotification();
    ZantoPlatform::AudioSession *session = ZantoPlatform::AudioSession::sharedInstance();
    session->observeRouteChanges();
    QPointer<ZantoBaseWebViewController> self(this);
    ZantoCommonUtil::addObserver(
        this,
        [self](const ZantoPlatform::Notification &notification) {
            if (self)
                self->audioRouteChangeListenerCallback(
                    notification.userInfo.value(ZantoPlatform::AudioSession::routeChangeReasonKey()).toInt());
        },
        ZantoPlatform::AudioSession::routeChangeNotificationName());
}

void ZantoBaseWebViewController::unRegisterNotification()
{
    ZantoCommonUtil::removeObserver(this, ZantoPlatform::AudioSession::routeChangeNotificationName());
}

// ---------------------------------------------------------------- page functions

void ZantoBaseWebViewController::audioRouteChangeListenerCallback(int reason)
{
    if (reason == int(ZantoPlatform::AudioSession::RouteChangeReason::OldDeviceUnavailable) && m_page)
        m_page->runJavaScript(u"(function(){try{pauseVideoAndAudio();}catch(e){}})()"_s);
}

// Runs the function the document that set the button named, in that
// document only: its own world checks that it is still the page's.
void ZantoBaseWebViewController::quickButtonClick()
{
    const QString callBack = quickButtonCallBack();
    if (callBack.isEmpty() || !isPlainFunctionName(callBack) || !m_page)
        return;
    if (m_quickDocument.isEmpty() || m_quickDocument != m_trust->documentId()) {
        ZLOG_WARN(u"网页快捷按钮属于已离开的页面,未执行"_s);
        return;
    }
    m_page->runJavaScript(u"window.__zantoCall && window.__zantoCall('%1', '%2')"_s.arg(m_quickDocument, callBack),
                          ZantoWebEngine::bridgeWorldId());
}

QxPhotoBrowser *ZantoBaseWebViewController::lastPhotoBrowser() const
{
    return m_photoBrowser;
}

void ZantoBaseWebViewController::viewImages(const QStringList &urls, qint64 index)
{
    QxPhotoList photos;
    for (const QString &address : urls) {
        auto photo = std::make_shared<QxPhoto>();
        photo->url = QUrl(address);
        photo->info.insert(u"smallPicUrl"_s, address);
        photos.append(photo);
    }
    auto browser = ViewController::make<QxPhotoBrowser>();
    browser->setPhotos(photos);
    browser->setCurrentPhotoIndex(std::clamp<qint64>(index, 0, std::max<qint64>(0, photos.size() - 1)));
    m_photoBrowser = browser.get();
    browser.release()->show(); // owns itself from here on
}

// ---------------------------------------------------------------- the bridge

bool ZantoBaseWebViewController::isTrustedPage() const
{
    return m_page && m_trust->isDocumentTrusted();
}

void ZantoBaseWebViewController::documentCreated(const ZantoWebTrust::DocumentFacts &facts)
{
    const QString before = m_trust->documentId();
    m_trust->documentCreated(facts);
    if (m_trust->documentId() != before)
        documentChanged();
}

// What the page before set up or did belongs to the page before: a click
// on it, its quick button, its hidden "more".
void ZantoBaseWebViewController::documentChanged()
{
    m_gesture->forget();
    m_quickDocument.clear();
    reloadRightBarButton(true);
    const bool byWindow = std::exchange(m_changedByWindow, false);
    if (byWindow && !m_trust->isDocumentScreens() && m_page) {
        // Its window held this page and sent it elsewhere: the user was
        // not looking, and what shows now is not the page they left.
        ZLOG_WARN(u"网页被它打开的窗口换成了另一个页面:%1"_s.arg(capped(m_page->url().toString())));
        m_notice->tell(u"此页面已被它打开的窗口更换"_s,
                       u"现在显示的是 %1 的网页，它不能使用应用的功能。"_s.arg(
                           ZantoWebNotice::originText(m_page->url())));
    }
}

void ZantoBaseWebViewController::receiveBridgeMessage(const ZantoWebBridge::Message &message)
{
    if (!m_messagesRegistered)
        return;
    const QString before = m_trust->documentId();
    const ZantoWebBridgeAction action = m_dispatcher->dispatch(message);
    if (m_trust->documentId() != before)
        documentChanged();
    perform(action);
}

void ZantoBaseWebViewController::perform(const ZantoWebBridgeAction &action)
{
    using Kind = ZantoWebBridgeAction::Kind;
    if (action.kind == Kind::None)
        return;
    // Like a new window: one screen per click or key of the user on the page.
    if (action.opensScreen && !m_gesture->takeInDocument()) {
        ZLOG_WARN(u"桥接:%1 没有用户操作,已忽略"_s.arg(action.name));
        return;
    }
    switch (action.kind) {
    case Kind::Gesture:
        m_gesture->seenByDocument();
        return;
    case Kind::Close:
        if (!m_windowCloseing)
            closeWindow(true);
        return;
    case Kind::ViewImages:
        viewImages(action.urls, action.index);
        return;
    case Kind::QuickButton:
        if (m_bar) {
            m_bar->setQuickButton(action.quickName, action.iconUrl, action.callBack);
            m_quickDocument = m_trust->documentId(); // the dispatcher took it from this one only
        }
        return;
    case Kind::HideRightButton:
        if (m_bar)
            m_bar->setMoreShown(!action.hide);
        return;
    case Kind::NavigateTo: {
        NavigationController *nav = navigationController();
        if (!nav)
            return;
        auto next = ViewController::make<ZantoBaseWebViewController>();
        next->setUrl(action.url);
        next->setHideNavigationBar(action.hideNavigationBar);
        next->setTrustFirstAddress(false); // a page's choice: trusted only at a platform origin
        nav->pushViewController(next.release(), true);
        return;
    }
    case Kind::Chat:
        ZantoWebEnvironment::openChat(this, action.name, action.arguments);
        return;
    case Kind::None:
        return;
    }
}
