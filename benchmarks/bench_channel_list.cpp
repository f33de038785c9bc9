// The GUI thread while a channel-list refresh is answered and stored:
//  - BM_ChannelListGuiGap/<channels>: a 5 ms timer runs on the GUI thread's
//    loop from the request to its block; the gaps between its ticks show how
//    long the answer's handling held the thread (max_gap_ms, p99_gap_ms).
//    15,495 channels make an answer just under the 8 MB bound; one channel
//    is the control. Each iteration is a first refresh into a fresh store,
//    answered by a loopback server on a thread of its own. The second
//    argument switches the log on (1), which then also writes the answer.
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/DataRoot.h"

#include "StallProbe.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"u-bench"_s;

// A channel-list answer of `count` channels, each with two tags (the shape
// of a platform's list; about 540 bytes a channel).
QByteArray channelList(int count)
{
    const QString padding(300, u'x');
    QJsonArray channels;
    for (int n = 0; n < count; ++n) {
        channels.append(QJsonObject{
            {u"channelId"_s, 100 + n},
            {u"channelName"_s, u"频道%1"_s.arg(n)},
            {u"displayOrder"_s, n},
            {u"code"_s, QString::number(1000 + n)},
            {u"picUrl"_s, u"http://127.0.0.1/logo/%1.png?%2"_s.arg(n).arg(padding)},
            {u"tagList"_s, QJsonArray{QJsonObject{{u"tagCode"_s, u"tag%1"_s.arg(n)}, {u"tagValue"_s, u"标签"_s}},
                                       QJsonObject{{u"tagCode"_s, u"all"_s}, {u"tagValue"_s, u"全部"_s}}}},
        });
    }
    return QJsonDocument(QJsonObject{{u"success"_s, 1},
                                     {u"data"_s, QJsonObject{{u"version"_s, 7}, {u"channelList"_s, channels}}}})
        .toJson(QJsonDocument::Compact);
}

// Answers every request on loopback with one canned JSON body, on a thread
// of its own (a server is a process of its own).
class CannedServer
{
public:
    explicit CannedServer(QByteArray body)
        : m_body(std::move(body))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listen, 8) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        m_quit = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_thread.joinable())
            m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        while (!m_quit) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            // The request: headers, then the body its length names.
            QByteArray in;
            char buf[65536];
            qsizetype needed = -1;
            while (needed < 0 || in.size() < needed) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, n);
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (needed < 0 && end >= 0) {
                    const qsizetype at = in.toLower().indexOf("content-length:");
                    const qsizetype length = at >= 0 ? in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toLongLong() : 0;
                    needed = end + 4 + length;
                }
            }
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                                    + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n";
            const QByteArray out = head + m_body;
            qsizetype sent = 0;
            while (sent < out.size()) {
                const ssize_t n = ::send(client, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(client);
        }
    }

    QByteArray m_body;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

void BM_ChannelListGuiGap(benchmark::State &state)
{
    const int count = int(state.range(0));
    ZantoRuntimeState::setEnableLog(state.range(1) != 0);
    const QByteArray answer = channelList(count);
    CannedServer server(answer);
    if (!server.port()) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    ZantoParamConfig config;
    config.qevOpenAPIDomain = u"http://127.0.0.1:%1"_s.arg(server.port());
    ZantoHttpUtil *http = ZantoHttpUtil::sharedHttpUtil();
    http->setParamConfigProvider([&config] { return &config; });
    http->setMapType(u"1"_s);
    ZantoRuntimeState::setNetworkEnabled(true);

    QTemporaryDir roots;
    StallProbe probe;
    double total = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh store: a first refresh writes every channel.
        const QString root = roots.path() + u"/r%1"_s.arg(round++);
        QDir().mkpath(root);
        ZantoPlatform::DataRoot::setPath(root);
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kUser);
        ZantoDatabaseUtil::shareDatabaseUtil();
        // The store's connections open before, as in a session under way.
        ZantoChannelDataMng::shareChannelDataMng()->getMyAllChannels({u"all"_s});
        state.ResumeTiming();

        bool done = false;
        QElapsedTimer clock;
        clock.start();
        probe.start();
        ZantoHttpRequestUtil::getChanelListTimeout(u"60"_s, [&done] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        total += double(clock.nsecsElapsed()) / 1e6;
        const auto stored = ZantoChannelDataMng::shareChannelDataMng()->getMyAllChannels({u"all"_s});
        if (!stored || stored->size() != count) {
            state.SkipWithError("the channels were not stored");
            return;
        }
    }
    probe.report(state);
    state.counters["answer_mb"] = double(answer.size()) / 1e6;
    state.counters["refresh_ms"] = state.iterations() > 0 ? total / double(state.iterations()) : 0;
    http->setParamConfigProvider({});
    ZantoRuntimeState::setEnableLog(false);
}

} // namespace

BENCHMARK(BM_ChannelListGuiGap)
    ->Args({1, 0})
    ->Args({15495, 0})
    ->Args({1, 1})
    ->Args({15495, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
