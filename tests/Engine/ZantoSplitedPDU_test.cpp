/*
 * Tests how ZantoSplitedPDU encodes and decodes one piece of a large body split across several
 * units. piece() builds pieces with fixed shared fields, and the tests compare them byte for byte
 * with units assembled by the wire helpers. The field order is: addressee, index, count, original
 * length, command, then the 32-character digest for index 0 only, then a 32-bit body length and
 * the slice. Other tests check round trips, that a digest of any length other than 32 is ignored,
 * and that decode refuses units that are cut short or inconsistent.
 */
#include "Engine/ZantoSplitedPDU.h"

#include "ProtocolBytes.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class ZantoSplitedPDUTest : public ZantoTestCase
{
};

// 32 characters, the only digest length the unit takes.
const QString Md5 = u"0123456789abcdef0123456789abcdef"_s;

// Every piece shares the sequence, addressee, original length 20000 and command; only the index,
// count and slice vary.
ZantoSplitedPDU piece(qint32 index, qint32 count, const QByteArray &slice)
{
    ZantoSplitedPDU pdu;
    pdu.setM_Sequence(wire::sequence());
    pdu.setToUserName(u"qev1001"_s);
    pdu.setM_SequenceIndex(index);
    pdu.setM_SplitedNum(count);
    pdu.setM_OriginalLength(20000);
    pdu.setM_OriginalCommand(0x20001);
    pdu.SetOriginalMD5(Md5);
    pdu.setM_Body(slice);
    return pdu;
}

} // namespace

TEST_F(ZantoSplitedPDUTest, FirstPieceCarriesTheDigestOthersDoNot)
{
    const QByteArray slice0(15360, 'a');
    // 15360 plus 4640 makes up the 20000-byte original length.
    const QByteArray slice1(4640, 'b');
    const QByteArray fields = wire::be32(20000) + wire::be32(0x20001);

    ZantoSplitedPDU first = piece(0, 2, slice0);
    QByteArray encoded;
    ASSERT_TRUE(first.encode(encoded));
    // Only index 0 puts the digest between the fixed fields and the body length.
    EXPECT_EQ(encoded, wire::unit(0x5000, wire::shortText("qev1001") + wire::be32(0) + wire::be32(2) + fields
                                              + Md5.toLatin1() + wire::be32(15360) + slice0));

    ZantoSplitedPDU second = piece(1, 2, slice1);
    encoded.clear();
    ASSERT_TRUE(second.encode(encoded));
    EXPECT_EQ(encoded, wire::unit(0x5000, wire::shortText("qev1001") + wire::be32(1) + wire::be32(2) + fields
                                              + wire::be32(4640) + slice1));

    // The empty last piece of a body that is an exact multiple.
    ZantoSplitedPDU last = piece(2, 3, QByteArray());
    encoded.clear();
    ASSERT_TRUE(last.encode(encoded));
    // The unit still ends with a body length of zero and no bytes after it.
    EXPECT_EQ(encoded.right(4), wire::be32(0));
}

TEST_F(ZantoSplitedPDUTest, PiecesReadBack)
{
    for (qint32 index : {0, 1}) {
        SCOPED_TRACE(index);
        ZantoSplitedPDU out = piece(index, 2, QByteArray("slice"));
        QByteArray encoded;
        ASSERT_TRUE(out.encode(encoded));
        ZantoSplitedPDU in;
        ASSERT_TRUE(in.decode(encoded));
        EXPECT_EQ(in.m_Sequence(), wire::sequence());
        // The addressee comes back as raw bytes, not a QString.
        EXPECT_EQ(in.toUserName(), QByteArray("qev1001"));
        EXPECT_EQ(in.m_SequenceIndex(), index);
        EXPECT_EQ(in.m_SplitedNum(), 2);
        EXPECT_EQ(in.m_OriginalLength(), 20000);
        EXPECT_EQ(in.m_OriginalCommand(), 0x20001);
        EXPECT_EQ(in.m_Body(), QByteArray("slice"));
        // The body length is read back from the unit: 5 for this slice.
        EXPECT_EQ(in.m_BodyLength(), 5u);
        // Only index 0 carries a digest, so only that piece is checked for one.
        if (index == 0)
            EXPECT_EQ(in.GetOriginalMD5(), Md5);
    }
}

TEST_F(ZantoSplitedPDUTest, DigestOfTheWrongLengthIsNotTaken)
{
    ZantoSplitedPDU pdu;
    pdu.SetOriginalMD5(Md5);
    // Neither 31 nor 33 characters replaces the digest already set.
    pdu.SetOriginalMD5(Md5.left(31));
    pdu.SetOriginalMD5(Md5 + u"0"_s);
    EXPECT_EQ(pdu.GetOriginalMD5(), Md5);
}

TEST_F(ZantoSplitedPDUTest, InconsistentPiecesAreRefused)
{
    const QByteArray addressee = wire::shortText("qev1001");
    // Builds the index, count, original length and command fields; the command is always 0x20001.
    auto fields = [](qint32 index, qint32 count, qint32 length) {
        return wire::be32(quint32(index)) + wire::be32(quint32(count)) + wire::be32(quint32(length)) + wire::be32(0x20001);
    };
    struct Case
    {
        const char *name;
        QByteArray afterHeader;
    };
    // Each case breaks one rule. The body length runs past the unit's end, or 0xFFFFFFFF reads as
    // negative. The digest is cut short at index 0. The index is not below the count. The count is
    // zero. The index or original length is negative. The fields stop after the first word.
    const Case cases[] = {
        {"body length past the end", addressee + fields(1, 2, 10) + wire::be32(100) + "abc"},
        {"negative body length", addressee + fields(1, 2, 10) + wire::be32(0xFFFFFFFFu)},
        {"digest cut", addressee + fields(0, 2, 10) + "0123456789"},
        {"index beyond the count", addressee + fields(2, 2, 10) + wire::be32(0)},
        {"no pieces", addressee + fields(0, 0, 10) + Md5.toLatin1() + wire::be32(0)},
        {"negative index", addressee + fields(-1, 2, 10) + wire::be32(0)},
        {"negative original length", addressee + fields(1, 2, -1) + wire::be32(0)},
        {"fields cut", addressee + wire::be32(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray unit = wire::unit(0x5000, c.afterHeader);
        // Decoded from its own array, exactly the size of the unit.
        const QByteArray exact(unit.constData(), unit.size());
        ZantoSplitedPDU pdu;
        EXPECT_FALSE(pdu.decode(exact));
    }
}
