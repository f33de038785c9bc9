#include "WebPageTestSupport.h"

#include "Routes/ZantoPageRouter.h"
#include "Pages/ZantoWebEngine.h"
#include "Pages/ZantoWebRequestInterceptor.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// The trust rules alone: origins compare scheme, host and port.
TEST(ZantoWebTrustRules, OriginsAndAddresses)
{
    ZantoWebRequestInterceptor trust(nullptr);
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

class ZantoWebTrustTest : public WebPageTestCase
{
protected:
    void SetUp() override
    {
        WebPageTestCase::SetUp();
        // The platform's API origin is trusted; uploads come from their own.
        platformDomains = {platform().httpBase()};
        fileDomain = u"http://127.0.0.1:%1/files"_s.arg(filesPort());
    }

    // The same pages on an origin that is not the platform's.
    static QString outsideUrl(const QString &name)
    {
        return pageUrl(name, u"localhost"_s);
    }

    bool mayChat(ZantoBaseWebViewController *screen)
    {
        const qsizetype before = chats.size();
        post(screen, u"singleChat"_s, u"{appUserId:'u9', userName:'Ann', mapType:'2'}"_s);
        return chats.size() > before;
    }

    ZantoBaseWebViewController *openAs(const QString &url, bool hostChose)
    {
        return open(url, [hostChose](ZantoBaseWebViewController *s) {
            s->setTrustFirstAddress(hostChose);
            s->setHeadParams({{u"screen"_s, u"yes"_s}});
        });
    }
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
    ASSERT_TRUE(waitUntil([screen] { return screen->page()->url().query() == u"c=leak"_s; }, 20000));
    ASSERT_TRUE(waitLoaded(screen));
    const QJsonObject headers = headersOf(u"/static/web-second.html"_s, u"c=leak"_s);
    ASSERT_FALSE(headers.isEmpty());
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

// The published bridge object has the one entry the pages use (besides the
// channel client's own helpers): no deleteLater, no QObject signals.
TEST_F(ZantoWebTrustTest, BridgeObjectHasOnlyPost)
{
    ZantoBaseWebViewController *screen = openAs(pageUrl(u"web-bridge.html?c=keys"_s), true);
    eval(screen, u"new QWebChannel(qt.webChannelTransport, function (channel) {"
                 " var o = channel.objects['%1']; var keys = [];"
                 " var client = ['propertyUpdate', 'signalEmitted', 'toJSON', 'unwrapProperties', 'unwrapQObject'];"
                 " for (var k in o) if (typeof o[k] === 'function' && client.indexOf(k) < 0) keys.push(k);"
                 " window.bridgeKeys = keys.sort().join(','); }); true"_s.arg(ZantoWebEngine::bridgeObjectName()));
    ASSERT_TRUE(waitUntil([screen] { return eval(screen, u"window.bridgeKeys !== undefined"_s).toBool(); }));
    const QString keys = eval(screen, u"window.bridgeKeys"_s).toString();
    EXPECT_EQ(keys, u"post,post(QString,QString,bool)"_s) << keys.toStdString();
}
