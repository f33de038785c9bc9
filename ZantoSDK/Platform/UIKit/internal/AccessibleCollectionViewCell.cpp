/*
 * Exposes one CollectionViewCell as a list item, answering its parent, its selection, whether it
 * is current, and press through the grid that the cell reports it belongs to.
 */
#include "Platform/UIKit/internal/AccessibleCollectionViewCell.h"

#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"

namespace ZantoPlatform {

AccessibleCollectionViewCell::AccessibleCollectionViewCell(CollectionViewCell *cell)
    : AccessibleListItem(cell)
{
}

CollectionViewCell *AccessibleCollectionViewCell::cell() const
{
    return static_cast<CollectionViewCell *>(widget());
}

QWidget *AccessibleCollectionViewCell::list() const
{
    return cell()->collectionView();
}

bool AccessibleCollectionViewCell::isSelected() const
{
    return cell()->isSelected();
}

bool AccessibleCollectionViewCell::isCurrent() const
{
    CollectionView *grid = cell()->collectionView();
    // A cell detached from any grid, or a grid with no current index path, is never current.
    const std::optional<IndexPath> current = grid ? grid->currentIndexPath() : std::nullopt;
    return current && grid->indexPathForCell(cell()) == current;
}

void AccessibleCollectionViewCell::press()
{
    CollectionView *grid = cell()->collectionView();
    // Does nothing for a cell without a grid or without an index path in it; otherwise the grid
    // activates the item as a tap would.
    if (const std::optional<IndexPath> ip = grid ? grid->indexPathForCell(cell()) : std::nullopt)
        grid->activateItem(*ip);
}

} // namespace ZantoPlatform
