#pragma once

#include <QtCore/QObject>

#include <functional>

class ZantoRefreshAutoFooter;
class ZantoRefreshHeader;

namespace ZantoPlatform {
class ScrollView;
}

// Installs and drives the component's refresh header and load-more footer
// on a scroll view (a table view). A target's action is not run once the
// target is gone. Calls on a scroll view without the control do nothing.
class ZantoRefreshUtil
{
public:
    static ZantoRefreshHeader *initHeaderTargetController(QObject *target, std::function<void()> refreshingAction);
    static void addRefreshHeader(ZantoPlatform::ScrollView *scrollView, ZantoRefreshHeader *refreshHeader);
    static void setHeaderEndRefreshing(ZantoPlatform::ScrollView *scrollView);
    static void setHeaderHidden(bool hidden, ZantoPlatform::ScrollView *scrollView);

    static void addRefreshFooter(ZantoPlatform::ScrollView *scrollView, QObject *target,
                                 std::function<void()> refreshingAction);
    static ZantoRefreshAutoFooter *initFooterTargetController(QObject *target, std::function<void()> refreshingAction);
    static void addRefreshFooter(ZantoPlatform::ScrollView *scrollView, ZantoRefreshAutoFooter *refreshFooter);
    static void setFooterEndRefreshing(ZantoPlatform::ScrollView *scrollView);
    static void setFooterHidden(bool hidden, ZantoPlatform::ScrollView *scrollView);
    static void setFooterEndNoMoreData(ZantoPlatform::ScrollView *scrollView);
    // Back to the ready state after the no-more-data state.
    static void setFooterResetNoMoreData(ZantoPlatform::ScrollView *scrollView);

    // The controls installed on a scroll view, or null.
    static ZantoRefreshHeader *header(ZantoPlatform::ScrollView *scrollView);
    static ZantoRefreshAutoFooter *footer(ZantoPlatform::ScrollView *scrollView);
};
