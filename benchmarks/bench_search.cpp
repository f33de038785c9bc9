// Searching a conversation of 100,000 messages (one conversation, chat-like
// Chinese and Latin texts), through the store's full-text index:
//  - BM_SearchShort: a two-character text (no trigram holds it: the indexed
//    texts are scanned), one that many messages hold and one that none
//    holds (the whole conversation read);
//  - BM_SearchLong: a six-character text through the index, likewise;
//  - BM_SearchFloor: reading every indexed text once with nothing else, the
//    least a scan can cost;
//  - BM_SearchIndexBuild: the same store as a version without the index
//    left it, indexed in the background after the upgrade while the GUI
//    thread reads conversation pages on a 5 ms timer: the longest gap of
//    that timer (max_gap_ms) and the build's time; beside it the same reads
//    with nothing else running (control_max_gap_ms);
//  - at a million messages (MillionStore, built once and kept):
//    BM_SearchMillion, each class of search (2 characters found, 6 found
//    once, 6 common, 2 found nowhere in the conversation, which is read
//    whole) beside raw FTS5's top-50 query on the same file
//    (raw_fts_ms, times_raw); BM_SearchMillionGuiGap, the GUI thread's
//    longest gap while searches run on a pool thread (arg 1) beside the same
//    reads without them (arg 0); BM_SearchIndexBuildMillion, the build of
//    the index after the upgrade at a million;
//  - BM_SearchRareShort: two characters that only the oldest message of a
//    short conversation holds (MillionStore::kRare: the whole conversation
//    is read), in its conversation of 20 (small_ms) and of 10,000 messages
//    (medium_ms) of the store of 1M or 10M (MillionStore, built once and
//    kept); beside them, in the same run, the same searches in a store that
//    holds the short conversations alone (*_control_ms, *_times_control).
// The log switch is off, as a host in production would have it.
#include "MillionStore.h"
#include "StallProbe.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"qev-bench"_s;
const QString kPeer = u"qev-peer"_s;
constexpr int kMessages = 100000;

const QStringList kPhrases{
    u"好的，收到"_s, u"明天下午三点开会，地点在三楼会议室"_s, u"这个文件你看一下"_s, u"我晚点回复你"_s,
    u"周五的聚餐还去吗"_s, u"请把报表发给我"_s, u"刚才电话没接到，什么事"_s, u"没问题"_s,
    u"see https://example.com/doc/42 for the notes"_s, u"项目进度已经更新到系统里了"_s, u"辛苦了$12$"_s,
    u"路上堵车，晚到十分钟"_s, u"客户那边确认了方案"_s, u"OK, let's ship it on Monday"_s,
    u"合同的第三页需要再改一下"_s, u"今天的天气真不错"_s, u"我们去楼下吃饭吧"_s, u"收到，马上处理"_s,
};

QString body(int i)
{
    QRandomGenerator rng(quint32(i) * 2654435761u);
    QString text = kPhrases.at(rng.bounded(int(kPhrases.size())));
    if (rng.bounded(3) == 0)
        text += u"，"_s + kPhrases.at(rng.bounded(int(kPhrases.size())));
    text += u" "_s + QString::number(i);
    const QJsonObject b{{u"msgType"_s, 1}, {u"msgText"_s, text}, {u"title"_s, u"对方:"_s}, {u"fromUserType"_s, 0}};
    return QString::fromUtf8(QJsonDocument(b).toJson(QJsonDocument::Compact));
}

QString chatId()
{
    return ZantoChatListDataMng::getChatListId(kUser, 0, kPeer, 0);
}

void fill()
{
    QDateTime sent = QDateTime::currentDateTimeUtc().addSecs(-qint64(kMessages) * 30);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    for (int i = 0; i < kMessages; ++i) {
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = kUser;
        m->msgId = u"m-%1"_s.arg(i);
        m->chatId = chatId();
        m->sendObjId = i % 2 ? kUser : kPeer;
        sent = sent.addSecs(30);
        m->sendTime = sent;
        m->status = 1;
        m->extJson = body(i);
        batch.append({m, {u"qevSingleChat"_s}});
        if (batch.size() == 5000) {
            ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
            batch.clear();
        }
    }
}

// The store with its index, filled once per process.
struct Store
{
    Store()
    {
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        fill();
    }
    QTemporaryDir root;
};

Store &store()
{
    static Store s;
    return s;
}

void search(benchmark::State &state, const QString &text)
{
    store();
    ZantoMessageSearchDataMng *manager = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
    qsizetype found = 0;
    for (auto _ : state) {
        const std::optional<ZantoMessageSearchPage> page = manager->searchChatMessages(chatId(), text, 50, 0);
        if (!page) {
            state.SkipWithError("the search failed");
            return;
        }
        found = page->messages.size();
    }
    state.counters["found"] = double(found);
}

void BM_SearchShort(benchmark::State &state)
{
    search(state, state.range(0) == 0 ? u"明天"_s : u"麒麟"_s);
}
BENCHMARK(BM_SearchShort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SearchLong(benchmark::State &state)
{
    search(state, state.range(0) == 0 ? u"下午三点开会"_s : u"完全不存在的"_s);
}
BENCHMARK(BM_SearchLong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SearchFloor(benchmark::State &state)
{
    store();
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
    for (auto _ : state) {
        qint64 bytes = 0;
        queue->inDatabase([&bytes](ZantoSqlDatabase &db) {
            ZantoSqlStatement scan(db, "SELECT length(c0) FROM messageSearch_content");
            while (scan.executeStep())
                bytes += scan.getInt64(0);
        });
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SearchFloor)->Unit(benchmark::kMillisecond);

// What the GUI thread does while background work runs: a page of the
// conversation every 5 ms.
class GuiReads
{
public:
    explicit GuiReads(QString chat)
        : m_chat(std::move(chat))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            ZantoMessageDataMng::shareMessageDataMng()->getPageChatMessageByChatId(m_chat, QDateTime(), 20, 0, 0);
        });
    }
    void start()
    {
        m_probe.start();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        m_probe.stop();
    }
    StallProbe &probe() { return m_probe; }

private:
    QString m_chat;
    QTimer m_timer;
    StallProbe m_probe;
};

// The longest gap of the same reads for `ms` with nothing else running.
double controlGap(const QString &chat, int ms)
{
    GuiReads reads(chat);
    reads.start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    reads.stop();
    return reads.probe().maxGapMs();
}

// The store under `from` as the version before the index left it (a copy
// of its files, taken while nothing has them open), upgraded and indexed in
// the background while the GUI thread reads; `back` is where the component
// points afterwards.
void indexBuild(benchmark::State &state, const QString &from, const QString &chat, const QString &back)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        const QString path = root.path() + u"/zanto.sqlite"_s;
        ZantoDatabaseUtil::resetConnections();
        QThreadPool::globalInstance()->waitForDone();
        for (const QString &suffix : {u""_s, u"-wal"_s}) {
            const QString source = from + u"/zanto.sqlite"_s + suffix;
            if (QFile::exists(source) && !QFile::copy(source, path + suffix)) {
                state.SkipWithError("the store could not be copied");
                return;
            }
        }
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoDatabaseUtil::resetConnections();
        {
            const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(path);
            queue->inDatabase([](ZantoSqlDatabase &db) {
                db.tryExec("DROP TRIGGER messageSearch_insert; DROP TRIGGER messageSearch_update; "
                           "DROP TRIGGER messageSearch_delete; DROP VIEW messageSearchSource; "
                           "DROP TABLE messageSearch; DROP TABLE chatDraft; "
                           "PRAGMA user_version=3");
            });
        }
        ZantoDatabaseUtil::resetConnections();
        ZantoConfigUtil::setDatabaseVersion(3);
        GuiReads reads(chat);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        reads.start();
        ZantoDatabaseUtil::shareDatabaseUtil(); // the upgrade, then the build in the background
        ZantoMessageSearchDataMng *manager = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
        while (ZantoMessageSearchIndexer::isRunning() || manager->searchIndexPending() != false)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        reads.stop();
        state.counters["build_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        reads.probe().report(state);
        state.PauseTiming();
        state.counters["control_max_gap_ms"] = controlGap(chat, 2000);
        const std::optional<ZantoMessageSearchPage> page = manager->searchChatMessages(chat, u"收到"_s, 10, 0);
        if (!page || page->messages.isEmpty())
            state.SkipWithError("the built index finds nothing");
        ZantoDatabaseUtil::resetConnections();
        QThreadPool::globalInstance()->waitForDone();
        ZantoPlatform::DataRoot::setPath(back);
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        state.ResumeTiming();
    }
}

void BM_SearchIndexBuild(benchmark::State &state)
{
    indexBuild(state, store().root.path(), chatId(), store().root.path());
}
BENCHMARK(BM_SearchIndexBuild)->Iterations(1)->Unit(benchmark::kMillisecond);


// ---- a million messages ----

// A search class at a million: the text, and raw FTS5's query for the same
// page (the conversation's matches, newest rowids first, with their texts;
// a text of fewer than three characters is tested on the index's texts, as
// a trigram cannot hold it), and the same query reading the matches'
// message rows too, as a page that shows them must.
struct MillionClass
{
    QString text;
    const char *raw;
    const char *rawRows;
};

#define ZANTO_RAW_MATCH(columns, from)                                                                           \
    "SELECT " columns " FROM messageSearch s " from " WHERE s.messageSearch MATCH ?1 AND s.chatId = ?2 "          \
    "ORDER BY s.rowid DESC LIMIT 50"
#define ZANTO_RAW_SCAN(columns, from)                                                                            \
    "SELECT " columns " FROM messageSearch s " from " WHERE s.chatId = ?2 AND instr(s.msgText, ?1) > 0 "          \
    "ORDER BY s.rowid DESC LIMIT 50"

MillionClass millionClass(int index)
{
    switch (index) {
    case 0:
        return {u"明天"_s, ZANTO_RAW_SCAN("s.rowid, s.msgText, s.sendTime", ""),
                ZANTO_RAW_SCAN("m.*", "CROSS JOIN message m ON m.rowid = s.rowid")};
    case 1:
        return {MillionStore::kOnce, ZANTO_RAW_MATCH("s.rowid, s.msgText, s.sendTime", ""),
                ZANTO_RAW_MATCH("m.*", "CROSS JOIN message m ON m.rowid = s.rowid")};
    case 2:
        return {u"下午三点开会"_s, ZANTO_RAW_MATCH("s.rowid, s.msgText, s.sendTime", ""),
                ZANTO_RAW_MATCH("m.*", "CROSS JOIN message m ON m.rowid = s.rowid")};
    default:
        // Found nowhere in the long conversation: all of it is read.
        return {MillionStore::kRare, ZANTO_RAW_SCAN("s.rowid, s.msgText, s.sendTime", ""),
                ZANTO_RAW_SCAN("m.*", "CROSS JOIN message m ON m.rowid = s.rowid")};
    }
}
#undef ZANTO_RAW_MATCH
#undef ZANTO_RAW_SCAN

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double rawFtsMs(const MillionClass &c, const char *sql)
{
    const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
    const QString bound = c.text.size() < 3 ? c.text : u'"' + c.text + u'"';
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        queue->inDatabase([&](ZantoSqlDatabase &db) {
            const auto start = std::chrono::steady_clock::now();
            ZantoSqlStatement find(db, sql);
            find.bind(1, bound);
            find.bind(2, MillionStore::chatId());
            qint64 rows = 0;
            while (find.executeStep())
                ++rows;
            benchmark::DoNotOptimize(rows);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        });
    }
    return medianOf(times);
}

bool useMillion()
{
    const QString root = MillionStore::ensure();
    if (root.isEmpty())
        return false;
    MillionStore::use(root);
    return true;
}

void BM_SearchMillion(benchmark::State &state)
{
    if (!useMillion()) {
        state.SkipWithError("the store of a million could not be built");
        return;
    }
    const MillionClass c = millionClass(int(state.range(0)));
    ZantoMessageSearchDataMng *manager = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
    // Once before: the pages it reads come from the disk the first time.
    manager->searchChatMessages(MillionStore::chatId(), c.text, 50, 0);
    std::vector<double> times;
    qsizetype found = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<ZantoMessageSearchPage> page =
            manager->searchChatMessages(MillionStore::chatId(), c.text, 50, 0);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!page) {
            state.SkipWithError("the search failed");
            return;
        }
        found = page->messages.size();
    }
    const double raw = rawFtsMs(c, c.raw);
    const double rawRows = rawFtsMs(c, c.rawRows);
    state.counters["found"] = double(found);
    state.counters["median_ms"] = medianOf(times);
    state.counters["raw_fts_ms"] = raw;
    state.counters["times_raw"] = raw > 0 ? medianOf(times) / raw : 0;
    state.counters["raw_fts_rows_ms"] = rawRows;
    state.counters["times_raw_rows"] = rawRows > 0 ? medianOf(times) / rawRows : 0;
}
BENCHMARK(BM_SearchMillion)->DenseRange(0, 3)->Iterations(9)->Unit(benchmark::kMillisecond);

// Searches of every class one after another on a pool thread for two
// seconds (arg 1), or nothing (arg 0), while the GUI thread reads pages.
void BM_SearchMillionGuiGap(benchmark::State &state)
{
    if (!useMillion()) {
        state.SkipWithError("the store of a million could not be built");
        return;
    }
    const bool searching = state.range(0) == 1;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> searches{0};
        GuiReads reads(MillionStore::chatId());
        reads.start();
        if (searching) {
            QThreadPool::globalInstance()->start([&] {
                ZantoMessageSearchDataMng *manager = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
                for (int i = 0; !done.load(); ++i) {
                    manager->searchChatMessages(MillionStore::chatId(), millionClass(i % 3).text, 50, 0);
                    ++searches;
                }
            });
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        done = true;
        QThreadPool::globalInstance()->waitForDone();
        reads.stop();
        reads.probe().report(state);
        state.counters["searches"] = double(searches.load());
    }
}
BENCHMARK(BM_SearchMillionGuiGap)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SearchIndexBuildMillion(benchmark::State &state)
{
    const QString root = MillionStore::ensure();
    if (root.isEmpty()) {
        state.SkipWithError("the store of a million could not be built");
        return;
    }
    MillionStore::letGo();
    indexBuild(state, root, MillionStore::chatId(), store().root.path());
}
BENCHMARK(BM_SearchIndexBuildMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a rare short text in a short conversation of a large store ----

// A store of the short conversations of the store of `count` alone, the
// same messages written the same way (built once per process).
QString shortConversationsOnly(qint64 count)
{
    static std::map<qint64, std::unique_ptr<QTemporaryDir>> roots;
    std::unique_ptr<QTemporaryDir> &root = roots[count];
    if (root)
        return root->path();
    root = std::make_unique<QTemporaryDir>();
    MillionStore::use(root->path());
    const QDateTime first = MillionStore::firstTime(count);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    for (qint64 i = 0; i < count; ++i) {
        if (MillionStore::conversationOf(i, count).first == MillionStore::chatId())
            continue;
        batch.append({MillionStore::messageOf(i, count, first), {u"qevSingleChat"_s}});
        if (batch.size() == MillionStore::kBatch) {
            ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
            batch.clear();
        }
    }
    if (!batch.isEmpty())
        ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch);
    MillionStore::waitForTheIndex();
    return root->path();
}

// The median time of `runs` searches for `text` in `chat` of the current
// store, after one that is not counted (the pages it reads come from the
// disk the first time); the last page's size in `found`.
double searchMedianMs(const QString &chat, const QString &text, int runs, qsizetype *found)
{
    ZantoMessageSearchDataMng *manager = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
    manager->searchChatMessages(chat, text, 50, 0);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<ZantoMessageSearchPage> page = manager->searchChatMessages(chat, text, 50, 0);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!page)
            return -1;
        *found = page->messages.size();
    }
    return medianOf(times);
}

// Points the component at `root` and waits until its start-up's background
// work (the check of the whole file) is done: the searches are timed on a
// store nothing else reads.
void useQuietly(const QString &root)
{
    MillionStore::use(root);
    QThreadPool::globalInstance()->waitForDone();
}

void BM_SearchRareShort(benchmark::State &state)
{
    const qint64 count = state.range(0);
    const QString control = shortConversationsOnly(count);
    const QString root = MillionStore::ensure(count);
    if (root.isEmpty()) {
        state.SkipWithError("the large store could not be built");
        return;
    }
    const struct
    {
        const char *name;
        QString chat;
    } conversations[] = {{"small", MillionStore::smallChatId()}, {"medium", MillionStore::mediumChatId()}};
    for (auto _ : state) {
        double total = 0;
        for (const bool large : {true, false}) {
            useQuietly(large ? root : control);
            for (const auto &c : conversations) {
                qsizetype found = 0;
                const double ms = searchMedianMs(c.chat, MillionStore::kRare, 9, &found);
                if (ms < 0) {
                    state.SkipWithError("the search failed");
                    return;
                }
                const std::string name = std::string(c.name) + (large ? "_ms" : "_control_ms");
                state.counters[name] = ms;
                state.counters[std::string(c.name) + (large ? "_found" : "_control_found")] = double(found);
                if (large)
                    total += ms;
            }
        }
        for (const auto &c : conversations) {
            const double controlMs = state.counters[std::string(c.name) + "_control_ms"];
            state.counters[std::string(c.name) + "_times_control"] =
                controlMs > 0 ? state.counters[std::string(c.name) + "_ms"] / controlMs : 0;
        }
        state.SetIterationTime(total / 1000.0);
    }
    MillionStore::letGo();
}
// The store's size; each run reports both short conversations
// (small: MillionStore::kSmallMessages, medium: kMediumMessages).
BENCHMARK(BM_SearchRareShort)
    ->ArgName("store")
    ->Arg(MillionStore::kMessages)
    ->Arg(10 * MillionStore::kMessages)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZantoRuntimeState::setEnableLog(false);
    ZantoRuntimeState::setQevUserId(kUser);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
