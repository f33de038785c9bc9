#pragma once

#include "Engine/ZantoBasePDU.h"

// One piece of a unit too large to send whole (command 20480). The header
// sequence is the whole unit's; the addressee carries the sender's id. Body:
// index, piece count, original length, original command, (piece 0 only) the
// 32 MD5 digits of the original bytes, then the slice with its length.
class ZantoSplitedPDU : public ZantoBasePDU
{
public:
    static constexpr qsizetype Md5Length = 32;

    ZantoSplitedPDU();

    bool encode(QByteArray &buffer) override;
    // False for a piece whose fields run past the unit or contradict each
    // other (negative lengths, no pieces, an index outside the count).
    bool decode(const QByteArray &data) override;

    // Taken only when its UTF-8 form is exactly 32 bytes.
    void SetOriginalMD5(const QString &md5);
    QString GetOriginalMD5() const;

    qint32 m_SequenceIndex() const { return m_sequenceIndex; }
    void setM_SequenceIndex(qint32 index) { m_sequenceIndex = index; }
    qint32 m_SplitedNum() const { return m_splitedNum; }
    void setM_SplitedNum(qint32 count) { m_splitedNum = count; }
    qint32 m_OriginalLength() const { return m_originalLength; }
    void setM_OriginalLength(qint32 length) { m_originalLength = length; }
    qint32 m_OriginalCommand() const { return m_originalCommand; }
    void setM_OriginalCommand(qint32 command) { m_originalCommand = command; }
    quint64 m_BodyLength() const { return m_bodyLength; }
    QByteArray m_Body() const { return m_body; }
    void setM_Body(const QByteArray &body);

private:
    qint32 m_sequenceIndex = 0;
    qint32 m_splitedNum = 0;
    qint32 m_originalLength = 0;
    qint32 m_originalCommand = 0;
    QByteArray m_originalMD5;
    quint64 m_bodyLength = 0;
    QByteArray m_body;
};
