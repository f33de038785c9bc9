#pragma once

#include "Engine/ZantoTesvoHeader.h"

#include <QtCore/QByteArray>

// What the socket client reports to the session service. Every callback has
// an empty default: an event the delegate does not override is dropped.
class ZantoTesvoClientDelegate
{
public:
    virtual ~ZantoTesvoClientDelegate() = default;

    // The connection to the message server is up and the login unit is sent.
    virtual void onConnect() {}
    // The connection was closed by ZantoTesvoClient::disconnect().
    virtual void onDisconnect() {}
    // Every received unit except the login result, quit, quit answer,
    // keep-alive and keep-alive answer.
    virtual void onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body)
    {
        Q_UNUSED(data);
        Q_UNUSED(header);
        Q_UNUSED(body);
    }
    // Brackets around the units of one slice of received units: work gathered
    // over the slice (storing, acknowledging, notifying) is done at its end.
    virtual void onReceiveSliceBegin() {}
    virtual void onReceiveSliceEnd() {}
    // Asked before each slice: true holds the received units for a moment.
    virtual bool holdReceiving() { return false; }
    // A login result other than 8 and 9 (0 = logged in).
    virtual void onLoginRsp(qint32 result) { Q_UNUSED(result); }
    // The server's quit reason, and 1 for a login result 8.
    virtual void onQuit(qint32 reason) { Q_UNUSED(reason); }
    // A connection to the message server that had been up was closed by the
    // peer or the network (not by disconnect()); the client reconnects by
    // itself, but the session is not logged in any more.
    virtual void onConnectionLost(qint32 code) { Q_UNUSED(code); }
    // The message server could not be found or reached (a lookup or connect
    // that failed before any connection was up); the client retries.
    virtual void onConnectFailed(qint32 code) { Q_UNUSED(code); }
};
