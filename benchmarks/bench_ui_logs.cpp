// The log screen on files it must never read whole:
//  - BM_LogLongLine: a file of one 50 MB line with no line break and no
//    entry start, after one ordinary entry holding a needle. The screen is
//    pushed on it, scrolled down twenty screens' worth of pieces, and a
//    search steps past the line to the needle. open_ms is until the first
//    piece shows, search_ms until the needle is selected.
//  - BM_LogOldestMatch: a day file of 600 MB, the needle in its oldest
//    entry. The screen is pushed on it, the search steps to the needle, then
//    the sink trims the file (a small new one renamed over it) and the next
//    new entry shows the new file. search_ms is until the needle is
//    selected, trim_ms until the new file shows.
//  - BM_LogGrowingFile: the log on, a thread logging 10 MB a second into
//    today's file for 10 s while its screen is open at the top. Growth is
//    put on top; only a trim of the file (second run: the default cap of
//    64 MiB, reached after about 6 s) shows it anew. reopens counts the
//    times the screen showed the file anew, trims the times the sink
//    replaced it, lag_mb how far the view's top was behind the file's end
//    when the logging stopped (negative: a trim not yet seen), catchup_ms
//    until the view reached it. growth_turn_ms is the longest turn of the
//    GUI loop while growth went on top, reopen_turn_ms the longest in the
//    0.2 s after the screen showed the file anew; *_cpu_ms the most CPU
//    time the GUI thread spent in one such turn (on a busy machine a turn's
//    wall time also holds the time the thread waited for a core).
// max_gap_ms is the GUI thread's longest stall (5 ms timer) over all of it;
// rss_mb the highest resident memory seen, rss_above_mb the same above the
// screen on an empty file. The log switch is off, as a host in production
// would have it, apart from BM_LogGrowingFile.
#include "ScreenBenchMain.h"
#include "StallProbe.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSDKSettings.h"
#include "Pages/ZantoLogDetailViewController.h"
#include "Pages/ZantoLogsViewController.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <time.h>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the calling thread.
double threadCpuMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The screen pushed on a file, over the same screen on an empty file; the
// data root a temporary folder.
struct LogScreens
{
    LogScreens()
    {
        ZantoPlatform::DataRoot::setPath(root.path());
        dir = ZantoLogsViewController::logDirectory();
        empty = dir + u"/2026年12月14日.txt"_s;
        QFile(empty).open(QIODevice::WriteOnly);
        below = open(empty);
        nav = new ZantoPlatform::NavigationController(below);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        waitWhile([this] { return below->isReading(); });
        spin(100);
        baselineMb = residentMb();
    }

    static ZantoLogDetailViewController *open(const QString &path)
    {
        auto screen = ZantoPlatform::ViewController::make<ZantoLogDetailViewController>();
        screen->setLogPath(path);
        return screen.release();
    }

    ZantoLogDetailViewController *push(const QString &path)
    {
        ZantoLogDetailViewController *detail = open(path);
        nav->pushViewController(detail, false);
        return detail;
    }

    // Runs the loop while `busy` holds (at most a minute), noting the
    // highest resident memory.
    void waitWhile(const std::function<bool()> &busy)
    {
        QDeadlineTimer deadline(60000);
        int turns = 0;
        while (busy() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (++turns % 20 == 0)
                peakMb = std::max(peakMb, residentMb());
        }
        peakMb = std::max(peakMb, residentMb());
    }

    void writeBig(const QString &path, const QByteArray &head, const QByteArray &chunk, qint64 bytes,
                  const QByteArray &tail)
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(head);
        while (out.size() + chunk.size() <= bytes)
            out.write(chunk);
        out.write(tail);
    }

    void report(benchmark::State &state, StallProbe &probe)
    {
        probe.report(state);
        state.counters["rss_above_mb"] = peakMb - baselineMb;
        state.counters["rss_mb"] = peakMb;
    }

    QTemporaryDir root;
    QString dir;
    QString empty;
    ZantoPlatform::Window window;
    ZantoLogDetailViewController *below = nullptr;
    ZantoPlatform::NavigationController *nav = nullptr;
    double baselineMb = 0;
    double peakMb = 0;
};

void search(LogScreens &screens, ZantoLogDetailViewController *detail, const QString &text)
{
    detail->searchField()->setText(text);
    detail->searchButtonClick();
    screens.waitWhile([detail, text] {
        return detail->textView()->textCursor().selectedText().compare(text, Qt::CaseInsensitive) != 0
            && (detail->isSearching() || detail->isReading());
    });
}

void BM_LogLongLine(benchmark::State &state)
{
    LogScreens screens;
    const QString path = screens.dir + u"/2026年12月15日.txt"_s;
    QByteArray chunk;
    for (int i = 0; chunk.size() < 1024 * 1024; ++i)
        chunk += "字段" + QByteArray::number(i) + "=value,";
    screens.writeBig(path, "【10时00分00秒】\rZanto::bench[1]\r[DEBUG] needle-before the line\r\r", chunk,
                     50 * 1024 * 1024, "");
    StallProbe probe;
    double openMs = 0;
    double searchMs = 0;
    qsizetype longestRow = 0;
    for (auto _ : state) {
        probe.start();
        const auto t0 = Clock::now();
        ZantoLogDetailViewController *detail = screens.push(path);
        screens.waitWhile([detail] { return detail->textView()->document()->isEmpty(); });
        openMs = msSince(t0);
        state.SetIterationTime(openMs / 1000.0);
        screens.waitWhile([detail] { return detail->isReading(); });
        QScrollBar *bar = detail->textView()->verticalScrollBar();
        for (int i = 0; i < 20; ++i) {
            bar->setValue(bar->maximum());
            screens.waitWhile([detail] { return detail->isReading(); });
        }
        for (QTextBlock b = detail->textView()->document()->begin(); b.isValid(); b = b.next())
            longestRow = std::max<qsizetype>(longestRow, b.length() - 1);
        const auto s0 = Clock::now();
        search(screens, detail, u"needle-before"_s);
        searchMs = msSince(s0);
        spin(100);
        probe.stop();
        screens.nav->setViewControllers({screens.below}, false);
        spin(50);
    }
    screens.report(state, probe);
    state.counters["open_ms"] = openMs;
    state.counters["search_ms"] = searchMs;
    state.counters["longest_row"] = double(longestRow);
    state.counters["file_mb"] = double(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_LogLongLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LogOldestMatch(benchmark::State &state)
{
    LogScreens screens;
    const QString name = u"2026年12月15日.txt"_s;
    const QString path = screens.dir + u'/' + name;
    QByteArray chunk;
    for (int i = 0; chunk.size() < 1024 * 1024; ++i) {
        chunk += "【10时00分05秒】\rZantoSocketServer::loginToSocketServer[212]\r[DEBUG] login qevUserId=qev"
            + QByteArray::number(i);
        if (i % 3 == 0)
            chunk += "\n{\"msgId\":\"m" + QByteArray::number(i) + "\",\n \"text\":\"今天的进度已经同步\"}";
        chunk += "\r\r";
    }
    screens.writeBig(path, "【09时00分00秒】\rZanto::bench[1]\r[DEBUG] the first needle-oldest\r\r", chunk,
                     600 * 1024 * 1024, "");
    StallProbe probe;
    double searchMs = 0;
    double trimMs = 0;
    double shownChars = 0;
    for (auto _ : state) {
        probe.start();
        ZantoLogDetailViewController *detail = screens.push(path);
        screens.waitWhile([detail] { return detail->isReading(); });
        const auto s0 = Clock::now();
        search(screens, detail, u"needle-oldest"_s);
        searchMs = msSince(s0);
        state.SetIterationTime(searchMs / 1000.0);
        screens.waitWhile([detail] { return detail->isReading(); });
        shownChars = double(detail->textView()->document()->characterCount());

        // The sink trims the file; the next new entry shows the new one.
        const QByteArray fresh = "【11时00分00秒】\rZanto::bench[1]\r[DEBUG] after the trim\r\r";
        {
            QFile out(path + u".new"_s);
            out.open(QIODevice::WriteOnly);
            out.write(fresh);
        }
        ::rename(QFile::encodeName(path + u".new"_s).constData(), QFile::encodeName(path).constData());
        const auto t0 = Clock::now();
        detail->textView()->verticalScrollBar()->setValue(0);
        detail->hasNewLogs(name);
        screens.waitWhile([detail] { return !detail->textView()->toPlainText().contains(u"after the trim"_s); });
        trimMs = msSince(t0);
        spin(100);
        probe.stop();
        screens.nav->setViewControllers({screens.below}, false);
        spin(50);
    }
    screens.report(state, probe);
    state.counters["search_ms"] = searchMs;
    state.counters["trim_ms"] = trimMs;
    state.counters["shown_mchars"] = shownChars / 1e6;
    state.counters["file_mb"] = 600 * 1.048576;
}
BENCHMARK(BM_LogOldestMatch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LogGrowingFile(benchmark::State &state)
{
    const bool capped = state.range(0) != 0;
    LogScreens screens;
    ZantoSDKSettings::setLogMaxBytes(capped ? 0 : qint64(4) * 1024 * 1024 * 1024);
    ZantoRuntimeState::setEnableLog(true);
    const QString path = screens.dir + u'/' + ZantoLogTesting::dayFileName(QDateTime::currentDateTime());
    handleLogs(u"Zanto::bench[1]\r[DEBUG] the first line"_s);
    ZantoLogger::writeLogToFile();
    constexpr double kBytesPerSecond = 10e6;
    constexpr int kSeconds = 10;
    const QString payload = QString(1000, u'x');
    StallProbe probe;
    double reopens = 0, trims = 0, lagMb = 0, catchupMs = 0, fileMb = 0;
    double growthTurnMs = 0, reopenTurnMs = 0, growthTurnCpuMs = 0, reopenTurnCpuMs = 0;
    for (auto _ : state) {
        ZantoLogDetailViewController *detail = screens.push(path);
        screens.waitWhile([detail] { return detail->isReading(); });
        const int reloadsBefore = detail->reloadCount();
        std::atomic<bool> stop{false};
        std::atomic<qint64> logged{0};
        std::thread producer([&] {
            const auto t0 = Clock::now();
            qint64 bytes = 0;
            for (int i = 0; !stop.load(); ++i) {
                const double due = kBytesPerSecond * std::chrono::duration<double>(Clock::now() - t0).count();
                if (bytes >= due) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                const QString line = u"ZantoSocketServer::bench[%1]\r[DEBUG] "_s.arg(i) + payload;
                handleLogs(line);
                bytes += line.size() + 22;
            }
            logged.store(bytes);
        });
        probe.start();
        // A trim renames a shorter file over the day file: a new inode (a
        // freed one may come back) and a smaller size.
        struct stat st {};
        const QByteArray encoded = QFile::encodeName(path);
        ino_t inode = ::stat(encoded.constData(), &st) == 0 ? st.st_ino : 0;
        off_t lastSize = st.st_size;
        const QDeadlineTimer end(kSeconds * 1000);
        // Turns up to 0.2 s after the screen showed the file anew count as
        // the reopen's (its first page is read and shown in later turns).
        QDeadlineTimer reopening(0);
        for (int turns = 0; !end.hasExpired(); ++turns) {
            const int reloads = detail->reloadCount();
            const auto t0 = Clock::now();
            const double cpu0 = threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double turnMs = msSince(t0);
            const double turnCpuMs = threadCpuMs() - cpu0;
            if (detail->reloadCount() != reloads)
                reopening.setRemainingTime(200);
            const bool growth = reopening.hasExpired();
            double &longest = growth ? growthTurnMs : reopenTurnMs;
            longest = std::max(longest, turnMs);
            double &longestCpu = growth ? growthTurnCpuMs : reopenTurnCpuMs;
            longestCpu = std::max(longestCpu, turnCpuMs);
            if (::stat(encoded.constData(), &st) == 0 && (st.st_ino != inode || st.st_size < lastSize)) {
                inode = st.st_ino;
                ++trims;
            }
            lastSize = st.st_size;
            if (turns % 20 == 0)
                screens.peakMb = std::max(screens.peakMb, residentMb());
        }
        // The last write (and maybe a trim) happens here on the GUI thread
        // of the bench, not of the screen: the probe does not see it.
        probe.stop();
        stop.store(true);
        producer.join();
        ZantoLogger::writeLogToFile();
        probe.start();
        const qint64 size = QFile(path).size();
        lagMb = double(size - detail->loadedEnd()) / 1e6;
        // Caught up: the view's top is the file's end (after a trim the
        // file is shown anew from its end).
        const auto c0 = Clock::now();
        screens.waitWhile(
            [detail, path] { return detail->loadedEnd() != QFile(path).size() || detail->isReading(); });
        catchupMs = msSince(c0);
        probe.stop();
        reopens = detail->reloadCount() - reloadsBefore;
        fileMb = double(size) / 1e6;
        state.SetIterationTime(kSeconds);
        state.counters["logged_mb"] = double(logged.load()) / 1e6;
        screens.nav->setViewControllers({screens.below}, false);
        spin(50);
    }
    ZantoRuntimeState::setEnableLog(false);
    ZantoSDKSettings::setLogMaxBytes(0);
    screens.report(state, probe);
    state.counters["reopens"] = reopens;
    state.counters["trims"] = trims;
    state.counters["lag_mb"] = lagMb;
    state.counters["catchup_ms"] = catchupMs;
    state.counters["file_mb"] = fileMb;
    state.counters["growth_turn_ms"] = growthTurnMs;
    state.counters["reopen_turn_ms"] = reopenTurnMs;
    state.counters["growth_turn_cpu_ms"] = growthTurnCpuMs;
    state.counters["reopen_turn_cpu_ms"] = reopenTurnCpuMs;
}
BENCHMARK(BM_LogGrowingFile)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, false);
}
