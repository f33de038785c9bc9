#pragma once

#include "ChatList/Settings/ZantoMemberViewCellData.h"

// What the member strip tells its owner; both optional.
class ZantoMemberViewDelegate
{
public:
    virtual ~ZantoMemberViewDelegate() = default;
    // The strip took the height of its items.
    virtual void memberViewHeightChange() {}
    virtual void memberViewSelectItemItem(const ZantoMemberViewCellDataPtr &item) { Q_UNUSED(item); }
};
