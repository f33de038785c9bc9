/*
 * Tests the shared header codec: a 26-byte header (length, version, command and a 16-byte
 * sequence), then a one-byte-length addressee field whose presence depends on command, version and
 * ignoreToUserName. Encoding is compared with wire helper bytes. Decoding must refuse data whose
 * declared length disagrees with its size. The primitive readers and writers are checked for
 * big-endian order, cursor movement and the decodeFailed flag. The decode range reports the
 * position after the last read and that read's size.
 */
#include "Engine/ZantoBasePDU.h"

#include "ProtocolBytes.h"
#include "support/TestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace {

class ZantoBasePDUTest : public ZantoTestCase
{
};

// A base unit with a fixed sequence, so encoded headers can be compared byte for byte.
ZantoBasePDU unitWith(quint32 command, qint16 version = 20)
{
    ZantoBasePDU pdu;
    pdu.setM_Cmd(command);
    pdu.setM_Version(version);
    pdu.setM_Sequence(wire::sequence());
    return pdu;
}

} // namespace

TEST_F(ZantoBasePDUTest, NewUnitHasCommandZeroVersion20AndItsOwnSequence)
{
    const QRegularExpression hex32(u"^[0-9a-f]{32}$"_s);
    QSet<QString> seen;
    // A thousand fresh units must all have distinct sequences; the set catches any repeat.
    for (int i = 0; i < 1000; ++i) {
        ZantoBasePDU pdu;
        EXPECT_EQ(pdu.m_Cmd(), 0u);
        EXPECT_EQ(pdu.m_Version(), 20);
        EXPECT_EQ(pdu.m_Sequence().size(), 16);
        EXPECT_EQ(pdu.m_decodeRange().location, 0u);
        const QString id = pdu.sequence();
        ASSERT_TRUE(hex32.match(id).hasMatch()) << qPrintable(id);
        EXPECT_EQ(pdu.sequence(), id); // the same text every time
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000);

    ZantoBasePDU pdu;
    pdu.setM_Sequence(wire::sequence(0x00));
    // sequence() is the lowercase hex of the 16 header bytes, here 0x00 through 0x0F.
    EXPECT_EQ(pdu.sequence(), u"000102030405060708090a0b0c0d0e0f"_s);
}

TEST_F(ZantoBasePDUTest, AddresseeFieldPresenceFollowsCommandAndVersion)
{
    struct Case
    {
        quint32 command;
        qint16 version;
        bool present;
    };
    // The rows sit on either side of each boundary: commands 256 and 257, the same pair with the
    // top bit set, command 0 against 0x80000000, and versions 19, 20, 21 and a negative one.
    const Case cases[] = {
        {0, 20, true},
        {1, 20, false},
        {3, 20, false},
        {16, 20, false},
        {256, 20, false},
        {257, 20, true},
        {0x1401, 20, true},
        {0x5000, 20, true},
        {0x20001, 20, true},
        {0x7FFFFFFF, 20, true},
        {0x80000000u, 20, false},
        {0x80000001u, 20, false},
        {0x80000010u, 20, false},
        {0x80000100u, 20, false},
        {0x80000101u, 20, true},
        {0x80020001u, 20, true},
        {0xFFFFFFFFu, 20, true},
        {0x20001, 19, false},
        {0, 19, false},
        {0x20001, -1, false},
        {0x20001, 21, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "command 0x" << c.command << std::dec << " version " << c.version);
        ZantoBasePDU pdu = unitWith(c.command, c.version);
        EXPECT_EQ(pdu.isAppCommandAndVersion2(c.command, c.version), c.present);

        // Writing: the header, then one zero byte exactly when the field is present.
        QByteArray encoded;
        ASSERT_TRUE(pdu.encode(encoded));
        pdu.encodeFinish(encoded);
        // Present means length 27, the header plus one zero byte for the empty addressee; absent
        // means exactly 26.
        const QByteArray expected = c.present
            ? wire::header(27, quint16(c.version), c.command, wire::sequence()) + wire::u8(0)
            : wire::header(26, quint16(c.version), c.command, wire::sequence());
        EXPECT_EQ(encoded.toHex(), expected.toHex());

        // Reading applies the same rule to the command and version just read.
        ZantoBasePDU decoded;
        ASSERT_TRUE(decoded.decode(expected));
        EXPECT_EQ(decoded.m_Cmd(), c.command);
        EXPECT_EQ(decoded.m_Version(), c.version);
        EXPECT_EQ(decoded.m_Sequence(), wire::sequence());
        // After a full decode the cursor sits at the end of the unit.
        EXPECT_EQ(decoded.m_decodeRange().location, quint64(expected.size()));

        // ignoreToUserName suppresses the field whatever the command.
        ZantoBasePDU ignoring = unitWith(c.command, c.version);
        ignoring.setIgnoreToUserName(true);
        EXPECT_FALSE(ignoring.isAppCommandAndVersion2(c.command, c.version));
        QByteArray bare;
        ASSERT_TRUE(ignoring.encode(bare));
        EXPECT_EQ(bare.size(), 26);
    }
}

TEST_F(ZantoBasePDUTest, KeepAliveIsExactly26Bytes)
{
    ZantoBasePDU pdu = unitWith(3);
    QByteArray encoded;
    ASSERT_TRUE(pdu.encode(encoded));
    // Length 26 (0x1a), version 20 (0x14), command 3, then the sequence: a unit with no addressee
    // field and no body.
    EXPECT_EQ(encoded.toHex(), (QByteArray::fromHex("0000001a" "0014" "00000003") + wire::sequence()).toHex());
}

TEST_F(ZantoBasePDUTest, AddresseeIsWrittenWithItsUtf8Length)
{
    ZantoBasePDU pdu = unitWith(0x20001);
    pdu.setToUserName(u"ab"_s);
    QByteArray encoded;
    ASSERT_TRUE(pdu.encode(encoded));
    pdu.encodeFinish(encoded);
    // Length 29 is the 26 header bytes, the length byte 2 and the two letters.
    EXPECT_EQ(encoded.toHex(), (wire::header(29, 20, 0x20001, wire::sequence()) + "\x02" "ab").toHex());

    // Three characters, nine bytes.
    pdu.setToUserName(u"中文字"_s);
    encoded.clear();
    ASSERT_TRUE(pdu.encode(encoded));
    // The byte at offset 26 is the addressee's length, counted in UTF-8 bytes, not characters.
    EXPECT_EQ(quint8(encoded.at(26)), 9);
    EXPECT_EQ(encoded.mid(27), u"中文字"_s.toUtf8());

    // A text that UTF-8 cannot carry loses the unpaired surrogate only.
    pdu.setToUserName(u"a"_s + QChar(0xD800) + u"b"_s);
    EXPECT_EQ(pdu.toUserName(), QByteArray("ab"));

    // Cleared: the empty field and nothing else.
    pdu.setToUserName(QString());
    // A null text is kept as a null byte array yet still encodes as a single zero length byte.
    EXPECT_TRUE(pdu.toUserName().isNull());
    encoded.clear();
    ASSERT_TRUE(pdu.encode(encoded));
    EXPECT_EQ(encoded.size(), 27);
    EXPECT_EQ(encoded.at(26), '\0');
}

TEST_F(ZantoBasePDUTest, DecodeReadsTheAddressee)
{
    const QByteArray data = wire::unit(0x20001, wire::shortText("qev1001") + "body");
    ZantoBasePDU pdu;
    ASSERT_TRUE(pdu.decode(data));
    EXPECT_EQ(pdu.toUserName(), QByteArray("qev1001"));
    // The length byte and seven letters end at 34; the last read, the name itself, was 7 bytes
    // long.
    EXPECT_EQ(pdu.m_decodeRange().location, 26u + 8u);
    EXPECT_EQ(pdu.m_decodeRange().length, 7u);
}

TEST_F(ZantoBasePDUTest, TextOver255BytesIsRefusedInsteadOfCorruptingTheUnit)
{
    ZantoBasePDU pdu = unitWith(0x20001);
    // 255 is the largest length one byte can hold.
    pdu.setToUserName(QString(255, u'x'));
    QByteArray encoded;
    EXPECT_TRUE(pdu.encode(encoded));

    pdu.setToUserName(QString(256, u'x'));
    encoded.clear();
    // A 256-byte name makes encode fail instead of writing a wrapped length byte.
    EXPECT_FALSE(pdu.encode(encoded));

    ZantoBasePDU other;
    QByteArray buffer;
    EXPECT_TRUE(other.appendString(QString(85, u'中'), buffer)); // 255 bytes
    EXPECT_EQ(buffer.size(), 256);
    buffer.clear();
    // 86 such characters are 258 bytes; the refused append leaves the buffer untouched.
    EXPECT_FALSE(other.appendString(QString(86, u'中'), buffer));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST_F(ZantoBasePDUTest, DecodeRefusesDataWhoseLengthFieldLies)
{
    // good is 27 bytes: the header plus the empty addressee for a command that needs one.
    const QByteArray good = wire::unit(0x20001, wire::u8(0));
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    // Each row breaks one rule: too short for a header, bytes beyond or short of the declared
    // length, a length of 40 for 27 bytes, a length field of all ones, a needed addressee missing,
    // or an addressee length of 5 with only 2 bytes left.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"three bytes", good.left(3)},
        {"header cut in the sequence", good.left(20)},
        {"one byte longer than its length", good + 'x'},
        {"one byte shorter than its length", good.chopped(1)},
        {"length field says more", wire::header(40, 20, 0x20001, wire::sequence()) + wire::u8(0)},
        {"negative length", wire::header(0xFFFFFFFFu, 20, 3, wire::sequence())},
        {"addressee missing", wire::unit(0x20001, QByteArray())},
        {"addressee longer than the unit", wire::unit(0x20001, wire::u8(5) + "ab")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy without spare capacity, so a read past the end would be
        // caught by the sanitizers.
        const QByteArray exact(c.data.constData(), c.data.size());
        ZantoBasePDU pdu;
        EXPECT_FALSE(pdu.decode(exact));
    }
    ZantoBasePDU pdu;
    EXPECT_TRUE(pdu.decode(good));
}

TEST_F(ZantoBasePDUTest, PrimitivesReadAtTheCursorAndStopAtTheEnd)
{
    // Layout: short -2, int 0x80000001, byte 0x7f, a string of length 3, then one stray byte, 12
    // bytes in all.
    const QByteArray data = QByteArray::fromHex("fffe" "80000001" "7f" "03616263" "02");
    ZantoBasePDU pdu;
    EXPECT_EQ(pdu.decodeshortFrom(data), qint16(-2));
    EXPECT_EQ(pdu.decodeintFrom(data), qint32(0x80000001u));
    // After the short and the int the cursor is at 2 + 4 = 6, and the last read was 4 bytes.
    EXPECT_EQ(pdu.m_decodeRange().location, 6u);
    EXPECT_EQ(pdu.m_decodeRange().length, 4u);
    EXPECT_EQ(pdu.decodeByteFrom(data), 0x7f);
    EXPECT_EQ(pdu.decodeStringFrom(data), u"abc"_s);
    EXPECT_FALSE(pdu.decodeFailed());

    // One byte left: a 4-byte read gets nothing and marks the failure.
    EXPECT_EQ(pdu.decodeintFrom(data), 0);
    EXPECT_TRUE(pdu.decodeFailed());
    EXPECT_EQ(pdu.m_decodeRange().location, 11u);

    ZantoBasePDU other;
    char sink[8] = {};
    // Asking for 20 bytes of a 12-byte buffer fails; a negative size fails too.
    EXPECT_FALSE(other.decodeBytesFrom(data, sink, 20));
    ZantoBasePDU third;
    EXPECT_TRUE(third.decodeDataFrom(data, -1).isEmpty());
    EXPECT_TRUE(third.decodeFailed());

    // A string whose length byte promises more than there is.
    ZantoBasePDU fourth;
    EXPECT_TRUE(fourth.decodeStringFrom(QByteArray::fromHex("0561")).isEmpty());
    EXPECT_TRUE(fourth.decodeFailed());
}

TEST_F(ZantoBasePDUTest, WritersAreBigEndian)
{
    ZantoBasePDU pdu;
    QByteArray buffer;
    pdu.appendshort(0x1234, buffer);
    pdu.appendint(qint32(0x89ABCDEFu), buffer);
    pdu.appendByte(0x1FF & 0xFF, buffer);
    pdu.appendBytes("xy", 2, buffer);
    pdu.appendData("z", buffer);
    // Each value appears most significant byte first, and the raw bytes follow unchanged.
    EXPECT_EQ(buffer.toHex(), QByteArray("123489abcdefff78797a"));
    EXPECT_EQ(ZantoBasePDU::convertShort(0x1234), qToBigEndian<qint16>(0x1234));
    EXPECT_EQ(ZantoBasePDU::convertInt(0x12345678), qToBigEndian<qint32>(0x12345678));

    QByteArray unit = QByteArray(4, 'x') + "123456";
    // encodeFinish overwrites the first four bytes with the buffer's total size, 4 + 6 = 10.
    pdu.encodeFinish(unit);
    EXPECT_EQ(unit.left(4).toHex(), QByteArray("0000000a"));
}

TEST_F(ZantoBasePDUTest, Md5IsLowercaseHex)
{
    // Digests are lowercase hex, and the byte overload must match the string overload.
    EXPECT_EQ(ZantoBasePDU::md5(u"abc"_s), u"900150983cd24fb0d6963f7d28e17f72"_s);
    EXPECT_EQ(ZantoBasePDU::md5("abc", 3), u"900150983cd24fb0d6963f7d28e17f72"_s);
    EXPECT_EQ(ZantoBasePDU::md5(u""_s), u"d41d8cd98f00b204e9800998ecf8427e"_s);
    // A null text gives a null result, while an empty one still has a digest.
    EXPECT_TRUE(ZantoBasePDU::md5(QString()).isNull());
    EXPECT_EQ(ZantoBasePDU::md5(u"ab"_s), u"187ef4436122d1cc2f40dc2b92f0eba0"_s);
}
