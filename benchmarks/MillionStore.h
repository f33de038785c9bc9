#pragma once

// A large store as the product makes one: chat-like Chinese and Latin texts
// (the phrases of bench_search) received through the intake's own write
// (ZantoMessageDataMng::insertReceivedMessages) in batches of 5,000, as a
// history import writes them, its search index kept by the component alone
// (never merged or optimized by hand) and left as the import leaves it: the
// build waits until the index holds every message, not for the merging of
// its segments, which the component does in its own time. Its size is a
// parameter: 1,000,000 messages by default, 10,000,000 for the runs that
// need them (several GB).
// Each size is built once and kept beside the benchmark programs
// (build-bench/stores/<count>/) for the runs after; a benchmark that writes
// works on a copy (copyTo).
//
// What it holds: one long conversation (chatId(), every message but those
// below; one of its messages holds kOnce, and no other message does), a
// conversation of 10,000 messages (mediumChatId()) and one of 20
// (smallChatId()), their messages spread evenly through the store's
// history. The oldest message of each of the two short ones holds kRare,
// and no other message does.
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <cstdio>
#include <utility>

namespace MillionStore {

using namespace Qt::Literals::StringLiterals;

constexpr qint64 kMessages = 1'000'000;
constexpr int kBatch = 5000;
constexpr int kMediumMessages = 10'000;
constexpr int kSmallMessages = 20;
// Bumped when what a store holds or how it is made changes: an older copy
// is built again.
constexpr int kLayout = 2;
inline const QString kUser = u"qev-bench"_s;
inline const QString kPeer = u"qev-peer"_s;
// Six characters that one message of the store holds, and no other.
inline const QString kOnce = u"孤零零的一句"_s;
// Two characters that only the oldest message of each short conversation
// holds: a search for them in one reads the whole conversation.
inline const QString kRare = u"罕见"_s;

inline const QStringList &phrases()
{
    static const QStringList list{
        u"好的，收到"_s, u"明天下午三点开会，地点在三楼会议室"_s, u"这个文件你看一下"_s, u"我晚点回复你"_s,
        u"周五的聚餐还去吗"_s, u"请把报表发给我"_s, u"刚才电话没接到，什么事"_s, u"没问题"_s,
        u"see https://example.com/doc/42 for the notes"_s, u"项目进度已经更新到系统里了"_s, u"辛苦了$12$"_s,
        u"路上堵车，晚到十分钟"_s, u"客户那边确认了方案"_s, u"OK, let's ship it on Monday"_s,
        u"合同的第三页需要再改一下"_s, u"今天的天气真不错"_s, u"我们去楼下吃饭吧"_s, u"收到，马上处理"_s,
    };
    return list;
}

inline QString peerChat(const QString &peer)
{
    return ZantoChatListDataMng::getChatListId(kUser, 0, peer, 0);
}

inline QString chatId()
{
    return peerChat(kPeer);
}

inline QString mediumChatId()
{
    return peerChat(u"qev-peer-medium"_s);
}

inline QString smallChatId()
{
    return peerChat(u"qev-peer-small"_s);
}

inline QString directory(qint64 count = kMessages)
{
    return QCoreApplication::applicationDirPath() + u"/../stores/%1"_s.arg(count);
}

inline QString file(const QString &root)
{
    return root + u"/zanto.sqlite"_s;
}

inline QString marker(qint64 count)
{
    return directory(count) + u"/built-%1-%2"_s.arg(count).arg(kLayout);
}

// Lets go of every connection of this process to the current data root.
inline void letGo()
{
    ZantoDatabaseUtil::resetConnections();
    QThreadPool::globalInstance()->waitForDone();
}

// Which conversation the i-th message of a store of `count` goes to, and
// its peer: the short conversations' messages spread evenly.
inline std::pair<QString, QString> conversationOf(qint64 i, qint64 count)
{
    if (i % qMax<qint64>(1, count / kSmallMessages) == 13)
        return {smallChatId(), u"qev-peer-small"_s};
    if (i % qMax<qint64>(1, count / kMediumMessages) == 7)
        return {mediumChatId(), u"qev-peer-medium"_s};
    return {chatId(), kPeer};
}

// The i-th message's text; `oldest`: the first of a short conversation.
inline QString textOf(qint64 i, qint64 count, bool oldest)
{
    if (oldest)
        return u"这条消息很"_s + kRare + u' ' + QString::number(i);
    if (i == count / 2)
        return u"这一句是"_s + kOnce + u' ' + QString::number(i);
    const qsizetype n = phrases().size();
    QString text = phrases().at(qsizetype(quint64(i) * 2654435761u % 4294967296u % quint64(n)));
    if (quint64(i) * 40503u % 3 == 0)
        text += u"，"_s + phrases().at(qsizetype(quint64(i) * 7919u % quint64(n)));
    return text + u' ' + QString::number(i);
}

inline ZantoMessageDataPtr messageOf(qint64 i, qint64 count, const QDateTime &first)
{
    const auto [chat, peer] = conversationOf(i, count);
    // A short conversation's first message is the one in its first period.
    const bool oldest = (chat == smallChatId() && i < count / kSmallMessages)
        || (chat == mediumChatId() && i < count / kMediumMessages);
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = kUser;
    m->msgId = u"m-%1"_s.arg(i);
    m->chatId = chat;
    m->sendObjId = i % 2 ? kUser : peer;
    m->sendName = u"对方"_s;
    m->sendTime = first.addSecs(i * 30);
    m->fromAppMoule = u"chat"_s;
    m->fromApp = u"ZantoSDK"_s;
    m->externalMsgId = u"seq-m-%1"_s.arg(i);
    m->receiveId = peer;
    m->inDatabase = 1;
    m->tagList = u"[\"qevSingleChat\"]"_s;
    m->status = 1;
    const QJsonObject body{{u"msgType"_s, 1},
                           {u"title"_s, u"对方:"_s},
                           {u"fromUserType"_s, 0},
                           {u"msgText"_s, textOf(i, count, oldest)}};
    m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return m;
}

// The time of the store's first message: a whole day, the same for every
// run of a build that goes on where an earlier one stopped.
inline QDateTime firstTime(qint64 count)
{
    const qint64 day = 86400;
    return QDateTime::fromSecsSinceEpoch((QDateTime::currentSecsSinceEpoch() - count * 30) / day * day, Qt::UTC);
}

// Whether the search index holds every stored message: no build of it
// under way, and no message the store's writes noted for it left (a store
// whose index is written with its messages notes none).
inline bool indexHoldsEverything()
{
    if (ZantoMessageSearchIndexer::isRunning())
        return false;
    bool waiting = true;
    if (const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath())) {
        queue->inReader([&](ZantoSqlDatabase &db) {
            ZantoSqlStatement noted(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'messageSearchQueue'");
            if (!noted.executeStep())
                return;
            if (noted.getInt64(0) == 0) {
                waiting = false;
                return;
            }
            ZantoSqlStatement any(db, "SELECT COUNT(*) FROM (SELECT 1 FROM messageSearchQueue LIMIT 1)");
            waiting = !any.executeStep() || any.getInt64(0) > 0;
        });
    }
    return !waiting;
}

// Waits until the search index holds every stored message, as a search
// needs; not for the merging of its segments, which the component does in
// its own time (a store right after an import is as the import left it).
inline void waitForTheIndex()
{
    while (!indexHoldsEverything()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(200);
    }
}

// The messages stored so far (whole batches: each is one transaction).
inline qint64 storedSoFar()
{
    qint64 stored = 0;
    if (const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath())) {
        queue->inDatabase([&](ZantoSqlDatabase &db) {
            ZantoSqlStatement n(db, "SELECT COUNT(*) FROM message");
            if (n.executeStep())
                stored = n.getInt64(0);
        });
    }
    return stored;
}

// Builds the store of `count`, or goes on with one a run before did not
// finish (a build of 10M takes a while on a busy machine).
inline bool build(qint64 count)
{
    const QString dir = directory(count);
    const QString begun = dir + u"/building-%1-%2"_s.arg(count).arg(kLayout);
    const bool goOn = QFile::exists(begun);
    std::fprintf(stderr, "building the store of %lld messages in %s (once)%s\n", count, qPrintable(dir),
                 goOn ? ", going on with the last run's" : "");
    letGo();
    if (!goOn) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QFile(begun).open(QIODevice::WriteOnly);
    }
    ZantoPlatform::DataRoot::setPath(dir);
    ZantoRuntimeState::setQevUserId(kUser);
    // ZANTO_BENCH_LOG: the component's log of the build, in the store's
    // folder (sdkLogs).
    const bool logged = ZantoRuntimeState::enableLog();
    if (qEnvironmentVariableIsSet("ZANTO_BENCH_LOG"))
        ZantoRuntimeState::setEnableLog(true);
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil(); // the schema
    // The start-up check of a store a stopped run left holds its snapshot
    // for a while; the WAL grows meanwhile, and past its bound the store
    // refuses writes until it is copied back.
    QThreadPool::globalInstance()->waitForDone();
    QElapsedTimer timer;
    timer.start();
    const QDateTime first = firstTime(count);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    batch.reserve(kBatch);
    for (qint64 i = goOn ? storedSoFar() : 0; i < count; ++i) {
        batch.append({messageOf(i, count, first), {u"qevSingleChat"_s}});
        if (batch.size() < kBatch && i + 1 < count)
            continue;
        // A batch that fails (the store busy past its wait on a loaded
        // machine, or refusing writes until its WAL is copied back) left
        // nothing: it is written again, as the server would send a slice
        // again.
        int tries = 0;
        while (!ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch)) {
            if (++tries == 30) {
                std::fprintf(stderr, "the store could not be built: a batch failed %d times at %lld\n", tries, i);
                letGo();
                ZantoRuntimeState::setEnableLog(logged);
                return false;
            }
            std::fprintf(stderr, "  a batch failed at %lld; again\n", i);
            const QDeadlineTimer pause(qMin(30, 1 << qMin(tries, 5)) * 1000);
            while (!pause.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
        batch.clear();
        // What the batches left to the background goes on between them, as
        // between the slices of an import.
        QCoreApplication::processEvents();
        if ((i + 1) % (kBatch * 200) == 0)
            std::fprintf(stderr, "  %lld stored, %.0f s\n", i + 1, timer.elapsed() / 1000.0);
    }
    std::fprintf(stderr, "  all stored in %.0f s; waiting for the search index\n", timer.elapsed() / 1000.0);
    waitForTheIndex();
    std::fprintf(stderr, "  indexed after %.0f s\n", timer.elapsed() / 1000.0);
    // The file alone holds everything, for the copies.
    if (const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath()))
        queue->inDatabase([](ZantoSqlDatabase &db) { db.tryExec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    letGo();
    ZantoRuntimeState::setEnableLog(logged);
    QFile::remove(begun);
    QFile done(marker(count));
    return done.open(QIODevice::WriteOnly);
}

// The data root of the store of `count` messages (built first when
// missing), or an empty text when it could not be built.
inline QString ensure(qint64 count = kMessages)
{
    if (!QFile::exists(marker(count)) && !build(count))
        return QString();
    return QDir(directory(count)).absolutePath();
}

// The store of `count` copied under `root` (a data root of its own), for a
// benchmark that writes.
inline bool copyTo(const QString &root, qint64 count = kMessages)
{
    const QString from = ensure(count);
    if (from.isEmpty())
        return false;
    for (const QString &suffix : {u""_s, u"-wal"_s}) {
        QFile::remove(file(root) + suffix);
        if (QFile::exists(file(from) + suffix) && !QFile::copy(file(from) + suffix, file(root) + suffix))
            return false;
    }
    return true;
}

// Points the component's store at `root`.
inline void use(const QString &root)
{
    letGo();
    ZantoPlatform::DataRoot::setPath(root);
    ZantoRuntimeState::setQevUserId(kUser);
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
}

} // namespace MillionStore
