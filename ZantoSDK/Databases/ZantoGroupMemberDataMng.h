#pragma once

#include "Core/ZantoGroupRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <optional>

class ZantoSqlDatabase;
class ZantoSqlStatement;

// Members of groups (table `groupMembers`, shared by every platform user on
// the device). Batches are all or nothing: they answer true only when every
// row was written, and otherwise leave the table as it was.
class ZantoGroupMemberDataMng : public ZantoBaseDataMng
{
public:
    static ZantoGroupMemberDataMng *sharedGroupMemberDataMng();

    ZantoGroupMemberDataMng();
    explicit ZantoGroupMemberDataMng(const QString &databasePath);
    ~ZantoGroupMemberDataMng() override;

    // Inserts the members in list order; false for an empty list or a null
    // member.
    bool addGroupMemberList(const ZantoGroupMemberDataList &members);
    // deleteBatchGroupMemberByGroupId and addGroupMemberList in one
    // transaction: the old list stays when the new one cannot be written.
    bool replaceGroupMemberList(const QString &groupId, const ZantoGroupMemberDataList &members);
    bool modifyGroupMemberRoleTypeById(const QString &groupId, const QString &memberId, qint64 memberRoleId,
                                       qint64 memberRoleType);
    // Pair by pair: the i-th member gets the integer value of the i-th role
    // id (a number or numeric text) and the common role type. false for an
    // empty list or fewer role ids than members.
    bool modifyBatchGroupMemberRoleTypeByIds(const QString &groupId, const QStringList &memberIdList,
                                             const QVariantList &memberRoleIdList, qint64 memberRoleType);
    // An empty list deletes nothing and answers true.
    bool deleteBatchGroupMember(const QString &groupId, const QStringList &memberIdList);
    bool deleteBatchGroupMemberByGroupId(const QString &groupId);
    // Oldest member first.
    std::optional<ZantoGroupMemberDataList> getGroupMemberList(const QString &groupId);

private:
    static bool insertGroupMembers(ZantoSqlDatabase &db, const ZantoGroupMemberDataList &members);
    static bool deleteGroupMembers(ZantoSqlDatabase &db, const QString &groupId);
    static bool updateRole(ZantoSqlDatabase &db, const QString &groupId, const QString &memberId, qint64 roleId,
                           qint64 roleType);
    static std::optional<ZantoGroupMemberDataList> convertData(ZantoSqlStatement &statement);
};
