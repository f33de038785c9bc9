// Received messages end to end, beside the store work they need:
//  - BM_IntakeMemory: 100,000 chat units through the whole intake; resident
//    size (VmRSS, and the peak VmHWM) after 10,000 and after 100,000;
//  - BM_IntakeEndToEnd: the bytes of N chat units written by a message server
//    on loopback, read by the connection, cut into units, decoded, stored with
//    their tag links, acknowledged back to the server, counted in the
//    conversation row and the session, reported to the host; beside it, in
//    the same run, the store work of bench_store's receive loop, twice:
//    as it is, never waiting for the disk (ratio_to_floor = store-only time
//    / intake time, per message), and with the durability an acknowledged
//    burst needs, one WAL sync per burst waited for (ratio_to_durable_floor,
//    durable_syncs_per_10k); and the GUI thread's processor time per message
//    and its share of the intake time (gui_cpu_us_per_msg, gui_busy). The
//    server writes the next burst once the last acknowledgement of this one
//    is back, and that one waits for the WAL sync of the burst's last slice:
//    200 units a burst shows that wait in every burst, 2,000 the rate of a
//    longer stream;
//  - BM_IntakeBacklogStall: a backlog of 10,000 chat units written at once
//    (as at a login after a long absence) while a 5 ms timer runs on the same
//    event loop; the gaps between its ticks show how long the intake holds
//    the thread (max_gap_ms, p99_gap_ms); BM_IntakeBacklogStallLogOn the
//    same with the log switched on;
//  - BM_IntakeBacklogDuringCheck: the same backlog while the store's
//    background check runs, on the empty store (arg 0, the control) and on
//    the store of a million messages (arg 1, MillionStore); scripts/bench
//    runs it in a process of its own.
// The log switch is otherwise off, as a host in production would have it.
// Ids: the intake's units carry random ids, as the platform gives them, and
// so does the durable store-only loop; the plain store-only loop takes
// bench_store's increasing ones. ZANTO_BENCH_ORDERED_IDS gives the units and
// the durable loop increasing ids, ZANTO_BENCH_FLOOR_RANDOM_IDS the plain
// loop random ones, to compare them on the same kind of ids.
#include "ManagerReceive.h"
#include "MillionStore.h"

#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Engine/ZantoSocketJsonPDU.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Databases/internal/ZantoSqlWalSyncer.h"
#include "Engine/ZantoTesvoHeader.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "StallProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"u-bench"_s;
constexpr int kConversations = 50;

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Processor seconds this thread has used.
double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Kilobytes of one /proc/self/status line ("VmRSS", "VmHWM").
double statusMegabytes(const char *key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The message server of the benchmark: answers the login and keep-alives,
// writes what it is given, counts the acknowledgements that come back. It
// runs on a thread of its own, as a server runs in a process of its own:
// its writing of a backlog is not counted as the intake's time on the GUI
// thread.
class BenchMessageServer
{
public:
    ~BenchMessageServer()
    {
        if (!m_thread)
            return;
        m_thread->quit();
        m_thread->wait();
    }

    bool start()
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        m_thread.reset(QThread::create([this, &listening] {
            m_context = std::make_unique<QObject>();
            m_server = std::make_unique<QTcpServer>();
            QObject::connect(m_server.get(), &QTcpServer::newConnection, m_context.get(), [this] {
                m_peer.reset(m_server->nextPendingConnection());
                m_peer->setParent(nullptr);
                QObject::connect(m_peer.get(), &QTcpSocket::readyRead, m_context.get(), [this] { read(); });
            });
            listening.set_value(m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0);
            QEventLoop loop;
            loop.exec();
            m_peer.reset();
            m_server.reset();
            m_context.reset();
        }));
        m_thread->start();
        m_port = port.get();
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    qint64 acks() const { return m_acks.load(); }
    void write(const QByteArray &bytes)
    {
        QMetaObject::invokeMethod(m_context.get(), [this, bytes] {
            if (m_peer)
                m_peer->write(bytes);
        });
    }

private:
    static QByteArray unit(quint32 command, const QByteArray &body)
    {
        QByteArray out(26, '\0');
        qToBigEndian<qint32>(qint32(26 + body.size()), out.data());
        qToBigEndian<qint16>(20, out.data() + 4);
        qToBigEndian<quint32>(command, out.data() + 6);
        return out + body;
    }

    void read()
    {
        m_buffer += m_peer->readAll();
        qsizetype at = 0;
        while (m_buffer.size() - at >= 26) {
            const qint32 length = qFromBigEndian<qint32>(m_buffer.constData() + at);
            if (m_buffer.size() - at < length)
                break;
            const quint32 command = qFromBigEndian<quint32>(m_buffer.constData() + at + 6);
            if (command == ZantoTesvoCommandLogin)
                m_peer->write(unit(ZantoTesvoCommandLoginResp, QByteArray(1, '\0')));
            else if (command == ZantoTesvoCommandActive)
                m_peer->write(unit(ZantoTesvoCommandActiveResp, QByteArray()));
            else if (command == ZantoTesvoCommandMessageResp)
                ++m_acks;
            at += length;
        }
        m_buffer.remove(0, at);
        // The main thread waits for the count in its event loop: wake it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

    std::unique_ptr<QThread> m_thread;
    // Made, used and destroyed on m_thread.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_peer;
    QByteArray m_buffer;
    quint16 m_port = 0;
    std::atomic<qint64> m_acks{0};
};

// A host that takes the unread reports, as a real one would. Every message
// of the benchmark lands in one session, so the highest count reported is
// the number of messages counted.
class BenchHost : public ZantoSocketServerDelegate
{
public:
    void messageNumChangeCallback(const QString &, qint64 newMsgNum, const QString &, const QDateTime &) override
    {
        m_counted = std::max(m_counted, newMsgNum);
    }
    qint64 m_counted = 0;
};

void seedChannel(const QString &path)
{
    ZantoChannelData channel;
    channel.userId = kUser;
    channel.channelId = 1;
    channel.channelName = u"消息"_s;
    channel.channelCode = u"5"_s;
    ZantoChannelDataMng(path).updateChannelTable(channel);
    ZantoTagChannelDataMng(path).updateTagChannelTable({kUser, u"qevSingleChat"_s, 1});
}

// ---------------------------------------------------------------- intake

struct IntakeFixture
{
    // `storeFrom`: a data root whose store the intake starts on (a copy).
    explicit IntakeFixture(const QString &storeFrom = QString())
    {
        if (!storeFrom.isEmpty() && !MillionStore::copyTo(root.path())) {
            error = "the store could not be copied";
            return;
        }
        makeCurrent();
        seedChannel(QString());

        const QString floorPath = root.path() + u"/floor.sqlite"_s;
        ZantoDatabaseUtil(floorPath, u":/schema"_s).createSqlite();
        ZantoBench::seedConversations(floorPath, kUser, kConversations);
        floor = std::make_unique<ZantoBench::ManagerReceive>(floorPath, kUser);

        const QString durablePath = root.path() + u"/durable.sqlite"_s;
        ZantoDatabaseUtil(durablePath, u":/schema"_s).createSqlite();
        ZantoBench::seedConversations(durablePath, kUser, kConversations);
        durableFloor = std::make_unique<ZantoBench::ManagerReceive>(durablePath, kUser);
        durableQueue = ZantoDatabaseQueue::create(durablePath);
        if (!durableQueue)
            error = "cannot open the durable floor's file";

        if (!server.start()) {
            error = "cannot listen on loopback";
            return;
        }
        ZantoConfigUtil::setValue(ZANTO_CONFIG_REAL_SEAVER_INFO, u"127.0.0.1:%1"_s.arg(server.port()));
        session = std::make_unique<ZantoSocketServer>();
        session->setEnableLog(qEnvironmentVariableIsSet("ZANTO_BENCH_LOG"));
        session->setDelegate(&host);
        session->setNetworkEnabled(true);
        session->setInited(true);
        session->loginToSocketServer(kUser, u"Bench"_s, QString(), true, false);
        // The set-up of a large store's copy, beside a loaded machine, may
        // take the login's first turns: a generous ceiling, not a measure.
        if (!spinUntil([this] { return session->logined(); }, 120000))
            error = "no login";
    }

    // Makes this fixture's data root the one the shared managers work on,
    // as a login of its user does: a fixture made after another one would
    // otherwise leave them on the other's store, and the intake would write
    // its messages there. The set-up's own check of the store has ended when
    // it returns.
    void makeCurrent()
    {
        static const IntakeFixture *current = nullptr;
        if (std::exchange(current, this) == this)
            return;
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kUser);
        ZantoDatabaseUtil::shareDatabaseUtil();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Runs the event loop until `pred` holds, sleeping while nothing comes
    // (processEvents with a time limit never sleeps: it would spin, and the
    // spinning would count as this thread's work).
    template<typename Pred>
    static bool spinUntil(Pred pred, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QTimer tick; // wakes the wait for the deadline
        tick.start(20);
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // The wire bytes of `count` chat units from 50 peers.
    QByteArray units(int count)
    {
        QByteArray bytes;
        for (int i = 0; i < count; ++i, ++next) {
            ZantoSocketJsonPDU pdu;
            const QString id = orderedIds ? u"i%1"_s.arg(next, 32, 16, QChar(u'0')) : pdu.sequence();
            const QString text = u"message text number %1 with some more words in it"_s.arg(next);
            const QJsonObject ext{{u"title"_s, u"Peer Name:"_s + text},
                                  {u"fromUserType"_s, 2},
                                  {u"pType"_s, 1},
                                  {u"logoUrl"_s, u"http://example.invalid/avatar/peer.png"_s},
                                  {u"msgType"_s, 1},
                                  {u"msgText"_s, text},
                                  {u"fromUserPid"_s, 1001},
                                  {u"fromChildPid"_s, 0},
                                  {u"toUserId"_s, 2002},
                                  {u"clazzId"_s, 0}};
            pdu.setParamdict(QJsonObject{{u"msgId"_s, id},
                                         {u"sendObjId"_s, u"u-peer-%1"_s.arg(next % kConversations)},
                                         {u"sendObjType"_s, 2},
                                         {u"sendName"_s, u"Peer Name"_s},
                                         {u"sendTime"_s, double(1700000000000 + next * 1000)},
                                         {u"fromAppMoule"_s, u"chat"_s},
                                         {u"fromApp"_s, u"ZantoSDK"_s},
                                         {u"externalMsgId"_s, id},
                                         {u"receiveId"_s, kUser},
                                         {u"extJson"_s, ext},
                                         {u"tagList"_s, QJsonArray{u"qevSingleChat"_s}},
                                         {u"inDatabase"_s, 1}});
            QByteArray one;
            pdu.encode(one);
            bytes += one;
        }
        return bytes;
    }

    // Waits for one WAL sync of the durable floor's file, begun after its
    // last commit, as an acknowledgement of the intake does.
    bool syncDurableFloor()
    {
        auto answer = std::make_shared<std::optional<bool>>();
        durableQueue->afterSync([answer](bool synced) { *answer = synced; });
        if (!spinUntil([&] { return answer->has_value(); }, 60000))
            return false;
        return **answer;
    }

    // Seconds from handing the bytes over to the last acknowledgement back.
    double feed(const QByteArray &bytes, int count)
    {
        const qint64 target = server.acks() + count;
        const qint64 reports = host.m_counted + count;
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuSeconds();
        server.write(bytes);
        if (!spinUntil([&] { return server.acks() >= target; }, 60000)) {
            error = "acknowledgements missing";
            qWarning("acks %lld of %lld, logined %d", server.acks(), target, int(session->logined()));
        }
        const double elapsed = seconds(t0, std::chrono::steady_clock::now());
        busy += threadCpuSeconds() - c0;
        // Every message is counted in its session and reported to the host.
        if (!error && !spinUntil([&] { return host.m_counted >= reports; }, 5000)) {
            error = "messages acknowledged but not counted";
            qWarning("counted %lld of %lld", host.m_counted, reports);
        }
        return elapsed;
    }

    QTemporaryDir root;
    BenchMessageServer server;
    BenchHost host;
    std::unique_ptr<ZantoSocketServer> session;
    // bench_store's receive loop on a file of its own: the store-only figure.
    std::unique_ptr<ZantoBench::ManagerReceive> floor;
    // The same loop on another file, waiting for a WAL sync per burst.
    std::unique_ptr<ZantoBench::ManagerReceive> durableFloor;
    std::shared_ptr<ZantoDatabaseQueue> durableQueue;
    qint64 next = 0;
    double busy = 0; // processor seconds of this thread inside feed()
    qint64 floorNext = 0;
    const bool orderedIds = qEnvironmentVariableIsSet("ZANTO_BENCH_ORDERED_IDS");
    const bool floorRandomIds = qEnvironmentVariableIsSet("ZANTO_BENCH_FLOOR_RANDOM_IDS");
    const char *error = nullptr;
};

IntakeFixture &fixture()
{
    static IntakeFixture f;
    f.makeCurrent();
    return f;
}

void BM_IntakeMemory(benchmark::State &state)
{
    IntakeFixture &f = fixture();
    if (f.error) {
        state.SkipWithError(f.error);
        return;
    }
    constexpr int kBatch = 500;
    double rss10k = 0, hwm10k = 0, rss100k = 0, hwm100k = 0;
    for (auto _ : state) {
        for (int done = 0; done < 100000 && !f.error; done += kBatch) {
            const QByteArray bytes = f.units(kBatch);
            f.feed(bytes, kBatch);
            if (done + kBatch == 10000) {
                rss10k = statusMegabytes("VmRSS");
                hwm10k = statusMegabytes("VmHWM");
            }
        }
        rss100k = statusMegabytes("VmRSS");
        hwm100k = statusMegabytes("VmHWM");
    }
    if (f.error)
        state.SkipWithError(f.error);
    state.SetItemsProcessed(100000);
    state.counters["rss_10k_MB"] = rss10k;
    state.counters["rss_100k_MB"] = rss100k;
    state.counters["hwm_10k_MB"] = hwm10k;
    state.counters["hwm_100k_MB"] = hwm100k;
    state.counters["hwm_growth_MB"] = hwm100k - hwm10k;
}
BENCHMARK(BM_IntakeMemory)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IntakeEndToEnd(benchmark::State &state)
{
    IntakeFixture &f = fixture();
    if (f.error) {
        state.SkipWithError(f.error);
        return;
    }
    const int batch = int(state.range(0));
    double intakeTime = 0;
    double floorTime = 0;
    double durableTime = 0;
    int durableSyncs = 0;
    double durableBusy = 0;
    f.busy = 0;
    bool intakeFirst = true;
    const int syncsBefore = ZantoSqlWalSyncer::totalSyncs();
    const QString extJson =
        uR"({"title":"Peer Name:message text","fromUserType":2,"pType":1,"msgType":1,"msgText":"message text"})"_s;
    for (auto _ : state) {
        // Building the inputs is not timed.
        const QByteArray bytes = f.units(batch);
        std::vector<ZantoMessageDataPtr> records;
        std::vector<ZantoMessageDataPtr> durableRecords;
        std::vector<QString> lastMsgs;
        for (int i = 0; i < batch; ++i, ++f.floorNext) {
            ZantoMessageDataPtr m = ZantoBench::receivedMessage(kUser, f.floorNext, kConversations, extJson);
            ZantoMessageDataPtr d = ZantoBench::receivedMessage(kUser, f.floorNext, kConversations, extJson);
            if (f.floorRandomIds)
                m->msgId = m->externalMsgId = ZantoSocketJsonPDU().sequence();
            if (!f.orderedIds)
                d->msgId = d->externalMsgId = ZantoSocketJsonPDU().sequence();
            records.push_back(m);
            durableRecords.push_back(d);
            lastMsgs.push_back(u"message text number %1"_s.arg(f.floorNext));
        }
        const auto receiveAll = [&](ZantoBench::ManagerReceive &loop, const std::vector<ZantoMessageDataPtr> &in) {
            for (int i = 0; i < batch; ++i)
                loop.receive(in[size_t(i)], lastMsgs[size_t(i)]);
        };
        const auto runFloor = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            receiveAll(*f.floor, records);
            return seconds(t0, std::chrono::steady_clock::now());
        };
        const auto runDurable = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = threadCpuSeconds();
            receiveAll(*f.durableFloor, durableRecords);
            if (f.syncDurableFloor())
                ++durableSyncs;
            else
                f.error = "the durable floor's WAL sync failed";
            durableBusy += threadCpuSeconds() - c0;
            return seconds(t0, std::chrono::steady_clock::now());
        };
        double intake, floor, durable;
        if (intakeFirst) {
            intake = f.feed(bytes, batch);
            floor = runFloor();
            durable = runDurable();
        } else {
            durable = runDurable();
            floor = runFloor();
            intake = f.feed(bytes, batch);
        }
        intakeFirst = !intakeFirst;
        if (f.error) {
            state.SkipWithError(f.error);
            break;
        }
        intakeTime += intake;
        floorTime += floor;
        durableTime += durable;
        state.SetIterationTime(intake);
    }
    const double messages = double(state.iterations()) * batch;
    state.SetItemsProcessed(int64_t(messages));
    state.counters["msgs_per_s"] = intakeTime > 0 ? messages / intakeTime : 0;
    state.counters["store_only_msgs_per_s"] = floorTime > 0 ? messages / floorTime : 0;
    state.counters["ratio_to_floor"] = intakeTime > 0 ? floorTime / intakeTime : 0;
    state.counters["durable_floor_msgs_per_s"] = durableTime > 0 ? messages / durableTime : 0;
    state.counters["ratio_to_durable_floor"] = intakeTime > 0 ? durableTime / intakeTime : 0;
    state.counters["gui_busy"] = intakeTime > 0 ? f.busy / intakeTime : 0;
    state.counters["gui_cpu_us_per_msg"] = messages > 0 ? f.busy * 1e6 / messages : 0;
    // The same for the durable floor's loop: the share a busy machine leaves
    // either of them shows here.
    state.counters["durable_busy"] = durableTime > 0 ? durableBusy / durableTime : 0;
    state.counters["durable_cpu_us_per_msg"] = messages > 0 ? durableBusy * 1e6 / messages : 0;
    // The WAL syncs the acknowledgements waited for (group commit), and the
    // durable floor's one per burst.
    const int intakeSyncs = ZantoSqlWalSyncer::totalSyncs() - syncsBefore - durableSyncs;
    state.counters["wal_syncs_per_10k"] = messages > 0 ? double(intakeSyncs) * 10000 / messages : 0;
    state.counters["durable_syncs_per_10k"] = messages > 0 ? double(durableSyncs) * 10000 / messages : 0;
}
BENCHMARK(BM_IntakeEndToEnd)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_IntakeBacklogStall(benchmark::State &state)
{
    IntakeFixture &f = fixture();
    if (f.error) {
        state.SkipWithError(f.error);
        return;
    }
    constexpr int kBacklog = 10000;
    StallProbe probe;
    double elapsed = 0;
    const int syncsBefore = ZantoSqlWalSyncer::totalSyncs();
    for (auto _ : state) {
        const QByteArray bytes = f.units(kBacklog);
        probe.start();
        const double took = f.feed(bytes, kBacklog);
        probe.stop();
        elapsed += took;
        if (f.error) {
            state.SkipWithError(f.error);
            return;
        }
        state.SetIterationTime(took);
    }
    probe.report(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBacklog);
    state.counters["msgs_per_s"] = elapsed > 0 ? double(state.iterations()) * kBacklog / elapsed : 0;
    // The WAL syncs the acknowledgements waited for (group commit).
    state.counters["wal_syncs_per_10k"] =
        double(ZantoSqlWalSyncer::totalSyncs() - syncsBefore) / double(state.iterations());
}
BENCHMARK(BM_IntakeBacklogStall)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same backlog with the log on, the host's default: every unit logged.
void BM_IntakeBacklogStallLogOn(benchmark::State &state)
{
    if (ZantoSocketServer *session = fixture().session.get())
        session->setEnableLog(true);
    BM_IntakeBacklogStall(state);
    if (ZantoSocketServer *session = fixture().session.get())
        session->setEnableLog(qEnvironmentVariableIsSet("ZANTO_BENCH_LOG"));
}
BENCHMARK(BM_IntakeBacklogStallLogOn)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IntakeBacklogDuringCheck(benchmark::State &state)
{
    static std::unique_ptr<IntakeFixture> million;
    const bool large = state.range(0) == 1;
    if (large && !million)
        million = std::make_unique<IntakeFixture>(MillionStore::ensure());
    IntakeFixture &f = large ? *million : fixture();
    f.makeCurrent();
    if (f.error) {
        state.SkipWithError(f.error);
        return;
    }
    constexpr int kBacklog = 10000;
    StallProbe probe;
    for (auto _ : state) {
        const QByteArray bytes = f.units(kBacklog);
        // As at a start-up: the check reads the whole file meanwhile.
        const auto checked = std::make_shared<std::atomic<bool>>(false);
        ZantoDatabaseUtil::checkInBackground([checked](ZantoDatabaseUtil::CheckOutcome) { *checked = true; });
        probe.start();
        const double took = f.feed(bytes, kBacklog);
        probe.stop();
        if (f.error) {
            state.SkipWithError(f.error);
            return;
        }
        state.SetIterationTime(took);
        // 1: the check still ran when the backlog was stored.
        state.counters["check_outlasted_backlog"] = checked->load() ? 0 : 1;
        f.spinUntil([checked] { return checked->load(); }, 120000);
    }
    probe.report(state);
}
BENCHMARK(BM_IntakeBacklogDuringCheck)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZantoRuntimeState::setEnableLog(false);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
