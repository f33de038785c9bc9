#pragma once

#include <QtCore/QByteArray>
#include <QtCore/qglobal.h>

// Command codes of the message-server and entry-server units. The values are
// unsigned 32-bit: the answer codes have the top bit set.
enum ZantoTesvoCommand : quint32 {
    ZantoTesvoCommandLogin = 1,
    ZantoTesvoCommandLoginResp = 0x80000001u,
    ZantoTesvoCommandQuit = 2,
    ZantoTesvoCommandQuitResp = 0x80000002u,
    ZantoTesvoCommandActive = 3,
    ZantoTesvoCommandActiveResp = 0x80000003u,
    ZantoTesvoCommandFindEntry = 0x10,
    ZantoTesvoCommandFindEntryResp = 0x80000010u,
    ZantoTesvoCommandLoginReady = 0x1401,
    ZantoTesvoCommandMessage = 0x20001,
    ZantoTesvoCommandMessageResp = 0x80020001u,
    ZantoTesvoCommandSplited = 0x5000,
};

// The decoded 26-byte unit header, in host byte order, passed with every
// received unit. (A leading underscore and capital is reserved in C++, hence
// the name without it.)
struct ZantoTesvoHeader
{
    qint32 length = 0;
    qint16 version = 0;
    quint32 command = 0;
    QByteArray sequence; // the 16 raw bytes as received
};

// Sizes every layer of the protocol agrees on.
namespace ZantoTesvo {
constexpr int HeaderLength = 26;
constexpr int SequenceLength = 16;
// A whole unit, header included, must stay below this; larger messages travel
// as split pieces.
constexpr int MaxUnitLength = 40960;
} // namespace ZantoTesvo
