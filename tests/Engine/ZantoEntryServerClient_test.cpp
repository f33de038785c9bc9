/*
 * Tests the entry-server lookup client from connect to delegate report. Each test calls connect
 * with a host, a port and a user name, and the client sends a signed lookup request. The outcome
 * reaches a recording delegate either as a found host and port or as a failure code. The fixture
 * gives one client one delegate in SetUp, and settle waits for the first report and then a little
 * longer so that a second report would be caught. The servers used are a local platform whose
 * entry server is steered by MessageServerControl commands, a port with no listener, and a bare
 * QTcpServer whose replies are written byte by byte.
 */
#include "Engine/ZantoEntryServerClient.h"
#include "Engine/ZantoEntryServerClientDelegate.h"
#include "Engine/ZantoTesvoConnection.h"

#include "MessageServerControl.h"
#include "ProtocolBytes.h"
#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps every callback in arrival order, so a test can check which report came and that only one
// came.
class RecordingEntryDelegate : public ZantoEntryServerClientDelegate
{
public:
    void onFindRealHost(const QString &realHost, qint32 realPort) override
    {
        found.push_back({realHost, realPort});
    }
    void onFindRealHostDidFail(qint32 code) override { failures.push_back(code); }

    std::vector<std::pair<QString, qint32>> found;
    std::vector<qint32> failures;
    // Successes and failures counted together; settle waits for this to become nonzero.
    size_t reports() const { return found.size() + failures.size(); }
};

class ZantoEntryServerClientTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        client.setDelegate(&delegate);
    }

    // Waits for the lookup's report and a little longer, so a second report
    // would be seen.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return delegate.reports() > 0; }, 5000));
        // A predicate that never holds makes waitUntil just run events for 150 ms, and its result
        // is ignored.
        waitUntil([] { return false; }, 150);
    }

    // Declared before client, so it is built first and destroyed last; the client is given its
    // address in SetUp and never outlives it.
    RecordingEntryDelegate delegate;
    ZantoEntryServerClient client;
};

} // namespace

TEST_F(ZantoEntryServerClientTest, LookupAgainstThePlatform)
{
    LocalPlatform platform;
    ASSERT_TRUE(platform.start());
    MessageServerControl control(platform);

    ASSERT_TRUE(client.connect(u"127.0.0.1"_s, platform.entryPort(), u"qev1001"_s));
    settle();
    ASSERT_EQ(delegate.found.size(), 1u);
    EXPECT_TRUE(delegate.failures.empty());
    // The entry server answers with the platform's message port on loopback, and realHost keeps
    // the host from this successful lookup.
    EXPECT_EQ(delegate.found[0].first, u"127.0.0.1"_s);
    EXPECT_EQ(delegate.found[0].second, platform.messagePort());
    EXPECT_EQ(client.realHost(), u"127.0.0.1"_s);
    // The platform counts one lookup and no rejected signature, so the request's signature was
    // accepted.
    EXPECT_EQ(control.entryStat(u"lookups"_s), 1);
    EXPECT_EQ(control.entryStat(u"badSign"_s), 0);

    // A second lookup whose answer cannot be decoded reports -1, although
    // the first one succeeded.
    for (const QString &mode : {u"bad"_s, u"fail"_s}) {
        SCOPED_TRACE(qPrintable(mode));
        ASSERT_TRUE(control.ok(u"entry "_s + mode));
        // Resetting the recorder between lookups makes each expectation cover only the newest
        // connect.
        delegate = {};
        ASSERT_TRUE(client.connect(u"127.0.0.1"_s, platform.entryPort(), u"qev1001"_s));
        settle();
        EXPECT_EQ(delegate.failures, std::vector<qint32>{-1});
        EXPECT_TRUE(delegate.found.empty());
    }

    // The entry server closes without answering: the connection's code.
    ASSERT_TRUE(control.ok(u"entry close"_s));
    delegate = {};
    ASSERT_TRUE(client.connect(u"127.0.0.1"_s, platform.entryPort(), u"qev1001"_s));
    settle();
    EXPECT_EQ(delegate.failures, std::vector<qint32>{5});

    // An answer with port 0 counts as none.
    ASSERT_TRUE(control.ok(u"entry ok"_s));
    // The earlier "entry ok" ends the close mode, and this sets the host:port the entry server
    // answers with.
    ASSERT_TRUE(control.ok(u"entry-target 127.0.0.1:0"_s));
    delegate = {};
    ASSERT_TRUE(client.connect(u"127.0.0.1"_s, platform.entryPort(), u"qev1001"_s));
    settle();
    EXPECT_EQ(delegate.failures, std::vector<qint32>{-1});
}

TEST_F(ZantoEntryServerClientTest, SignatureWithOtherConstantsIsRefused)
{
    LocalPlatform platform;
    // With this variable changed, the platform checks signatures against other constants, so it
    // counts one bad signature and the client hears -1.
    platform.setEnvironment(u"ZANTO_AUTHID_KEY3"_s, u"notourkey3"_s);
    ASSERT_TRUE(platform.start());
    MessageServerControl control(platform);

    ASSERT_TRUE(client.connect(u"127.0.0.1"_s, platform.entryPort(), u"qev1001"_s));
    settle();
    EXPECT_EQ(delegate.failures, std::vector<qint32>{-1});
    EXPECT_EQ(control.entryStat(u"badSign"_s), 1);
}

TEST_F(ZantoEntryServerClientTest, RefusedConnectionReportsItsCodeOnce)
{
    // Listening and then closing leaves a local port with no listener, so the connect below is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    ASSERT_TRUE(client.connect(u"127.0.0.1"_s, port, u"qev1001"_s));
    settle();
    // The extra wait in settle shows the refusal is reported once, not again when the socket
    // closes.
    EXPECT_EQ(delegate.failures, std::vector<qint32>{11});
    EXPECT_TRUE(delegate.found.empty());

    // A connect that cannot start answers NO.
    delegate = {};
    EXPECT_FALSE(client.connect(QString(), 9000, u"qev1001"_s));
    EXPECT_EQ(delegate.reports(), 0u);
}

TEST_F(ZantoEntryServerClientTest, UnitsOfOtherCommandsChangeNothing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(client.connect(u"127.0.0.1"_s, server.serverPort(), u"qev1001"_s));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // The request arrives: header, signature, user name, time.
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 26 + 33 + 8 + 14; }));
    const QByteArray request = peer->readAll();
    EXPECT_EQ(request.size(), 81);
    // Header bytes 6 to 9 carry the command, 16, big-endian.
    EXPECT_EQ(request.mid(6, 4), wire::be32(16));
    EXPECT_EQ(request.mid(26 + 33, 8), wire::shortText("qev1001"));
    const QString stamp = QString::fromLatin1(request.right(14));
    // The signature begins one byte past the header, after its length byte, and must equal
    // userSign of the user name and the time taken from the request's last 14 bytes.
    EXPECT_EQ(QString::fromLatin1(request.mid(27, 32)), ZantoEntryServerClient::userSign(u"qev1001"_s, stamp));

    // Command 3 with an empty body, then command 0x80000001 with one zero byte: neither is the
    // lookup answer, so nothing is reported and the connection stays open.
    peer->write(wire::unit(3, {}) + wire::unit(0x80000001u, wire::u8(0)));
    peer->flush();
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(delegate.reports(), 0u);
    EXPECT_TRUE(client.conn()->isConnected());

    peer->write(wire::unit(0x80000010u, wire::u8(0) + wire::shortText("10.1.2.3:7000")));
    peer->flush();
    settle();
    ASSERT_EQ(delegate.found.size(), 1u);
    EXPECT_EQ(delegate.found[0], std::make_pair(u"10.1.2.3"_s, 7000));
    EXPECT_FALSE(client.conn()->isConnected());
}
