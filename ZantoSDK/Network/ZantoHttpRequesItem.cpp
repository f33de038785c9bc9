/*
 * Appends a present id list to the item's muted members and refuses a nil list.
 */
#include "Network/ZantoHttpRequesItem.h"

bool ZantoHttpRequesItem::addForbiddenUserIds(const std::optional<QStringList> &userIds)
{
    if (!userIds)
        return false;
    forbiddenUserIds.append(*userIds);
    return true;
}
