/*
 * Stores the members of groups in the groupMembers table, keyed by group id and member id. Writes
 * are lambdas over copies of their arguments, given to ZantoStore::writeOrQueue on this manager's
 * queue(). The shared helpers insertGroupMembers, deleteGroupMembers and updateRole are chained
 * inside those lambdas, so a replace or a batch reaches writeOrQueue as one unit of work. Reads
 * run through readList and convertData, which map each row by column name.
 */
#include "Databases/ZantoGroupMemberDataMng.h"

#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

namespace {

// Binds 4 to 6 are roleId, roleType and userTag in this order, unlike the Column enum below, where
// userTag comes before roleType.
constexpr const char kInsert[] =
    "INSERT INTO groupMembers (groupId, memberId, creationTime, roleId, roleType, userTag) VALUES (?,?,?,?,?,?)";
constexpr const char kSetRole[] = "UPDATE groupMembers SET roleId=?, roleType=? WHERE groupId=? AND memberId=?";
constexpr const char kDeleteGroup[] = "DELETE FROM groupMembers WHERE groupId=?";
constexpr const char kList[] = "SELECT * FROM groupMembers WHERE groupId=? ORDER BY creationTime ASC";

// This order only has to match kColumns; values are read by name, so it need not follow the table
// or kInsert.
enum Column { cGroupId, cMemberId, cCreationTime, cRoleId, cUserTag, cRoleType, cColumnCount };
constexpr std::array<const char *, cColumnCount> kColumns = {
    "groupId", "memberId", "creationTime", "roleId", "userTag", "roleType",
};

} // namespace

ZantoGroupMemberDataMng *ZantoGroupMemberDataMng::sharedGroupMemberDataMng()
{
    static ZantoGroupMemberDataMng instance;
    return &instance;
}

ZantoGroupMemberDataMng::ZantoGroupMemberDataMng() = default;

ZantoGroupMemberDataMng::ZantoGroupMemberDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
{
}

ZantoGroupMemberDataMng::~ZantoGroupMemberDataMng() = default;

std::optional<ZantoGroupMemberDataList> ZantoGroupMemberDataMng::convertData(ZantoSqlStatement &statement)
{
    const ZantoStore::Columns<cColumnCount> c(statement, kColumns);
    return ZantoStore::readRows<ZantoGroupMemberDataPtr>(statement, [&c](const ZantoSqlStatement &row) {
        auto member = std::make_shared<ZantoGroupMemberData>();
        member->groupId = row.getText(c[cGroupId]);
        member->memberId = row.getText(c[cMemberId]);
        member->creationTime = row.getDate(c[cCreationTime]);
        member->memberRoleId = row.getInt64(c[cRoleId]);
        member->userTag = row.getText(c[cUserTag]);
        member->memberRoleType = row.getInt64(c[cRoleType]);
        return member;
    });
}

bool ZantoGroupMemberDataMng::insertGroupMembers(ZantoSqlDatabase &db, const ZantoGroupMemberDataList &members)
{
    // Stops at the first null entry or failed insert and returns false; the members before it were
    // already executed on db. An empty list runs nothing and returns true.
    for (const ZantoGroupMemberDataPtr &member : members) {
        if (!member)
            return false;
        ZantoSqlStatement insert(db, kInsert);
        insert.bind(1, member->groupId);
        insert.bind(2, member->memberId);
        insert.bind(3, member->creationTime);
        insert.bind(4, member->memberRoleId);
        insert.bind(5, member->memberRoleType);
        insert.bind(6, member->userTag);
        if (!insert.exec())
            return false;
    }
    return true;
}

bool ZantoGroupMemberDataMng::deleteGroupMembers(ZantoSqlDatabase &db, const QString &groupId)
{
    ZantoSqlStatement remove(db, kDeleteGroup);
    remove.bind(1, groupId);
    return remove.exec();
}

bool ZantoGroupMemberDataMng::updateRole(ZantoSqlDatabase &db, const QString &groupId, const QString &memberId,
                                         qint64 roleId, qint64 roleType)
{
    ZantoSqlStatement update(db, kSetRole);
    update.bind(1, roleId);
    update.bind(2, roleType);
    update.bind(3, groupId);
    update.bind(4, memberId);
    return update.exec();
}

bool ZantoGroupMemberDataMng::addGroupMemberList(const ZantoGroupMemberDataList &members)
{
    // Unlike replaceGroupMemberList, this refuses an empty list with false.
    if (members.isEmpty())
        return false;
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) { return insertGroupMembers(db, members); });
}

bool ZantoGroupMemberDataMng::replaceGroupMemberList(const QString &groupId, const ZantoGroupMemberDataList &members)
{
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        // With an empty members list this only clears the group and returns the delete's result. A
        // failed delete skips the inserts.
        return deleteGroupMembers(db, groupId) && insertGroupMembers(db, members);
    });
}

bool ZantoGroupMemberDataMng::modifyGroupMemberRoleTypeById(const QString &groupId, const QString &memberId,
                                                            qint64 memberRoleId, qint64 memberRoleType)
{
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        return updateRole(db, groupId, memberId, memberRoleId, memberRoleType);
    });
}

bool ZantoGroupMemberDataMng::modifyBatchGroupMemberRoleTypeByIds(const QString &groupId,
                                                                  const QStringList &memberIdList,
                                                                  const QVariantList &memberRoleIdList,
                                                                  qint64 memberRoleType)
{
    // Each member id takes the role id at the same index, and extra role ids are ignored. For
    // example, 3 ids with 2 role ids returns false, while 2 ids with 3 role ids leaves the third
    // unused. An empty id list also returns false.
    if (memberIdList.isEmpty() || memberRoleIdList.size() < memberIdList.size())
        return false;
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        for (qsizetype i = 0; i < memberIdList.size(); ++i) {
            // memberRoleType is the same for every member; only the role id varies. The loop stops
            // at the first failed update.
            const qint64 roleId = ZantoValueCoerce::toInteger(memberRoleIdList.at(i));
            if (!updateRole(db, groupId, memberIdList.at(i), roleId, memberRoleType))
                return false;
        }
        return true;
    });
}

bool ZantoGroupMemberDataMng::deleteBatchGroupMember(const QString &groupId, const QStringList &memberIdList)
{
    // The binds below expect the IN list to hold one placeholder per entry of memberIdList.
    const QByteArray sql = "DELETE FROM groupMembers WHERE groupId=? AND memberId IN ("
        + getInSqlByStringList(memberIdList).toLatin1() + ')';
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement remove(db, sql);
        remove.bind(1, groupId);
        for (qsizetype i = 0; i < memberIdList.size(); ++i)
            remove.bind(int(i) + 2, memberIdList.at(i));
        return remove.exec();
    });
}

bool ZantoGroupMemberDataMng::deleteBatchGroupMemberByGroupId(const QString &groupId)
{
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) { return deleteGroupMembers(db, groupId); });
}

std::optional<ZantoGroupMemberDataList> ZantoGroupMemberDataMng::getGroupMemberList(const QString &groupId)
{
    return ZantoStore::readList<ZantoGroupMemberDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        // ORDER BY creationTime ASC returns the oldest member first.
        ZantoSqlStatement list(db, kList);
        list.bind(1, groupId);
        return convertData(list);
    });
}
