#include "WebTrustTestSupport.h"

#include "Routes/ZantoPageRouter.h"
#include "Pages/ZantoWebEngine.h"
#include "Pages/ZantoWebTrust.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// The trust rules alone: origins compare scheme, host and port.
TEST(ZantoWebTrustRules, OriginsAndAddresses)
{
    ZantoWebTrust trust;
    trust.addTrustedOrigin(QUrl(u"https://api.example.org"_s));
    trust.addTrustedOrigin(QUrl(u"http://pages.example.org:8080/h5"_s));
    trust.addTrustedAddress(QUrl(u"http://host.example.org/app/index.html?x=1"_s));
    trust.addTrustedAddress(QUrl(u"file:///opt/host/demo.html"_s));
    trust.setNeverTrustedOrigin(QUrl(u"https://api.example.org/files"_s));
    trust.addTrustedOrigin(QUrl(u"https://cdn.example.org"_s));
    struct Case
    {
        QString url;
        bool trusted;
    };
    const QList<Case> cases{
        {u"http://pages.example.org:8080/other"_s, true},
        {u"http://pages.example.org/other"_s, false},       // other port
        {u"https://pages.example.org:8080/other"_s, false}, // other scheme
        {u"HTTP://PAGES.example.org:8080/x"_s, true},
        {u"https://api.example.org/x"_s, false},             // the file domain's origin wins
        {u"https://cdn.example.org:443/x"_s, true},          // the default port spelled out
        {u"http://host.example.org/app/index.html?x=1#top"_s, true},
        {u"http://host.example.org/app/index.html?x=2"_s, false}, // the exact address only
        {u"http://host.example.org/app/other.html"_s, false},
        {u"file:///opt/host/demo.html"_s, true},
        {u"file:///opt/host/other.html"_s, false},
        {u"file:///etc/passwd"_s, false},
        {u"qrc:/dorvik/demo.html"_s, false},
        {u"data:text/html,hi"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trust.isTrusted(QUrl(c.url)), c.trusted) << c.url.toStdString();
}

namespace {

// What a document's own world tells of it.
ZantoWebTrust::DocumentFacts facts(const QString &id, const QUrl &url, const QString &entryKey = QString(),
                                   bool fromResponse = true, const QString &origin = QString())
{
    ZantoWebTrust::DocumentFacts f;
    f.id = id;
    f.url = url;
    f.entryKey = entryKey;
    f.fromResponse = fromResponse;
    f.origin = origin.isEmpty() ? url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString()
                                : origin;
    return f;
}

// The screen's own load of the host's address, committed as document "host"
// in entry "k0".
void loadHostPage(ZantoWebTrust &trust, const QUrl &host)
{
    trust.addTrustedAddress(host);
    trust.expectLoad(host, true);
    trust.navigationAccepted(host, QWebEnginePage::NavigationTypeTyped);
    trust.mainFrameRequest(host, QWebEngineUrlRequestInfo::NavigationTypeTyped, QUrl());
    trust.documentCreated(facts(u"host"_s, host, u"k0"_s));
}

} // namespace

// A document reached by a network navigation takes that navigation's verdict,
// whatever order the engine tells its end and the document's marker in.
TEST(ZantoWebTrustRules, DocumentsTakeTheTrustOfTheNavigationThatMadeThem)
{
    const QUrl host(u"http://outside.example.org/trust/onload.html"_s);
    const QUrl own(u"http://outside.example.org/static/web-bridge.html?c=onload"_s);
    struct Case
    {
        const char *name;
        bool ownLoadEnds; // the page's own load is told as ended (not succeeded) before its marker
        bool trusted;
    };
    const QList<Case> cases{
        {"the page's own load told as ended before its marker", true, false},
        {"the page's own load replaced the host's before its marker", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoWebTrust trust;
        loadHostPage(trust, host);
        ASSERT_TRUE(trust.isDocumentTrusted());
        // Not the screen's expected load: the restart of the page's own redirect.
        trust.navigationAccepted(own, QWebEnginePage::NavigationTypeTyped);
        trust.mainFrameRequest(own, QWebEngineUrlRequestInfo::NavigationTypeTyped, host);
        if (c.ownLoadEnds)
            trust.navigationEnded(own, false);
        else
            trust.navigationAccepted(host, QWebEnginePage::NavigationTypeLinkClicked);
        trust.documentCreated(facts(u"own"_s, own, u"k1"_s));
        trust.navigationEnded(host, false);
        EXPECT_EQ(trust.isDocumentTrusted(), c.trusted);
    }
}

// A document made without an answer (a javascript: URL, about:blank) takes
// the trust of the one it replaces, never of a navigation in flight; a
// history step restores an entry's trust only where that entry's document
// was committed; messages count from the current document alone.
TEST(ZantoWebTrustRules, DocumentsWithoutAnAnswerAndHistoryEntries)
{
    const QUrl host(u"http://outside.example.org/static/web-bridge.html?c=own"_s);
    const QUrl other(u"http://outside.example.org/static/web-second.html?c=other"_s);
    enum class Step { ScreenBack, PageBack, ScreenReload, PageReload };
    struct Case
    {
        const char *name;
        Step step;
        QUrl target;            // where the step goes
        ZantoWebTrust::DocumentFacts made; // what shows up while it is under way
        bool madeTrusted;
        ZantoWebTrust::DocumentFacts landed; // then the step's own document (empty id: none)
        bool landedTrusted;
    };
    const QList<Case> cases{
        {"javascript: document at the host's address while the screen goes back to it", Step::ScreenBack, host,
         facts(u"js"_s, host, u"k1"_s, false), false, facts(u"back"_s, host, u"k0"_s), true},
        {"javascript: document while the screen reloads the other page", Step::ScreenReload, other,
         facts(u"js"_s, host, u"k1"_s, false), false, facts(u"reloaded"_s, other, u"k1"_s), false},
        {"the page's own step back to the host's entry is not the screen's", Step::PageBack, host, {}, false,
         facts(u"back"_s, host, u"k0"_s), false},
        {"the other page's entry moved to the host's address, restored", Step::PageBack, host, {}, false,
         facts(u"moved"_s, host, u"k1"_s), false},
        {"the other page's entry moved to the host's address, restored by the screen", Step::ScreenBack, host, {},
         false, facts(u"moved"_s, host, u"k1"_s), false},
        {"the other page reloads itself at the host's address", Step::PageReload, host, {}, false,
         facts(u"taker"_s, host, u"k1"_s), false},
        {"the screen reloads the host's address", Step::ScreenReload, host, {}, false,
         facts(u"reloaded"_s, host, u"k1"_s), true},
        {"about:blank made by another origin's frame", Step::ScreenBack, host,
         facts(u"blank"_s, QUrl(u"about:blank"_s), u"k1"_s, false, u"http://elsewhere.example.org"_s), false, {},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoWebTrust trust;
        loadHostPage(trust, host);
        // A link of the host's page to another page of its origin: untrusted.
        trust.navigationAccepted(other, QWebEnginePage::NavigationTypeLinkClicked);
        trust.mainFrameRequest(other, QWebEngineUrlRequestInfo::NavigationTypeLink, host);
        trust.documentCreated(facts(u"other"_s, other, u"k1"_s));
        ASSERT_FALSE(trust.isDocumentTrusted());
        switch (c.step) {
        case Step::ScreenBack:
            trust.expectHistoryStep(c.target);
            trust.navigationAccepted(c.target, QWebEnginePage::NavigationTypeBackForward);
            break;
        case Step::ScreenReload:
            trust.expectReload(c.target);
            trust.navigationAccepted(c.target, QWebEnginePage::NavigationTypeReload);
            break;
        case Step::PageBack:
            trust.navigationAccepted(c.target, QWebEnginePage::NavigationTypeBackForward);
            break;
        case Step::PageReload:
            trust.navigationAccepted(c.target, QWebEnginePage::NavigationTypeReload);
            break;
        }
        trust.mainFrameRequest(c.target, QWebEngineUrlRequestInfo::NavigationTypeBackForward, other);
        if (!c.made.id.isEmpty()) {
            trust.documentCreated(c.made);
            EXPECT_EQ(trust.isDocumentTrusted(), c.madeTrusted);
            EXPECT_TRUE(trust.isCurrentDocument(c.made.id));
            EXPECT_FALSE(trust.isCurrentDocument(u"other"_s)); // the leaving page speaks no more
        }
        if (!c.landed.id.isEmpty()) {
            trust.documentCreated(c.landed);
            EXPECT_EQ(trust.isDocumentTrusted(), c.landedTrusted);
            EXPECT_TRUE(trust.isCurrentDocument(c.landed.id));
        }
    }
    // A javascript: document of a trusted page stays trusted (same origin);
    // its own javascript: document is not trusted by a navigation: it is not.
    ZantoWebTrust trust;
    loadHostPage(trust, host);
    trust.documentCreated(facts(u"js1"_s, host, u"k0"_s, false));
    EXPECT_TRUE(trust.isDocumentTrusted());
    trust.documentCreated(facts(u"js2"_s, host, u"k0"_s, false));
    EXPECT_FALSE(trust.isDocumentTrusted());
    // Refresh reloads where the host's document was committed.
    EXPECT_EQ(trust.committedAddress(), ZantoWebTrust::addressOf(host));
}

// Once the page opened a window, which can script whatever the frame shows
// from then on, no later document gets the host's exact address back: not
// by the screen's reload or step back, not by inheritance. The document of
// that moment keeps its trust, and the platform's origins keep theirs.
TEST(ZantoWebTrustRules, NoExactAddressTrustAfterAWindowWasOpened)
{
    const QUrl host(u"http://outside.example.org/static/web-bridge.html?c=own"_s);
    const QUrl platform(u"http://platform.example.org/static/web-bridge.html"_s);
    ZantoWebTrust trust;
    trust.addTrustedOrigin(platform);
    loadHostPage(trust, host);
    trust.windowOpened();
    EXPECT_TRUE(trust.isDocumentTrusted());
    trust.documentCreated(facts(u"js"_s, host, u"k0"_s, false));
    EXPECT_FALSE(trust.isDocumentTrusted());

    trust.expectReload(host);
    trust.navigationAccepted(host, QWebEnginePage::NavigationTypeReload);
    trust.mainFrameRequest(host, QWebEngineUrlRequestInfo::NavigationTypeReload, host);
    trust.documentCreated(facts(u"reloaded"_s, host, u"k0"_s));
    EXPECT_FALSE(trust.isDocumentTrusted());

    trust.navigationAccepted(platform, QWebEnginePage::NavigationTypeLinkClicked);
    trust.mainFrameRequest(platform, QWebEngineUrlRequestInfo::NavigationTypeLink, host);
    trust.documentCreated(facts(u"platform"_s, platform, u"k1"_s));
    EXPECT_TRUE(trust.isDocumentTrusted());

    trust.expectHistoryStep(host);
    trust.navigationAccepted(host, QWebEnginePage::NavigationTypeBackForward);
    trust.mainFrameRequest(host, QWebEngineUrlRequestInfo::NavigationTypeBackForward, platform);
    trust.documentCreated(facts(u"back"_s, host, u"k0"_s));
    EXPECT_FALSE(trust.isDocumentTrusted());
}

class ZantoWebTrustTest : public WebTrustTestCase
{
};

// Who may use the chat actions and who receives the host's headers, against
// pages the local platform serves.
TEST_F(ZantoWebTrustTest, TableOfPagesAndWhatTheyGet)
{
    platformPost(u"/test/putFile"_s, {{u"key"_s, u"u/peer/page.html"_s},
                                      {u"body"_s, u"<html><head><title>Upload</title></head><body>peer page</body></html>"_s},
                                      {u"contentType"_s, u"text/html"_s}});
    const QString upload = u"http://127.0.0.1:%1/files/u/peer/page.html"_s.arg(filesPort());
    struct Case
    {
        const char *name;
        QString url;
        bool hostChose;
        QString requestPath; // whose recorded headers are checked (empty: none)
        QString requestQuery;
        bool mayChat;
        bool getsHeaders;
    };
    const QList<Case> cases{
        {"first address from the host", outsideUrl(u"web-bridge.html?c=host"_s), true,
         u"/static/web-bridge.html"_s, u"c=host"_s, true, true},
        {"peer's link to the same page", outsideUrl(u"web-bridge.html?c=peer"_s), false,
         u"/static/web-bridge.html"_s, u"c=peer"_s, false, false},
        {"platform page from a peer's link", pageUrl(u"web-bridge.html?c=platform"_s), false,
         u"/static/web-bridge.html"_s, u"c=platform"_s, true, true},
        {"host's first address redirected", platformDomains.first()
                                                + u"/test/redirect?to=http://localhost:%1/static/web-bridge.html%3Fc%3Dredirected"_s
                                                      .arg(platform().httpPort()),
         true, u"/static/web-bridge.html"_s, u"c=redirected"_s, true, true},
        {"upload on the file domain, from the host", upload, true, QString(), QString(), false, false},
        {"upload on the file domain, from a peer", upload, false, QString(), QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(c.url, c.hostChose);
        ASSERT_TRUE(screen);
        EXPECT_EQ(mayChat(screen), c.mayChat);
        if (!c.requestPath.isEmpty()) {
            ASSERT_TRUE(waitUntil([&c] { return !headersOf(c.requestPath, c.requestQuery).isEmpty(); }));
            const QJsonObject headers = headersOf(c.requestPath, c.requestQuery);
            EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s); // always
            EXPECT_EQ(headers.contains(u"token"_s), c.getsHeaders);
            EXPECT_EQ(headers.contains(u"screen"_s), c.getsHeaders);
        } else {
            EXPECT_TRUE(screen->page()->url().toString().startsWith(upload));
        }
        const QJsonArray files = requestsOf(u"/files/u/peer/page.html"_s);
        for (const QJsonValue &request : files)
            EXPECT_FALSE(request.toObject().value(u"headers"_s).toObject().contains(u"token"_s));
        screen->closeWindow(false);
        ASSERT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
    }
}

// The host's own local page (a file it ships) may use the chat actions; a
// local page reached by navigation and bundled resources are not opened.
TEST_F(ZantoWebTrustTest, HostsOwnLocalPageAndLocalNavigation)
{
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(ZANTO_SOURCE_DIR "/tools/localplatform/static/web-bridge.html"),
                dir.path() + u"/own.html"_s);
    const QString own = QUrl::fromLocalFile(dir.path() + u"/own.html"_s).toString();
    ZantoBaseWebViewController *screen = openAs(own, true);
    EXPECT_TRUE(mayChat(screen));
    // Another local file of the same folder: refused, the page stays.
    eval(screen, u"location.href = 'own.html?second'; true"_s);
    ASSERT_TRUE(waitUntil([] { return logged(u"网页本地地址未打开:file://"_s); }));
    EXPECT_EQ(screen->page()->url().toString(), own);

    // A remote page cannot reach the bundled resources or local files.
    ZantoBaseWebViewController *remote = openAs(outsideUrl(u"web-bridge.html?c=qrc"_s), true);
    eval(remote, u"location.href = 'qrc:/qtwebchannel/qwebchannel.js'; true"_s);
    eval(remote, u"location.href = '%1'; true"_s.arg(own));
    ASSERT_TRUE(waitUntil([] { return logged(u"网页本地地址未打开:qrc:"_s); }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(remote->page()->url().query(), u"c=qrc"_s);
}

// A trusted page's link through a redirect to an outside page: the outside
// page's request carries none of the host's headers.
TEST_F(ZantoWebTrustTest, HeadersDoNotFollowARedirectOutside)
{
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=start"_s), true);
    const QString target = u"http://localhost:%1/static/web-second.html?c=leak"_s.arg(platform().httpPort());
    eval(screen, u"location.href = '/test/redirect?to=' + encodeURIComponent('%1'); true"_s.arg(target));
    ASSERT_TRUE(waitDocument(screen, u"c=leak"_s));
    // The address may show before the page asked for it: the redirect is
    // cancelled and the outside page loaded anew.
    ASSERT_TRUE(waitUntil([] { return !headersOf(u"/static/web-second.html"_s, u"c=leak"_s).isEmpty(); }, 20000));
    const QJsonObject headers = headersOf(u"/static/web-second.html"_s, u"c=leak"_s);
    EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s);
    for (const QString &name : {u"token"_s, u"shared"_s, u"screen"_s})
        EXPECT_FALSE(headers.contains(name)) << name.toStdString();
    EXPECT_FALSE(screen->failureLoaded()); // the cancelled redirect is no failure
    EXPECT_FALSE(mayChat(screen));
}

// navigateTo's page and tab pages get the host's headers where trust allows.
TEST_F(ZantoWebTrustTest, PushedPagesAndTabsGetHeadersWhereTrusted)
{
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=opener"_s), true);
    post(screen, u"navigateTo"_s, u"{url:'%1'}"_s.arg(pageUrl(u"web-second.html?c=pushed"_s)));
    ASSERT_TRUE(waitUntil([this, screen] { return nav->topViewController() != screen; }));
    auto *pushed = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController());
    ASSERT_TRUE(pushed && waitLoaded(pushed));
    ASSERT_TRUE(waitUntil([] { return !headersOf(u"/static/web-second.html"_s, u"c=pushed"_s).isEmpty(); }));
    QJsonObject headers = headersOf(u"/static/web-second.html"_s, u"c=pushed"_s);
    EXPECT_EQ(headers.value(u"token"_s).toString(), u"host-token"_s); // the configured ones
    EXPECT_FALSE(headers.contains(u"screen"_s));                      // no per-screen ones
    // A page's choice on an outside origin: no headers, no chats.
    post(pushed, u"navigateTo"_s, u"{url:'%1'}"_s.arg(outsideUrl(u"web-bridge.html?c=pushed-out"_s)));
    ASSERT_TRUE(waitUntil([this, pushed] { return nav->topViewController() != pushed; }));
    auto *outside = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController());
    ASSERT_TRUE(outside && waitLoaded(outside));
    EXPECT_FALSE(headersOf(u"/static/web-bridge.html"_s, u"c=pushed-out"_s).contains(u"token"_s));
    EXPECT_FALSE(mayChat(outside));

    // Tabs the host gave, on another host: they get the screen's headers.
    const QVariantList tabs{QVariantMap{{u"name"_s, u"One"_s}, {u"url"_s, outsideUrl(u"web-plain.html?c=tab1"_s)}},
                            QVariantMap{{u"name"_s, u"Two"_s}, {u"url"_s, outsideUrl(u"web-second.html?c=tab2"_s)}}};
    ZantoBaseWebViewController *tabbed = open(u"ignored.example/x"_s, [&tabs](ZantoBaseWebViewController *s) {
        s->setTabItemList(tabs);
        s->setHeadParams({{u"screen"_s, u"yes"_s}});
    });
    tabbed->tabBar()->selectTabAtIndex(1);
    ASSERT_TRUE(waitUntil([] { return !headersOf(u"/static/web-second.html"_s, u"c=tab2"_s).isEmpty(); }, 20000));
    headers = headersOf(u"/static/web-second.html"_s, u"c=tab2"_s);
    EXPECT_EQ(headers.value(u"token"_s).toString(), u"host-token"_s);
    EXPECT_EQ(headers.value(u"screen"_s).toString(), u"yes"_s);
}

// Links to the desktop need the user's own click on the page, one per click.
TEST_F(ZantoWebTrustTest, ExternalOpensNeedAGestureEach)
{
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=external"_s), true);
    eval(screen, u"for (var i = 0; i < 30; ++i) { var a = document.createElement('a');"
                 " a.href = 'web-second.html?n=' + i + '&isExternalLink=1'; a.click(); } true"_s);
    ASSERT_TRUE(waitUntil([] { return logged(u"网页外部链接没有用户操作"_s); }));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(opened.isEmpty());
    // One click on the link: one URL leaves, whatever the page adds to it.
    eval(screen, u"document.getElementById('outside').addEventListener('click', function () {"
                 " for (var i = 0; i < 5; ++i) { var a = document.createElement('a');"
                 " a.href = 'web-second.html?more=' + i + '&isExternalLink=1'; a.click(); } }); true"_s);
    ASSERT_TRUE(clickUntil(screen, u"#outside"_s, [this] { return !opened.isEmpty(); }));
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(opened.size(), 1);
}

// The page's own scripts cannot reach the channel: it lives in the
// documents' own world, where the published object has the one entry that
// world uses (besides the channel client's own helpers): no deleteLater, no
// QObject signals.
TEST_F(ZantoWebTrustTest, OnlyTheDocumentsOwnWorldReachesTheBridge)
{
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=keys"_s), true);
    EXPECT_TRUE(eval(screen, u"typeof qt === 'undefined' && typeof QWebChannel === 'undefined'"_s).toBool());
    const quint32 world = ZantoWebEngine::bridgeWorldId();
    evalIn(screen, u"new QWebChannel(qt.webChannelTransport, function (channel) {"
                   " var o = channel.objects['%1']; var keys = [];"
                   " var client = ['propertyUpdate', 'signalEmitted', 'toJSON', 'unwrapProperties', 'unwrapQObject'];"
                   " for (var k in o) if (typeof o[k] === 'function' && client.indexOf(k) < 0) keys.push(k);"
                   " window.bridgeKeys = keys.sort().join(','); }); true"_s.arg(ZantoWebEngine::bridgeObjectName()),
           world);
    ASSERT_TRUE(waitUntil([screen, world] { return evalIn(screen, u"window.bridgeKeys !== undefined"_s, world).toBool(); }));
    const QString keys = evalIn(screen, u"window.bridgeKeys"_s, world).toString();
    EXPECT_EQ(keys, u"post,post(QString,QString,QString,bool,QString,int)"_s) << keys.toStdString();
}

// Trust and headers follow the server's redirects of the host's own request,
// never a navigation that the host's page started, during its load or after.
TEST_F(ZantoWebTrustTest, OnlyTheServersRedirectsOfTheHostsLoadAreTrusted)
{
    const auto redirect = [](const QString &base, const QString &to) {
        return base + u"/test/redirect?to="_s + QString::fromLatin1(QUrl::toPercentEncoding(to));
    };
    const QString outside = u"http://localhost:%1"_s.arg(platform().httpPort());
    servedOnce(u"/trust/posted.html"_s, u"posted"_s);
    struct Case
    {
        const char *name;
        QString first;
        QString finalPath;
        QString finalQuery;
        bool trusted;
    };
    const QList<Case> cases{
        {"script during the load",
         servedOnce(u"/trust/inline.html"_s, u"<script>location.href = '/static/web-bridge.html?c=inline';</script>"_s),
         u"/static/web-bridge.html"_s, u"c=inline"_s, false},
        {"meta refresh",
         servedOnce(u"/trust/meta.html"_s,
                    u"<meta http-equiv=\"refresh\" content=\"0;url=/static/web-bridge.html?c=meta\">"_s),
         u"/static/web-bridge.html"_s, u"c=meta"_s, false},
        {"script in a load event a slow picture holds back",
         servedOnce(u"/trust/onload.html"_s,
                    u"<img src=\"/test/hang?seconds=1\"><script>addEventListener('load', function () {"
                    " location.href = '/static/web-bridge.html?c=onload'; });</script>"_s),
         u"/static/web-bridge.html"_s, u"c=onload"_s, false},
        {"form post",
         servedOnce(u"/trust/form.html"_s,
                    u"<form method=\"post\" action=\"/trust/posted.html?c=form\"><input name=\"a\" value=\"1\">"
                    "</form><script>document.forms[0].submit();</script>"_s),
         u"/trust/posted.html"_s, u"c=form"_s, false},
        {"server redirect", redirect(platform().httpBase(), outsideUrl(u"web-bridge.html?c=302"_s)),
         u"/static/web-bridge.html"_s, u"c=302"_s, true},
        {"chain of server redirects",
         redirect(outside, redirect(platform().httpBase(), outsideUrl(u"web-bridge.html?c=chain"_s))),
         u"/static/web-bridge.html"_s, u"c=chain"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(c.first, true);
        ASSERT_TRUE(waitDocument(screen, c.finalQuery));
        ASSERT_TRUE(waitUntil([&c] { return !headersOf(c.finalPath, c.finalQuery).isEmpty(); }));
        const QJsonObject headers = headersOf(c.finalPath, c.finalQuery);
        EXPECT_EQ(headers.contains(u"token"_s), c.trusted);
        EXPECT_EQ(headers.contains(u"screen"_s), c.trusted);
        EXPECT_EQ(mayChat(screen), c.trusted);
        screen->closeWindow(false);
        ASSERT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
    }
}

// A document keeps the trust it was created with: the history API moves its
// address, not its trust.
TEST_F(ZantoWebTrustTest, TrustStaysWithTheDocumentNotItsAddress)
{
    const QString own = outsideUrl(u"web-bridge.html?c=own"_s);
    struct Case
    {
        const char *name;
        QString leaveTo; // where the host's page goes first (empty: it stays)
        QString historyCall;
        QString addressAfter;
        bool mayChat;
    };
    const QList<Case> cases{
        {"another page of the origin takes the host's address", outsideUrl(u"web-second.html?c=other"_s),
         u"history.replaceState(null, '', '/static/web-bridge.html?c=own')"_s, own, false},
        {"the host's page moves its own address", QString(),
         u"history.pushState(null, '', '/static/web-second.html?c=moved')"_s, outsideUrl(u"web-second.html?c=moved"_s),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(own, true);
        if (!c.leaveTo.isEmpty()) {
            eval(screen, u"location.href = '%1'; true"_s.arg(c.leaveTo));
            ASSERT_TRUE(waitDocument(screen, QUrl(c.leaveTo).query()));
        }
        eval(screen, c.historyCall + u"; true"_s);
        ASSERT_TRUE(waitUntil([screen, &c] { return screen->page()->url().toString() == c.addressAfter; }));
        EXPECT_EQ(mayChat(screen), c.mayChat);
        screen->closeWindow(false);
        ASSERT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
    }
}

// A request that an untrusted page started carries none of the host's
// headers, even to the platform's own origin; a trusted page's keeps them.
TEST_F(ZantoWebTrustTest, RequestsStartedByUntrustedPagesCarryNoHeaders)
{
    platformPost(u"/test/putFile"_s, {{u"key"_s, u"u/peer/sender.html"_s},
                                      {u"body"_s, u"<html><head><title>Upload</title></head><body></body></html>"_s},
                                      {u"contentType"_s, u"text/html"_s}});
    const QString upload = u"http://127.0.0.1:%1/files/u/peer/sender.html"_s.arg(filesPort());
    const QString formPost = u"var f = document.createElement('form'); f.method = 'post'; f.action = '%1';"
                             " var i = document.createElement('input'); i.name = 'groupId'; i.value = 'g1';"
                             " f.appendChild(i); document.body.appendChild(f); f.submit(); true"_s;
    const QString scriptNavigation = u"location.href = '%1'; true"_s;
    const QString api = platform().httpBase();
    struct Case
    {
        const char *name;
        QString page;
        QString script;
        QString path;
        QString query;
        bool getsHeaders;
    };
    const QList<Case> cases{
        {"upload page's form post", upload, formPost, u"/msg/removeGroupMember.htm"_s, u"c=upload-form"_s, false},
        {"upload page's script navigation", upload, scriptNavigation, u"/static/web-second.html"_s,
         u"c=upload-script"_s, false},
        {"platform page's own form post", pageUrl(u"web-bridge.html?c=own-form"_s), formPost,
         u"/msg/removeGroupMember.htm"_s, u"c=own-form"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoBaseWebViewController *screen = openAs(c.page, true);
        eval(screen, c.script.arg(api + c.path + u"?"_s + c.query));
        ASSERT_TRUE(waitUntil([&c] { return !headersOf(c.path, c.query).isEmpty(); }, 20000));
        const QJsonObject headers = headersOf(c.path, c.query);
        EXPECT_EQ(headers.value(u"sdkVersion"_s).toString(), u"9.8.7"_s);
        for (const QString &name : {u"token"_s, u"shared"_s, u"screen"_s})
            EXPECT_EQ(headers.contains(name), c.getsHeaders) << name.toStdString();
        // Closed once the navigation landed, as a user would see it: the
        // engine crashes now and then on a page destroyed mid-navigation
        // when the next one starts.
        EXPECT_TRUE(waitLoaded(screen));
        screen->closeWindow(false);
        ASSERT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
    }
}

// A link to a new window and window.open open a new screen on the same
// navigation, one per click, trusted only where its page is; the page's
// window.close() closes it.
TEST_F(ZantoWebTrustTest, NewWindowsOpenAsScreensAfterAClick)
{
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-window.html?c=opener"_s), true);
    eval(screen, u"window.open('web-second.html?c=unasked'); true"_s);
    ASSERT_TRUE(waitUntil([] { return logged(u"网页新窗口没有用户操作"_s); }));
    EXPECT_EQ(nav->topViewController(), screen);
    eval(screen, u"document.getElementById('blank').href = '%1'; true"_s.arg(outsideUrl(u"web-second.html?c=blank"_s)));
    struct Case
    {
        QString selector;
        QString query;
        bool trusted;
    };
    const QList<Case> cases{
        {u"#blank"_s, u"c=blank"_s, false}, // another origin
        {u"#open"_s, u"c=open"_s, true},    // the platform's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector.toStdString());
        ASSERT_TRUE(clickUntil(screen, c.selector, [this, screen] { return nav->topViewController() != screen; }));
        auto *opened = qobject_cast<ZantoBaseWebViewController *>(nav->topViewController());
        ASSERT_TRUE(opened);
        ASSERT_TRUE(waitDocument(opened, c.query));
        EXPECT_EQ(mayChat(opened), c.trusted);
        eval(opened, u"window.close(); true"_s);
        EXPECT_TRUE(waitUntil([this, opened] { return !nav->viewControllers().contains(opened); }));
        nav->popToViewController(screen, false); // a second click on a busy machine may have opened another
    }
}
