#pragma once

#include "Engine/ZantoEntryServerClientDelegate.h"
#include "Engine/ZantoTesvoConnectionDelegate.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QObject;
class QThread;
class QTimer;
class ZantoBasePDU;
class ZantoEntryServerClient;
class ZantoTesvoClientDelegate;
class ZantoTesvoConnection;
class ZantoTesvoSessionState;

// The periods of the socket client; tests shorten them.
struct ZantoTesvoTimings
{
    int keepAliveIntervalMs = 10000;       // keep-alive tick
    int silenceLimitMs = 30000;            // server unheard for longer: reconnect
    int backgroundSilenceLimitMs = 150000; // the same, first check after the background
    int retryDelayMs = 3000;               // after a failed lookup or connect
    int connectTimeoutMs = 15000;          // TCP connect
    int firstCheckCreditMs = 5000;         // counted as elapsed at the very first check
};

// Keeps the one session with the message server: finds it (cached address or
// entry lookup), connects, logs in, sends and answers keep-alives, watches
// the time since the server was last heard from, reconnects, handles the
// login result and the server's quit, and passes every other unit to its
// delegate. Runs on the GUI thread.
class ZantoTesvoClient : public ZantoEntryServerClientDelegate, public ZantoTesvoConnectionDelegate
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit ZantoTesvoClient(ZantoTesvoSessionState *session, const ZantoTesvoTimings &timings = {});
    ~ZantoTesvoClient() override;
    ZantoTesvoClient(const ZantoTesvoClient &) = delete;
    ZantoTesvoClient &operator=(const ZantoTesvoClient &) = delete;

    void connect(const QString &qevUserId);
    void findEntryServer();
    // Closes the message-server connection and cancels a lookup or retry in
    // flight. onDisconnect follows at once when a lookup or a connection was
    // open; with nothing open there is nothing to report.
    void disconnect();
    // False when not connected or when the unit cannot be encoded: the caller
    // must not count the unit as sent.
    bool sendPDU(ZantoBasePDU &pdu);
    void checkConnAvailable(bool force);
    QString statusInfo() const;
    // The keep-alive check; a null timer means a forced check.
    void keepAliveTimer(QTimer *timer);

    void onFindRealHost(const QString &realHost, qint32 realPort) override;
    void onFindRealHostDidFail(qint32 code) override;

    void onConnectionDidConnect() override;
    void onConnectionDidDisconnect() override;
    void onConnectionDidConnectFail(qint32 code) override;
    void onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body) override;
    void onReceiveSliceBegin() override;
    void onReceiveSliceEnd() override;
    bool holdReceiving() override;

    void onQuit(const QByteArray &body, const ZantoTesvoHeader &header);
    void onQuitResp(const QByteArray &body, const ZantoTesvoHeader &header);
    void onLoginResp(const QByteArray &body, const ZantoTesvoHeader &header);
    void sendActive();
    void onActiveResp();
    void onActive();
    void sendActiveResp();
    void doInvalidateTimer();

    ZantoTesvoClientDelegate *delegate() const { return m_delegate; }
    void setDelegate(ZantoTesvoClientDelegate *delegate) { m_delegate = delegate; }
    ZantoEntryServerClient *entryClient() const { return m_entryClient.get(); }
    ZantoTesvoConnection *conn() const { return m_conn.get(); }
    QString realHost() const { return m_realHost; }
    void setRealHost(const QString &realHost) { m_realHost = realHost; }
    qint32 realPort() const { return m_realPort; }
    void setRealPort(qint32 realPort) { m_realPort = realPort; }
    QString qevUserId() const { return m_qevUserId; }
    void setQevUserId(const QString &qevUserId) { m_qevUserId = qevUserId; }

    // Moves the client, its connections and timers to `thread` and restarts
    // the keep-alive there (the client was created on another thread).
    void moveToThread(QThread *thread);
    QThread *thread() const;
    bool keepAliveActive() const;

    // Inspection and tests.
    qint64 lastActiveTime() const { return m_lastActiveTime; }
    bool isConnecting() const { return m_isConnecting; }
    qint32 retryTimes() const { return m_retryTimes; }
    bool hasKeepAliveTimer() const { return m_keepAliveTimer != nullptr; }
    const ZantoTesvoTimings &timings() const { return m_timings; }
    void setClock(Clock clock);

private:
    void connectRealServer(const QString &host, qint32 port);
    void scheduleRetry();
    void startKeepAliveTimer();
    void closeQuietly();
    bool socketWanted() const;
    qint64 now() const;

    std::unique_ptr<QObject> m_context; // receiver of the timers
    std::unique_ptr<ZantoEntryServerClient> m_entryClient;
    std::unique_ptr<ZantoTesvoConnection> m_conn;
    ZantoTesvoSessionState *m_session = nullptr;
    ZantoTesvoClientDelegate *m_delegate = nullptr;
    ZantoTesvoTimings m_timings;
    Clock m_clock;
    QTimer *m_keepAliveTimer = nullptr; // child of m_context
    QTimer *m_retryTimer = nullptr;     // child of m_context; one pending retry at most
    QString m_realHost;
    qint32 m_realPort = 0;
    QString m_qevUserId;
    qint64 m_lastActiveTime = 0; // ms of m_clock; 0 until the first check
    qint32 m_retryTimes = 0;
    bool m_isConnecting = false;
    bool m_lookupPending = false; // an entry lookup of ours is in flight
    bool m_sessionUp = false;     // the message-server connection is up
};
