/*
 * Polls the platform's pull endpoint once a second with the device token and emits one signal per
 * notification object in the answer. start sets the address and token and starts the timer. stop
 * only halts the timer and keeps both values, so isRunning reflects just the timer.
 */
#include "DemoPushChannel.h"

#include "DorvikLog.h"
#include "HttpUtil.h"

#include <QtCore/QTimer>

using namespace Qt::StringLiterals;

DemoPushChannel::DemoPushChannel(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &DemoPushChannel::fetch);
}

void DemoPushChannel::start(const QString &openAPI, const QString &deviceToken)
{
    if (openAPI.isEmpty() || deviceToken.isEmpty())
        return;
    m_url = openAPI + u"/demo/pullPush.htm"_s;
    m_deviceToken = deviceToken;
    m_timer->start();
    qCInfo(lcDorvik) << "push stand-in: fetching notifications";
}

void DemoPushChannel::stop()
{
    m_timer->stop();
}

bool DemoPushChannel::isRunning() const
{
    return m_timer->isActive();
}

void DemoPushChannel::fetch()
{
    // At most one request is outstanding. A tick that fires while the previous reply is pending is
    // skipped, not queued.
    if (m_inFlight || m_url.isEmpty())
        return;
    m_inFlight = true;
    HttpUtil::sharedHttpUtil()->postRequestQevOpen(
        m_url, {{u"deviceToken"_s, m_deviceToken}}, this, [this](bool success, const QVariantMap &result) {
            m_inFlight = false;
            if (!success)
                return;
            // If the data or notifications key is missing, this yields an empty list, so that
            // answer simply emits nothing.
            const QVariantList notices = result.value(u"data"_s).toMap().value(u"notifications"_s).toList();
            for (const QVariant &notice : notices) {
                const QVariantMap userInfo = notice.toMap();
                // A non-object entry converts to an empty map and is dropped. So is an empty
                // object.
                if (userInfo.isEmpty()) {
                    qCWarning(lcDorvik) << "push stand-in: a notification that is not an object was dropped";
                    continue;
                }
                qCInfo(lcDorvik).noquote() << u"push stand-in: notification %1"_s.arg(HttpUtil::toJSONString(userInfo));
                Q_EMIT notificationReceived(userInfo);
            }
        },
        false);
}
