#pragma once

// The "other user" of the integration tests: a minimal message-server client
// written from the wire tables (26-byte big-endian header, addressee field,
// JSON bodies), independent of the component's codec. It logs in, answers
// every chat unit with an acknowledgement and keeps what it received.

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QTcpSocket;

class RawPeer : public QObject
{
public:
    struct Received
    {
        quint32 command = 0;
        QByteArray sequence;
        QJsonObject body; // chat and acknowledgement bodies
        QByteArray raw;
    };

    RawPeer();
    ~RawPeer() override;

    // Connects, logs in and (on result 0) sends the login-ready unit.
    // Answers the login result, or -1 when no answer came.
    int login(quint16 port, const QString &user, const QString &deviceId = QStringLiteral("peerdevice"));
    void close();
    bool isConnected() const;

    // A chat unit sent whole (the server takes units of any length and splits
    // what it relays). Answers the sequence used.
    QByteArray sendChat(const QJsonObject &body, const QByteArray &sequence = QByteArray());
    // The chat body a conversation screen would send to `to` ("singleChat").
    QJsonObject chatBody(const QString &to, const QString &text, int msgType = 1,
                         const QByteArray &sequence = QByteArray()) const;

    QList<Received> received() const { return m_received; }
    QList<Received> chats() const;
    QList<Received> acks() const;
    int quitReason() const { return m_quitReason; } // -1 until a quit came
    bool waitForChats(int count, int timeoutMs = 10000) const;
    bool waitForAcks(int count, int timeoutMs = 10000) const;

    QString user() const { return m_user; }
    // Whether received chat units are acknowledged (on by default).
    void setAutoAck(bool on) { m_autoAck = on; }

    // Unit bytes from the wire tables, for tests that hand-build units.
    static QByteArray unit(quint32 command, const QByteArray &sequence, const QByteArray &body,
                           const QByteArray &addressee = QByteArray());
    static QByteArray jsonBody(const QJsonObject &object);
    static QByteArray newSequence();
    static QByteArray be32(quint32 value);

private:
    void onReadyRead();
    void handle(const QByteArray &raw);

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QByteArray m_splitBody; // pieces of a split unit so far
    qint32 m_splitNext = 0;
    QList<Received> m_received;
    QString m_user;
    int m_loginResult = -1;
    int m_quitReason = -1;
    bool m_autoAck = true;
};
