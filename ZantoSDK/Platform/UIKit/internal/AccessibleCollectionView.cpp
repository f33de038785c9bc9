#include "Platform/UIKit/internal/AccessibleCollectionView.h"

#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"

namespace ZantoPlatform {

AccessibleCollectionView::AccessibleCollectionView(CollectionView *grid)
    : QAccessibleWidget(grid, QAccessible::List)
{
}

CollectionView *AccessibleCollectionView::grid() const
{
    return static_cast<CollectionView *>(widget());
}

QAccessible::State AccessibleCollectionView::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    return s;
}

int AccessibleCollectionView::childCount() const
{
    return int(grid()->visibleCells().size());
}

QAccessibleInterface *AccessibleCollectionView::child(int index) const
{
    const QList<CollectionViewCell *> cells = grid()->visibleCells();
    if (index < 0 || index >= cells.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(cells.at(index));
}

int AccessibleCollectionView::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(grid()->visibleCells().indexOf(static_cast<CollectionViewCell *>(child->object())));
}

QAccessibleInterface *AccessibleCollectionView::focusChild() const
{
    const std::optional<IndexPath> current = grid()->currentIndexPath();
    if (!current || !grid()->hasFocus())
        return nullptr;
    CollectionViewCell *cell = grid()->cellForItem(*current);
    return cell ? QAccessible::queryAccessibleInterface(cell) : nullptr;
}

} // namespace ZantoPlatform
