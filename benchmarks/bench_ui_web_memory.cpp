// Resident memory of the web engine: a process that has shown the
// conversation list (100 conversations) and nothing else, then the same
// process after its first web page (a local page) finished loading.
// Counters: list_rss_mb (this process, list only), list_total_rss_mb (with
// any child processes: none before the page), web_rss_mb (this process after
// the page), web_total_rss_mb (with the engine's helper processes) and
// engine_started (0 before the page: no profile, no renderer until then).
#include "Routes/ZantoPageRouter.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoWebEngine.h"
#include "Pages/ZantoWebPage.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"

#include "ScreenBenchMain.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// This process and every process below it (the engine's helpers).
double treeRssMb(qint64 root)
{
    // Adds this process's resident size to the totals of every /proc process whose parent pid
    // equals root, recursing so grandchildren count too; processes that are gone or unreadable add
    // nothing.
    double total = residentMb(root);
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 id = pid.toLongLong(&ok);
        if (!ok || id == root)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name sits in parentheses and may hold spaces or ')', so the split starts two
        // bytes past the last ')': for "42 (a b) S 7 ..." it yields ["S", "7", ...], and field 1
        // is the parent pid 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == root)
            total += treeRssMb(id);
    }
    return total;
}

void BM_WebEngineResidentMemory(benchmark::State &state)
{
    QTemporaryDir root;
    // The data root moves to a fresh temporary directory first; only then are the database
    // connections reset and the shared utility created.
    ZantoPlatform::DataRoot::setPath(root.path());
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(u"qev-bench"_s);
    ZantoDatabaseUtil::shareDatabaseUtil();
    for (int i = 0; i < 100; ++i) {
        auto row = std::make_shared<ZantoChatListData>();
        row->qevUserId = u"qev-bench"_s;
        row->sessionType = 5;
        row->tagCode = u"qevSingleChat"_s;
        row->toQevUserId = u"u%1"_s.arg(i);
        row->chatId = ZantoChatListDataMng::getChatListId(row->qevUserId, 0, row->toQevUserId, 0);
        row->chatTitle = u"会话 %1"_s.arg(i);
        row->lastMsg = u"消息 %1"_s.arg(i);
        row->lastMsgStatus = 1;
        // Rows get older by a minute each: row 0 is now, row 99 is 99 minutes ago.
        row->lastMsgTime = QDateTime::currentDateTimeUtc().addSecs(-i * 60);
        ZantoChatListDataMng::sharedChatListDataMng()->addChatList(row);
    }
    // The page lives in the same temporary directory; its title "Bench" is what the load loop
    // below waits for.
    QFile page(root.filePath(u"page.html"_s));
    page.open(QIODevice::WriteOnly);
    page.write("<!DOCTYPE html><html><head><title>Bench</title></head><body><h1>Bench</h1></body></html>");
    page.close();

    for (auto _ : state) {
        auto window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        auto *list = ZantoPlatform::ViewController::make<ZantoChatListViewController>().release();
        list->setSessionTitle(u"消息"_s);
        list->setSessionType(5);
        auto *nav = new ZantoPlatform::NavigationController(list);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Grabbing renders the list once before the 1.5 s spin and the first samples.
        window->grab();
        spin(1500);
        const double listRss = residentMb(getpid());
        const double listTotalRss = treeRssMb(getpid());
        // Read before the web screen is pushed, so it shows whether showing the list alone started
        // the engine.
        state.counters["engine_started"] = ZantoWebEngine::isStarted() ? 1 : 0;

        auto *web = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>().release();
        web->setUrl(u"file://"_s + page.fileName());
        nav->pushViewController(web, false);
        QDeadlineTimer deadline(30000);
        // Waits up to 30 s for the page to report the title "Bench"; on timeout the loop ends and
        // the memory is sampled anyway.
        while (!deadline.hasExpired() && !(web->page() && web->page()->title() == u"Bench"_s))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window->grab();
        spin(1500);
        // The list figures were sampled before the push and are only stored here, beside the
        // figures taken after the page.
        state.counters["list_rss_mb"] = listRss;
        state.counters["list_total_rss_mb"] = listTotalRss;
        state.counters["web_rss_mb"] = residentMb(getpid());
        state.counters["web_total_rss_mb"] = treeRssMb(getpid());
        // A fixed manual time of 1 s: the counters, not the timing, are the result.
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_WebEngineResidentMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen rendering and a GPU-less engine apply only when the caller set neither variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Qt requires this attribute before the application object is created, which is why it
    // precedes the QApplication.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ZantoRuntimeState::setEnableLog(false);
    ZantoPageRouter::install();
    ::benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with status 1 before any benchmark runs.
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
