#pragma once

#include "Engine/ZantoTesvoHeader.h"

#include <QtCore/QByteArray>

// The owner of a ZantoTesvoConnection (the entry-server client or the socket
// client). All calls come on the thread that drives the connection.
class ZantoTesvoConnectionDelegate
{
public:
    virtual ~ZantoTesvoConnectionDelegate() = default;

    // The TCP connection is up.
    virtual void onConnectionDidConnect() = 0;
    // The connection was closed by ZantoTesvoConnection::disconnect().
    virtual void onConnectionDidDisconnect() = 0;
    // A connect did not start, or the socket closed by itself (see the codes
    // in ZantoTesvoConnection).
    virtual void onConnectionDidConnectFail(qint32 code) = 0;
    // One whole unit, its decoded header and the bytes after the header.
    virtual void onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body) = 0;
    // Brackets around the units of one slice (see ZantoTesvoConnection): the
    // end is where work gathered over the slice is done.
    virtual void onReceiveSliceBegin() {}
    virtual void onReceiveSliceEnd() {}
    // Asked before each slice: true holds the received units for a moment
    // (the connection asks again shortly).
    virtual bool holdReceiving() { return false; }
};
