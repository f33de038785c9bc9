#pragma once

#include <QtCore/QByteArray>

#include <memory>

class ZantoSplitedPDU;

// Rebuilds a unit that arrived as split pieces. Pieces must come in order
// from index 0 with the first piece's sequence and count; a new first piece
// starts over. The pieces' bytes may not exceed the announced length (at
// most MaxOriginalLength), and the whole must match the announced length
// and MD5. Anything else drops the unit in progress.
class ZantoSplitedReassembly
{
public:
    static constexpr qint32 MaxOriginalLength = 4 * 1024 * 1024;

    ZantoSplitedReassembly();
    ~ZantoSplitedReassembly();
    ZantoSplitedReassembly(const ZantoSplitedReassembly &) = delete;
    ZantoSplitedReassembly &operator=(const ZantoSplitedReassembly &) = delete;

    // The rebuilt unit (header and body) when `piece` completes one that
    // passes its checks; empty otherwise.
    QByteArray add(const ZantoSplitedPDU &piece);
    void reset();

    qint32 lastIndex() const { return m_lastIndex; }
    qsizetype bodySize() const { return m_body.size(); }

private:
    qint32 m_lastIndex = -1;
    QByteArray m_body;
    std::unique_ptr<ZantoSplitedPDU> m_first;
};
