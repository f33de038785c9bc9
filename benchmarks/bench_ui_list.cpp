// The conversation list on a large store:
//  - BM_ConversationListOpen: 2,000 conversations of the user read from the
//    store, turned into rows and laid out, up to the first paint of the
//    window (the list pushed onto a navigation on a phone-sized window);
//  - BM_ConversationListBurst: 1,000 received messages while the list is
//    shown, each written to its conversation row and announced as the
//    session's receipt path does, in slices of 20 per pass of the event loop;
//    a 5 ms timer on the same loop gives the longest stall (max_gap_ms), and
//    the list's store reads are counted (reloads, far fewer than messages).
//    The time is the burst until the list has reloaded after it; reload_ms
//    is one reload of the 2,000 rows alone, store_read_ms its store read.
// The log switch is off, as a host in production would have it.
#include "ScreenBenchMain.h"
#include "Routes/ZantoPageRouter.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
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
constexpr int kConversations = 2000;

struct Store
{
    Store()
    {
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kUser);
        ZantoDatabaseUtil::shareDatabaseUtil();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kConversations; ++i) {
            auto row = std::make_shared<ZantoChatListData>();
            row->qevUserId = kUser;
            row->sessionType = 5;
            const bool group = i % 4 == 0;
            row->tagCode = group ? u"groupChat"_s : u"qevSingleChat"_s;
            const QString peer = (group ? u"g"_s : u"u"_s) + QString::number(i);
            if (group) {
                row->groupId = peer;
                row->chatId = ZantoChatListDataMng::getChatListId(kUser, 0, peer);
            } else {
                row->toQevUserId = peer;
                row->chatId = ZantoChatListDataMng::getChatListId(kUser, 0, peer, 0);
            }
            chatIds.push_back(row->chatId);
            row->chatTitle = u"会话 %1"_s.arg(i);
            row->lastMsg = u"第 %1 条消息，带一个表情$%2$"_s.arg(i).arg(i % 154);
            row->lastMsgStatus = 1;
            row->lastMsgTime = now.addSecs(-i * 37);
            row->newMsgNum = i % 7;
            row->orderTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
            ZantoChatListDataMng::sharedChatListDataMng()->addChatList(row);
        }
    }
    QTemporaryDir root;
    std::vector<QString> chatIds;
};

Store &store()
{
    static Store s;
    return s;
}

struct Shown
{
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoChatListViewController *list = nullptr;
};

Shown showList()
{
    Shown shown;
    shown.window = std::make_unique<ZantoPlatform::Window>();
    shown.list = ZantoPlatform::ViewController::make<ZantoChatListViewController>().release();
    shown.list->setSessionTitle(u"消息"_s);
    shown.list->setSessionType(5);
    shown.window->setRootViewController(new ZantoPlatform::NavigationController(shown.list));
    shown.window->makeKeyAndVisible();
    return shown;
}

void BM_ConversationListOpen(benchmark::State &state)
{
    store();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Shown shown = showList();
        // The first paint, done now rather than on a later pass.
        shown.window->grab();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (shown.list->resultList().size() != kConversations) {
            state.SkipWithError("the list did not load every conversation");
            return;
        }
        shown.window.reset();
        spin(20);
    }
    state.counters["rows"] = kConversations;
}
BENCHMARK(BM_ConversationListOpen)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConversationListBurst(benchmark::State &state)
{
    Store &s = store();
    constexpr int kMessages = 1000;
    constexpr int kSlice = 20;
    StallProbe probe;
    double reloads = 0;
    double reloadMs = 0;
    double readMs = 0;
    qint64 sequence = 0;
    for (auto _ : state) {
        Shown shown = showList();
        spin(50);
        const int loadsBefore = shown.list->loadCount();

        probe.start();
        const auto t0 = std::chrono::steady_clock::now();
        int sent = 0;
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
            ZantoChatListDataMng *mng = ZantoChatListDataMng::sharedChatListDataMng();
            for (int i = 0; i < kSlice && sent < kMessages; ++i, ++sent, ++sequence) {
                const QString &chatId = s.chatIds[size_t(sequence * 13 % kConversations)];
                mng->modifyChatListLastMsg(kUser, chatId, u"新消息 %1"_s.arg(sequence), 1,
                                           QDateTime::currentDateTimeUtc(), 1 + sequence % 5);
                ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
            }
            if (sent >= kMessages)
                feeder.stop();
        });
        feeder.start(0);
        QDeadlineTimer deadline(60000);
        while (sent < kMessages && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Until the reload that the last message scheduled has run.
        const int loadsAtEnd = shown.list->loadCount();
        QDeadlineTimer reloaded(5000);
        while (shown.list->loadCount() == loadsAtEnd && !reloaded.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        spin(50);
        probe.stop();
        reloads += shown.list->loadCount() - loadsBefore;
        // One reload alone, for comparison with the stall.
        const auto r0 = std::chrono::steady_clock::now();
        shown.list->refreshData();
        reloadMs = std::max(reloadMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r0).count());
        // Of which the store read.
        const auto q0 = std::chrono::steady_clock::now();
        ZantoChatListDataMng::sharedChatListDataMng()->getAllChatLists(kUser, 5);
        readMs = std::max(readMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - q0).count());
        shown.window.reset();
        spin(20);
    }
    probe.report(state);
    state.counters["reloads_per_burst"] = reloads / double(state.iterations());
    state.counters["messages_per_burst"] = kMessages;
    state.counters["reload_ms"] = reloadMs;
    state.counters["store_read_ms"] = readMs;
}
BENCHMARK(BM_ConversationListBurst)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, true);
}
