#include "Engine/ZantoTesvoClient.h"

#include "Core/ZantoLog.h"
#include "Engine/ZantoEntryServerClient.h"
#include "Engine/ZantoLoginPDU.h"
#include "Engine/ZantoTesvoClientDelegate.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Engine/ZantoTesvoSessionState.h"
#include "Engine/internal/ZantoEngineHooks.h"
#include "Engine/internal/ZantoTimeText.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    // Offset so that the clock never reads 0, which means "never checked".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1000000;
}

} // namespace

ZantoTesvoClient::ZantoTesvoClient(ZantoTesvoSessionState *session, const ZantoTesvoTimings &timings)
    : m_context(std::make_unique<QObject>())
    , m_entryClient(std::make_unique<ZantoEntryServerClient>())
    , m_conn(std::make_unique<ZantoTesvoConnection>())
    , m_session(session)
    , m_timings(timings)
    , m_clock(steadyMilliseconds)
{
    m_entryClient->setDelegate(this);
    m_entryClient->conn()->setConnectTimeout(m_timings.connectTimeoutMs);
    m_conn->setDelegate(this);
    m_conn->setConnectTimeout(m_timings.connectTimeoutMs);

    m_retryTimer = new QTimer(m_context.get());
    m_retryTimer->setSingleShot(true);
    QObject::connect(m_retryTimer, &QTimer::timeout, m_context.get(), [this] {
        ++m_retryTimes;
        keepAliveTimer(nullptr);
    });

    startKeepAliveTimer();
}

ZantoTesvoClient::~ZantoTesvoClient()
{
    m_entryClient->setDelegate(nullptr);
    m_conn->setDelegate(nullptr);
}

void ZantoTesvoClient::moveToThread(QThread *thread)
{
    m_context->moveToThread(thread);
    m_entryClient->conn()->moveToThread(thread);
    m_conn->moveToThread(thread);
    // A timer started where no event loop runs never fired: start it again
    // where it now lives.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            if (m_keepAliveTimer)
                m_keepAliveTimer->start(m_timings.keepAliveIntervalMs);
        },
        Qt::QueuedConnection);
}

QThread *ZantoTesvoClient::thread() const
{
    return m_context->thread();
}

bool ZantoTesvoClient::keepAliveActive() const
{
    return m_keepAliveTimer && m_keepAliveTimer->isActive() && m_keepAliveTimer->thread() == m_context->thread();
}

void ZantoTesvoClient::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadyMilliseconds);
}

qint64 ZantoTesvoClient::now() const
{
    return m_clock();
}

bool ZantoTesvoClient::socketWanted() const
{
    return m_session && m_session->networkEnabled() && m_session->enableSocket();
}

void ZantoTesvoClient::connect(const QString &qevUserId)
{
    m_qevUserId = qevUserId;
    // A stopped timer (after a quit, or a login with the socket off) would
    // leave the new session without keep-alives.
    if (!m_keepAliveTimer)
        startKeepAliveTimer();
    findEntryServer();
}

void ZantoTesvoClient::findEntryServer()
{
    if (!socketWanted()) {
        ZLOG_DEBUG(u"连接服务器"_s);
        return;
    }
    ZantoEngineHooks::postSocketStateChange(0);
    m_isConnecting = true;

    const QString cached = ZantoEngineHooks::cachedRealServer();
    if (!cached.isEmpty()) {
        const QStringList parts = cached.split(QLatin1Char(':'));
        bool ok = false;
        const int port = parts.value(1).toInt(&ok);
        if (parts.size() == 2 && !parts.at(0).isEmpty() && ok && port > 0 && port <= 65535) {
            connectRealServer(parts.at(0), port);
            return;
        }
        // A damaged value would be retried for ever: ask the entry server.
        ZLOG_ERROR(u"ZANTO_CONFIG_REAL_SEAVER_INFO unusable, looking the server up again"_s);
        ZantoEngineHooks::setCachedRealServer(u""_s);
    }
    const QString entryDomain = m_session->entryDomain();
    const qint32 entryPort = m_session->entryPort();
    if (entryDomain.isEmpty() || !m_entryClient->connect(entryDomain, entryPort, m_qevUserId)) {
        // No entry server to ask (a new start-up has not fetched one yet):
        // a failed attempt like any other, so that the login hears of it
        // and the retry finds the configuration once it is there.
        ZLOG_ERROR(u"no usable entry server (host=\"%1\" port=%2): retrying"_s.arg(entryDomain).arg(entryPort));
        m_lastActiveTime = now();
        scheduleRetry();
        if (m_delegate)
            m_delegate->onConnectFailed(-1);
        return;
    }
    m_lookupPending = true;
}

void ZantoTesvoClient::disconnect()
{
    ZLOG_DEBUG(u"开始断开连接真实服务器"_s);
    // A lookup or retry still running would otherwise connect and log in
    // after a logout.
    m_retryTimer->stop();
    const bool open = m_lookupPending || m_sessionUp || m_conn->isOpen();
    if (m_lookupPending) {
        m_lookupPending = false;
        m_entryClient->disconnect();
    }
    m_sessionUp = false;
    // A logout that never connected (or after the close was told) closes
    // nothing the session has to hear of again.
    if (open)
        m_conn->disconnect();
    else
        closeQuietly();
}

bool ZantoTesvoClient::sendPDU(ZantoBasePDU &pdu)
{
    if (pdu.m_Cmd() != ZantoTesvoCommandActive)
        ZLOG_DEBUG(u"发送socket请求:PDU.m_Cmd=0X%1"_s.arg(pdu.m_Cmd(), 0, 16));
    return m_conn->sendPDU(pdu);
}

void ZantoTesvoClient::checkConnAvailable(bool force)
{
    if (!m_keepAliveTimer)
        startKeepAliveTimer();
    m_isConnecting = true;
    keepAliveTimer(force ? nullptr : m_keepAliveTimer);
}

QString ZantoTesvoClient::statusInfo() const
{
    return u"心跳定时器:%1,是否需要检测连接是否可用:%2,是否连接:%3,网络是否可用:%4"_s
        .arg(m_keepAliveTimer ? 1 : 0)
        .arg(m_session && m_session->checkAlive() ? 1 : 0)
        .arg(m_isConnecting ? 1 : 0)
        .arg(m_session && m_session->networkEnabled() ? 1 : 0);
}

void ZantoTesvoClient::keepAliveTimer(QTimer *timer)
{
    if (!m_session)
        return;
    const bool forced = timer == nullptr;

    const bool wasActive = m_session->isActive();
    if (!wasActive) {
        if (m_session->applicationActive())
            m_session->setIsActive(true);
        else if (!forced)
            return;
    }
    if (!m_session->checkAlive())
        return;
    if (!m_session->networkEnabled() || !m_session->enableSocket()) {
        doInvalidateTimer();
        return;
    }
    if (m_lastActiveTime == 0) {
        m_lastActiveTime = now() - m_timings.firstCheckCreditMs;
        return;
    }

    const qint64 elapsed = now() - m_lastActiveTime;
    const qint64 limit = wasActive ? m_timings.silenceLimitMs : m_timings.backgroundSilenceLimitMs;
    const bool outTime = elapsed > limit;
    if (!forced && m_session->logined() && !outTime) {
        sendActive();
        return;
    }

    const QString timerText = forced ? u"(null)"_s
                                     : u"<QTimer: 0x%1>"_s.arg(quintptr(timer), 0, 16);
    ZLOG_DEBUG(u"socketServerMng.logined = %1  outTime= %2 timer= %3"_s.arg(m_session->logined() ? 1 : 0)
                   .arg(outTime ? 1 : 0)
                   .arg(timerText));
    if (!forced && !outTime && m_isConnecting) {
        ZLOG_ERROR(u"正在重连中..."_s);
        return;
    }

    if (m_retryTimes < 30 && (m_retryTimes + 1) % 10 == 0)
        handleLogs(u"连接不可用,开始重连...,重试次数:%1"_s.arg(m_retryTimes + 1));
    if (m_retryTimes == 0)
        ZLOG_DEBUG(u"连接不可用,开始建立连接..."_s);
    else
        ZLOG_ERROR(u"连接不可用,开始重连..."_s);
    ++m_retryTimes;
    // Also a connection already closed whose close waits behind its last
    // units: the session must hear that it is gone before the new one
    // connects, or it would send on the new one before its login.
    if (m_sessionUp || m_conn->isConnected())
        disconnect();
    findEntryServer();
}

void ZantoTesvoClient::onFindRealHost(const QString &realHost, qint32 realPort)
{
    if (!m_lookupPending)
        return; // cancelled by disconnect()
    m_lookupPending = false;
    if (!socketWanted()) {
        ZLOG_DEBUG(u"连接服务器"_s);
        return;
    }
    connectRealServer(realHost, realPort);
}

void ZantoTesvoClient::onFindRealHostDidFail(qint32 code)
{
    if (!m_lookupPending)
        return;
    m_lookupPending = false;
    // The entry client logged it.
    m_lastActiveTime = now();
    scheduleRetry();
    if (m_delegate)
        m_delegate->onConnectFailed(code);
}

void ZantoTesvoClient::connectRealServer(const QString &host, qint32 port)
{
    ZLOG_DEBUG(u"开始连接真实服务器:realHost=%1 realPort=%2"_s.arg(host).arg(port));
    ZantoEngineHooks::setCachedRealServer(u"%1:%2"_s.arg(host).arg(port));
    m_realHost = host;
    m_realPort = port;
    m_sessionUp = false;
    if (!m_conn->connect(host, port)) {
        ZLOG_DEBUG(u"连接真实服务器失败(未知)"_s);
        // Unusable address: the next check looks the server up again.
        ZantoEngineHooks::setCachedRealServer(u""_s);
    }
}

void ZantoTesvoClient::onConnectionDidConnect()
{
    if (!socketWanted()) {
        // Logged out or offline while the connect was under way.
        closeQuietly();
        return;
    }
    m_sessionUp = true;
    // Keep-alives follow every new connection, counted from now.
    startKeepAliveTimer();
    ZLOG_DEBUG(u"连接真实服务器地址成功，开始发送登录请求"_s);

    ZantoLoginPDU pdu;
    pdu.setM_LoginType(2);
    pdu.setM_Token(ZantoBasePDU::md5(m_qevUserId));
    pdu.setM_Name(m_qevUserId);
    pdu.setTimestamp(ZantoTimeText::now());
    const QString extInfo = u"0%1|%2|%3"_s.arg(m_qevUserId, m_session->uniqueId()).arg(0);
    pdu.setExtInfo(extInfo);
    ZLOG_DEBUG(u"发送登录请求:PDU.m_Cmd=0X%1 name=%2 extInfo=%3"_s.arg(pdu.m_Cmd(), 0, 16).arg(m_qevUserId, extInfo));
    if (!sendPDU(pdu))
        ZLOG_ERROR(u"登录请求未能发送"_s);
    if (m_delegate)
        m_delegate->onConnect();
}

void ZantoTesvoClient::onConnectionDidDisconnect()
{
    ZLOG_DEBUG(u"断开连接真实服务器成功"_s);
    m_sessionUp = false;
    if (m_session && !m_session->isActive())
        doInvalidateTimer();
    if (m_delegate)
        m_delegate->onDisconnect();
}

void ZantoTesvoClient::onConnectionDidConnectFail(qint32 code)
{
    const bool wasUp = m_sessionUp;
    m_sessionUp = false;
    if (socketWanted()) {
        ZLOG_ERROR(u"连接真实服务器失败,需要重连:errorCode=%1"_s.arg(code));
        m_lastActiveTime = now();
        ZantoEngineHooks::setCachedRealServer(u""_s);
        // The retry is part of this attempt: ticks in between leave it be.
        m_isConnecting = true;
        scheduleRetry();
    } else {
        doInvalidateTimer();
    }
    if (wasUp && m_delegate)
        m_delegate->onConnectionLost(code);
    else if (m_delegate)
        m_delegate->onConnectFailed(code);
}

void ZantoTesvoClient::onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body)
{
    if (header.command == ZantoTesvoCommandActiveResp) {
        onActiveResp();
        return;
    }
    ZLOG_DEBUG(u"接收到socket服务器消息响应:Header.Command=0X%1"_s.arg(header.command, 0, 16));
    // Any unit is word from the server: during a long backlog the answer
    // to the keep-alive waits behind the units still to be handled, and
    // the server is not silent for that.
    m_lastActiveTime = now();
    switch (header.command) {
    case ZantoTesvoCommandLoginResp:
        onLoginResp(body, header);
        break;
    case ZantoTesvoCommandQuitResp:
        onQuitResp(body, header);
        break;
    case ZantoTesvoCommandActive:
        onActive();
        break;
    case ZantoTesvoCommandQuit:
        onQuit(body, header);
        break;
    default:
        if (m_delegate)
            m_delegate->onReceive(data, header, body);
        break;
    }
}

void ZantoTesvoClient::onReceiveSliceBegin()
{
    if (m_delegate)
        m_delegate->onReceiveSliceBegin();
}

void ZantoTesvoClient::onReceiveSliceEnd()
{
    if (m_delegate)
        m_delegate->onReceiveSliceEnd();
}

bool ZantoTesvoClient::holdReceiving()
{
    return m_delegate && m_delegate->holdReceiving();
}

void ZantoTesvoClient::onQuit(const QByteArray &body, const ZantoTesvoHeader &)
{
    if (body.size() != 1)
        return;
    const qint32 reason = quint8(body.at(0));
    ZLOG_DEBUG(u"退出状态:%1 (0.正常 1.被踢 2.同设备互踢做静默处理)"_s.arg(reason));
    if (m_delegate)
        m_delegate->onQuit(reason);
    doInvalidateTimer();
}

void ZantoTesvoClient::onQuitResp(const QByteArray &, const ZantoTesvoHeader &)
{
}

void ZantoTesvoClient::onLoginResp(const QByteArray &body, const ZantoTesvoHeader &)
{
    m_retryTimes = 0;
    m_isConnecting = false;
    if (body.size() != 1)
        return;
    const qint32 result = quint8(body.at(0));
    ZLOG_DEBUG(u"登录状态:%1 (0.正常 8.被踢 9.同设备互踢做静默处理)"_s.arg(result));
    switch (result) {
    case 0:
        m_lastActiveTime = now();
        ZantoEngineHooks::postSocketStateChange(1);
        if (m_delegate)
            m_delegate->onLoginRsp(0);
        break;
    case 8:
        if (m_delegate)
            m_delegate->onQuit(1);
        break;
    case 9:
        break;
    default:
        if (m_delegate)
            m_delegate->onLoginRsp(result);
        break;
    }
}

void ZantoTesvoClient::sendActive()
{
    ZantoBasePDU pdu;
    pdu.setM_Cmd(ZantoTesvoCommandActive);
    sendPDU(pdu);
}

void ZantoTesvoClient::onActiveResp()
{
    ZLOG_DEBUG(u"收到客户端心跳包响应"_s);
    m_lastActiveTime = now();
}

void ZantoTesvoClient::onActive()
{
    ZLOG_DEBUG(u"收到服务端心跳包 ..."_s);
    m_lastActiveTime = now();
    sendActiveResp();
}

void ZantoTesvoClient::sendActiveResp()
{
    ZantoBasePDU pdu;
    pdu.setM_Cmd(ZantoTesvoCommandActiveResp);
    sendPDU(pdu);
}

void ZantoTesvoClient::doInvalidateTimer()
{
    if (!m_keepAliveTimer)
        return;
    // This may run inside the timer's own tick: stop it, let the loop free it.
    QObject::disconnect(m_keepAliveTimer, nullptr, nullptr, nullptr);
    m_keepAliveTimer->stop();
    m_keepAliveTimer->deleteLater();
    m_keepAliveTimer = nullptr;
    const QString rule(55, u'=');
    ZLOG_DEBUG(rule);
    ZLOG_DEBUG(u"注销心跳定时器"_s);
    ZLOG_DEBUG(rule);
}

void ZantoTesvoClient::startKeepAliveTimer()
{
    if (!m_keepAliveTimer) {
        m_keepAliveTimer = new QTimer(m_context.get());
        QTimer *timer = m_keepAliveTimer;
        QObject::connect(timer, &QTimer::timeout, m_context.get(), [this, timer] { keepAliveTimer(timer); });
    }
    m_keepAliveTimer->start(m_timings.keepAliveIntervalMs);
}

void ZantoTesvoClient::scheduleRetry()
{
    // One pending retry at most: a later failure restarts it.
    m_retryTimer->start(m_timings.retryDelayMs);
}

void ZantoTesvoClient::closeQuietly()
{
    m_sessionUp = false;
    m_conn->setDelegate(nullptr);
    m_conn->disconnect();
    m_conn->setDelegate(this);
}
