#pragma once

// Pages of the trust tests, served by the local platform: the trusted
// platform origin (127.0.0.1 on the API port), an outside origin (localhost
// on the same port) and the upload port, whose origin is never trusted.
#include "WebPageTestSupport.h"

#include <QtCore/QJsonObject>

class WebTrustTestCase : public WebPageTestCase
{
protected:
    void SetUp() override
    {
        WebPageTestCase::SetUp();
        // The platform's API origin is trusted; uploads come from their own.
        platformDomains = {platform().httpBase()};
        fileDomain = QStringLiteral("http://127.0.0.1:%1/files").arg(filesPort());
    }

    // The same pages on an origin that is not the platform's.
    static QString outsideUrl(const QString &name) { return pageUrl(name, QStringLiteral("localhost")); }
    static QString apiUrl(const QString &pathAndQuery) { return platform().httpBase() + pathAndQuery; }

    // A page of `body` with the bridge's post() helper.
    static QString pageHtml(const QString &body)
    {
        return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>function post(n, b) {"
                              " window.webkit.messageHandlers[n].postMessage(b); }</script></head><body>%1</body>"
                              "</html>")
            .arg(body);
    }

    // Serves `body` once at `path` on the outside origin (with extra headers
    // and status when given); returns its address.
    static QString servedOnce(const QString &path, const QString &body, const QJsonObject &headers = {},
                              int status = 200)
    {
        platformPost(QStringLiteral("/test/setReply"),
                     {{QStringLiteral("path"), path},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("body"), pageHtml(body)},
                      {QStringLiteral("headers"), headers},
                      {QStringLiteral("contentType"), QStringLiteral("text/html; charset=utf-8")}});
        return QStringLiteral("http://localhost:%1%2").arg(platform().httpPort()).arg(path);
    }

    // Serves `body` at `path` on the outside origin, never from a cache: the
    // first answer at once, later ones held until releaseHeld().
    static QString servedThenHeld(const QString &path, const QString &body)
    {
        const QJsonObject noStore{{QStringLiteral("Cache-Control"), QStringLiteral("no-store")}};
        for (const bool hold : {false, true})
            platformPost(QStringLiteral("/test/setReply"),
                         {{QStringLiteral("path"), path},
                          {QStringLiteral("body"), pageHtml(body)},
                          {QStringLiteral("headers"), noStore},
                          {QStringLiteral("times"), hold ? 20 : 1},
                          {QStringLiteral("hold"), hold ? 60 : 0},
                          {QStringLiteral("contentType"), QStringLiteral("text/html; charset=utf-8")}});
        return QStringLiteral("http://localhost:%1%2").arg(platform().httpPort()).arg(path);
    }
    static void releaseHeld() { platformPost(QStringLiteral("/test/releaseHangs"), {}); }

    // Opens `url` as the host (hostChose) or a peer's link would, with a
    // header of the screen's own.
    ZantoBaseWebViewController *openAs(const QString &url, bool hostChose)
    {
        return open(url, [hostChose](ZantoBaseWebViewController *s) {
            s->setTrustFirstAddress(hostChose);
            s->setHeadParams({{QStringLiteral("screen"), QStringLiteral("yes")}});
        });
    }

    // Whether the shown document may open a chat through the bridge.
    bool mayChat(ZantoBaseWebViewController *screen)
    {
        const qsizetype before = chats.size();
        post(screen, QStringLiteral("singleChat"), QStringLiteral("{appUserId:'u9', userName:'Ann', mapType:'2'}"));
        return chats.size() > before;
    }

    // Waits for the document whose query is `query` (the address bar may show
    // it before the document arrives) and for its load.
    static bool waitDocument(ZantoBaseWebViewController *screen, const QString &query)
    {
        const auto arrived = [screen, &query] {
            return eval(screen, QStringLiteral("location.search"), 2000).toString() == QLatin1Char('?') + query;
        };
        return waitUntil(arrived, 20000) && waitLoaded(screen);
    }
};
