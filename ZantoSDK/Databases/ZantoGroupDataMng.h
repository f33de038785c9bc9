#pragma once

#include "Core/ZantoGroupRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

class ZantoSqlDatabase;
class ZantoSqlStatement;

// Cached groups (table `groups`), one row per owner and group. The first
// argument of the operations (except the inserts) is the owner's platform
// user id, the second the group id.
class ZantoGroupDataMng : public ZantoBaseDataMng
{
public:
    // The columns the field update may set; the name never comes from input.
    enum class GroupParam { Name, MemberNum, Brief, TopTime };

    static ZantoGroupDataMng *sharedGroupDataMng();

    ZantoGroupDataMng();
    explicit ZantoGroupDataMng(const QString &databasePath);
    ~ZantoGroupDataMng() override;

    bool inserOneGroupData(const ZantoGroupDataPtr &group);
    bool removeGroupById(const QString &qevUserId, const QString &groupId);
    // removeGroupById and inserOneGroupData in one transaction: the old row
    // stays when the new one cannot be written.
    bool replaceGroupData(const ZantoGroupDataPtr &group);
    ZantoGroupDataPtr getGroup(const QString &qevUserId, const QString &groupId);
    bool modifyGroupName(const QString &qevUserId, const QString &groupId, const QString &name);
    bool modifyGroupMemberNum(const QString &qevUserId, const QString &groupId, qint64 memberNum);
    bool modifyGroupBrief(const QString &qevUserId, const QString &groupId, const QString &brief);
    // An invalid topTime stores NULL (not pinned).
    bool modifyTopTime(const QString &qevUserId, const QString &groupId, const QDateTime &topTime);

private:
    bool updateGroupData(const QString &qevUserId, const QString &groupId, GroupParam param,
                         const QVariant &paramValue);
    static bool insertGroup(ZantoSqlDatabase &db, const ZantoGroupData &group);
    static bool deleteGroup(ZantoSqlDatabase &db, const QString &qevUserId, const QString &groupId);
    static std::optional<QList<ZantoGroupDataPtr>> convertData(ZantoSqlStatement &statement);
};
