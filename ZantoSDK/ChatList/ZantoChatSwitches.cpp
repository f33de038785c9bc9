/*
 * Sends one conversation switch, pin or do-not-disturb, to the platform and applies it locally
 * when the answer is a success. postSwitch builds the request and raises the loading toast. Its
 * reply callback lowers the toast, runs the caller's `answered` and, only on success, posts
 * ZantoChatListChangedNotification. setTop writes the pin time to the socket server's table and to
 * the stored row, while setSilent writes the silence flag. Local changes and the caller's `done`
 * therefore run before the lists hear of the change.
 */
#include "ChatList/ZantoChatSwitches.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Widgets/ZantoToast.h"

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace ZantoChatSwitches {

namespace {

// Sends one switch of a conversation (`key` 1 or 0) with the loading toast
// up; `answered` runs with the answer, then a success tells the lists.
void postSwitch(const Target &target, const QString &path, const QString &key, bool on,
                std::function<void(bool, const QVariantMap &)> answered)
{
    // chatType is 0 for a group and 1 for a peer, and the switch goes out as an integer under the
    // caller's key, e.g. "top": 1 to pin.
    const QVariantMap params{
        {u"chatId"_s, target.requestChatId},
        {u"chatType"_s, target.group ? 0 : 1},
        {u"userId"_s, target.owner},
        {key, on ? 1 : 0},
    };
    ZantoToast::loading();
    // `answered` is moved into the reply, so the toast stays up until the platform answers.
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        path, params, [answered = std::move(answered)](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            answered(success, result);
            // Posting after `answered` means a list that reloads on this notice already sees the
            // new state; a failure posts nothing.
            if (success)
                ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
        });
}

} // namespace

void setTop(const Target &target, bool top, TopDone done)
{
    postSwitch(target, u"/msg/mpMsgTop.htm"_s, u"top"_s, top,
               [target, top, done = std::move(done)](bool success, const QVariantMap &result) {
                   // The epoch is the unpinned time, and it is also what `done` receives on
                   // failure.
                   QDateTime topTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
                   if (success) {
                       if (top) {
                           const QVariant answered = result.value(u"topTime"_s);
                           // An answered topTime whose integer value is 0 or below, e.g. absent,
                           // is replaced by the current UTC time.
                           topTime = ZantoValueCoerce::toInteger(answered) > 0 ? ZantoDateUtil::toDate(answered)
                                                                                : QDateTime::currentDateTimeUtc();
                       }
                       ZantoSocketServer::sharedSocketServer()->setChatTopTime(target.chatId, topTime);
                       ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListTopTime(target.owner,
                                                                                            target.chatId, topTime);
                   }
                   if (done)
                       done(success, topTime, result);
               });
}

void setSilent(const Target &target, bool silent, SilentDone done)
{
    postSwitch(target, u"/msg/addNotDisturbed.htm"_s, u"notDisturbed"_s, silent,
               [target, silent, done = std::move(done)](bool success, const QVariantMap &result) {
                   ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
                   // Compared before setChatSilent, since afterwards both sides always match; e.g.
                   // already silent and silent true gives changed false.
                   const bool changed = success && server->isChatSilent(target.chatId) != silent;
                   if (success)
                       server->setChatSilent(target.chatId, silent);
                   // `done` may be empty; the answer is still applied.
                   if (done)
                       done(success, changed, result);
               });
}

} // namespace ZantoChatSwitches
