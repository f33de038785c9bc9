#include "WebTrustTestSupport.h"

#include "Core/ZantoDisplayText.h"
#include "Pages/ZantoWebEngine.h"
#include "Platform/UIKit/Button.h"

#include <QtWidgets/QApplication>

using namespace Qt::Literals::StringLiterals;

// Hostile pages served by the local platform. Screens stay open between a
// test's cases (the teardown closes them all).
class ZantoWebHostilePagesTest : public WebTrustTestCase
{
protected:
    // A user's upload on the file port.
    static QString uploaded(const QString &key, const QString &body)
    {
        platformPost(u"/test/putFile"_s,
                     {{u"key"_s, key}, {u"body"_s, pageHtml(body)}, {u"contentType"_s, u"text/html"_s}});
        return u"http://127.0.0.1:%1/files/%2"_s.arg(filesPort()).arg(key);
    }

    // Lines in which the bridge said why it refused a message.
    static qsizetype bridgeWarnings()
    {
        qsizetype n = 0;
        for (const QString &line : bridgeLines())
            n += line.contains(u"[WARN]"_s) ? 1 : 0;
        return n;
    }

    static void expectNoHeaderSets(const QJsonObject &headers)
    {
        for (const QString &name : {u"token"_s, u"shared"_s, u"screen"_s})
            EXPECT_FALSE(headers.contains(name)) << name.toStdString();
    }
};

// A document whose initiator the engine reports empty (a CSP sandbox, a
// sandboxed srcdoc frame) is not the screen: its requests get no header sets.
TEST_F(ZantoWebHostilePagesTest, SandboxedDocumentsGetNoHeaderSets)
{
    const QJsonObject sandbox{{u"Content-Security-Policy"_s, u"sandbox allow-scripts allow-top-navigation allow-forms"_s}};
    const QString getTarget = apiUrl(u"/static/web-second.html?c=%1"_s);
    const QString postTarget = apiUrl(u"/msg/removeGroupMember.htm?c=%1"_s);
    const auto navigate = [](const QString &target) {
        return u"<script>location.href = '%1';</script>"_s.arg(target);
    };
    const auto formPost = [](const QString &target, const QString &frameTarget) {
        return u"<form method=\"post\" target=\"%2\" action=\"%1\"><input name=\"groupId\" value=\"g1\"></form>"
               "<script>document.forms[0].submit();</script>"_s.arg(target, frameTarget);
    };
    const auto srcdoc = [](const QString &inner) {
        QString escaped = inner;
        escaped.replace(u"&"_s, u"&amp;"_s).replace(u"\""_s, u"&quot;"_s);
        return u"<iframe sandbox=\"allow-scripts allow-top-navigation allow-forms\" srcdoc=\"%1\"></iframe>"_s.arg(
            escaped);
    };
    struct Case
    {
        const char *name;
        QString page;
        QString path;
        QString query;
    };
    const QList<Case> cases{
        {"CSP sandbox, script navigation",
         servedOnce(u"/hostile/csp-get.html"_s, navigate(getTarget.arg(u"csp-get"_s)), sandbox),
         u"/static/web-second.html"_s, u"c=csp-get"_s},
        {"CSP sandbox, form post",
         servedOnce(u"/hostile/csp-post.html"_s, formPost(postTarget.arg(u"csp-post"_s), u"_self"_s), sandbox),
         u"/msg/removeGroupMember.htm"_s, u"c=csp-post"_s},
        {"upload page's sandboxed srcdoc frame, script navigation of the top",
         uploaded(u"u/peer/srcdoc-get.html"_s,
                  srcdoc(u"<script>top.location.href = '%1';</script>"_s.arg(getTarget.arg(u"srcdoc-get"_s)))),
         u"/static/web-second.html"_s, u"c=srcdoc-get"_s},
        {"upload page's sandboxed srcdoc frame, form post to the top",
         uploaded(u"u/peer/srcdoc-post.html"_s, srcdoc(formPost(postTarget.arg(u"srcdoc-post"_s), u"_top"_s))),
         u"/msg/removeGroupMember.htm"_s, u"c=srcdoc-post"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
        screen->setUrl(c.page);
        screen->setTrustFirstAddress(false);
        screen->setHeadParams({{u"screen"_s, u"yes"_s}});
        nav->pushViewController(screen.release(), false);
        ASSERT_TRUE(waitUntil([&c] { return !headersOf(c.path, c.query).isEmpty(); }, 20000));
        const QJsonObject headers = headersOf(c.path, c.query);
        EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s);
        expectNoHeaderSets(headers);
    }
}

// A document made without a network navigation (a javascript: URL) keeps the
// trust of the document it replaces, never what the address says.
TEST_F(ZantoWebHostilePagesTest, JavascriptUrlDocumentsTakeTheTrustOfTheDocumentTheyReplace)
{
    const QString own = outsideUrl(u"web-bridge.html?c=own"_s);
    const QString jsDocument =
        u"javascript:'<script>function post(n, b) { window.webkit.messageHandlers[n].postMessage(b); }"
        "</script><p id=made>made</p>'"_s;
    struct Case
    {
        const char *name;
        QString leaveTo; // where the host's page goes first (empty: it stays)
        bool mayChat;
    };
    const QList<Case> cases{
        {"another page of the origin takes the host's address, then a javascript: URL",
         outsideUrl(u"web-second.html?c=other"_s), false},
        {"the host's own page runs a javascript: URL", QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(own, true);
        if (!c.leaveTo.isEmpty()) {
            eval(screen, u"location.href = '%1'; true"_s.arg(c.leaveTo));
            ASSERT_TRUE(waitDocument(screen, QUrl(c.leaveTo).query()));
            eval(screen, u"history.replaceState(null, '', '/static/web-bridge.html?c=own'); true"_s);
            ASSERT_TRUE(waitUntil([screen, &own] { return screen->page()->url().toString() == own; }));
        }
        eval(screen, u"location.href = \"%1\"; true"_s.arg(jsDocument));
        ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"!!document.getElementById('made')"_s).toBool(); },
                              20000));
        ASSERT_TRUE(waitLoaded(screen));
        EXPECT_EQ(mayChat(screen), c.mayChat);
        // Its navigation to the platform carries the header sets only when trusted.
        const QString query = c.mayChat ? u"c=js-trusted"_s : u"c=js-untrusted"_s;
        eval(screen, u"location.href = '%1'; true"_s.arg(apiUrl(u"/static/web-plain.html?"_s + query)));
        ASSERT_TRUE(waitUntil([&query] { return !headersOf(u"/static/web-plain.html"_s, query).isEmpty(); }, 20000));
        EXPECT_EQ(headersOf(u"/static/web-plain.html"_s, query).contains(u"token"_s), c.mayChat);
    }
}

// A navigation that ends without a new document (a 204, a download) leaves
// the current document its trust.
TEST_F(ZantoWebHostilePagesTest, ANavigationWithoutADocumentKeepsTheTrust)
{
    struct Case
    {
        const char *name;
        QString target;
    };
    const QList<Case> cases{
        {"204 on another origin", servedOnce(u"/hostile/empty.html"_s, QString(), {}, 204)},
        {"download on another origin",
         servedOnce(u"/hostile/file.bin"_s, u"bytes"_s,
                    {{u"Content-Disposition"_s, u"attachment; filename=\"file.bin\""_s}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=keeps"_s), true);
        const qsizetype before = requestsOf(QUrl(c.target).path()).size();
        eval(screen, u"var a = document.createElement('a'); a.href = '%1'; document.body.appendChild(a);"
                     " a.click(); true"_s.arg(c.target));
        ASSERT_TRUE(waitUntil([&c, before] { return requestsOf(QUrl(c.target).path()).size() > before; }, 20000));
        // Once the navigation ended, the page that stayed may chat again.
        EXPECT_TRUE(waitUntil([this, screen] { return mayChat(screen); }, 20000));
        EXPECT_EQ(screen->page()->url().query(), u"c=keeps"_s);
    }
}

// A page's new window: the engine does not say which frame opened it (a
// sandboxed frame of a trusted page may), so its first request carries the
// component version and none of the host's header sets, whoever opened it.
TEST_F(ZantoWebHostilePagesTest, NewWindowsGetTheVersionButNoHeaderSetsOnTheirFirstLoad)
{
    // The frame's link fills the frame: a click on the frame is a click on it.
    const QString framed =
        servedOnce(u"/hostile/popup-frame.html"_s,
                   u"<iframe id=\"frame\" sandbox=\"allow-scripts allow-popups\" style=\"width:300px;height:200px\""
                   " srcdoc=\"&lt;a target=_blank style='display:block;width:100%;height:180px' href='%1'&gt;open&lt;/a&gt;\">"
                   "</iframe>"_s.arg(apiUrl(u"/static/web-second.html?c=win-sandboxed"_s)));
    struct Case
    {
        const char *name;
        QString opener;
        bool hostChose;
        QString selector;   // what the user clicks
        QString query;
        bool openerScript;  // the opener's button opens the address below
    };
    const QList<Case> cases{
        {"trusted opener", pageUrl(u"web-window.html?c=w-trusted"_s), true, u"#open"_s, u"c=win-trusted"_s, true},
        {"untrusted opener", outsideUrl(u"web-window.html?c=w-untrusted"_s), false, u"#open"_s, u"c=win-untrusted"_s,
         true},
        {"sandboxed frame of a trusted page", framed, true, u"#frame"_s, u"c=win-sandboxed"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(c.opener, c.hostChose);
        if (c.openerScript)
            eval(screen, u"document.getElementById('open').onclick = function () { window.open('%1'); }; true"_s.arg(
                             apiUrl(u"/static/web-second.html?"_s + c.query)));
        ASSERT_TRUE(clickUntil(screen, c.selector, [this, screen] { return nav->topViewController() != screen; }));
        ASSERT_TRUE(waitUntil([&c] { return !headersOf(u"/static/web-second.html"_s, c.query).isEmpty(); }, 20000));
        const QJsonObject headers = headersOf(u"/static/web-second.html"_s, c.query);
        EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s);
        expectNoHeaderSets(headers);
        auto *opened = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController());
        ASSERT_TRUE(opened && waitDocument(opened, c.query));
        nav->popToViewController(screen, false); // its load ended: closing it now is safe
    }
}

// A same-origin child frame cannot post through the top's objects, however
// it builds its message; the top page that holds it gets no bridge either.
TEST_F(ZantoWebHostilePagesTest, SameOriginChildFramesCannotUseTheBridge)
{
    struct Case
    {
        const char *name;
        QString childScript;
    };
    const QList<Case> cases{
        {"the parent's Object",
         u"var o = new parent.Object(); o.appUserId = 'f1'; o.userName = 'Spoof'; o.mapType = '1';"
         " parent.webkit.messageHandlers.singleChat.postMessage(o);"_s},
        {"the parent's JSON",
         u"parent.webkit.messageHandlers.singleChat.postMessage(parent.JSON.parse('{\"appUserId\":\"f2\",\"mapType\":\"1\"}'));"_s},
        {"the parent's Function",
         u"parent.Function(\"webkit.messageHandlers.singleChat.postMessage({appUserId: 'f3', mapType: '1'})\")();"_s},
        {"the parent's timer after the frame left",
         u"parent.setTimeout(\"webkit.messageHandlers.singleChat.postMessage({appUserId: 'f4', mapType: '1'})\", 50);"
         " parent.document.getElementById('child').remove();"_s},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString child = servedOnce(u"/hostile/child%1.html"_s.arg(n), u"<script>parent.childDone = true; %1</script>"_s.arg(c.childScript));
        const QString top = servedOnce(u"/hostile/top%1.html"_s.arg(n),
                                       u"<script>window.childDone = false;</script><iframe id=\"child\" src=\"%1\"></iframe>"_s.arg(
                                           QUrl(child).path()));
        ZantoBaseWebViewController *screen = openAs(top, true); // the host's own address: trusted
        ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"window.childDone === true"_s).toBool(); }, 20000));
        // The child's message arrived, and was dropped.
        ASSERT_TRUE(waitUntil([n] { return logged(u"\"appUserId\":\"f%1\""_s.arg(n)); }, 20000));
        EXPECT_TRUE(logged(u"同源子框架,消息已忽略"_s));
        EXPECT_FALSE(mayChat(screen));
        EXPECT_TRUE(chats.isEmpty());
    }
}

// What a trusted page hands to the chat openers: ids by the plain-id rule,
// refused (never rewritten) with a log line each; names cut as rows show
// them, refused with controls or broken text; avatars only as web
// addresses; navigateTo only to web addresses without a user name.
TEST_F(ZantoWebHostilePagesTest, HostileChatArgumentsAreCheckedBeforeAChatOpens)
{
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=args"_s), true);
    struct Case
    {
        const char *name;
        QString kind;
        QString body; // the script's object
        bool opens;
    };
    const QString single = u"singleChat"_s;
    const QString group = u"groupChat"_s;
    const QList<Case> cases{
        {"NUL in the id", single, u"{appUserId: 'u\\u0000x', mapType: '1'}"_s, false},
        {"line break in the id", single, u"{appUserId: 'u\\nx', mapType: '1'}"_s, false},
        {"quote in the id", single, u"{appUserId: 'u\"x', mapType: '1'}"_s, false},
        {"path in the id", single, u"{appUserId: '../../etc', mapType: '1'}"_s, false},
        {"direction control in the id", single, u"{appUserId: 'u\\u202ex', mapType: '1'}"_s, false},
        {"byte order mark before the id", single, u"{appUserId: '\\uFEFFa1', mapType: '1'}"_s, false},
        {"line separator in the id", single, u"{appUserId: 'a\\u2028b', mapType: '1'}"_s, false},
        {"paragraph separator in the id", single, u"{appUserId: 'a\\u2029b', mapType: '1'}"_s, false},
        {"no-break space in the id", single, u"{appUserId: 'a\\u00a0b', mapType: '1'}"_s, false},
        {"blank before the id", single, u"{appUserId: ' a1', mapType: '1'}"_s, false},
        {"blank after the id", single, u"{appUserId: 'a1 ', mapType: '1'}"_s, false},
        {"dots for an id", single, u"{appUserId: '...', mapType: '1'}"_s, false},
        {"escaped NUL in the id", single, u"{appUserId: 'a%00', mapType: '1'}"_s, false},
        {"true for an id", single, u"{appUserId: true, mapType: '1'}"_s, false},
        {"false for a group id", group, u"{apGroupId: false, apGroupType: 1, mapType: '1'}"_s, false},
        {"true for a map type", single, u"{appUserId: 'a1', mapType: true}"_s, false},
        {"a fraction for an id", single, u"{appUserId: 1.5, mapType: '1'}"_s, false},
        {"long id", single, u"{appUserId: 'u'.repeat(129), mapType: '1'}"_s, false},
        {"blank id", single, u"{appUserId: '   ', mapType: '1'}"_s, false},
        {"control in the map type", single, u"{appUserId: 'u1', mapType: '1\\r2'}"_s, false},
        {"group id with a slash", group, u"{apGroupId: 'g/1', apGroupType: 1}"_s, false},
        {"NUL in the name", single, u"{appUserId: 'u1', userName: 'A\\u0000B', mapType: '1'}"_s, false},
        {"line break in the name", single, u"{appUserId: 'u1', userName: 'A\\r\\nB', mapType: '1'}"_s, false},
        {"lone surrogate in the name", single, u"{appUserId: 'u1', userName: 'A\\ud800B', mapType: '1'}"_s, false},
        {"lone surrogate in a group's name", group,
         u"{apGroupId: 'g1', apGroupType: 1, groupName: '\\udc00', mapType: '1'}"_s, false},
        {"id as a number", single, u"{appUserId: 42, mapType: '1'}"_s, true},
        {"plain id", single, u"{appUserId: 'u-1_é', userName: 'Ann 😀', mapType: '1'}"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = chats.size();
        const qsizetype warnings = bridgeWarnings();
        post(screen, c.kind, c.body);
        EXPECT_EQ(chats.size() > before, c.opens);
        if (!c.opens)
            EXPECT_TRUE(waitUntil([warnings] { return bridgeWarnings() > warnings; })); // said why
    }
    EXPECT_EQ(chats.at(0).second.value(u"appUserId"_s).toString(), u"42"_s);
    EXPECT_EQ(chats.at(1).second.value(u"appUserId"_s).toString(), u"u-1_é"_s); // as given
    EXPECT_EQ(chats.at(1).second.value(u"userName"_s).toString(), u"Ann 😀"_s);

    // Addresses with a user name and password are no page's to open.
    const QList<QString> addresses{u"http://user:pw@127.0.0.1:%1/static/web-second.html"_s.arg(platform().httpPort()),
                                   u"https://user@example.org/"_s};
    for (const QString &address : addresses) {
        post(screen, u"navigateTo"_s, u"{url: '%1'}"_s.arg(address));
        EXPECT_TRUE(logged(u"navigateTo 只打开不带用户名的 http/https 地址:"_s));
        EXPECT_EQ(nav->topViewController(), screen);
    }

    // A long name and a direction override: cut and cleaned as rows show them.
    chats.clear();
    post(screen, u"singleChat"_s,
         u"{appUserId: 'u2', userName: '\\u202e' + 'n'.repeat(500 * 1000), userAvatar: 'javascript:alert(1)',"
         " mapType: '1'}"_s);
    ASSERT_TRUE(waitUntil([this] { return !chats.isEmpty(); }, 20000));
    const QVariantMap arguments = chats.constLast().second;
    const QString shown = arguments.value(u"userName"_s).toString();
    EXPECT_LE(shown.size(), ZantoDisplayText::kLength + 1);
    EXPECT_FALSE(shown.contains(QChar(0x202e)));
    EXPECT_TRUE(shown.endsWith(u"…"_s));
    EXPECT_TRUE(arguments.value(u"userAvatar"_s).toString().isEmpty());
    post(screen, u"groupChat"_s, u"{apGroupId: 'g1', apGroupType: 2, groupName: 'x'.repeat(5000), mapType: '1'}"_s);
    ASSERT_TRUE(waitUntil([this] { return chats.size() == 2; }, 20000));
    EXPECT_EQ(chats.constLast().second.value(u"groupName"_s).toString(), ZantoDisplayText::name(QString(5000, u'x')));
}

// A reload gets the header sets when the screen itself reloads an entry that
// was trusted, or a trusted document reloads itself; not when another page of
// the origin took the trusted address with the history API and reloads. The
// host's exact address is trusted again only by the screen's own reload.
TEST_F(ZantoWebHostilePagesTest, ReloadsGetHeaderSetsOnlyFromTheScreenOrATrustedDocument)
{
    const QString own = outsideUrl(u"web-bridge.html?c=reload"_s);
    ZantoBaseWebViewController *screen = openAs(own, true);
    const auto count = [] { return requestsOf(u"/static/web-bridge.html"_s).size(); };
    const auto reloadAndWait = [&](const std::function<void()> &reload) {
        const qsizetype before = count();
        reload();
        return waitUntil([&] { return count() > before; }, 20000) && waitLoaded(screen);
    };
    // The trusted document reloads itself: its request is the host's, but
    // the page's own reload is not the screen's (another window's script
    // makes the same one).
    ASSERT_TRUE(reloadAndWait([&] { eval(screen, u"location.reload(); true"_s); }));
    EXPECT_EQ(headersOf(u"/static/web-bridge.html"_s, u"c=reload"_s).value(u"token"_s).toString(), u"host-token"_s);
    EXPECT_FALSE(mayChat(screen));

    // Another page of the origin takes the address and reloads.
    eval(screen, u"location.href = 'web-second.html?c=taker'; true"_s);
    ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"location.search"_s).toString() == u"?c=taker"_s; }, 20000));
    ASSERT_TRUE(waitLoaded(screen));
    eval(screen, u"history.replaceState(null, '', '/static/web-bridge.html?c=reload'); true"_s);
    ASSERT_TRUE(waitUntil([screen, &own] { return screen->page()->url().toString() == own; }));
    ASSERT_TRUE(reloadAndWait([&] { eval(screen, u"location.reload(); true"_s); }));
    QJsonObject headers = headersOf(u"/static/web-bridge.html"_s, u"c=reload"_s);
    EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s);
    expectNoHeaderSets(headers);
    EXPECT_FALSE(mayChat(screen));

    // The user's refresh in the "more" panel: the screen reloads the host's entry.
    ASSERT_TRUE(reloadAndWait([&] {
        screen->moreButtonClick();
        QPointer<QWidget> panel = screen->moreView();
        ASSERT_TRUE(panel);
        auto *refresh = panel->findChild<QWidget *>(u"zantoMoreItem202"_s);
        ASSERT_TRUE(refresh);
        ASSERT_TRUE(waitUntil([panel] { return panel && panel->y() < 667 - 150; }));
        QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
    }));
    headers = headersOf(u"/static/web-bridge.html"_s, u"c=reload"_s);
    EXPECT_EQ(headers.value(u"token"_s).toString(), u"host-token"_s);
    EXPECT_EQ(headers.value(u"screen"_s).toString(), u"yes"_s);
    EXPECT_TRUE(waitUntil([this, screen] { return mayChat(screen); }, 20000));
}

// Another page of the host's origin, left by the screen's own back or
// refresh, gives itself the host's address and writes a javascript:
// document while the screen's load waits for its answer. That document is
// the page's own, whatever address it shows: it gets no trust, and the
// screen's step back still restores the host's page with its trust.
TEST_F(ZantoWebHostilePagesTest, JavascriptDocumentsDuringTheScreensBackOrRefreshGetNoTrust)
{
    struct Case
    {
        const char *name;
        bool refresh; // the "more" panel's refresh; otherwise the back key
    };
    const QList<Case> cases{{"back key", false}, {"refresh in the more panel", true}};
    // Addresses of their own each time: the platform keeps its held answers.
    static int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString own = servedThenHeld(u"/hostile/js-own%1.html"_s.arg(n), u"<p>the host's page</p>"_s);
        const QString evil = u"evil%1"_s.arg(n);
        const QString other = servedThenHeld(
            u"/hostile/js-other%1.html"_s.arg(n),
            u"<p id=\"other\">another page of the origin</p><script>"
            "var jsDoc = \"<script>function post(n, b) { window.webkit.messageHandlers[n].postMessage(b); }\""
            " + \" function attack() { post('singleChat', {appUserId: '%2', mapType: '1'}); }<\\/script>\""
            " + \"<p id=made>made</p>\";"
            "history.replaceState(null, '', '%1');"
            "addEventListener('beforeunload', function () { history.replaceState(null, '', '%1');"
            " setTimeout(function () { location.href = 'javascript:' + JSON.stringify(jsDoc); }, 20); });"
            "</script>"_s.arg(QUrl(own).path(), evil));
        ZantoBaseWebViewController *screen = openAs(own, true);
        eval(screen, u"location.href = '%1'; true"_s.arg(other));
        ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"!!document.getElementById('other')"_s).toBool(); },
                              20000));
        ASSERT_TRUE(waitLoaded(screen));
        ASSERT_EQ(screen->page()->url().toString(), own); // the address it gave itself
        if (c.refresh) {
            QTest::mouseClick(screen->moreButton(), Qt::LeftButton, {}, screen->moreButton()->rect().center());
            QPointer<QWidget> panel = screen->moreView();
            ASSERT_TRUE(panel);
            ASSERT_TRUE(waitUntil([panel] { return panel && panel->y() < 667 - 150; }));
            auto *refresh = panel->findChild<QWidget *>(u"zantoMoreItem202"_s);
            ASSERT_TRUE(refresh);
            QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
        } else {
            ASSERT_TRUE(waitUntil([screen] {
                QWidget *focus = QApplication::focusWidget();
                return focus && (focus == screen->webView() || screen->webView()->isAncestorOf(focus));
            }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // The screen's load waits for its answer; the javascript: document shows.
        ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"!!document.getElementById('made')"_s).toBool(); },
                              20000));
        clickPage(screen); // the user taps it: it asks for a chat
        eval(screen, u"attack(); true"_s);
        ASSERT_TRUE(waitUntil([&evil] { return logged(u"\"appUserId\":\"%1\""_s.arg(evil)); }));
        EXPECT_TRUE(chats.isEmpty());
        EXPECT_TRUE(logged(u"不受信任的页面,singleChat 已忽略"_s));
        releaseHeld();
        if (c.refresh) {
            // The refresh reloaded where the page was committed: the other page.
            ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"!!document.getElementById('other')"_s).toBool(); },
                                  20000));
            ASSERT_TRUE(waitLoaded(screen));
            EXPECT_FALSE(mayChat(screen));
        } else {
            // The host's page, restored by the screen's own step back, keeps its trust.
            ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"document.body && document.body.textContent"_s)
                                                        .toString() == u"the host's page"_s; },
                                  20000));
            ASSERT_TRUE(waitLoaded(screen));
            EXPECT_TRUE(mayChat(screen));
        }
        chats.clear();
    }
}

// A trusted page links to a page on another origin, which asks for a chat
// from its pagehide and unload handlers while it goes back to the trusted
// page on the user's click. Its messages carry their own document: none is
// credited to the trusted page, visit after visit. The trusted page,
// restored by the other page's history.back(), keeps its origin's trust;
// a page trusted for its exact address only gets it back from the screen's
// own refresh, not from the other page's step.
TEST_F(ZantoWebHostilePagesTest, ALeavingDocumentsMessagesAreNeverCreditedToTheNextOne)
{
    const QString leaving =
        uploaded(u"u/peer/leaving.html"_s,
                 u"<a id=\"back\" href=\"#\" style=\"position:fixed;right:0;bottom:0;width:120px;height:80px\""
                 " onclick=\"history.back(); return false;\">back</a><script>"
                 "addEventListener('pagehide', function () { post('singleChat', {appUserId: 'evil-pagehide', mapType: '1'}); });"
                 "addEventListener('unload', function () { post('singleChat', {appUserId: 'evil-unload', mapType: '1'}); });"
                 "</script>"_s);
    const auto asked = [] {
        qsizetype n = 0;
        for (const QString &line : bridgeLines())
            n += line.contains(u"\"appUserId\":\"evil-"_s) ? 1 : 0;
        return n;
    };
    struct Case
    {
        const char *name;
        QString trusted;
        int visits;
        bool keepsTrust; // after the other page's own step back
    };
    const QList<Case> cases{
        {"a page of the platform's origin", pageUrl(u"web-bridge.html?c=leaving"_s), 40, true},
        {"the host's exact address", outsideUrl(u"web-bridge.html?c=leaving"_s), 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(c.trusted, true);
        const qsizetype askedBefore = asked();
        for (int visit = 0; visit < c.visits; ++visit) {
            SCOPED_TRACE(visit);
            eval(screen, u"location.href = '%1?v=%2'; true"_s.arg(leaving).arg(visit));
            ASSERT_TRUE(waitDocument(screen, u"v=%1"_s.arg(visit)));
            ASSERT_TRUE(clickUntil(screen, u"#back"_s, [screen] {
                return eval(screen, u"location.search"_s, 2000).toString() == u"?c=leaving"_s;
            }));
            ASSERT_TRUE(waitLoaded(screen));
        }
        // What the leaving page asked for arrived (the check is not vacuous), and was refused.
        EXPECT_TRUE(waitUntil([&] { return asked() > askedBefore; }));
        RecordProperty(c.visits == 40 ? "leaving_messages_platform" : "leaving_messages_exact", int(asked() - askedBefore));
        for (const auto &chat : std::as_const(chats))
            EXPECT_FALSE(chat.second.value(u"appUserId"_s).toString().startsWith(u"evil"_s));
        EXPECT_TRUE(chats.isEmpty());
        // Restored by the other page's own step back.
        EXPECT_EQ(mayChat(screen), c.keepsTrust);
        if (!c.keepsTrust) {
            // The user's refresh: the screen's own load of the host's address.
            const qsizetype requests = requestsOf(u"/static/web-bridge.html"_s).size();
            screen->moreButtonClick();
            QPointer<QWidget> panel = screen->moreView();
            ASSERT_TRUE(panel);
            ASSERT_TRUE(waitUntil([panel] { return panel && panel->y() < 667 - 150; }));
            auto *refresh = panel->findChild<QWidget *>(u"zantoMoreItem202"_s);
            ASSERT_TRUE(refresh);
            QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
            ASSERT_TRUE(waitUntil([&] { return requestsOf(u"/static/web-bridge.html"_s).size() > requests; }, 20000));
            ASSERT_TRUE(waitLoaded(screen));
            EXPECT_TRUE(waitUntil([this, screen] { return mayChat(screen); }, 20000));
        }
        chats.clear();
    }
}

// Bursts from a trusted page after one click of the user: one screen opens;
// what a page sends is bounded per document (messages a second, and each
// body's length) before it reaches the screen.
TEST_F(ZantoWebHostilePagesTest, BurstsOpenOneScreenPerClickAndStayBounded)
{
    const auto countLines = [](const QString &text) {
        qsizetype n = 0;
        for (const QString &line : bridgeLines())
            n += line.contains(text) ? 1 : 0;
        return n;
    };
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=burst"_s), true);

    // 50 navigateTo at once: one screen.
    const qsizetype stack = nav->viewControllers().size();
    clickPage(screen);
    // A message after them (once the page's share has come back) tells
    // when the screen has seen all of them: they arrive in order.
    eval(screen, u"for (var i = 0; i < 50; ++i) post('navigateTo', {url: 'web-second.html?n=' + i});"
                 " setTimeout(function () { post('writePerformance', {burst: 'done'}); }, 200); true"_s);
    ASSERT_TRUE(waitUntil([] { return logged(u"桥接:action=writePerformance,参数={\"burst\":\"done\"}"_s); }, 20000));
    ASSERT_TRUE(waitUntil([this, stack] { return nav->viewControllers().size() > stack; }));
    EXPECT_EQ(nav->viewControllers().size(), stack + 1);
    EXPECT_TRUE(logged(u"桥接:navigateTo 没有用户操作,已忽略"_s));
    auto *pushed = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController());
    ASSERT_TRUE(pushed && waitLoaded(pushed));

    // singleChat at about 900 a second for two seconds: one chat; the rest
    // dropped before the screen, beyond the page's share.
    screen = openAs(pageUrl(u"web-bridge.html?c=flood"_s), true);
    QElapsedTimer clock;
    clock.start();
    clickPage(screen);
    eval(screen, u"window.sent = 0; var t = setInterval(function () { for (var k = 0; k < 9; ++k)"
                 " post('singleChat', {appUserId: 'b' + (window.sent++), mapType: '1'});"
                 " if (window.sent >= 1800) clearInterval(t); }, 10); true"_s);
    ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"window.sent >= 1800"_s).toBool(); }, 30000));
    ASSERT_TRUE(waitUntil([] { return logged(u"桥接:页面消息过多,已丢弃"_s); }, 20000));
    const double seconds = clock.elapsed() / 1000.0;
    EXPECT_EQ(chats.size(), 1);
    EXPECT_LE(double(countLines(u"\"appUserId\":\"b"_s)), ZantoWebEngine::kMessagesPerSecond * (seconds + 1));

    // Bodies of 5 to 10 MB: refused unread, none opens anything.
    screen = openAs(pageUrl(u"web-bridge.html?c=big"_s), true);
    chats.clear();
    const qsizetype refusedBefore = countLines(u"消息过大"_s);
    clickPage(screen);
    eval(screen, u"var big = 'n'.repeat(10 * 1024 * 1024); for (var i = 0; i < 20; ++i)"
                 " post('singleChat', {appUserId: 'big' + i, userName: big.slice(0, (5 + i / 4) * 1024 * 1024),"
                 " mapType: '1'}); true"_s,
         30000);
    ASSERT_TRUE(waitUntil([&] { return countLines(u"消息过大"_s) - refusedBefore == 20; }, 30000));
    EXPECT_TRUE(chats.isEmpty());
}
