/*
 * Runs one entry-server lookup per connect(). On connect it sends a signed find-entry unit; on the
 * answer it records the real host and port and closes; on the close it reports to the delegate.
 * The connection drives every step through the callbacks it was given in the constructor.
 * m_realHost and m_realPort carry the answer from onReceive to onConnectionDidDisconnect, where
 * success or -1 is decided.
 */
#include "Engine/ZantoEntryServerClient.h"

#include "Core/ZantoLog.h"
#include "Engine/ZantoEntryServerClientDelegate.h"
#include "Engine/ZantoFindEntryPDU.h"
#include "Engine/ZantoFindEntryRespPDU.h"
#include "Engine/ZantoTesvoConnection.h"
#include "Engine/internal/ZantoEngineHooks.h"
#include "Engine/internal/ZantoTimeText.h"

using namespace Qt::Literals::StringLiterals;

ZantoEntryServerClient::ZantoEntryServerClient()
    : m_conn(std::make_unique<ZantoTesvoConnection>())
{
    // Registers this object for the connection's callbacks, which run the whole lookup.
    m_conn->setDelegate(this);
}

ZantoEntryServerClient::~ZantoEntryServerClient()
{
    // The connection is destroyed after this body, so it is left without a pointer back to an
    // object being torn down.
    m_conn->setDelegate(nullptr);
}

bool ZantoEntryServerClient::connect(const QString &host, qint32 port, const QString &userName)
{
    m_host = host;
    m_port = port;
    m_userName = userName;
    // An answer of an earlier lookup is never reported by this one.
    m_realHost.clear();
    m_realPort = 0;
    ZLOG_DEBUG(u"开始连接入口地址:ip=%1 port=%2 userName=%3"_s.arg(host).arg(port).arg(userName));
    const bool started = m_conn->connect(host, port);
    if (!started)
        ZLOG_DEBUG(u"连接入口地址失败(未知)"_s);
    return started;
}

void ZantoEntryServerClient::disconnect()
{
    ZLOG_DEBUG(u"开始断开连接入口地址"_s);
    m_conn->disconnect();
}

QString ZantoEntryServerClient::userSign(const QString &userName, const QString &timestamp)
{
    // For name "u" and time "t", the hashed text is key1 + "u" + key2 + "ut" + key3 + "t" + key4.
    const QString text = ZantoEngineHooks::authidKey(1) + userName + ZantoEngineHooks::authidKey(2) + userName
        + timestamp + ZantoEngineHooks::authidKey(3) + timestamp + ZantoEngineHooks::authidKey(4);
    return ZantoBasePDU::md5(text);
}

void ZantoEntryServerClient::onConnectionDidConnect()
{
    ZLOG_DEBUG(u"连接入口地址成功，开始发送请求真实服务器地址"_s);
    // The same time text goes into the signature and into the unit, so the unit carries the exact
    // text the signature was built from.
    const QString timestamp = ZantoTimeText::now();
    ZantoFindEntryPDU pdu;
    pdu.setUserSign(userSign(m_userName, timestamp));
    pdu.setUserName(m_userName);
    pdu.setTimestamp(timestamp);
    if (!m_conn->sendPDU(pdu))
        ZLOG_ERROR(u"入口地址请求未能发送"_s);
}

void ZantoEntryServerClient::onConnectionDidDisconnect()
{
    ZLOG_DEBUG(u"断开连接入口地址成功"_s);
    if (!m_delegate)
        return;
    // Success needs both parts. An empty host or a port of 0, as after a failed decode or a close
    // before any answer, reports -1.
    if (!m_realHost.isEmpty() && m_realPort != 0)
        m_delegate->onFindRealHost(m_realHost, m_realPort);
    else
        m_delegate->onFindRealHostDidFail(-1);
}

void ZantoEntryServerClient::onConnectionDidConnectFail(qint32 code)
{
    ZLOG_DEBUG(u"连接入口地址失败:errorCode=%1"_s.arg(code));
    if (m_delegate)
        m_delegate->onFindRealHostDidFail(code);
}

void ZantoEntryServerClient::onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &)
{
    if (header.command != ZantoTesvoCommandFindEntryResp)
        return;
    ZantoFindEntryRespPDU pdu;
    // On failure the fields stay as connect() cleared them, so the close reports -1.
    if (pdu.decode(data)) {
        m_realHost = pdu.getServerAddress();
        m_realPort = pdu.getServerPort();
        ZLOG_DEBUG(u"请求真实服务器地址成功:realHost=%1 realPort=%2"_s.arg(m_realHost).arg(m_realPort));
    } else {
        ZLOG_DEBUG(u"请求真实服务器地址失败:%1"_s.arg(
            u"入口地址:ip=%1 port=%2 无法获取真实服务器地址"_s.arg(m_host).arg(m_port)));
    }
    // Closing ends the lookup either way; the disconnect callback then tells the delegate.
    disconnect();
}
