// The group operations of the member screen: administrators, muting (members
// and the whole group), removal and a new owner. The platform checks the
// user's rights; the store, the cached mute state and the other screens
// change only after it agreed. A success also updates the store and posts
// the notices when the screen was closed meanwhile.
#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "ChatList/Members/ZantoGroupMemberTableViewCell.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Databases/ZantoGroupMemberDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Switch.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns the reply's message value into text with ZantoValueCoerce. Every failed operation below
// shows this text in a toast.
QString replyMessage(const QVariantMap &result)
{
    return ZantoValueCoerce::toText(result.value(u"message"_s));
}

// Treats both an absent key (an invalid QVariant) and an explicit null as missing. This way the
// notice map carries msgId and sendTime only when the reply really gave them.
bool present(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// The notice line of an operation, shown by the group's conversation screen.
void postNoticeLine(const QString &groupId, const QString &notice, const QVariant &msgId, const QVariant &sendTime)
{
    // The notice type, the text and the group id are always set. The reply's message id and send
    // time are added only when present.
    QVariantMap info{{u"noticeType"_s, 9}, {u"notice"_s, notice}, {u"groupId"_s, groupId}};
    if (present(msgId))
        info.insert(u"msgId"_s, msgId);
    if (present(sendTime))
        info.insert(u"sendTime"_s, sendTime);
    ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification, info);
}

void postReload(const QString &groupId, qint64 buttonTag)
{
    // Only the two picker tags post a reload. Tag 100, the picker that contentViewClick pushes
    // from the administrator list, asks only the screen with tag 101 to reload, through
    // refreshButtonTag. Tag 102, the mute picker, posts the forbidden notice, which only the tag
    // 103 list listens for. Every other tag posts nothing.
    if (buttonTag == 100)
        ZantoCommonUtil::postNotificationName(ZantoGroupMemberChangedNotification,
                                              QVariantMap{{u"groupId"_s, groupId}, {u"refreshButtonTag"_s, 101}});
    else if (buttonTag == 102)
        ZantoCommonUtil::postNotificationName(ZantoReceiveGroupForbiddenNotification,
                                              QVariantMap{{u"groupId"_s, groupId}});
}

// The group's cached mute state: the screen's own when it has one.
ZantoHttpRequesItemPtr forbiddenItem(const ZantoHttpRequesItemPtr &own, const QString &groupId)
{
    // The screen's own item is the one it loaded for the mute modes. Otherwise the shared
    // dictionary is asked, and the result can be null for a group it has no entry for, so callers
    // check it before use.
    if (own)
        return own;
    return ZantoHttpRequestUtil::sharedHttpRequestUtil()->forbiddenDict().value(groupId);
}

} // namespace

// Joins at most the first five names with commas, and an empty nick shows as a single space. The
// suffix is set only from six names on and carries the full count. With 7 names, five are joined
// and the suffix reads 等7人. With 6, five are joined and the suffix reads 等6人. With 5 or fewer the
// suffix is an empty string.
QString ZantoChatMemberViewController::memberNameList(const QStringList &nickNames, QString *suffix)
{
    QString names;
    for (qsizetype i = 0; i < nickNames.size() && i < 5; ++i) {
        const QString name = nickNames.at(i).isEmpty() ? u" "_s : ZantoDisplayText::name(nickNames.at(i));
        names += i == 0 ? name : u',' + name;
    }
    if (suffix)
        *suffix = nickNames.size() >= 6 ? u"等%1人"_s.arg(nickNames.size()) : QString();
    return names;
}

// Posts the notice line for this screen's group, plus, when reload is set, the reload that fits
// the screen's tag. The transfer path passes false because it posts its own member-changed notice.
void ZantoChatMemberViewController::postForbiddenNotification(const QString &notice, const QVariant &msgId,
                                                              const QVariant &sendTime, bool reload)
{
    postNoticeLine(m_groupId, notice, msgId, sendTime);
    if (reload)
        postReload(m_groupId, m_buttonTag);
}

// ------------------------------------------------------- whole-group muting

void ZantoChatMemberViewController::setAllowGroupChatToServer(ZantoPlatform::Switch *switchView)
{
    if (!switchView)
        return;
    // The switch has already flipped when this runs, so isOn is the requested state. On a failed
    // request the callback flips it back.
    const bool on = switchView->isOn();
    // The switch may be gone by the time the reply comes, for example when the screen was closed.
    // The guarded pointer then leaves it alone.
    const QPointer<ZantoPlatform::Switch> sw(switchView);
    const QString groupId = m_groupId;
    // Resolved before the request, so the callback updates the same cached item even when the
    // screen is closed meanwhile.
    const ZantoHttpRequesItemPtr item = forbiddenItem(m_innerGroupForbiddenItem, groupId);
    const QVariantMap params{
        {u"userId"_s, ownId()},
        {u"groupId"_s, groupId},
        {u"forbiddenState"_s, on ? 1 : 0},
    };
    // Each path of the callback calls loaded() first, so the loading toast does not stay up after
    // a failure.
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/modifyGroupForbiddenState.htm"_s, params,
        [sw, on, groupId, item](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            if (!success) {
                if (sw)
                    sw->setOn(!on);
                ZantoToast::makeText(replyMessage(result));
                return;
            }
            // The cached flag changes only after the platform accepted the change. A refused
            // change leaves the cache as it was and the switch reset.
            if (item)
                item->isGroupForbidden = on;
            postNoticeLine(groupId, on ? u"该群开启了全员禁言"_s : u"该群关闭了全员禁言"_s,
                           result.value(u"msgId"_s), result.value(u"sendTime"_s));
        });
}

// ---------------------------------------------------------- administrators

void ZantoChatMemberViewController::addGroupManager()
{
    // Walks the picks in the order they were ticked. Each pick becomes an id-and-name map, where a
    // missing nick is sent as a single space.
    QVariantList adminIds;
    QStringList nickNames;
    for (const QString &id : std::as_const(m_selectOrder)) {
        const SelectEntry entry = m_innerSelectDict.value(id);
        const QString nick = entry.cellData ? entry.cellData->nickName() : QString();
        nickNames.append(nick);
        adminIds.append(QVariantMap{{u"userId"_s, id}, {u"name"_s, nick.isEmpty() ? u" "_s : nick}});
    }
    // With nothing picked no request is sent. completeButtonClick still calls setSelectComplete
    // afterwards.
    if (adminIds.isEmpty())
        return;
    QString suffix;
    const QString names = memberNameList(nickNames, &suffix);
    // true sends type 0, the adding request, and makes the callback batch-write the roles and pop
    // back.
    setGroupManager(adminIds, u"你已将["_s + names + u']' + suffix + u"添加为群管理员"_s, true);
}

void ZantoChatMemberViewController::deleteButtonBlcok(ZantoPlatform::Button *button)
{
    if (!button)
        return;
    // The cell keeps its member as JSON text holding memberId and nickName. Text that does not
    // parse yields an empty object, so memberId is empty and nothing happens.
    const QJsonObject pair = QJsonDocument::fromJson(ZantoGroupMemberTableViewCell::actionValue(button).toUtf8()).object();
    const QString memberId = pair.value(u"memberId"_s).toString();
    const QString nickName = pair.value(u"nickName"_s).toString();
    if (memberId.isEmpty())
        return;
    // Removing an administrator asks for confirmation first, and on the mute list an unmute goes
    // straight out. The confirm action holds a QPointer, so tapping it after the screen closed
    // does nothing.
    if (m_buttonTag == 101) {
        auto *alert = ZantoPlatform::AlertController::alert(this, u"确定要移除群管理员"_s, nickName);
        const QPointer<ZantoChatMemberViewController> self(this);
        alert->addAction(u"确定"_s, ZantoPlatform::AlertAction::Style::Default, [self, memberId, nickName] {
            if (self)
                self->deleteButton(memberId, nickName);
        });
        alert->addAction(u"取消"_s, ZantoPlatform::AlertAction::Style::Cancel);
        alert->present();
        return;
    }
    deleteButton(memberId, nickName);
}

void ZantoChatMemberViewController::deleteButton(const QString &memberId, const QString &nickName)
{
    // Tags other than 101 and 103 do nothing here.
    if (m_buttonTag == 101) {
        // The request carries the raw nick, while the notice uses the display form of the name.
        setGroupManager(QVariantList{QVariantMap{{u"userId"_s, memberId}, {u"name"_s, nickName}}},
                        u"你已将["_s + ZantoDisplayText::name(nickName) + u"]从群管理员移除"_s, false);
    } else if (m_buttonTag == 103) {
        setGroupMemberChat({memberId}, u"["_s + ZantoDisplayText::name(nickName) + u"]已被解除禁言"_s, false);
    }
}

void ZantoChatMemberViewController::setGroupManager(const QVariantList &adminIds, const QString &notice,
                                                    bool isManager)
{
    // Group and tag are copied now because the callback may run after the screen is gone.
    // postReload needs the tag the request was sent from.
    const QString groupId = m_groupId;
    const qint64 buttonTag = m_buttonTag;
    // The type is 0 for adding and 1 for removing the members in adminIds.
    const QVariantMap params{
        {u"userId"_s, ownId()},
        {u"userName"_s, socketServer()->nickName()},
        {u"groupId"_s, groupId},
        {u"adminIds"_s, adminIds},
        {u"type"_s, isManager ? 0 : 1},
    };
    const QPointer<ZantoChatMemberViewController> self(this);
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/handleGroupAdmin.htm"_s, params,
        [self, groupId, buttonTag, notice, isManager](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            if (!success) {
                if (self)
                    ZantoToast::makeText(self->view(), replyMessage(result));
                return;
            }
            // The reply's userList gives the affected ids and their new role ids. Entries without
            // an id are skipped, so the two lists stay index-aligned.
            QStringList memberIds;
            QVariantList roleIds;
            const QVariant userList = result.value(u"userList"_s);
            if (userList.typeId() == QMetaType::QVariantList) {
                for (const QVariant &entry : userList.toList()) {
                    const QVariantMap user = entry.toMap();
                    const QString id = ZantoValueCoerce::toText(user.value(u"userId"_s));
                    if (id.isEmpty())
                        continue;
                    memberIds.append(id);
                    roleIds.append(ZantoValueCoerce::toInteger(user.value(u"roleId"_s)));
                }
            }
            // Adding writes every returned member's role in one batch with role type 2. Removal
            // uses only the first entry because the row button removes one member at a time. With
            // the screen alive, deleteButtonSuccess writes the store and drops the row. Otherwise
            // the store is written directly with role type 3.
            if (!memberIds.isEmpty()) {
                if (isManager) {
                    ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->modifyBatchGroupMemberRoleTypeByIds(
                        groupId, memberIds, roleIds, 2);
                } else if (self) {
                    self->deleteButtonSuccess(memberIds.first(), roleIds.first().toLongLong());
                } else {
                    ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->modifyGroupMemberRoleTypeById(
                        groupId, memberIds.first(), roleIds.first().toLongLong(), 3);
                }
            }
            // After adding, the picker pops back to the administrator list. That list reloads on
            // the notice postReload sends below.
            if (isManager && self)
                self->backToPreviousPage(true);
            postNoticeLine(groupId, notice, result.value(u"msgId"_s), result.value(u"sendTime"_s));
            if (isManager)
                postReload(groupId, buttonTag);
        });
}

// ------------------------------------------------------------------ muting

void ZantoChatMemberViewController::addGroupAllowChat()
{
    QStringList ids;
    QStringList nickNames;
    // Unlike addGroupManager, the ids are sent as a plain string list, with no names.
    for (const QString &id : std::as_const(m_selectOrder)) {
        const SelectEntry entry = m_innerSelectDict.value(id);
        ids.append(id);
        nickNames.append(entry.cellData ? entry.cellData->nickName() : QString());
    }
    if (ids.isEmpty())
        return;
    QString suffix;
    const QString names = memberNameList(nickNames, &suffix);
    setGroupMemberChat(ids, u"["_s + names + u']' + suffix + u"已被群主/管理员禁言"_s, true);
}

void ZantoChatMemberViewController::setGroupMemberChat(const QStringList &userIds, const QString &notice,
                                                       bool isForbid)
{
    const QString groupId = m_groupId;
    const qint64 buttonTag = m_buttonTag;
    // forbiddenState 1 mutes the listed users and 0 lifts their mute.
    const QVariantMap params{
        {u"userId"_s, ownId()},
        {u"groupId"_s, groupId},
        {u"userIds"_s, userIds},
        {u"forbiddenState"_s, isForbid ? 1 : 0},
    };
    const QPointer<ZantoChatMemberViewController> self(this);
    // Resolved before the request so the callback can update the cache even after the screen is
    // gone.
    const ZantoHttpRequesItemPtr item = forbiddenItem(m_innerGroupForbiddenItem, groupId);
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/modifyGroupMemberForbiddenState.htm"_s, params,
        [self, groupId, buttonTag, notice, isForbid, userIds, item](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            if (!success) {
                if (self)
                    ZantoToast::makeText(self->view(), replyMessage(result));
                return;
            }
            if (isForbid) {
                // Every later reader of the group's mute state sees them.
                if (item) {
                    // Only ids not yet listed are added, so muting an already muted member does
                    // not list it twice.
                    QStringList added;
                    for (const QString &id : userIds) {
                        if (!item->forbiddenUserIds.contains(id))
                            added.append(id);
                    }
                    item->addForbiddenUserIds(added);
                }
                if (self)
                    self->backToPreviousPage(true);
            } else if (!userIds.isEmpty()) {
                if (self)
                    self->deleteButtonSuccess(userIds.first(), -1);
                else if (item)
                    item->forbiddenUserIds.removeAll(userIds.first());
            }
            postNoticeLine(groupId, notice, result.value(u"msgId"_s), result.value(u"sendTime"_s));
            if (isForbid)
                postReload(groupId, buttonTag);
        });
}

// Writes the change for the screen's mode, then removes the member's row and refreshes. On 101 the
// store gets role type 3 with the given role id. On 103 the member leaves the cached muted ids.
void ZantoChatMemberViewController::deleteButtonSuccess(const QString &memberId, qint64 memberRoleId)
{
    if (m_buttonTag == 101) {
        ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->modifyGroupMemberRoleTypeById(m_groupId, memberId,
                                                                                          memberRoleId, 3);
    } else if (m_buttonTag == 103) {
        if (const ZantoHttpRequesItemPtr item = forbiddenItem(m_innerGroupForbiddenItem, m_groupId))
            item->forbiddenUserIds.removeAll(memberId);
    }
    // Sections are searched in index order, and the first match ends the method. A member that has
    // no row causes no refresh at all.
    for (const QString &key : std::as_const(m_indexTitles)) {
        ZantoGroupMemberCellDataList &rows = m_resultMap[key];
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->memberId() == memberId) {
                rows.removeAt(i);
                refresh();
                return;
            }
        }
    }
}

// ----------------------------------------------------------------- removal

void ZantoChatMemberViewController::removeGroupMember()
{
    // An empty selection sends nothing.
    if (m_selectOrder.isEmpty())
        return;
    const QString groupId = m_groupId;
    const QString me = ownId();
    // The picks are copied, so the callback works on the ids as sent even if the selection changes
    // before the reply.
    const QStringList ids = m_selectOrder;
    QVariantList members;
    for (const QString &id : ids)
        members.append(QVariantMap{{u"qevUserId"_s, id}});
    const QVariantMap params{
        {u"userId"_s, me},
        {u"userName"_s, socketServer()->nickName()},
        {u"groupId"_s, groupId},
        {u"ignoreSelf"_s, 1},
        {u"members"_s, members},
    };
    const QPointer<ZantoChatMemberViewController> self(this);
    // Captured so the member count can be corrected after the screen is gone. It is null when
    // initData found no stored group.
    const ZantoGroupDataPtr group = m_groupItem;
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/removeGroupMember.htm"_s, params,
        [self, groupId, me, ids, group](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            if (!success) {
                if (self)
                    ZantoToast::makeText(self->view(), replyMessage(result));
                return;
            }
            // The store and the group's count are written before the member-changed notice, so
            // listeners read the new data.
            ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->deleteBatchGroupMember(groupId, ids);
            // Without a stored group row there is no count to correct; the
            // count never goes below zero.
            if (group) {
                group->memberNum = qMax<qint64>(0, group->memberNum - ids.size());
                ZantoGroupDataMng::sharedGroupDataMng()->modifyGroupMemberNum(me, groupId, group->memberNum);
            }
            ZantoCommonUtil::postNotificationName(ZantoGroupMemberChangedNotification,
                                                  QVariantMap{{u"groupId"_s, groupId}});
            QStringList nickNames;
            // The names are read from the selection before clearSelection empties it. Each removed
            // row is taken out of the section whose title was stored with its pick.
            if (self) {
                for (const QString &id : ids) {
                    const SelectEntry entry = self->m_innerSelectDict.value(id);
                    nickNames.append(entry.cellData ? entry.cellData->nickName() : QString());
                    if (entry.cellData && self->m_resultMap.contains(entry.title))
                        self->m_resultMap[entry.title].removeAll(entry.cellData);
                }
                self->clearSelection();
                self->refresh();
                self->changeCompleteNum();
            } else {
                // With the screen gone, the names are unknown. Each id gets an empty name, which
                // memberNameList shows as a space, so three removals read " , , " inside the
                // brackets.
                for (qsizetype i = 0; i < ids.size(); ++i)
                    nickNames.append(QString());
            }
            QString suffix;
            const QString names = memberNameList(nickNames, &suffix);
            postNoticeLine(groupId, u"你将["_s + names + u']' + suffix + u"移出群聊"_s, result.value(u"msgId"_s),
                           result.value(u"sendTime"_s));
            if (self)
                self->backToPreviousPage(true);
        });
}

// ---------------------------------------------------------------- transfer

void ZantoChatMemberViewController::transferGroup(const ZantoGroupMemberCellDataPtr &row)
{
    // The synthetic all-members row is never offered as a new owner.
    if (!row || row->isAtAll)
        return;
    // Id and name are taken now, so the confirm action needs no row once the alert is up.
    const QVariantMap pair{{u"newOwnerId"_s, row->memberId()}, {u"newOwnerName"_s, row->nickName()}};
    auto *alert = ZantoPlatform::AlertController::alert(this, u"确定将群主转让给:"_s, ZantoDisplayText::name(row->nickName()));
    const QPointer<ZantoChatMemberViewController> self(this);
    alert->addAction(u"取消"_s, ZantoPlatform::AlertAction::Style::Cancel);
    alert->addAction(u"确定"_s, ZantoPlatform::AlertAction::Style::Default, [self, pair] {
        if (self)
            self->transferGroupAdmin(pair);
    });
    alert->present();
}

void ZantoChatMemberViewController::transferGroupAdmin(const QVariantMap &pair)
{
    QVariantMap params{
        {u"groupId"_s, m_groupId},
        {u"userId"_s, ownId()},
        {u"userName"_s, socketServer()->nickName()},
    };
    params.insert(u"newOwnerId"_s, pair.value(u"newOwnerId"_s));
    params.insert(u"newOwnerName"_s, pair.value(u"newOwnerName"_s));
    const QPointer<ZantoChatMemberViewController> self(this);
    ZantoToast::loading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/transferGroupOwner.htm"_s, params, [self, params](bool success, const QVariantMap &result) {
            ZantoToast::loaded();
            if (!success) {
                ZantoToast::makeText(replyMessage(result));
                return;
            }
            // The reply's keys are laid over the request parameters, so a reply value wins on a
            // clash. userId and newOwnerId come from the request unless the reply repeats them.
            // The role ids, msgId and sendTime come from the reply.
            QVariantMap merged = params;
            for (auto it = result.cbegin(); it != result.cend(); ++it)
                merged.insert(it.key(), it.value());
            // A live screen does these updates in refreshTransferGroup and also navigates back. A
            // closed one does the same store writes and notices here, without any navigation.
            if (self) {
                self->refreshTransferGroup(merged);
                return;
            }
            // Closed meanwhile: the store and the other screens still follow.
            const QString groupId = ZantoValueCoerce::toText(merged.value(u"groupId"_s));
            ZantoGroupMemberDataMng *store = ZantoGroupMemberDataMng::sharedGroupMemberDataMng();
            // The former owner, who is this user, gets role type 3 with the reply's userRoleId.
            // The new owner gets role type 1 with ownerRoleId.
            store->modifyGroupMemberRoleTypeById(groupId, ZantoValueCoerce::toText(merged.value(u"userId"_s)),
                                                 ZantoValueCoerce::toInteger(merged.value(u"userRoleId"_s)), 3);
            store->modifyGroupMemberRoleTypeById(groupId, ZantoValueCoerce::toText(merged.value(u"newOwnerId"_s)),
                                                 ZantoValueCoerce::toInteger(merged.value(u"ownerRoleId"_s)), 1);
            postNoticeLine(groupId,
                           u"你已将群主转让给"_s + ZantoDisplayText::name(ZantoValueCoerce::toText(merged.value(u"newOwnerName"_s))),
                           merged.value(u"msgId"_s), merged.value(u"sendTime"_s));
            ZantoConfigUtil::clearGroupAuth(groupId);
            ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                                  QVariantMap{{u"noticeType"_s, 5}, {u"groupId"_s, groupId},
                                                              {u"delayTime"_s, 5}});
            ZantoCommonUtil::postNotificationName(ZantoGroupMemberChangedNotification,
                                                  QVariantMap{{u"groupId"_s, groupId}});
            ZantoToast::makeText(u"转让成功"_s);
        });
}

void ZantoChatMemberViewController::refreshTransferGroup(const QVariantMap &merged)
{
    // Uses the screen's own group id, not the one from the merged reply.
    const QString groupId = m_groupId;
    ZantoGroupMemberDataMng *store = ZantoGroupMemberDataMng::sharedGroupMemberDataMng();
    store->modifyGroupMemberRoleTypeById(groupId, ZantoValueCoerce::toText(merged.value(u"userId"_s)),
                                         ZantoValueCoerce::toInteger(merged.value(u"userRoleId"_s)), 3);
    store->modifyGroupMemberRoleTypeById(groupId, ZantoValueCoerce::toText(merged.value(u"newOwnerId"_s)),
                                         ZantoValueCoerce::toInteger(merged.value(u"ownerRoleId"_s)), 1);
    postForbiddenNotification(u"你已将群主转让给"_s + ZantoDisplayText::name(ZantoValueCoerce::toText(merged.value(u"newOwnerName"_s))),
                              merged.value(u"msgId"_s), merged.value(u"sendTime"_s), false);
    ZantoConfigUtil::clearGroupAuth(groupId);
    ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                          QVariantMap{{u"noticeType"_s, 5}, {u"groupId"_s, groupId}, {u"delayTime"_s, 5}});
    // Member lists and the settings screen (whose owner flag decides the
    // quitting path) reload the changed roles at once.
    ZantoCommonUtil::postNotificationName(ZantoGroupMemberChangedNotification, QVariantMap{{u"groupId"_s, groupId}});
    // Pops to the nearest settings screen in the stack. When there is none the screen stays where
    // it is and only the toast shows.
    backToChatSettingPage(true);
    ZantoToast::makeText(u"转让成功"_s);
}
