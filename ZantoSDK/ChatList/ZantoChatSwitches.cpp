#include "ChatList/ZantoChatSwitches.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Widgets/ZantoToast.h"


using namespace Qt::Literals::StringLiterals;

namespace ZantoChatSwitches {

void setTop(const Target &target, bool top, TopDone done)
{
    const QVariantMap params{
        {u"chatId"_s, target.requestChatId},
        {u"chatType"_s, target.group ? 0 : 1},
        {u"userId"_s, target.owner},
        {u"top"_s, top ? 1 : 0},
    };
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/mpMsgTop.htm"_s, params,
        [target, top, done = std::move(done)](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            QDateTime topTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
            if (success) {
                if (top) {
                    const QVariant answered = result.value(u"topTime"_s);
                    topTime = ZantoValueCoerce::toInteger(answered) > 0 ? ZantoDateUtil::toDate(answered)
                                                                         : QDateTime::currentDateTimeUtc();
                }
                ZantoSocketServer::sharedSocketServer()->setChatTopTime(target.chatId, topTime);
                ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListTopTime(target.owner, target.chatId,
                                                                                     topTime);
            }
            if (done)
                done(success, topTime, result);
            if (success)
                ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
        });
}

void setSilent(const Target &target, bool silent, SilentDone done)
{
    const QVariantMap params{
        {u"chatId"_s, target.requestChatId},
        {u"chatType"_s, target.group ? 0 : 1},
        {u"userId"_s, target.owner},
        {u"notDisturbed"_s, silent ? 1 : 0},
    };
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/addNotDisturbed.htm"_s, params,
        [target, silent, done = std::move(done)](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
            const bool changed = success && server->isChatSilent(target.chatId) != silent;
            if (success)
                server->setChatSilent(target.chatId, silent);
            if (done)
                done(success, changed, result);
            if (success)
                ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
        });
}

} // namespace ZantoChatSwitches
