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
//    that timer (max_gap_ms) and the build's time.
// The log switch is off, as a host in production would have it.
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

#include <chrono>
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

void BM_SearchIndexBuild(benchmark::State &state)
{
    store();
    for (auto _ : state) {
        state.PauseTiming();
        // The filled store as the version before the index left it: a copy
        // of its files, taken while nothing has them open.
        QTemporaryDir root;
        const QString path = root.path() + u"/zanto.sqlite"_s;
        ZantoDatabaseUtil::resetConnections();
        QThreadPool::globalInstance()->waitForDone();
        for (const QString &suffix : {u""_s, u"-wal"_s}) {
            const QString from = ZantoDatabaseQueue::defaultPath() + suffix;
            if (QFile::exists(from) && !QFile::copy(from, path + suffix)) {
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
        StallProbe probe;
        // What the GUI thread does meanwhile: a page of the conversation
        // every tick.
        QTimer reads;
        reads.setInterval(5);
        QObject::connect(&reads, &QTimer::timeout, &reads, [] {
            ZantoMessageDataMng::shareMessageDataMng()->getPageChatMessageByChatId(chatId(), QDateTime(), 20, 0, 0);
        });
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        probe.start();
        reads.start();
        ZantoDatabaseUtil::shareDatabaseUtil(); // the upgrade, then the build in the background
        ZantoMessageSearchDataMng *manager = ZantoMessageSearchDataMng::sharedMessageSearchDataMng();
        while (ZantoMessageSearchIndexer::isRunning() || manager->searchIndexPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        reads.stop();
        probe.stop();
        state.counters["build_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        probe.report(state);
        state.PauseTiming();
        const std::optional<ZantoMessageSearchPage> page = manager->searchChatMessages(chatId(), u"收到"_s, 10, 0);
        if (!page || page->messages.isEmpty())
            state.SkipWithError("the built index finds nothing");
        ZantoDatabaseUtil::resetConnections();
        QThreadPool::globalInstance()->waitForDone();
        ZantoPlatform::DataRoot::setPath(store().root.path());
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchIndexBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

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
