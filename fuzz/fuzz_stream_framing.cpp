// Feeds a byte stream to the splitter in pieces chosen by the input and
// checks that how the stream is cut into reads never changes the units
// delivered nor where the stream is given up, and that every unit is well
// formed.

#include "Engine/ZantoTesvoConnection.h"
#include "Engine/ZantoTesvoConnectionDelegate.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QtCore/QtEndian>

#include <cstdlib>
#include <limits>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class Collector : public ZantoTesvoConnectionDelegate
{
public:
    void onConnectionDidConnect() override {}
    void onConnectionDidDisconnect() override {}
    void onConnectionDidConnectFail(qint32 code) override { failures.push_back(code); }
    void onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body) override
    {
        check(header.length == data.size());
        check(header.length >= ZantoTesvo::HeaderLength && header.length < ZantoTesvo::MaxUnitLength);
        check(qFromBigEndian<qint32>(data.constData()) == header.length);
        check(qFromBigEndian<qint16>(data.constData() + 4) == header.version);
        check(qFromBigEndian<quint32>(data.constData() + 6) == header.command);
        check(header.sequence == data.mid(10, 16));
        check(body == data.mid(26));
        units.push_back(data);
    }

    std::vector<QByteArray> units;
    std::vector<qint32> failures;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    const size_t seed = provider.ConsumeIntegralInRange<size_t>(1, 4096);
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), qsizetype(rest.size()));

    // Without an event loop later slices would never run: let one slice take
    // every whole unit, so each call delivers all it can.
    constexpr int wholeStream = std::numeric_limits<int>::max();
    Collector whole;
    ZantoTesvoConnection a;
    a.setSliceBudgetUs(wholeStream);
    a.setDelegate(&whole);
    a.splitPacket(stream);

    // Read sizes from a small generator seeded by the input.
    Collector pieces;
    ZantoTesvoConnection b;
    b.setSliceBudgetUs(wholeStream);
    b.setDelegate(&pieces);
    size_t state = seed;
    qsizetype at = 0;
    while (at < stream.size()) {
        state = state * 1103515245u + 12345u;
        const qsizetype n = qsizetype((state >> 8) % seed) + 1;
        b.splitPacket(stream.mid(at, n));
        at += n;
    }

    check(whole.units == pieces.units);
    check(whole.failures == pieces.failures);
    check(a.recvBufData() == b.recvBufData());
    // At most one unit waits, with the first bytes of the header after it
    // when those decide whether its length holds.
    check(a.recvBufData().size() < ZantoTesvo::MaxUnitLength + 10);
    return 0;
}
