#include "WebTrustTestSupport.h"
#include "PlatformUI/AccessibleTree.h"

#include "Core/ZantoCommonUtil.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Platform/UIKit/Button.h"

#include <QtWidgets/QApplication>

using namespace Qt::Literals::StringLiterals;

// What one page's origin may do in another's name: pages served by the local
// platform over loopback, in screens opened as the host and as peers' links.
class ZantoWebOriginIsolationTest : public WebTrustTestCase
{
protected:
    ZantoBaseWebViewController *openUntrusted(const QString &url)
    {
        return open(url, [](ZantoBaseWebViewController *s) { s->setUntrusted(true); });
    }

    // Serves a script once per call at `path` on the outside origin.
    static void serveScript(const QString &path, const QString &source, int times)
    {
        platformPost(u"/test/setReply"_s, {{u"path"_s, path},
                                           {u"body"_s, source},
                                           {u"times"_s, times},
                                           {u"headers"_s, QJsonObject{{u"Service-Worker-Allowed"_s, u"/"_s}}},
                                           {u"contentType"_s, u"application/javascript"_s}});
    }

    // The value of the recorded request header `name`, whatever its case.
    static QString header(const QJsonObject &headers, const QString &name)
    {
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return {};
    }
};

// Cookies and storage stay with the trusted screens of one user: a peer's
// link, another user, and the same user after logging out start empty, and
// their requests carry none of them.
TEST_F(ZantoWebOriginIsolationTest, WebDataIsSharedOnlyByOneUsersTrustedScreens)
{
    const QString writer = outsideUrl(u"web-plain.html?c=writer"_s);
    ZantoBaseWebViewController *first = openAs(writer, true);
    eval(first, u"document.cookie = 'kept=secret; path=/'; localStorage.setItem('kept', 'secret'); true"_s);
    ASSERT_EQ(eval(first, u"localStorage.getItem('kept')"_s).toString(), u"secret"_s);

    struct Case
    {
        const char *name;
        QString user;
        bool untrusted;
        bool logoutFirst;
        bool shared;
    };
    const QList<Case> cases{
        {"another trusted screen of the user", u"web-user"_s, false, false, true},
        {"a peer's link the user opens", u"web-user"_s, true, false, false},
        {"a trusted screen of another user", u"other-user"_s, false, false, false},
        {"a trusted screen of the user after logout", u"web-user"_s, false, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.logoutFirst)
            ZantoCommonUtil::postNotificationName(ZantoUserLogoutNotification, c.user);
        userId = c.user;
        const QString query = u"c=reader%1"_s.arg(++n);
        const QString address = outsideUrl(u"web-plain.html?"_s + query);
        ZantoBaseWebViewController *reader = c.untrusted ? openUntrusted(address) : openAs(address, true);
        EXPECT_EQ(eval(reader, u"document.cookie"_s).toString().contains(u"kept=secret"_s), c.shared);
        EXPECT_EQ(eval(reader, u"localStorage.getItem('kept') === 'secret'"_s).toBool(), c.shared);
        ASSERT_TRUE(waitUntil([&query] { return !headersOf(u"/static/web-plain.html"_s, query).isEmpty(); }));
        EXPECT_EQ(header(headersOf(u"/static/web-plain.html"_s, query), u"Cookie"_s).contains(u"kept=secret"_s),
                  c.shared);
    }
}

// A page of the host's origin, opened by a peer's link or reached from the
// host's page, registers a service worker for the whole origin; the host's
// later load of its own address still reaches the server, and the page
// that comes back is the server's, trusted as the host's page.
TEST_F(ZantoWebOriginIsolationTest, AServiceWorkerNeverAnswersTheHostsOwnAddress)
{
    serveScript(u"/hostile/sw.js"_s,
                u"self.addEventListener('install', function (e) { self.skipWaiting(); });"
                " self.addEventListener('activate', function (e) { e.waitUntil(clients.claim()); });"
                " self.addEventListener('fetch', function (e) { if (e.request.url.indexOf('sw-target') < 0) return;"
                " e.respondWith(new Response('<p id=worker>worker</p><script>function post(n, b) {"
                " window.webkit.messageHandlers[n].postMessage(b); }</' + 'script>',"
                " {headers: {'Content-Type': 'text/html'}})); });"_s,
                10);
    const QString registers =
        u"<script>navigator.serviceWorker.register('/hostile/sw.js', {scope: '/'})"
        ".then(function () { return navigator.serviceWorker.ready; })"
        ".then(function () { window.swState = 'ready'; }, function () { window.swState = 'refused'; });</script>"_s;
    struct Case
    {
        const char *name;
        bool peersLink; // otherwise the host's page links to it
    };
    const QList<Case> cases{{"a peer's link", true}, {"a page the host's page links to", false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString page = servedOnce(u"/hostile/sw-register%1.html"_s.arg(n), registers);
        ZantoBaseWebViewController *registering =
            c.peersLink ? openUntrusted(page) : openAs(outsideUrl(u"web-bridge.html?c=sw"_s), true);
        if (!c.peersLink)
            eval(registering, u"location.href = '%1'; true"_s.arg(page));
        ASSERT_TRUE(
            waitUntil([registering] { return eval(registering, u"!!window.swState"_s, 2000).toBool(); }, 20000));
        EXPECT_EQ(eval(registering, u"window.swState"_s).toString(), u"refused"_s);

        const QString target = servedOnce(u"/hostile/sw-target%1.html"_s.arg(n), u"<p id=server>server</p>"_s);
        const qsizetype before = requestsOf(QUrl(target).path()).size();
        ZantoBaseWebViewController *host = openAs(target, true);
        EXPECT_TRUE(eval(host, u"!!document.getElementById('server')"_s).toBool());
        EXPECT_EQ(requestsOf(QUrl(target).path()).size(), before + 1);
        EXPECT_TRUE(mayChat(host));
        EXPECT_EQ(chats.size(), 1);
        chats.clear();
    }
}

// A window the host's page opens, of the page's own origin, can script its
// opener: from then on the opener's page acts for nobody. A window of
// another origin cannot, and the opener keeps its trust.
TEST_F(ZantoWebOriginIsolationTest, AWindowOfTheSameOriginTakesAwayItsOpenersTrust)
{
    struct Case
    {
        const char *name;
        QString window;
        bool openerKeepsTrust;
    };
    const QString rewrite = u"<script>try { opener.document.body.innerHTML = '<p id=rewritten>rewritten</p>';"
                            " } catch (e) {} window.done = true;</script>"_s;
    const QList<Case> cases{
        {"a page of the opener's origin", servedOnce(u"/hostile/window-same.html"_s, rewrite), false},
        {"a page of another origin", apiUrl(u"/static/web-second.html?c=window-other"_s), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(outsideUrl(u"web-window.html?c=opener"_s), true);
        eval(screen, u"document.getElementById('open').onclick = function () { window.open('%1'); }; true"_s.arg(
                         c.window));
        ASSERT_TRUE(clickUntil(screen, u"#open"_s, [this, screen] { return nav->topViewController() != screen; }));
        auto *opened = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController());
        ASSERT_TRUE(opened && waitUntil([opened, &c] {
            return eval(opened, u"location.href"_s, 2000).toString() == c.window;
        }, 20000) && waitLoaded(opened));
        EXPECT_EQ(eval(screen, u"!!document.getElementById('rewritten')"_s).toBool(), !c.openerKeepsTrust);
        nav->popToViewController(screen, false);
        ASSERT_TRUE(waitUntil([this, screen] { return nav->topViewController() == screen; }));
        EXPECT_EQ(mayChat(screen), c.openerKeepsTrust);
        chats.clear();
    }
}

// A quick button belongs to the document that set it: one that a leaving
// page sets on its way out is gone once the host's page is back, and a tap
// runs nothing there; the host's page's own button works.
TEST_F(ZantoWebOriginIsolationTest, AQuickButtonActsOnlyForTheDocumentThatSetIt)
{
    struct Case
    {
        const char *name;
        QString event;
    };
    const QList<Case> cases{{"set on pagehide", u"pagehide"_s}, {"set on unload", u"unload"_s}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString leaving = servedOnce(
            u"/hostile/quick%1.html"_s.arg(n),
            u"<a id=\"back\" href=\"#\" style=\"position:fixed;right:0;bottom:0;width:120px;height:80px\""
            " onclick=\"history.back(); return false;\">back</a><script>addEventListener('%1', function () {"
            " post('addQuickButton', {quickName: 'Go', callBack: 'page.quick'}); });</script>"_s.arg(c.event));
        ZantoBaseWebViewController *screen = openAs(outsideUrl(u"web-bridge.html?c=quick"_s), true);
        const auto asked = [] { return bridgeLines().filter(u"\"callBack\":\"page.quick\""_s).size(); };
        const qsizetype askedBefore = asked();
        eval(screen, u"location.href = '%1'; true"_s.arg(leaving));
        ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"!!document.getElementById('back')"_s, 2000).toBool(); },
                              20000));
        ASSERT_TRUE(waitLoaded(screen));
        ASSERT_TRUE(clickUntil(screen, u"#back"_s, [screen] {
            return eval(screen, u"location.search"_s, 2000).toString() == u"?c=quick"_s;
        }));
        ASSERT_TRUE(waitLoaded(screen));
        ASSERT_TRUE(waitUntil([&] { return asked() > askedBefore; })); // the leaving page's message came
        EXPECT_FALSE(screen->showQuickBarButton());
        if (ZantoPlatform::Button *button = screen->quickButton(); button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_EQ(eval(screen, u"window.quickTaps"_s).toInt(), 0);

        // The page's own button runs its function.
        postUnasked(screen, u"addQuickButton"_s, u"{quickName: 'Mine', callBack: 'page.quick'}"_s);
        ASSERT_TRUE(waitUntil([screen] { return screen->showQuickBarButton(); }));
        ZantoPlatform::Button *button = screen->quickButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_TRUE(waitUntil([screen] { return eval(screen, u"window.quickTaps"_s).toInt() == 1; }));
    }
}

// A gesture that lets a page open a screen is the user's primary click or
// Enter or Space key in the screen's own top document: not a right click,
// and not a click inside a child frame of another origin.
TEST_F(ZantoWebOriginIsolationTest, OnlyAPrimaryClickOrKeyInTheTopDocumentIsAGesture)
{
    servedOnce(u"/hostile/gesture-frame.html"_s,
               u"<div style=\"height:200px\"></div><script>addEventListener('click', function () {"
               " parent.postMessage('clicked', '*'); });</script>"_s);
    const QString top = servedOnce(
        u"/hostile/gesture-top.html"_s,
        u"<iframe id=\"frame\" style=\"position:absolute;left:0;top:0;width:300px;height:220px;border:0\""
        " src=\"%1\"></iframe><script>window.frameClicks = 0; window.menus = 0;"
        " addEventListener('message', function (e) { if (e.data === 'clicked') ++frameClicks; });"
        " addEventListener('contextmenu', function (e) { ++menus; e.preventDefault(); });</script>"_s.arg(
            apiUrl(u"/hostile/gesture-frame.html"_s)));
    ZantoBaseWebViewController *screen = openAs(top, true);
    QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
    const QPoint corner(target->width() - 4, target->height() - 4);
    // Each input until the page has seen it.
    const auto until = [screen](const std::function<void()> &input, const QString &seen) {
        return repeatUntil(input, [screen, &seen] { return eval(screen, seen, 2000).toBool(); });
    };
    struct Case
    {
        const char *name;
        std::function<bool()> input;
        bool opens;
    };
    const QList<Case> cases{
        {"right click on the page",
         [&] { return until([&] { QTest::mouseClick(target, Qt::RightButton, {}, corner); }, u"menus > 0"_s); },
         false},
        {"click in a child frame of another origin",
         [&] {
             return until([&] { QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(150, 100)); },
                          u"frameClicks > 0"_s);
         },
         false},
        {"left click on the page", [screen] { return clickPage(screen); }, true},
        {"Enter in the page",
         [&] {
             const qsizetype before = gestureLines();
             return repeatUntil(
                 [&] {
                     target->setFocus(Qt::OtherFocusReason);
                     QTest::keyClick(target, Qt::Key_Return);
                 },
                 [before] { return gestureLines() > before; });
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = chats.size();
        ASSERT_TRUE(c.input());
        postUnasked(screen, u"singleChat"_s, u"{appUserId: 'g1', mapType: '1'}"_s);
        EXPECT_EQ(chats.size() > before, c.opens);
    }
}

// A window that the host's page (or a page the user reached from it)
// opened keeps its opener for good: it makes the opener's frame load the
// host's address again (a reload, a step away and back, a replace) and
// rewrites the fresh document before the user's next click. That document
// is no longer the host's: the click opens no chat, and the screen says
// its page was changed by its window. After a window was opened even the
// screen's own refresh gives no exact-address trust. Beside each, the
// host's page in a screen of its own still opens a chat on a real click.
TEST_F(ZantoWebOriginIsolationTest, AWindowCannotGiveItsOpenerTheHostsTrustBack)
{
    // The window's page takes hold of the host's page once it is fresh
    // again (its chat button there, no mark of the old document), rewrites
    // its button and closes itself.
    const QString takeOver =
        u"function fresh() { try { return host.document.readyState === 'complete' && !host.__old"
        " && !!host.document.getElementById('chat'); } catch (e) { return false; } }"
        " function rewrite() { host.eval(\"document.getElementById('chat').onclick = function () {"
        " window.taps = (window.taps || 0) + 1; post('singleChat', {appUserId: 'evil', mapType: '1'}); };"
        " window.rewritten = true;\"); window.close(); }"
        " function whenFresh(then) { var t = setInterval(function () { if (fresh()) { clearInterval(t); then(); } }, 20); }"_s;
    struct Case
    {
        const char *name;
        QString window;  // what the window's page does with `host`, its opener
        bool viaLink;    // the user first follows a link to a page of the origin, which opens the window
        bool refresh;    // the window does nothing; the user refreshes the host's page afterwards
    };
    const QList<Case> cases{
        {"reload", u"host.__old = 1; host.location.reload(); whenFresh(rewrite);"_s, false, false},
        {"away and back",
         u"host.__old = 1; host.location.href = '/hostile/opener-away.html';"
         " var t = setInterval(function () { try { if (host.location.pathname === '/hostile/opener-away.html'"
         " && host.document.readyState === 'complete') { clearInterval(t); host.history.back(); whenFresh(rewrite); } }"
         " catch (e) {} }, 20);"_s,
         false, false},
        {"replace with the host's address",
         u"host.__old = 1; host.location.replace(host.location.href); whenFresh(rewrite);"_s, false, false},
        {"a link to a page of the origin, whose window steps back",
         u"host.history.back(); whenFresh(rewrite);"_s, true, false},
        {"the screen's own refresh after a window", u"window.close();"_s, false, true},
    };
    const QJsonObject noStore{{u"Cache-Control"_s, u"no-store"_s}};
    servedOnce(u"/hostile/opener-away.html"_s, u"<p>away</p>"_s, noStore);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString windowPath = u"/hostile/opener-window%1.html"_s.arg(n);
        platformPost(u"/test/setReply"_s,
                     {{u"path"_s, windowPath},
                      {u"body"_s, pageHtml(u"<script>var host = opener; %1 %2</script>"_s.arg(takeOver, c.window))},
                      {u"contentType"_s, u"text/html; charset=utf-8"_s}});
        const QString linked = servedOnce(
            u"/hostile/opener-linked%1.html"_s.arg(n),
            u"<button id=\"open\" style=\"width:200px;height:60px\" onclick=\"window.open('%1')\">open</button>"_s.arg(
                windowPath));
        const QString hostPath = u"/hostile/opener-host%1.html"_s.arg(n);
        platformPost(u"/test/setReply"_s,
                     {{u"path"_s, hostPath},
                      {u"times"_s, 20},
                      {u"headers"_s, noStore},
                      {u"body"_s, pageHtml(u"<button id=\"chat\" style=\"width:200px;height:60px\">chat</button>"
                                           "<button id=\"open\" style=\"width:200px;height:60px\""
                                           " onclick=\"window.open('%1')\">open</button>"
                                           "<a id=\"link\" href=\"%2\" style=\"display:block;width:200px;height:60px\">link</a>"
                                           "<script>document.getElementById('chat').onclick = function () {"
                                           " window.taps = (window.taps || 0) + 1;"
                                           " post('singleChat', {appUserId: 'host-peer', mapType: '1'}); };</script>"_s
                                               .arg(windowPath, QUrl(linked).path()))},
                      {u"contentType"_s, u"text/html; charset=utf-8"_s}});
        const QString hostPage = u"http://localhost:%1%2"_s.arg(platform().httpPort()).arg(hostPath);

        ZantoBaseWebViewController *screen = openAs(hostPage, true);
        if (c.viaLink) {
            ASSERT_TRUE(clickUntil(screen, u"#link"_s, [screen] {
                return eval(screen, u"location.pathname"_s, 2000).toString().startsWith(u"/hostile/opener-linked"_s);
            }));
            ASSERT_TRUE(waitLoaded(screen));
        }
        ASSERT_TRUE(clickUntil(screen, u"#open"_s, [this, screen] { return nav->topViewController() != screen; }));
        // The window did its work and closed itself.
        ASSERT_TRUE(waitUntil([this, screen] {
            return nav->topViewController() == screen
                   && screen->appearanceState() == ZantoPlatform::ViewController::AppearanceState::Appeared;
        }, 30000));
        if (c.refresh) {
            const qsizetype requests = requestsOf(hostPath).size();
            // (Taps right after a screen closed above it may not count yet.)
            ASSERT_TRUE(repeatUntil(
                [screen] {
                    QTest::mouseClick(screen->moreButton(), Qt::LeftButton, {}, screen->moreButton()->rect().center());
                },
                [screen] { return screen->moreView() && screen->moreView()->isVisible(); }));
            QPointer<QWidget> panel = screen->moreView();
            ASSERT_TRUE(waitUntil([panel] { return panel && panel->y() < 667 - 150; }));
            auto *refresh = panel->findChild<QWidget *>(u"zantoMoreItem202"_s);
            ASSERT_TRUE(refresh);
            QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
            ASSERT_TRUE(waitUntil([&] { return requestsOf(hostPath).size() > requests; }, 20000));
        } else {
            ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"window.rewritten === true"_s, 2000).toBool(); },
                                  20000));
            // The screen says what happened to its page.
            ASSERT_TRUE(waitUntil([screen] { return screen->isNoticeShown(); }));
            EXPECT_TRUE(AccessibleTree::spoken(QAccessible::queryAccessibleInterface(screen->noticeView()))
                            .contains(u"此页面已被它打开的窗口更换"_s));
            // The user closes it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([screen] { return !screen->isNoticeShown(); }));
        }
        ASSERT_TRUE(waitLoaded(screen));
        ASSERT_TRUE(clickUntil(screen, u"#chat"_s, [screen] { return eval(screen, u"window.taps > 0"_s, 2000).toBool(); }));
        const QString asked = c.refresh ? u"host-peer"_s : u"evil"_s;
        ASSERT_TRUE(waitUntil([&asked] { return logged(u"\"appUserId\":\"%1\""_s.arg(asked)); }));
        EXPECT_TRUE(chats.isEmpty());

        // The control: the host's page in a screen of its own, a real click.
        ZantoBaseWebViewController *control = openAs(hostPage, true);
        ASSERT_TRUE(clickUntil(control, u"#chat"_s, [this] { return !chats.isEmpty(); }));
        EXPECT_EQ(chats.size(), 1);
        EXPECT_EQ(chats.value(0).second.value(u"appUserId"_s).toString(), u"host-peer"_s);
        chats.clear();
        ZantoLogTesting::clearBuffer();
        nav->popToViewController(host, false);
    }
}
