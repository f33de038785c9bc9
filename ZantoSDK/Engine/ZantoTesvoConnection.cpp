#include "Engine/ZantoTesvoConnection.h"

#include "Core/ZantoLog.h"
#include "Engine/ZantoBasePDU.h"
#include "Engine/ZantoTesvoConnectionDelegate.h"
#include "Engine/internal/ZantoTesvoFraming.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <functional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

QString pointerText(const void *p)
{
    return QString::number(quintptr(p), 16);
}

// Qt reports a connection reset by the peer as an ordinary close. This
// looks at the socket just before Qt reads it (without taking anything from
// it): a connection already closed by the kernel, not half-closed by a FIN,
// was reset.
class ResetProbe : public QObject
{
public:
    ResetProbe(qintptr descriptor, std::function<void()> onReset, QObject *parent)
        : QObject(parent)
        , m_descriptor(descriptor)
        , m_onReset(std::move(onReset))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct && m_onReset) {
            tcp_info info{};
            socklen_t length = sizeof(info);
            if (::getsockopt(int(m_descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) == 0
                && info.tcpi_state == TCP_CLOSE)
                std::exchange(m_onReset, nullptr)();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qintptr m_descriptor;
    std::function<void()> m_onReset;
};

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
    m_sliceTimer = new QTimer(m_context.get());
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    QObject::connect(m_sliceTimer, &QTimer::timeout, m_context.get(), [this] { deliverSlice(); });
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
    m_peerReset = false;
    QTcpSocket *socket = m_socket.get();
    // The kernel holds what we do not read yet: a backlog waits there, not
    // in our memory.
    socket->setReadBufferSize(1024 * 1024);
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
    if (m_streamLost)
        return;
    if (m_recvOffset == m_recvBuf.size()) {
        m_recvBuf = data;
        m_recvOffset = 0;
    } else {
        m_recvBuf.append(data);
    }
    if (!m_delivering && !m_sliceTimer->isActive())
        deliverSlice();
}

void ZantoTesvoConnection::deliverSlice()
{
    if (m_delivering)
        return;
    m_sliceTimer->stop();
    if (m_delegate && m_recvBuf.size() - m_recvOffset >= ZantoTesvo::HeaderLength && m_delegate->holdReceiving()) {
        m_sliceTimer->start(HoldIntervalMs);
        return;
    }
    const quint64 generation = m_generation;
    QPointer<QObject> alive(m_context.get());
    QElapsedTimer clock;
    clock.start();
    m_delivering = true;
    int delivered = 0;

    while (m_recvBuf.size() - m_recvOffset >= ZantoTesvo::HeaderLength) {
        const char *start = m_recvBuf.constData() + m_recvOffset;
        const ZantoTesvoFraming::Frame frame = ZantoTesvoFraming::frameAt(start, m_recvBuf.size() - m_recvOffset);
        if (frame.verdict == ZantoTesvoFraming::Verdict::Lost) {
            loseStream(frame.reason);
            break;
        }
        if (frame.verdict == ZantoTesvoFraming::Verdict::Wait)
            break;
        const qint32 length = frame.length;
        // The units of this slice plus the work their end will take.
        if (delivered > 0 && clock.nsecsElapsed() / 1000.0 + delivered * m_endCostPerUnitUs >= m_sliceBudgetUs)
            break;

        const QByteArray unit(start, length);
        m_recvOffset += length;
        ZantoTesvoHeader header;
        header.length = length;
        header.version = qFromBigEndian<qint16>(unit.constData() + 4);
        header.command = qFromBigEndian<quint32>(unit.constData() + 6);
        header.sequence = unit.mid(10, ZantoTesvo::SequenceLength);
        if (!m_delegate)
            continue;
        if (delivered++ == 0)
            m_delegate->onReceiveSliceBegin();
        m_delegate->onReceive(unit, header, unit.sliced(ZantoTesvo::HeaderLength));
        // The owner may have closed (the buffer is gone) or destroyed us.
        if (!alive)
            return;
        if (generation != m_generation)
            break;
    }

    if (generation == m_generation && m_recvOffset > 0) {
        // Keep only what is still unread.
        m_recvBuf.remove(0, m_recvOffset);
        m_recvOffset = 0;
    }
    if (delivered > 0 && m_delegate) {
        const qint64 before = clock.nsecsElapsed();
        m_delegate->onReceiveSliceEnd();
        if (!alive)
            return;
        if (delivered >= 2) {
            // Up slowly, down quickly: one slow end (the store copying its
            // log back, say) must not shrink every later slice.
            const double perUnit = (clock.nsecsElapsed() - before) / 1000.0 / delivered;
            const double taken = qMin(perUnit, 2 * m_endCostPerUnitUs);
            const double weight = taken > m_endCostPerUnitUs ? 0.2 : 0.5;
            m_endCostPerUnitUs =
                qBound(1.0, (1 - weight) * m_endCostPerUnitUs + weight * taken, double(m_sliceBudgetUs));
        }
    }
    m_delivering = false;
    if (generation != m_generation)
        return;

    pullFromSocket(false);
    if (frontDecided()) {
        // More whole units (or a unit that loses the stream) wait: the next
        // turn of the loop takes them.
        m_sliceTimer->start(0);
        return;
    }
    if (m_failPending) {
        m_failPending = false;
        ZLOG_DEBUG(u"Socket服务器连接出错断开:%1"_s.arg(m_failText));
        if (m_delegate)
            m_delegate->onConnectionDidConnectFail(m_failCode);
    }
}

void ZantoTesvoConnection::resumeHeld()
{
    if (!m_delivering && m_sliceTimer->isActive())
        m_sliceTimer->start(0);
}

bool ZantoTesvoConnection::moreUnitsWaiting() const
{
    if (m_socket && m_socket->bytesAvailable() > 0)
        return true;
    // Bytes the kernel holds that the socket has not read yet.
    int unread = 0;
    if (m_socket && m_socket->socketDescriptor() >= 0
        && ::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &unread) == 0 && unread > 0)
        return true;
    return frontDecided();
}

bool ZantoTesvoConnection::frontDecided() const
{
    return !m_streamLost
        && ZantoTesvoFraming::frameAt(m_recvBuf.constData() + m_recvOffset, m_recvBuf.size() - m_recvOffset).verdict
               != ZantoTesvoFraming::Verdict::Wait;
}

void ZantoTesvoConnection::pullFromSocket(bool all)
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return;
    if (!all && m_recvBuf.size() - m_recvOffset >= MaxPendingBytes)
        return;
    if (m_recvOffset > 0) {
        m_recvBuf.remove(0, m_recvOffset);
        m_recvOffset = 0;
    }
    // Read in place, behind what still waits (the buffer keeps its capacity).
    const qsizetype at = m_recvBuf.size();
    const qint64 wanted = all ? m_socket->bytesAvailable() : qMin(m_socket->bytesAvailable(), MaxPendingBytes);
    m_recvBuf.resize(at + wanted);
    const qint64 got = m_socket->read(m_recvBuf.data() + at, wanted);
    m_recvBuf.resize(at + qMax<qint64>(0, got));
}

void ZantoTesvoConnection::moveToThread(QThread *thread)
{
    m_context->moveToThread(thread);
}

QThread *ZantoTesvoConnection::thread() const
{
    return m_context->thread();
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
    // Acknowledgements are small and wanted at once: a slice's are written
    // together anyway, and held back by the kernel they cost the server a
    // delayed acknowledgement each round trip.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QList<QSocketNotifier *> notifiers = socket->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read) {
            auto *probe = new ResetProbe(
                socket->socketDescriptor(),
                [this, socket] {
                    if (socket == m_socket.get())
                        m_peerReset = true;
                },
                socket);
            notifier->installEventFilter(probe);
            break;
        }
    }
    ZLOG_DEBUG(u"Socket服务器连接成功 host=%1 port=%2 socket=0X%3"_s.arg(socket->peerName())
                   .arg(socket->peerPort())
                   .arg(pointerText(socket)));
    if (m_delegate)
        m_delegate->onConnectionDidConnect();
}

void ZantoTesvoConnection::onSocketReadyRead()
{
    pullFromSocket(false);
    if (!m_delivering && !m_sliceTimer->isActive() && hasPendingData())
        deliverSlice();
}

void ZantoTesvoConnection::onSocketFailed(const QString &errorText, qint32 code)
{
    QTcpSocket *socket = m_socket.get();
    if (code == 5 && m_peerReset)
        code = 2; // reset by the peer
    // Bytes that arrived before the close still count: they are delivered
    // first, in slices, and the close is reported after them.
    pullFromSocket(true);
    m_isConnected = false;
    m_connectTimer->stop();
    m_failPending = true;
    m_failCode = code;
    m_failText = u"%1 socket=0X%2"_s.arg(errorText, pointerText(socket));
    dropSocket();
    if (!m_delivering && !m_sliceTimer->isActive())
        deliverSlice();
}

void ZantoTesvoConnection::dropSocket()
{
    m_socket.reset();
}

void ZantoTesvoConnection::resetBuffer()
{
    m_recvBuf.clear();
    m_recvOffset = 0;
    m_sliceTimer->stop();
    m_failPending = false;
    m_streamLost = false;
    ++m_generation;
}

void ZantoTesvoConnection::loseStream(const QString &reason)
{
    ZLOG_ERROR(u"a received unit cannot be right (%1): the connection starts again"_s.arg(reason));
    QTcpSocket *socket = m_socket.get();
    m_streamLost = true;
    m_recvBuf.clear();
    m_recvOffset = 0;
    m_isConnected = false;
    m_connectTimer->stop();
    m_failPending = true;
    m_failCode = StreamUnreadableCode;
    m_failText = u"the received stream cannot be read as units socket=0X%1"_s.arg(pointerText(socket));
    dropSocket();
}
