#pragma once

// What the web page tests share: the real web engine offscreen, a host
// window with a navigation controller, the local platform serving the test
// pages, and a fixed session environment for the screens.

#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include "Core/ZantoLog.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoWebPage.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QTest>

#include <memory>

namespace {
// The engine reads these when it starts: no GPU. As root, the component
// itself turns the sandbox off (what every host gets).
[[maybe_unused]] const bool kWebEngineEnvironment = [] {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace

class WebHostScreen : public ZantoPlatform::ViewController
{
};

class WebPageTestCase : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // The helpers wait for log lines by their count: the buffer keeps
        // every line of the test (the writer would take them away).
        ZantoLogTesting::holdWriter(true);
        ZantoLogTesting::clearBuffer();
        ZantoPlatform::ApplicationTesting::reset();
        ASSERT_TRUE(platform().isRunning());
        ZantoBaseWebViewController::setEnvironmentProvider([this] {
            ZantoBaseWebViewController::Environment env;
            env.platformDomains = platformDomains;
            env.fileDomain = fileDomain;
            env.sdkVersion = QStringLiteral("9.8.7");
            env.userId = userId;
            env.webviewHeadParams = {{QStringLiteral("token"), QStringLiteral("host-token")},
                                     {QStringLiteral("shared"), QStringLiteral("from-config")},
                                     {QStringLiteral("count"), 3}};
            env.paymentReturnScheme = QStringLiteral("dorvikpay");
            return env;
        });
        ZantoBaseWebViewController::setChatOpener(
            [this](ZantoBaseWebViewController *, const QString &kind, const QVariantMap &arguments) {
                chats.append({kind, arguments});
            });
        ZantoBaseWebViewController::setExternalOpener([this](const QUrl &url) { opened.append(url); });
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        host = ZantoPlatform::ViewController::make<WebHostScreen>().release();
        nav = new ZantoPlatform::NavigationController(host);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        window.reset();
        waitUntil([] { return false; }, 50);
        ZantoBaseWebViewController::setEnvironmentProvider({});
        ZantoBaseWebViewController::setChatOpener({});
        ZantoBaseWebViewController::setExternalOpener({});
        ZantoLogTesting::holdWriter(false);
        ZantoTestCase::TearDown();
    }

    static LocalPlatform &platform()
    {
        static LocalPlatform shared;
        if (!shared.isRunning())
            EXPECT_TRUE(shared.start());
        return shared;
    }

    static QString pageUrl(const QString &name, const QString &host = QStringLiteral("127.0.0.1"))
    {
        return QStringLiteral("http://%1:%2/static/%3").arg(host).arg(platform().httpPort()).arg(name);
    }

    static QJsonDocument platformGet(const QString &path)
    {
        static QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(platform().httpBase() + path)));
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return doc;
    }

    static QJsonDocument platformPost(const QString &path, const QJsonObject &body)
    {
        static QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(platform().httpBase() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson());
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return doc;
    }

    // Recorded requests of one path, oldest first.
    static QJsonArray requestsOf(const QString &path)
    {
        return platformGet(QStringLiteral("/test/requests?path=") + path).array();
    }

    // Pushes a web screen on the host's navigation and waits for its page.
    ZantoBaseWebViewController *open(const QString &url,
                                     const std::function<void(ZantoBaseWebViewController *)> &configure = {})
    {
        auto screen = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
        screen->setUrl(url);
        if (configure)
            configure(screen.get());
        ZantoBaseWebViewController *raw = screen.release();
        nav->pushViewController(raw, false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitLoaded(raw));
        return raw;
    }

    // Waits until the page finished loading and its bridge connected.
    static bool waitLoaded(ZantoBaseWebViewController *screen, int timeoutMs = 20000)
    {
        return waitUntil(
            [screen] {
                return screen->page() && screen->progressView() && screen->page()->url().isValid()
                       && eval(screen, QStringLiteral("document.readyState === 'complete'"), 2000).toBool();
            },
            timeoutMs);
    }

    static QVariant eval(ZantoBaseWebViewController *screen, const QString &code, int timeoutMs = 5000)
    {
        return evalIn(screen, code, 0, timeoutMs);
    }

    // The same in another script world of the page (0: the page's own).
    static QVariant evalIn(ZantoBaseWebViewController *screen, const QString &code, quint32 world,
                           int timeoutMs = 5000)
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        screen->page()->runJavaScript(code, world, [result](const QVariant &value) { *result = value; });
        waitUntil([result] { return result->has_value(); }, timeoutMs);
        return result->value_or(QVariant());
    }

    // Posts a bridge message from the page as its button would on a user's
    // click (a real click on an empty spot of the page comes first: actions
    // that open a screen need one each) and waits for its log line (the
    // screen logs a message once it has acted on it).
    static void post(ZantoBaseWebViewController *screen, const QString &name, const QString &bodyJs)
    {
        clickPage(screen);
        postUnasked(screen, name, bodyJs);
    }

    // The same without the user's click: what the page's script does on its own.
    static void postUnasked(ZantoBaseWebViewController *screen, const QString &name, const QString &bodyJs)
    {
        const QString action = QStringLiteral("桥接:action=%1,").arg(name);
        const auto count = [action] {
            qsizetype n = 0;
            for (const QString &line : bridgeLines())
                n += line.contains(action) ? 1 : 0;
            return n;
        };
        const qsizetype before = count();
        eval(screen, QStringLiteral("post('%1', %2); true").arg(name, bodyJs));
        waitUntil([&count, before] { return count() > before; }, 5000);
    }

    // A user's click on an empty spot of the page (its bottom right corner),
    // until the page's document has told the screen it saw one (a page just
    // shown may not take the first yet, and a script the test runs next
    // could come before it).
    static bool clickPage(ZantoBaseWebViewController *screen)
    {
        const qsizetype before = gestureLines();
        QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
        return repeatUntil(
            [target] {
                QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() - 4, target->height() - 4));
            },
            [before] { return gestureLines() > before; });
    }

    // The user's input again each second until `done`: a page just shown,
    // or a busy renderer, may not take the first.
    static bool repeatUntil(const std::function<void()> &input, const std::function<bool()> &done,
                            qint64 everyMs = 1000)
    {
        QElapsedTimer sinceInput;
        return waitUntil(
            [&] {
                if (done())
                    return true;
                if (!sinceInput.isValid() || sinceInput.elapsed() > everyMs) {
                    input();
                    sinceInput.start();
                }
                return false;
            },
            20000);
    }

    // How often the screens heard of a user's gesture from a document.
    static qsizetype gestureLines() { return bridgeLines().filter(QStringLiteral("桥接:页面上的用户操作")).size(); }

    static QStringList bridgeLines()
    {
        QStringList lines;
        for (const QString &entry : ZantoLogTesting::allBufferedEntries())
            if (entry.contains(QStringLiteral("桥接:")))
                lines.append(entry);
        return lines;
    }

    static bool logged(const QString &text)
    {
        for (const QString &entry : ZantoLogTesting::allBufferedEntries())
            if (entry.contains(text))
                return true;
        return false;
    }

    static quint16 filesPort() { return quint16(platform().ports().value(QStringLiteral("files")).toInt()); }

    // Recorded headers of the newest request of `path` whose query is `query`.
    static QJsonObject headersOf(const QString &path, const QString &query)
    {
        const QJsonArray requests = requestsOf(path);
        for (qsizetype i = requests.size() - 1; i >= 0; --i)
            if (requests.at(i).toObject().value(QStringLiteral("query")).toString() == query)
                return requests.at(i).toObject().value(QStringLiteral("headers")).toObject();
        return {};
    }

    // Clicks the page's element at its place in the window, as a user does.
    static void clickElement(ZantoBaseWebViewController *screen, const QString &selector)
    {
        const QVariantList rect =
            eval(screen, QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                        "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                             .arg(selector))
                .toList();
        QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
        const QPoint at(rect.value(0).toInt(), rect.value(1).toInt());
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
    }

    // Clicks the element until `done`: a busy renderer may not take the
    // first click as the user's gesture yet.
    static bool clickUntil(ZantoBaseWebViewController *screen, const QString &selector,
                           const std::function<bool()> &done)
    {
        return repeatUntil([screen, &selector] { clickElement(screen, selector); }, done, 1500);
    }

    // The trusted platform origins and the file domain the screens see.
    QStringList platformDomains;
    QString fileDomain;
    // Whose screens open next.
    QString userId = QStringLiteral("web-user");
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoPlatform::ViewController *host = nullptr;
    ZantoPlatform::NavigationController *nav = nullptr;
    QList<QPair<QString, QVariantMap>> chats;
    QList<QUrl> opened;
};
