#pragma once

#include <QtCore/QString>
#include <QtCore/qglobal.h>

// Where the received stream's next unit ends, judged from the bytes at a
// unit boundary. A length field alone cannot be trusted: one that is wrong
// but plausible would swallow the units after it and leave the stream
// misread from then on. So a unit is taken only when what it carries agrees
// with its length:
//  - the header's length lies within the limits, its version is one of the
//    protocol's (up to this client's), its command one the client is sent;
//  - the unit's own fields (the addressee, a JSON body's length, a split
//    piece's lengths, the fixed bodies) end exactly at its length;
//  - where they do not, the bytes at the one end or the other must read as
//    the next unit's header: at the fields' end, a header there means the
//    length field lied (the stream is lost); at the length's end, one there
//    means only the body is bad (the unit is taken, and its reader drops it).
// Only bytes that have arrived are judged: a verdict that needs more waits
// for them, so that how the stream is cut into reads never changes it.
class ZantoTesvoFraming
{
public:
    enum class Verdict {
        Unit,    // a whole unit of `length` bytes is at hand
        Wait,    // more bytes are needed to decide
        Lost,    // the stream cannot be read from here on (`reason` says why)
    };
    struct Frame
    {
        Verdict verdict = Verdict::Wait;
        qint32 length = 0;
        QString reason;
    };

    // The first bytes of a header that tell whether one can start here:
    // length, version and command.
    static constexpr int HeadLength = 10;

    // The unit at the start of `data` (`available` bytes of the stream).
    static Frame frameAt(const char *data, qsizetype available);
    // Why a header cannot start at `data` (HeadLength bytes); empty when one
    // can.
    static QString headProblem(const char *data);
};
