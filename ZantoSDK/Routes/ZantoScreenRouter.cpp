/*
 * Builds the chat component's secondary screens (settings, mention picker, history, logs, chat)
 * from plain values and returns them as owned, unshown Screen objects, leaving presentation to the
 * caller. Only openUserInfo and openChatAtMessage act on navigation themselves. openChatAtMessage
 * first reuses a matching chat already on the caller's navigation stack, and otherwise builds one
 * from the stored chat-list row of the current user.
 */
#include "Routes/ZantoScreenRouter.h"

#include "Chat/ZantoChatViewController.h"
#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "ChatList/Settings/ZantoChatSettingViewController.h"
#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Platform/UIKit/NavigationController.h"
#include "Pages/ZantoChatHistoryViewController.h"
#include "Pages/ZantoLogsViewController.h"
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Widgets/ZantoCommonUtilUI.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

// Group chats get the group id and auth config, one-to-one chats the other user's id, nickname and
// logo; chat id, tag code and the group flag are set in both cases.
ZantoScreenRouter::Screen ZantoScreenRouter::chatSettingsScreen(const ChatSettings &chat)
{
    auto settings = ViewController::make<ZantoChatSettingViewController>();
    settings->setTagCode(chat.tagCode);
    if (chat.isGroup) {
        settings->setGroupId(chat.groupId);
        settings->setGroupAuthConfig(chat.groupAuthConfig);
    } else {
        settings->setToQevUserId(chat.toQevUserId);
        settings->setToQevUserNickname(chat.toNickName);
        settings->setToQevUserLogo(chat.logoUrl);
    }
    settings->setChatId(chat.chatId);
    settings->setIsGroup(chat.isGroup);
    return settings;
}

ZantoScreenRouter::Screen ZantoScreenRouter::mentionPickerScreen(const QString &groupId, qint64 maxSelectNum,
                                                                 const QStringList &selectedList,
                                                                 SelectComplete selectComplete, Close close)
{
    auto picker = ViewController::make<ZantoChatMemberViewController>();
    picker->setFromType(4);
    picker->setGroupId(groupId);
    picker->setCanReselecteUser(true);
    picker->setMaxSelectNum(maxSelectNum);
    picker->setSelectedList(selectedList);
    // Both callbacks are moved into the picker, which holds them for its own completion and close.
    picker->setSelectCompleteBlock(std::move(selectComplete));
    picker->setCloseBlock(std::move(close));
    return picker;
}

ZantoScreenRouter::Screen ZantoScreenRouter::historyScreen(const QString &tagCode, const QString &groupId,
                                                          const QString &toQevUserId,
                                                          const QString &toQevUserNickname)
{
    auto history = ViewController::make<ZantoChatHistoryViewController>();
    history->setTagCode(tagCode);
    history->setGroupId(groupId);
    history->setToQevUserId(toQevUserId);
    history->setToQevUserNickname(toQevUserNickname);
    return history;
}

ZantoScreenRouter::Screen ZantoScreenRouter::logsScreen()
{
    auto logs = ViewController::make<ZantoLogsViewController>();
    // The log screen built here always has isCheckAll turned on.
    logs->setIsCheckAll(true);
    return logs;
}

// Copies the stored chat-list row field by field; the row's chatTitle becomes the screen's
// nickname, and customBackType is passed through untouched.
ZantoScreenRouter::Screen ZantoScreenRouter::chatScreen(const ZantoChatListData &d, qint64 customBackType)
{
    auto chat = ViewController::make<ZantoChatViewController>();
    chat->setCustomBackType(customBackType);
    chat->setTagCode(d.tagCode);
    chat->setGroupId(d.groupId);
    chat->setFromUserType(d.userType);
    chat->setFromUserPid(d.fromUserPid);
    chat->setFromChildPid(d.fromChildPid);
    chat->setToUserPid(d.toUserPid);
    chat->setToChildPid(d.toChildPid);
    chat->setToNickName(d.chatTitle);
    chat->setLogoUrl(d.logoUrl);
    chat->setToUserId(d.toUserId);
    chat->setToUserType(d.toUserType);
    chat->setToQevUserId(d.toQevUserId);
    chat->setClazzId(d.clazzId);
    return chat;
}

ZantoScreenRouter::Screen ZantoScreenRouter::singleChatScreen(const QString &toQevUserId,
                                                              const QString &toNickName, const QString &logoUrl)
{
    auto chat = ViewController::make<ZantoChatViewController>();
    // Only the fixed tag code and the other user's id, nickname and logo are set; group, pid and
    // type fields keep the screen's own defaults.
    chat->setTagCode(u"qevSingleChat"_s);
    chat->setToQevUserId(toQevUserId);
    chat->setToNickName(toNickName);
    chat->setLogoUrl(logoUrl);
    return chat;
}

void ZantoScreenRouter::openUserInfo(ViewController *from, const UserInfo &user)
{
    // Adopted by jumpToQEVUserInfoController on every path.
    ZantoQEVUserInfoViewController *profile = ViewController::make<ZantoQEVUserInfoViewController>().release();
    profile->setGroupId(user.groupId);
    profile->setQevUserId(user.qevUserId);
    profile->setName(user.name);
    profile->setHeadIcon(user.headIcon);
    ZantoQEVUserInfoViewController::jumpToQEVUserInfoController(from, profile);
}

bool ZantoScreenRouter::isChatScreen(const ViewController *screen) const
{
    // qobject_cast also accepts subclasses of the chat screen.
    return qobject_cast<const ZantoChatViewController *>(screen) != nullptr;
}

bool ZantoScreenRouter::backToChatScreen(ViewController *from, bool animated)
{
    // Unwinds from `from` to the nearest chat screen, matched by meta-object, and reports whether
    // one was reached.
    return ZantoCommonUtilUI::backToClass(from, ZantoChatViewController::staticMetaObject, animated);
}

bool ZantoScreenRouter::openChatAtMessage(ViewController *from, const QString &chatId, const QString &msgId)
{
    ZantoPlatform::NavigationController *nav = from ? from->navigationController() : nullptr;
    // A null `from`, a screen outside any navigation, or an empty id returns false with nothing
    // changed.
    if (!nav || chatId.isEmpty() || msgId.isEmpty())
        return false;
    // The conversation the search was opened from, normally under it.
    const QList<ViewController *> stack = nav->viewControllers();
    // Walks from the top down, so the nearest matching chat wins: with a stack of list, chat A and
    // search, and chatId A, it pops back to chat A.
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        auto *chat = qobject_cast<ZantoChatViewController *>(*it);
        if (!chat || chat->chatId() != chatId)
            continue;
        // Pops only when the chat is not already on top, avoiding a needless transition.
        if (nav->topViewController() != chat)
            nav->popToViewController(chat, true);
        // The result is whatever the existing chat's showMessage reports.
        return chat->showMessage(msgId);
    }
    // No chat on the stack matched, so the conversation is looked up by the current user and
    // chatId.
    const ZantoChatListDataPtr row =
        ZantoChatListDataMng::sharedChatListDataMng()->getChatList(ZantoRuntimeState::qevUserId(), chatId);
    if (!row) {
        ZLOG_WARN(u"no conversation to open at the message found"_s);
        return false;
    }
    // Back type 0 is passed, as for an ordinary chat opening.
    Screen screen = chatScreen(*row, 0);
    auto *chat = qobject_cast<ZantoChatViewController *>(screen.get());
    if (!chat)
        return false;
    // The target message is set before the push, so it is in place when the screen first shows.
    chat->setOpenAtMsgId(msgId);
    // release() hands ownership to the navigation; true means the screen was pushed, not that the
    // message was found.
    nav->pushViewController(screen.release(), true);
    return true;
}
