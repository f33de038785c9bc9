#include "Engine/ZantoTesvoConnection.h"

#include "Core/ZantoLog.h"
#include "Engine/ZantoBasePDU.h"
#include "Engine/ZantoTesvoConnectionDelegate.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace {

QString pointerText(const void *p)
{
    return QString::number(quintptr(p), 16);
}

} // namespace

void ZantoTesvoConnection::SocketDeleter::operator()(QTcpSocket *socket) const
{
    if (!socket)
        return;
    // The socket may be inside one of its own signals: cut it off and let
    // the event loop delete it.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

ZantoTesvoConnection::ZantoTesvoConnection()
    : m_context(std::make_unique<QObject>())
{
    m_connectTimer = new QTimer(m_context.get());
    m_connectTimer->setSingleShot(true);
    QObject::connect(m_connectTimer, &QTimer::timeout, m_context.get(), [this] {
        if (m_socket && !m_isConnected)
            onSocketFailed(u"Socket operation timed out"_s, 5);
    });
}

ZantoTesvoConnection::~ZantoTesvoConnection()
{
    m_socket.reset();
}

bool ZantoTesvoConnection::connect(const QString &host, qint32 port)
{
    if (host.isEmpty() || port <= 0 || port > 65535) {
        ZLOG_ERROR(u"无效的host=%1,port=%2"_s.arg(host.isNull() ? u"(null)"_s : host).arg(port));
        return false;
    }
    ZLOG_DEBUG(u"Socket服务器连接开始 host=%1 port=%2"_s.arg(host).arg(port));

    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        ZLOG_DEBUG(u"在已连接或者接受连接时尝试连接首先断开连接."_s);
    dropSocket();
    m_isConnected = false;
    // Bytes left from an earlier connection must never prefix this one.
    resetBuffer();

    m_socket.reset(new QTcpSocket);
    QTcpSocket *socket = m_socket.get();
    QObject *ctx = m_context.get();
    QObject::connect(socket, &QTcpSocket::connected, ctx, [this, socket] {
        if (socket == m_socket.get())
            onSocketConnected();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, ctx, [this, socket] {
        if (socket == m_socket.get())
            onSocketReadyRead();
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, ctx, [this, socket](QAbstractSocket::SocketError error) {
        if (socket == m_socket.get())
            onSocketFailed(socket->errorString(), errorCode(error, socket->errorString()));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, ctx, [this, socket] {
        if (socket == m_socket.get())
            onSocketFailed(u"the peer closed the connection"_s, 5);
    });

    m_connectTimer->start(m_connectTimeoutMs);
    socket->connectToHost(host, quint16(port));
    if (socket == m_socket.get() && socket->state() == QAbstractSocket::UnconnectedState
        && socket->error() == QAbstractSocket::UnknownSocketError) {
        // Nothing started and nothing reported.
        m_connectTimer->stop();
        dropSocket();
        if (m_delegate)
            m_delegate->onConnectionDidConnectFail(14);
        return false;
    }
    return true;
}

void ZantoTesvoConnection::disconnect()
{
    ZLOG_DEBUG(u"Socket服务器连接断开成功"_s);
    m_isConnected = false;
    m_connectTimer->stop();
    dropSocket();
    resetBuffer();
    if (m_delegate)
        m_delegate->onConnectionDidDisconnect();
}

bool ZantoTesvoConnection::sendPDU(ZantoBasePDU &pdu)
{
    QByteArray buffer;
    if (!pdu.encode(buffer))
        return false;
    if (!m_isConnected || !m_socket)
        return false;
    return m_socket->write(buffer) == buffer.size();
}

void ZantoTesvoConnection::splitPacket(const QByteArray &data)
{
    if (m_recvOffset == m_recvBuf.size()) {
        m_recvBuf = data;
        m_recvOffset = 0;
    } else {
        m_recvBuf.append(data);
    }
    const quint64 generation = m_generation;
    QPointer<QObject> alive(m_context.get());

    while (m_recvBuf.size() - m_recvOffset >= ZantoTesvo::HeaderLength) {
        const char *start = m_recvBuf.constData() + m_recvOffset;
        const qint32 length = qFromBigEndian<qint32>(start);
        if (length >= ZantoTesvo::MaxUnitLength || length < ZantoTesvo::HeaderLength) {
            // Not at a unit boundary: look again one byte further.
            ++m_recvOffset;
            continue;
        }
        if (m_recvBuf.size() - m_recvOffset < length)
            break;

        const QByteArray unit(start, length);
        m_recvOffset += length;
        ZantoTesvoHeader header;
        header.length = length;
        header.version = qFromBigEndian<qint16>(unit.constData() + 4);
        header.command = qFromBigEndian<quint32>(unit.constData() + 6);
        header.sequence = unit.mid(10, ZantoTesvo::SequenceLength);
        if (m_delegate)
            m_delegate->onReceive(unit, header, unit.sliced(ZantoTesvo::HeaderLength));
        // The owner may have closed (the buffer is gone) or destroyed us.
        if (!alive || generation != m_generation)
            return;
    }

    // Keep only what is still unread.
    if (m_recvOffset > 0) {
        m_recvBuf.remove(0, m_recvOffset);
        m_recvOffset = 0;
    }
}

QByteArray ZantoTesvoConnection::recvBufData() const
{
    return m_recvBuf.sliced(m_recvOffset);
}

void ZantoTesvoConnection::setRecvBufData(const QByteArray &data)
{
    m_recvBuf = data;
    m_recvOffset = 0;
}

qint32 ZantoTesvoConnection::errorCode(QAbstractSocket::SocketError error, const QString &errorString)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 11;
    case QAbstractSocket::NetworkError:
        // Qt reports these system errors as one kind; its text tells them
        // apart.
        if (errorString.contains(u"unreachable"_s, Qt::CaseInsensitive))
            return 1;
        if (errorString.contains(u"reset"_s, Qt::CaseInsensitive))
            return 2;
        if (errorString.contains(u"timed out"_s, Qt::CaseInsensitive))
            return 9;
        return 5;
    default:
        return 5;
    }
}

void ZantoTesvoConnection::onSocketConnected()
{
    m_connectTimer->stop();
    m_isConnected = true;
    QTcpSocket *socket = m_socket.get();
    ZLOG_DEBUG(u"Socket服务器连接成功 host=%1 port=%2 socket=0X%3"_s.arg(socket->peerName())
                   .arg(socket->peerPort())
                   .arg(pointerText(socket)));
    if (m_delegate)
        m_delegate->onConnectionDidConnect();
}

void ZantoTesvoConnection::onSocketReadyRead()
{
    const QByteArray chunk = m_socket->readAll();
    if (!chunk.isEmpty())
        splitPacket(chunk);
}

void ZantoTesvoConnection::onSocketFailed(const QString &errorText, qint32 code)
{
    QPointer<QObject> alive(m_context.get());
    const QTcpSocket *socket = m_socket.get();
    // Bytes that arrived before the close still count.
    if (m_socket && m_socket->bytesAvailable() > 0) {
        const quint64 generation = m_generation;
        splitPacket(m_socket->readAll());
        if (!alive || generation != m_generation || socket != m_socket.get())
            return;
    }
    m_isConnected = false;
    m_connectTimer->stop();
    ZLOG_DEBUG(u"Socket服务器连接出错断开:%1 socket=0X%2"_s.arg(errorText, pointerText(socket)));
    dropSocket();
    if (m_delegate)
        m_delegate->onConnectionDidConnectFail(code);
}

void ZantoTesvoConnection::dropSocket()
{
    m_socket.reset();
}

void ZantoTesvoConnection::resetBuffer()
{
    m_recvBuf.clear();
    m_recvOffset = 0;
    ++m_generation;
}
