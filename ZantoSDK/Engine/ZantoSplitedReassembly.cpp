/*
 * Collects split pieces into one buffer and keeps a copy of piece 0 as the reference for sequence,
 * count, original length, command and digest. When the last piece arrives, the length and MD5 are
 * checked and the bytes are wrapped in a new base header that carries the original command. Each
 * failure resets, and so does a completed unit, so the next piece 0 starts from empty.
 */
#include "Engine/ZantoSplitedReassembly.h"

#include "Core/ZantoLog.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoTesvoHeader.h"

using namespace Qt::Literals::StringLiterals;

ZantoSplitedReassembly::ZantoSplitedReassembly() = default;
ZantoSplitedReassembly::~ZantoSplitedReassembly() = default;

void ZantoSplitedReassembly::reset()
{
    m_lastIndex = -1;
    m_body.clear();
    m_first.reset();
}

QByteArray ZantoSplitedReassembly::add(const ZantoSplitedPDU &pdu)
{
    // A unit of any other command is ignored, and the unit in progress is left as it is.
    if (pdu.m_Cmd() != ZantoTesvoCommandSplited)
        return {};
    const qint32 index = pdu.m_SequenceIndex();
    if (index == 0) {
        // A first piece always starts over: the unit in progress is lost
        // anyway, and this one must not be lost with it.
        reset();
        if (pdu.m_OriginalLength() > MaxOriginalLength || quint32(pdu.m_OriginalCommand()) == ZantoTesvoCommandSplited) {
            ZLOG_WARN(u"分割消息声明的长度或命令无效，已丢弃"_s);
            return {};
        }
        m_first = std::make_unique<ZantoSplitedPDU>(pdu);
    }
    // The expected index is advanced before it is compared. After a reset it is -1, so piece 0
    // matches 0. Pieces 0, 1, 3 expect 2 at the third and reset. A later piece with no first piece
    // held finds no reference and resets.
    ++m_lastIndex;
    const ZantoSplitedPDU *first = m_first.get();
    if (index != m_lastIndex || !first || pdu.m_Sequence() != first->m_Sequence()
        || pdu.m_SplitedNum() != first->m_SplitedNum()) {
        reset();
        return {};
    }
    m_body.append(pdu.m_Body());
    // The running total is checked on every piece, so a stream that outgrows its announced length
    // stops before its last piece.
    if (m_body.size() > first->m_OriginalLength()) {
        reset();
        return {};
    }
    if (index != first->m_SplitedNum() - 1)
        return {};

    const QString md5 = ZantoBasePDU::md5(m_body.constData(), m_body.size());
    if (m_body.size() != first->m_OriginalLength() || md5 != first->GetOriginalMD5()) {
        reset();
        return {};
    }
    // The header is encoded first and the joined body is appended after it, under the sequence of
    // the pieces.
    ZantoBasePDU whole;
    whole.setM_Sequence(pdu.m_Sequence());
    whole.setM_Cmd(quint32(first->m_OriginalCommand()));
    QByteArray buffer;
    whole.encode(buffer);
    whole.appendData(m_body, buffer);
    whole.encodeFinish(buffer);
    reset();
    return buffer;
}
