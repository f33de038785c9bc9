// The GUI thread beside background work on the store: a reader holds one
// snapshot for the whole run (as the start-up check does on a large store)
// while a worker thread writes a backlog of received messages in slices of
// 200, as the intake does (holding while the store asks it to), far past
// the mark where the WAL must start again. Meanwhile the GUI thread reads a
// page of a conversation and changes a conversation row every 5 ms.
// Reports the longest gap of a 5 ms timer on the GUI thread (max_gap_ms,
// p99_gap_ms), the longest GUI-thread store call (gui_call_max_ms) and the
// WAL's size at the end (wal_mb).
#include "ManagerReceive.h"
#include "StallProbe.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"u-bench"_s;
constexpr int kConversations = 50;
constexpr int kSlice = 200;

void BM_GuiBesideASnapshotAndABacklog(benchmark::State &state)
{
    const int backlog = int(state.range(0));
    static QTemporaryDir roots;
    int run = 0;
    StallProbe probe;
    double guiCallMax = 0;
    qint64 walBytes = 0;
    int failedSlices = 0;
    for (auto _ : state) {
        const QString root = roots.path() + u"/run"_s + QString::number(run++);
        QDir().mkpath(root);
        ZantoPlatform::DataRoot::setPath(root);
        const QString path = root + u"/zanto.sqlite"_s;
        ZantoDatabaseUtil(path, u":/schema"_s).createSqlite();
        ZantoBench::seedConversations(path, kUser, kConversations);

        std::atomic<bool> written{false};
        std::atomic<bool> holding{false};
        std::thread reader([&] {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, ZantoSqlVfs::name());
            sqlite3_stmt *count = nullptr;
            sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM chatList", -1, &count, nullptr);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_step(count); // the snapshot is held from here
            holding = true;
            while (!written.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sqlite3_finalize(count);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        while (!holding.load())
            std::this_thread::yield();

        const auto start = std::chrono::steady_clock::now();
        std::thread writer([&] {
            ZantoBench::ManagerReceive receive(path, kUser);
            const std::shared_ptr<ZantoDatabaseQueue> slices = ZantoDatabaseQueue::create(path);
            const QString extJson = uR"({"msgType":1,"msgText":"a message of the backlog"})"_s;
            for (int from = 0; from < backlog; from += kSlice) {
                while (ZantoDatabaseQueue::writesShouldWait(path))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const bool committed = slices->inTransaction([&](ZantoSqlDatabase &, bool &) {
                    for (int n = from; n < from + kSlice && n < backlog; ++n)
                        receive.receive(ZantoBench::receivedMessage(kUser, n, kConversations, extJson), u"text"_s);
                });
                failedSlices += committed ? 0 : 1;
            }
            written = true;
        });

        ZantoMessageDataMng messages(path);
        ZantoChatListDataMng chats(path);
        QTimer gui;
        gui.setInterval(5);
        int turn = 0;
        QObject::connect(&gui, &QTimer::timeout, &gui, [&] {
            const auto begin = std::chrono::steady_clock::now();
            const auto page = messages.getAllChatMessageByChatId(u"chat-0"_s, QDateTime(), 20, 0, 1);
            benchmark::DoNotOptimize(page);
            chats.modifyChatListLastMsg(kUser, u"chat-1"_s, u"seen"_s, 1, QDateTime::currentDateTimeUtc(), ++turn);
            guiCallMax = std::max(guiCallMax, std::chrono::duration<double, std::milli>(
                                                  std::chrono::steady_clock::now() - begin)
                                                  .count());
        });
        gui.start();
        probe.start();
        while (!written.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        gui.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        writer.join();
        reader.join();
        walBytes = QFileInfo(path + u"-wal"_s).size(); // the WAL's longest extent
        if (failedSlices > 0)
            state.SkipWithError("slices of the backlog failed");
    }
    probe.report(state);
    state.counters["gui_call_max_ms"] = guiCallMax;
    state.counters["wal_mb"] = double(walBytes) / (1024 * 1024);
}
BENCHMARK(BM_GuiBesideASnapshotAndABacklog)
    ->ArgName("messages")
    ->Arg(40000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZantoRuntimeState::setEnableLog(qEnvironmentVariableIsSet("BENCH_LOG"));
    ZantoRuntimeState::setQevUserId(kUser);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
