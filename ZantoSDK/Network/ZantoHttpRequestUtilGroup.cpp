// The group calls of ZantoHttpRequestUtil: information, rights, members and
// mute state.

#include "Network/ZantoHttpRequestUtil.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoValidators.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Databases/ZantoGroupMemberDataMng.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Network/ZantoNetworkUiHooks.h"

#include <QtCore/QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

// One row of the rights table: the server's code, the right's name, and the value the right takes
// in a single chat.
struct AuthRow
{
    const char16_t *code;
    const char16_t *name;
    bool singleChat;
};

// Server code -> right name (the property names of the conversation's
// option records), with the fixed rights of a single chat.
constexpr AuthRow kAuthTable[] = {
    {u"sendMsg", u"canGroupChat", true},
    {u"sendMsg.show.sound", u"enableChatVoice", true},
    {u"sendMsg.show.pic", u"enableChatPicChoose", true},
    {u"sendMsg.show.shot", u"enableChatPicShot", true},
    {u"sendMsg.show.file", u"enableChatFileChoose", true},
    {u"isMember", u"isGroupMember", true},
    {u"addMember", u"canAddGroupMember", false},
    {u"delMember", u"canRemoveGroupMember", false},
    {u"modifyGroupName", u"canModifyGroupName", false},
    {u"modifyGroupNotice", u"canModifyGroupNotice", false},
    {u"saveGroupAdmin", u"enableGroupManager", false},
    {u"banned", u"enableGroupChatAllow", false},
    {u"transferGroupOwner", u"enableGroupTransfer", false},
    {u"disbandedGroup", u"enableGroupDestroy", false},
    {u"quitGroup", u"enableGroupExit", false},
};

// File-local copies of the helpers in ZantoHttpRequestUtil.cpp: values reported as nil become an
// empty string.
QString text(const QVariant &value)
{
    return ZantoValueCoerce::isNil(value) ? QString() : ZantoValueCoerce::toText(value);
}

QString message(const QVariantMap &result)
{
    return result.value(u"message"_s).toString();
}

// Blank as ZantoValidators judges it; used to reject a group id before any request.
bool isBlank(const QString &id)
{
    return ZantoValidators::isEmpty(id);
}

} // namespace

// ------------------------------------------------------------------ rights

QVariantMap ZantoHttpRequestUtil::getSigleChatAuth()
{
    // Every row adds its name with its single-chat value, so a single chat gets all 15 rights: the
    // first 6 true and the other 9 false.
    QVariantMap rights;
    for (const AuthRow &row : kAuthTable)
        rights.insert(QString::fromUtf16(row.name), row.singleChat);
    return rights;
}

QString ZantoHttpRequestUtil::getAuthKeyByAuthCode(const QString &authCode)
{
    // Linear search over the table, so "sendMsg.show.pic" gives "enableChatPicChoose". An unknown
    // code is returned unchanged, so it still appears under its raw code.
    for (const AuthRow &row : kAuthTable) {
        if (authCode == QStringView(row.code))
            return QString::fromUtf16(row.name);
    }
    return authCode;
}

QVariantMap ZantoHttpRequestUtil::getGroupAuth(const QString &groupId, const QVariantList &authorityList)
{
    QVariantMap rights;
    // Entries for other groups, or without a code, are skipped. A right listed twice keeps its
    // last value, and rights the server omits are absent rather than false.
    for (const QVariant &item : authorityList) {
        const QVariantMap entry = item.toMap();
        if (text(entry.value(u"groupId"_s)) != groupId)
            continue;
        const QString code = text(entry.value(u"authCode"_s));
        if (code.isEmpty())
            continue;
        rights.insert(getAuthKeyByAuthCode(code), ZantoValueCoerce::toBool(entry.value(u"isAuthorized"_s)));
    }
    return rights;
}

void ZantoHttpRequestUtil::getGroupAuthConfig(const QString &groupId, AuthComplete complete)
{
    if (!complete)
        complete = [](const std::optional<QVariantMap> &) {};
    // Only a null id, not an empty one, means a single chat. That path uses fixed rights with no
    // request and no cache.
    if (groupId.isNull()) {
        complete(getSigleChatAuth());
        return;
    }
    // Rights cached per group in the config answer at once; nothing here expires them.
    const QVariant cached = ZantoConfigUtil::getObjectValue(groupId, ZANTO_CONFIG_GROUP_AUTH);
    if (cached.typeId() == QMetaType::QVariantMap) {
        complete(cached.toMap());
        return;
    }
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getGroupAuthority.htm"_s,
        {{u"userId"_s, ZantoRuntimeState::qevUserId()}, {u"groupIds"_s, QStringList{groupId}}},
        [groupId, complete](bool success, const QVariantMap &result) {
            if (!success) {
                ZLOG_DEBUG(u"sdk获取用户在群中的功能点的权限失败:%1"_s.arg(message(result)));
                ZantoNetworkUiHooks::toast(message(result));
                complete(std::nullopt);
                return;
            }
            const QVariant list = result.value(u"authorityList"_s);
            // A non-list authorityList gives an empty rights map, which is still cached and
            // delivered as success.
            const QVariantMap rights =
                getGroupAuth(groupId, list.typeId() == QMetaType::QVariantList ? list.toList() : QVariantList());
            ZantoConfigUtil::setGroupAuth(rights, groupId);
            complete(rights);
        });
}

// ----------------------------------------------------------------- members

ZantoGroupMemberDataPtr ZantoHttpRequestUtil::getGroupMember(const QVariantMap &member)
{
    auto m = std::make_shared<ZantoGroupMemberData>();
    m->groupId = text(member.value(u"groupId"_s));
    m->memberId = text(member.value(u"userId"_s));
    m->creationTime = ZantoDateUtil::toDate(member.value(u"creationTime"_s));
    m->memberRoleId = ZantoValueCoerce::toInteger(member.value(u"roleId"_s));
    m->memberRoleType = ZantoValueCoerce::toInteger(member.value(u"roleType"_s));
    m->userTag = text(member.value(u"userTag"_s));
    return m;
}

ZantoGroupMemberDataList ZantoHttpRequestUtil::parseMemberList(const QVariant &memberList)
{
    ZantoGroupMemberDataList members;
    // A missing or non-list value gives an empty list.
    if (memberList.typeId() != QMetaType::QVariantList)
        return members;
    for (const QVariant &item : memberList.toList()) {
        if (item.typeId() != QMetaType::QVariantMap) {
            ZLOG_WARN(u"群成员数据格式错误，已忽略"_s);
            continue;
        }
        members.append(getGroupMember(item.toMap()));
    }
    return members;
}

void ZantoHttpRequestUtil::getGroupMembers(const QString &groupId, bool needLoading, MembersComplete complete)
{
    if (!complete)
        complete = [](const std::optional<ZantoGroupMemberDataList> &) {};
    // Only a null id is refused here; other ids go on to the cache or the server.
    if (groupId.isNull()) {
        complete(std::nullopt);
        return;
    }
    // The config flag is set only after a successful member write. An empty stored list still goes
    // to the server.
    if (ZantoValueCoerce::textBoolValue(ZantoConfigUtil::getGroupMember(groupId))) {
        const std::optional<ZantoGroupMemberDataList> stored =
            ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->getGroupMemberList(groupId);
        if (stored && !stored->isEmpty()) {
            complete(stored);
            return;
        }
    }
    if (needLoading)
        ZantoNetworkUiHooks::showLoading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getGroupMemberInfo.htm"_s, {{u"groupId"_s, groupId}},
        [groupId, needLoading, complete](bool success, const QVariantMap &result) {
            if (needLoading)
                ZantoNetworkUiHooks::hideLoading();
            if (!success) {
                ZLOG_DEBUG(u"sdk获取用户在群成员列表失败:%1"_s.arg(message(result)));
                ZantoNetworkUiHooks::toast(message(result));
                complete(std::nullopt);
                return;
            }
            // Role names go to the UI hooks whatever happens to the member write.
            const QVariant roles = result.value(u"groupRoleList"_s);
            if (roles.typeId() == QMetaType::QVariantList) {
                for (const QVariant &role : roles.toList()) {
                    if (role.typeId() == QMetaType::QVariantMap)
                        ZantoNetworkUiHooks::addGroupRoleNames(role.toMap());
                }
            }
            // Members of another group in the answer would land in that
            // group's list: they are dropped.
            ZantoGroupMemberDataList members;
            const ZantoGroupMemberDataList parsed = parseMemberList(result.value(u"memberList"_s));
            for (const ZantoGroupMemberDataPtr &m : parsed) {
                // Also drops members without an id.
                if (m->groupId != groupId || m->memberId.isEmpty()) {
                    ZLOG_WARN(u"群成员数据不属于群%1，已忽略:%2"_s.arg(groupId, m->memberId));
                    continue;
                }
                members.append(m);
            }
            ZantoGroupMemberDataMng *store = ZantoGroupMemberDataMng::sharedGroupMemberDataMng();
            // An answer with no valid members clears the group's stored members instead of
            // replacing them.
            const bool written = members.isEmpty() ? store->deleteBatchGroupMemberByGroupId(groupId)
                                                   : store->replaceGroupMemberList(groupId, members);
            // The flag is set only after a successful write, so after a failed write the next call
            // asks the server again.
            if (written)
                ZantoConfigUtil::setGroupMember(u"1"_s, groupId);
            else
                ZLOG_WARN(u"群成员写入失败:%1"_s.arg(groupId));
            // The block gets what the store now holds, not the parsed list, so a failed write
            // answers whatever the store still has.
            complete(store->getGroupMemberList(groupId));
        });
}

// ------------------------------------------------------------- mute state

void ZantoHttpRequestUtil::clearCacheGroupForbiddenItem(const QString &groupId)
{
    // The next getGroupForbiddenDict call for this group asks the server again.
    forbiddenDict().remove(groupId);
}

void ZantoHttpRequestUtil::getGroupForbiddenDict(const QString &groupId, bool needLoading, ForbiddenComplete complete)
{
    if (!complete)
        complete = [](const ZantoHttpRequesItemPtr &) {};
    if (groupId.isNull()) {
        complete(nullptr);
        return;
    }
    // The cached item itself is handed out, so edits made by a receiver are seen by later callers.
    if (const ZantoHttpRequesItemPtr cached = forbiddenDict().value(groupId)) {
        complete(cached);
        return;
    }
    if (needLoading)
        ZantoNetworkUiHooks::showLoading();
    // The reply caches the item only while the instance lives; the block runs either way.
    QPointer<ZantoHttpRequestUtil> guard(this);
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getGroupForbiddenState.htm"_s, {{u"groupId"_s, groupId}},
        [guard, groupId, needLoading, complete](bool success, const QVariantMap &result) {
            if (needLoading)
                ZantoNetworkUiHooks::hideLoading();
            if (!success) {
                ZLOG_DEBUG(u"sdk获取群禁言状态失败:%1"_s.arg(message(result)));
                ZantoNetworkUiHooks::toast(message(result));
                complete(nullptr);
                return;
            }
            auto item = std::make_shared<ZantoHttpRequesItem>();
            const QVariant ids = result.value(u"forbiddenUserIds"_s);
            if (ids.typeId() == QMetaType::QVariantList) {
                // Only non-empty ids are kept; an absent or non-list field leaves the muted list
                // empty.
                QStringList muted;
                for (const QVariant &id : ids.toList()) {
                    const QString t = text(id);
                    if (!t.isEmpty())
                        muted << t;
                }
                item->addForbiddenUserIds(muted);
            }
            item->isGroupForbidden = ZantoValueCoerce::toBool(result.value(u"groupForbiddenState"_s));
            // A later answer for the same group replaces the cached item, while holders of the
            // older item keep their pointer.
            if (guard)
                guard->forbiddenDict().insert(groupId, item);
            complete(item);
        });
}

// ------------------------------------------------------------- information

ZantoGroupDataPtr ZantoHttpRequestUtil::packGroupItem(const QVariantMap &mpGroup)
{
    auto g = std::make_shared<ZantoGroupData>();
    // The owner comes from the current login; getGroupInfoToServer then overwrites it with the
    // login captured at request time.
    g->qevUserId = ZantoRuntimeState::qevUserId();
    g->groupId = text(mpGroup.value(u"id"_s));
    g->name = text(mpGroup.value(u"name"_s));
    g->logo = text(mpGroup.value(u"icon"_s));
    g->memberNum = ZantoValueCoerce::toInteger(mpGroup.value(u"memberNum"_s));
    g->brief = text(mpGroup.value(u"brief"_s));
    g->adminId = text(mpGroup.value(u"creatorId"_s));
    g->sortNum = 0;
    g->groupType = ZantoValueCoerce::toInteger(mpGroup.value(u"groupType"_s));
    // Set only when present, so a missing topTime leaves the record's default.
    if (!ZantoValueCoerce::isNil(mpGroup.value(u"topTime"_s)))
        g->topTime = ZantoDateUtil::toDate(mpGroup.value(u"topTime"_s));
    return g;
}

void ZantoHttpRequestUtil::adjustChange(const ZantoGroupDataPtr &previous, const ZantoGroupDataPtr &group,
                                        const QString &chatId)
{
    // With no new group, as after a removal, nothing is updated.
    if (!group)
        return;
    // A null on either side counts as a change. Example: name "A" against "A" with both logos null
    // is still treated as changed.
    const auto differs = [](const QString &a, const QString &b) { return a.isNull() || b.isNull() || a != b; };
    // No previous record, as when needNotification is false, always counts as changed.
    const bool changed = !previous || differs(previous->name, group->name) || differs(previous->logo, group->logo);
    if (!changed)
        return;
    // Updates the chat-list row's title and logo, then posts a chat notification (noticeType 4
    // with the new name and logo) and a chat-list notification.
    ZantoChatListDataMng::sharedChatListDataMng()->modifyChatListTitleLogo(ZantoRuntimeState::qevUserId(), chatId,
                                                                          group->name, group->logo);
    ZantoCommonUtil::postNotificationName(ZantoChatChangedNotification,
                                          QVariantMap{{u"noticeType"_s, 4},
                                                      {u"groupId"_s, group->groupId},
                                                      {u"groupName"_s, group->name},
                                                      {u"groupLogo"_s, group->logo}});
    ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
}

void ZantoHttpRequestUtil::getGroupInfoToServer(const QString &groupId, bool needLoading, const QString &chatId,
                                                bool needNotification, GroupInfoComplete complete)
{
    if (!complete)
        complete = [](bool, const ZantoGroupDataPtr &, bool) {};
    const QString uid = ZantoRuntimeState::qevUserId();
    // A blank id fails without a request.
    if (isBlank(groupId)) {
        ZLOG_WARN(u"群id为空，不请求群信息"_s);
        complete(false, nullptr, false);
        return;
    }
    // Cached info counts only when the store also has the group; the dismissed flag then comes
    // from the cached isDeleted.
    const QVariantMap cachedInfo = ZantoConfigUtil::getGroupInfo(groupId);
    if (!cachedInfo.isEmpty()) {
        if (ZantoGroupDataPtr stored = ZantoGroupDataMng::sharedGroupDataMng()->getGroup(uid, groupId)) {
            complete(true, stored, ZantoValueCoerce::toBool(cachedInfo.value(u"isDeleted"_s)));
            return;
        }
    }
    if (needLoading)
        ZantoNetworkUiHooks::showLoading();
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        u"/msg/getGroupInfo.htm"_s, {{u"groupId"_s, groupId}, {u"userId"_s, uid}},
        [uid, groupId, needLoading, chatId, needNotification, complete](bool success, const QVariantMap &result) {
            if (needLoading)
                ZantoNetworkUiHooks::hideLoading();
            if (!success) {
                complete(false, nullptr, false);
                ZantoNetworkUiHooks::toast(message(result));
                return;
            }
            const QVariant mp = result.value(u"mpGroup"_s);
            const QVariantMap mpGroup = mp.typeId() == QMetaType::QVariantMap ? mp.toMap() : QVariantMap();
            if (!mpGroup.isEmpty() && text(mpGroup.value(u"id"_s)) != groupId) {
                // Another group's answer would overwrite that group's row.
                ZLOG_WARN(u"群信息不属于群%1，已丢弃"_s.arg(groupId));
                complete(false, nullptr, false);
                return;
            }
            ZantoGroupDataMng *store = ZantoGroupDataMng::sharedGroupDataMng();
            // Read before the write and only when a notification is wanted; otherwise adjustChange
            // gets no previous record and treats the group as changed.
            const ZantoGroupDataPtr previous = needNotification ? store->getGroup(uid, groupId) : nullptr;
            ZantoGroupDataPtr group;
            if (!mpGroup.isEmpty()) {
                group = packGroupItem(mpGroup);
                // Uses the login captured at request time, not the current one.
                group->qevUserId = uid;
                store->replaceGroupData(group);
                ZantoCommonUtil::postNotificationName(ZantoChatListChangedNotification);
                // Cached after the store write, so the early path finds both the info and the
                // stored group.
                ZantoConfigUtil::setGroupInfo(mpGroup, groupId);
            } else {
                // An answer without mpGroup removes the stored group; the block then gets success
                // with a null group.
                store->removeGroupById(uid, groupId);
            }
            adjustChange(previous, group, chatId);
            // isDeleted is read from mpGroup, which is empty when the group was removed.
            complete(true, group, ZantoValueCoerce::toBool(mpGroup.value(u"isDeleted"_s)));
        });
}
