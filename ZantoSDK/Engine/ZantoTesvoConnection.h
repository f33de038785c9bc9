#pragma once

#include "Engine/ZantoTesvoHeader.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QAbstractSocket>

#include <memory>

class QTcpSocket;
class QThread;
class QTimer;
class ZantoBasePDU;
class ZantoTesvoConnectionDelegate;

// One TCP connection to the entry server or the message server: opens and
// closes the socket, writes encoded units, and cuts the received stream into
// whole units by the header's length field. A fresh socket is used for every
// connect; the connection lives on the GUI thread and is used from it only.
//
// A unit is taken only when what it carries agrees with its length
// (ZantoTesvoFraming). One that cannot be right means the stream is misread
// from there on: nothing after it is delivered, the socket is closed and the
// owner hears of it at once as a failure with code 15, so that it connects
// again; what the server did not hear acknowledged it sends again.
//
// Received units are handed over in slices: one turn of the event loop
// delivers the whole units that fit in the slice budget (the delegate's work
// at the end of the slice included, estimated from earlier slices) and
// leaves the rest for the next turn, so that a backlog never holds the
// thread for long. A close by the peer is reported once the units that
// arrived before it are delivered.
//
// Failure codes passed to onConnectionDidConnectFail():
//   1 network unreachable, 2 connection reset, 9 connect timed out (system),
//   11 refused, 5 anything else (peer closed, our own connect timeout),
//   14 the socket refused to start connecting, 15 the received stream
//   cannot be read as units.
class ZantoTesvoConnection
{
public:
    static constexpr qint32 StreamUnreadableCode = 15;
    static constexpr int DefaultConnectTimeoutMs = 15000;
    static constexpr int DefaultSliceBudgetUs = 4000;
    // How soon a slice held by the delegate is tried again.
    static constexpr int HoldIntervalMs = 1;
    // Reading from the socket pauses while this many received bytes wait,
    // and takes at most this many at a time: the buffer stays small and is
    // reused, so that a backlog never copies megabytes in one turn.
    static constexpr qsizetype MaxPendingBytes = 256 * 1024;

    ZantoTesvoConnection();
    ~ZantoTesvoConnection();
    ZantoTesvoConnection(const ZantoTesvoConnection &) = delete;
    ZantoTesvoConnection &operator=(const ZantoTesvoConnection &) = delete;

    // Starts connecting; true only means the attempt started. A null or empty
    // host, or a port outside 1..65535, answers false without a callback.
    bool connect(const QString &host, qint32 port);
    // Closes at once and reports onConnectionDidDisconnect() before returning;
    // the closed socket reports nothing more.
    void disconnect();
    // Encodes the unit and queues it for writing. False when not connected or
    // when the unit cannot be encoded.
    bool sendPDU(ZantoBasePDU &pdu);
    // The stream splitter, run on every chunk of received bytes: delivers a
    // first slice at once when none is under way, the rest in later turns.
    void splitPacket(const QByteArray &data);
    // Whether whole or partial units wait in the buffer.
    bool hasPendingData() const { return m_recvBuf.size() > m_recvOffset; }
    // Whether more units are at hand: a whole one (or one that loses the
    // stream) in the buffer, or received bytes the socket has not handed
    // over yet.
    bool moreUnitsWaiting() const;
    // The delegate stopped holding receiving: a slice it held is delivered
    // at the loop's next turn rather than at the next try.
    void resumeHeld();
    int sliceBudgetUs() const { return m_sliceBudgetUs; }
    void setSliceBudgetUs(int us) { m_sliceBudgetUs = qMax(1, us); }

    bool isConnected() const { return m_isConnected; }
    // A socket connecting or connected, or a close not yet reported behind
    // the units still to deliver: something a disconnect() ends.
    bool isOpen() const { return m_socket != nullptr || m_failPending; }
    void setIsConnected(bool connected) { m_isConnected = connected; }
    ZantoTesvoConnectionDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZantoTesvoConnectionDelegate *delegate) { m_delegate = delegate; }
    QTcpSocket *socket() const { return m_socket.get(); }
    // Bytes of an incomplete unit waiting for the rest.
    QByteArray recvBufData() const;
    void setRecvBufData(const QByteArray &data);

    int connectTimeout() const { return m_connectTimeoutMs; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

    // Moves the connection's timers and socket signals to `thread` (its
    // owner was created elsewhere); call from the thread it lives on.
    void moveToThread(QThread *thread);
    QThread *thread() const;

    // Maps a socket error to the failure code above.
    static qint32 errorCode(QAbstractSocket::SocketError error, const QString &errorString);

private:
    struct SocketDeleter
    {
        void operator()(QTcpSocket *socket) const;
    };

    void onSocketConnected();
    void onSocketFailed(const QString &errorText, qint32 code);
    void onSocketReadyRead();
    void dropSocket();
    void resetBuffer();
    // The stream cannot be read from the buffer's front on: everything left
    // goes, and the socket is closed with StreamUnreadableCode.
    void loseStream(const QString &reason);
    void pullFromSocket(bool all);
    void deliverSlice();
    // Whether the unit at the buffer's front can be handled now (taken, or
    // found to lose the stream) rather than waiting for more bytes.
    bool frontDecided() const;

    std::unique_ptr<QObject> m_context; // receiver of socket and timer signals
    std::unique_ptr<QTcpSocket, SocketDeleter> m_socket;
    QTimer *m_connectTimer = nullptr; // child of m_context
    QTimer *m_sliceTimer = nullptr;   // child of m_context; the next slice
    ZantoTesvoConnectionDelegate *m_delegate = nullptr;
    QByteArray m_recvBuf;
    qsizetype m_recvOffset = 0; // bytes at the front of m_recvBuf already consumed
    quint64 m_generation = 0;   // bumped whenever the buffer is reset
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    int m_sliceBudgetUs = DefaultSliceBudgetUs;
    double m_endCostPerUnitUs = 50; // the delegate's slice-end work per unit, learned
    bool m_delivering = false;
    bool m_failPending = false; // the socket closed; reported once the buffer is delivered
    bool m_streamLost = false;  // until the next connect, received bytes are dropped
    bool m_peerReset = false;   // the current socket was reset by the peer
    qint32 m_failCode = 0;
    QString m_failText;
    bool m_isConnected = false;
};
