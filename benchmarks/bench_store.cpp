// Store hot paths beside their floor:
//  - the receive path's store work per message through the managers, and the
//    same statements run raw through the SQLite C API in the same run
//    (counter ratio_to_floor = raw time / manager time);
//  - a chat page of 20 messages older than a given time, at the newest end
//    and 90,000 deep in a conversation of 100,000;
//  - loading a conversation list of 2,000 rows;
//  - a damaged store of 125,000 rows (one page garbled) found by the check,
//    kept aside and started anew with its readable rows, with the longest
//    hold of the GUI thread meanwhile;
//  - the GUI thread beside background work: a reader holds one snapshot for
//    the whole run (as the start-up check does on a large store) while a
//    worker writes a backlog of 40,000 received messages in slices of 200,
//    as the intake does (holding while the store asks it to), far past the
//    mark where the WAL must start again; meanwhile the GUI thread reads a
//    page of a conversation and changes a conversation row every 5 ms. The
//    longest gap of a 5 ms timer on the GUI thread (max_gap_ms, p99_gap_ms),
//    the longest GUI-thread store call (gui_call_max_ms) and the WAL's
//    longest extent (wal_mb).
//  - BM_QuitDuringCheck: a process that quits while the start-up check of
//    its store runs, from the quit to the process's end: on the store of a
//    million messages (million 1, MillionStore) beside an empty one
//    (million 0), quitting early in the check or later in it (after_ms),
//    with the store's pages in the system's cache or dropped from it first
//    (cold). The store's history is gone before each run, so that its check
//    reads it whole (as at the first start with this version, or after
//    another program wrote it). ZANTO_BENCH_QUIT_ROOT names the data root of
//    a larger store (a copy) to quit on in place of the million.
//  - BM_StartReadsOfAProvenStore: the pages a start of the million store
//    reads from the disk when its history vouches for it (vouched 1) and
//    when it does not (vouched 0), its pages cold.
#include "ManagerReceive.h"
#include "MillionStore.h"
#include "StallProbe.h"

#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Databases/internal/ZantoSqlCheckpointer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoStoreRepair.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"u-bench"_s;
constexpr qint64 kUserType = 1;
constexpr int kConversations = 50;
const QString kTag = ZantoBench::kReceiveTag;

QString body(int i)
{
    return uR"({"title":"Peer Name:message text number )"_s + QString::number(i)
        + uR"(","fromUserType":2,"pType":1,"logoUrl":"http://example.invalid/avatar/peer.png","msgType":1,)"
          uR"("msgText":"message text number )"_s
        + QString::number(i)
        + uR"( with some more words in it","fromUserPid":1001,"fromChildPid":0,"toUserId":2002,"clazzId":0})"_s;
}

QString setUpFile(const QString &name)
{
    static QTemporaryDir root;
    ZantoPlatform::DataRoot::setPath(root.path());
    const QString path = root.path() + u'/' + name;
    ZantoDatabaseUtil(path, u":/schema"_s).createSqlite();
    return path;
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// ---------------------------------------------------------------- receive

// The same statements as the managers run, prepared once, on one plain
// connection in the same mode.
class RawReceive
{
public:
    explicit RawReceive(const QString &path)
        : m_checkpointer(ZantoSqlCheckpointer::forPath(path))
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        ZantoSqlVfs::name()); // the store's own file layer
        sqlite3_busy_timeout(m_db, 2000);
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        for (const char *pragma : ZantoSqlDatabase::kConnectionPragmas) // the store's own settings
            sqlite3_exec(m_db, pragma, nullptr, nullptr, nullptr);
        m_checkpointer->watch(m_db);
        m_begin = prepare("BEGIN EXCLUSIVE TRANSACTION");
        m_commit = prepare("COMMIT TRANSACTION");
        m_msgFind = prepare("SELECT 1 FROM message WHERE userId=? AND userType=? AND msgId=? LIMIT 1");
        m_msgInsert = prepare(
            "INSERT INTO message (userId, userType, msgId, sendObjId, sendObjType, sendName, sendTime, fromAppMoule, "
            "fromApp, externalMsgId, extJson, receiveId, inDatabase, tagList, chatId, status) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        m_tagFind = prepare("SELECT 1 FROM messageTag WHERE userId=? AND tagCode=? AND msgId=? LIMIT 1");
        m_tagInsert = prepare("INSERT INTO messageTag (userId, userType, tagCode, msgId) VALUES (?,0,?,?)");
        m_tagCount = prepare("SELECT COUNT(*) FROM tagChannel WHERE userId=? AND tagCode=?");
        m_chatFind = prepare("SELECT * FROM chatList WHERE userId=? AND chatId=? LIMIT 1");
        m_chatUpdate = prepare(
            "UPDATE chatList SET lastMsg=?, lastMsgStatus=?, lastMsgTime=?, newMsgNum=? WHERE userId=? AND chatId=?");
        m_sessionFind = prepare("SELECT * FROM session WHERE userId=? AND sessionId=? LIMIT 1");
        m_sessionUpdate = prepare(
            "UPDATE session SET lastMsg=?, lastMsgTime=?, newMsgNum=?, orderTime=? WHERE userId=? AND sessionId=?");
    }

    ~RawReceive()
    {
        for (sqlite3_stmt *stmt : m_all)
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }

    struct Message
    {
        QByteArray msgId, chatId, extJson, lastMsg;
        double sendTime;
    };

    void receive(const Message &m)
    {
        // message upsert
        run(m_begin);
        text(m_msgFind, 1, m_user);
        sqlite3_bind_int64(m_msgFind, 2, kUserType);
        text(m_msgFind, 3, m.msgId);
        const bool found = sqlite3_step(m_msgFind) == SQLITE_ROW;
        sqlite3_reset(m_msgFind);
        if (!found) {
            text(m_msgInsert, 1, m_user);
            sqlite3_bind_int64(m_msgInsert, 2, kUserType);
            text(m_msgInsert, 3, m.msgId);
            text(m_msgInsert, 4, m_peer);
            sqlite3_bind_int64(m_msgInsert, 5, 2);
            text(m_msgInsert, 6, m_peerName);
            sqlite3_bind_double(m_msgInsert, 7, m.sendTime);
            text(m_msgInsert, 8, m_module);
            text(m_msgInsert, 9, m_app);
            text(m_msgInsert, 10, m.msgId);
            text(m_msgInsert, 11, m.extJson);
            text(m_msgInsert, 12, m_user);
            sqlite3_bind_int64(m_msgInsert, 13, 1);
            text(m_msgInsert, 14, m_tagList);
            text(m_msgInsert, 15, m.chatId);
            sqlite3_bind_int64(m_msgInsert, 16, 1);
            run(m_msgInsert);
        }
        run(m_commit);

        // tag link
        run(m_begin);
        text(m_tagFind, 1, m_user);
        text(m_tagFind, 2, m_tag);
        text(m_tagFind, 3, m.msgId);
        const bool linked = sqlite3_step(m_tagFind) == SQLITE_ROW;
        sqlite3_reset(m_tagFind);
        if (!linked) {
            text(m_tagInsert, 1, m_user);
            text(m_tagInsert, 2, m_tag);
            text(m_tagInsert, 3, m.msgId);
            run(m_tagInsert);
        }
        run(m_commit);

        // tag-channel lookup
        text(m_tagCount, 1, m_user);
        text(m_tagCount, 2, m_tag);
        sqlite3_step(m_tagCount);
        benchmark::DoNotOptimize(sqlite3_column_int64(m_tagCount, 0));
        sqlite3_reset(m_tagCount);

        // conversation row read and update
        text(m_chatFind, 1, m_user);
        text(m_chatFind, 2, m.chatId);
        const qint64 chatUnread = readRow(m_chatFind, "newMsgNum");
        run(m_begin);
        text(m_chatUpdate, 1, m.lastMsg);
        sqlite3_bind_int64(m_chatUpdate, 2, 1);
        sqlite3_bind_double(m_chatUpdate, 3, m.sendTime);
        sqlite3_bind_int64(m_chatUpdate, 4, chatUnread + 1);
        text(m_chatUpdate, 5, m_user);
        text(m_chatUpdate, 6, m.chatId);
        run(m_chatUpdate);
        run(m_commit);

        // session read and update
        text(m_sessionFind, 1, m_user);
        text(m_sessionFind, 2, m_sessionId);
        const qint64 sessionUnread = readRow(m_sessionFind, "newMsgNum");
        run(m_begin);
        text(m_sessionUpdate, 1, m.lastMsg);
        sqlite3_bind_double(m_sessionUpdate, 2, m.sendTime);
        sqlite3_bind_int64(m_sessionUpdate, 3, sessionUnread + 1);
        sqlite3_bind_double(m_sessionUpdate, 4, m.sendTime);
        text(m_sessionUpdate, 5, m_user);
        text(m_sessionUpdate, 6, m_sessionId);
        run(m_sessionUpdate);
        run(m_commit);
    }

private:
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        m_all.push_back(stmt);
        return stmt;
    }
    static void text(sqlite3_stmt *stmt, int index, const QByteArray &value)
    {
        sqlite3_bind_text(stmt, index, value.constData(), int(value.size()), SQLITE_STATIC);
    }
    static void run(sqlite3_stmt *stmt)
    {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
        }
        sqlite3_reset(stmt);
    }
    // Reads every column of the first row, as a reader of the row must.
    static qint64 readRow(sqlite3_stmt *stmt, const char *wanted)
    {
        qint64 value = 0;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            const int count = sqlite3_column_count(stmt);
            for (int i = 0; i < count; ++i) {
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
                if (qstrcmp(sqlite3_column_name(stmt, i), wanted) == 0)
                    value = sqlite3_column_int64(stmt, i);
            }
        }
        sqlite3_reset(stmt);
        return value;
    }

    std::shared_ptr<ZantoSqlCheckpointer> m_checkpointer;
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_all;
    sqlite3_stmt *m_begin, *m_commit, *m_msgFind, *m_msgInsert, *m_tagFind, *m_tagInsert, *m_tagCount, *m_chatFind,
        *m_chatUpdate, *m_sessionFind, *m_sessionUpdate;
    const QByteArray m_user = kUser.toUtf8();
    const QByteArray m_peer = "u-peer";
    const QByteArray m_peerName = "Peer Name";
    const QByteArray m_module = "chat";
    const QByteArray m_app = "ZantoSDK";
    const QByteArray m_tagList = "[\"qevSingleChat\"]";
    const QByteArray m_tag = kTag.toUtf8();
    const QByteArray m_sessionId = ZantoSessionDataMng::getSessionId(kUser, 5).toUtf8();
};

struct ReceiveFixture
{
    ReceiveFixture()
        : managerPath(setUpFile(u"receive-managers.sqlite"_s))
        , rawPath(setUpFile(u"receive-raw.sqlite"_s))
    {
        ZantoBench::seedConversations(managerPath, kUser, kConversations);
        ZantoBench::seedConversations(rawPath, kUser, kConversations);
        managers = std::make_unique<ZantoBench::ManagerReceive>(managerPath, kUser);
        raw = std::make_unique<RawReceive>(rawPath);
    }
    QString managerPath;
    QString rawPath;
    std::unique_ptr<ZantoBench::ManagerReceive> managers;
    std::unique_ptr<RawReceive> raw;
    qint64 next = 0;
};

void BM_ReceivePathStoreWork(benchmark::State &state)
{
    static ReceiveFixture f;
    constexpr int kBatch = 200;
    double managerTime = 0;
    double rawTime = 0;
    bool managersFirst = true;
    for (auto _ : state) {
        // The records arrive built (the engine decodes them): not timed.
        std::vector<ZantoMessageDataPtr> batch;
        std::vector<RawReceive::Message> rawBatch;
        std::vector<QString> lastMsgs;
        for (int i = 0; i < kBatch; ++i, ++f.next) {
            static_assert(kUserType == 1);
            ZantoMessageDataPtr m = ZantoBench::receivedMessage(kUser, f.next, kConversations, body(int(f.next)));
            lastMsgs.push_back(u"message text number %1"_s.arg(f.next));
            rawBatch.push_back({m->msgId.toUtf8(), m->chatId.toUtf8(), m->extJson.toUtf8(), lastMsgs.back().toUtf8(),
                                double(m->sendTime.toMSecsSinceEpoch()) / 1000.0});
            batch.push_back(std::move(m));
        }
        const auto runManagers = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i)
                f.managers->receive(batch[size_t(i)], lastMsgs[size_t(i)]);
            return seconds(t0, std::chrono::steady_clock::now());
        };
        const auto runRaw = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            for (const RawReceive::Message &m : rawBatch)
                f.raw->receive(m);
            return seconds(t0, std::chrono::steady_clock::now());
        };
        double managers, raw;
        if (managersFirst) {
            managers = runManagers();
            raw = runRaw();
        } else {
            raw = runRaw();
            managers = runManagers();
        }
        managersFirst = !managersFirst;
        managerTime += managers;
        rawTime += raw;
        state.SetIterationTime(managers);
    }
    const double messages = double(state.iterations()) * kBatch;
    state.SetItemsProcessed(int64_t(messages));
    state.counters["ratio_to_floor"] = managerTime > 0 ? rawTime / managerTime : 0;
    state.counters["raw_msgs_per_s"] = rawTime > 0 ? messages / rawTime : 0;
    state.counters["msgs_per_s"] = managerTime > 0 ? messages / managerTime : 0;
}
BENCHMARK(BM_ReceivePathStoreWork)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---------------------------------------------------------------- chat page

constexpr int kConversationSize = 100000;
constexpr qint64 kFirstSecond = 1600000000;

struct PageFixture
{
    PageFixture()
        : path(setUpFile(u"pages.sqlite"_s))
    {
        // Bulk load in one transaction; the statements are the upsert's insert.
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, ZantoSqlVfs::name());
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO message (userId, userType, msgId, sendObjId, sendObjType, sendName, sendTime, "
                           "fromAppMoule, fromApp, externalMsgId, extJson, receiveId, inDatabase, tagList, chatId, "
                           "status) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        const QByteArray user = kUser.toUtf8();
        const auto load = [&](const QByteArray &chatId, int count, qint64 firstSecond) {
            for (int i = 0; i < count; ++i) {
                const QByteArray id = chatId + '-' + QByteArray::number(i);
                const QByteArray json = body(i).toUtf8();
                sqlite3_bind_text(insert, 1, user.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 2, kUserType);
                sqlite3_bind_text(insert, 3, id.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, i % 2 ? "u-peer" : "u-bench", -1, SQLITE_STATIC);
                sqlite3_bind_int64(insert, 5, 2);
                sqlite3_bind_text(insert, 6, "Peer Name", -1, SQLITE_STATIC);
                sqlite3_bind_double(insert, 7, double(firstSecond + i));
                sqlite3_bind_text(insert, 8, "chat", -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 9, "ZantoSDK", -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 10, id.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 11, json.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 12, "u-peer", -1, SQLITE_STATIC);
                sqlite3_bind_int64(insert, 13, 1);
                sqlite3_bind_text(insert, 14, "[\"qevSingleChat\"]", -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 15, chatId.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 16, 1);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        };
        load("chat-big", kConversationSize, kFirstSecond);
        for (int c = 0; c < 20; ++c) // neighbours in the same table
            load("chat-" + QByteArray::number(c), 1000, kFirstSecond);
        sqlite3_finalize(insert);

        // A conversation list of 2,000 rows (some pinned), beside another
        // user's rows.
        sqlite3_stmt *chat = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO chatList (userId, fromUserPid, fromChildPid, userType, sessionType, chatId, "
                           "tagCode, groupId, toUserId, toUserPid, toChildPid, toUserType, toQevUserId, clazzId, "
                           "logoUrl, chatTitle, subject, lastMsg, lastMsgStatus, lastMsgTime, newMsgNum, orderTime, "
                           "atMessageId) VALUES (?,1,0,1,5,?,'qevSingleChat',NULL,2002,3003,0,2,?,0,"
                           "'http://example.invalid/avatar.png',?,NULL,?,1,?,?,?,NULL)",
                           -1, &chat, nullptr);
        for (const QByteArray &owner : {user, QByteArray("u-someone-else")}) {
            for (int i = 0; i < 2000; ++i) {
                const QByteArray id = owner + "-chat-" + QByteArray::number(i);
                const QByteArray title = "Conversation title " + QByteArray::number(i);
                const QByteArray last = "the last message of conversation " + QByteArray::number(i);
                sqlite3_bind_text(chat, 1, owner.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(chat, 2, id.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(chat, 3, "u-peer", -1, SQLITE_STATIC);
                sqlite3_bind_text(chat, 4, title.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(chat, 5, last.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(chat, 6, double(kFirstSecond + (i * 7919) % 100000));
                sqlite3_bind_int64(chat, 7, i % 5);
                sqlite3_bind_double(chat, 8, i % 100 == 0 ? double(kFirstSecond + i) : 0.0);
                sqlite3_step(chat);
                sqlite3_reset(chat);
            }
        }
        sqlite3_finalize(chat);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        messages = std::make_unique<ZantoMessageDataMng>(path);
        chats = std::make_unique<ZantoChatListDataMng>(path);
    }

    // The send time of the message `depth` places below the newest.
    static QDateTime timeAtDepth(int depth)
    {
        return QDateTime::fromSecsSinceEpoch(kFirstSecond + kConversationSize - 1 - depth, Qt::UTC);
    }

    QString path;
    std::unique_ptr<ZantoMessageDataMng> messages;
    std::unique_ptr<ZantoChatListDataMng> chats;
};

PageFixture &pageFixture()
{
    static PageFixture f;
    return f;
}

void BM_ChatPageOlderThan(benchmark::State &state)
{
    PageFixture &f = pageFixture();
    const QDateTime before = PageFixture::timeAtDepth(int(state.range(0)));
    for (auto _ : state) {
        const std::optional<ZantoChatMsgDataList> page =
            f.messages->getPageChatMessageByChatId(u"chat-big"_s, before, 20, 0, kUserType);
        if (!page || page->size() != 20) {
            state.SkipWithError("the page is not 20 messages");
            break;
        }
        benchmark::DoNotOptimize(page->constFirst()->msgText.size());
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_ChatPageOlderThan)->ArgName("depth")->Arg(0)->Arg(90000)->Unit(benchmark::kMicrosecond);

void BM_ConversationList2000(benchmark::State &state)
{
    PageFixture &f = pageFixture();
    for (auto _ : state) {
        const std::optional<ZantoChatListDataList> list = f.chats->getAllChatLists(kUser, 5);
        if (!list || list->size() != 2000) {
            state.SkipWithError("the list is not 2,000 rows");
            break;
        }
        benchmark::DoNotOptimize(list->constLast()->chatTitle.size());
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ConversationList2000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------- damaged store

void BM_DamagedStoreKeepsItsRows(benchmark::State &state)
{
    PageFixture &f = pageFixture();
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, ZantoSqlVfs::name());
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    static QTemporaryDir roots;
    StallProbe probe;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A copy of the store with a page in its middle garbled, as the data
        // root of a new start.
        const QString root = roots.path() + u"/run"_s + QString::number(run++);
        QDir().mkpath(root);
        ZantoPlatform::DataRoot::setPath(root);
        ZantoDatabaseUtil::resetConnections();
        const QString path = ZantoDatabaseQueue::defaultPath();
        QFile::copy(f.path, path);
        {
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            file.seek(((file.size() / 2) / 2048) * 2048);
            file.write(QByteArray(2048, char(0x5a)));
        }
        const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(path);
        ZantoDatabaseUtil::takeNotices();
        std::optional<ZantoDatabaseUtil::CheckOutcome> outcome;
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        probe.start();
        ZantoDatabaseUtil::checkInBackground([&outcome](ZantoDatabaseUtil::CheckOutcome o) { outcome = o; });
        while (!outcome)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (*outcome != ZantoDatabaseUtil::CheckOutcome::Replaced) {
            state.SkipWithError("the damaged store was not replaced");
            break;
        }
    }
    probe.report(state);
    const QStringList notices = ZantoDatabaseUtil::takeNotices();
    static const QRegularExpression counts(u"\\d+ messages that could still be read; \\d+ messages could not be read"_s);
    state.SetLabel(notices.isEmpty() ? std::string() : counts.match(notices.constLast()).captured().toStdString());
    ZantoDatabaseUtil::resetConnections();
}
BENCHMARK(BM_DamagedStoreKeepsItsRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ------------------------------------------------ GUI beside background work

constexpr int kBacklogSlice = 200;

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
            for (int from = 0; from < backlog; from += kBacklogSlice) {
                while (ZantoDatabaseQueue::writesShouldWait(path))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const bool committed = slices->inTransaction([&](ZantoSqlDatabase &, bool &) {
                    for (int n = from; n < from + kBacklogSlice && n < backlog; ++n)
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
// The start-up check at a million, the system's cache warm (a first check
// ran) or cold (the file's cached pages dropped first): its time, each
// pass's, and the longest single read of each (the snapshot it held
// longest, during which the WAL cannot start again), as its log lines give
// them.
void BM_CheckMillion(benchmark::State &state)
{
    const QString root = MillionStore::ensure();
    if (root.isEmpty()) {
        state.SkipWithError("the store of a million could not be built");
        return;
    }
    ZantoRuntimeState::setEnableLog(true);
    MillionStore::use(root);
    QThreadPool::globalInstance()->waitForDone(); // the set-up's own check
    static const QRegularExpression pass(
        u"(quick_check|integrity_check) of [^\\n]*: ok \\((\\d+) ms; its longest read (\\d+) ms: ([^\\n]*)\\)"_s);
    ZantoLogTesting::holdWriter(true); // the lines stay in the buffer to be read
    for (auto _ : state) {
        if (state.range(0) == 1)
            ZantoStoreRepair::dropCachedPages(MillionStore::file(root));
        ZantoLogTesting::clearBuffer();
        std::atomic<bool> done{false};
        QElapsedTimer timer;
        timer.start();
        ZantoDatabaseUtil::checkInBackground([&done](ZantoDatabaseUtil::CheckOutcome) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["total_ms"] = timer.nsecsElapsed() / 1e6;
        for (const QString &entry : ZantoLogTesting::allBufferedEntries()) {
            const QRegularExpressionMatch m = pass.match(entry);
            if (!m.hasMatch())
                continue;
            const std::string name = m.captured(1) == u"quick_check"_s ? "structure" : "indexes";
            state.counters[name + "_ms"] = m.captured(2).toDouble();
            state.counters[name + "_longest_read_ms"] = m.captured(3).toDouble();
            std::fprintf(stderr, "%s: longest read %s ms, %s\n", name.c_str(), qPrintable(m.captured(3)),
                         qPrintable(m.captured(4)));
        }
    }
    ZantoLogTesting::holdWriter(false);
    MillionStore::letGo();
}
BENCHMARK(BM_CheckMillion)->ArgName("cold")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr char kQuitChild[] = "--quit-during-check";

// The child: opens the store under `root` (which starts its check), and
// quits `afterMs` later, telling the parent just before.
int quitDuringCheck(const QString &root, int afterMs)
{
    MillionStore::use(root);
    QTimer::singleShot(afterMs, QCoreApplication::instance(), [] {
        std::printf("quitting\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// Lets the next start of the store under `root` find no history, its pages
// out of the system's cache when `cold`.
void forgetHistory(const QString &root, bool cold)
{
    QFile::remove(MillionStore::file(root) + u"-history"_s);
    if (cold)
        ZantoStoreRepair::dropCachedPages(MillionStore::file(root));
}

void BM_QuitDuringCheck(benchmark::State &state)
{
    QTemporaryDir empty;
    // ZANTO_BENCH_QUIT_ROOT: the data root of a larger store to quit on in
    // place of the million (a copy: its check may write it).
    const QString larger = qEnvironmentVariable("ZANTO_BENCH_QUIT_ROOT");
    const QString root = state.range(0) == 0 ? empty.path() : !larger.isEmpty() ? larger : MillionStore::ensure();
    if (root.isEmpty()) {
        state.SkipWithError("the store of a million could not be built");
        return;
    }
    MillionStore::letGo(); // the child has the file alone
    state.counters["store_mb"] = QFileInfo(MillionStore::file(root)).size() / double(1 << 20);
    for (auto _ : state) {
        forgetHistory(root, state.range(2) == 1);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kQuitChild), root, QString::number(state.range(1))});
        QElapsedTimer sinceQuit;
        QByteArray out;
        while (!out.contains("quitting") && child.waitForReadyRead(60000))
            out += child.readAllStandardOutput();
        sinceQuit.start();
        if (!out.contains("quitting") || !child.waitForFinished(300000)) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the child did not quit");
            return;
        }
        state.SetIterationTime(sinceQuit.nsecsElapsed() / 1e9);
        state.counters["quit_ms"] = sinceQuit.nsecsElapsed() / 1e6;
    }
}
// Quits early in the check (its quick_check) and later (its check of each
// table's indexes), the pages in the cache; and half a second after the
// start with the pages cold.
BENCHMARK(BM_QuitDuringCheck)
    ->ArgNames({"million", "after_ms", "cold"})
    ->ArgsProduct({{0, 1}, {300, 3000}, {0}})
    ->ArgsProduct({{0, 1}, {500}, {1}})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reads of the store's files that reach the disk while a start and its check
// run, counted from /proc/self/io of a child that starts on the store and
// waits for the check.
constexpr char kStartChild[] = "--start-and-check";

int startAndCheck(const QString &root)
{
    MillionStore::use(root);
    QThreadPool::globalInstance()->waitForDone();
    QFile io(u"/proc/self/io"_s);
    if (io.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("read_bytes:"))
                std::printf("read_bytes %s\n", line.mid(11).trimmed().constData());
        }
    }
    std::fflush(stdout);
    return 0;
}

void BM_StartReadsOfAProvenStore(benchmark::State &state)
{
    const QString root = MillionStore::ensure();
    if (root.isEmpty()) {
        state.SkipWithError("the store of a million could not be built");
        return;
    }
    MillionStore::letGo();
    // A start that proves it, so that the next one finds it vouched for.
    QProcess first;
    first.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStartChild), root});
    first.waitForFinished(600000);
    for (auto _ : state) {
        if (state.range(0) == 0)
            forgetHistory(root, true);
        else
            ZantoStoreRepair::dropCachedPages(MillionStore::file(root));
        QElapsedTimer timer;
        timer.start();
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStartChild), root});
        if (!child.waitForFinished(600000)) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the start did not end");
            return;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        const QByteArray out = child.readAllStandardOutput();
        const qsizetype at = out.indexOf("read_bytes ");
        state.counters["read_mb"] = at < 0 ? -1 : out.mid(at + 11).split('\n').constFirst().toDouble() / (1 << 20);
        state.counters["store_mb"] = QFileInfo(MillionStore::file(root)).size() / double(1 << 20);
    }
}
BENCHMARK(BM_StartReadsOfAProvenStore)
    ->ArgName("vouched")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZantoRuntimeState::setEnableLog(false);
    if (argc == 4 && std::strcmp(argv[1], kQuitChild) == 0)
        return quitDuringCheck(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], kStartChild) == 0)
        return startAndCheck(QString::fromLocal8Bit(argv[2]));
    ZantoRuntimeState::setQevUserId(kUser);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
