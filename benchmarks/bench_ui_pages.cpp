// The secondary screens' hot paths:
//  - BM_HistoryOlderPages: the server-side history of a plain single chat
//    (pages of 200) read page by page; every page rebuilds the whole row
//    list from all messages read so far. Row models are kept by message, so
//    a page lays out only its own 200 rows (layouts counts them) and the
//    rebuild of the older rows is a walk over kept models. The time is all
//    pages, the argument the number of pages.
//  - BM_LogSearch: a search in a log text of about 16 MB: a pattern that
//    matches everywhere stops at the match cap, a rare one walks the text
//    once. The argument picks the pattern (0 everywhere, 1 rare).
//  - BM_LogDetailFirstScreen: the log screen pushed on a day file of 64 MiB
//    (the default cap), entries of one to three lines. The time is until the
//    newest entries show; max_gap_ms is the GUI thread's longest stall from
//    the open until the screen is filled and idle (empty_max_gap_ms the same
//    for the screen on an empty file); rss_above_mb the resident
//    memory then, above the same screen showing an empty file. search_ms is
//    a search for a word found once a megabyte, over the whole file on a
//    worker, until its first match (a megabyte down) is shown; the stall
//    probe runs through it too.
// The log switch is off, as a host in production would have it.
#include "ScreenBenchMain.h"
#include "StallProbe.h"
#include "Pages/ZantoChatHistoryViewController.h"
#include "Pages/ZantoLogDetailViewController.h"
#include "Pages/ZantoLogsViewController.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

ZantoChatMsgDataList page(int index, int size)
{
    ZantoChatMsgDataList out;
    const qint64 newest = 1'790'000'000'000 - qint64(index) * size * 60'000;
    for (int i = 0; i < size; ++i) {
        auto m = std::make_shared<ZantoChatMsgData>();
        m->msgId = u"m%1-%2"_s.arg(index).arg(i);
        m->isSender = i % 3 == 0;
        m->msgType = 1;
        m->msgText = u"第 %1 页第 %2 条：今天的进度已经同步到文档里了，请大家查看并补充 $%3$"_s.arg(index).arg(i).arg(i % 154);
        m->msgTime = QDateTime::fromMSecsSinceEpoch(newest - qint64(i) * 60'000, Qt::UTC);
        m->status = 1;
        out.append(m);
    }
    return out;
}

void BM_HistoryOlderPages(benchmark::State &state)
{
    const int pages = int(state.range(0));
    std::vector<ZantoChatMsgDataList> data;
    for (int p = 0; p < pages; ++p)
        data.push_back(page(p, 200));
    qint64 rows = 0;
    qint64 layouts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = ZantoPlatform::ViewController::make<ZantoChatHistoryViewController>();
        screen->setTagCode(u"singleChat"_s);
        state.ResumeTiming();
        for (int p = 0; p < pages; ++p)
            screen->showChatData(data[size_t(p)], p == 0, p == 0, 200, QString());
        rows = screen->resultList().size();
        state.PauseTiming();
        layouts = 0;
        for (const ZantoChatCellDataPtr &row : screen->resultList())
            layouts += row->layoutPasses();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["layouts"] = double(layouts);
    state.counters["messages"] = double(pages) * 200;
}
BENCHMARK(BM_HistoryOlderPages)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_LogSearch(benchmark::State &state)
{
    QString text;
    const QString entry = u"【10时00分05秒】\rZantoSocketServer::loginToSocketServer[212]\r[DEBUG] login qevUserId=qev1001 aaaa\r\r"_s;
    while (text.size() < 8 * 1024 * 1024)
        text += entry;
    text += u"needle-in-the-log"_s;
    const QString pattern = state.range(0) == 0 ? u"(a)"_s : u"(needle)"_s;
    qsizetype found = 0;
    for (auto _ : state)
        found = ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(text, pattern).size();
    state.counters["ranges"] = double(found);
    state.counters["text_mb"] = double(text.size() * 2) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LogSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

ZantoLogDetailViewController *logScreen(const QString &path)
{
    auto screen = ZantoPlatform::ViewController::make<ZantoLogDetailViewController>();
    screen->setLogPath(path);
    return screen.release();
}

// Until the screen reads nothing more (it is filled).
void settle(const ZantoLogDetailViewController *detail)
{
    QDeadlineTimer deadline(10000);
    while ((detail->isReading() || detail->textView()->document()->isEmpty()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    spin(100);
}

void BM_LogDetailFirstScreen(benchmark::State &state)
{
    QTemporaryDir root;
    ZantoPlatform::DataRoot::setPath(root.path());
    const QString dir = ZantoLogsViewController::logDirectory();
    const QString empty = dir + u"/2026年12月14日.txt"_s;
    const QString big = dir + u"/2026年12月15日.txt"_s;
    QFile(empty).open(QIODevice::WriteOnly);
    {
        QFile out(big);
        out.open(QIODevice::WriteOnly);
        QByteArray chunk;
        for (int i = 0; chunk.size() < 1024 * 1024; ++i) {
            chunk += "【10时00分05秒】\rZantoSocketServer::loginToSocketServer[212]\r[DEBUG] login qevUserId=qev"
                + QByteArray::number(i);
            if (i % 3 == 0)
                chunk += "\n{\"msgId\":\"m" + QByteArray::number(i) + "\",\n \"text\":\"今天的进度已经同步\"}";
            chunk += "\r\r";
        }
        while (out.size() + chunk.size() <= 64 * 1024 * 1024)
            out.write(chunk);
    }

    // The log list stands for the screen below; the log screen is pushed.
    ZantoPlatform::Window window;
    ZantoLogDetailViewController *below = logScreen(empty);
    auto *nav = new ZantoPlatform::NavigationController(below);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    settle(below);

    StallProbe probe;
    StallProbe emptyProbe;
    StallProbe searchProbe;
    double aboveMb = 0;
    double searchMs = 0;
    double shownMb = 0;
    for (auto _ : state) {
        emptyProbe.start();
        ZantoLogDetailViewController *baseline = logScreen(empty);
        nav->pushViewController(baseline, false);
        settle(baseline);
        emptyProbe.stop();
        const double emptyMb = residentMb();
        nav->setViewControllers({below}, false);
        spin(20);

        probe.start();
        const auto t0 = std::chrono::steady_clock::now();
        ZantoLogDetailViewController *detail = logScreen(big);
        nav->pushViewController(detail, false);
        QDeadlineTimer deadline(10000);
        while (detail->textView()->document()->isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        settle(detail);
        aboveMb = std::max(aboveMb, residentMb() - emptyMb);
        probe.stop();
        searchProbe.start();
        const auto s0 = std::chrono::steady_clock::now();
        detail->searchField()->setText(u"qevUserId=qev0\\b"_s);
        detail->searchButtonClick();
        QDeadlineTimer searched(60000);
        while (detail->isSearching() && !searched.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        searchMs = std::max(searchMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count());
        settle(detail);
        searchProbe.stop();
        shownMb = double(detail->textView()->document()->characterCount()) / 1e6;
        nav->setViewControllers({below}, false);
        spin(20);
    }
    // The same screen pushed on an empty file, for comparison.
    emptyProbe.report(state);
    state.counters["empty_max_gap_ms"] = state.counters["max_gap_ms"];
    searchProbe.report(state);
    state.counters["search_max_gap_ms"] = state.counters["max_gap_ms"];
    probe.report(state);
    state.counters["rss_above_mb"] = aboveMb;
    state.counters["search_ms"] = searchMs;
    state.counters["shown_mchars"] = shownMb;
    state.counters["file_mb"] = double(QFile(big).size()) / 1e6;
}
BENCHMARK(BM_LogDetailFirstScreen)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, false);
}
