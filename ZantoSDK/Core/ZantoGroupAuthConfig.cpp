/*
 * Reads the current user's group rights from a rights map. Each of the eleven fields is set by
 * ZantoValueCoerce::toBool on the entry of the same name, starting from a default config whose
 * flags are all false.
 */
#include "Core/ZantoGroupAuthConfig.h"

#include "Core/ZantoValueCoerce.h"

using namespace Qt::Literals::StringLiterals;

ZantoGroupAuthConfig ZantoGroupAuthConfig::fromRights(const QVariantMap &rights)
{
    // A key spelled differently in the map than here reads as absent and yields false.
    const auto flag = [&rights](const QString &name) { return ZantoValueCoerce::toBool(rights.value(name)); };
    ZantoGroupAuthConfig config;
    config.enableGroupManager = flag(u"enableGroupManager"_s);
    config.enableGroupChatAllow = flag(u"enableGroupChatAllow"_s);
    config.enableGroupTransfer = flag(u"enableGroupTransfer"_s);
    config.enableGroupDestroy = flag(u"enableGroupDestroy"_s);
    config.enableGroupExit = flag(u"enableGroupExit"_s);
    config.canGroupChat = flag(u"canGroupChat"_s);
    config.isGroupMember = flag(u"isGroupMember"_s);
    config.canAddGroupMember = flag(u"canAddGroupMember"_s);
    config.canRemoveGroupMember = flag(u"canRemoveGroupMember"_s);
    config.canModifyGroupName = flag(u"canModifyGroupName"_s);
    config.canModifyGroupNotice = flag(u"canModifyGroupNotice"_s);
    return config;
}
