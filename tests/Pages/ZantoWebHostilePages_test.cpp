#include "WebPageTestSupport.h"

using namespace Qt::Literals::StringLiterals;

// Hostile pages served by the local platform on four origins: the trusted
// platform origin (127.0.0.1), an outside origin (localhost), the upload
// port, and a second outside origin ([::1] is not served: the outside page's
// other port stands in, the upload port).
class ZantoWebHostilePagesTest : public WebPageTestCase
{
protected:
    void SetUp() override
    {
        WebPageTestCase::SetUp();
        platformDomains = {platform().httpBase()};
        fileDomain = u"http://127.0.0.1:%1/files"_s.arg(filesPort());
    }

    static QString outsideUrl(const QString &name) { return pageUrl(name, u"localhost"_s); }
    static QString apiUrl(const QString &pathAndQuery) { return platform().httpBase() + pathAndQuery; }

    static QString pageHtml(const QString &body)
    {
        return u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>function post(n, b) {"
               " window.webkit.messageHandlers[n].postMessage(b); }</script></head><body>%1</body></html>"_s.arg(body);
    }

    // Serves `body` once at `path` on the outside origin with extra headers.
    static QString servedOnce(const QString &path, const QString &body, const QJsonObject &headers = {},
                              int status = 200)
    {
        platformPost(u"/test/setReply"_s, {{u"path"_s, path},
                                           {u"status"_s, status},
                                           {u"body"_s, pageHtml(body)},
                                           {u"headers"_s, headers},
                                           {u"contentType"_s, u"text/html; charset=utf-8"_s}});
        return u"http://localhost:%1%2"_s.arg(platform().httpPort()).arg(path);
    }

    // A user's upload on the file port.
    static QString uploaded(const QString &key, const QString &body)
    {
        platformPost(u"/test/putFile"_s,
                     {{u"key"_s, key}, {u"body"_s, pageHtml(body)}, {u"contentType"_s, u"text/html"_s}});
        return u"http://127.0.0.1:%1/files/%2"_s.arg(filesPort()).arg(key);
    }

    ZantoBaseWebViewController *openAs(const QString &url, bool hostChose)
    {
        return open(url, [hostChose](ZantoBaseWebViewController *s) {
            s->setTrustFirstAddress(hostChose);
            s->setHeadParams({{u"screen"_s, u"yes"_s}});
        });
    }

    bool mayChat(ZantoBaseWebViewController *screen)
    {
        const qsizetype before = chats.size();
        post(screen, u"singleChat"_s, u"{appUserId:'u9', userName:'Ann', mapType:'2'}"_s);
        return chats.size() > before;
    }

    static bool waitDocument(ZantoBaseWebViewController *screen, const QString &query)
    {
        const auto arrived = [screen, &query] {
            return eval(screen, u"location.search"_s, 2000).toString() == u"?"_s + query;
        };
        return waitUntil(arrived, 20000) && waitLoaded(screen);
    }

    void closeAll()
    {
        nav->popToViewController(host, false);
        ASSERT_TRUE(waitUntil([this] { return nav->topViewController() == host; }));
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
        closeAll();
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
        closeAll();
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
        closeAll();
    }
}
