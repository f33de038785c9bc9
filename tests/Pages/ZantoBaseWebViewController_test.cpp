/*
 * Tests the web screen at two levels. The layout, user-agent, address, function-name and
 * audio-route rules are called directly, with no engine. The rest push a real web screen onto the
 * fixture's host navigation and drive it through page scripts, mouse and key input, the local
 * platform's recorded requests and the held log lines. Page loads, script results and renderer
 * input all arrive asynchronously, so most checks poll with waitUntil instead of reading a value
 * once. Tests that change process-wide settings (load timeouts, the router's screen creator,
 * accessibility being active) set them back at the end, some through scope guards, so later tests
 * in the same process start from the defaults.
 */
#include "WebPageTestSupport.h"
#include "PlatformUI/AccessibleTree.h"

#include "Routes/ZantoPageRouter.h"
#include "Pages/VwScrollableTabBar.h"
#include "Pages/ZantoWebEngine.h"
#include "Pages/ZantoWebProgressView.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/AudioSession.h"
#include "Platform/UIKit/Button.h"
#include "Widgets/QxPhotoBrowser.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QPushButton>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Pure arithmetic and text rules first: no engine needed.
TEST(ZantoWebRules, MorePanelGeometry)
{
    // moreGeometry takes the window size, a flag the test sets only for the 768x1024 case, and a
    // third number. The expected widths and heights are exact doubles, so any change to the layout
    // arithmetic fails here.
    const auto phone = ZantoBaseWebViewController::moreGeometry(QSizeF(375, 667), false, 20);
    EXPECT_DOUBLE_EQ(phone.itemWidth, 83.203125);
    EXPECT_DOUBLE_EQ(phone.panelHeight, 192.90625);
    const auto pad = ZantoBaseWebViewController::moreGeometry(QSizeF(768, 1024), true, 20);
    EXPECT_DOUBLE_EQ(pad.itemWidth, 71);
    EXPECT_DOUBLE_EQ(pad.panelHeight, 174);
    const auto small = ZantoBaseWebViewController::moreGeometry(QSizeF(320, 480), false, 20);
    // For the narrow 320-wide window, only the scale is checked, and it must stay at 1.
    EXPECT_DOUBLE_EQ(small.scale, 1);
    // Moving the third argument from 20 to 44, on a 375x812 window, adds exactly 34 to the panel
    // height of the first phone case.
    EXPECT_DOUBLE_EQ(ZantoBaseWebViewController::moreGeometry(QSizeF(375, 812), false, 44).panelHeight,
                     192.90625 + 34);
}

TEST(ZantoWebRules, UserAgentAndAddresses)
{
    // A default Environment with only a version set gives the base agent, then an underscore, the
    // version and "|ZantoSDK".
    ZantoBaseWebViewController::Environment env;
    env.sdkVersion = u"1.2.3"_s;
    EXPECT_EQ(ZantoBaseWebViewController::composeUserAgent(u"Base"_s, env), u"Base_1.2.3|ZantoSDK"_s);
    // Once a host user agent is set, joinedType picks the result: 1 puts the host text before the
    // base, 2 puts it after, and 0 uses the host text alone without the SDK suffix.
    env.webviewUserAgent = u"Host"_s;
    env.joinedType = 1;
    EXPECT_EQ(ZantoBaseWebViewController::composeUserAgent(u"Base"_s, env), u"HostBase"_s);
    env.joinedType = 2;
    EXPECT_EQ(ZantoBaseWebViewController::composeUserAgent(u"Base"_s, env), u"BaseHost"_s);
    env.joinedType = 0;
    EXPECT_EQ(ZantoBaseWebViewController::composeUserAgent(u"Base"_s, env), u"Host"_s);

    EXPECT_EQ(ZantoBaseWebViewController::normalizedUrl(u"example.org/a"_s), u"http://example.org/a"_s);
    for (const QString &kept :
         {u"https://x.org"_s, u"http://x.org"_s, u"ftp://x.org"_s, u"file:///tmp/a"_s, u"HTTPS://x.org"_s})
        EXPECT_EQ(ZantoBaseWebViewController::normalizedUrl(kept), kept);
    // A null input stays null.
    EXPECT_TRUE(ZantoBaseWebViewController::normalizedUrl(QString()).isNull());

    // Accepted names are identifiers joined by dots, which may start with $ and hold digits after
    // the first character. Spaces, calls, semicolons, a leading digit, an empty segment between
    // dots and the empty string are all rejected.
    for (const QString &good : {u"done"_s, u"app.page.back"_s, u"$cb_1"_s})
        EXPECT_TRUE(ZantoBaseWebViewController::isPlainFunctionName(good)) << good.toStdString();
    for (const QString &bad : {u"alert(1);x"_s, u"a b"_s, u"x()"_s, u"1abc"_s, u"a..b"_s, u""_s})
        EXPECT_FALSE(ZantoBaseWebViewController::isPlainFunctionName(bad)) << bad.toStdString();
}

TEST(AudioSessionRoute, ReasonsFromOutputChanges)
{
    using Reason = ZantoPlatform::AudioSession::RouteChangeReason;
    // One row per transition: the output ids and the current output before and after, and the
    // reason expected, or nullopt when none should be reported.
    struct Case
    {
        QList<QByteArray> beforeIds;
        QByteArray beforeCurrent;
        QList<QByteArray> afterIds;
        QByteArray afterCurrent;
        std::optional<Reason> expected;
    };
    // Losing the current output gives OldDeviceUnavailable. Adding any output gives
    // NewDeviceAvailable, whether or not it becomes current. Switching between outputs that stay
    // gives RouteConfigurationChange. Losing an unused output, or no change at all, gives nothing.
    // An empty list counts as having no outputs.
    const QList<Case> cases{
        {{"spk", "hp"}, "hp", {"spk"}, "spk", Reason::OldDeviceUnavailable},  // headphones unplugged
        {{"spk"}, "spk", {"spk", "hp"}, "hp", Reason::NewDeviceAvailable},    // plugged in
        {{"spk"}, "spk", {"spk", "hp"}, "spk", Reason::NewDeviceAvailable},   // plugged, not used yet
        {{"spk", "hp"}, "spk", {"spk"}, "spk", std::nullopt},                // an unused output left
        {{"spk", "hp"}, "spk", {"spk", "hp"}, "hp", Reason::RouteConfigurationChange},
        {{"spk"}, "spk", {"spk"}, "spk", std::nullopt},
        {{}, {}, {"spk"}, "spk", Reason::NewDeviceAvailable},
        {{"spk"}, "spk", {}, {}, Reason::OldDeviceUnavailable},
    };
    // The row index goes into the failure message, so a failing row can be found.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        EXPECT_EQ(ZantoPlatform::AudioSession::routeChangeReason(c.beforeIds, c.beforeCurrent, c.afterIds,
                                                                 c.afterCurrent),
                  c.expected)
            << "case " << i;
    }
}

class ZantoWebViewTest : public WebPageTestCase
{
protected:
    // The web screen the router presented over the host, once it is there.
    ZantoBaseWebViewController *waitPresentedPage()
    {
        // Polls until the host has presented a navigation controller whose top screen is a web
        // screen. It returns null if waitUntil's default time runs out first, so callers assert on
        // the result.
        ZantoBaseWebViewController *page = nullptr;
        waitUntil([this, &page] {
            auto *presented = qobject_cast<ZantoPlatform::NavigationController *>(host->presentedViewController());
            page = presented ? qobject_cast<ZantoBaseWebViewController *>(presented->topViewController()) : nullptr;
            return page != nullptr;
        });
        return page;
    }
};

// Creating the screen builds its view and page and starts the engine, but does not load the
// screen's view. The profile's agent already carries the 9.8.7 version set by SetUp's environment
// provider.
TEST_F(ZantoWebViewTest, ScreenBuildsItsPageAtCreation)
{
    auto screen = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
    ASSERT_TRUE(screen->webView());
    ASSERT_TRUE(screen->page());
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_TRUE(ZantoWebEngine::isStarted());
    EXPECT_TRUE(screen->page()->profile()->httpUserAgent().endsWith(u"_9.8.7|ZantoSDK"_s));
    // The QPointer turns null if destroying the unshown screen also destroys its web view.
    QPointer<QWebEngineView> view = screen->webView();
    screen.reset(); // never shown: the page goes with the screen
    EXPECT_TRUE(view.isNull());
}

TEST_F(ZantoWebViewTest, FirstLoadSendsHeadersAndUserAgentAndShowsProgress)
{
    // Resets the local platform's test state before this screen loads, so the newest request read
    // below comes from this load.
    platformGet(u"/test/reset"_s);
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s), [](ZantoBaseWebViewController *s) {
        s->setHeadParams({{u"shared"_s, u"from-screen"_s}, {u"screen"_s, u"yes"_s}});
    });
    EXPECT_TRUE(ZantoWebEngine::isStarted());
    const QJsonArray requests = requestsOf(u"/static/web-bridge.html"_s);
    ASSERT_FALSE(requests.isEmpty());
    // The environment's webviewHeadParams and the screen's own head params both go into the
    // headers of the newest recorded request of the page.
    const QJsonObject headers = requests.last().toObject().value(u"headers"_s).toObject();
    EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s);
    EXPECT_EQ(headers.value(u"token"_s).toString(), u"host-token"_s);
    EXPECT_EQ(headers.value(u"shared"_s).toString(), u"from-screen"_s); // the screen's value wins
    EXPECT_EQ(headers.value(u"screen"_s).toString(), u"yes"_s);
    EXPECT_FALSE(headers.contains(u"count"_s)); // not text: skipped
    EXPECT_TRUE(headers.value(u"User-Agent"_s).toString().endsWith(u"_9.8.7|ZantoSDK"_s));
    EXPECT_TRUE(eval(screen, u"navigator.userAgent"_s).toString().endsWith(u"_9.8.7|ZantoSDK"_s));

    // Progress reached the end and the bar fades away; the title is the page's.
    EXPECT_TRUE(waitUntil([screen] { return screen->progressView()->progress() >= 1.0; }));
    EXPECT_TRUE(waitUntil([screen] { return screen->progressView()->isHidden(); }));
    EXPECT_EQ(screen->title(), u"Bridge page"_s);
    // With no query flags the more button shows. With no page history yet, the close button does
    // not.
    EXPECT_TRUE(screen->showMoreBarButton());
    EXPECT_FALSE(screen->closeButtonShown());
    EXPECT_TRUE(logged(u"网页加载地址:url="_s));
}

TEST_F(ZantoWebViewTest, HostHeadersStayOffUntrustedHosts)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // The reset comes after the first page has loaded, so the wait below finds a request of the
    // second page.
    platformGet(u"/test/reset"_s);
    // A link to another host: only the component version goes along.
    screen->page()->load(QUrl(pageUrl(u"web-second.html"_s, u"localhost"_s)));
    ASSERT_TRUE(waitUntil([screen] { return screen->page()->url().host() == u"localhost"_s; }, 20000));
    ASSERT_TRUE(waitUntil([] { return !requestsOf(u"/static/web-second.html"_s).isEmpty(); }, 20000));
    const QJsonObject headers =
        requestsOf(u"/static/web-second.html"_s).last().toObject().value(u"headers"_s).toObject();
    EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s);
    EXPECT_FALSE(headers.contains(u"token"_s));
}

TEST_F(ZantoWebViewTest, QueryFlagsOfTheFirstAddress)
{
    // hideRightButton=1 in the first address hides the more button and does not switch on custom
    // return.
    ZantoBaseWebViewController *hidden = open(pageUrl(u"web-bridge.html?hideRightButton=1"_s));
    EXPECT_TRUE(hidden->hideRightButton());
    EXPECT_FALSE(hidden->showMoreBarButton());
    EXPECT_FALSE(hidden->isCustomReturn());
    // Still hidden after a further navigation.
    eval(hidden, u"document.getElementById('second').click(); true"_s);
    ASSERT_TRUE(waitUntil([hidden] { return hidden->page()->url().path().endsWith(u"web-second.html"_s); }, 20000));
    EXPECT_FALSE(hidden->showMoreBarButton());

    ZantoBaseWebViewController *custom = open(pageUrl(u"web-bridge.html?customReturn=1"_s));
    EXPECT_TRUE(custom->isCustomReturn());
    EXPECT_TRUE(custom->showMoreBarButton());
    // Back asks the page and stays.
    custom->webBackButtonClick();
    EXPECT_TRUE(waitUntil([custom] { return eval(custom, u"window.goBackCalls"_s).toInt() == 1; }));
    custom->doBackButtonClickSel(nullptr);
    EXPECT_TRUE(waitUntil([custom] { return eval(custom, u"window.goBackCalls"_s).toInt() == 2; }));
    // After two back presses the screen is still on top.
    EXPECT_EQ(nav->topViewController(), custom);
    EXPECT_TRUE(logged(u"evaluateJavaScript:result="_s));
}

TEST_F(ZantoWebViewTest, BackGoesThroughHistoryThenCloses)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    eval(screen, u"document.getElementById('second').click(); true"_s);
    // Once the page has history, a close button appears beside back.
    ASSERT_TRUE(waitUntil([screen] { return screen->page()->url().path().endsWith(u"web-second.html"_s); }, 20000));
    ASSERT_TRUE(waitUntil([screen] { return screen->closeButtonShown(); }, 10000));
    // Back first steps the page's history back to the first page, and there the close button goes
    // away again.
    screen->webBackButtonClick();
    ASSERT_TRUE(waitUntil([screen] { return screen->page()->url().path().endsWith(u"web-bridge.html"_s); }, 20000));
    EXPECT_TRUE(waitUntil([screen] { return !screen->closeButtonShown(); }, 10000));
    EXPECT_EQ(nav->topViewController(), screen);
    // No history left: back closes the pushed screen.
    screen->webBackButtonClick();
    EXPECT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
}

TEST_F(ZantoWebViewTest, CustomReturnWithoutPageFunctionFallsBack)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-plain.html?customReturn=1"_s));
    ASSERT_TRUE(screen->isCustomReturn());
    screen->webBackButtonClick(); // no sdkGoBack on this page: closes
    EXPECT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
    // The page has no back function, so the script call fails and is logged as an
    // evaluateJavaScript error, and the screen closes.
    EXPECT_TRUE(logged(u"evaluateJavaScript:error="_s));
}

TEST_F(ZantoWebViewTest, ExternalLinksOpenOutsideAndThePageStays)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // The test adds a tel: link of its own; #outside is part of the page itself.
    eval(screen, u"var t = document.createElement('a'); t.id = 'tel'; t.href = 'tel:10086'; t.textContent = 'call';"
                 " document.body.appendChild(t); true"_s);
    // Each needs the user's own click on the link.
    const auto clickUntilOpened = [this, screen](const QString &selector, qsizetype count) {
        // clickUntil repeats a real click until the external opener has been called count times in
        // all. Opening outside needs the user's gesture.
        return clickUntil(screen, selector, [this, count] { return opened.size() >= count; });
    };
    ASSERT_TRUE(clickUntilOpened(u"#outside"_s, 1));
    EXPECT_TRUE(opened.first().toString().contains(u"isExternalLink=1"_s));
    ASSERT_TRUE(clickUntilOpened(u"#tel"_s, 2));
    EXPECT_EQ(opened.at(1).toString(), u"tel:10086"_s);
    // A malformed phone link and an app-store link are refused.
    eval(screen, u"location.href = 'tel:100;86,x'; true"_s);
    eval(screen, u"location.href = 'itms-appss://apps.example/x'; true"_s);
    waitUntil([] { return false; }, 300);
    eval(screen, u"location.href = 'itms-services://?action=download'; true"_s);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(opened.size(), 2);
    // The refused links leave the page where it was and add no history, so no close button
    // appears.
    EXPECT_TRUE(screen->page()->url().path().endsWith(u"web-bridge.html"_s));
    EXPECT_TRUE(logged(u"网页外部链接未打开:itms-services:"_s));
    EXPECT_FALSE(screen->closeButtonShown());
    // An ordinary link whose text has "ms-se" in it stays inside.
    eval(screen, u"location.href = 'web-second.html?about=terms-service'; true"_s);
    EXPECT_TRUE(waitUntil([screen] { return screen->page()->url().path().endsWith(u"web-second.html"_s); }, 20000));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(ZantoWebViewTest, PlaybackSessionAndLostAudioRoutePausesThePage)
{
    using ZantoPlatform::AudioSession;
    // The audio session is one shared instance. Its history is cleared so the check below sees
    // only this screen's category change.
    AudioSession *session = AudioSession::sharedInstance();
    session->clearHistory();
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    // Opening the web screen sets the playback category once and starts observing route changes
    // through exactly one notification observer.
    EXPECT_EQ(session->category(), AudioSession::Category::Playback);
    EXPECT_EQ(session->history(), QStringList{u"category:playback"_s});
    EXPECT_TRUE(session->isObservingRouteChanges());
    const QString name = AudioSession::routeChangeNotificationName();
    EXPECT_EQ(ZantoPlatform::NotificationCenter::defaultCenter().observerCount(name), 1);

    // updateOutputs feeds output lists to the session, which finds reasons as in the table test.
    // Only losing the current output (headphones down to the speaker alone) makes the screen pause
    // the page, counted in window.pauseCalls.
    session->updateOutputs({"speaker"}, "speaker");
    session->updateOutputs({"speaker", "headphones"}, "headphones"); // plugged in: the page plays on
    session->updateOutputs({"speaker", "headphones", "hdmi"}, "headphones");
    session->updateOutputs({"speaker", "headphones"}, "headphones"); // an unused output left
    // Read right away: none of the changes before the unplugging has reached the page as a pause.
    EXPECT_EQ(eval(screen, u"window.pauseCalls"_s).toInt(), 0);
    session->updateOutputs({"speaker"}, "speaker"); // unplugged: the page pauses
    EXPECT_TRUE(waitUntil([screen] { return eval(screen, u"window.pauseCalls"_s).toInt() == 1; }));

    // A screen above keeps it observing; leaving the stack ends it.
    ZantoBaseWebViewController *above = open(pageUrl(u"web-plain.html"_s));
    // Each web screen on the stack adds its own observer, so two screens give a count of 2.
    EXPECT_EQ(ZantoPlatform::NotificationCenter::defaultCenter().observerCount(name), 2);
    above->closeButtonClick();
    ASSERT_TRUE(waitUntil([this, screen] { return nav->topViewController() == screen; }));
    // Closing a screen removes its observer; closing the last one leaves none.
    EXPECT_TRUE(waitUntil([name] { return ZantoPlatform::NotificationCenter::defaultCenter().observerCount(name) == 1; }));
    screen->closeButtonClick();
    ASSERT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
    EXPECT_TRUE(waitUntil([name] { return ZantoPlatform::NotificationCenter::defaultCenter().observerCount(name) == 0; }));
}

TEST_F(ZantoWebViewTest, MorePanelRefreshesAndCloses)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    screen->moreButtonClick();
    // The panel and its dimming mask are created by the click. They are held through QPointer
    // because closing deletes them.
    QPointer<QWidget> panel = screen->moreView();
    QPointer<QWidget> mask = screen->maskMoreView();
    ASSERT_TRUE(panel && mask);
    // It rises from the bottom edge while the page dims.
    EXPECT_EQ(panel->geometry(), QRect(0, 667, 375, 0));
    EXPECT_EQ(screen->maskMoreAlpha(), 0.0);
    // The target height comes from the phone case in MorePanelGeometry.
    EXPECT_TRUE(waitUntil([panel] { return panel->geometry() == QRect(0, 667 - 193, 375, 193); })); // 192.90625 up
    EXPECT_TRUE(waitUntil([screen] { return std::abs(screen->maskMoreAlpha() - 0.4) < 1e-9; }));
    // The mask covers the whole window, not just the screen's view.
    EXPECT_EQ(mask->geometry(), window->rect());

    // Closing sinks it below the edge, then removes both.
    screen->moreWindow();
    // moreWindow() drops the screen's panel reference at once, while the widgets live on through
    // the closing animation.
    EXPECT_EQ(screen->moreView(), nullptr);
    ASSERT_TRUE(panel && mask);
    // The mask's dimming is a QGraphicsOpacityEffect whose opacity falls to 0 as the panel sinks
    // back to y 667.
    auto *dim = qobject_cast<QGraphicsOpacityEffect *>(mask->graphicsEffect());
    ASSERT_TRUE(dim);
    // The panel may already be deleted when polled, so a null panel also counts as done.
    EXPECT_TRUE(waitUntil([panel, dim] { return !panel || (panel->y() == 667 && dim->opacity() == 0.0); }));
    EXPECT_TRUE(waitUntil([panel, mask] { return panel.isNull() && mask.isNull(); }));

    // Refresh reloads the page.
    eval(screen, u"window.marker = 1; true"_s);
    screen->moreButtonClick();
    // The test expects item 202 to reload the page: the marker set by script goes with the old
    // document.
    screen->moreItemButtonClick(202);
    EXPECT_TRUE(waitUntil([screen] { return !eval(screen, u"window.marker === 1"_s).toBool(); }, 20000));
    ASSERT_TRUE(waitLoaded(screen));
    screen->moreButtonClick();
    // The test expects item 207 to close the screen, leaving the host on top.
    screen->moreItemButtonClick(207);
    EXPECT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
}

TEST_F(ZantoWebViewTest, TabsLoadTheChosenAddressWithHeaders)
{
    platformGet(u"/test/reset"_s);
    // Each tab item is a map with a name and a url. The screen's own address has no scheme and is
    // replaced by the first tab's address.
    const QVariantList tabs{QVariantMap{{u"name"_s, u"One"_s}, {u"url"_s, pageUrl(u"web-plain.html"_s)}},
                            QVariantMap{{u"name"_s, u"Two"_s}, {u"url"_s, pageUrl(u"web-second.html"_s)}}};
    ZantoBaseWebViewController *screen = open(u"ignored.example/x"_s, [&tabs](ZantoBaseWebViewController *s) {
        s->setTabItemList(tabs);
    });
    ASSERT_TRUE(screen->tabBar());
    // The tab bar sits at the top of the screen and pushes the web view down by 44.
    EXPECT_EQ(screen->tabBar()->selectedIndex(), 0);
    EXPECT_EQ(screen->tabBar()->y(), 0);
    EXPECT_EQ(screen->webView()->y(), 44);
    // The first tab's address replaced the opener's.
    EXPECT_TRUE(waitUntil([screen] { return screen->page()->url().path().endsWith(u"web-plain.html"_s); }, 20000));
    // Choosing a tab loads its address with the same host headers as the first load.
    screen->tabBar()->selectTabAtIndex(1);
    EXPECT_TRUE(waitUntil([screen] { return screen->page()->url().path().endsWith(u"web-second.html"_s); }, 20000));
    ASSERT_TRUE(waitUntil([] { return !requestsOf(u"/static/web-second.html"_s).isEmpty(); }, 20000));
    const QJsonObject headers =
        requestsOf(u"/static/web-second.html"_s).last().toObject().value(u"headers"_s).toObject();
    EXPECT_EQ(headers.value(u"token"_s).toString(), u"host-token"_s);
    EXPECT_TRUE(logged(u"选项卡切换后加载地址:url="_s));
}

TEST_F(ZantoWebViewTest, RouterOpensTheWebPage)
{
    // installWebPage registers the web screen's creator with the router. The test clears it again
    // at the end through setScreenCreator.
    ZantoPageRouter::installWebPage();
    ZantoPageRouter router;
    // The router presents the screen in its own navigation controller over host, with the options
    // map and the head params.
    router.gotoWebviewPage(host, pageUrl(u"web-plain.html"_s), {{u"hideNavigationBar"_s, true}},
                           QVariantMap{{u"screen"_s, u"yes"_s}});
    ZantoBaseWebViewController *page = waitPresentedPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isPresent());
    // hideNavigationBar in the options also hides the right button.
    EXPECT_TRUE(page->isHideNavigationBar());
    EXPECT_TRUE(page->hideRightButton());
    EXPECT_EQ(page->headParams().value(u"screen"_s).toString(), u"yes"_s);
    ASSERT_TRUE(waitLoaded(page));
    // Presented with no history: closing dismisses the presented stack.
    page->webBackButtonClick();
    EXPECT_TRUE(waitUntil([this] { return host->presentedViewController() == nullptr; }));
    ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, {});
}

TEST_F(ZantoWebViewTest, PageHistoryStepAsksThePageUntilALoadFails)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html?customReturn=1"_s));
    // A second document in the same screen gives the page a history entry to step back to.
    eval(screen, u"location.href = 'web-bridge.html?step=2'; true"_s);
    ASSERT_TRUE(waitUntil([screen] { return screen->page()->url().query() == u"step=2"_s; }, 20000));
    ASSERT_TRUE(waitLoaded(screen));
    // The page's own step back is turned into its back handler and cancelled.
    eval(screen, u"history.back(); true"_s);
    EXPECT_TRUE(waitUntil([screen] { return eval(screen, u"window.goBackCalls"_s).toInt() == 1; }));
    // A fixed wait gives the step back time to change the query, which would show if the step had
    // not been cancelled.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(screen->page()->url().query(), u"step=2"_s);
    // The step back shows in the log as a Policy evaluateJavaScript result, not the back button's
    // plain evaluateJavaScript line.
    EXPECT_TRUE(logged(u"Policy evaluateJavaScript:result="_s));

    // A failed load turns the page's back handling off for good.
    screen->page()->load(QUrl(u"http://127.0.0.1:1/unreachable"_s));
    // Port 1 on the loopback address is expected to have no listener, so the load fails.
    ASSERT_TRUE(waitUntil([screen] { return screen->failureLoaded(); }, 20000));
    EXPECT_TRUE(logged(u"网页加载失败:"_s));
    screen->webBackButtonClick(); // history back, the page is not asked
    EXPECT_TRUE(waitUntil([screen] { return screen->page()->url().path().endsWith(u"web-bridge.html"_s); }, 20000));
    // Back used the page's history, so the screen stays on top.
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(ZantoWebViewTest, FirstLoadPastItsTimeFails)
{
    // Sets both load timeouts to 500 ms. The hang path answers only after 5 seconds, so the first
    // load must fail within the 4-second wait. The defaults are set back at the end.
    ZantoBaseWebViewController::setLoadTimeouts(500, 500);
    auto screen = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
    // open() is not used here because it expects the load to finish.
    screen->setUrl(platform().httpBase() + u"/test/hang?seconds=5"_s);
    ZantoBaseWebViewController *raw = screen.release();
    nav->pushViewController(raw, false);
    EXPECT_TRUE(waitUntil([raw] { return raw->failureLoaded(); }, 4000));
    EXPECT_TRUE(logged(u"网页加载失败:request timed out"_s));
    ZantoBaseWebViewController::setLoadTimeouts(10000, 60000);
}

TEST_F(ZantoWebViewTest, PageVideoFullScreenTakesTheWindow)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-plain.html"_s));
    // The status bar is hidden first, so the test can see that leaving full screen shows it again.
    ZantoPlatform::Application::shared()->setStatusBarHidden(true);
    // Full screen needs a user's gesture: a click on the page asks for it.
    eval(screen, u"document.addEventListener('click', function () { document.documentElement.requestFullscreen(); }); true"_s);
    // The focus proxy, when there is one, is the widget that takes the renderer's input.
    QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
    // A busy renderer may not have taken the first click as a gesture yet:
    // click again until the page asks for full screen.
    QElapsedTimer sinceClick;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Full screen moves the web view out of the screen's view into the top-level window;
            // that new parent ends the loop.
            if (screen->webView()->parentWidget() == screen->view()->window())
                return true;
            if (!sinceClick.isValid() || sinceClick.elapsed() > 1000) {
                QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 50));
                sinceClick.start();
            }
            return false;
        },
        20000));
    // In full screen the web view covers the whole window.
    EXPECT_EQ(screen->webView()->geometry(), screen->view()->window()->rect());
    EXPECT_TRUE(logged(u"进入全屏"_s));
    eval(screen, u"document.exitFullscreen(); true"_s);
    // Leaving full screen puts the web view back under the screen's view.
    ASSERT_TRUE(waitUntil([screen] { return screen->webView()->parentWidget() == screen->view(); }, 20000));
    EXPECT_TRUE(logged(u"退出全屏"_s));
    EXPECT_FALSE(ZantoPlatform::Application::shared()->isStatusBarHidden());
}

namespace {

// Helper processes of the web engine below this process.
int engineProcesses()
{
    // Counts /proc entries whose parent pid is this process and whose command name starts with
    // QtWebEngine. Only direct children are counted.
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        // A process may exit between the listing and the open; it is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(stat.readAll());
        // The command name sits in parentheses and may itself hold spaces or parentheses, so the
        // last ')' ends it. After it, field 0 is the state and field 1 is the parent pid.
        const qsizetype close = text.lastIndexOf(u')');
        const QString name = text.mid(text.indexOf(u'(') + 1, close - text.indexOf(u'(') - 1);
        const QStringList fields = text.mid(close + 2).split(u' ');
        if (fields.value(1) == self && name.startsWith(u"QtWebEngine"_s))
            ++count;
    }
    return count;
}

} // namespace

// The engine and its processes start with the first web screen, and as
// root the component turns the sandbox off itself, saying so once.
TEST_F(ZantoWebViewTest, NoEngineProcessBeforeTheFirstWebScreen)
{
    // The engine starts once per process, so this check cannot run after any earlier engine test.
    if (ZantoWebEngine::isStarted())
        GTEST_SKIP() << "an earlier test of this process started the engine";
    EXPECT_EQ(engineProcesses(), 0);
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-plain.html"_s));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(waitUntil([] { return engineProcesses() > 0; }));
    // The root warning is checked only when running as root. It must appear exactly once in the
    // buffer kept since SetUp cleared it.
    if (::geteuid() == 0) {
        int lines = 0;
        for (const QString &entry : ZantoLogTesting::allBufferedEntries())
            lines += entry.contains(u"running as root: the web engine starts without its sandbox"_s) ? 1 : 0;
        EXPECT_EQ(lines, 1);
    }
}

// The timer measures the main document's answer: a picture that hangs does
// not fail a page whose document arrived. The picture hangs until the test
// lets it go. A machine so loaded that the document itself takes longer than
// the timer proves nothing either way: the time is doubled and tried again.
TEST_F(ZantoWebViewTest, SlowSubResourceDoesNotFailTheLoad)
{
    open(pageUrl(u"web-plain.html"_s)); // the engine runs: the timer measures the page alone
    // The guard sets back the default timeouts and releases any held picture, even when an
    // assertion returns early.
    const auto restore = qScopeGuard([] {
        ZantoBaseWebViewController::setLoadTimeouts(10000, 60000);
        platformPost(u"/test/releaseHangs"_s, {});
    });
    // Tries timers of 2.5, 5, 10, 20 and 40 seconds, each round with a new screen.
    for (int timeoutMs = 2500; timeoutMs <= 40000; timeoutMs *= 2) {
        SCOPED_TRACE(timeoutMs);
        ZantoBaseWebViewController::setLoadTimeouts(timeoutMs, timeoutMs);
        auto screen = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
        screen->setUrl(pageUrl(u"web-slow.html"_s));
        ZantoBaseWebViewController *raw = screen.release();
        // The QPointer shows whether the popped screen has been deleted.
        QPointer<ZantoBaseWebViewController> guard(raw);
        nav->pushViewController(raw, false);
        QElapsedTimer clock;
        clock.start();
        const auto documentHere = [raw] {
            return eval(raw, u"document.getElementById('fast') !== null"_s, 2000).toBool();
        };
        // Waits for the document's #fast element or a failure, allowing four timer lengths plus 20
        // seconds.
        ASSERT_TRUE(waitUntil([&] { return raw->failureLoaded() || documentHere(); }, 4 * timeoutMs + 20000));
        const qint64 documentMs = clock.elapsed();
        // A document that needed more than half the timer leaves too little margin to tell a late
        // document from a hanging picture. The screen is popped and the timer doubled: with 2500
        // ms, a document at 1400 ms retries with 5000 ms.
        if (raw->failureLoaded() || documentMs > timeoutMs / 2) {
            // The document came late: too loaded a machine for this timer.
            nav->popViewController(false);
            ASSERT_TRUE(waitUntil([&] { return guard.isNull() || nav->topViewController() != raw; }, 10000));
            continue;
        }
        // Past the timer's time, the picture still hanging, the page stands.
        waitUntil([&] { return raw->failureLoaded() || clock.elapsed() > timeoutMs + 1000; }, 4 * timeoutMs);
        EXPECT_FALSE(raw->failureLoaded());
        EXPECT_FALSE(eval(raw, u"document.readyState === 'complete'"_s).toBool()) << "the picture should still hang";
        // Once the picture gives up, the page finishes with its title.
        platformPost(u"/test/releaseHangs"_s, {});
        // The title check marks that the load has finished after the picture was released.
        EXPECT_TRUE(waitUntil([raw] { return raw->title() == u"Slow picture"_s; }, 30000));
        EXPECT_FALSE(raw->failureLoaded());
        EXPECT_TRUE(eval(raw, u"document.getElementById('fast').naturalWidth > 0"_s).toBool());
        return;
    }
    // Reached only when every timer up to 40 seconds had to be retried.
    GTEST_SKIP() << "the document never arrived within half of a 40 s timer on this machine";
}

// A page without bar can be left: its window.close(), Esc and Alt+Left. The
// keys are typed right after the page opened over a screen that kept a
// focused button below it, as a host opens it from its bar.
TEST_F(ZantoWebViewTest, PageCloseAndKeysLeaveTheScreen)
{
    // hideBar configures the screen before it is pushed.
    const auto hideBar = [](ZantoBaseWebViewController *s) { s->setHideNavigationBar(true); };
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s), hideBar);
    // A window.close() from the page pops the pushed screen.
    eval(screen, u"window.close(); true"_s);
    EXPECT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));

    ZantoPageRouter::installWebPage();
    const auto restore = qScopeGuard([] { ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, {}); });
    auto *button = new QPushButton(u"h5"_s, host->view());
    button->show();
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // Each round focuses the button again before opening, so focus must move into the newly
        // presented page.
        host->view()->activateWindow();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([button] { return button->hasFocus(); }));
        ZantoPageRouter router;
        router.gotoWebviewPage(host, pageUrl(u"web-plain.html"_s), {{u"hideNavigationBar"_s, 1}}, std::nullopt);
        ZantoBaseWebViewController *page = waitPresentedPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitLoaded(page));
        // A key is sent only once focus is inside the page's web view.
        ASSERT_TRUE(waitUntil([page] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == page->webView() || page->webView()->isAncestorOf(focus));
        }));
        QTest::keySequence(QApplication::focusWidget(), keys);
        // Each key on its own dismisses the presented page.
        EXPECT_TRUE(waitUntil([this] { return host->presentedViewController() == nullptr; }));
    }
    delete button;
}

// Dorvik's own page as Dorvik opens it: its buttons reach the chat actions
// and its back closes the screen.
TEST_F(ZantoWebViewTest, HostsDemoPageWorksAndCloses)
{
    QTemporaryDir dir;
    // The demo page is copied into a temporary directory and opened as a file: address.
    // ZANTO_SOURCE_DIR comes from the build.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZANTO_SOURCE_DIR "/Dorvik/resources/demo.html"), dir.path() + u"/demo.html"_s));
    ZantoPageRouter::installWebPage();
    const auto restore = qScopeGuard([] { ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, {}); });
    ZantoPageRouter router;
    router.gotoWebviewPage(host, QUrl::fromLocalFile(dir.path() + u"/demo.html"_s).toString(),
                           {{u"hideNavigationBar"_s, 1}, {u"hideRightButton"_s, 1}}, std::nullopt);
    ZantoBaseWebViewController *page = nullptr;
    // The same wait as waitPresentedPage, with its result asserted.
    ASSERT_TRUE(waitUntil([this, &page] {
        auto *presented = qobject_cast<ZantoPlatform::NavigationController *>(host->presentedViewController());
        page = presented ? qobject_cast<ZantoBaseWebViewController *>(presented->topViewController()) : nullptr;
        return page != nullptr;
    }));
    ASSERT_TRUE(waitLoaded(page));
    // The #single button is clicked for real until the chat opener is called. The demo page
    // supplies appUserId app1002.
    ASSERT_TRUE(clickUntil(page, u"#single"_s, [this] { return !chats.isEmpty(); }));
    EXPECT_EQ(chats.first().first, u"singleChat"_s);
    EXPECT_EQ(chats.first().second.value(u"appUserId"_s).toString(), u"app1002"_s);
    // One click on #back is expected to dismiss the presented stack.
    clickElement(page, u"#back"_s);
    EXPECT_TRUE(waitUntil([this] { return host->presentedViewController() == nullptr; }));
}

// The web screen's bar for a screen reader and the keyboard: every control
// named; Tab goes from the bar's buttons into the page and round.
TEST_F(ZantoWebViewTest, TheBarsControlsAreNamedAndTabReachesThemAndThePage)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-bridge.html"_s));
    ASSERT_TRUE(waitLoaded(screen));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // namelessControls lists the accessible controls that have no name; an empty list means every
    // control is named.
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());
    // The bar's back and more buttons are found by their accessible names, exactly one of each.
    for (const QString &name : {u"返回"_s, u"更多"_s})
        EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::Button, name).size(), 1) << name.toStdString();

    // The accessible name of the focused widget, or empty when nothing has focus.
    const auto focusedName = [] {
        QWidget *now = QApplication::focusWidget();
        return now ? QAccessible::queryAccessibleInterface(now)->text(QAccessible::Name) : QString();
    };
    const auto inPage = [screen] {
        QWidget *now = QApplication::focusWidget();
        return now && (now == screen->webView() || screen->webView()->isAncestorOf(now));
    };
    // From back, Tab must reach more, then a widget inside the page.
    QWidget *back = qobject_cast<QWidget *>(AccessibleTree::find(window.get(), QAccessible::Button, u"返回"_s)
                                                .value(0)
                                                ->object());
    ASSERT_TRUE(back);
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Tab);
    EXPECT_EQ(focusedName(), u"更多"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(inPage());
    // Through the page's own links and fields (it answers each key in its
    // own time), then out of it and round to the bar again.
    for (int i = 0; i < 30 && inPage(); ++i) {
        // Each Tab waits up to a second for focus to leave the page, for at most 30 presses. Once
        // out, focus must land on back again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        waitUntil([&] { return !inPage(); }, 1000);
    }
    EXPECT_EQ(focusedName(), u"返回"_s);
}

// With a screen reader present, the page is in the window's accessibility
// tree: its heading and its buttons, by role and name, under the page view.
TEST_F(ZantoWebViewTest, ThePageIsInTheAccessibilityTree)
{
    ZantoBaseWebViewController *screen = open(pageUrl(u"web-window.html"_s));
    ASSERT_TRUE(waitLoaded(screen));
    QAccessible::setActive(true); // a reader's bridge tells it so
    // The guard turns accessibility off again so later tests run without it.
    const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
    window->activateWindow();
    QAccessibleInterface *page = QAccessible::queryAccessibleInterface(screen->webView());
    ASSERT_TRUE(page);
    // The engine builds the tree in its own time.
    EXPECT_TRUE(waitUntil([this] {
        // The page's window.open button appearing anywhere in the window's tree shows that the
        // engine has built the tree.
        return !AccessibleTree::find(window.get(), QAccessible::Button, u"window.open"_s).isEmpty();
    }, 20000));
    EXPECT_GT(page->childCount(), 0);
    bool heading = false;
    // walk visits the nodes under the page view; one Heading whose name contains "Window page" is
    // enough.
    AccessibleTree::walk(page, [&heading](QAccessibleInterface *node, int) {
        heading = heading || (node->role() == QAccessible::Heading && node->text(QAccessible::Name).contains(u"Window page"_s));
    });
    EXPECT_TRUE(heading);
}
