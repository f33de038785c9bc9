// Push binding, the badge count, and the host callbacks that follow the
// session's own notifications.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoFaceUtil.h"
#include "Engine/internal/ZantoHostErrors.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

QString resultMessage(const QVariantMap &result)
{
    return ZantoValueCoerce::toText(result.value(u"message"_s));
}

// The platform user this device's push token was last bound to (kept over
// restarts; empty when nothing is bound): only that binding is undone.
const QString kPushBoundUser = QStringLiteral("ZANTO_CONFIG_PUSH_BOUND_USER");

} // namespace

bool ZantoSocketServer::registerDeviceToken(const QString &deviceToken, const QString &error)
{
    m_deviceToken = deviceToken;
    if (!error.isEmpty()) {
        ZLOG_DEBUG(u"远程通知(推送)注册失败:%1"_s.arg(error));
        return false;
    }
    ZLOG_DEBUG(u"远程通知(推送)注册成功:deviceToken=%1"_s.arg(ZantoHttpLogRedactor::mask(deviceToken)));
    return true;
}

void ZantoSocketServer::bindPushInfo(const QString &qevUserId)
{
    const auto refuse = [this](ZantoSDKErrorCode code, const QString &message) {
        reportFailure(code, message, [](ZantoSocketServerDelegate *host, const QString &text) {
            host->pushServerBind(false, text);
        });
    };
    if (!networkEnabled())
        return refuse(ZantoSDKErrorCode::PushBindNoNetwork, u"没有网络连接，请连接网络"_s);
    if (ZantoValidators::isEmpty(m_deviceToken))
        return refuse(ZantoSDKErrorCode::PushBindNoDeviceToken, u"deviceToken不能为空"_s);
    if (ZantoValidators::isEmpty(qevUserId))
        return refuse(ZantoSDKErrorCode::PushBindEmptyUserId, u"qevUserId不能为空"_s);
    if (ZantoValidators::isEmpty(m_pushVersion))
        return refuse(ZantoSDKErrorCode::PushBindNoPushVersion, u"pushVersion不能为空"_s);

    const QVariantMap params{
        {u"userId"_s, qevUserId},          {u"channelId"_s, m_deviceToken}, {u"puserId"_s, m_deviceToken},
        {u"pushType"_s, u"7"_s},           {u"deviceType"_s, u"2"_s},       {u"pversion"_s, m_pushVersion},
        {u"deviceId"_s, ZantoCommonUtil::getIDFV()},
    };
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQev(
        u"/push/bind.htm"_s, params, [guard, qevUserId](bool success, const QVariantMap &result) {
            if (success)
                ZLOG_DEBUG(u"sdk消息推送服务绑定成功"_s);
            else
                ZLOG_DEBUG(u"sdk消息推送服务绑定失败:%1"_s.arg(resultMessage(result)));
            if (success)
                ZantoConfigUtil::setValue(kPushBoundUser, qevUserId);
            if (!guard)
                return;
            if (success) {
                if (ZantoSocketServerDelegate *host = guard->hostListeners())
                    host->pushServerBind(true, resultMessage(result));
                // The host logged out while the binding was on its way.
                if (guard && guard->loggedOut())
                    guard->unbindPushInfo(qevUserId);
                return;
            }
            const auto failure = ZantoHostErrors::fromRequest(ZantoHostErrors::Origin::PushBind, result);
            guard->reportFailure(failure.code, failure.message, [](ZantoSocketServerDelegate *host, const QString &text) {
                host->pushServerBind(false, text);
            });
        });
}

void ZantoSocketServer::unbindPushInfo(const QString &qevUserId)
{
    // Only a binding this device made is undone, for the user it was made
    // for; with none (or no token to name it) there is nothing to undo and
    // nothing to tell the host.
    const QString bound = ZantoValueCoerce::toText(ZantoConfigUtil::getValue(kPushBoundUser));
    if (ZantoValidators::isEmpty(m_deviceToken) || ZantoValidators::isEmpty(bound)) {
        ZLOG_DEBUG(u"sdk消息推送服务未绑定，无需解除绑定"_s);
        return;
    }
    if (bound != qevUserId)
        ZLOG_DEBUG(u"解除绑定的是先前绑定的用户"_s);
    if (!networkEnabled()) {
        reportFailure(ZantoSDKErrorCode::PushUnbindNoNetwork, u"没有网络连接，请连接网络"_s,
                      [](ZantoSocketServerDelegate *host, const QString &text) { host->pushServerUnbind(false, text); });
        return;
    }

    const QVariantMap params{
        {u"userId"_s, bound},      {u"channelId"_s, m_deviceToken},  {u"puserId"_s, m_deviceToken},
        {u"pushType"_s, u"7"_s},   {u"deviceType"_s, u"2"_s},        {u"deviceId"_s, ZantoCommonUtil::getIDFV()},
    };
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQev(
        u"/push/unBind.htm"_s, params, [guard, bound](bool success, const QVariantMap &result) {
            if (success && ZantoValueCoerce::toText(ZantoConfigUtil::getValue(kPushBoundUser)) == bound)
                ZantoConfigUtil::setValue(kPushBoundUser, QVariant());
            if (success)
                ZLOG_DEBUG(u"sdk消息推送服务解除绑定成功！"_s);
            else
                ZLOG_DEBUG(u"sdk消息推送服务解除绑定失败:%1"_s.arg(resultMessage(result)));
            if (!guard)
                return;
            if (success) {
                if (ZantoSocketServerDelegate *host = guard->hostListeners())
                    host->pushServerUnbind(true, resultMessage(result));
                return;
            }
            const auto failure = ZantoHostErrors::fromRequest(ZantoHostErrors::Origin::PushUnbind, result);
            guard->reportFailure(failure.code, failure.message, [](ZantoSocketServerDelegate *host, const QString &text) {
                host->pushServerUnbind(false, text);
            });
        });
}

void ZantoSocketServer::updateUnreads(qint64 unreads)
{
    if (!networkEnabled()) {
        ZLOG_DEBUG(u"没有网络连接，请连接网络"_s);
        return;
    }
    const QString uid = qevUserId();
    if (ZantoValidators::isEmpty(uid)) {
        ZLOG_DEBUG(u"qevUserId不能为空"_s);
        return;
    }
    const QVariantMap params{
        {u"userId"_s, uid},
        {u"unreads"_s, ZantoStringUtil::toStr(unreads)},
        {u"deviceId"_s, ZantoCommonUtil::getIDFV()},
    };
    ZantoHttpUtil::sharedHttpUtil()->postRequestQev(u"/push/updateUnreads.htm"_s, params,
                                                    [](bool success, const QVariantMap &result) {
                                                        if (!success)
                                                            ZLOG_DEBUG(u"sdk更新应用角标未读数失败:%1"_s.arg(
                                                                resultMessage(result)));
                                                    });
}

void ZantoSocketServer::registerNotification()
{
    // Removed first, so that repeated calls keep one observer per name.
    unRegisterNotification();
    using Handler = void (ZantoSocketServer::*)(const ZantoPlatform::Notification &);
    const std::pair<QLatin1StringView, Handler> observed[] = {
        {ZantoIndexSessionChangedNotification, &ZantoSocketServer::onReceiveSessionChangedNotification},
        {ZantoChatListChangedNotification, &ZantoSocketServer::onReceiveChatListChangedNotification},
        {ZantoReceiveAssistantNotification, &ZantoSocketServer::onReceiveAssistantNotification},
        {ZantoClickLinkNotificationName, &ZantoSocketServer::onRecieveClickLinkNotification},
    };
    const QPointer<ZantoSocketServer> guard(this);
    for (const auto &[name, handler] : observed) {
        ZantoCommonUtil::addObserver(
            this,
            [guard, handler](const ZantoPlatform::Notification &n) {
                if (guard)
                    (guard.data()->*handler)(n);
            },
            name);
    }
}

void ZantoSocketServer::unRegisterNotification()
{
    ZantoCommonUtil::removeObserver(this, ZantoIndexSessionChangedNotification);
    ZantoCommonUtil::removeObserver(this, ZantoChatListChangedNotification);
    ZantoCommonUtil::removeObserver(this, ZantoReceiveAssistantNotification);
    ZantoCommonUtil::removeObserver(this, ZantoClickLinkNotificationName);
}

void ZantoSocketServer::onReceiveSessionChangedNotification(const ZantoPlatform::Notification &notification)
{
    messageNumChange(ZantoValueCoerce::toText(notification.object));
}

void ZantoSocketServer::messageNumChange(const QString &sessionId)
{
    ZantoSocketServerDelegate *host = hostListeners();
    if (!host)
        return;
    ZantoSessionDataMng *store = ZantoSessionDataMng::sharedSessionDataMng();
    std::optional<ZantoSessionDataList> sessions;
    const WrittenSession &written = m_writtenSession;
    if (sessionId.isNull()) {
        sessions = store->getAllSessions(qevUserId());
    } else if (written.row && written.row->sessionId == sessionId && written.row->qevUserId == qevUserId()
               && written.writeCount == ZantoSessionDataMng::writeCount()) {
        // Just written by the intake and not changed since: no need to read
        // it back.
        sessions = ZantoSessionDataList{written.row};
    } else {
        // One session asked for: read that one, not the whole index (this
        // runs for every received message).
        const ZantoSessionDataPtr one = store->getSession(qevUserId(), sessionId);
        sessions = one ? ZantoSessionDataList{one} : ZantoSessionDataList();
    }
    if (!sessions)
        return;
    const ZantoFaceUtil *faces = ZantoFaceUtil::sharedFaceUtil();
    // Several screens and the intake post a change for the same write: the
    // host hears a session again only when what it is told differs. The
    // host's own full report (no id) tells every session again.
    const bool fullReport = sessionId.isNull();
    for (const ZantoSessionDataPtr &session : *sessions) {
        if (!fullReport && session->sessionId != sessionId)
            continue;
        const ToldSession told{session->newMsgNum, faces->replaceFaceMsg(session->lastMsg), session->lastMsgTime};
        const auto previous = m_toldSessions.constFind(session->sessionTypeId);
        const bool toldBefore = previous != m_toldSessions.constEnd();
        // A session made for a first message, before that message is in it,
        // has nothing to tell (no text, its time 1970).
        const bool noMessageYet = told.lastMsg.isEmpty() && told.newMsgNum == 0
                                  && (!told.lastMsgTime.isValid() || told.lastMsgTime.toMSecsSinceEpoch() <= 0);
        if (noMessageYet && !toldBefore)
            continue;
        if (!fullReport && toldBefore && *previous == told)
            continue;
        m_toldSessions.insert(session->sessionTypeId, told);
        // The host may drop its listeners from inside a callback.
        host = hostListeners();
        if (!host)
            return;
        host->messageNumChangeCallback(session->sessionTypeId, told.newMsgNum, told.lastMsg, told.lastMsgTime);
    }
}

void ZantoSocketServer::onReceiveChatListChangedNotification(const ZantoPlatform::Notification &)
{
    if (!m_fromViewController || m_listChangeTold)
        return;
    // A received message is posted as a change by the intake and again by
    // the open conversation that reads it at once, in the same turn of the
    // event loop: the host hears the first, once.
    m_listChangeTold = true;
    QTimer::singleShot(0, this, [this] { m_listChangeTold = false; });
    if (ZantoSocketServerDelegate *host = hostListeners())
        host->messageContentChangeCallback(u"5"_s);
}

void ZantoSocketServer::onReceiveAssistantNotification(const ZantoPlatform::Notification &notification)
{
    if (!m_fromViewController)
        return;
    if (ZantoSocketServerDelegate *host = hostListeners())
        host->messageContentChangeCallback(ZantoValueCoerce::toText(notification.object));
}

void ZantoSocketServer::asyncUpdateMessageData()
{
    messageNumChange(QString());
}

void ZantoSocketServer::innerActionClickCallback(qint64, const QVariantMap &)
{
}
