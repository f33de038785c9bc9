#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// Cached groups and members. The settings and member screens patch the
// records they show, so they travel as std::shared_ptr.

// One group of a platform user (table `groups`; `qevUserId` is `userId`).
struct ZantoGroupData
{
    QString qevUserId; // owner
    QString groupId;
    QString name;
    QString logo;
    qint64 memberNum = 0;
    QString brief; // group notice
    QString adminId; // creator
    qint64 sortNum = 0;
    qint64 groupType = 0;
    QDateTime topTime; // pin time; invalid when not pinned
};

// One member of a group (table `groupMembers`; `memberRoleId` and
// `memberRoleType` are the columns `roleId` and `roleType`).
struct ZantoGroupMemberData
{
    QString groupId;
    QString memberId;
    QDateTime creationTime;
    qint64 memberRoleId = 0;
    QString userTag;
    qint64 memberRoleType = 0; // 1 owner, 2 administrator, 3 member
};

using ZantoGroupDataPtr = std::shared_ptr<ZantoGroupData>;
using ZantoGroupMemberDataPtr = std::shared_ptr<ZantoGroupMemberData>;
using ZantoGroupMemberDataList = QList<ZantoGroupMemberDataPtr>;
