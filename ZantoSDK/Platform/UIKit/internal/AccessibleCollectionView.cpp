/*
 * Exposes a CollectionView to accessibility as a list: its children are the cells it currently
 * shows, in that order, and its focus child is the cell at the grid's current index path.
 */
#include "Platform/UIKit/internal/AccessibleCollectionView.h"

#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"

namespace ZantoPlatform {

AccessibleCollectionView::AccessibleCollectionView(CollectionView *grid)
    : AccessibleList(grid)
{
}

CollectionView *AccessibleCollectionView::grid() const
{
    return static_cast<CollectionView *>(widget());
}

QList<QWidget *> AccessibleCollectionView::items() const
{
    QList<QWidget *> result;
    for (CollectionViewCell *cell : grid()->visibleCells())
        result.append(cell);
    return result;
}

QWidget *AccessibleCollectionView::currentItem() const
{
    const std::optional<IndexPath> current = grid()->currentIndexPath();
    // Without a current index path there is no current item.
    return current ? grid()->cellForItem(*current) : nullptr;
}

} // namespace ZantoPlatform
