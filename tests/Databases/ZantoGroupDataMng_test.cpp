/*
 * Tests the group store and the group member store on the database that StoreTestCase prepares.
 * They cover group row field updates, member lists ordered by join time, and batch writes that are
 * all or nothing. Triggers are added to make one member id's insert or update abort, which forces
 * a failure partway through a batch. The remaining cases cover role updates paired by position and
 * deletes by id list or by whole group.
 */
#include "StoreTestSupport.h"

#include "Databases/ZantoGroupDataMng.h"
#include "Databases/ZantoGroupMemberDataMng.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// UTC instants from whole seconds, so stored and read-back times compare equal.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

class GroupStoreTest : public StoreTestCase
{
protected:
    ZantoGroupDataMng &groups() { return *ZantoGroupDataMng::sharedGroupDataMng(); }
    ZantoGroupMemberDataMng &members() { return *ZantoGroupMemberDataMng::sharedGroupMemberDataMng(); }

    // Every member belongs to g1 with role id 10 and tag "tag", so cases vary only the id, the
    // join time and the role type.
    static ZantoGroupMemberDataPtr member(const QString &id, qint64 joined, qint64 roleType = 3)
    {
        auto m = std::make_shared<ZantoGroupMemberData>();
        m->groupId = u"g1"_s;
        m->memberId = id;
        m->creationTime = at(joined);
        m->memberRoleId = 10;
        m->memberRoleType = roleType;
        m->userTag = u"tag"_s;
        return m;
    }

    // A failed read yields an empty list through value_or, so it shows up as a wrong id list.
    QStringList memberIds()
    {
        QStringList ids;
        const auto list = members().getGroupMemberList(u"g1"_s).value_or(ZantoGroupMemberDataList());
        for (const auto &m : list)
            ids.append(m->memberId);
        return ids;
    }

    // Makes the insert or update of one member id fail.
    void failFor(const QString &memberId)
    {
        // RAISE(ABORT) stops the statement, so the store's write reports failure; the trigger
        // names are fixed, so this runs once per test.
        ASSERT_TRUE(rawExec(u"CREATE TRIGGER fail_insert BEFORE INSERT ON groupMembers WHEN NEW.memberId='"_s
                            + memberId + u"' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
        ASSERT_TRUE(rawExec(u"CREATE TRIGGER fail_update BEFORE UPDATE ON groupMembers WHEN NEW.memberId='"_s
                            + memberId + u"' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
    }
};

TEST_F(GroupStoreTest, GroupRowAndFieldUpdates)
{
    auto g = std::make_shared<ZantoGroupData>();
    g->qevUserId = m_user;
    g->groupId = u"g1"_s;
    g->name = u"Team"_s;
    g->memberNum = 3;
    g->adminId = u"u-boss"_s;
    g->groupType = 2;
    // A null group is refused.
    ASSERT_TRUE(groups().inserOneGroupData(g));
    EXPECT_FALSE(groups().inserOneGroupData(nullptr));

    EXPECT_TRUE(groups().modifyGroupName(m_user, u"g1"_s, u"Renamed"_s));
    EXPECT_TRUE(groups().modifyGroupMemberNum(m_user, u"g1"_s, 4));
    EXPECT_TRUE(groups().modifyGroupBrief(m_user, u"g1"_s, u"notice"_s));
    EXPECT_TRUE(groups().modifyTopTime(m_user, u"g1"_s, at(77)));
    auto row = groups().getGroup(m_user, u"g1"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, u"Renamed"_s);
    EXPECT_EQ(row->memberNum, 4);
    EXPECT_EQ(row->brief, u"notice"_s);
    EXPECT_EQ(row->topTime, at(77));
    EXPECT_EQ(row->adminId, u"u-boss"_s);
    EXPECT_EQ(row->groupType, 2);

    // An invalid QDateTime clears topTime: the column becomes SQL NULL and reads back invalid.
    EXPECT_TRUE(groups().modifyTopTime(m_user, u"g1"_s, QDateTime()));
    EXPECT_FALSE(groups().getGroup(m_user, u"g1"_s)->topTime.isValid());
    // The table name is quoted because GROUPS is a keyword in SQLite's window-frame syntax.
    EXPECT_EQ(rawScalar(u"SELECT typeof(topTime) FROM \"groups\""_s), u"null"_s);
    // Rows are looked up by owning user too, so another user sees no group.
    EXPECT_FALSE(groups().getGroup(u"u-other"_s, u"g1"_s));

    g->name = u"Replaced"_s;
    EXPECT_TRUE(groups().replaceGroupData(g));
    // Replacing the same user and group id keeps a single row.
    EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM \"groups\""_s), 1);
    EXPECT_EQ(groups().getGroup(m_user, u"g1"_s)->name, u"Replaced"_s);
    EXPECT_TRUE(groups().removeGroupById(m_user, u"g1"_s));
    EXPECT_FALSE(groups().getGroup(m_user, u"g1"_s));
}

TEST_F(GroupStoreTest, MemberListIsOldestFirstAndBatchesAreAllOrNothing)
{
    // An empty batch reports failure.
    EXPECT_FALSE(members().addGroupMemberList({}));
    // Inserted as b, a, c with join times 200, 100, 300; read back as a, b, c.
    ASSERT_TRUE(members().addGroupMemberList({member(u"b"_s, 200), member(u"a"_s, 100), member(u"c"_s, 300)}));
    EXPECT_EQ(memberIds(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    auto first = members().getGroupMemberList(u"g1"_s)->at(0);
    EXPECT_EQ(first->memberRoleId, 10);
    EXPECT_EQ(first->memberRoleType, 3);
    EXPECT_EQ(first->userTag, u"tag"_s);

    // A batch with a failing row writes none of its rows.
    failFor(u"y"_s);
    // x alone would succeed, but y's trigger aborts and x is not kept either.
    EXPECT_FALSE(members().addGroupMemberList({member(u"x"_s, 400), member(u"y"_s, 500), member(u"z"_s, 600)}));
    // A null entry fails the whole batch as well.
    EXPECT_FALSE(members().addGroupMemberList({member(u"x"_s, 400), nullptr}));
    EXPECT_EQ(memberIds(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // Replacing the list keeps the old one when the new one fails.
    EXPECT_FALSE(members().replaceGroupMemberList(u"g1"_s, {member(u"y"_s, 1)}));
    EXPECT_EQ(memberIds(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_TRUE(members().replaceGroupMemberList(u"g1"_s, {member(u"n"_s, 1)}));
    EXPECT_EQ(memberIds(), (QStringList{u"n"_s}));
}

TEST_F(GroupStoreTest, RoleUpdatesPairByPair)
{
    ASSERT_TRUE(members().addGroupMemberList({member(u"a"_s, 1), member(u"b"_s, 2), member(u"c"_s, 3)}));
    // Ids and role ids pair by position: a gets 21, and c gets "23", read back as 23; the role
    // type 2 goes to both.
    EXPECT_TRUE(members().modifyBatchGroupMemberRoleTypeByIds(u"g1"_s, {u"a"_s, u"c"_s}, {QVariant(21), QVariant(u"23"_s)}, 2));
    EXPECT_TRUE(members().modifyGroupMemberRoleTypeById(u"g1"_s, u"b"_s, 31, 1));
    QList<qint64> roleIds, roleTypes;
    const auto list = members().getGroupMemberList(u"g1"_s).value_or(ZantoGroupMemberDataList());
    for (const auto &m : list) {
        roleIds.append(m->memberRoleId);
        roleTypes.append(m->memberRoleType);
    }
    // Listed oldest first (a, b, c joined at 1, 2, 3), so the role ids read 21, 31, 23.
    EXPECT_EQ(roleIds, (QList<qint64>{21, 31, 23}));
    EXPECT_EQ(roleTypes, (QList<qint64>{2, 1, 2}));

    // Refused without a write: no members, or a member without a role id.
    EXPECT_FALSE(members().modifyBatchGroupMemberRoleTypeByIds(u"g1"_s, {}, {}, 2));
    // Two ids with one role id are refused because the counts differ.
    EXPECT_FALSE(members().modifyBatchGroupMemberRoleTypeByIds(u"g1"_s, {u"a"_s, u"b"_s}, {QVariant(5)}, 3));

    // A, B, C with B failing: nothing of the batch stays.
    failFor(u"b"_s);
    EXPECT_FALSE(members().modifyBatchGroupMemberRoleTypeByIds(u"g1"_s, {u"a"_s, u"b"_s, u"c"_s},
                                                               {QVariant(1), QVariant(2), QVariant(3)}, 3));
    // a keeps role id 21, so its update in the failed batch was rolled back with the rest.
    EXPECT_EQ(members().getGroupMemberList(u"g1"_s)->at(0)->memberRoleId, 21);
}

TEST_F(GroupStoreTest, DeletesByListAndByGroup)
{
    // The apostrophe in a'1 checks that ids in the delete list are matched literally; the same id
    // also sits in g2.
    ASSERT_TRUE(members().addGroupMemberList({member(u"a'1"_s, 1), member(u"b"_s, 2), member(u"c"_s, 3)}));
    auto other = member(u"a'1"_s, 1);
    other->groupId = u"g2"_s;
    ASSERT_TRUE(members().addGroupMemberList({other}));

    // An empty id list succeeds and deletes nothing.
    EXPECT_TRUE(members().deleteBatchGroupMember(u"g1"_s, {}));
    EXPECT_EQ(memberIds().size(), 3);
    EXPECT_TRUE(members().deleteBatchGroupMember(u"g1"_s, {u"a'1"_s, u"c"_s}));
    EXPECT_EQ(memberIds(), (QStringList{u"b"_s}));
    // Deleting by list touches only g1; g2's a'1 remains, and it also survives the delete by group
    // below.
    EXPECT_EQ(members().getGroupMemberList(u"g2"_s)->size(), 1);
    EXPECT_TRUE(members().deleteBatchGroupMemberByGroupId(u"g1"_s));
    EXPECT_TRUE(memberIds().isEmpty());
    EXPECT_EQ(members().getGroupMemberList(u"g2"_s)->size(), 1);
}

} // namespace
