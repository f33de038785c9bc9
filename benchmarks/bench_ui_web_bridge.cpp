// Bursts a trusted web page sends over the script bridge, after one click of
// the user on the page, while a 5 ms timer watches the GUI thread:
//  - BM_WebBridgeNavigateBurst: 50 "navigateTo" at once (screens_pushed),
//    beside BM_WebBridgeNavigateOnce, a single one: the floor, a new web
//    screen's own making;
//  - BM_WebBridgeChatFlood: "singleChat" at about 900 a second for 3 s
//    (chats_opened, arrived: what reached the screen's checks);
//  - BM_WebBridgeLargeArguments: 200 "singleChat" whose names are 5 to
//    10 MB (chats_opened).
// max_gap_ms is the GUI thread's longest stall from the burst's start until
// the page has sent everything and what it sent has been handled. The page
// is the host's own local file (trusted for its address).
#include "ScreenBenchMain.h"
#include "StallProbe.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoWebPage.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtWebEngineWidgets/QWebEngineView>

#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class HostScreen : public ZantoPlatform::ViewController
{
};

const char *const kPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Bench</title>
<script>function post(n, b) { window.webkit.messageHandlers[n].postMessage(b); }</script></head>
<body><h1>Bridge bursts</h1></body></html>
)HTML";

// A window with a navigation and the page on top, loaded.
struct Stage
{
    QTemporaryDir dir;
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoPlatform::NavigationController *nav = nullptr;
    ZantoBaseWebViewController *screen = nullptr;
    int chats = 0;

    bool open()
    {
        QFile page(dir.filePath(u"bridge.html"_s));
        if (!page.open(QIODevice::WriteOnly) || page.write(kPage) < 0)
            return false;
        page.close();
        ZantoBaseWebViewController::setChatOpener(
            [this](ZantoBaseWebViewController *, const QString &, const QVariantMap &) { ++chats; });
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        nav = new ZantoPlatform::NavigationController(ZantoPlatform::ViewController::make<HostScreen>().release());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto web = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>();
        web->setUrl(QUrl::fromLocalFile(page.fileName()).toString());
        screen = web.release();
        nav->pushViewController(screen, false);
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && !(evaluate(u"document.readyState === 'complete'"_s).toBool()))
            spin(50);
        spin(500); // the bridge's channel is up
        return !deadline.hasExpired();
    }

    ~Stage() { ZantoBaseWebViewController::setChatOpener({}); }

    QVariant evaluate(const QString &code)
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        screen->page()->runJavaScript(code, [result](const QVariant &value) { *result = value; });
        QDeadlineTimer deadline(10000);
        while (!result->has_value() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return result->value_or(QVariant());
    }

    // A user's click on the page.
    void click()
    {
        QWidget *target = screen->webView()->focusProxy() ? screen->webView()->focusProxy() : screen->webView();
        const QPointF at(target->width() - 4, target->height() - 4);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, {}, {});
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }

    // Runs `burst` in the page after a click; returns once the page set
    // window.done and what it sent was handled.
    void run(const QString &burst, StallProbe &probe)
    {
        click();
        probe.start();
        evaluate(u"window.done = false; %1; true"_s.arg(burst));
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && !evaluate(u"window.done === true"_s).toBool())
            spin(100);
        spin(1500); // the page's last messages and its drop notice
        probe.stop();
    }
};

void navigate(benchmark::State &state, int count)
{
    for (auto _ : state) {
        Stage stage;
        if (!stage.open()) {
            state.SkipWithError("the page did not load");
            return;
        }
        StallProbe probe;
        const qsizetype before = stage.nav->viewControllers().size();
        stage.run(u"for (var i = 0; i < %1; ++i) post('navigateTo', {url: 'https://example.org/?n=' + i});"
                  " window.done = true"_s.arg(count),
                  probe);
        state.counters["screens_pushed"] = double(stage.nav->viewControllers().size() - before);
        probe.report(state);
        state.SetIterationTime(1);
    }
}
void BM_WebBridgeNavigateOnce(benchmark::State &state)
{
    navigate(state, 1);
}
BENCHMARK(BM_WebBridgeNavigateOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WebBridgeNavigateBurst(benchmark::State &state)
{
    navigate(state, 50);
}
BENCHMARK(BM_WebBridgeNavigateBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WebBridgeChatFlood(benchmark::State &state)
{
    for (auto _ : state) {
        Stage stage;
        if (!stage.open()) {
            state.SkipWithError("the page did not load");
            return;
        }
        StallProbe probe;
        stage.run(u"window.sent = 0; var t = setInterval(function () { for (var k = 0; k < 9; ++k)"
                  " post('singleChat', {appUserId: 'b' + (window.sent++), userName: 'Ann', mapType: '1'});"
                  " if (window.sent >= 2700) { clearInterval(t); window.done = true; } }, 10)"_s,
                  probe);
        state.counters["chats_opened"] = stage.chats;
        state.counters["sent"] = stage.evaluate(u"window.sent"_s).toDouble();
        probe.report(state);
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_WebBridgeChatFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WebBridgeLargeArguments(benchmark::State &state)
{
    for (auto _ : state) {
        Stage stage;
        if (!stage.open()) {
            state.SkipWithError("the page did not load");
            return;
        }
        StallProbe probe;
        stage.run(u"var big = 'n'.repeat(10 * 1024 * 1024); for (var i = 0; i < 200; ++i)"
                  " post('singleChat', {appUserId: 'big' + i,"
                  " userName: big.slice(0, Math.floor((5 + 5 * i / 200) * 1024 * 1024)), mapType: '1'});"
                  " window.done = true"_s,
                  probe);
        state.counters["chats_opened"] = stage.chats;
        probe.report(state);
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_WebBridgeLargeArguments)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return runScreenBenchmarks(argc, argv, true);
}
