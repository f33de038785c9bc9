/*
 * One-call helpers to create, install, find and drive the header and footer of a scroll view.
 * Controls are created without a parent and adopted by attach(), which makes them children of the
 * viewport. header() and footer() find them again as the viewport's last direct child of that
 * type, so each helper does nothing on a null scroll view or a list without that control.
 * Installing a second header or footer schedules the first for deletion.
 */
#include "Widgets/ZantoRefreshUtil.h"

#include "Platform/UIKit/ScrollView.h"
#include "Widgets/ZantoRefreshAutoFooter.h"
#include "Widgets/ZantoRefreshHeader.h"

namespace {

template<class T>
T *installed(ZantoPlatform::ScrollView *scrollView)
{
    if (!scrollView)
        return nullptr;
    const QList<T *> found = scrollView->viewport()->findChildren<T *>(Qt::FindDirectChildrenOnly);
    // The last match is the most recently attached, since reparenting appends it to the children;
    // an old control awaiting deleteLater() is still a child but comes earlier.
    return found.isEmpty() ? nullptr : found.last();
}

} // namespace

ZantoRefreshHeader *ZantoRefreshUtil::initHeaderTargetController(QObject *target,
                                                                 std::function<void()> refreshingAction)
{
    return new ZantoRefreshHeader(target, std::move(refreshingAction)); // adopted by addRefreshHeader
}

void ZantoRefreshUtil::addRefreshHeader(ZantoPlatform::ScrollView *scrollView, ZantoRefreshHeader *refreshHeader)
{
    if (!scrollView || !refreshHeader)
        return;
    // One header per list: a new one replaces the old.
    if (ZantoRefreshHeader *old = header(scrollView); old && old != refreshHeader)
        old->deleteLater();
    refreshHeader->attach(scrollView);
}

void ZantoRefreshUtil::setHeaderEndRefreshing(ZantoPlatform::ScrollView *scrollView)
{
    // No header installed: nothing to end.
    if (ZantoRefreshHeader *h = header(scrollView))
        h->endRefreshing();
}

void ZantoRefreshUtil::setHeaderHidden(bool hidden, ZantoPlatform::ScrollView *scrollView)
{
    if (ZantoRefreshHeader *h = header(scrollView))
        h->setRefreshHidden(hidden);
}

void ZantoRefreshUtil::addRefreshFooter(ZantoPlatform::ScrollView *scrollView, QObject *target,
                                        std::function<void()> refreshingAction)
{
    // Creates the default footer and installs it through the overload below.
    addRefreshFooter(scrollView, initFooterTargetController(target, std::move(refreshingAction)));
}

ZantoRefreshAutoFooter *ZantoRefreshUtil::initFooterTargetController(QObject *target,
                                                                     std::function<void()> refreshingAction)
{
    return new ZantoRefreshAutoFooter(target, std::move(refreshingAction)); // adopted by addRefreshFooter
}

void ZantoRefreshUtil::addRefreshFooter(ZantoPlatform::ScrollView *scrollView, ZantoRefreshAutoFooter *refreshFooter)
{
    if (!scrollView || !refreshFooter)
        return;
    // The old footer is hidden before the new one attaches, so its bottom inset is gone before the
    // new footer adds its own.
    if (ZantoRefreshAutoFooter *old = footer(scrollView); old && old != refreshFooter) {
        old->setRefreshHidden(true); // gives back its inset
        old->deleteLater();
    }
    refreshFooter->attach(scrollView);
}

void ZantoRefreshUtil::setFooterEndRefreshing(ZantoPlatform::ScrollView *scrollView)
{
    if (ZantoRefreshAutoFooter *f = footer(scrollView))
        f->endRefreshing();
}

void ZantoRefreshUtil::setFooterHidden(bool hidden, ZantoPlatform::ScrollView *scrollView)
{
    if (ZantoRefreshAutoFooter *f = footer(scrollView))
        f->setRefreshHidden(hidden);
}

void ZantoRefreshUtil::setFooterEndNoMoreData(ZantoPlatform::ScrollView *scrollView)
{
    // NoMoreData shows the footer's no-more row and keeps it from loading when the list reaches
    // its end.
    if (ZantoRefreshAutoFooter *f = footer(scrollView))
        f->endRefreshingWithNoMoreData();
}

void ZantoRefreshUtil::setFooterResetNoMoreData(ZantoPlatform::ScrollView *scrollView)
{
    // Back to Idle, so reaching the end of the list loads again.
    if (ZantoRefreshAutoFooter *f = footer(scrollView))
        f->resetNoMoreData();
}

ZantoRefreshHeader *ZantoRefreshUtil::header(ZantoPlatform::ScrollView *scrollView)
{
    return installed<ZantoRefreshHeader>(scrollView);
}

ZantoRefreshAutoFooter *ZantoRefreshUtil::footer(ZantoPlatform::ScrollView *scrollView)
{
    return installed<ZantoRefreshAutoFooter>(scrollView);
}
