// Push binding, the badge count, and the host callbacks that follow the
// session's own notifications.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoFaceUtil.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/NotificationCenter.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString resultMessage(const QVariantMap &result)
{
    return ZantoValueCoerce::toText(result.value(u"message"_s));
}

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
    const auto refuse = [this](const QString &message) {
        if (ZantoSocketServerDelegate *d = delegate())
            d->pushServerBind(false, message);
    };
    if (!networkEnabled())
        return refuse(u"没有网络连接，请连接网络"_s);
    if (ZantoValidators::isEmpty(m_deviceToken))
        return refuse(u"deviceToken不能为空"_s);
    if (ZantoValidators::isEmpty(qevUserId))
        return refuse(u"qevUserId不能为空"_s);
    if (ZantoValidators::isEmpty(m_pushVersion))
        return refuse(u"pushVersion不能为空"_s);

    const QVariantMap params{
        {u"userId"_s, qevUserId},          {u"channelId"_s, m_deviceToken}, {u"puserId"_s, m_deviceToken},
        {u"pushType"_s, u"7"_s},           {u"deviceType"_s, u"2"_s},       {u"pversion"_s, m_pushVersion},
        {u"deviceId"_s, ZantoCommonUtil::getIDFV()},
    };
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQev(
        u"/push/bind.htm"_s, params, [guard](bool success, const QVariantMap &result) {
            if (success)
                ZLOG_DEBUG(u"sdk消息推送服务绑定成功"_s);
            else
                ZLOG_DEBUG(u"sdk消息推送服务绑定失败:%1"_s.arg(resultMessage(result)));
            if (guard && guard->delegate())
                guard->delegate()->pushServerBind(success, resultMessage(result));
        });
}

void ZantoSocketServer::unbindPushInfo(const QString &qevUserId)
{
    const auto refuse = [this](const QString &message) {
        if (ZantoSocketServerDelegate *d = delegate())
            d->pushServerUnbind(false, message);
    };
    if (!networkEnabled())
        return refuse(u"没有网络连接，请连接网络"_s);
    if (ZantoValidators::isEmpty(m_deviceToken))
        return refuse(u"deviceToken不能为空"_s);
    if (ZantoValidators::isEmpty(qevUserId))
        return refuse(u"qevUserId不能为空"_s);

    const QVariantMap params{
        {u"userId"_s, qevUserId},  {u"channelId"_s, m_deviceToken},  {u"puserId"_s, m_deviceToken},
        {u"pushType"_s, u"7"_s},   {u"deviceType"_s, u"2"_s},        {u"deviceId"_s, ZantoCommonUtil::getIDFV()},
    };
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQev(
        u"/push/unBind.htm"_s, params, [guard](bool success, const QVariantMap &result) {
            if (success)
                ZLOG_DEBUG(u"sdk消息推送服务解除绑定成功！"_s);
            else
                ZLOG_DEBUG(u"sdk消息推送服务解除绑定失败:%1"_s.arg(resultMessage(result)));
            if (guard && guard->delegate())
                guard->delegate()->pushServerUnbind(success, resultMessage(result));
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
    ZantoSocketServerDelegate *d = delegate();
    if (!d)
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
    for (const ZantoSessionDataPtr &session : *sessions) {
        if (!sessionId.isNull() && session->sessionId != sessionId)
            continue;
        // The host may drop its delegate from inside a callback.
        d = delegate();
        if (!d)
            return;
        d->messageNumChangeCallback(session->sessionTypeId, session->newMsgNum, faces->replaceFaceMsg(session->lastMsg),
                                    session->lastMsgTime);
    }
}

void ZantoSocketServer::onReceiveChatListChangedNotification(const ZantoPlatform::Notification &)
{
    if (!m_fromViewController)
        return;
    if (ZantoSocketServerDelegate *d = delegate())
        d->messageContentChangeCallback(u"5"_s);
}

void ZantoSocketServer::onReceiveAssistantNotification(const ZantoPlatform::Notification &notification)
{
    if (!m_fromViewController)
        return;
    if (ZantoSocketServerDelegate *d = delegate())
        d->messageContentChangeCallback(ZantoValueCoerce::toText(notification.object));
}

void ZantoSocketServer::asyncUpdateMessageData()
{
    messageNumChange(QString());
}

void ZantoSocketServer::innerActionClickCallback(qint64, const QVariantMap &)
{
}
