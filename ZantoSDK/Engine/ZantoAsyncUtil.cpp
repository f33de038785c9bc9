/*
 * Sends chat messages over HTTP from the GUI thread and records each answer. perform() acts only
 * on ActionSendQEVChatMsg and queues the send onto the main queue. The send unpacks the request
 * map and posts it. The reply then updates the message row's status, time, id or tip text and the
 * chat list row, and posts two change notifications.
 */
#include "Engine/ZantoAsyncUtil.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/MainQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThread>

using namespace Qt::Literals::StringLiterals;

// The mutex makes one caller create the instance when several threads ask at once. QPointer clears
// itself if the instance is destroyed, so a later call makes a new one.
ZantoAsyncUtil *ZantoAsyncUtil::sharedInstance()
{
    static QMutex mutex;
    static QPointer<ZantoAsyncUtil> instance;
    QMutexLocker lock(&mutex);
    if (instance)
        return instance.data();
    QCoreApplication *app = QCoreApplication::instance();
    // With no application yet, the instance is made with a null parent and nothing owns it.
    if (!app || QThread::currentThread() == app->thread()) {
        instance = new ZantoAsyncUtil(app);
        return instance.data();
    }
    // First used off the GUI thread: made here, moved to the GUI thread
    // (where its work runs), and handed to the application there.
    auto *util = new ZantoAsyncUtil;
    util->moveToThread(app->thread());
    QMetaObject::invokeMethod(
        app, [util, app] { util->setParent(app); }, Qt::QueuedConnection);
    instance = util;
    return util;
}

ZantoAsyncUtil::ZantoAsyncUtil(QObject *parent)
    : QObject(parent)
{
}

void ZantoAsyncUtil::perform(quint64 action, const QVariantMap &request)
{
    if (action != ActionSendQEVChatMsg)
        return;
    // The guard skips a queued send if the instance is destroyed before it runs.
    const QPointer<ZantoAsyncUtil> guard(this);
    ZantoPlatform::MainQueue::async(this, [guard, request] {
        if (guard)
            guard->performSendQEVChatMsgAction(request);
    });
}

void ZantoAsyncUtil::performSendQEVChatMsgAction(const QVariantMap &request)
{
    const qint64 sendType = ZantoValueCoerce::toInteger(request.value(u"sendType"_s));
    const QString chatId = ZantoValueCoerce::toText(request.value(u"chatId"_s));
    const ZantoMessageDataPtr msgData = request.value(u"msgData"_s).value<ZantoMessageDataPtr>();
    const QString requestUrl = ZantoValueCoerce::toText(request.value(u"requestUrl"_s));
    const QVariantMap requestParams = request.value(u"requestParams"_s).toMap();
    const qint64 fromUserType = ZantoValueCoerce::toInteger(request.value(u"fromUserType"_s));
    // A request without a message, a message id or a URL is logged and dropped, and no status is
    // written.
    if (!msgData || msgData->msgId.isEmpty() || requestUrl.isEmpty()) {
        ZLOG_WARN(u"发送请求缺少消息或地址，未发送"_s);
        return;
    }
    const QString localId = msgData->msgId;
    // The row belongs to whoever sent: a later user switch must not move it.
    const QString ownId = ZantoRuntimeState::qevUserId();

    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        requestUrl, requestParams,
        [sendType, chatId, localId, fromUserType, ownId](bool success, const QVariantMap &result) {
            const QVariant sendTime = result.value(u"sendTime"_s);
            // A reply without sendTime stamps the message with the current time, on failure too.
            const QDateTime time = ZantoValueCoerce::isNil(sendTime) ? ZantoDateUtil::now()
                                                                     : ZantoDateUtil::toDate(sendTime);
            ZantoMessageDataMng *messages = ZantoMessageDataMng::shareMessageDataMng();
            ZantoChatListDataMng *chats = ZantoChatListDataMng::sharedChatListDataMng();
            // noticeType is always 3, and msgStatus matches the status written below: 1 for sent,
            // 2 for failed.
            QVariantMap notice{{u"noticeType"_s, 3},
                               {u"sendType"_s, sendType},
                               {u"msgId"_s, localId},
                               {u"msgTime"_s, time},
                               {u"msgStatus"_s, success ? 1 : 2}};
            if (success) {
                messages->modifyChatMsgStatusAndDate(localId, 1, fromUserType, time);
                chats->modifyChatListMsgStatusAndDate(ownId, chatId, 1, time);
                // An answer without the server's id keeps the local one.
                const QString newMsgId = ZantoValueCoerce::toText(result.value(u"msgId"_s));
                if (!newMsgId.isEmpty()) {
                    // The status above is written under localId before the row's id is changed.
                    // newMsgId joins the notice only when this change is made.
                    messages->modifyChatMsgId(localId, fromUserType, newMsgId);
                    notice.insert(u"newMsgId"_s, newMsgId);
                }
            } else {
                const QString message = ZantoValueCoerce::toText(result.value(u"message"_s));
                if (sendType == 2)
                    ZLOG_DEBUG(u"sdk发送qev群聊消息失败:%1"_s.arg(message));
                else
                    ZLOG_DEBUG(u"sdk发送qev单聊消息失败:%1"_s.arg(message));
                messages->modifyChatMsgStatusAndDate(localId, 2, fromUserType, time);
                chats->modifyChatListMsgStatusAndDate(ownId, chatId, 2, time);
                // Only errorCode 1 stores the server's message as the row's tip text and adds it
                // to the notice as tipMsg. Other failures just mark the row failed.
                if (ZantoValueCoerce::toInteger(result.value(u"errorCode"_s)) == 1) {
                    messages->modifyChatMsgExtTipMsg(localId, message, fromUserType);
                    notice.insert(u"tipMsg"_s, message);
                }
            }
            // The chat-list notice carries no payload, while the chat notice carries the map built
            // above.
            ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
            ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification, notice);
        });
}
