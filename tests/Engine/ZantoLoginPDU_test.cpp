/*
 * Tests the byte layout of the login unit with command 1: one byte, then the token, name,
 * 14-character time and extra info, each text as a length byte followed by its bytes. Time text of
 * any other form leaves zeros, and a text too long for its length byte makes encode fail.
 */
#include "Engine/ZantoLoginPDU.h"

#include "ProtocolBytes.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class ZantoLoginPDUTest : public ZantoTestCase
{
};

const QString DeviceId = u"0123456789abcdef0123456789abcdef"_s;

// Builds a login for one user: the token is ZantoBasePDU::md5 of the user id, and the extra info
// joins the id and DeviceId with bars.
ZantoLoginPDU loginFor(const QString &userId)
{
    ZantoLoginPDU pdu;
    pdu.setM_Sequence(wire::sequence());
    pdu.setM_Token(ZantoBasePDU::md5(userId));
    pdu.setM_Name(userId);
    pdu.setExtInfo(u"0%1|%2|0"_s.arg(userId, DeviceId));
    return pdu;
}

} // namespace

TEST_F(ZantoLoginPDUTest, EncodesEveryFieldInWireOrder)
{
    ZantoLoginPDU pdu = loginFor(u"ab"_s);
    pdu.setTimestamp(u"20240131235959"_s);
    QByteArray encoded;
    ASSERT_TRUE(pdu.encode(encoded));

    const QByteArray ext = "0ab|" + DeviceId.toLatin1() + "|0";
    const QByteArray body = wire::u8(2) + wire::shortText("187ef4436122d1cc2f40dc2b92f0eba0") + wire::shortText("ab")
        + "20240131235959" + wire::shortText(ext);
    const QByteArray expected = wire::unit(1, body);
    // 26 header bytes + 1 + 33 token + 3 name + 14 time + 1 length byte + 38 extra info = 116.
    EXPECT_EQ(expected.size(), 116);
    EXPECT_EQ(encoded.toHex(), expected.toHex());
    // The byte after the time is the extra info's length: "0ab|" 4, DeviceId 32 and "|0" 2, 38 in
    // all.
    EXPECT_EQ(quint8(encoded.at(26 + 1 + 33 + 3 + 14)), 38);
}

TEST_F(ZantoLoginPDUTest, TimeTextOfTheWrongLengthLeavesZeros)
{
    // Too short, too long, and fourteen characters that are not all digits.
    for (const QString &bad : {u""_s, u"2024013123595"_s, u"202401312359590"_s, u"2024013123595é"_s}) {
        SCOPED_TRACE(qPrintable(bad));
        ZantoLoginPDU pdu = loginFor(u"ab"_s);
        pdu.setTimestamp(bad);
        QByteArray encoded;
        ASSERT_TRUE(pdu.encode(encoded));
        // The time starts at byte 63, past the header, the leading byte, the token and the name.
        EXPECT_EQ(encoded.mid(26 + 1 + 33 + 3, 14), QByteArray(14, '\0'));
    }
    // A later bad text keeps the earlier good one.
    ZantoLoginPDU pdu = loginFor(u"ab"_s);
    pdu.setTimestamp(u"20240131235959"_s);
    // A rejected text leaves the stored time as it was.
    pdu.setTimestamp(u"x"_s);
    EXPECT_EQ(pdu.timestamp(), QByteArray("20240131235959"));
}

TEST_F(ZantoLoginPDUTest, CurrentTimeTextIsFourteenDigits)
{
    ZantoLoginPDU pdu = loginFor(u"qev1001"_s);
    pdu.setTimestamp(QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s));
    EXPECT_EQ(pdu.timestamp().size(), 14);
    EXPECT_NE(pdu.timestamp(), QByteArray(14, '\0'));
}

TEST_F(ZantoLoginPDUTest, OverlongFieldsRefuseToEncode)
{
    // 256 characters do not fit the one-byte length, whose largest value is 255, so encode
    // refuses; the 300-character extra info below fails the same way.
    ZantoLoginPDU longName = loginFor(QString(256, u'u'));
    QByteArray encoded;
    EXPECT_FALSE(longName.encode(encoded));

    ZantoLoginPDU longExt = loginFor(u"ab"_s);
    longExt.setExtInfo(QString(300, u'e'));
    encoded.clear();
    EXPECT_FALSE(longExt.encode(encoded));
}
