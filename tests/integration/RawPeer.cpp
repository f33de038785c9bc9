/*
 * A minimal message-server client over TCP. login() connects, sends a login unit, blocks until
 * handle() records the login answer, and on success sends the login-ready unit. Incoming bytes go
 * from readyRead to onReadyRead(), which cuts the stream into whole units, and then to handle().
 * handle() joins split units, answers keep-alives, keeps chat and acknowledgement units in
 * m_received and, unless switched off, acknowledges chats. chats(), acks() and the waitFor methods
 * only filter and poll m_received.
 */
#include "RawPeer.h"

#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUuid>
#include <QtNetwork/QTcpSocket>

namespace {

// Matches what unit() writes before the addressee: 4 length + 1 + 1 version + 4 command + 16
// sequence = 26 bytes.
constexpr int kHeader = 26;
constexpr quint32 kLogin = 1;
constexpr quint32 kLoginResp = 0x80000001u;
constexpr quint32 kQuit = 2;
constexpr quint32 kActive = 3;
constexpr quint32 kActiveResp = 0x80000003u;
constexpr quint32 kLoginReady = 0x1401;
constexpr quint32 kMessage = 0x20001;
constexpr quint32 kMessageResp = 0x80020001u;
constexpr quint32 kSplit = 0x5000;

// From version 20, a unit carries a one-byte-length addressee after the header, except commands
// 1..256 and their answers 0x80000001..0x80000100. For example, kMessage (0x20001) at version 20
// has one, but kLogin (1) does not.
bool hasAddressee(quint32 command, qint16 version)
{
    if (version < 20)
        return false;
    if (command >= 1 && command <= 256)
        return false;
    if (command >= 0x80000000u && command <= 0x80000100u)
        return false;
    return true;
}

// Reads four bytes at `at` as a big-endian value without checking bounds, so callers must make
// sure four bytes are there.
quint32 readBe32(const QByteArray &data, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The length prefix is a single byte, written before the text.
QByteArray shortText(const QByteArray &bytes)
{
    return QByteArray(1, char(bytes.size())) + bytes;
}

} // namespace

RawPeer::RawPeer() = default;

RawPeer::~RawPeer()
{
    close();
}

QByteArray RawPeer::be32(quint32 value)
{
    QByteArray b(4, '\0');
    b[0] = char(value >> 24);
    b[1] = char(value >> 16);
    b[2] = char(value >> 8);
    b[3] = char(value);
    return b;
}

QByteArray RawPeer::newSequence()
{
    return QUuid::createUuid().toRfc4122();
}

// The length prefix counts itself. With a 10-byte body and no addressee, rest is 22 + 10 = 32
// bytes and the prefix is 36. A kMessage unit always gets the addressee field, so an empty
// addressee still adds one zero byte. The sequence is cut or zero-padded to exactly 16 bytes.
QByteArray RawPeer::unit(quint32 command, const QByteArray &sequence, const QByteArray &body,
                         const QByteArray &addressee)
{
    QByteArray rest;
    rest += char(0);
    rest += char(20); // version 20
    rest += be32(command);
    rest += sequence.left(16).leftJustified(16, '\0');
    if (hasAddressee(command, 20))
        rest += shortText(addressee);
    rest += body;
    return be32(quint32(rest.size() + 4)) + rest;
}

// A four-byte big-endian length, then the compact JSON.
QByteArray RawPeer::jsonBody(const QJsonObject &object)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return be32(quint32(json.size())) + json;
}

// Any earlier connection is closed, and the result is reset to -1 so the wait below only ends on
// this login's answer.
int RawPeer::login(quint16 port, const QString &user, const QString &deviceId)
{
    close();
    m_user = user;
    m_loginResult = -1;
    m_socket = std::make_unique<QTcpSocket>();
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    m_socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!waitUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 5000))
        return -1;

    const QByteArray userBytes = user.toUtf8();
    QByteArray body;
    // Login body: type byte, MD5 hex of the user, the user, a 14-character timestamp with no
    // length prefix, then "0user|device|0".
    body += char(2); // login type
    body += shortText(QCryptographicHash::hash(userBytes, QCryptographicHash::Md5).toHex());
    body += shortText(userBytes);
    body += QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    body += shortText(QByteArray("0") + userBytes + '|' + deviceId.toUtf8() + "|0");
    m_socket->write(unit(kLogin, newSequence(), body));
    if (!waitUntil([this] { return m_loginResult >= 0; }, 5000))
        return -1;
    if (m_loginResult == 0) {
        QJsonObject ready{{QStringLiteral("ver"), QStringLiteral("peer")}, {QStringLiteral("sId"), user}};
        m_socket->write(unit(kLoginReady, newSequence(), jsonBody(ready)));
    }
    return m_loginResult;
}

void RawPeer::close()
{
    if (!m_socket)
        return;
    // The signal is disconnected before the abort so no readyRead reaches a socket being freed.
    // The buffer is cleared so a partial unit is not joined to the next connection's bytes.
    QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
    m_socket->abort();
    m_socket.reset();
    m_buffer.clear();
}

bool RawPeer::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray RawPeer::sendChat(const QJsonObject &body, const QByteArray &sequence)
{
    // The sequence is returned even when there is no socket and nothing was sent, so a test can
    // match it to an acknowledgement.
    const QByteArray seq = sequence.isEmpty() ? newSequence() : sequence;
    if (m_socket)
        m_socket->write(unit(kMessage, seq, jsonBody(body)));
    return seq;
}

QJsonObject RawPeer::chatBody(const QString &to, const QString &text, int msgType, const QByteArray &sequence) const
{
    // msgId and externalMsgId are the hex of the sequence; passing the same sequence to sendChat
    // ties the body to its unit.
    const QString id = QString::fromLatin1(sequence.toHex());
    QJsonObject ext{
        {QStringLiteral("title"), m_user + QStringLiteral(":") + text},
        {QStringLiteral("fromUserType"), 0},
        {QStringLiteral("pType"), 0},
        {QStringLiteral("logoUrl"), QString()},
        {QStringLiteral("msgType"), msgType},
        {QStringLiteral("msgText"), text},
        {QStringLiteral("duration"), 0},
    };
    return {
        {QStringLiteral("msgId"), id},
        {QStringLiteral("sendObjId"), m_user},
        {QStringLiteral("sendObjType"), 1},
        {QStringLiteral("sendName"), m_user},
        {QStringLiteral("sendTime"), double(QDateTime::currentMSecsSinceEpoch())},
        {QStringLiteral("fromAppMoule"), QStringLiteral("chat")},
        {QStringLiteral("fromApp"), QStringLiteral("ZantoSDK")},
        {QStringLiteral("externalMsgId"), id},
        {QStringLiteral("receiveId"), to},
        {QStringLiteral("extJson"), ext},
        {QStringLiteral("tagList"), QJsonArray{QStringLiteral("singleChat")}},
        {QStringLiteral("inDatabase"), 1},
    };
}

QList<RawPeer::Received> RawPeer::chats() const
{
    QList<Received> out;
    for (const Received &r : m_received) {
        if (r.command == kMessage)
            out.append(r);
    }
    return out;
}

QList<RawPeer::Received> RawPeer::acks() const
{
    QList<Received> out;
    for (const Received &r : m_received) {
        if (r.command == kMessageResp)
            out.append(r);
    }
    return out;
}

bool RawPeer::waitForChats(int count, int timeoutMs) const
{
    // Rebuilds the filtered list on every poll.
    return waitUntil([&] { return chats().size() >= count; }, timeoutMs);
}

bool RawPeer::waitForAcks(int count, int timeoutMs) const
{
    return waitUntil([&] { return acks().size() >= count; }, timeoutMs);
}

void RawPeer::onReadyRead()
{
    m_buffer += m_socket->readAll();
    while (m_buffer.size() >= kHeader) {
        const quint32 length = readBe32(m_buffer, 0);
        // A length below the header or above 40960 means the stream is out of step. Everything
        // buffered is dropped, and any later data is read from a wrong offset.
        if (length < quint32(kHeader) || length > 40960) {
            m_buffer.clear(); // this peer never resynchronises
            return;
        }
        // A partial unit stays buffered until more bytes arrive.
        if (quint32(m_buffer.size()) < length)
            return;
        const QByteArray raw = m_buffer.left(int(length));
        m_buffer.remove(0, int(length));
        handle(raw);
    }
}

void RawPeer::handle(const QByteArray &raw)
{
    Received r;
    r.raw = raw;
    r.command = readBe32(raw, 6);
    r.sequence = raw.mid(10, 16);
    int at = kHeader;
    // The version comes from bytes 4–5, and it decides whether an addressee follows the header.
    const qint16 version = qint16((uchar(raw[4]) << 8) | uchar(raw[5]));
    if (hasAddressee(r.command, version))
        at += 1 + uchar(raw[at]);
    const QByteArray body = raw.mid(at);
    // Pieces must arrive as index 0, 1, … in order; any other index throws away what was gathered.
    // With count 3, pieces 0 and 1 only add their slices. Piece 2 rebuilds a version-20 unit with
    // the original command and this piece's sequence, and handles that unit again.
    if (r.command == kSplit) {
        // index, count, original length, original command, [32 MD5 digits], slice
        const qint32 index = qint32(readBe32(body, 0));
        const qint32 count = qint32(readBe32(body, 4));
        const quint32 command = readBe32(body, 12);
        // Only piece 0 carries the 32 MD5 digits, so its slice length sits at 48 instead of 16.
        int pos = 16 + (index == 0 ? 32 : 0);
        const int n = int(readBe32(body, pos));
        if (index != m_splitNext) {
            m_splitNext = 0;
            m_splitBody.clear();
            return;
        }
        m_splitBody += body.mid(pos + 4, n);
        ++m_splitNext;
        if (m_splitNext < count)
            return;
        const QByteArray whole = unit(command, r.sequence, m_splitBody);
        m_splitNext = 0;
        m_splitBody.clear();
        handle(whole);
        return;
    }
    switch (r.command) {
    case kLoginResp:
        // An empty answer becomes 255, so it never counts as success (0) or as no answer (-1).
        m_loginResult = body.isEmpty() ? 255 : uchar(body[0]);
        return;
    case kQuit:
        m_quitReason = body.isEmpty() ? 255 : uchar(body[0]);
        return;
    case kActive:
        // Keep-alives are answered with a fresh sequence and are not kept in m_received.
        if (m_socket)
            m_socket->write(unit(kActiveResp, newSequence(), QByteArray()));
        return;
    case kMessage:
    case kMessageResp:
        if (body.size() >= 4) {
            const int n = int(readBe32(body, 0));
            // Text that is not a JSON object leaves an empty body.
            r.body = QJsonDocument::fromJson(body.mid(4, n)).object();
        }
        break;
    default:
        break;
    }
    m_received.append(r);
    // The acknowledgement reuses the chat's sequence and echoes its msgId. It is sent only after
    // the chat is recorded.
    if (r.command == kMessage && m_socket && m_autoAck) {
        QJsonObject ack{{QStringLiteral("msgId"), r.body.value(QStringLiteral("msgId"))},
                        {QStringLiteral("callBack"), QStringLiteral("1")},
                        {QStringLiteral("success"), QStringLiteral("1")}};
        m_socket->write(unit(kMessageResp, r.sequence, jsonBody(ack)));
    }
}
