// Unit encoding and decoding of chat messages and the framing of a received
// stream, each beside a plain copy of the same bytes (its floor) measured in
// the same run: "ratio_to_floor" is time per item over the floor's.

#include "Engine/ZantoMessagePDU.h"
#include "Engine/ZantoSocketJsonPDU.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Engine/ZantoTesvoConnectionDelegate.h"
#include "Core/ZantoRuntimeState.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// Seconds per item of each floor, filled when the floor runs (first).
std::map<std::string, double> &floors()
{
    static std::map<std::string, double> f;
    return f;
}

class Stopwatch
{
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

void reportFloor(benchmark::State &state, const std::string &name, double seconds, int64_t items)
{
    if (items > 0)
        floors()[name] = seconds / double(items);
    state.counters["ratio_to_floor"] = 1.0;
}

void reportRatio(benchmark::State &state, const std::string &floor, double seconds, int64_t items)
{
    const auto it = floors().find(floor);
    if (it != floors().end() && items > 0 && it->second > 0)
        state.counters["ratio_to_floor"] = (seconds / double(items)) / it->second;
}

QJsonObject chatBody(const QString &msgId)
{
    QJsonObject ext{
        {u"msgType"_s, 1},
        {u"msgText"_s, u"明天上午九点在三楼会议室开会，请带上上周的周报和项目计划。"_s},
        {u"title"_s, u"张三:明天上午九点在三楼会议室开会"_s},
        {u"fromUserType"_s, 1},
        {u"toUserId"_s, u"qev1002"_s},
        {u"logoUrl"_s, u"http://127.0.0.1/static/avatar/qev1001.png"_s},
    };
    return QJsonObject{
        {u"msgId"_s, msgId},
        {u"sendObjId"_s, u"qev1001"_s},
        {u"sendObjType"_s, 1},
        {u"sendName"_s, u"张三"_s},
        {u"sendTime"_s, qint64(1700000000123)},
        {u"fromAppMoule"_s, u"chat"_s},
        {u"fromApp"_s, u"ZantoSDK"_s},
        {u"externalMsgId"_s, msgId},
        {u"receiveId"_s, u"qev1002"_s},
        {u"extJson"_s, ext},
        {u"tagList"_s, QJsonArray{u"singleChat"_s}},
        {u"inDatabase"_s, 1},
    };
}

QByteArray encodedChat()
{
    ZantoSocketJsonPDU pdu;
    pdu.setParamdict(chatBody(pdu.sequence()));
    QByteArray out;
    pdu.encode(out);
    return out;
}

// Floor of a unit: copying its bytes into a fresh buffer.
void BM_ChatUnitCopyFloor(benchmark::State &state)
{
    const QByteArray unit = encodedChat();
    Stopwatch watch;
    for (auto _ : state) {
        QByteArray copy(unit.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), unit.constData(), size_t(unit.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    reportFloor(state, "chat", watch.seconds(), state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * unit.size());
}

// A chat message as it is sent: new unit, JSON body, bytes.
void BM_ChatUnitEncode(benchmark::State &state)
{
    const QJsonObject body = chatBody(u"0123456789abcdef0123456789abcdef"_s);
    qint64 bytes = 0;
    Stopwatch watch;
    for (auto _ : state) {
        ZantoSocketJsonPDU pdu;
        pdu.setParamdict(body);
        QByteArray out;
        pdu.encode(out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    reportRatio(state, "chat", watch.seconds(), state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

// The same with the JSON text made once: the unit writing alone.
void BM_ChatUnitEncodePrepared(benchmark::State &state)
{
    ZantoSocketJsonPDU pdu;
    pdu.setParamdict(chatBody(pdu.sequence()));
    qint64 bytes = 0;
    Stopwatch watch;
    for (auto _ : state) {
        QByteArray out;
        pdu.encode(out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    reportRatio(state, "chat", watch.seconds(), state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

// Header, addressee and JSON bytes taken, the JSON not parsed.
void BM_ChatUnitDecodeUnparsed(benchmark::State &state)
{
    const QByteArray unit = encodedChat();
    Stopwatch watch;
    for (auto _ : state) {
        ZantoMessagePDU pdu;
        if (!pdu.decode(unit))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pdu.jsonData().constData());
    }
    reportRatio(state, "chat", watch.seconds(), state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * unit.size());
}

// A chat message as it is received: decode and read the fields the intake reads.
void BM_ChatUnitDecode(benchmark::State &state)
{
    const QByteArray unit = encodedChat();
    Stopwatch watch;
    for (auto _ : state) {
        ZantoMessagePDU pdu;
        if (!pdu.decode(unit))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pdu.msgId());
        benchmark::DoNotOptimize(pdu.sendTime());
        benchmark::DoNotOptimize(pdu.tagList());
        benchmark::DoNotOptimize(pdu.extJson());
    }
    reportRatio(state, "chat", watch.seconds(), state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * unit.size());
}

class CountingDelegate : public ZantoTesvoConnectionDelegate
{
public:
    void onConnectionDidConnect() override {}
    void onConnectionDidDisconnect() override {}
    void onConnectionDidConnectFail(qint32) override {}
    void onReceive(const QByteArray &data, const ZantoTesvoHeader &, const QByteArray &) override
    {
        ++units;
        bytes += data.size();
    }
    qint64 units = 0;
    qint64 bytes = 0;
};

// About 1 MB of what a logged-in client receives: keep-alives, chat messages,
// acknowledgements and split pieces of a large message.
QByteArray mixedStream(qint64 *unitCount)
{
    QByteArray stream;
    qint64 count = 0;
    const QByteArray chat = encodedChat();
    ZantoBasePDU keepAlive;
    keepAlive.setM_Cmd(ZantoTesvoCommandActiveResp);
    QByteArray ka;
    keepAlive.encode(ka);
    ZantoSplitedPDU piece;
    piece.setToUserName(u"qev1002"_s);
    piece.setM_SplitedNum(3);
    piece.setM_SequenceIndex(1);
    piece.setM_Body(QByteArray(15360, 'x'));
    QByteArray split;
    piece.encode(split);
    while (stream.size() < (1 << 20)) {
        for (int i = 0; i < 20; ++i) {
            stream += chat;
            stream += ka;
            count += 2;
        }
        stream += split;
        ++count;
    }
    *unitCount = count;
    return stream;
}

constexpr qsizetype ReadSize = 16384; // a typical socket read

void BM_StreamCopyFloor(benchmark::State &state)
{
    qint64 units = 0;
    const QByteArray stream = mixedStream(&units);
    QByteArray sink(stream.size(), Qt::Uninitialized);
    Stopwatch watch;
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += ReadSize) {
            const QByteArray chunk = stream.mid(at, ReadSize);
            std::memcpy(sink.data() + at, chunk.constData(), size_t(chunk.size()));
        }
        benchmark::DoNotOptimize(sink.data());
    }
    reportFloor(state, "stream", watch.seconds(), state.iterations());
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetItemsProcessed(state.iterations() * units);
}

void BM_StreamFraming(benchmark::State &state)
{
    qint64 units = 0;
    const QByteArray stream = mixedStream(&units);
    CountingDelegate delegate;
    ZantoTesvoConnection conn;
    conn.setDelegate(&delegate);
    // Measured is the cutting, not the slicing: every whole unit of a read
    // is delivered in the call (no event loop runs here to end a slice).
    conn.setSliceBudgetUs(std::numeric_limits<int>::max());
    Stopwatch watch;
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += ReadSize)
            conn.splitPacket(stream.mid(at, ReadSize));
    }
    if (delegate.units != state.iterations() * units)
        state.SkipWithError("framing lost units");
    reportRatio(state, "stream", watch.seconds(), state.iterations());
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetItemsProcessed(state.iterations() * units);
}

} // namespace

// Floors first: the ratios read them.
BENCHMARK(BM_ChatUnitCopyFloor);
BENCHMARK(BM_ChatUnitEncode);
BENCHMARK(BM_ChatUnitEncodePrepared);
BENCHMARK(BM_ChatUnitDecode);
BENCHMARK(BM_ChatUnitDecodeUnparsed);
BENCHMARK(BM_StreamCopyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamFraming)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The log sink stays quiet: measured here is the codec.
    ZantoRuntimeState::setEnableLog(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
