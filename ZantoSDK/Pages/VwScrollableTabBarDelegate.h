#pragma once

class VwScrollableTabBar;

// Learns of the tab bar's selections (a tap, selectTabAtIndex, next/prev and
// the first tab selected when items are set).
class VwScrollableTabBarDelegate
{
public:
    virtual ~VwScrollableTabBarDelegate() = default;
    virtual void scrollableTabBar(VwScrollableTabBar *tabBar, int index) = 0;
};
