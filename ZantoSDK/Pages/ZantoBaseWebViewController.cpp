#include "Pages/ZantoBaseWebViewController.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDeviceUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Pages/VwScrollableTabBar.h"
#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoWebBridge.h"
#include "Pages/ZantoWebEngine.h"
#include "Pages/ZantoWebPage.h"
#include "Pages/ZantoWebProgressView.h"
#include "Pages/ZantoWebRequestInterceptor.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/AudioSession.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Widgets/QxPhoto.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoImageBundle.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoWebImage.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineFullScreenRequest>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtCore/QChildEvent>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoBridgeBody::boolValue;
using ZantoBridgeBody::integerValue;
using ZantoBridgeBody::isWebUrl;
using ZantoBridgeBody::textValue;
using ZantoPlatform::BarButtonItem;
using ZantoPlatform::Button;
using ZantoPlatform::NavigationController;
using ZantoPlatform::ViewController;

namespace {

ZantoBaseWebViewController::EnvironmentProvider &environmentProvider()
{
    static ZantoBaseWebViewController::EnvironmentProvider provider;
    return provider;
}

ZantoBaseWebViewController::ChatOpener &chatOpener()
{
    static ZantoBaseWebViewController::ChatOpener opener;
    return opener;
}

ZantoBaseWebViewController::ExternalOpener &externalOpener()
{
    static ZantoBaseWebViewController::ExternalOpener opener;
    return opener;
}

int g_firstLoadTimeoutMs = 10000;
int g_tabLoadTimeoutMs = 60000;

// Log lines carry at most this much of a page's text.
constexpr qsizetype kMaxLoggedBody = 1024;
// A web page may show at most this many pictures at once.
constexpr qsizetype kMaxImages = 200;
// An avatar's address a page hands to the chat openers.
constexpr qsizetype kMaxAvatarLength = 2048;

// A page's text or address in a log line: cut, and its secrets masked.
QString capped(const QString &text)
{
    if (text.size() <= kMaxLoggedBody)
        return ZantoHttpLogRedactor::maskSecrets(text);
    return ZantoHttpLogRedactor::maskSecrets(text.left(kMaxLoggedBody)) + u"…(truncated)"_s;
}

// A user's input on the page counts as a gesture for this long.
constexpr qint64 kGestureWindowMs = 5000;

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool isLocalScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"file" || scheme == u"qrc";
}

} // namespace

// ---------------------------------------------------------------- statics

void ZantoBaseWebViewController::setEnvironmentProvider(EnvironmentProvider provider)
{
    environmentProvider() = std::move(provider);
}

ZantoBaseWebViewController::Environment ZantoBaseWebViewController::environment()
{
    if (environmentProvider())
        return environmentProvider()();
    Environment env;
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    const ZantoParamConfig &config = server->pramaConfig();
    // Before the session starts the build's version is the same value.
    env.sdkVersion = server->sdkVersion().isEmpty() ? ZantoDeviceUtil::zanto_appShortVersion() : server->sdkVersion();
    env.webviewHeadParams = config.webviewHeadParams;
    env.webviewUserAgent = config.webviewUserAgent;
    env.joinedType = config.joinedType;
    env.platformDomains = {config.qevOpenAPIDomain, config.qevAPIDomain, config.mpDomain, config.wxPublicDomain};
    env.fileDomain = config.yunFileDomain;
    env.paymentReturnScheme = u"dorvik"_s;
    return env;
}

void ZantoBaseWebViewController::setLoadTimeouts(int firstLoadMs, int tabLoadMs)
{
    g_firstLoadTimeoutMs = firstLoadMs;
    g_tabLoadTimeoutMs = tabLoadMs;
}

void ZantoBaseWebViewController::setChatOpener(ChatOpener opener)
{
    chatOpener() = std::move(opener);
}

void ZantoBaseWebViewController::setExternalOpener(ExternalOpener opener)
{
    externalOpener() = std::move(opener);
}

const QStringList &ZantoBaseWebViewController::scriptMessageNames()
{
    static const QStringList names{u"writePerformance"_s, u"startQrcodeScan"_s, u"windowClose"_s,
                                   u"viewImages"_s,       u"orderCombo"_s,      u"outerShare"_s,
                                   u"refreshCollectNews"_s, u"addQuickButton"_s, u"hideRightButton"_s,
                                   u"navigateTo"_s,       u"singleChat"_s,      u"groupChat"_s};
    return names;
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

bool ZantoBaseWebViewController::isPlainFunctionName(const QString &name)
{
    static const QRegularExpression plain(u"^[A-Za-z_$][\\w$]*(\\.[A-Za-z_$][\\w$]*)*\\z"_s);
    return name.size() <= 256 && plain.match(name).hasMatch();
}

// ---------------------------------------------------------------- lifecycle

ZantoBaseWebViewController::ZantoBaseWebViewController()
{
    m_scriptMessages = scriptMessageNames();
    initSubviews();
}

ZantoBaseWebViewController::~ZantoBaseWebViewController() = default;

void ZantoBaseWebViewController::dealloc()
{
    unRegisterNotification();
    if (m_maskMoreView)
        delete m_maskMoreView.data();
    if (m_moreView)
        delete m_moreView.data();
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
    for (const QString &domain : env.platformDomains)
        if (!domain.trimmed().isEmpty())
            m_interceptor->addTrustedOrigin(QUrl::fromUserInput(domain));
    if (!env.fileDomain.trimmed().isEmpty())
        m_interceptor->setNeverTrustedOrigin(QUrl::fromUserInput(env.fileDomain));
    if (!m_trustFirstAddress)
        return;
    // What the host application itself gave: the first address and its tabs.
    m_interceptor->addTrustedAddress(QUrl(m_url));
    for (const QVariant &entry : std::as_const(m_tabItemList))
        m_interceptor->addTrustedAddress(QUrl(normalizedUrl(entry.toMap().value(u"url"_s).toString())));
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
            m_page->setWebChannel(nullptr);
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

void ZantoBaseWebViewController::initSubviews()
{
    const Environment env = environment();
    m_page = new ZantoWebPage(this);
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
    watchUserInput(m_webView);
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
    // The timers measure the main document answering, not its sub-resources.
    // Trust is decided here, once per document.
    // Trust is decided when a navigation the screen saw commits; a document
    // without one takes it from the document it replaces.
    connect(m_page, &ZantoWebPage::mainDocumentCreated, this, [this](const QString &id, const QUrl &url) {
        if (m_interceptor)
            m_interceptor->documentCreated(id, url);
        if (m_loadTimer && url.toString() != u"about:blank")
            m_loadTimer->stop();
    });
    connect(m_page, &ZantoWebPage::sameOriginFrameCreated, this, [this](const QUrl &url) {
        if (!m_interceptor)
            return;
        const bool wasShared = m_interceptor->isDocumentShared();
        m_interceptor->sameOriginFrameCreated(url);
        if (!wasShared && m_interceptor->isDocumentShared())
            ZLOG_WARN(u"网页含有可访问页面的同源子框架,桥接消息将被忽略:%1"_s.arg(capped(url.toString())));
    });
    m_page->setWindowOpener([self]() -> QWebEnginePage * { return self ? self->openWindow() : nullptr; });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && m_loadTimer)
            m_loadTimer->stop();
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            m_restartedRedirect.clear();
            if (m_interceptor)
                m_interceptor->navigationEnded(info.url(), true);
            loadFinished(true, QString());
        } else if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
            if (m_interceptor)
                m_interceptor->navigationEnded(info.url(), false); // a 204, a download
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            if (!m_restartedRedirect.isEmpty() && info.errorCode() == -3) { // aborted: the cancelled redirect
                ZLOG_DEBUG(u"网页重定向已取消:%1"_s.arg(capped(info.url().toString())));
                return;
            }
            if (info.isErrorPage() && m_interceptor)
                m_interceptor->errorPageShown();
            else if (m_interceptor)
                m_interceptor->navigationEnded(info.url(), false);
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
    // Page video going full screen: the page view takes the whole window.
    connect(m_page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        if (request.toggleOn())
            beginFullScreen();
        else
            endFullScreen();
    });
    m_interceptor = new ZantoWebRequestInterceptor(this);
    m_interceptor->setSdkVersion(env.sdkVersion);
    m_page->setUrlRequestInterceptor(m_interceptor);

    m_bridge = new ZantoWebBridge(
        [self](const QString &name, const QString &body, bool foreignFrame) {
            if (self)
                self->receiveScriptMessage(name, body, foreignFrame);
        },
        this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(ZantoWebEngine::bridgeObjectName(), m_bridge);
    m_page->setWebChannel(m_channel);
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
    QList<QVariantMap> headerSets;
    if (!environment().webviewHeadParams.isEmpty())
        headerSets.append(environment().webviewHeadParams);
    headerSets.append(m_headParams);
    m_interceptor->setHeaderSets(headerSets);

    m_topOffset = top;
    m_webView->setParent(view());
    layoutPage();
    view()->installEventFilter(this);
    // A way out of a page without bar, as of any page: Esc and Alt+Left.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
        auto *shortcut = new QShortcut(keys, view());
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { webBackButtonClick(); });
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
}

bool ZantoBaseWebViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize)
        layoutPage();
    if (watched != viewIfLoaded()) { // the page view and its render widgets
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
                watchUserInput(child);
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
            m_lastGestureMs = monotonicMs();
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                                         || key->key() == Qt::Key_Space))
                m_lastGestureMs = monotonicMs();
            break;
        }
        default:
            break;
        }
    }
    return ZantoBaseViewController::eventFilter(watched, event);
}

void ZantoBaseWebViewController::load(const QString &url, bool firstLoad)
{
    if (!m_page)
        return;
    m_interceptor->setIgnoreCacheOnce(firstLoad);
    m_hostLoad = QUrl(url);
    m_interceptor->expectLoad(m_hostLoad, m_trustFirstAddress, m_mayGrantHeaders);
    m_page->load(m_hostLoad);
    if (m_loadTimer)
        m_loadTimer->start(firstLoad ? g_firstLoadTimeoutMs : g_tabLoadTimeoutMs);
}

// ---------------------------------------------------------------- bar buttons

void ZantoBaseWebViewController::initNavigationBarButton()
{
    QPointer<ZantoBaseWebViewController> self(this);
    auto takeButton = [this](std::unique_ptr<BarButtonItem> item) {
        auto *button = qobject_cast<Button *>(item->customView());
        if (button)
            button->setFixedSize(button->size()); // the containers' layouts keep the bar sizes
        item->setParent(this); // keeps the item with the screen; its button moves to a container
        item.release();
        return button;
    };
    m_backButton = takeButton(ZantoStyleUtil::getBackButton(this, [self](QObject *) {
        if (self)
            self->webBackButtonClick();
    }));
    m_closeButton = takeButton(ZantoStyleUtil::getBarButton(this, QString(), u"icon_menu_close"_s, [self](QObject *) {
        if (self)
            self->closeButtonClick();
    }, 0));
    if (m_closeButton) {
        m_closeButton->setContentHorizontalAlignment(Button::HorizontalAlignment::Left);
        m_closeButton->setImageEdgeInsets(ZantoPlatform::EdgeInsets(0, -10, 0, 0));
    }
    m_moreButton = takeButton(ZantoStyleUtil::getBarButton(this, QString(), u"icon_nav_more"_s, [self](QObject *) {
        if (self)
            self->moreButtonClick();
    }, 1));

    auto *left = new QWidget; // adopted by the bar item below
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    if (m_backButton)
        leftLayout->addWidget(m_backButton);
    if (m_closeButton)
        leftLayout->addWidget(m_closeButton);
    m_leftContainer = left;
    navigationItem()->setLeftBarButtonItem(new BarButtonItem(left, navigationItem()));

    auto *right = new QWidget; // adopted by the bar item below
    auto *rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    if (m_moreButton)
        rightLayout->addWidget(m_moreButton);
    m_rightContainer = right;
    navigationItem()->setRightBarButtonItem(new BarButtonItem(right, navigationItem()));
    reloadLeftBarButton();
    reloadRightBarButton(false);
}

bool ZantoBaseWebViewController::closeButtonShown() const
{
    return m_closeButton && !m_closeButton->isHidden();
}

Button *ZantoBaseWebViewController::quickButton() const
{
    return m_showQuickBarButton ? m_quickButton.data() : nullptr;
}

Button *ZantoBaseWebViewController::moreButton() const
{
    return m_moreButton;
}

void ZantoBaseWebViewController::reloadLeftBarButton()
{
    const bool canGoBack = m_page && m_page->history()->canGoBack();
    if (m_closeButton)
        m_closeButton->setVisible(canGoBack);
    if (m_leftContainer)
        m_leftContainer->adjustSize();
    m_backType = 0;
}

void ZantoBaseWebViewController::reloadRightBarButton(bool reset)
{
    if (reset) {
        const bool wanted = !m_hideRightButton;
        if (!(wanted == m_showMorekBarButton && !m_showQuickBarButton)) {
            m_showMorekBarButton = wanted;
            m_showQuickBarButton = false;
            if (m_quickButton)
                m_quickButton->deleteLater();
            m_quickButton = nullptr;
            m_quickCallBack.clear();
        }
    }
    if (m_moreButton)
        m_moreButton->setVisible(m_showMorekBarButton);
    if (m_quickButton)
        m_quickButton->setVisible(m_showQuickBarButton);
    if (m_rightContainer)
        m_rightContainer->adjustSize();
}

// ---------------------------------------------------------------- back and close

void ZantoBaseWebViewController::webBackButtonClick()
{
    gotoBackPage(1);
}

bool ZantoBaseWebViewController::backKeyPressed()
{
    webBackButtonClick();
    return true;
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
        m_interceptor->expectHistoryLoad(m_page->history()->backItem().url());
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

// ---------------------------------------------------------------- navigation

void ZantoBaseWebViewController::openExternally(const QUrl &url)
{
    // Only a few schemes leave the component; mail and phone strictly formed.
    const QString scheme = url.scheme().toLower();
    const QString text = url.toString();
    static const QRegularExpression phone(u"^tel:\\+?[0-9]{1,32}\\z"_s);
    static const QRegularExpression mail(u"^mailto:[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\z"_s);
    const QString payment = environment().paymentReturnScheme.toLower();
    bool allowed = false;
    if (scheme == u"http" || scheme == u"https")
        allowed = !url.host().isEmpty();
    else if (scheme == u"tel")
        allowed = phone.match(text).hasMatch();
    else if (scheme == u"mailto")
        allowed = mail.match(text).hasMatch();
    else if (!payment.isEmpty() && scheme == payment)
        allowed = true;
    if (!allowed) {
        ZLOG_WARN(u"网页外部链接未打开:%1"_s.arg(capped(text)));
        return;
    }
    // Only a user's own click or key on the page hands one URL to the desktop.
    if (!takeGesture()) {
        ZLOG_WARN(u"网页外部链接没有用户操作,未打开:%1"_s.arg(capped(text)));
        return;
    }
    if (externalOpener())
        externalOpener()(url);
    else
        ZantoPlatform::Application::shared()->openURL(url);
}

bool ZantoBaseWebViewController::takeGesture()
{
    const bool recent = m_lastGestureMs >= 0 && monotonicMs() - m_lastGestureMs <= kGestureWindowMs;
    m_lastGestureMs = -1;
    return recent;
}

// A link with a target or window.open: one new screen per user gesture, on
// the same navigation, trusted only as its own documents are.
QWebEnginePage *ZantoBaseWebViewController::openWindow()
{
    if (!takeGesture()) {
        ZLOG_WARN(u"网页新窗口没有用户操作,未打开"_s);
        return nullptr;
    }
    NavigationController *nav = navigationController();
    if (!nav) {
        ZLOG_WARN(u"网页新窗口没有所在的导航,未打开"_s);
        return nullptr;
    }
    auto next = ViewController::make<ZantoBaseWebViewController>();
    next->setTrustFirstAddress(false);
    next->m_openedAsWindow = true;
    next->m_mayGrantHeaders = isTrustedPage();
    ZantoBaseWebViewController *screen = next.release();
    nav->pushViewController(screen, true);
    screen->view(); // its trust and headers are set before the page's first request
    return screen->page();
}

void ZantoBaseWebViewController::watchUserInput(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType())
            watchUserInput(child);
}

// A redirect of the main frame, the server's or a page's: the request
// interceptor trusts where the server redirects the host's own load; headers
// never follow a redirect to an untrusted page.
bool ZantoBaseWebViewController::decideRedirect(const QUrl &url)
{
    if ((m_interceptor->isInHostChoice() && !m_interceptor->isNeverTrusted(url)) || m_interceptor->isTrusted(url)
        || !m_interceptor->hasExtraHeaders())
        return true;
    // The engine would send the redirected request with the headers of the
    // first: cancel it and load the target as a request of its own.
    ZLOG_WARN(u"网页重定向到不受信任的地址,重新加载:%1"_s.arg(capped(url.toString())));
    m_restartedRedirect = url;
    QPointer<ZantoWebPage> page = m_page;
    QTimer::singleShot(0, this, [page, url] {
        if (page)
            page->load(url);
    });
    return false;
}

bool ZantoBaseWebViewController::decidePolicy(const QUrl &url, int type, bool isMainFrame)
{
    static const QStringList engineSchemes{u"http"_s, u"https"_s, u"about"_s, u"data"_s, u"blob"_s, u"file"_s,
                                           u"ftp"_s,  u"qrc"_s,   u"javascript"_s};
    const bool engineScheme = url.isEmpty() || engineSchemes.contains(url.scheme().toLower());
    if (!isMainFrame) {
        // Bundled resources never; local files only inside the host's own local page.
        const bool local = isLocalScheme(url)
                           && (url.scheme().toLower() == u"qrc" || !m_page || m_page->url().scheme() != u"file"_s);
        if (!engineScheme || local)
            ZLOG_WARN(u"网页子框架链接已取消:%1"_s.arg(capped(url.toString())));
        return engineScheme && !local;
    }
    const bool redirect = type == QWebEnginePage::NavigationTypeRedirect;
    const bool hostLoad = !redirect && !m_hostLoad.isEmpty()
                          && ZantoWebRequestInterceptor::addressOf(url)
                                 == ZantoWebRequestInterceptor::addressOf(m_hostLoad);
    if (hostLoad)
        m_hostLoad.clear();
    // Local files and bundled resources only where the host itself sent the page.
    if (isLocalScheme(url)
        && !(hostLoad
             || ((type == QWebEnginePage::NavigationTypeBackForward || type == QWebEnginePage::NavigationTypeReload)
                 && m_interceptor->isTrusted(url)))) {
        ZLOG_WARN(u"网页本地地址未打开:%1"_s.arg(capped(url.toString())));
        return false;
    }
    if (redirect && !decideRedirect(url))
        return false;
    if (type == QWebEnginePage::NavigationTypeBackForward && m_backType == 0 && !m_failureLoaded && m_isCustomReturn) {
        evaluateSdkGoBack(true, 1);
        return false;
    }
    if (url.isEmpty()) {
        reloadRightBarButton(true);
        return true;
    }
    const QString text = url.toString(QUrl::FullyEncoded);
    // "ms-se" names the app-install scheme; a path such as "/terms-service"
    // is an ordinary link.
    if (text.contains(u"isExternalLink=1"_s) || text.startsWith(u"itms-appss://"_s) || text.startsWith(u"tel:"_s)
        || url.scheme().contains(u"ms-se"_s)) {
        openExternally(url);
        return false;
    }
    if (text.startsWith(u"alipay://alipayclient/"_s)) {
        QString replaced = text;
        replaced.replace(u"alipays"_s, environment().paymentReturnScheme);
        openExternally(QUrl(replaced));
        return false;
    }
    if (!engineScheme) {
        ZLOG_WARN(u"网页链接协议不支持,已取消:%1"_s.arg(capped(text)));
        return false;
    }
    if (m_openedAsWindow && !redirect && !m_windowLoaded) {
        // A new window's first request reaches no interceptor: the screen
        // loads the address itself, with the header sets only where the
        // opener was trusted. A form posted into it goes as it is.
        m_windowLoaded = true;
        if (type != QWebEnginePage::NavigationTypeFormSubmitted && isWebUrl(url)) {
            QPointer<ZantoBaseWebViewController> self(this);
            QTimer::singleShot(0, this, [self, url] {
                if (!self || !self->m_page)
                    return;
                // The engine gave the page another body for the window: the
                // interceptor is set on it again.
                self->m_page->setUrlRequestInterceptor(self->m_interceptor);
                self->load(url.toString(QUrl::FullyEncoded), false);
            });
            return false;
        }
    }
    m_interceptor->navigationAccepted(url, type);
    reloadRightBarButton(true);
    return true;
}

void ZantoBaseWebViewController::loadFinished(bool ok, const QString &error)
{
    if (!ok) {
        m_failureLoaded = true;
        reloadLeftBarButton();
        ZLOG_DEBUG(u"网页加载失败:%1"_s.arg(error));
        return;
    }
    if (!m_page || m_page->url().toString() == u"about:blank")
        return;
    const QString title = m_page->title();
    if (!title.isEmpty() && title != m_page->url().toString(QUrl::RemoveScheme).mid(2))
        setTitle(title);
    reloadLeftBarButton();
    ZLOG_DEBUG(u"当前页面加载地址:webpageUrl=%1"_s.arg(capped(m_page->url().toString())));
}

void ZantoBaseWebViewController::scrollableTabBar(VwScrollableTabBar *, int index)
{
    if (index < 0 || index >= m_tabItemList.size())
        return;
    m_url = normalizedUrl(m_tabItemList.at(index).toMap().value(u"url"_s).toString());
    ZLOG_DEBUG(u"选项卡切换后加载地址:url=%1"_s.arg(capped(m_url)));
    if (!m_settingUpTabs)
        load(m_url, false);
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
    if (!window || m_moreView)
        return;
    ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const QSizeF screen(window->width(), window->height());
    const MoreGeometry g = moreGeometry(screen, false, app->statusBarHeight());
    const double s = g.scale;
    m_moreScale = s;

    // The dimming layer: black, faded in through its opacity.
    auto *mask = new QPushButton(window); // a child of the window until the panel closes
    mask->setObjectName(u"zantoMoreMask"_s);
    mask->setFlat(true);
    mask->setGeometry(window->rect());
    mask->setStyleSheet(u"background: black; border: none;"_s);
    auto *dim = new QGraphicsOpacityEffect(mask);
    dim->setOpacity(0);
    mask->setGraphicsEffect(dim); // the mask owns the effect
    connect(mask, &QPushButton::clicked, this, [this] { moreWindow(); });
    m_maskMoreView = mask;

    auto *panel = new QWidget(window); // a child of the window until the panel closes
    panel->setObjectName(u"zantoMoreView"_s);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, zanto_colorWithString(u"#f1f2f4"_s));
    panel->setPalette(pal);
    m_moreView = panel;
    auto *line = new QWidget(panel);
    line->setGeometry(0, 0, int(screen.width()), 1);
    line->setStyleSheet(u"background: #f1f2f4;"_s);

    auto *scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setGeometry(0, 20, int(screen.width()), int(std::ceil(115 * s)));
    scroll->setStyleSheet(u"background: transparent;"_s);
    auto *content = new QWidget;
    m_moreItemX = 2 * s;
    addMoreItem(content, 202, u"icon_share_refresh"_s, u"刷新"_s);
    addMoreItem(content, 207, u"icon_more_close"_s, u"关闭"_s);
    content->resize(int(std::ceil(m_moreItemX + 2 * s)), int(std::ceil(115 * s)));
    scroll->setWidget(content); // the area owns the content

    auto *cancel = new QPushButton(u"取消"_s, panel);
    cancel->setObjectName(u"zantoMoreCancel"_s);
    cancel->setGeometry(0, int(std::lround(110 * s + 20)), int(screen.width()), 44);
    cancel->setFont(ZantoPlatform::systemFont(15));
    cancel->setStyleSheet(u"background: white; color: #525252; border: none;"_s);
    connect(cancel, &QPushButton::clicked, this, [this] { moreWindow(); });

    // Rises from the bottom edge while the page dims.
    const int height = int(std::ceil(g.panelHeight));
    const int bottom = int(screen.height());
    panel->setGeometry(0, bottom, int(screen.width()), 0);
    mask->show();
    mask->raise();
    panel->show();
    panel->raise();
    auto *group = new QParallelAnimationGroup(panel);
    auto *fade = new QPropertyAnimation(dim, "opacity", group);
    fade->setDuration(300);
    fade->setEndValue(0.4);
    auto *rise = new QPropertyAnimation(panel, "geometry", group);
    rise->setDuration(300);
    rise->setEndValue(QRect(0, bottom - height, int(screen.width()), height));
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

double ZantoBaseWebViewController::maskMoreAlpha() const
{
    auto *dim = m_maskMoreView ? qobject_cast<QGraphicsOpacityEffect *>(m_maskMoreView->graphicsEffect()) : nullptr;
    return dim ? dim->opacity() : 0;
}

void ZantoBaseWebViewController::addMoreItem(QWidget *scrollContent, int tag, const QString &icon,
                                             const QString &title)
{
    const double s = m_moreScale;
    auto *item = new QWidget(scrollContent);
    item->setGeometry(int(std::lround(m_moreItemX)), 0, int(std::lround(71 * s)), int(std::lround(95 * s)));
    auto *button = new Button(item);
    button->setObjectName(u"zantoMoreItem%1"_s.arg(tag));
    button->setGeometry(int(std::lround(12 * s)), 0, int(std::lround(47 * s)), int(std::lround(47 * s)));
    button->setBackgroundImage(zanto_imageNamedBundle(icon), Button::Normal);
    button->setBackgroundImage(zanto_imageNamedBundle(icon + u"_sel"_s), Button::Highlighted);
    connect(button, &Button::touchUpInside, this, [this, tag] { moreItemButtonClick(tag); });
    auto *label = new QLabel(title, item);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(ZantoPlatform::systemFont(12));
    label->setStyleSheet(u"color: #696969; background: transparent;"_s);
    const int labelWidth = int(std::lround(50 * s));
    label->setGeometry(int(std::lround(10.5 * s)), int(std::lround(57 * s)), labelWidth,
                       label->heightForWidth(labelWidth) > 0 ? label->heightForWidth(labelWidth) : 16);
    m_moreItemX += 71 * s;
}

void ZantoBaseWebViewController::moreItemButtonClick(int tag)
{
    moreWindow();
    if (tag == 202 && m_page) {
        m_interceptor->expectHistoryLoad(m_page->url());
        m_page->triggerAction(QWebEnginePage::Reload);
    }
    else if (tag == 207)
        closeButtonClick();
}

void ZantoBaseWebViewController::moreWindow()
{
    QPointer<QWidget> mask = m_maskMoreView;
    QPointer<QWidget> panel = m_moreView;
    m_maskMoreView = nullptr;
    m_moreView = nullptr;
    if (!panel || !mask || !panel->parentWidget()) {
        delete mask.data();
        delete panel.data();
        return;
    }
    // Sinks below the bottom edge while the page brightens, then goes.
    auto *group = new QParallelAnimationGroup(panel);
    if (auto *dim = qobject_cast<QGraphicsOpacityEffect *>(mask->graphicsEffect())) {
        auto *fade = new QPropertyAnimation(dim, "opacity", group);
        fade->setDuration(300);
        fade->setEndValue(0.0);
    }
    auto *sink = new QPropertyAnimation(panel, "geometry", group);
    sink->setDuration(300);
    QRect end = panel->geometry();
    end.moveTop(panel->parentWidget()->height());
    sink->setEndValue(end);
    mask->setAttribute(Qt::WA_TransparentForMouseEvents); // no second close while it fades
    connect(group, &QAbstractAnimation::finished, mask, [mask, panel] {
        if (mask)
            mask->deleteLater();
        if (panel)
            panel->deleteLater();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---------------------------------------------------------------- observers

void ZantoBaseWebViewController::beginFullScreen()
{
    ZLOG_DEBUG(u"进入全屏"_s);
    if (m_webView && isViewLoaded() && view()->window()) {
        m_webView->setParent(view()->window());
        m_webView->setGeometry(view()->window()->rect());
        m_webView->show();
        m_webView->raise();
    }
}

void ZantoBaseWebViewController::endFullScreen()
{
    ZLOG_DEBUG(u"退出全屏"_s);
    ZantoPlatform::Application::shared()->setStatusBarHidden(false);
    if (m_webView && isViewLoaded()) {
        m_webView->setParent(view());
        m_webView->show();
        layoutPage();
        if (m_progressView)
            m_progressView->raise();
    }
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

void ZantoBaseWebViewController::quickButtonClick()
{
    if (!m_quickCallBack.isEmpty() && isPlainFunctionName(m_quickCallBack) && m_page)
        m_page->runJavaScript(u"%1()"_s.arg(m_quickCallBack));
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
    return m_page && m_interceptor && m_interceptor->isDocumentTrusted();
}

void ZantoBaseWebViewController::addQuickButton(const QVariantMap &body)
{
    const QString quickName = textValue(body, u"quickName"_s);
    const QString iconUrl = textValue(body, u"iconUrl"_s);
    const QString callBack = textValue(body, u"callBack"_s);
    if (quickName.trimmed().isEmpty() && iconUrl.trimmed().isEmpty())
        return;
    if (!callBack.isEmpty() && !isPlainFunctionName(callBack)) {
        ZLOG_WARN(u"桥接:callBack 不是函数名,已忽略:%1"_s.arg(capped(callBack)));
        return;
    }
    const bool remoteIcon = isWebUrl(QUrl(iconUrl));
    std::unique_ptr<BarButtonItem> item = ZantoStyleUtil::getBarButton(
        this, quickName, quickName.isEmpty() && !remoteIcon ? iconUrl : QString(),
        [this](QObject *) { quickButtonClick(); }, 1);
    auto *button = qobject_cast<Button *>(item->customView());
    item->setParent(this);
    item.release();
    if (!button)
        return;
    if (quickName.isEmpty())
        button->resize(30, 30);
    button->setFixedSize(button->size());
    button->setImageEdgeInsets(ZantoPlatform::EdgeInsets(0, 0, 0, -4));
    button->setAccessibleDescription(callBack);
    if (m_quickButton)
        m_quickButton->deleteLater();
    m_quickButton = button;
    m_quickCallBack = callBack;
    if (quickName.isEmpty() && remoteIcon) {
        QPointer<Button> weak(button);
        ZantoWebImage::setImageWithURL(button, QUrl(iconUrl), Button::Normal, 24,
                                       [weak](const QImage &image, const QString &, ZantoImageCacheType, const QUrl &) {
                                           if (weak && !image.isNull())
                                               weak->setImage(image, Button::Highlighted);
                                       });
    }
    if (m_rightContainer && m_rightContainer->layout())
        m_rightContainer->layout()->addWidget(button);
    m_showQuickBarButton = true;
    reloadRightBarButton(false);
}

// A same-origin child frame can post through the top's own objects: before a
// message counts, the top's own world says which such frames it holds (their
// creation may be told later than the message).
void ZantoBaseWebViewController::receiveScriptMessage(const QString &name, const QString &body, bool foreignFrame)
{
    if (!m_page)
        return;
    QPointer<ZantoBaseWebViewController> self(this);
    m_page->runJavaScript(ZantoWebEngine::sameOriginFramesProbe(), QWebEngineScript::ApplicationWorld,
                          [self, name, body, foreignFrame](const QVariant &answer) {
                              if (!self)
                                  return;
                              if (self->m_interceptor) {
                                  // The document's line may not have come yet: the answer tells it too.
                                  const QVariantMap map = answer.toMap();
                                  const QString document = map.value(u"document"_s).toString();
                                  const qsizetype colon = document.indexOf(u':');
                                  if (colon > 0)
                                      self->m_interceptor->documentCreated(document.left(colon),
                                                                           QUrl(document.mid(colon + 1)));
                                  const QVariantList list = map.value(u"frames"_s).toList();
                                  for (const QVariant &frame : list.mid(0, 64))
                                      self->m_interceptor->sameOriginFrameCreated(QUrl(frame.toString()));
                              }
                              self->didReceiveScriptMessage(name, body, foreignFrame);
                          });
}

void ZantoBaseWebViewController::didReceiveScriptMessage(const QString &name, const QString &bodyText,
                                                         bool foreignFrame)
{
    ZLOG_DEBUG(u"桥接:action=%1,参数=%2"_s.arg(capped(name), capped(bodyText)));
    if (!m_messagesRegistered)
        return;
    const int index = int(m_scriptMessages.indexOf(name));
    if (index < 0) {
        ZLOG_WARN(u"桥接:未知消息,已忽略:%1"_s.arg(capped(name)));
        return;
    }
    if (foreignFrame) {
        ZLOG_WARN(u"桥接:子框架的消息,已忽略:%1"_s.arg(name));
        return;
    }
    // A same-origin child frame can post through the top's own objects.
    if (m_interceptor && m_interceptor->isDocumentShared()) {
        ZLOG_WARN(u"桥接:页面含有同源子框架,消息已忽略:%1"_s.arg(name));
        return;
    }
    const std::optional<QVariantMap> parsed = ZantoBridgeBody::parse(bodyText);
    const bool isObject = parsed.has_value();
    const QVariantMap body = parsed.value_or(QVariantMap());
    const bool trusted = isTrustedPage();
    switch (index) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6:
        return; // logged only
    case 2:
        if (!m_windowCloseing)
            closeWindow(true);
        return;
    case 3: {
        const std::optional<QStringList> images = ZantoBridgeBody::imageUrls(body, kMaxImages);
        if (!isObject || !images) {
            ZLOG_WARN(u"桥接:viewImages 参数无效,已忽略"_s);
            return;
        }
        const QStringList &urls = *images;
        if (urls.isEmpty()) {
            ZLOG_WARN(u"桥接:viewImages 没有可显示的图片"_s);
            return;
        }
        viewImages(urls, integerValue(body, u"index"_s));
        return;
    }
    case 7:
        if (isObject)
            addQuickButton(body);
        return;
    case 8:
        if (!isObject)
            return;
        m_showMorekBarButton = !boolValue(body, u"isHide"_s);
        reloadRightBarButton(false);
        return;
    case 9: {
        if (!isObject)
            return;
        if (!trusted) {
            ZLOG_WARN(u"桥接:不受信任的页面,navigateTo 已忽略:%1"_s.arg(
                m_page ? capped(m_page->url().toString()) : QString()));
            return;
        }
        const QString target = normalizedUrl(textValue(body, u"url"_s));
        if (!isWebUrl(QUrl(target))) {
            ZLOG_WARN(u"桥接:navigateTo 只打开 http/https 地址:%1"_s.arg(capped(target)));
            return;
        }
        NavigationController *nav = navigationController();
        if (!nav)
            return;
        auto next = ViewController::make<ZantoBaseWebViewController>();
        next->setUrl(target);
        next->setHideNavigationBar(boolValue(body, u"hideNavigationBar"_s, true));
        next->setTrustFirstAddress(false); // a page's choice: trusted only at a platform origin
        nav->pushViewController(next.release(), true);
        return;
    }
    case 10:
    case 11: {
        if (!isObject)
            return;
        if (!trusted) {
            ZLOG_WARN(u"桥接:不受信任的页面,%1 已忽略:%2"_s.arg(
                name, m_page ? capped(m_page->url().toString()) : QString()));
            return;
        }
        // Ids follow the host's rule; names are cut as rows show them.
        const QString id = textValue(body, index == 10 ? u"appUserId"_s : u"apGroupId"_s);
        const QString mapType = textValue(body, u"mapType"_s);
        if (!ZantoBridgeBody::isPlainId(id) || (!mapType.isEmpty() && !ZantoBridgeBody::isPlainId(mapType))) {
            ZLOG_WARN(u"桥接:%1 缺少有效的编号,已忽略:%2"_s.arg(name, capped(id)));
            return;
        }
        const auto avatar = [&body, &name](const QString &key) {
            const QString address = textValue(body, key);
            if (address.isEmpty() || (address.size() <= kMaxAvatarLength && isWebUrl(QUrl(address))))
                return address;
            ZLOG_WARN(u"桥接:%1 的头像地址无效,已忽略:%2"_s.arg(name, capped(address)));
            return QString();
        };
        QVariantMap arguments;
        arguments.insert(u"mapType"_s, mapType);
        if (index == 10) {
            arguments.insert(u"appUserId"_s, id);
            arguments.insert(u"userName"_s, ZantoDisplayText::name(textValue(body, u"userName"_s)));
            arguments.insert(u"userAvatar"_s, avatar(u"userAvatar"_s));
        } else {
            arguments.insert(u"apGroupId"_s, id);
            arguments.insert(u"apGroupType"_s, integerValue(body, u"apGroupType"_s));
            arguments.insert(u"groupName"_s, ZantoDisplayText::name(textValue(body, u"groupName"_s)));
            arguments.insert(u"groupAvatar"_s, avatar(u"groupAvatar"_s));
        }
        if (chatOpener()) {
            chatOpener()(this, name, arguments);
            return;
        }
        ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
        if (index == 10)
            server->gotoSingleChatPageMapType(this, mapType, id,
                                              arguments.value(u"userName"_s).toString(),
                                              arguments.value(u"userAvatar"_s).toString());
        else
            server->gotoGroupChatPageMapType(this, mapType, id,
                                             arguments.value(u"apGroupType"_s).toLongLong(),
                                             arguments.value(u"groupName"_s).toString(),
                                             arguments.value(u"groupAvatar"_s).toString());
        return;
    }
    default:
        return;
    }
}
