#include "NetworkTestSupport.h"

#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Databases/ZantoGroupMemberDataMng.h"
#include "Network/ZantoNetworkNotifications.h"

using namespace Qt::Literals::StringLiterals;
using namespace zanto_test;

namespace {

const QString kAuthPath = u"/msg/getGroupAuthority.htm"_s;
const QString kMembersPath = u"/msg/getGroupMemberInfo.htm"_s;
const QString kForbiddenPath = u"/msg/getGroupForbiddenState.htm"_s;
const QString kInfoPath = u"/msg/getGroupInfo.htm"_s;

struct InfoOutcome
{
    int calls = 0;
    bool success = false;
    ZantoGroupDataPtr group;
    bool dismissed = false;
};

class GroupCallsTest : public PlatformApiTestCase
{
protected:
    ZantoHttpRequestUtil *util() { return ZantoHttpRequestUtil::sharedHttpRequestUtil(); }

    std::optional<QVariantMap> rights(const QString &groupId)
    {
        std::optional<QVariantMap> answer;
        int calls = 0;
        util()->getGroupAuthConfig(groupId, [&](const std::optional<QVariantMap> &r) {
            ++calls;
            answer = r;
        });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        return answer;
    }

    std::optional<ZantoGroupMemberDataList> members(const QString &groupId)
    {
        std::optional<ZantoGroupMemberDataList> answer;
        int calls = 0;
        util()->getGroupMembers(groupId, true, [&](const std::optional<ZantoGroupMemberDataList> &m) {
            ++calls;
            answer = m;
        });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        return answer;
    }

    ZantoHttpRequesItemPtr forbidden(const QString &groupId)
    {
        ZantoHttpRequesItemPtr answer;
        int calls = 0;
        util()->getGroupForbiddenDict(groupId, false, [&](const ZantoHttpRequesItemPtr &i) {
            ++calls;
            answer = i;
        });
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        return answer;
    }

    static InfoOutcome info(const QString &groupId, bool compare, const QString &chatId = u"chat-g"_s)
    {
        InfoOutcome o;
        ZantoHttpRequestUtil::getGroupInfoToServer(groupId, true, chatId, compare,
                                                   [&o](bool ok, const ZantoGroupDataPtr &g, bool dismissed) {
                                                       ++o.calls;
                                                       o.success = ok;
                                                       o.group = g;
                                                       o.dismissed = dismissed;
                                                   });
        EXPECT_TRUE(waitUntil([&] { return o.calls > 0; }));
        EXPECT_EQ(o.calls, 1);
        return o;
    }
};

} // namespace

// ------------------------------------------------------------------ rights

TEST_F(GroupCallsTest, SingleChatRightsAreFixed)
{
    const auto r = rights(QString());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), 15);
    for (const char16_t *yes : {u"canGroupChat", u"enableChatVoice", u"enableChatPicChoose", u"enableChatPicShot",
                                u"enableChatFileChoose", u"isGroupMember"})
        EXPECT_TRUE(r->value(QString::fromUtf16(yes)).toBool()) << QString::fromUtf16(yes).toStdString();
    for (const char16_t *no : {u"canAddGroupMember", u"enableGroupManager", u"enableGroupExit", u"enableGroupDestroy"})
        EXPECT_FALSE(r->value(QString::fromUtf16(no)).toBool());
    EXPECT_EQ(requestCount(kAuthPath), 0);
    EXPECT_EQ(ZantoHttpRequestUtil::getAuthKeyByAuthCode(u"transferGroupOwner"_s), u"enableGroupTransfer"_s);
    EXPECT_EQ(ZantoHttpRequestUtil::getAuthKeyByAuthCode(u"somethingNew"_s), u"somethingNew"_s);
}

TEST_F(GroupCallsTest, PlatformDecidesRightsByRoleAndMuteState)
{
    const auto owner = rights(u"g2001"_s);
    ASSERT_TRUE(owner.has_value());
    EXPECT_TRUE(owner->value(u"enableGroupDestroy"_s).toBool());
    EXPECT_TRUE(owner->value(u"canGroupChat"_s).toBool());
    EXPECT_FALSE(owner->value(u"enableGroupExit"_s).toBool()); // the owner transfers, never quits
    EXPECT_EQ(ZantoConfigUtil::getGroupAuth(u"g2001"_s), *owner);
    EXPECT_EQ(rights(u"g2001"_s), owner); // cached
    EXPECT_EQ(requestCount(kAuthPath), 1);

    // A muted member: a member, but no sending and no management.
    ZantoRuntimeState::setQevUserId(u"qev1003"_s);
    const auto muted = rights(u"g2001"_s);
    ASSERT_TRUE(muted.has_value());
    EXPECT_TRUE(muted->value(u"isGroupMember"_s).toBool());
    EXPECT_FALSE(muted->value(u"canGroupChat"_s).toBool());
    EXPECT_FALSE(muted->value(u"canAddGroupMember"_s).toBool());
    EXPECT_TRUE(muted->value(u"enableGroupExit"_s).toBool());
    // Not a member of g2002.
    const auto outsider = rights(u"g2002"_s);
    ASSERT_TRUE(outsider.has_value());
    EXPECT_FALSE(outsider->value(u"isGroupMember"_s).toBool());
}

TEST_F(GroupCallsTest, RightsKeepOnlyTheAskedGroupAndUnknownCodesByName)
{
    ASSERT_TRUE(cannedReply(kAuthPath, R"({"success":1,"data":{"authorityList":[
        {"groupId":"g2001","authCode":"sendMsg","isAuthorized":true},
        {"groupId":"g2002","authCode":"disbandedGroup","isAuthorized":true},
        {"groupId":"g2001","authCode":"pinMessage","isAuthorized":1},
        {"groupId":"g2001","authCode":"sendMsg","isAuthorized":false}]}})"));
    const auto r = rights(u"g2001"_s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (QVariantMap{{u"canGroupChat"_s, false}, {u"pinMessage"_s, true}}));

    // A group without entries gets an empty dictionary, cached as well.
    ASSERT_TRUE(cannedReply(kAuthPath, R"({"success":1,"data":{"authorityList":[]}})"));
    EXPECT_EQ(rights(u"g2002"_s), QVariantMap());
    EXPECT_EQ(rights(u"g2002"_s), QVariantMap());
    EXPECT_EQ(requestCount(kAuthPath), 2);
}

TEST_F(GroupCallsTest, RightsFailureToastsAndAnswersNil)
{
    ASSERT_TRUE(cannedReply(kAuthPath, R"({"success":0,"message":"权限服务不可用"})"));
    EXPECT_FALSE(rights(u"g2001"_s).has_value());
    EXPECT_EQ(m_ui.toasts, QStringList{u"权限服务不可用"_s});
    EXPECT_TRUE(loggedText().contains(u"sdk获取用户在群中的功能点的权限失败:权限服务不可用"_s));

    ZantoHttpUtil::sharedHttpUtil()->setRequestTimeoutOverride(300);
    ASSERT_TRUE(hook(u"/test/setReply"_s, QJsonObject{{u"path"_s, kAuthPath}, {u"hang"_s, true}, {u"seconds"_s, 5}}));
    EXPECT_FALSE(rights(u"g2001"_s).has_value());
    EXPECT_EQ(m_ui.toasts.last(), u""_s); // transport failures carry no text
}

// ----------------------------------------------------------------- members

TEST_F(GroupCallsTest, MembersAreStoredWithRolesAndServedFromTheStore)
{
    const auto list = members(u"g2001"_s);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0)->memberId, u"qev1001"_s);
    EXPECT_EQ(list->at(0)->memberRoleType, 1);
    EXPECT_EQ(list->at(1)->memberRoleId, 2);
    EXPECT_EQ(list->at(2)->creationTime, QDateTime::fromMSecsSinceEpoch(1700000002000));
    EXPECT_EQ(m_ui.roleNames, (QVariantMap{{u"1"_s, u"群主"_s}, {u"2"_s, u"管理员"_s}, {u"3"_s, u"成员"_s}}));
    EXPECT_EQ(ZantoConfigUtil::getGroupMember(u"g2001"_s), u"1"_s);
    EXPECT_EQ(m_ui.loadingShown, 1);
    EXPECT_EQ(m_ui.loadingHidden, 1);

    EXPECT_EQ(members(u"g2001"_s)->size(), 3);
    EXPECT_EQ(requestCount(kMembersPath), 1);

    // The flag alone is not enough: an empty store asks again.
    ASSERT_TRUE(ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->deleteBatchGroupMemberByGroupId(u"g2001"_s));
    EXPECT_EQ(members(u"g2001"_s)->size(), 3);
    EXPECT_EQ(requestCount(kMembersPath), 2);
}

TEST_F(GroupCallsTest, MembersOfAnotherGroupInTheAnswerAreDropped)
{
    ASSERT_TRUE(cannedReply(kMembersPath, R"({"success":1,"data":{"memberList":[
        {"groupId":"g2002","userId":"qev1001","roleId":1,"roleType":1,"creationTime":1},
        {"groupId":"g2002","userId":"qev1002","roleId":3,"roleType":3,"creationTime":2},
        {"groupId":"other","userId":"intruder","roleId":1,"roleType":1,"creationTime":3},
        7]}})"));
    const auto list = members(u"g2002"_s);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 2);
    const auto other = ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->getGroupMemberList(u"other"_s);
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(other->isEmpty());
    EXPECT_TRUE(ZantoHttpRequestUtil::parseMemberList(QVariant(u"not a list"_s)).isEmpty());
}

TEST_F(GroupCallsTest, MembersFailureToastsAndAnswersNil)
{
    bool called = false;
    util()->getGroupMembers(QString(), false, [&](const auto &m) {
        called = true;
        EXPECT_FALSE(m.has_value());
    });
    EXPECT_TRUE(called);

    EXPECT_FALSE(members(u"g2003"_s).has_value()); // dissolved
    EXPECT_EQ(m_ui.toasts, QStringList{u"群组已解散"_s});
    EXPECT_TRUE(loggedText().contains(u"sdk获取用户在群成员列表失败:群组已解散"_s));
    EXPECT_EQ(m_ui.loadingShown, m_ui.loadingHidden);
}

// -------------------------------------------------------------- mute state

TEST_F(GroupCallsTest, MuteStateIsFetchedOncePerGroupUntilCleared)
{
    const ZantoHttpRequesItemPtr item = forbidden(u"g2001"_s);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->forbiddenUserIds, QStringList{u"qev1003"_s});
    EXPECT_FALSE(item->isGroupForbidden);

    // The same object comes back, so the member screen's edits are seen.
    item->isGroupForbidden = true;
    EXPECT_EQ(forbidden(u"g2001"_s), item);
    EXPECT_EQ(requestCount(kForbiddenPath), 1);

    util()->clearCacheGroupForbiddenItem(u"g2001"_s);
    const ZantoHttpRequesItemPtr fresh = forbidden(u"g2001"_s);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, item);
    EXPECT_FALSE(fresh->isGroupForbidden);
    EXPECT_EQ(requestCount(kForbiddenPath), 2);

    EXPECT_FALSE(item->addForbiddenUserIds(std::nullopt));
    EXPECT_TRUE(item->addForbiddenUserIds(QStringList{u"qev1002"_s}));
    EXPECT_EQ(item->forbiddenUserIds, (QStringList{u"qev1003"_s, u"qev1002"_s}));
}

TEST_F(GroupCallsTest, MuteStateFailureToastsAndAnswersNull)
{
    EXPECT_EQ(forbidden(QString()), nullptr);
    EXPECT_EQ(forbidden(u"g9999"_s), nullptr);
    EXPECT_EQ(m_ui.toasts, QStringList{u"群组不存在"_s});
    EXPECT_TRUE(loggedText().contains(u"sdk获取群禁言状态失败:群组不存在"_s));
    // A non-array "forbiddenUserIds" gives an empty list.
    ASSERT_TRUE(cannedReply(kForbiddenPath, R"({"success":1,"data":{"forbiddenUserIds":"qev1","groupForbiddenState":1}})"));
    const ZantoHttpRequesItemPtr odd = forbidden(u"g2002"_s);
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->forbiddenUserIds.isEmpty());
    EXPECT_TRUE(odd->isGroupForbidden);
}

// ------------------------------------------------------------- information

TEST_F(GroupCallsTest, GroupInformationIsStoredAndReportedAsAChange)
{
    NotificationRecorder notes;
    const InfoOutcome first = info(u"g2001"_s, false);
    EXPECT_TRUE(first.success);
    ASSERT_TRUE(first.group);
    EXPECT_EQ(first.group->name, u"研发群"_s);
    EXPECT_EQ(first.group->memberNum, 3);
    EXPECT_EQ(first.group->adminId, u"qev1001"_s);
    EXPECT_EQ(first.group->qevUserId, u"qev1001"_s);
    EXPECT_FALSE(first.dismissed);
    EXPECT_TRUE(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(u"qev1001"_s, u"g2001"_s));
    EXPECT_EQ(ZantoConfigUtil::getGroupInfo(u"g2001"_s).value(u"name"_s).toString(), u"研发群"_s);
    ASSERT_EQ(notes.count(ZantoChatChangedNotification), 1);
    const auto changed = std::find_if(notes.posted.cbegin(), notes.posted.cend(), [](const auto &n) {
        return n.name == ZantoChatChangedNotification;
    });
    EXPECT_EQ(changed->object.toMap(), (QVariantMap{{u"noticeType"_s, 4}, {u"groupId"_s, u"g2001"_s},
                                                    {u"groupName"_s, u"研发群"_s}, {u"groupLogo"_s, u""_s}}));
    EXPECT_EQ(notes.count(ZantoChatListChangedNotification), 2);

    // Cached information with a stored row: answered at once.
    const InfoOutcome cached = info(u"g2001"_s, true);
    EXPECT_TRUE(cached.success);
    EXPECT_EQ(cached.group->name, u"研发群"_s);
    EXPECT_EQ(requestCount(kInfoPath), 1);

    // Cached information without the row asks again; with the compare flag
    // an unchanged name and logo post no change.
    ZantoGroupDataMng::sharedGroupDataMng()->removeGroupById(u"qev1001"_s, u"g2001"_s);
    const InfoOutcome again = info(u"g2001"_s, true);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(requestCount(kInfoPath), 2);
    EXPECT_EQ(notes.count(ZantoChatChangedNotification), 2); // no previous row: a change

    ZantoConfigUtil::clearGroupInfo(u"g2001"_s);
    info(u"g2001"_s, true);
    EXPECT_EQ(notes.count(ZantoChatChangedNotification), 2); // same name and logo
    EXPECT_EQ(requestCount(kInfoPath), 3);
}

TEST_F(GroupCallsTest, ChangedNameUpdatesTheConversationRow)
{
    auto row = std::make_shared<ZantoChatListData>();
    row->qevUserId = u"qev1001"_s;
    row->chatId = u"chat-g"_s;
    row->tagCode = u"groupChat"_s;
    row->groupId = u"g2001"_s;
    row->chatTitle = u"研发群"_s;
    row->sessionType = 5;
    ASSERT_TRUE(ZantoChatListDataMng::sharedChatListDataMng()->addChatList(row));
    info(u"g2001"_s, true);

    ZantoConfigUtil::clearGroupInfo(u"g2001"_s);
    ASSERT_TRUE(cannedReply(kInfoPath, R"({"success":1,"data":{"mpGroup":{"id":"g2001","name":"研发二群",
        "icon":"http://x/g.png","memberNum":4,"groupType":1,"topTime":0,"isDeleted":false}}})"));
    NotificationRecorder notes;
    const InfoOutcome renamed = info(u"g2001"_s, true);
    EXPECT_EQ(renamed.group->name, u"研发二群"_s);
    EXPECT_EQ(notes.count(ZantoChatChangedNotification), 1);
    const ZantoChatListDataPtr updated =
        ZantoChatListDataMng::sharedChatListDataMng()->getChatList(u"qev1001"_s, u"chat-g"_s);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->chatTitle, u"研发二群"_s);
    EXPECT_EQ(updated->logoUrl, u"http://x/g.png"_s);
}

TEST_F(GroupCallsTest, DissolvedEmptyForeignAndFailedGroupAnswers)
{
    const InfoOutcome dissolved = info(u"g2003"_s, false);
    EXPECT_TRUE(dissolved.success);
    EXPECT_TRUE(dissolved.dismissed);

    // An empty "mpGroup" removes the stored row and answers YES with no group.
    info(u"g2001"_s, false);
    ZantoConfigUtil::clearGroupInfo(u"g2001"_s);
    ASSERT_TRUE(cannedReply(kInfoPath, R"({"success":1,"data":{"mpGroup":{}}})"));
    const InfoOutcome empty = info(u"g2001"_s, false);
    EXPECT_TRUE(empty.success);
    EXPECT_FALSE(empty.group);
    EXPECT_FALSE(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(u"qev1001"_s, u"g2001"_s));

    // Another group's answer is dropped: nothing stored under either id.
    ASSERT_TRUE(cannedReply(kInfoPath, R"({"success":1,"data":{"mpGroup":{"id":"g2002","name":"x"}}})"));
    const InfoOutcome foreign = info(u"g2001"_s, false);
    EXPECT_FALSE(foreign.success);
    EXPECT_FALSE(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(u"qev1001"_s, u"g2002"_s));

    // A refusal: NO, no group, and the server's text as a toast; the stored
    // row stays.
    info(u"g2002"_s, false);
    ZantoConfigUtil::clearGroupInfo(u"g2002"_s);
    m_ui.toasts.clear();
    ASSERT_TRUE(cannedReply(kInfoPath, R"({"success":0,"message":"查询太频繁"})"));
    const InfoOutcome refused = info(u"g2002"_s, false);
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.group);
    EXPECT_FALSE(refused.dismissed);
    EXPECT_EQ(m_ui.toasts, QStringList{u"查询太频繁"_s});
    EXPECT_TRUE(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(u"qev1001"_s, u"g2002"_s));
    EXPECT_EQ(m_ui.loadingShown, m_ui.loadingHidden);
}
