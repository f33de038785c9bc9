// The web screen's navigation: its policy for each request of the page,
// new windows, redirects, loads that end, and tab switches.
#include "Pages/ZantoBaseWebViewController.h"

#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoWebGesture.h"
#include "Pages/ZantoWebLinks.h"
#include "Pages/ZantoWebRequestInterceptor.h"
#include "Pages/ZantoWebTrust.h"
#include "Platform/UIKit/NavigationController.h"

#include <QtCore/QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using ZantoBridgeBody::isWebUrl;
using ZantoPlatform::NavigationController;
using ZantoPlatform::ViewController;

namespace {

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

// ---------------------------------------------------------------- navigation

void ZantoBaseWebViewController::openExternally(const QUrl &url)
{
    // Only a few schemes leave the component; mail and phone strictly formed.
    if (!ZantoWebLinks::mayOpenOutside(url, environment().paymentReturnScheme)) {
        ZLOG_WARN(u"网页外部链接未打开:%1"_s.arg(capped(url.toString())));
        return;
    }
    // Only a user's own click or key on the page hands one URL to the desktop.
    if (!m_gesture->takeInDocument()) {
        ZLOG_WARN(u"网页外部链接没有用户操作,未打开:%1"_s.arg(capped(url.toString())));
        return;
    }
    ZantoWebEnvironment::openOutside(url);
}

// A link with a target or window.open: one new screen per user gesture, on
// the same navigation, trusted only as its own documents are. The engine does
// not say which frame opened it (a sandboxed frame of a trusted page may):
// its first load carries no header sets.
QWebEnginePage *ZantoBaseWebViewController::openWindow()
{
    // A child frame's own link opens windows on the user's click in it: any
    // primary click or key in the view counts here.
    if (!m_gesture->take()) {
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
    next->setUntrusted(m_untrusted);
    next->m_openedAsWindow = true;
    next->m_mayGrantHeaders = false;
    next->usePageProfile(m_page->profile()); // the engine made the window there
    ZantoBaseWebViewController *screen = next.release();
    // The window keeps its hold on this page for good (the engine cannot
    // cut it): whatever this screen shows from now on, it can script.
    m_trust->windowOpened();
    m_windows.append(screen);
    m_windows.removeAll(nullptr);
    nav->pushViewController(screen, true);
    screen->view(); // its trust and headers are set before the page's first request
    return screen->page();
}

bool ZantoBaseWebViewController::hasOpenWindow() const
{
    return std::any_of(m_windows.cbegin(), m_windows.cend(), [](const auto &window) { return !window.isNull(); });
}

// A redirect of the main frame, the server's or a page's: the request
// interceptor trusts where the server redirects the host's own load; headers
// never follow a redirect to an untrusted page.
bool ZantoBaseWebViewController::decideRedirect(const QUrl &url)
{
    if ((m_trust->isInHostChoice() && !m_trust->isNeverTrusted(url)) || m_trust->isTrusted(url)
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
    const bool engineScheme = ZantoWebLinks::isEngineScheme(url);
    if (!isMainFrame) {
        // Bundled resources never; local files only inside the host's own local page.
        const bool local = ZantoWebLinks::isLocalScheme(url)
                           && (url.scheme().toLower() == u"qrc" || !m_page || m_page->url().scheme() != u"file"_s);
        if (!engineScheme || local)
            ZLOG_WARN(u"网页子框架链接已取消:%1"_s.arg(capped(url.toString())));
        return engineScheme && !local;
    }
    const bool redirect = type == QWebEnginePage::NavigationTypeRedirect;
    const bool hostLoad = !redirect && !m_hostLoad.isEmpty()
                          && ZantoWebTrust::addressOf(url) == ZantoWebTrust::addressOf(m_hostLoad);
    if (hostLoad)
        m_hostLoad.clear();
    // Local files and bundled resources only where the host itself sent the page.
    if (ZantoWebLinks::isLocalScheme(url)
        && !(hostLoad
             || ((type == QWebEnginePage::NavigationTypeBackForward || type == QWebEnginePage::NavigationTypeReload)
                 && m_trust->isTrusted(url)))) {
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
    if (const std::optional<QUrl> outside = ZantoWebLinks::outsideTarget(url, environment().paymentReturnScheme)) {
        openExternally(*outside);
        return false;
    }
    if (!engineScheme) {
        ZLOG_WARN(u"网页链接协议不支持,已取消:%1"_s.arg(capped(url.toString())));
        return false;
    }
    if (m_openedAsWindow && !redirect && !m_windowLoaded) {
        // A new window's first request reaches no interceptor: the screen
        // loads the address itself, without the header sets (the engine
        // does not say who opened it). A form posted into it goes as it is.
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
    m_trust->navigationAccepted(url, type);
    // Not the screen's own, while a window of the page's is in front of it:
    // the window may well be what sent this page away.
    // (The engine tells another window's script navigation as a redirect.)
    if (!m_trust->isNavigationScreens() && hasOpenWindow())
        m_changedByWindow = true;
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
