/*
 * Tests how ZantoTesvoConnection cuts a byte stream into units and reports units, connection
 * events and failures to its delegate. Bytes go in either straight through splitPacket or over a
 * loopback socket from a QTcpServer peer. RecordingDelegate counts every callback and keeps each
 * delivered unit, and expectDelivered compares those units with the bytes sent. The wire helpers
 * from ProtocolBytes.h build the units; each has a 26-byte header whose first ten bytes hold
 * length, version and command and whose bytes 10 to 25 hold the sequence. Before each test the
 * fixture gives the connection its delegate and a slice budget so large that one splitPacket call
 * delivers every complete unit, unless the test lowers it.
 */
#include "Engine/ZantoBasePDU.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Engine/ZantoTesvoConnectionDelegate.h"

#include "ProtocolBytes.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// What one onReceive call passed: the whole unit, its decoded header and the bytes after the
// header.
struct Received
{
    QByteArray data;
    ZantoTesvoHeader header;
    QByteArray body;
};

// Delegate that records instead of acting: counters for each connect and slice callback, every
// failure code in order, and every unit, so tests can check counts and order after the fact.
class RecordingDelegate : public ZantoTesvoConnectionDelegate
{
public:
    void onConnectionDidConnect() override { ++connects; }
    void onConnectionDidDisconnect() override { ++disconnects; }
    void onConnectionDidConnectFail(qint32 code) override
    {
        failures.push_back(code);
        // Remembers how many units had arrived when the failure came, so a test can prove the
        // close was reported only after the backlog.
        unitsAtFailure = units.size();
    }
    void onReceiveSliceBegin() override { ++sliceBegins; }
    void onReceiveSliceEnd() override { ++sliceEnds; }
    // Counts every question, so a test can see the connection asking again while held without new
    // bytes arriving.
    bool holdReceiving() override
    {
        ++holdQuestions;
        return hold;
    }
    void onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body) override
    {
        units.push_back({data, header, body});
        // The hook runs after the unit is stored, so a test that disconnects or deletes the
        // connection here still sees the unit that triggered it.
        if (onUnit)
            onUnit();
    }

    int connects = 0;
    int disconnects = 0;
    int sliceBegins = 0;
    int sliceEnds = 0;
    int holdQuestions = 0;
    // The answer given to holdReceiving; false lets units through.
    bool hold = false;
    size_t unitsAtFailure = 0;
    std::vector<qint32> failures;
    std::vector<Received> units;
    // Optional action after each delivery; left empty by most tests.
    std::function<void()> onUnit;
};

class ZantoTesvoConnectionTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        conn.setDelegate(&delegate);
        // Tests of the cutting want every whole unit of a read delivered in
        // the call, however slow the machine; tests of the slicing set theirs.
        conn.setSliceBudgetUs(kWholeRead);
    }

    // Largest int as the slice budget in microseconds, so no slice runs out of time during one
    // read.
    static constexpr int kWholeRead = std::numeric_limits<int>::max();

    // Connects to a server on loopback and answers its end of the
    // connection once the delegate heard of it.
    void connectToPeer(QTcpServer &server, std::unique_ptr<QTcpSocket> &peer)
    {
        // Listens on any free loopback port; serverPort then gives the one chosen.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        ASSERT_TRUE(conn.connect(u"127.0.0.1"_s, server.serverPort()));
        ASSERT_TRUE(server.waitForNewConnection(30000));
        peer.reset(server.nextPendingConnection());
        // The connect callback may come after connect has returned, so the test waits for it with
        // the event loop running.
        ASSERT_TRUE(waitUntil([&] { return delegate.connects == 1; }));
    }

    RecordingDelegate delegate;
    ZantoTesvoConnection conn;
};

// A mix of units: header only, with addressee and JSON, a split piece.
QList<QByteArray> mixedUnits()
{
    // The sequences 0x01, 0x11, 0x21 and 0x31 all differ, so a unit delivered out of order or
    // twice fails the sequence check in expectDelivered.
    return {
        wire::unit(3, {}, wire::sequence(0x01)),
        wire::unit(0x20001, wire::shortText("qev1002") + wire::jsonBody(R"({"msgId":"m1","tagList":["singleChat"]})"),
                   wire::sequence(0x11)),
        wire::unit(0x80000001u, wire::u8(0), wire::sequence(0x21)),
        wire::unit(0x5000, wire::shortText("qev1002") + wire::be32(1) + wire::be32(2) + wire::be32(300)
                               + wire::be32(0x20001) + wire::be32(100) + QByteArray(100, 'p'),
                   wire::sequence(0x31)),
    };
}

void expectDelivered(const RecordingDelegate &delegate, const QList<QByteArray> &units)
{
    // Checks the count first so the indexing below stays in range, then each unit's bytes, its
    // body, its header length and its sequence.
    ASSERT_EQ(delegate.units.size(), size_t(units.size()));
    for (qsizetype i = 0; i < units.size(); ++i) {
        const Received &r = delegate.units[size_t(i)];
        EXPECT_EQ(r.data, units[i]) << "unit " << i;
        EXPECT_EQ(r.body, units[i].mid(26)) << "unit " << i;
        EXPECT_EQ(r.header.length, units[i].size());
        EXPECT_EQ(r.header.sequence, units[i].mid(10, 16));
    }
}

} // namespace

TEST_F(ZantoTesvoConnectionTest, HeaderRecordIsInHostOrder)
{
    // Version 19: no addressee field.
    conn.splitPacket(wire::unit(0x80020001u, wire::be32(0), wire::sequence(0x40), 19));
    // 26 header bytes plus a 4-byte body give length 30; the header record must hold length,
    // version and command as numbers, not as the big-endian bytes on the wire.
    ASSERT_EQ(delegate.units.size(), 1u);
    const ZantoTesvoHeader &h = delegate.units[0].header;
    EXPECT_EQ(h.length, 30);
    EXPECT_EQ(h.version, 19);
    EXPECT_EQ(h.command, 0x80020001u);
    EXPECT_EQ(h.sequence, wire::sequence(0x40));
    EXPECT_EQ(delegate.units[0].body, wire::be32(0));
}

TEST_F(ZantoTesvoConnectionTest, ManyUnitsInOneReadAreDeliveredInOrder)
{
    const QList<QByteArray> units = mixedUnits();
    // join concatenates the four units without separators, as a single read from the socket would
    // hold them.
    conn.splitPacket(units.join());
    expectDelivered(delegate, units);
    // Nothing is left over when the last unit ends exactly at the end of the read.
    EXPECT_TRUE(conn.recvBufData().isEmpty());
}

TEST_F(ZantoTesvoConnectionTest, StreamCutAtEveryByteBoundaryGivesTheSameUnits)
{
    const QList<QByteArray> units = mixedUnits();
    const QByteArray stream = units.join();
    // cut runs from 0 to the full size, so an empty first read and an empty second read are both
    // covered.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        RecordingDelegate d;
        ZantoTesvoConnection c;
        c.setDelegate(&d);
        c.setSliceBudgetUs(kWholeRead);
        c.splitPacket(stream.left(cut));
        // Nothing is delivered before the unit's last byte has arrived.
        qsizetype complete = 0;
        // Counts the units that lie wholly within the first cut bytes. A cut one byte short of the
        // first unit's end gives 0, and a cut exactly at its end gives 1.
        size_t expected = 0;
        for (const QByteArray &u : units) {
            if (complete + u.size() > cut)
                break;
            complete += u.size();
            ++expected;
        }
        EXPECT_EQ(d.units.size(), expected);
        // The rest of the stream completes the units; the total must match wherever the split
        // fell.
        c.splitPacket(stream.mid(cut));
        expectDelivered(d, units);
    }

    // One byte at a time.
    for (char byte : stream)
        conn.splitPacket(QByteArray(1, byte));
    // This run uses the fixture's connection, fed one byte per call.
    expectDelivered(delegate, units);
}

TEST_F(ZantoTesvoConnectionTest, UnitInThreeChunksIsDeliveredOnceAtItsLastByte)
{
    const QByteArray unit = mixedUnits().at(1);
    // Five bytes do not cover the header, and 35 cover it plus part of the body, so the unit waits
    // through two incomplete states.
    conn.splitPacket(unit.left(5));
    conn.splitPacket(unit.mid(5, 30));
    EXPECT_TRUE(delegate.units.empty());
    conn.splitPacket(unit.mid(35));
    expectDelivered(delegate, {unit});
}

TEST_F(ZantoTesvoConnectionTest, FewerThan26BytesDeliverNothing)
{
    // The length field claims 25, but with only 25 bytes in hand the 26-byte header is not
    // complete, so the bytes are kept and not judged. The same claim with a full header fails in a
    // test below.
    conn.splitPacket(wire::be32(25) + QByteArray(21, 'x'));
    EXPECT_TRUE(delegate.units.empty());
    EXPECT_EQ(conn.recvBufData().size(), 25);
}

TEST_F(ZantoTesvoConnectionTest, TheLongestUnitIsWaitedForAndDelivered)
{
    // 31 is the 26-byte header, the one-byte field and what jsonBody adds before its text, so the
    // unit is exactly 40959 bytes, one under the 40960 refused further down.
    const QByteArray unit40959 = wire::unit(0x20001, wire::u8(0) + wire::jsonBody(QByteArray(40959 - 31, ' ')));
    ASSERT_EQ(unit40959.size(), 40959);
    conn.splitPacket(unit40959.chopped(1));
    EXPECT_TRUE(delegate.units.empty());
    // All but the last byte stay buffered; the unit is not cut short.
    EXPECT_EQ(conn.recvBufData().size(), 40958);
    conn.splitPacket(unit40959.right(1));
    expectDelivered(delegate, {unit40959});
    EXPECT_TRUE(delegate.failures.empty());
}

// A unit whose header or length cannot be right: what came before it is
// delivered, nothing after it, and the stream is given up at once with code
// 15 (the owner connects again), also when the bytes come one at a time.
TEST_F(ZantoTesvoConnectionTest, AUnitThatCannotBeRightLosesTheStreamAtOnce)
{
    const QByteArray before = mixedUnits().at(0);
    const QByteArray after = mixedUnits().at(1);
    const QByteArray chatBody = wire::u8(0) + wire::jsonBody(R"({"msgId":"wrong-length"})");
    const QByteArray piece = wire::shortText("qev1002") + wire::be32(1) + wire::be32(2) + wire::be32(300)
                             + wire::be32(0x20001) + wire::be32(100) + QByteArray(100, 'p');
    // Builds a header that claims any length, command and version, followed by bytes that need not
    // match the claim; the version defaults to 20.
    const auto claiming = [](quint32 length, quint32 command, const QByteArray &afterHeader, quint16 version = 20) {
        return wire::header(length, version, command, wire::sequence(0x70)) + afterHeader;
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a stray byte before a unit", QByteArray(1, '\0') + mixedUnits().at(2)},
        {"length 40,960", claiming(40960, 3, {})},
        {"negative length", QByteArray(9, '\xff') + before},
        {"length 25", claiming(25, 3, {})},
        {"version 0", wire::unit(0x80000003u, {}, wire::sequence(), 0)},
        {"a later version", wire::unit(0x80000003u, {}, wire::sequence(), 21)},
        {"a command never sent to clients", wire::unit(0x20002, chatBody)},
        {"the client's own login", wire::unit(1, wire::u8(2))},
        {"a chat whose length runs past its body", claiming(26 + chatBody.size() + 200, 0x20001, chatBody)},
        {"a chat whose length ends inside its body", claiming(26 + chatBody.size() - 8, 0x20001, chatBody)},
        {"a keep-alive answer that claims a body", claiming(26 + 120, 0x80000003u, {})},
        {"a split piece whose length runs past its slice", claiming(26 + piece.size() + 64, 0x5000, piece)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Complete, valid units follow the bad one, so a reader that went on past the fault would
        // deliver them and fail the check.
        const QByteArray stream = before + c.bytes + after + after;
        // Each case runs once with the whole stream in one call and once byte by byte, so the
        // fault must be found both in a full buffer and while the bytes trickle in.
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(byteByByte ? "byte by byte" : "in one read");
            RecordingDelegate d;
            ZantoTesvoConnection lost;
            lost.setDelegate(&d);
            lost.setSliceBudgetUs(kWholeRead);
            if (byteByByte) {
                for (const char byte : stream)
                    lost.splitPacket(QByteArray(1, byte));
            } else {
                lost.splitPacket(stream);
            }
            expectDelivered(d, {before});
            EXPECT_EQ(d.failures, std::vector<qint32>{ZantoTesvoConnection::StreamUnreadableCode});
            // Giving up also throws away the bytes still buffered.
            EXPECT_TRUE(lost.recvBufData().isEmpty());
            // Until the next connect nothing more is read or reported.
            lost.splitPacket(after);
            EXPECT_EQ(d.units.size(), 1u);
            EXPECT_EQ(d.failures.size(), 1u);
        }
    }
}

// A unit whose length holds (a header follows it) but whose body does not
// fill it is delivered: its reader drops it (a chat is acknowledged as
// failed, so that the server stops sending it). It is judged once the
// next header's first bytes have come.
TEST_F(ZantoTesvoConnectionTest, AUnitWithABadBodyButARightLengthIsDelivered)
{
    const QByteArray next = mixedUnits().at(0);
    // Each header checks out but its body disagrees with itself: a JSON length of 500 over two
    // bytes, two stray bytes after the JSON, an all-ones length field, and command 0x80000001
    // units with two bytes or no bytes of body.
    const QList<QByteArray> units = {
        wire::unit(0x20001, wire::u8(0) + wire::be32(500) + QByteArray("{}")),
        wire::unit(0x20001, wire::u8(0) + wire::jsonBody("{\"a\":1}") + "xx"),
        wire::unit(0x80020001u, wire::u8(0) + wire::be32(quint32(-1))),
        wire::unit(0x80000001u, QByteArray("\0\0", 2)),
        wire::unit(0x80000001u, {}),
    };
    for (const QByteArray &unit : units) {
        SCOPED_TRACE(unit.toHex().toStdString());
        RecordingDelegate d;
        ZantoTesvoConnection c;
        c.setDelegate(&d);
        c.setSliceBudgetUs(kWholeRead);
        c.splitPacket(unit);
        // With no following header yet, the unit is held back rather than delivered.
        EXPECT_TRUE(d.units.empty());
        // Length, version and command of the next header are enough.
        c.splitPacket(next.left(10));
        // Ten bytes of the next header let the earlier unit through, while the next unit waits for
        // the rest of its bytes.
        expectDelivered(d, {unit});
        c.splitPacket(next.mid(10));
        expectDelivered(d, {unit, next});
        EXPECT_TRUE(d.failures.empty());
    }
}

// Over a socket: the stream given up closes the connection, and the close
// is reported once, after the units before it.
TEST_F(ZantoTesvoConnectionTest, ALostStreamClosesTheSocket)
{
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(server, peer));
    const QByteArray before = mixedUnits().at(1);
    const QByteArray body = wire::u8(0) + wire::jsonBody(R"({"msgId":"m2"})");
    // The second unit claims 300 bytes more than its body, so its length runs into the units after
    // it, and the stream is given up after the first unit.
    peer->write(before + wire::header(26 + body.size() + 300, 20, 0x20001, wire::sequence()) + body
                + mixedUnits().at(0) + mixedUnits().at(1));
    peer->flush();
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    EXPECT_EQ(delegate.failures, std::vector<qint32>{ZantoTesvoConnection::StreamUnreadableCode});
    expectDelivered(delegate, {before});
    // Giving up closes the connection but is reported as a failure, not through
    // onConnectionDidDisconnect.
    EXPECT_FALSE(conn.isConnected());
    EXPECT_EQ(delegate.disconnects, 0);
    // The peer reaching UnconnectedState shows the socket was really closed, not just left unread.
    ASSERT_TRUE(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }))
        << "the client kept the connection open";
}

TEST_F(ZantoTesvoConnectionTest, ClosingInsideADeliveryStopsTheRest)
{
    const QList<QByteArray> units = mixedUnits();
    // Disconnecting from inside the first onReceive must end the delivery loop there.
    delegate.onUnit = [this] { conn.disconnect(); };
    conn.splitPacket(units.join());
    EXPECT_EQ(delegate.units.size(), 1u);
    // The disconnect has been reported by the time splitPacket returns.
    EXPECT_EQ(delegate.disconnects, 1);
    EXPECT_TRUE(conn.recvBufData().isEmpty());
}

TEST_F(ZantoTesvoConnectionTest, DeletingInsideADeliveryIsSafe)
{
    RecordingDelegate d;
    // d is declared first, so it outlives the connection and its count can still be read after the
    // reset.
    auto owned = std::make_unique<ZantoTesvoConnection>();
    owned->setDelegate(&d);
    d.onUnit = [&owned] { owned.reset(); };
    owned->splitPacket(mixedUnits().join());
    EXPECT_EQ(d.units.size(), 1u);
}

TEST_F(ZantoTesvoConnectionTest, DisconnectReportsAtOnceEvenWithoutAConnect)
{
    conn.disconnect();
    EXPECT_EQ(delegate.disconnects, 1);
    EXPECT_FALSE(conn.isConnected());
}

TEST_F(ZantoTesvoConnectionTest, InvalidHostOrPortAnswersNoWithoutCallback)
{
    // A null or empty host, port 0 and ports outside 1 to 65535 are refused by the return value
    // alone.
    EXPECT_FALSE(conn.connect(QString(), 9000));
    EXPECT_FALSE(conn.connect(u""_s, 9000));
    EXPECT_FALSE(conn.connect(u"127.0.0.1"_s, 0));
    EXPECT_FALSE(conn.connect(u"127.0.0.1"_s, 70000));
    EXPECT_FALSE(conn.connect(u"127.0.0.1"_s, -1));
    // Runs queued events, so a late failure callback would show up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_EQ(delegate.connects, 0);
}

TEST_F(ZantoTesvoConnectionTest, SendWhileNotConnectedAnswersNo)
{
    ZantoBasePDU keepAlive;
    keepAlive.setM_Cmd(3);
    EXPECT_FALSE(conn.sendPDU(keepAlive));
}

TEST_F(ZantoTesvoConnectionTest, TalksToAServerAndReportsItsClose)
{
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(server, peer));
    EXPECT_TRUE(conn.isConnected());

    // What we send arrives byte for byte.
    ZantoBasePDU keepAlive;
    keepAlive.setM_Cmd(3);
    // With the default sequence, the bytes sent must equal wire::unit(3, {}) exactly.
    keepAlive.setM_Sequence(wire::sequence());
    ASSERT_TRUE(conn.sendPDU(keepAlive));
    // 26 bytes make a whole header-only unit.
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 26; }));
    EXPECT_EQ(peer->readAll(), wire::unit(3, {}));

    // Units written in pieces arrive whole.
    const QByteArray stream = mixedUnits().join();
    // Seven-byte writes cut units and headers at many points, so the socket path must put them
    // back together across reads.
    for (qsizetype i = 0; i < stream.size(); i += 7) {
        peer->write(stream.mid(i, 7));
        peer->flush();
    }
    ASSERT_TRUE(waitUntil([&] { return delegate.units.size() == 4; }));
    expectDelivered(delegate, mixedUnits());

    // The peer closes: a failure with the "no error" code, no disconnect report.
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    EXPECT_EQ(delegate.failures, std::vector<qint32>{5});
    EXPECT_EQ(delegate.disconnects, 0);
    EXPECT_FALSE(conn.isConnected());
}

TEST_F(ZantoTesvoConnectionTest, DisconnectSilencesTheClosedSocket)
{
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(server, peer));

    peer->write(mixedUnits().at(0));
    peer->flush();
    // Data is already on its way when disconnect is called; neither that data nor the later close
    // may reach the delegate.
    conn.disconnect();
    EXPECT_EQ(delegate.disconnects, 1);
    peer->close();
    // A condition that never holds turns waitUntil into a 200 ms wait with the event loop running.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_TRUE(delegate.units.empty());
}

TEST_F(ZantoTesvoConnectionTest, RefusedConnectGivesCode11)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The port is freed at once, so a connect to it finds nothing listening.
    const quint16 port = server.serverPort();
    server.close();
    ASSERT_TRUE(conn.connect(u"127.0.0.1"_s, port));
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    // The refusal arrives as a failure callback after connect has returned true.
    EXPECT_EQ(delegate.failures, std::vector<qint32>{11});
    EXPECT_EQ(delegate.disconnects, 0);
}

TEST_F(ZantoTesvoConnectionTest, ConnectThatHangsTimesOutWithCode5)
{
    // A listener with a full accept queue leaves further connects hanging.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A backlog of 0 and no accept call keep the queue as small as the kernel allows.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const quint16 port = ntohs(addr.sin_port);

    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    fillers.push_back(std::make_unique<QTcpSocket>());
    fillers.back()->connectToHost(QHostAddress::LocalHost, port);
    // The filler takes the queue's place; its connect result is not checked.
    fillers.back()->waitForConnected(1000);

    // A 400 ms connect timeout; the check below allows 50 ms of timer slack.
    conn.setConnectTimeout(400);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(conn.connect(u"127.0.0.1"_s, port));
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty() || delegate.connects > 0; }, 5000));
    ::close(listener);
    // Some kernels still complete the handshake, and then the timeout cannot be tested.
    if (delegate.connects > 0)
        GTEST_SKIP() << "this kernel accepted past the backlog";
    EXPECT_EQ(delegate.failures, std::vector<qint32>{5});
    EXPECT_GE(clock.elapsed(), 350);
}

TEST_F(ZantoTesvoConnectionTest, NewConnectionStartsWithAnEmptyBuffer)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    // The first server sends half a unit and closes.
    ASSERT_TRUE(conn.connect(u"127.0.0.1"_s, server.serverPort()));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    std::unique_ptr<QTcpSocket> first(server.nextPendingConnection());
    ASSERT_TRUE(waitUntil([&] { return delegate.connects == 1; }));
    // Twenty bytes are fewer than a 26-byte header, so they all stay in the buffer.
    first->write(mixedUnits().at(1).left(20));
    first->flush();
    ASSERT_TRUE(waitUntil([&] { return conn.recvBufData().size() == 20; }));
    first->close();
    // The close fails the first connection while its 20 bytes are still buffered.
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));

    // The next connection's first unit is read from its own first byte.
    ASSERT_TRUE(conn.connect(u"127.0.0.1"_s, server.serverPort()));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    std::unique_ptr<QTcpSocket> second(server.nextPendingConnection());
    ASSERT_TRUE(waitUntil([&] { return delegate.connects == 2; }));
    // If the 20 old bytes were kept, this unit would be read as their continuation and not arrive
    // intact.
    const QByteArray result = wire::unit(0x80000001u, wire::u8(0));
    second->write(result);
    second->flush();
    ASSERT_TRUE(waitUntil([&] { return !delegate.units.empty(); }));
    expectDelivered(delegate, {result});
}

TEST_F(ZantoTesvoConnectionTest, ConnectAgainReplacesTheSocketSilently)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(conn.connect(u"127.0.0.1"_s, server.serverPort()));
    ASSERT_TRUE(waitUntil([&] { return delegate.connects == 1; }));
    // Connects again while already connected, to the same listening server.
    ASSERT_TRUE(conn.connect(u"127.0.0.1"_s, server.serverPort()));
    ASSERT_TRUE(waitUntil([&] { return delegate.connects == 2; }));
    // A 100 ms wait gives any report from the first socket time to arrive.
    waitUntil([] { return false; }, 100);
    // The first socket was dropped without reporting its close.
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_EQ(delegate.disconnects, 0);
}

// A backlog is delivered over several turns of the event loop, each slice
// between its brackets, and other work of the loop runs in between.
TEST_F(ZantoTesvoConnectionTest, BacklogIsDeliveredInSlicesWithTheLoopRunningBetween)
{
    QList<QByteArray> backlog;
    // Twenty chat units with sequences 0 to 19, so their order can be checked.
    for (int i = 0; i < 20; ++i)
        backlog.append(wire::unit(0x20001, wire::shortText("qev1002") + wire::jsonBody(R"({"msgId":"m"})"),
                                  wire::sequence(quint8(i))));
    conn.setSliceBudgetUs(1); // one unit per slice
    conn.splitPacket(backlog.join());
    // The first slice runs inside splitPacket; the other nineteen are left for the event loop.
    EXPECT_EQ(delegate.units.size(), 1u);
    EXPECT_EQ(delegate.sliceBegins, 1);
    EXPECT_EQ(delegate.sliceEnds, 1);
    EXPECT_TRUE(conn.hasPendingData());

    QObject context;
    size_t unitsWhenTimerRan = 0;
    // A zero-delay timer queued now runs at a later turn of the loop; a count between 1 and 19
    // when it fires shows the slices give way to other events.
    QTimer::singleShot(0, &context, [&] { unitsWhenTimerRan = delegate.units.size(); });
    ASSERT_TRUE(waitUntil([&] { return delegate.units.size() == 20; }));
    expectDelivered(delegate, backlog);
    EXPECT_GT(unitsWhenTimerRan, 0u);
    EXPECT_LT(unitsWhenTimerRan, 20u);
    // Each unit got its own slice, and every slice was opened and closed once.
    EXPECT_EQ(delegate.sliceBegins, 20);
    EXPECT_EQ(delegate.sliceEnds, 20);
    EXPECT_FALSE(conn.hasPendingData());
}

// A delegate that asks to hold (its store busy for a moment) gets nothing
// while it does, is asked again without more bytes arriving, and then gets
// every unit once, in order.
TEST_F(ZantoTesvoConnectionTest, HeldUnitsAreDeliveredOnceTheDelegateLetsGo)
{
    const QList<QByteArray> units = mixedUnits();
    delegate.hold = true;
    // While the delegate holds, nothing is delivered and no slice is opened.
    conn.splitPacket(units.join());
    EXPECT_TRUE(delegate.units.empty());
    EXPECT_TRUE(conn.hasPendingData());
    // Three questions with no bytes arriving show that the connection asks again on its own from
    // the event loop.
    ASSERT_TRUE(waitUntil([&] { return delegate.holdQuestions >= 3; }));
    EXPECT_TRUE(delegate.units.empty());
    EXPECT_EQ(delegate.sliceBegins, 0);

    delegate.hold = false;
    ASSERT_TRUE(waitUntil([&] { return delegate.units.size() == size_t(units.size()); }));
    expectDelivered(delegate, units);
    EXPECT_FALSE(conn.hasPendingData());
}

// The peer closing behind a backlog: every unit is delivered first, then the
// close is reported.
TEST_F(ZantoTesvoConnectionTest, CloseBehindABacklogIsReportedAfterItsUnits)
{
    // One unit per slice, so the peer's close arrives while most of the backlog is still waiting.
    conn.setSliceBudgetUs(1);
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(server, peer));

    QList<QByteArray> backlog;
    for (int i = 0; i < 50; ++i)
        backlog.append(wire::unit(0x20001, wire::shortText("qev1002") + wire::jsonBody(R"({"msgId":"m"})"),
                                  wire::sequence(quint8(i))));
    peer->write(backlog.join());
    peer->flush();
    // Waits until the data is written, so the close cannot overtake it on the peer's side.
    peer->waitForBytesWritten(3000);
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    // All 50 units were in when the failure came, so the close was reported after the backlog.
    EXPECT_EQ(delegate.unitsAtFailure, 50u);
    expectDelivered(delegate, backlog);
    EXPECT_EQ(delegate.failures, std::vector<qint32>{5});
    EXPECT_FALSE(conn.isConnected());
}

// A backlog of megabytes waits in the kernel, not in our memory: the
// connection reads a little at a time, as its slices take the units.
TEST_F(ZantoTesvoConnectionTest, AMegabyteBacklogIsReadALittleAtATime)
{
    conn.setSliceBudgetUs(1);
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(server, peer));

    QList<QByteArray> backlog;
    for (int i = 0; i < 3000; ++i)
        backlog.append(wire::unit(0x20001, wire::shortText("qev1002") + wire::jsonBody(QByteArray(1000, 'b')),
                                  wire::sequence(quint8(i))));
    qsizetype mostWaiting = 0;
    // Samples the buffered bytes at every delivery; the largest sample must stay under 1 MiB, well
    // below the size of the backlog.
    delegate.onUnit = [&] { mostWaiting = std::max(mostWaiting, conn.recvBufData().size()); };
    peer->write(backlog.join());
    // The 60 s limit leaves room for 3000 slices on a slow machine.
    ASSERT_TRUE(waitUntil([&] { return delegate.units.size() == size_t(backlog.size()); }, 60000));
    expectDelivered(delegate, backlog);
    EXPECT_LT(mostWaiting, 1024 * 1024);
}

// A reset is told apart from an orderly close (code 2, not 5).
TEST_F(ZantoTesvoConnectionTest, ResetByThePeerGivesCode2)
{
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(server, peer));

    // Closing with a zero linger sends a reset instead of a FIN.
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
    // abort closes the socket at once, and with the zero linger the kernel sends the reset.
    peer->abort();
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    EXPECT_EQ(delegate.failures, std::vector<qint32>{2});
}
