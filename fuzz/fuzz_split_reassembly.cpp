// Split reassembly over a sequence of pieces. The input gives a body, the
// piece size and a plan: pieces are cut as a sender cuts them, pass through
// the wire codec, and are delivered in the plan's order with the plan's
// damage. With byte 0 = 0xff the rest is a stream of raw pieces instead
// (u16 length + unit bytes), as a hostile peer would send them.
//
// Checks: the reassembly never holds more than its limit; whatever it hands
// back is exactly the header plus the body that was split; an undamaged
// in-order delivery always gives the unit back.

#include "Engine/ZantoBasePDU.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoSplitedReassembly.h"
#include "Engine/ZantoTesvoHeader.h"

#include <QtCore/QList>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkHolds(const ZantoSplitedReassembly &r)
{
    check(r.bodySize() >= 0 && r.bodySize() <= ZantoSplitedReassembly::MaxOriginalLength);
}

// Through the wire: encoded and decoded again, as the receiver sees it.
bool overTheWire(const ZantoSplitedPDU &piece, ZantoSplitedPDU &received)
{
    ZantoSplitedPDU copy = piece;
    QByteArray bytes;
    if (!copy.encode(bytes))
        return false;
    return received.decode(bytes);
}

int rawStream(const uint8_t *data, size_t size)
{
    ZantoSplitedReassembly r;
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t n = qFromBigEndian<quint16>(data + at);
        at += 2;
        if (at + n > size)
            break;
        ZantoSplitedPDU piece;
        if (piece.decode(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(n)))) {
            const QByteArray whole = r.add(piece);
            if (!whole.isEmpty()) {
                check(whole.size() >= ZantoTesvo::HeaderLength);
                check(qFromBigEndian<qint32>(whole.constData()) == whole.size());
            }
        }
        checkHolds(r);
        at += n;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    if (data[0] == 0xff)
        return rawStream(data, size);

    const qsizetype pieceSize = 1 + data[0];
    const size_t opCount = data[1] % 24;
    const size_t opBytes = std::min(size - 2, opCount * 2);
    const uint8_t *ops = data + 2;
    const QByteArray body(reinterpret_cast<const char *>(data + 2 + opBytes), qsizetype(size - 2 - opBytes));

    const qint32 count = qint32(body.size() / pieceSize) + 1;
    const QByteArray sequence = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QList<ZantoSplitedPDU> pieces;
    for (qint32 index = 0; index < count; ++index) {
        ZantoSplitedPDU piece;
        piece.setM_Sequence(sequence);
        piece.setToUserName(QStringLiteral("qev1002"));
        piece.setM_SplitedNum(count);
        piece.setM_OriginalLength(qint32(body.size()));
        piece.setM_OriginalCommand(qint32(ZantoTesvoCommandMessage));
        piece.SetOriginalMD5(ZantoBasePDU::md5(body.constData(), body.size()));
        piece.setM_SequenceIndex(index);
        piece.setM_Body(body.mid(qsizetype(index) * pieceSize, pieceSize));
        ZantoSplitedPDU received;
        check(overTheWire(piece, received));
        pieces.append(received);
    }

    // The rebuilt unit: the header, an empty addressee, the split body.
    const auto expectWhole = [&body](const QByteArray &whole) {
        check(whole.size() == ZantoTesvo::HeaderLength + 1 + body.size());
        check(qFromBigEndian<qint32>(whole.constData()) == whole.size());
        check(qFromBigEndian<quint32>(whole.constData() + 6) == ZantoTesvoCommandMessage);
        check(whole.at(ZantoTesvo::HeaderLength) == 0);
        check(whole.mid(ZantoTesvo::HeaderLength + 1) == body);
    };

    ZantoSplitedReassembly r;
    if (opCount == 0) {
        // Undamaged and in order: the unit comes back at the last piece.
        for (qint32 i = 0; i < count; ++i) {
            const QByteArray whole = r.add(pieces[i]);
            check(whole.isEmpty() == (i != count - 1));
            if (!whole.isEmpty())
                expectWhole(whole);
            checkHolds(r);
        }
        return 0;
    }

    // The plan: each op delivers a piece, possibly damaged.
    for (size_t k = 0; k < opBytes / 2; ++k) {
        const uint8_t kind = ops[2 * k] % 5;
        const qint32 index = qint32(ops[2 * k + 1]) % count;
        ZantoSplitedPDU piece = pieces[index];
        switch (kind) {
        case 0: // as sent
            break;
        case 1: { // one byte of the slice changed
            QByteArray slice = piece.m_Body();
            if (!slice.isEmpty())
                slice[qsizetype(ops[2 * k]) % slice.size()] ^= 0x5a;
            piece.setM_Body(slice);
            break;
        }
        case 2: // another unit's sequence
            piece.setM_Sequence(QByteArray(16, char(ops[2 * k])));
            break;
        case 3: // a wrong count
            piece.setM_SplitedNum(count + 1 + ops[2 * k] % 3);
            break;
        case 4: // a slice longer than the piece
            piece.setM_Body(piece.m_Body() + QByteArray(1 + ops[2 * k] % 64, 'x'));
            break;
        }
        const QByteArray whole = r.add(piece);
        if (!whole.isEmpty())
            expectWhole(whole); // whatever completes is the body that was split
        checkHolds(r);
    }
    return 0;
}
