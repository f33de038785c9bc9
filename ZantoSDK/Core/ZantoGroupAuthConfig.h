#pragma once

#include <QtCore/QVariantMap>

// The current user's rights in one group conversation, read from its rights
// dictionary (each flag under its own name; missing is false).
struct ZantoGroupAuthConfig
{
    bool enableGroupManager = false;
    bool enableGroupChatAllow = false;
    bool enableGroupTransfer = false;
    bool enableGroupDestroy = false;
    bool enableGroupExit = false;
    bool canGroupChat = false;
    bool isGroupMember = false;
    bool canAddGroupMember = false;
    bool canRemoveGroupMember = false;
    bool canModifyGroupName = false;
    bool canModifyGroupNotice = false;

    static ZantoGroupAuthConfig fromRights(const QVariantMap &rights);

    friend bool operator==(const ZantoGroupAuthConfig &, const ZantoGroupAuthConfig &) = default;
};
