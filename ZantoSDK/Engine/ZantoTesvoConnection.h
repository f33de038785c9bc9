#pragma once

#include "Engine/ZantoTesvoHeader.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QAbstractSocket>

#include <memory>

class QTcpSocket;
class QTimer;
class ZantoBasePDU;
class ZantoTesvoConnectionDelegate;

// One TCP connection to the entry server or the message server: opens and
// closes the socket, writes encoded units, and cuts the received stream into
// whole units by the header's length field. A fresh socket is used for every
// connect; the connection lives on the GUI thread and is used from it only.
//
// Failure codes passed to onConnectionDidConnectFail():
//   1 network unreachable, 2 connection reset, 9 connect timed out (system),
//   11 refused, 5 anything else (peer closed, our own connect timeout),
//   14 the socket refused to start connecting.
class ZantoTesvoConnection
{
public:
    static constexpr int DefaultConnectTimeoutMs = 15000;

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
    // The stream splitter, run on every chunk of received bytes.
    void splitPacket(const QByteArray &data);

    bool isConnected() const { return m_isConnected; }
    void setIsConnected(bool connected) { m_isConnected = connected; }
    ZantoTesvoConnectionDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZantoTesvoConnectionDelegate *delegate) { m_delegate = delegate; }
    QTcpSocket *socket() const { return m_socket.get(); }
    // Bytes of an incomplete unit waiting for the rest.
    QByteArray recvBufData() const;
    void setRecvBufData(const QByteArray &data);

    int connectTimeout() const { return m_connectTimeoutMs; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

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

    std::unique_ptr<QObject> m_context; // receiver of socket and timer signals
    std::unique_ptr<QTcpSocket, SocketDeleter> m_socket;
    QTimer *m_connectTimer = nullptr; // child of m_context
    ZantoTesvoConnectionDelegate *m_delegate = nullptr;
    QByteArray m_recvBuf;
    qsizetype m_recvOffset = 0; // bytes at the front of m_recvBuf already consumed
    quint64 m_generation = 0;   // bumped whenever the buffer is reset
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    bool m_isConnected = false;
};
