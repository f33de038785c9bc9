// The screens while a damaged store of over 200 MB is repaired:
//  - BM_RepairWithScreensOpen: the conversation list and a conversation are
//    shown (offscreen windows) on a store of about 230 MB; pages in its
//    middle are then garbled and the background check runs, confirms the
//    damage and repairs the store. Meanwhile the GUI thread keeps using the
//    store as screens do (every 20 ms a page of the conversation is read, a
//    conversation row is written and the list is told to reload), and a
//    5 ms timer on the same loop gives the longest stall (max_gap_ms, the
//    repair's longest GUI gap) from the garbling until the screens have
//    reloaded after the repair. repair_ms is how long the repair held the
//    store, gui_calls_in_repair the GUI's store calls made meanwhile.
// The store lives in a temporary folder that is removed afterwards.
#include "ScreenBenchMain.h"
#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSharedConnection.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/DataRoot.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include "StallProbe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"qev-bench"_s;
constexpr int kPeers = 200;
constexpr int kMessages = 240000;

QString chatIdOf(int peer)
{
    return ZantoChatListDataMng::getChatListId(kUser, 0, u"peer-%1"_s.arg(peer), 0);
}

// The messages, written with one statement in one transaction on the
// store's connection (the managers would take minutes for this many).
bool fill(const QString &path)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(path);
    if (!queue)
        return false;
    bool ok = false;
    queue->inTransaction([&](ZantoSqlDatabase &db, bool &rollback) {
        ok = db.exec("CREATE TEMP TABLE peers (k INTEGER PRIMARY KEY, chatId TEXT)");
        for (int i = 0; ok && i < kPeers; ++i) {
            ZantoSqlStatement peer(db, "INSERT INTO temp.peers VALUES (?, ?)");
            peer.bind(1, qint64(i));
            peer.bind(2, chatIdOf(i));
            ok = peer.exec();
        }
        ZantoSqlStatement insert(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO message (userId, userType, msgId, sendObjId, sendObjType, sendName, sendTime, "
            "fromAppMoule, fromApp, externalMsgId, extJson, receiveId, inDatabase, tagList, chatId, status) "
            "SELECT ?, 0, 'm-' || i, CASE WHEN i % 2 THEN ? ELSE 'peer-' || (i % 200) END, 1, 'name', "
            "? + i * 30.0, 'chat', 'ZantoSDK', 's-' || i, "
            "json_object('fromUserType', 0, 'title', 'peer:', 'msgType', 1, 'msgText', "
            "'message ' || i || ' ' || hex(randomblob(300))), 'peer', 1, '[\"qevSingleChat\"]', "
            "(SELECT chatId FROM temp.peers WHERE k = i % 200), 1 FROM n");
        insert.bind(1, qint64(kMessages - 1));
        insert.bind(2, kUser);
        insert.bind(3, kUser);
        insert.bind(4, double(QDateTime::currentSecsSinceEpoch() - qint64(kMessages) * 30));
        ok = ok && insert.exec() && db.exec("DROP TABLE temp.peers");
        rollback = !ok;
    });
    queue->inDatabase([](ZantoSqlDatabase &db) { db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    return ok;
}

void addConversations()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kPeers; ++i) {
        auto row = std::make_shared<ZantoChatListData>();
        row->qevUserId = kUser;
        row->sessionType = 5;
        row->tagCode = u"qevSingleChat"_s;
        row->toQevUserId = u"peer-%1"_s.arg(i);
        row->chatId = chatIdOf(i);
        row->chatTitle = u"会话 %1"_s.arg(i);
        row->lastMsg = u"最后一条消息 %1"_s.arg(i);
        row->lastMsgStatus = 1;
        row->lastMsgTime = now.addSecs(-i * 37);
        row->newMsgNum = i % 7;
        row->orderTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        ZantoChatListDataMng::sharedChatListDataMng()->addChatList(row);
    }
}

// Three pages of zeros and ones in the middle of the file: the check finds
// them, twice, and the store is repaired.
bool garble(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 middle = (file.size() / 2) & ~qint64(2047);
    file.seek(middle + 16);
    return file.write(QByteArray(2048 * 3, char(0x5a))) == 2048 * 3;
}

std::optional<ZantoDatabaseUtil::CheckOutcome> checkNow(int capMs)
{
    auto outcome = std::make_shared<std::optional<ZantoDatabaseUtil::CheckOutcome>>();
    ZantoDatabaseUtil::checkInBackground([outcome](ZantoDatabaseUtil::CheckOutcome o) {
        if (!*outcome)
            *outcome = o;
    });
    QDeadlineTimer deadline(capMs);
    while (!outcome->has_value() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return *outcome;
}

struct Shown
{
    std::unique_ptr<ZantoPlatform::Window> listWindow;
    std::unique_ptr<ZantoPlatform::Window> chatWindow;
    ZantoChatListViewController *list = nullptr;
    ZantoChatViewController *chat = nullptr;
};

Shown showScreens()
{
    Shown shown;
    shown.listWindow = std::make_unique<ZantoPlatform::Window>();
    shown.list = ZantoPlatform::ViewController::make<ZantoChatListViewController>().release();
    shown.list->setSessionTitle(u"消息"_s);
    shown.list->setSessionType(5);
    shown.listWindow->setRootViewController(new ZantoPlatform::NavigationController(shown.list));
    shown.listWindow->makeKeyAndVisible();
    shown.chatWindow = std::make_unique<ZantoPlatform::Window>();
    shown.chat = ZantoPlatform::ViewController::make<ZantoChatViewController>().release();
    shown.chat->setTagCode(u"qevSingleChat"_s);
    shown.chat->setToQevUserId(u"peer-0"_s);
    shown.chat->setToNickName(u"对方"_s);
    shown.chatWindow->setRootViewController(new ZantoPlatform::NavigationController(shown.chat));
    shown.chatWindow->makeKeyAndVisible();
    return shown;
}

void BM_RepairWithScreensOpen(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir root;
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kUser);
        ZantoDatabaseUtil::shareDatabaseUtil();
        const QString path = ZantoDatabaseQueue::defaultPath();
        if (!fill(path)) {
            state.SkipWithError("the store could not be filled");
            return;
        }
        addConversations();
        const double storeMb = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
        // The check that the set-up started has run on the sound store.
        if (checkNow(600000) != ZantoDatabaseUtil::CheckOutcome::Sound) {
            state.SkipWithError("the filled store did not check sound");
            return;
        }

        Shown shown = showScreens();
        spin(300);
        if (shown.list->resultList().size() != kPeers || shown.chat->msgDataList().isEmpty()) {
            state.SkipWithError("the screens did not load");
            return;
        }
        const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(path);
        ZantoSharedConnection &connection = queue->connection();
        int reloads = 0;
        const auto token = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoChatChangedNotification, nullptr, [&](const ZantoPlatform::Notification &) { ++reloads; });

        // The GUI's own store calls, as the screens make them.
        int guiCalls = 0;
        int callsInRepair = 0;
        std::chrono::steady_clock::time_point repairStart{};
        std::chrono::steady_clock::time_point repairEnd{};
        bool wasRepairing = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, &user, [&] {
            const bool repairing = connection.repairing();
            if (repairing && !wasRepairing)
                repairStart = std::chrono::steady_clock::now();
            if (!repairing && wasRepairing)
                repairEnd = std::chrono::steady_clock::now();
            wasRepairing = repairing;
            ZantoMessageDataMng::shareMessageDataMng()->getAllChatMessageByChatId(chatIdOf(0), QDateTime(), 20, 0, 0);
            ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListMsgNum(kUser, chatIdOf(guiCalls % kPeers),
                                                                               guiCalls % 9);
            ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
            guiCalls += 2;
            if (repairing)
                callsInRepair += 2;
        });

        StallProbe probe;
        probe.start();
        user.start(20);
        const auto t0 = std::chrono::steady_clock::now();
        if (!garble(path)) {
            state.SkipWithError("the store could not be garbled");
            return;
        }
        const std::optional<ZantoDatabaseUtil::CheckOutcome> outcome = checkNow(1200000);
        // Until the screens have reloaded after the repair.
        QDeadlineTimer reloaded(30000);
        while (reloads == 0 && !reloaded.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        spin(100);
        user.stop();
        probe.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(token);
        if (outcome != ZantoDatabaseUtil::CheckOutcome::Replaced) {
            state.SkipWithError("the damaged store was not repaired");
            return;
        }
        if (repairEnd == std::chrono::steady_clock::time_point{} || callsInRepair == 0) {
            state.SkipWithError("the GUI made no store call during the repair");
            return;
        }
        probe.report(state);
        state.counters["store_mb"] = storeMb;
        state.counters["repair_ms"] = std::chrono::duration<double, std::milli>(repairEnd - repairStart).count();
        state.counters["gui_calls_in_repair"] = callsInRepair;
        state.counters["reloads"] = reloads;
        shown = Shown();
        spin(50);
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::takeNotices();
    }
}
BENCHMARK(BM_RepairWithScreensOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, true);
}
