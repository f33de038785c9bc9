/*
 * Stores cached groups for each owner in the "groups" table. Each public write builds a lambda
 * over copies of its arguments and hands it to ZantoStore::writeOrQueue with this manager's
 * queue(); the lambda runs fixed SQL through ZantoSqlStatement with 1-based binds. Reads go
 * through readList and convertData, which turn each result row into a ZantoGroupData by column
 * name. The field setters all go through updateGroupData, which picks one of four fixed UPDATE
 * texts, so no column name is ever built from input.
 */
#include "Databases/ZantoGroupDataMng.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

namespace {

// Ten placeholders in the listed column order; insertGroup binds the fields at positions 1 to 10
// in this same order, so the two must change together.
constexpr const char kInsert[] =
    "INSERT INTO \"groups\" (userId, groupId, name, logo, memberNum, brief, adminId, sortNum, groupType, topTime) "
    "VALUES (?,?,?,?,?,?,?,?,?,?)";
constexpr const char kDelete[] = "DELETE FROM \"groups\" WHERE userId=? AND groupId=?";
// LIMIT 1 means at most one row comes back even if the table holds duplicates for an owner and
// group.
constexpr const char kFind[] = "SELECT * FROM \"groups\" WHERE userId=? AND groupId=? LIMIT 1";
constexpr const char kSetName[] = "UPDATE \"groups\" SET name=? WHERE userId=? AND groupId=?";
constexpr const char kSetMemberNum[] = "UPDATE \"groups\" SET memberNum=? WHERE userId=? AND groupId=?";
constexpr const char kSetBrief[] = "UPDATE \"groups\" SET brief=? WHERE userId=? AND groupId=?";
constexpr const char kSetTopTime[] = "UPDATE \"groups\" SET topTime=? WHERE userId=? AND groupId=?";

// These are indexes into kColumns, so the enum order must match the array's order; c[cX] resolves
// the name stored at the same index. cColumnCount sizes both.
enum Column {
    cUserId, cGroupId, cName, cLogo, cMemberNum, cBrief, cAdminId, cSortNum, cGroupType, cTopTime, cColumnCount
};
constexpr std::array<const char *, cColumnCount> kColumns = {
    "userId", "groupId", "name", "logo", "memberNum", "brief", "adminId", "sortNum", "groupType", "topTime",
};

} // namespace

ZantoGroupDataMng *ZantoGroupDataMng::sharedGroupDataMng()
{
    // As a function-local static, it is built on the first call, initialised only once even when
    // first calls race, and uses the default constructor.
    static ZantoGroupDataMng instance;
    return &instance;
}

ZantoGroupDataMng::ZantoGroupDataMng() = default;

ZantoGroupDataMng::ZantoGroupDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
{
}

ZantoGroupDataMng::~ZantoGroupDataMng() = default;

std::optional<QList<ZantoGroupDataPtr>> ZantoGroupDataMng::convertData(ZantoSqlStatement &statement)
{
    // c is built once from the statement and kColumns, so each field below is read at the index
    // found for its column name rather than at a fixed position of SELECT *.
    const ZantoStore::Columns<cColumnCount> c(statement, kColumns);
    return ZantoStore::readRows<ZantoGroupDataPtr>(statement, [&c](const ZantoSqlStatement &row) {
        auto group = std::make_shared<ZantoGroupData>();
        group->qevUserId = row.getText(c[cUserId]);
        group->groupId = row.getText(c[cGroupId]);
        group->name = row.getText(c[cName]);
        group->logo = row.getText(c[cLogo]);
        group->memberNum = row.getInt64(c[cMemberNum]);
        group->brief = row.getText(c[cBrief]);
        group->adminId = row.getText(c[cAdminId]);
        group->sortNum = row.getInt64(c[cSortNum]);
        group->groupType = row.getInt64(c[cGroupType]);
        group->topTime = row.getDate(c[cTopTime]);
        return group;
    });
}

bool ZantoGroupDataMng::insertGroup(ZantoSqlDatabase &db, const ZantoGroupData &group)
{
    ZantoSqlStatement insert(db, kInsert);
    insert.bind(1, group.qevUserId);
    insert.bind(2, group.groupId);
    insert.bind(3, group.name);
    insert.bind(4, group.logo);
    insert.bind(5, group.memberNum);
    insert.bind(6, group.brief);
    insert.bind(7, group.adminId);
    insert.bind(8, group.sortNum);
    insert.bind(9, group.groupType);
    insert.bind(10, group.topTime);
    return insert.exec();
}

bool ZantoGroupDataMng::deleteGroup(ZantoSqlDatabase &db, const QString &qevUserId, const QString &groupId)
{
    ZantoSqlStatement remove(db, kDelete);
    remove.bind(1, qevUserId);
    remove.bind(2, groupId);
    return remove.exec();
}

bool ZantoGroupDataMng::inserOneGroupData(const ZantoGroupDataPtr &group)
{
    if (!group)
        return false;
    // A null pointer is refused before anything is handed on. The lambda captures a copy of the
    // row, so a later change to *group does not reach the write.
    return ZantoStore::writeOrQueue(queue(), [row = *group](ZantoSqlDatabase &db) { return insertGroup(db, row); });
}

bool ZantoGroupDataMng::removeGroupById(const QString &qevUserId, const QString &groupId)
{
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) { return deleteGroup(db, qevUserId, groupId); });
}

bool ZantoGroupDataMng::replaceGroupData(const ZantoGroupDataPtr &group)
{
    if (!group)
        return false;
    return ZantoStore::writeOrQueue(queue(), [row = *group](ZantoSqlDatabase &db) {
        // && stops at the first failure: if the delete fails, the insert is not tried and false is
        // reported.
        return deleteGroup(db, row.qevUserId, row.groupId) && insertGroup(db, row);
    });
}

ZantoGroupDataPtr ZantoGroupDataMng::getGroup(const QString &qevUserId, const QString &groupId)
{
    // The query has LIMIT 1, so the list that readList returns holds at most one group for
    // firstOf.
    return ZantoStore::firstOf(ZantoStore::readList<ZantoGroupDataPtr>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement find(db, kFind);
        find.bind(1, qevUserId);
        find.bind(2, groupId);
        return convertData(find);
    }));
}

bool ZantoGroupDataMng::updateGroupData(const QString &qevUserId, const QString &groupId, GroupParam param,
                                        const QVariant &paramValue)
{
    // sql stays null for a param outside the four cases, and the method then returns false without
    // touching the store.
    const char *sql = nullptr;
    switch (param) {
    case GroupParam::Name:
        sql = kSetName;
        break;
    case GroupParam::MemberNum:
        sql = kSetMemberNum;
        break;
    case GroupParam::Brief:
        sql = kSetBrief;
        break;
    case GroupParam::TopTime:
        sql = kSetTopTime;
        break;
    }
    if (!sql)
        return false;
    // [=] copies sql (a pointer to a static literal), param and the value, so the statement does
    // not depend on this call's stack frame.
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement update(db, sql);
        // Position 1 is the new value, converted to its column's type; positions 2 and 3 are the
        // owner and the group, in the order of the WHERE clause.
        switch (param) {
        case GroupParam::MemberNum:
            update.bind(1, paramValue.toLongLong());
            break;
        case GroupParam::TopTime:
            update.bind(1, paramValue.toDateTime());
            break;
        case GroupParam::Name:
        case GroupParam::Brief:
            update.bind(1, paramValue.toString());
            break;
        }
        update.bind(2, qevUserId);
        update.bind(3, groupId);
        return update.exec();
    });
}

bool ZantoGroupDataMng::modifyGroupName(const QString &qevUserId, const QString &groupId, const QString &name)
{
    // A null name becomes an empty QVariant, whose toString() in the update lambda yields a null
    // QString again rather than "".
    return updateGroupData(qevUserId, groupId, GroupParam::Name, name.isNull() ? QVariant() : QVariant(name));
}

bool ZantoGroupDataMng::modifyGroupMemberNum(const QString &qevUserId, const QString &groupId, qint64 memberNum)
{
    return updateGroupData(qevUserId, groupId, GroupParam::MemberNum, QVariant(memberNum));
}

bool ZantoGroupDataMng::modifyGroupBrief(const QString &qevUserId, const QString &groupId, const QString &brief)
{
    return updateGroupData(qevUserId, groupId, GroupParam::Brief, brief.isNull() ? QVariant() : QVariant(brief));
}

bool ZantoGroupDataMng::modifyTopTime(const QString &qevUserId, const QString &groupId, const QDateTime &topTime)
{
    // topTime is passed as it is; an invalid QDateTime reaches the update, where toDateTime()
    // returns it still invalid.
    return updateGroupData(qevUserId, groupId, GroupParam::TopTime, QVariant(topTime));
}
