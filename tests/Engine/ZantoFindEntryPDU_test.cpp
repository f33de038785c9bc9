/*
 * Tests the lookup request and its answer byte by byte. The request puts a signature, a user name
 * and a 14-character time into a unit with command 16. userSign builds the signature as a hex MD5
 * digest. The answer unit, command 0x80000010, decodes to a host and port only when its result
 * byte is 0 and its text is one host:port pair whose port fits in 16 bits.
 */
#include "Engine/ZantoEntryServerClient.h"
#include "Engine/ZantoFindEntryPDU.h"
#include "Engine/ZantoFindEntryRespPDU.h"

#include "ProtocolBytes.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>

using namespace Qt::Literals::StringLiterals;

namespace {

class ZantoFindEntryPDUTest : public ZantoTestCase
{
};

} // namespace

TEST_F(ZantoFindEntryPDUTest, EncodesSignatureUserAndTime)
{
    ZantoFindEntryPDU pdu;
    pdu.setM_Sequence(wire::sequence());
    const QString sign = u"0123456789abcdef0123456789abcdef"_s;
    pdu.setUserSign(sign);
    pdu.setUserName(u"张三"_s);
    pdu.setTimestamp(u"20240101080000"_s);
    QByteArray encoded;
    ASSERT_TRUE(pdu.encode(encoded));
    // Signature and name go as short texts, the name as its UTF-8 bytes, while the time goes as
    // its 14 raw characters with no length byte.
    const QByteArray body = wire::shortText(sign.toLatin1()) + wire::shortText(u"张三"_s.toUtf8()) + "20240101080000";
    EXPECT_EQ(encoded.toHex(), wire::unit(16, body).toHex());

    ZantoFindEntryPDU noTime;
    // A time that is not 14 characters is not kept, so the last 14 bytes encode as zeros.
    noTime.setTimestamp(u"2024"_s);
    encoded.clear();
    ASSERT_TRUE(noTime.encode(encoded));
    EXPECT_EQ(encoded.right(14), QByteArray(14, '\0'));
}

TEST_F(ZantoFindEntryPDUTest, SignatureInterleavesTheSharedConstants)
{
    // The user name and the time each appear twice, set between the four constants, and the digest
    // is compared as lowercase hex.
    const QByteArray text = "zantoauth1" "qev1001" "zantoauth2" "qev1001" "20240101080000" "zantoauth3"
                            "20240101080000" "zantoauth4";
    const QByteArray expected = QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    EXPECT_EQ(ZantoEntryServerClient::userSign(u"qev1001"_s, u"20240101080000"_s).toLatin1(), expected);
}

TEST_F(ZantoFindEntryPDUTest, ResultDecodesOnlyAFoundHostAndPort)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        bool ok;
        QString host;
        qint32 port;
    };
    const Case cases[] = {
        {"found", wire::u8(0) + wire::shortText("192.168.1.20:9000"), true, u"192.168.1.20"_s, 9000},
        {"host name", wire::u8(0) + wire::shortText("msg.example.org:65535"), true, u"msg.example.org"_s, 65535},
        {"port 0 decodes (the client treats it as no answer)", wire::u8(0) + wire::shortText("10.0.0.1:0"), true,
         u"10.0.0.1"_s, 0},
        {"result 1", wire::u8(1) + wire::shortText("192.168.1.20:9000"), false, {}, 0},
        {"two colons", wire::u8(0) + wire::shortText("192.168.1.20:9000:1"), false, {}, 0},
        {"no colon", wire::u8(0) + wire::shortText("192.168.1.20"), false, {}, 0},
        {"port beyond 16 bits", wire::u8(0) + wire::shortText("10.0.0.1:70000"), false, {}, 0},
        {"negative port", wire::u8(0) + wire::shortText("10.0.0.1:-5"), false, {}, 0},
        {"port not a number", wire::u8(0) + wire::shortText("10.0.0.1:http"), false, {}, 0},
        {"text cut short", wire::u8(0) + wire::u8(20) + "10.0.0.1:9", false, {}, 0},
        {"no text", wire::u8(0), false, {}, 0},
        {"empty body", QByteArray(), false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoFindEntryRespPDU pdu;
        EXPECT_EQ(pdu.decode(wire::unit(0x80000010u, c.body)), c.ok);
        if (c.ok) {
            EXPECT_EQ(pdu.getServerAddress(), c.host);
            EXPECT_EQ(pdu.getServerPort(), c.port);
        }
    }
}
