// What the settings screen does: row taps, the two switches, quitting and
// dismissing a group, the editors' results and the member strip's items.
#include "ChatList/Settings/ZantoChatSettingViewController.h"

#include "ChatList/Groups/ZantoChatNameChangeViewController.h"
#include "ChatList/Groups/ZantoGroupManagerViewController.h"
#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "ChatList/Settings/ZantoMemberView.h"
#include "ChatList/ZantoChatListViewController.h"
#include "ChatList/ZantoChatSwitches.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Switch.h"
#include "Widgets/ZantoCommonUtilUI.h"
#include "Widgets/ZantoScreenRoutes.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QSet>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::AlertAction;
using ZantoPlatform::AlertController;
using ZantoPlatform::ViewController;

namespace {

// Turns the server's message field into text for a toast.
QString replyMessage(const QVariantMap &result)
{
    return ZantoValueCoerce::toText(result.value(u"message"_s));
}

// The session the conversation row counts in, lowered (or raised) by the
// row's unread count; announced when the stored count changed.
void adjustSessionUnread(const QString &ownId, const ZantoChatListData &row, bool lower)
{
    // Example: a session at 10 with a row of 3 unread gives 7 when lowered and 13 when raised.
    ZantoSessionDataMng *sessions = ZantoSessionDataMng::sharedSessionDataMng();
    const QString sessionId = ZantoSessionDataMng::getSessionId(ownId, row.sessionType);
    const ZantoSessionDataPtr session = sessions->getSession(ownId, sessionId);
    if (!session)
        return;
    // Counts out of step never go below zero.
    const qint64 count = qMax<qint64>(0, session->newMsgNum + (lower ? -row.newMsgNum : row.newMsgNum));
    // The notification goes out only when the store reports the count as modified.
    if (sessions->modifySessionMsgNum(ownId, sessionId, count, true))
        ZantoCommonUtil::postNotificationName(ZantoIndexSessionChangedNotification, sessionId);
}

} // namespace

void ZantoChatSettingViewController::pushScreen(ViewController *screen)
{
    ZantoPlatform::NavigationController *nav = navigationController();
    // Outside a navigation the screen cannot be shown. It is deleted here because the callers have
    // released their ownership to this method.
    if (!nav) {
        ZLOG_WARN(u"the settings screen is in no navigation: %1 is not opened"_s.arg(
            QString::fromLatin1(screen->metaObject()->className())));
        delete screen;
        return;
    }
    nav->pushViewController(screen, true);
}

// ---------------------------------------------------------------- rows

void ZantoChatSettingViewController::contentViewClick(int tag)
{
    switch (tag) {
    case MemberRow: {
        auto members = ViewController::make<ZantoChatMemberViewController>();
        members->setGroupId(m_groupId);
        members->setIsSelfAdmin(m_isSelfAdmin);
        members->setGroupAuthConfig(m_groupAuthConfig);
        pushScreen(members.release());
        break;
    }
    case NameRow:
    case NoticeRow: {
        const bool notice = tag == NoticeRow;
        // The toast replaces the editor only when the user may not change the notice and none is
        // set.
        if (notice && !m_groupAuthConfig.canModifyGroupNotice && valueLabel(NoticeRow)
            && valueLabel(NoticeRow)->text() == u"未设置"_s) {
            ZantoToast::makeText(view(), u"仅群主/管理员才能修改公告"_s);
            return;
        }
        auto editor = ViewController::make<ZantoChatNameChangeViewController>();
        editor->setGroupItem(m_groupItem);
        // Without a group record (its request failed) the editor still
        // knows which group it edits.
        editor->setGroupId(m_groupId);
        // One editor class serves both rows: type 1 edits the notice and 0 edits the name.
        editor->setType(notice ? 1 : 0);
        editor->setGroupAuthConfig(m_groupAuthConfig);
        // The editor's result may arrive after this screen is gone. The QPointer turns the
        // callback into a no-op then.
        const QPointer<ZantoChatSettingViewController> self(this);
        editor->setBlock([self, notice](const QString &name, const QString &brief, const QVariantMap &result) {
            if (!self)
                return;
            if (notice)
                self->groupNoticeChanged(brief, result);
            else
                self->groupNameChanged(name, result);
        });
        pushScreen(editor.release());
        break;
    }
    case ManagerRow: {
        auto manager = ViewController::make<ZantoGroupManagerViewController>();
        manager->setGroupId(m_groupId);
        manager->setGroupAuthConfig(m_groupAuthConfig);
        pushScreen(manager.release());
        break;
    }
    case HistoryRow: {
        // Without a router the row does nothing. The screen it returns is released into
        // pushScreen, which takes ownership.
        if (ZantoScreenRoutes *routes = ZantoScreenRoutes::shared())
            pushScreen(routes->historyScreen(m_tagCode, m_groupId, m_toQevUserId, m_toQevUserNickname).release());
        break;
    }
    case LogRow: {
        if (ZantoScreenRoutes *routes = ZantoScreenRoutes::shared())
            pushScreen(routes->logsScreen().release());
        break;
    }
    case UserRow: {
        if (ZantoScreenRoutes *routes = ZantoScreenRoutes::shared())
            routes->openUserInfo(this, {QString(), m_toQevUserId, m_toQevUserNickname, m_toQevUserLogo});
        break;
    }
    case CreateGroupRow:
        startGroupChat();
        break;
    default:
        break;
    }
}

void ZantoChatSettingViewController::startGroupChat()
{
    ZantoSocketServer *server = socketServer();
    // Only when members are added by this component (type 0) and a host listens. Otherwise the tap
    // does nothing.
    if (server->pramaConfig().addGroupMemberType != 0 || !server->hostListeners())
        return;
    const QString me = ownId();
    const QString peer = m_toQevUserId;
    server->getAppUserIdsByQevUserIds(
        QSet<QString>{me, peer}, [me, peer](const std::optional<QMap<QString, ZantoQEVUserData>> &users) {
            QVariantMap params;
            if (users && users->contains(me))
                params.insert(u"appUserId"_s, users->value(me).appUserId);
            if (users && users->contains(peer))
                params.insert(u"toAppUserId"_s, users->value(peer).appUserId);
            // The listener is looked up again when the answer comes, because the host may have
            // gone by then. Action code 1 asks the host to start a group chat.
            if (ZantoSocketServerDelegate *delegate = ZantoSocketServer::sharedSocketServer()->hostListeners())
                delegate->innerActionClick(1, params);
        });
}

// ---------------------------------------------------------------- switches

void ZantoChatSettingViewController::switchViewClick(ZantoPlatform::Switch *sender)
{
    if (!sender)
        return;
    // The switch's tag property decides which setting it stands for. Any other tag is ignored.
    const int tag = sender->property("tag").toInt();
    if (tag == TopSwitch)
        setMsgTopToServer(sender->isOn());
    else if (tag == SilentSwitch)
        setMsgSilentToServer(sender->isOn());
}

ZantoChatSwitches::Target ZantoChatSettingViewController::switchTarget() const
{
    // A group is addressed by its group id, and a one-to-one chat by the peer's user id.
    return {ownId(), m_chatId, m_isGroup ? m_groupId : m_toQevUserId, m_isGroup};
}

void ZantoChatSettingViewController::setMsgTopToServer(bool top)
{
    const QPointer<ZantoChatSettingViewController> self(this);
    const QString me = ownId();
    const QString groupId = m_groupId;
    const bool group = m_isGroup;
    ZantoChatSwitches::setTop(
        switchTarget(), top,
        [self, me, groupId, group, top](bool success, const QDateTime &topTime, const QVariantMap &result) {
            // When the server refuses, the switch goes back to its previous state and the server's
            // message is shown. Both need the screen.
            if (!success) {
                if (self) {
                    // The switch goes back to what is stored.
                    if (ZantoPlatform::Switch *sw = self->switchView(TopSwitch))
                        sw->setOn(!top);
                    ZantoToast::makeText(self->view(), replyMessage(result));
                }
                return;
            }
            // A group's new top time is stored even when the screen is gone, using the ids
            // captured above. A one-to-one chat stores nothing here.
            if (group) {
                if (self && self->m_groupItem)
                    self->m_groupItem->topTime = topTime;
                ZantoGroupDataMng::sharedGroupDataMng()->modifyTopTime(me, groupId, topTime);
            }
        });
}

void ZantoChatSettingViewController::setMsgSilentToServer(bool silent)
{
    const QPointer<ZantoChatSettingViewController> self(this);
    const QString me = ownId();
    const QString chatId = m_chatId;
    ZantoChatSwitches::setSilent(
        switchTarget(), silent, [self, me, chatId, silent](bool success, bool changed, const QVariantMap &result) {
            if (!success) {
                if (self) {
                    if (ZantoPlatform::Switch *sw = self->switchView(SilentSwitch))
                        sw->setOn(!silent);
                    ZantoToast::makeText(self->view(), replyMessage(result));
                }
                return;
            }
            // The change is announced (notice type 6) for the chat even when the screen has
            // closed.
            ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                                  QVariantMap{{u"noticeType"_s, 6}, {u"chatId"_s, chatId}});
            // Only a real change moves the count: a repeated answer must not
            // take it off twice.
            if (changed) {
                // With the screen gone, the row is read directly, with the same rule as
                // updateSessionNum. Muting lowers the session's count and unmuting raises it.
                if (self)
                    self->updateSessionNum(silent);
                else if (const ZantoChatListDataPtr row
                         = ZantoChatListDataMng::sharedChatListDataMng()->getChatList(me, chatId);
                         row && row->newMsgNum != 0)
                    adjustSessionUnread(me, *row, silent);
            }
        });
}

void ZantoChatSettingViewController::updateSessionNum(bool muted)
{
    const QString me = ownId();
    const ZantoChatListDataPtr row = ZantoChatListDataMng::sharedChatListDataMng()->getChatList(me, m_chatId);
    // A row with no unread messages leaves the session's count as it is.
    if (!row || row->newMsgNum == 0)
        return;
    adjustSessionUnread(me, *row, muted);
}

// ---------------------------------------------------------------- quit and dismiss

void ZantoChatSettingViewController::buttonClick(int tag)
{
    const QPointer<ZantoChatSettingViewController> self(this);
    AlertController *alert = nullptr;
    // An owner cannot quit. The dialog offers to transfer the group first instead.
    if (tag == ExitButton && m_isSelfAdmin) {
        alert = AlertController::alert(this, u"退出群聊"_s, u"请先转让群主后再退出"_s);
        alert->addAction(u"转让群主"_s, AlertAction::Style::Default, [self] {
            if (self)
                self->transferGroup();
        });
    } else if (tag == ExitButton) {
        alert = AlertController::alert(this, u"退出群聊"_s, u"退出后将不会再接收此群聊消息"_s);
        alert->addAction(u"退出"_s, AlertAction::Style::Default, [self] {
            if (self)
                self->exitGroupToServer();
        });
    } else if (tag == DestroyButton) {
        alert = AlertController::alert(
            this, u"解散群聊"_s, u"解散该群后，所有群成员将失去和群友的联系，同时该群的聊天图片、文件也将被删除"_s);
        alert->addAction(u"解散"_s, AlertAction::Style::Default, [self] {
            if (self)
                self->destoryGroupToServer();
        });
    } else {
        // Any other tag returns before an alert exists, so the alert used below is never null.
        return;
    }
    alert->addAction(u"取消"_s, AlertAction::Style::Cancel);
    alert->present();
}

void ZantoChatSettingViewController::transferGroup()
{
    auto members = ViewController::make<ZantoChatMemberViewController>();
    // The member list opens in from-type 3 without selection, for choosing the new owner.
    members->setFromType(3);
    members->setGroupId(m_groupId);
    members->setIsSelectUser(false);
    pushScreen(members.release());
}

void ZantoChatSettingViewController::exitGroupToServer()
{
    const QVariantMap params{
        {u"userId"_s, ownId()},
        {u"userName"_s, socketServer()->nickName()},
        {u"groupId"_s, m_groupId},
    };
    // Quitting sends the user's name and true, while dismissing sends neither. The flag picks the
    // local cleanup in leaveGroupLocally.
    leaveGroupOnServer(u"/msg/quitQevGroup.htm"_s, params, true);
}

void ZantoChatSettingViewController::destoryGroupToServer()
{
    const QVariantMap params{
        {u"userId"_s, ownId()},
        {u"groupId"_s, m_groupId},
    };
    leaveGroupOnServer(u"/msg/dismissQevGroup.htm"_s, params, false);
}

void ZantoChatSettingViewController::leaveGroupOnServer(const QString &path, const QVariantMap &params, bool quit)
{
    const QPointer<ZantoChatSettingViewController> self(this);
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(path, params, [self, quit](bool success,
                                                                                 const QVariantMap &result) {
        // The loading toast is closed even when the screen has gone. Only the local cleanup and
        // the error toast need the screen.
        ZantoToast::loaded();
        if (!self)
            return;
        if (!success) {
            ZantoToast::makeText(self->view(), replyMessage(result));
            return;
        }
        self->leaveGroupLocally(quit);
    });
}

void ZantoChatSettingViewController::leaveGroupLocally(bool quit)
{
    const QString me = ownId();
    // The cached group info, members and permissions are dropped first, so nothing shows the group
    // afterwards.
    ZantoConfigUtil::clearGroupInfo(m_groupId);
    ZantoConfigUtil::clearGroupMember(m_groupId);
    ZantoConfigUtil::clearGroupAuth(m_groupId);

    ZantoSocketServer *server = socketServer();
    ZantoChatListDataMng *lists = ZantoChatListDataMng::sharedChatListDataMng();
    // Only a row with unread messages in a chat that is not silent lowers the session's count. A
    // silent row was already taken off when it was muted.
    if (const ZantoChatListDataPtr row = lists->getChatList(me, m_chatId);
        row && row->newMsgNum >= 1 && !server->isChatSilent(m_chatId))
        adjustSessionUnread(me, *row, true);
    // After quitting, the chat's silent and top settings are reset. Dismissing leaves them.
    if (quit) {
        server->setChatSilent(m_chatId, false);
        server->setChatTopTime(m_chatId, QDateTime());
    }
    ZantoMessageDataMng::shareMessageDataMng()->removeMyChatMessageByChatId(m_chatId, 0);
    lists->removeChatList(me, m_chatId);
    // Notice type 2 tells the chat list that a row was removed. Then the user leaves the group's
    // screens.
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification, QVariantMap{{u"noticeType"_s, 2}});
    backToChatListPage(true);
}

void ZantoChatSettingViewController::backToChatListPage(bool animated)
{
    // When a chat list screen is on the stack, going back to it is enough.
    if (ZantoCommonUtilUI::backToClass(this, ZantoChatListViewController::staticMetaObject, animated))
        return;
    // Pushed onto a host's own navigation (not a stack the component
    // presented): closing the presentation would leave the user on the
    // group they left, so the stack goes back below the conversation.
    ZantoPlatform::NavigationController *nav = navigationController();
    const QList<ViewController *> stack = nav ? nav->viewControllers() : QList<ViewController *>();
    auto *root = stack.isEmpty() ? nullptr : qobject_cast<ZantoBaseViewController *>(stack.first());
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    if (nav && routes && !(root && root->isPresent())) {
        // Index 0 is skipped, because a chat screen at the root has nothing below it. For example,
        // [Home, Chat, Settings] pops back to Home.
        for (qsizetype i = 0; i < stack.size(); ++i) {
            if (i > 0 && routes->isChatScreen(stack.at(i))) {
                nav->popToViewController(stack.at(i - 1), animated);
                return;
            }
        }
    }
    // In any other case the presentation is closed.
    socketServer()->dismissViewController(this, animated);
}

// ---------------------------------------------------------------- editors

void ZantoChatSettingViewController::groupNameChanged(const QString &name, const QVariantMap &result)
{
    const QString me = ownId();
    // The store, the in-memory record and the shown info are all updated before the change is
    // announced.
    ZantoGroupDataMng::sharedGroupDataMng()->modifyGroupName(me, m_groupId, name);
    if (m_groupItem)
        m_groupItem->name = name;
    refreshGroupInfo();
    const QString groupId = m_groupItem ? m_groupItem->groupId : m_groupId;
    QVariantMap notice{
        {u"noticeType"_s, 4},
        {u"groupId"_s, groupId},
        {u"groupName"_s, name},
        {u"needNotice"_s, true},
    };
    // The server's message id and send time are passed on only when the reply carries them.
    if (result.contains(u"msgId"_s))
        notice.insert(u"msgId"_s, result.value(u"msgId"_s));
    if (result.contains(u"sendTime"_s))
        notice.insert(u"sendTime"_s, result.value(u"sendTime"_s));
    ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification, notice);
    // The conversation row takes the new title. Its logo comes from the group record, or stays
    // empty without one.
    ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListTitleLogo(
        me, m_chatId, m_groupItem ? m_groupItem->name : name, m_groupItem ? m_groupItem->logo : QString());
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
}

void ZantoChatSettingViewController::groupNoticeChanged(const QString &notice, const QVariantMap &result)
{
    ZantoGroupDataMng::sharedGroupDataMng()->modifyGroupBrief(ownId(), m_groupId, notice);
    if (m_groupItem)
        m_groupItem->brief = notice;
    refreshGroupInfo();
    // An empty notice is stored and shown, but no announcement (type 8) is posted for it.
    if (notice.isEmpty())
        return;
    QVariantMap info{
        {u"noticeType"_s, 8},
        {u"groupId"_s, m_groupItem ? m_groupItem->groupId : m_groupId},
        {u"announce"_s, notice},
    };
    if (result.contains(u"msgId"_s))
        info.insert(u"msgId"_s, result.value(u"msgId"_s));
    if (result.contains(u"sendTime"_s))
        info.insert(u"sendTime"_s, result.value(u"sendTime"_s));
    ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification, info);
}

// ---------------------------------------------------------------- member strip

ZantoMemberViewCellDataList ZantoChatSettingViewController::getUserAction() const
{
    ZantoMemberViewCellDataList actions;
    // The add item also needs members to be added by this component (type 0). When both items
    // apply, add comes before remove.
    if (m_groupAuthConfig.canAddGroupMember && socketServer()->pramaConfig().addGroupMemberType == 0)
        actions.append(ZantoMemberViewCellData::addMemberItem());
    if (m_groupAuthConfig.canRemoveGroupMember)
        actions.append(ZantoMemberViewCellData::minusMemberItem());
    return actions;
}

void ZantoChatSettingViewController::refreshGroupmember(const ZantoGroupMemberDataList &members)
{
    // An empty list leaves the strip and m_groupMembers as they were.
    if (members.isEmpty())
        return;
    m_groupMembers = members;
    fillMemberStrip(true);
}

void ZantoChatSettingViewController::fillMemberStrip(bool needLoading)
{
    const ZantoGroupMemberDataList members = m_groupMembers;
    const ZantoMemberViewCellDataList actions = getUserAction();
    const int columns = ZantoMemberView::columnsForWidth(pageWidth() - 30);
    m_stripColumns = columns;
    // The actions take their places first. For example, 5 columns with 2 actions leave 3 member
    // slots, and 1 column leaves none.
    const qint64 slotCount = qMax<qint64>(0, columns - actions.size());

    const QString me = ownId();
    for (const ZantoGroupMemberDataPtr &member : members) {
        // The admin flag is taken from the full list, so it is found even when the user is beyond
        // the shown slots.
        if (member && member->memberId == me) {
            m_isSelfAdmin = member->memberRoleType == 1;
            break;
        }
    }

    QStringList ids;
    // Users are looked up only for the members that fit in the slots.
    for (qsizetype i = 0; i < members.size() && i < slotCount; ++i) {
        if (members.at(i))
            ids.append(members.at(i)->memberId);
    }
    // Only the latest fill shows: a resize may ask again before an earlier
    // answer came back.
    const quint64 generation = ++m_stripGeneration;
    const QPointer<ZantoChatSettingViewController> self(this);
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getQEVUserList(
        ids, needLoading, [self, slotCount, members, actions, generation](const ZantoQEVUserDict &users) {
            if (!self || generation != self->m_stripGeneration)
                return;
            self->packListImageData(users, slotCount, members);
            // The count is of all members, not of the shown ones. It is stored in the record, the
            // store and the row label.
            const qint64 count = members.size();
            if (self->m_groupItem)
                self->m_groupItem->memberNum = count;
            ZantoGroupDataMng::sharedGroupDataMng()->modifyGroupMemberNum(self->ownId(), self->m_groupId, count);
            // The counted members show even when the group record is missing.
            self->m_shownMemberNum = count;
            if (ZantoPlatform::Label *label = self->valueLabel(MemberRow))
                label->setText(u"%1人"_s.arg(count));
            // Action items follow the members, so add and remove sit at the strip's end.
            self->m_listImageDataArray.append(actions);
            if (self->m_memberView)
                self->m_memberView->setResultArray(self->m_listImageDataArray);
        });
}

void ZantoChatSettingViewController::packListImageData(const ZantoQEVUserDict &users, qint64 coutNum,
                                                       const ZantoGroupMemberDataList &memberList)
{
    // The list is rebuilt from scratch. Null members are skipped, so the strip may show fewer than
    // coutNum members.
    m_listImageDataArray.clear();
    for (qsizetype i = 0; i < memberList.size() && i < coutNum; ++i) {
        const ZantoGroupMemberDataPtr &member = memberList.at(i);
        if (!member)
            continue;
        auto item = std::make_shared<ZantoMemberViewCellData>();
        item->code = member->memberId;
        const auto user = users.constFind(member->memberId);
        // A member with no user record keeps an empty image and name, and the cell then announces
        // the member id.
        if (user != users.cend()) {
            item->url = user->headIcon;
            item->placeholderStr = user->nickName;
        }
        m_listImageDataArray.append(item);
    }
}

void ZantoChatSettingViewController::memberViewSelectItemItem(const ZantoMemberViewCellDataPtr &item)
{
    // Only a group's strip reacts to taps.
    if (!m_isGroup || !item)
        return;
    switch (item->kind) {
    case ZantoMemberViewCellData::Kind::AddMember:
        addGroupMember();
        break;
    case ZantoMemberViewCellData::Kind::MinusMember: {
        auto members = ViewController::make<ZantoChatMemberViewController>();
        members->setGroupId(m_groupId);
        members->setIsSelfAdmin(m_isSelfAdmin);
        // The remove item opens the member list in selection mode, for choosing whom to remove.
        members->setIsSelectUser(true);
        pushScreen(members.release());
        break;
    }
    case ZantoMemberViewCellData::Kind::Member: {
        auto members = ViewController::make<ZantoChatMemberViewController>();
        members->setGroupId(m_groupId);
        members->setIsSelfAdmin(m_isSelfAdmin);
        members->setGroupAuthConfig(m_groupAuthConfig);
        pushScreen(members.release());
        break;
    }
    }
}

void ZantoChatSettingViewController::addGroupMember()
{
    ZantoSocketServer *server = socketServer();
    // The same gate as startGroupChat: only when this component adds members (type 0) and a host
    // listens.
    if (server->pramaConfig().addGroupMemberType != 0 || !server->hostListeners())
        return;
    const QString me = ownId();
    const QString groupId = m_groupId;
    server->getAppUserIdsByQevUserIds(
        QSet<QString>{me}, [me, groupId](const std::optional<QMap<QString, ZantoQEVUserData>> &users) {
            QVariantMap params{{u"groupId"_s, groupId}};
            if (users && users->contains(me))
                params.insert(u"appUserId"_s, users->value(me).appUserId);
            ZantoSocketServer::sharedSocketServer()->getAppGroupIdByQevGroupId(
                groupId, [params](const QString &appGroupId, qint64 appGroupType) mutable {
                    // The app group id is added only when one is found, while the group type is
                    // always sent. Action code 2 asks the host to add members.
                    if (!appGroupId.isEmpty())
                        params.insert(u"apGroupId"_s, appGroupId);
                    params.insert(u"apGroupType"_s, appGroupType);
                    if (ZantoSocketServerDelegate *delegate = ZantoSocketServer::sharedSocketServer()->hostListeners())
                        delegate->innerActionClick(2, params);
                });
        });
}
