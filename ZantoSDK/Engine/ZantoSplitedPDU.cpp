/*
 * Encodes and decodes one split piece after the base unit's header, with the fields in a fixed
 * order: index, count, original length, original command, the digest on piece 0 only, then the
 * slice length and slice. Decoding reads into locals and assigns the members only once every field
 * has passed its checks, so a failed decode leaves the piece as it was.
 */
#include "Engine/ZantoSplitedPDU.h"

ZantoSplitedPDU::ZantoSplitedPDU()
    : m_originalMD5(Md5Length, '\0')
{
    setM_Cmd(ZantoTesvoCommandSplited);
}

bool ZantoSplitedPDU::encode(QByteArray &buffer)
{
    if (!ZantoBasePDU::encode(buffer))
        return false;
    appendint(m_sequenceIndex, buffer);
    appendint(m_splitedNum, buffer);
    appendint(m_originalLength, buffer);
    appendint(m_originalCommand, buffer);
    // Only piece 0 carries the digest; decode() reads it under the same condition, so both sides
    // must agree on this rule.
    if (m_sequenceIndex == 0)
        appendData(m_originalMD5, buffer);
    appendint(qint32(m_body.size()), buffer);
    appendData(m_body, buffer);
    encodeFinish(buffer);
    return encodeSucceeded();
}

bool ZantoSplitedPDU::decode(const QByteArray &data)
{
    if (!ZantoBasePDU::decode(data))
        return false;
    const qint32 index = decodeintFrom(data);
    const qint32 count = decodeintFrom(data);
    const qint32 originalLength = decodeintFrom(data);
    const qint32 originalCommand = decodeintFrom(data);
    if (decodeFailed() || index < 0 || count < 1 || index >= count || originalLength < 0)
        return false;
    // A later piece carries no digest and keeps the one it already holds.
    QByteArray md5 = m_originalMD5;
    if (index == 0) {
        md5 = decodeDataFrom(data, Md5Length);
        if (decodeFailed())
            return false;
    }
    const qint32 bodyLength = decodeintFrom(data);
    if (decodeFailed() || bodyLength < 0)
        return false;
    QByteArray body = decodeDataFrom(data, bodyLength);
    if (decodeFailed())
        return false;
    m_sequenceIndex = index;
    m_splitedNum = count;
    m_originalLength = originalLength;
    m_originalCommand = originalCommand;
    m_originalMD5 = md5;
    // bodyLength was checked to be non-negative, so widening it to quint64 keeps its value.
    m_bodyLength = quint64(bodyLength);
    m_body = body;
    return true;
}

void ZantoSplitedPDU::SetOriginalMD5(const QString &md5)
{
    const QByteArray bytes = md5.toUtf8();
    // A string of any other byte length leaves the stored digest unchanged.
    if (bytes.size() == Md5Length)
        m_originalMD5 = bytes;
}

QString ZantoSplitedPDU::GetOriginalMD5() const
{
    return QString::fromUtf8(m_originalMD5);
}

void ZantoSplitedPDU::setM_Body(const QByteArray &body)
{
    m_body = body;
    m_bodyLength = quint64(body.size());
}
