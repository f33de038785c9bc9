// The page openers: the session service maps host ids and routes tapped
// notifications; the screens themselves come from the screen layer
// (ZantoPageOpeners), which the engine does not link.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Engine/ZantoPageOpeners.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkUiHooks.h"
// Only for the QObject base of a screen (a liveness guard): the engine calls
// nothing of the screen layer directly.
#include "Platform/UIKit/ViewController.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fetches the registered screen layer on every call and logs when there is none. Each forwarding
// method below turns a null result into doing nothing, or into returning nullptr or false.
std::shared_ptr<ZantoPageOpeners> openers()
{
    std::shared_ptr<ZantoPageOpeners> pages = ZantoSessionUiHooks::pageOpeners();
    if (!pages)
        ZLOG_WARN(u"no screen layer registered: the page is not opened"_s);
    return pages;
}

// The payload's parameters: a dictionary, or JSON text of one.
QVariantMap noticeParams(const QVariant &value)
{
    // A map is used as given. A string or byte array is parsed as JSON and kept only when its top
    // level is an object. Any other type, unparseable text or a non-object document gives an empty
    // map, which the caller treats as a push without parameters.
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return {};
    const std::optional<QJsonDocument> doc = ZantoStringUtil::parseJSONDocument(value.toString());
    if (!doc || !doc->isObject())
        return {};
    return doc->object().toVariantMap();
}

// Renders the map as compact JSON, used here only for the debug log line.
QString describe(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

} // namespace

// Routes a tapped push. The parameters come from pushNoticeParamJson, and their receiveId must
// equal the current user. tagCode then picks a single chat, a group chat, or otherwise the message
// page. toast only decides whether a failure is also shown to the user; it is logged or silent
// otherwise.
void ZantoSocketServer::handleRemoteNotification(const QVariantMap &userInfo, ViewController *from, bool toast)
{
    ZLOG_DEBUG(u"APP接收到远程通知(推送) 透传消息:%1"_s.arg(
        u"[APNs]时间:%1参数:%2"_s.arg(QDateTime::currentDateTime().toString(Qt::ISODate), describe(userInfo))));
    const QVariantMap params = noticeParams(userInfo.value(u"pushNoticeParamJson"_s));
    if (params.isEmpty()) {
        if (toast)
            ZantoNetworkUiHooks::toast(u"通知推送pushNoticeParamJson is nil "_s);
        return;
    }
    const QString receiveId = ZantoValueCoerce::toText(params.value(u"receiveId"_s));
    const QString me = qevUserId();
    // An empty current user also stops here, so a push opens nothing when no user id is set, even
    // if receiveId is empty as well.
    if (me.isEmpty() || me != receiveId) {
        if (toast)
            ZantoNetworkUiHooks::toast(u"通知推送qevUserId(%1) != receiveId(%2)"_s.arg(me, receiveId));
        return;
    }

    const QString tagCode = ZantoValueCoerce::toText(params.value(u"tagCode"_s));
    const QString sendObjId = ZantoValueCoerce::toText(params.value(u"sendObjId"_s));
    const QString sendObjName = ZantoValueCoerce::toText(params.value(u"sendObjName"_s));
    const QString sendObjLogo = ZantoValueCoerce::toText(params.value(u"sendObjLogo"_s));
    // A QPointer to the screen lets the asynchronous lookups below tell whether the screen closed
    // before their answer. The raw pointer is still what gets passed on.
    const QPointer<QObject> screen(static_cast<QObject *>(from));
    const QPointer<ZantoSocketServer> guard(this);

    if (tagCode == u"qevSingleChat"_s) {
        // When the payload carries a name, the chat opens at once with the payload's name and
        // logo. Otherwise the user's nickname and head icon are fetched first.
        if (!sendObjName.isEmpty()) {
            gotoSingleChatPageToQevUserId(from, sendObjId, sendObjName, sendObjLogo, true);
            return;
        }
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->getQEVUserList(
            {sendObjId}, false, [guard, screen, from, sendObjId, toast](const ZantoQEVUserDict &users) {
                if (!guard)
                    return;
                const auto it = users.constFind(sendObjId);
                // An empty sendObjId is rejected here after the lookup. A dictionary without that
                // id is treated the same way, so neither opens a chat.
                if (sendObjId.isEmpty() || it == users.constEnd()) {
                    if (toast)
                        ZantoNetworkUiHooks::toast(u"通知推送 user qevUserId(%1) is not exist"_s.arg(sendObjId));
                    return;
                }
                if (!screen) {
                    ZLOG_WARN(u"the screen of the notification is gone"_s);
                    return;
                }
                guard->gotoSingleChatPageToQevUserId(from, sendObjId, it->nickName, it->headIcon, true);
            });
        return;
    }

    if (tagCode == u"groupChat"_s) {
        if (!sendObjName.isEmpty()) {
            gotoGroupChatPageQevGroupId(from, sendObjId, sendObjName, sendObjLogo, true);
            return;
        }
        // The conversation id built from the current user and the group id, for the group request
        // to use.
        const QString chatId = ZantoChatListDataMng::getChatListId(me, 0, sendObjId);
        ZantoHttpRequestUtil::getGroupInfoToServer(
            sendObjId, false, chatId, false,
            [guard, screen, from, sendObjId, toast](bool success, const ZantoGroupDataPtr &group, bool dismissed) {
                if (!guard)
                    return;
                // A failed request, a null group and a dismissed group all end here without
                // opening anything. The toast reports the dismissed flag as 1 or 0.
                if (!success || !group || dismissed) {
                    if (toast)
                        ZantoNetworkUiHooks::toast(u"通知推送 group.groupId(%1) is not exist ; dismiss = %2"_s.arg(
                            sendObjId, QString::number(dismissed ? 1 : 0)));
                    return;
                }
                if (!screen) {
                    ZLOG_WARN(u"the screen of the notification is gone"_s);
                    return;
                }
                guard->gotoGroupChatPageQevGroupId(from, sendObjId, group->name, group->logo, true);
            });
        return;
    }

    // Any other tagCode, including an empty one, opens the message page for the channel named in
    // the payload. A missing channelCode becomes whatever toInteger gives for an absent value.
    gotoMessagePage(from, ZantoValueCoerce::toText(params.value(u"channelName"_s)),
                    ZantoValueCoerce::toInteger(params.value(u"channelCode"_s)),
                    ZantoValueCoerce::toText(params.value(u"channelId"_s)));
}

// Builds the message page for embedding in host at the given height. The result is null when no
// screen layer is registered.
ZantoSocketServer::ViewController *ZantoSocketServer::getMessagePageView(ViewController *host,
                                                                         const QString &sessionTitle,
                                                                         qint64 sessionType,
                                                                         const QString &sessionTypeId,
                                                                         double viewHeight)
{
    const auto pages = openers();
    return pages ? pages->getMessagePageView(host, sessionTitle, sessionType, sessionTypeId, viewHeight) : nullptr;
}

// Returns the layer's refreshed page for host and sessionType, or null without a screen layer.
ZantoSocketServer::ViewController *ZantoSocketServer::refreshMessagePageView(ViewController *host,
                                                                             qint64 sessionType)
{
    const auto pages = openers();
    return pages ? pages->refreshMessagePageView(host, sessionType) : nullptr;
}

void ZantoSocketServer::gotoMessagePage(ViewController *screen, const QString &sessionTitle, qint64 sessionType,
                                        const QString &sessionTypeId)
{
    if (const auto pages = openers())
        pages->gotoMessagePage(screen, sessionTitle, sessionType, sessionTypeId);
}

// Maps with the server's own m_mapType and passes present as true. The overload that takes mapType
// explicitly passes false.
void ZantoSocketServer::gotoSingleChatPageToAppUserId(ViewController *screen, const QString &toAppUserId,
                                                      const QString &toNickName, const QString &logoUrl)
{
    gotoSingleChatPageMapType(screen, m_mapType, toAppUserId, toNickName, logoUrl, true);
}

void ZantoSocketServer::gotoSingleChatPageMapType(ViewController *screen, const QString &mapType,
                                                  const QString &toAppUserId, const QString &toNickName,
                                                  const QString &logoUrl)
{
    gotoSingleChatPageMapType(screen, mapType, toAppUserId, toNickName, logoUrl, false);
}

// Asks asynchronously for the conversation user id behind the host's user id. The chat opens only
// if both this object and the screen are still alive when the answer comes.
void ZantoSocketServer::gotoSingleChatPageMapType(ViewController *screen, const QString &mapType,
                                                  const QString &toAppUserId, const QString &toNickName,
                                                  const QString &logoUrl, bool present)
{
    // The screen may close while the mapping is asked for.
    const QPointer<QObject> alive(static_cast<QObject *>(screen));
    const QPointer<ZantoSocketServer> guard(this);
    getQevUserIdByAppUserId(mapType, toAppUserId, true,
                            [guard, alive, screen, toNickName, logoUrl, present](const QString &qevUserId) {
                                if (!guard)
                                    return;
                                if (!alive) {
                                    ZLOG_WARN(u"the screen closed before the conversation could open"_s);
                                    return;
                                }
                                guard->gotoSingleChatPageToQevUserId(screen, qevUserId, toNickName, logoUrl,
                                                                     present);
                            });
}

// Passes present as true to the full overload below.
void ZantoSocketServer::gotoSingleChatPageToQevUserId(ViewController *screen, const QString &toQevUserId,
                                                      const QString &toNickName, const QString &logoUrl)
{
    gotoSingleChatPageToQevUserId(screen, toQevUserId, toNickName, logoUrl, true);
}

// An empty id is logged and dropped, and refusedBeforeStartup can stop the call before any screen
// opens. The string passed names this call for that check.
void ZantoSocketServer::gotoSingleChatPageToQevUserId(ViewController *screen, const QString &toQevUserId,
                                                      const QString &toNickName, const QString &logoUrl,
                                                      bool present)
{
    if (toQevUserId.isEmpty()) {
        ZLOG_DEBUG(u"toQevUserId 不能为空"_s);
        return;
    }
    if (refusedBeforeStartup("gotoSingleChatPage"_L1))
        return;
    if (const auto pages = openers())
        pages->gotoSingleChatPage(screen, toQevUserId, toNickName, logoUrl, present);
}

// Hands an already built chat screen to the layer to show from screen.
void ZantoSocketServer::gotoChatPage(ViewController *screen, ViewController *chatScreen)
{
    if (const auto pages = openers())
        pages->gotoChatPage(screen, chatScreen);
}

// Same route as the single-chat version: maps with m_mapType and passes present as true.
void ZantoSocketServer::gotoGroupChatPageAppGroupId(ViewController *screen, const QString &appGroupId,
                                                    qint64 appGroupType, const QString &groupName,
                                                    const QString &logoUrl)
{
    gotoGroupChatPageMapType(screen, m_mapType, appGroupId, appGroupType, groupName, logoUrl, true);
}

// The explicit mapType variant, which passes present as false.
void ZantoSocketServer::gotoGroupChatPageMapType(ViewController *screen, const QString &mapType,
                                                 const QString &appGroupId, qint64 appGroupType,
                                                 const QString &groupName, const QString &logoUrl)
{
    gotoGroupChatPageMapType(screen, mapType, appGroupId, appGroupType, groupName, logoUrl, false);
}

// Asks asynchronously for the conversation group id behind the host's group id and type. The group
// chat opens only if this object and the screen both outlive the request.
void ZantoSocketServer::gotoGroupChatPageMapType(ViewController *screen, const QString &mapType,
                                                 const QString &appGroupId, qint64 appGroupType,
                                                 const QString &groupName, const QString &logoUrl, bool present)
{
    const QPointer<QObject> alive(static_cast<QObject *>(screen));
    const QPointer<ZantoSocketServer> guard(this);
    getQevGroupIdByAppGroupId(mapType, appGroupId, appGroupType,
                              [guard, alive, screen, groupName, logoUrl, present](const QString &qevGroupId) {
                                  if (!guard)
                                      return;
                                  if (!alive) {
                                      ZLOG_WARN(u"the screen closed before the conversation could open"_s);
                                      return;
                                  }
                                  guard->gotoGroupChatPageQevGroupId(screen, qevGroupId, groupName, logoUrl,
                                                                     present);
                              });
}

void ZantoSocketServer::gotoGroupChatPageQevGroupId(ViewController *screen, const QString &qevGroupId,
                                                    const QString &groupName, const QString &logoUrl)
{
    gotoGroupChatPageQevGroupId(screen, qevGroupId, groupName, logoUrl, true);
}

// An empty group id is logged and dropped, and refusedBeforeStartup can refuse the call before the
// layer is asked.
void ZantoSocketServer::gotoGroupChatPageQevGroupId(ViewController *screen, const QString &qevGroupId,
                                                    const QString &groupName, const QString &logoUrl, bool present)
{
    if (qevGroupId.isEmpty()) {
        ZLOG_DEBUG(u"qevGroupId 不能为空"_s);
        return;
    }
    if (refusedBeforeStartup("gotoGroupChatPage"_L1))
        return;
    if (const auto pages = openers())
        pages->gotoGroupChatPage(screen, qevGroupId, groupName, logoUrl, present);
}

// Returns the layer's navigation controller for root, or null without a screen layer.
ZantoSocketServer::ViewController *ZantoSocketServer::getNavController(ViewController *root)
{
    const auto pages = openers();
    return pages ? pages->getNavController(root) : nullptr;
}

void ZantoSocketServer::presentViewController(ViewController *toShow)
{
    if (const auto pages = openers())
        pages->presentViewController(toShow);
}

void ZantoSocketServer::presentViewController(ViewController *screen, ViewController *toShow)
{
    if (const auto pages = openers())
        pages->presentViewController(screen, toShow);
}

// Returns false both when no screen layer exists and when the layer's pop reports false.
bool ZantoSocketServer::popViewController(ViewController *screen)
{
    const auto pages = openers();
    return pages && pages->popViewController(screen);
}

void ZantoSocketServer::dismissViewController(ViewController *screen, bool animated)
{
    if (const auto pages = openers())
        pages->dismissViewController(screen, animated);
}

// This overload passes std::nullopt for the header parameters, so the layer can tell "no headers
// given" apart from an empty map passed through the other overload.
void ZantoSocketServer::gotoWebviewPage(ViewController *screen, const QString &linkUrl, const QVariantMap &params)
{
    if (const auto pages = openers())
        pages->gotoWebviewPage(screen, linkUrl, params, std::nullopt);
}

// Passes headParams on as a present value, even when the map is empty.
void ZantoSocketServer::gotoWebviewPage(ViewController *screen, const QString &linkUrl, const QVariantMap &params,
                                        const QVariantMap &headParams)
{
    if (const auto pages = openers())
        pages->gotoWebviewPage(screen, linkUrl, params, headParams);
}

// Forwards to the layer with the given screen; does nothing without a screen layer.
void ZantoSocketServer::initAppInfo(ViewController *screen)
{
    if (const auto pages = openers())
        pages->initAppInfo(screen);
}

// Opens the layer's log page from screen; does nothing without a screen layer.
void ZantoSocketServer::gotoLogPage(ViewController *screen)
{
    if (const auto pages = openers())
        pages->gotoLogPage(screen);
}
