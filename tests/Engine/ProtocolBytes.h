#pragma once

// Hand-built unit bytes for the protocol tests, written from the wire tables
// (not with the codec under test).

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <initializer_list>

namespace wire {

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

inline QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

inline QByteArray u8(quint8 v)
{
    return QByteArray(1, char(v));
}

// A recognisable sequence: 16 bytes first, first+1, ...
inline QByteArray sequence(quint8 first = 0xA0)
{
    QByteArray s;
    for (int i = 0; i < 16; ++i)
        s.append(char(first + i));
    return s;
}

inline QByteArray shortText(const QByteArray &bytes)
{
    return u8(quint8(bytes.size())) + bytes;
}

// Header with the given length field.
inline QByteArray header(quint32 length, quint16 version, quint32 command, const QByteArray &seq)
{
    return be32(length) + be16(version) + be32(command) + seq;
}

// A whole unit: header with the right length, then what follows it.
inline QByteArray unit(quint32 command, const QByteArray &afterHeader, const QByteArray &seq = sequence(),
                       quint16 version = 20)
{
    return header(quint32(26 + afterHeader.size()), version, command, seq) + afterHeader;
}

inline QByteArray jsonBody(const QByteArray &json)
{
    return be32(quint32(json.size())) + json;
}

} // namespace wire
