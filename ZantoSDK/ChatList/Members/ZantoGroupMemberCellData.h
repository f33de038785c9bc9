#pragma once

#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoGroupRecords.h"

#include <QtCore/QList>

#include <memory>
#include <optional>

// One row of the member screen: the member record and, when the platform
// returned one, the member's platform-user record.
struct ZantoGroupMemberCellData
{
    std::optional<ZantoQEVUserData> qevUserData;
    ZantoGroupMemberDataPtr memberData;
    // The row stands for everyone of the group (member id "all").
    bool isAtAll = false;

    QString memberId() const { return memberData ? memberData->memberId : QString(); }
    QString nickName() const { return qevUserData ? qevUserData->nickName : QString(); }
    QString headIcon() const { return qevUserData ? qevUserData->headIcon : QString(); }
    QString pinyin() const { return qevUserData ? qevUserData->pinyin : QString(); }
};

using ZantoGroupMemberCellDataPtr = std::shared_ptr<ZantoGroupMemberCellData>;
using ZantoGroupMemberCellDataList = QList<ZantoGroupMemberCellDataPtr>;
