// Login, logout, connection events, and the pinned and muted conversation
// lists that every accepted login downloads.
#include "Engine/ZantoSocketServer.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoLoginReadyPDU.h"
#include "Engine/ZantoPageOpeners.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/ZantoSplitedPDU.h"
#include "Engine/ZantoTesvoClient.h"
#include "Engine/internal/ZantoIntakeSlice.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/ApplicationState.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QVariantMap outcome(int ret, const QString &message)
{
    return {{u"return"_s, ret}, {u"message"_s, message}};
}

QString loginText(qint32 code)
{
    switch (code) {
    case 0:
        return u"登录成功"_s;
    case 1:
        return u"用户名或密码错误"_s;
    case 2:
        return u"本地时间错误"_s;
    case 4:
        return u"令牌错误"_s;
    default:
        return u"未知错误"_s;
    }
}

ZantoSDKErrorCode loginCode(qint32 code)
{
    switch (code) {
    case 1:
        return ZantoSDKErrorCode::LoginWrongCredentials;
    case 2:
        return ZantoSDKErrorCode::LoginClockWrong;
    case 4:
        return ZantoSDKErrorCode::LoginTokenInvalid;
    default:
        return ZantoSDKErrorCode::LoginRefused;
    }
}

void tellConnected(ZantoSocketServerDelegate *host, const QString &text)
{
    host->socketServerConnected(false, text);
}

QString quitText(qint32 reason)
{
    switch (reason) {
    case 0:
        return u"账户正常退出"_s;
    case 1:
        return u"因同名账户登录被踢出"_s;
    case 2:
        return u"同设备互踢做静默处理"_s;
    default:
        return u"退出成功"_s;
    }
}

QVariantList listValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// Conversation id of a pinned or muted item: a group for chat type 0, else a
// single chat with the peer, both under user type 0.
QString listItemChatId(const QString &qevUserId, const QVariantMap &item)
{
    const QString chatId = ZantoValueCoerce::toText(item.value(u"chatId"_s));
    if (ZantoValueCoerce::toInteger(item.value(u"chatType"_s)) != 0)
        return ZantoChatListDataMng::getChatListId(qevUserId, 0, chatId, 0);
    return ZantoChatListDataMng::getChatListId(qevUserId, 0, chatId);
}

} // namespace

void ZantoSocketServer::loginToSocketServer(const QString &qevUserId, const QString &nickName,
                                            const QString &headIcon, bool enableSocket, bool enablePush)
{
    if (!m_inited) {
        reportFailure(ZantoSDKErrorCode::LoginNotInitialised, u"请在初始化成功之后执行"_s, tellConnected);
        return;
    }
    if (ZantoValidators::isEmpty(qevUserId)) {
        reportFailure(ZantoSDKErrorCode::LoginEmptyUserId, u"qevUserId不能为空"_s, tellConnected);
        return;
    }

    const bool oldSocket = m_enableSocket;
    const bool oldLogin = m_logined;
    const QString previousUser = this->qevUserId();
    // A session logged in as someone else must not go on under the new
    // user's stores and settings: it reconnects as the new user.
    const bool userChanged = oldLogin && !previousUser.isEmpty() && previousUser != qevUserId;
    // The screens of another user close, logged in or not.
    if (!previousUser.isEmpty() && previousUser != qevUserId && !m_loggedOut)
        postUserLogout(previousUser);
    m_loggedOut = false;
    m_toldSessions.clear();
    enum class Action { None, Connect, Disconnect, Reconnect };
    Action action = Action::None;
    if (enableSocket) {
        if (!oldSocket || !oldLogin)
            action = Action::Connect;
        else if (userChanged)
            action = Action::Reconnect;
    } else if (oldSocket || oldLogin) {
        action = Action::Disconnect;
    }

    if (action == Action::Reconnect)
        disconnectTesvo(); // still as the previous user
    setQevUserId(qevUserId);
    m_nickName = nickName;
    setHeadIcon(headIcon);
    m_enableSocket = enableSocket;
    m_checkAlive = true;
    m_enablePush = enablePush;

    ZantoConfigUtil::clearAllGroupInfo();
    ZantoConfigUtil::clearAllGroupAuth();
    ZantoConfigUtil::clearAllGroupMember();
    loadChatTopInfoList();
    loadChatSilentInfoList();

    const bool connecting = action == Action::Connect || action == Action::Reconnect;
    if (connecting) {
        m_loginPending = true;
        m_loginUnreachableTold = false;
        connectTesvo();
    }
    else if (action == Action::Disconnect)
        disconnectTesvo();

    if (!enablePush)
        unbindPushInfo(qevUserId);
    else if (!connecting)
        bindPushInfo(qevUserId);
}

void ZantoSocketServer::logoutFromSocketServer()
{
    logoutFromSocketServer(true);
}

void ZantoSocketServer::logoutFromSocketServer(bool clearSocket)
{
    // The application's own state: the keep-alive's flag is still off for
    // the first seconds after start-up, which would leave push bound.
    if (ZantoPlatform::ApplicationState::current() == ZantoPlatform::ApplicationState::State::Active)
        unbindPushInfo(qevUserId());
    m_loginPending = false;
    if (clearSocket)
        m_enableSocket = false;
    disconnectTesvo();
    // The host's logout (not the background's expiry, which reconnects):
    // nothing of the user stays on screen.
    if (clearSocket && !m_loggedOut) {
        m_loggedOut = true;
        m_toldSessions.clear();
        postUserLogout(qevUserId());
    }
}

void ZantoSocketServer::postUserLogout(const QString &qevUserId)
{
    ZLOG_DEBUG(u"用户退出登录，关闭会话页面"_s);
    // The conversations close as on a quit, and the lists let go of the user.
    ZantoCommonUtil::postNotificationName(ZantoUserQuitNotification,
                                          QVariantMap{{u"return"_s, 0}, {u"message"_s, quitText(0)}, {u"extinfo"_s, 0}});
    ZantoCommonUtil::postNotificationName(ZantoUserLogoutNotification, qevUserId);
    // Nothing the user saw stays one step back: every page the component
    // presented closes too.
    if (const std::shared_ptr<ZantoPageOpeners> pages = ZantoSessionUiHooks::pageOpeners())
        pages->closePresentedPages();
    closeUserWindows();
}

void ZantoSocketServer::closeUserWindows()
{
    // A picker or alert opened in the user's conversation lies over the
    // host's window, not in the screen that closed: it goes with the session.
    if (const std::shared_ptr<ZantoPageOpeners> pages = ZantoSessionUiHooks::pageOpeners())
        pages->closeUserWindows();
}

void ZantoSocketServer::connectTesvo()
{
    m_isKickout = false;
    registerNotification();
    m_tesvoClient->connect(qevUserId());
}

void ZantoSocketServer::disconnectTesvo()
{
    // What the slice under way received is stored and acknowledged first.
    flushIntake();
    unRegisterNotification();
    m_logined = false;
    m_tesvoClient->disconnect();
}

bool ZantoSocketServer::sendReadyMsg()
{
    auto pdu = std::make_shared<ZantoLoginReadyPDU>();
    pdu->setParamdict(QVariantMap{{u"ver"_s, m_sdkVersion}, {u"sId"_s, qevUserId()}});
    return sendPDU(pdu, false);
}

void ZantoSocketServer::onConnect()
{
    // Pieces of a split unit never continue across connections.
    resetSplitedState();
}

void ZantoSocketServer::onDisconnect()
{
    flushIntake();
    const bool wasLogined = m_logined;
    m_logined = false;
    resetSplitedState();
    failPendingSends();
    QVariantMap object = outcome(0, u"连接断开"_s);
    if (wasLogined) {
        // A dropped network is no quit: the screens stay open (drafts and
        // failed sends with them) and show the connection's state until the
        // socket client has logged in again.
        ZLOG_DEBUG(u"已登录状态下断开连接"_s);
        ZantoCommonUtil::postNotificationName(ZantoConnectionLostNotification, object);
    } else {
        ZLOG_DEBUG(u"未登录状态下断开连接"_s);
        object.insert(u"extinfo"_s, 0);
        ZantoCommonUtil::postNotificationName(ZantoUserLoginRespNotification, object);
    }
    if (ZantoSocketServerDelegate *host = hostListeners())
        host->socketServerDisconnected(false, u"连接断开"_s);
}

void ZantoSocketServer::onConnectionLost(qint32 code)
{
    // The peer or the network closed a connection that was up: the session
    // is gone until the client's reconnection logs in again. After a quit
    // (the server closes right behind it) the host has been told already.
    ZLOG_DEBUG(u"连接被服务器或网络断开:errorCode=%1"_s.arg(code));
    flushIntake();
    if (!m_logined) {
        resetSplitedState();
        failPendingSends();
        return;
    }
    onDisconnect();
}

void ZantoSocketServer::onConnectFailed(qint32 code)
{
    // Told once per login request; the socket client keeps retrying, and the
    // login answer ends the wait.
    if (!m_loginPending || m_loginUnreachableTold || !m_enableSocket)
        return;
    m_loginUnreachableTold = true;
    ZLOG_DEBUG(u"无法连接消息服务器:errorCode=%1"_s.arg(code));
    reportFailure(ZantoSDKErrorCode::LoginServerUnreachable);
}

void ZantoSocketServer::onLoginRsp(qint32 result)
{
    const QString text = loginText(result);
    m_loginPending = false;
    if (result == 0) {
        m_logined = true;
        m_enableSocket = true;
        // What the server may deliver again now is what it did not get on
        // an earlier connection.
        ++m_intake->login;
        m_intake->acksCarriedOver.clear();
        sendReadyMsg();
        // A host that turned push off at login keeps it off.
        if (m_enablePush)
            bindPushInfo(qevUserId());
    }
    ZLOG_DEBUG(u"登录结果=%1(%2)"_s.arg(result).arg(text));
    QVariantMap object = outcome(result == 0 ? 0 : 1, text);
    object.insert(u"extinfo"_s, result);
    ZantoCommonUtil::postNotificationName(ZantoUserLoginRespNotification, object);
    if (result != 0) {
        // A refused login closes the screens, as a quit does.
        ZantoCommonUtil::postNotificationName(ZantoUserQuitNotification, object);
        closeUserWindows();
        reportFailure(loginCode(result), text, tellConnected);
        return;
    }
    if (ZantoSocketServerDelegate *host = hostListeners())
        host->socketServerConnected(true, text);
}

void ZantoSocketServer::onQuit(qint32 reason)
{
    // Units received before the quit are handled before it.
    flushIntake();
    m_logined = false;
    resetSplitedState();
    failPendingSends();
    const QString text = quitText(reason);
    ZLOG_DEBUG(u"账户退出:类型 = %1 (%2)"_s.arg(reason).arg(text));
    m_isKickout = reason == 1;
    if (m_isKickout)
        m_enableSocket = false;
    QVariantMap object = outcome(0, text);
    object.insert(u"extinfo"_s, reason);
    ZantoCommonUtil::postNotificationName(ZantoUserQuitNotification, object);
    closeUserWindows();
    if (ZantoSocketServerDelegate *host = hostListeners())
        host->socketServerDisconnected(m_isKickout, text);
}

void ZantoSocketServer::loadChatTopInfoList()
{
    const QString uid = qevUserId();
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getTopMsgList.htm"_s, {{u"userId"_s, uid}}, [guard, uid](bool success, const QVariantMap &result) {
            if (!guard)
                return;
            if (!success) {
                ZLOG_DEBUG(u"sdk获取置顶聊天列表失败:%1"_s.arg(ZantoValueCoerce::toText(result.value(u"message"_s))));
                return;
            }
            if (guard->qevUserId() != uid) {
                ZLOG_WARN(u"置顶聊天列表返回时用户已切换，丢弃结果"_s);
                return;
            }
            QHash<QString, QDateTime> table;
            const QVariantList items = listValue(result.value(u"topMsgList"_s));
            ZantoChatListDataMng *store = ZantoChatListDataMng::sharedChatListDataMng();
            for (const QVariant &entry : items) {
                if (entry.typeId() != QMetaType::QVariantMap) {
                    ZLOG_WARN(u"置顶聊天项不是对象，已忽略"_s);
                    continue;
                }
                const QVariantMap item = entry.toMap();
                const QVariant topValue = item.value(u"topTime"_s);
                QDateTime topTime;
                if (!ZantoValueCoerce::isNil(topValue) && ZantoValueCoerce::toInteger(topValue) >= 1)
                    topTime = ZantoDateUtil::toDate(topValue);
                const QString chatId = listItemChatId(uid, item);
                if (topTime.isValid())
                    table.insert(chatId, topTime);
                else
                    table.remove(chatId);
                store->modifyChatListTopTime(uid, chatId, topTime);
            }
            guard->m_chatTopDict = table;
        });
}

void ZantoSocketServer::loadChatSilentInfoList()
{
    const QString uid = qevUserId();
    const QPointer<ZantoSocketServer> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getNotDisturbedList.htm"_s, {{u"userId"_s, uid}},
        [guard, uid](bool success, const QVariantMap &result) {
            if (!guard)
                return;
            if (!success) {
                ZLOG_DEBUG(u"sdk获取静音聊天列表失败:%1"_s.arg(ZantoValueCoerce::toText(result.value(u"message"_s))));
                return;
            }
            if (guard->qevUserId() != uid) {
                ZLOG_WARN(u"静音聊天列表返回时用户已切换，丢弃结果"_s);
                return;
            }
            QHash<QString, bool> table;
            const QVariantList items = listValue(result.value(u"notDisturbedList"_s));
            for (const QVariant &entry : items) {
                if (entry.typeId() != QMetaType::QVariantMap) {
                    ZLOG_WARN(u"静音聊天项不是对象，已忽略"_s);
                    continue;
                }
                table.insert(listItemChatId(uid, entry.toMap()), true);
            }
            guard->m_chatSilentDict = table;
        });
}
