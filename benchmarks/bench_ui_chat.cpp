// The conversation screen on a large store (100,000 messages in one
// conversation):
//  - BM_ChatOpen: the screen pushed on a phone-sized window, from creation to
//    the first painted page of laid-out rows at the newest end (arg 0: a
//    platform chat, pages of 20; arg 1: a socket chat, pages of 200). The
//    first open of each run is not among the timed ones but its own counter
//    (first_open_ms): the process's first chat pays the one-time costs (the
//    font database, font engines, the link patterns' compilation, the
//    bundled pictures, code paged in) that only the first argument used to
//    carry, spread over its 20 iterations;
//  - BM_ChatOlderPage: the next older page (store read, rows laid out, table
//    updated, position kept) once the screen was paged 90,000 messages back;
//  - BM_ChatLiveBurst: 1,000 received messages announced to the open screen
//    in slices of 20 per pass of the event loop; a 5 ms timer on the same
//    loop gives the longest stall (max_gap_ms); rows laid out per message;
//  - BM_ChatScrollMemory: resident memory (rss_mb) and its growth after
//    paging and scrolling back through 40,000 messages of which one in
//    twenty is a picture, and forward again through 4,000; scripts/bench
//    runs it in a process of its own (after the others it would reuse the
//    heap they freed).
// The log switch is off, as a host in production would have it.
#include "ScreenBenchMain.h"
#include "Chat/ZantoChatViewController.h"
#include "Routes/ZantoPageRouter.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "StallProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"qev-bench"_s;
constexpr int kMessages = 100000;
// How far BM_ChatScrollMemory scrolls back.
constexpr int kScrollBack = 40000;

QString body(int i, const QString &picture)
{
    QJsonObject b{{u"fromUserType"_s, 0}, {u"title"_s, u"peer:"_s}};
    if (!picture.isEmpty() && i % 20 == 0) {
        b.insert(u"msgType"_s, 2);
        b.insert(u"pic"_s, picture);
        b.insert(u"picsTip"_s, u"240,160"_s);
    } else {
        b.insert(u"msgType"_s, 1);
        b.insert(u"msgText"_s, i % 3 ? u"第 %1 条消息，带一个表情$%2$ 😀"_s.arg(i).arg(i % 154)
                                     : u"A longer message number %1 that wraps over two or three lines of the "
                                       "bubble, with a link https://example.com/%1 and some 中文 text."_s.arg(i));
    }
    return QString::fromUtf8(QJsonDocument(b).toJson(QJsonDocument::Compact));
}

// One conversation per chat kind, filled once per process.
struct Store
{
    Store()
    {
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kUser);
        ZantoDatabaseUtil::shareDatabaseUtil();
        QImage image(480, 320, QImage::Format_RGB32);
        image.fill(QColor(u"#3a7bd5"_s));
        picture = ZantoFileUtil::getAbsoluteDir(u"chat"_s) + u"/bench.jpg"_s;
        image.save(picture, "JPG");
        fill(u"peer-a"_s, kMessages, QString());
        fill(u"peer-b"_s, kMessages, QString());
        fill(u"peer-pic"_s, kScrollBack + 1000, picture);
    }
    void fill(const QString &peer, int count, const QString &pic)
    {
        const QString chatId = ZantoChatListDataMng::getChatListId(kUser, 0, peer, 0);
        // Mostly 30 s apart, every fifth 200 s after the one before: a
        // conversation whose time rows come every few messages, ending now.
        QDateTime sent = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) / 5 * (4 * 30 + 200));
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < count; ++i) {
            auto m = std::make_shared<ZantoMessageData>();
            m->userId = kUser;
            m->msgId = u"%1-%2"_s.arg(peer).arg(i);
            m->chatId = chatId;
            m->sendObjId = i % 2 ? kUser : peer;
            sent = sent.addSecs(i % 5 ? 30 : 200);
            m->sendTime = sent;
            m->status = 1;
            m->extJson = body(i, pic);
            batch.append({m, {u"qevSingleChat"_s}});
            if (batch.size() == 5000) {
                ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
                batch.clear();
            }
        }
        if (!batch.isEmpty())
            ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
    }
    QTemporaryDir root;
    QString picture;
};

Store &store()
{
    static Store s;
    return s;
}

struct Shown
{
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoChatViewController *chat = nullptr;
};

Shown showChat(const QString &tagCode, const QString &peer)
{
    Shown shown;
    shown.window = std::make_unique<ZantoPlatform::Window>();
    shown.chat = ZantoPlatform::ViewController::make<ZantoChatViewController>().release();
    shown.chat->setTagCode(tagCode);
    shown.chat->setToQevUserId(peer);
    shown.chat->setToNickName(u"对方"_s);
    shown.window->setRootViewController(new ZantoPlatform::NavigationController(shown.chat));
    shown.window->makeKeyAndVisible();
    return shown;
}

void BM_ChatOpen(benchmark::State &state)
{
    store();
    const bool socketChat = state.range(0) == 1;
    const QString tagCode = socketChat ? u"singleChat"_s : u"qevSingleChat"_s;
    // One open, timed alone, before the timed ones.
    const auto open = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        Shown shown = showChat(tagCode, u"peer-a"_s);
        shown.window->grab();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return std::pair{std::move(shown), seconds};
    };
    static bool processWarm = false;
    if (!processWarm) {
        auto [first, seconds] = open();
        state.counters["first_open_ms"] = seconds * 1000;
        first.window.reset();
        spin(10);
        processWarm = true;
    }
    for (auto _ : state) {
        auto [shown, seconds] = open();
        state.SetIterationTime(seconds);
        if (shown.chat->msgDataList().size() != (socketChat ? 200 : 20)) {
            state.SkipWithError("the first page did not load");
            return;
        }
        state.counters["rows"] = double(shown.chat->resultList().size());
        shown.window.reset();
        spin(10);
    }
}
BENCHMARK(BM_ChatOpen)->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChatOlderPage(benchmark::State &state)
{
    store();
    Shown shown = showChat(u"qevSingleChat"_s, u"peer-b"_s);
    spin(20);
    // 90,000 messages back (not measured): the pages a long scroll loads.
    // ZANTO_BENCH_CHAT_DEPTH picks another depth (a diagnostic: a profile of
    // the same page a short way back), ZANTO_BENCH_CHAT_TRACE prints the
    // time of every 500th page on the way.
    const int depth = qEnvironmentVariableIsSet("ZANTO_BENCH_CHAT_DEPTH")
                          ? qEnvironmentVariableIntValue("ZANTO_BENCH_CHAT_DEPTH")
                          : 90000;
    const bool trace = qEnvironmentVariableIsSet("ZANTO_BENCH_CHAT_TRACE");
    for (int page = 0; shown.chat->msgDataList().size() < depth; ++page) {
        const auto p0 = std::chrono::steady_clock::now();
        shown.chat->refreshNewData();
        if (trace && page % 500 == 0) {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count();
            qInfo("page %d at %lld: %.2f ms", page, qint64(shown.chat->msgDataList().size()), ms);
        }
    }
    spin(20);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        shown.chat->refreshNewData();
        shown.window->grab();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["loaded"] = double(shown.chat->msgDataList().size());
    state.counters["rss_mb"] = residentMb();
}
BENCHMARK(BM_ChatOlderPage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChatLiveBurst(benchmark::State &state)
{
    store();
    constexpr int kBurst = 1000;
    constexpr int kSlice = 20;
    StallProbe probe;
    double layoutsPerMessage = 0;
    double firstSliceMs = 0;
    double maxSliceMs = 0;
    int round = 0;
    for (auto _ : state) {
        Shown shown = showChat(u"qevSingleChat"_s, u"peer-live"_s);
        spin(30);
        const QString chatId = shown.chat->chatId();
        // The engine stores the messages before it announces them.
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        QStringList ids;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kBurst; ++i) {
            auto m = std::make_shared<ZantoMessageData>();
            m->userId = kUser;
            m->msgId = u"live-%1-%2"_s.arg(round).arg(i);
            m->chatId = chatId;
            m->sendObjId = u"peer-live"_s;
            m->sendTime = now.addMSecs(i);
            m->status = 1;
            m->extJson = body(i, QString());
            batch.append({m, {u"qevSingleChat"_s}});
            ids.append(m->msgId);
        }
        ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
        ++round;
        const qint64 layoutsBefore = shown.chat->layoutCount();

        probe.start();
        const auto t0 = std::chrono::steady_clock::now();
        int sent = 0;
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
            const auto s0 = std::chrono::steady_clock::now();
            const bool first = sent == 0;
            for (int i = 0; i < kSlice && sent < kBurst; ++i, ++sent) {
                ZantoCommonUtil::postNotificationName(
                    ZantoChatChangedNotification,
                    QVariantMap{{u"noticeType"_s, 1}, {u"msgId"_s, ids.at(sent)}, {u"chatId"_s, chatId}});
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
            if (first)
                firstSliceMs = std::max(firstSliceMs, ms);
            else
                maxSliceMs = std::max(maxSliceMs, ms);
            if (sent >= kBurst)
                feeder.stop();
        });
        feeder.start(0);
        QDeadlineTimer deadline(60000);
        while (sent < kBurst && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        spin(100);
        probe.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        layoutsPerMessage += double(shown.chat->layoutCount() - layoutsBefore) / kBurst;
        shown.window.reset();
        spin(10);
    }
    probe.report(state);
    state.counters["layouts_per_message"] = layoutsPerMessage / double(state.iterations());
    // The first slice also builds the screen's first row views.
    state.counters["first_slice_ms"] = firstSliceMs;
    state.counters["max_slice_ms"] = maxSliceMs;
}
BENCHMARK(BM_ChatLiveBurst)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The number in the id of the oldest (or newest) loaded message.
int loadedEnd(const ZantoChatViewController *chat, bool oldest)
{
    const ZantoChatMsgDataList &loaded = chat->msgDataList();
    if (loaded.isEmpty())
        return -1;
    const QString &id = oldest ? loaded.constLast()->msgId : loaded.constFirst()->msgId;
    return id.mid(id.lastIndexOf(u'-') + 1).toInt();
}

void BM_ChatScrollMemory(benchmark::State &state)
{
    store();
    for (auto _ : state) {
        Shown shown = showChat(u"qevSingleChat"_s, u"peer-pic"_s);
        shown.window->grab();
        spin(50);
        const double before = residentMb();
        ZantoChatViewController *chat = shown.chat;
        const int newest = loadedEnd(chat, false);
        // Back a page at a time; the rows of each page come into view as
        // the reader scrolls.
        while (newest - loadedEnd(chat, true) < kScrollBack) {
            const int oldest = loadedEnd(chat, true);
            chat->refreshNewData();
            if (loadedEnd(chat, true) == oldest)
                break;
            for (int row = 0; row < 40 && row < chat->resultList().size(); row += 4) {
                chat->scrollTableViewToIndex(row);
                QCoreApplication::processEvents();
            }
        }
        const int back = newest - loadedEnd(chat, true);
        // And forward again: down through the rows, the newer pages read as
        // the reader nears the end.
        const int turnedAt = loadedEnd(chat, false);
        ZantoPlatform::TableView *table = chat->chatTableView();
        for (int steps = 0; loadedEnd(chat, false) - turnedAt < kScrollBack / 10
                            && (chat->newerPending() || table->contentOffset().y() < table->maximumContentOffsetY() - 1)
                            && steps < 100000;
             ++steps) {
            table->setContentOffset(QPointF(0, table->contentOffset().y() + table->height() / 2));
            QCoreApplication::processEvents();
        }
        spin(200);
        const double after = residentMb();
        state.counters["rss_mb"] = after;
        state.counters["rss_growth_mb"] = after - before;
        state.counters["scrolled_back"] = double(back);
        state.counters["scrolled_forward"] = double(loadedEnd(chat, false) - turnedAt);
        state.counters["loaded"] = double(chat->msgDataList().size());
        shown.window.reset();
        spin(20);
    }
}
BENCHMARK(BM_ChatScrollMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, true);
}
