#pragma once

#include "Engine/ZantoTesvoConnectionDelegate.h"

#include <QtCore/QString>

#include <memory>

class ZantoEntryServerClientDelegate;
class ZantoTesvoConnection;

// Asks the entry server which message server ("real server") a user is to
// use: one connection, one signed find-entry unit, one answer, then the
// client closes and reports to its delegate. Reused for every lookup.
class ZantoEntryServerClient : public ZantoTesvoConnectionDelegate
{
public:
    ZantoEntryServerClient();
    ~ZantoEntryServerClient() override;

    // Starts a lookup; answers the connection's connect() answer.
    bool connect(const QString &host, qint32 port, const QString &userName);
    void disconnect();

    // The signature the find-entry unit carries: MD5 over the four shared
    // constants interleaved with the user name and the time text.
    static QString userSign(const QString &userName, const QString &timestamp);

    void onConnectionDidConnect() override;
    void onConnectionDidDisconnect() override;
    void onConnectionDidConnectFail(qint32 code) override;
    void onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body) override;

    ZantoEntryServerClientDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZantoEntryServerClientDelegate *delegate) { m_delegate = delegate; }
    ZantoTesvoConnection *conn() const { return m_conn.get(); }
    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    qint32 port() const { return m_port; }
    void setPort(qint32 port) { m_port = port; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &userName) { m_userName = userName; }
    QString realHost() const { return m_realHost; }
    void setRealHost(const QString &realHost) { m_realHost = realHost; }
    qint32 realPort() const { return m_realPort; }
    void setRealPort(qint32 realPort) { m_realPort = realPort; }

private:
    std::unique_ptr<ZantoTesvoConnection> m_conn;
    ZantoEntryServerClientDelegate *m_delegate = nullptr;
    QString m_host;
    qint32 m_port = 0;
    QString m_userName;
    QString m_realHost;
    qint32 m_realPort = 0;
};
