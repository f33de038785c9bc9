/*
 * Presents one table row as an item of its table's list. Selection comes from the cell itself,
 * while the current row and pressing go through the owning TableView by the cell's index path.
 */
#include "Platform/UIKit/internal/AccessibleTableViewCell.h"

#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"

namespace ZantoPlatform {

AccessibleTableViewCell::AccessibleTableViewCell(TableViewCell *cell)
    : AccessibleListItem(cell)
{
}

TableViewCell *AccessibleTableViewCell::cell() const
{
    return static_cast<TableViewCell *>(widget());
}

QWidget *AccessibleTableViewCell::list() const
{
    return cell()->tableView();
}

bool AccessibleTableViewCell::isSelected() const
{
    return cell()->isSelected();
}

bool AccessibleTableViewCell::isCurrent() const
{
    TableView *table = cell()->tableView();
    // A cell that is in no table is never current.
    const std::optional<IndexPath> current = table ? table->currentIndexPath() : std::nullopt;
    return current && table->indexPathForCell(cell()) == current;
}

void AccessibleTableViewCell::press()
{
    TableView *table = cell()->tableView();
    // A press activates the row as the table would. A cell with no table, or one the table has no
    // index path for, does nothing.
    if (const std::optional<IndexPath> ip = table ? table->indexPathForCell(cell()) : std::nullopt)
        table->activateRow(*ip);
}

} // namespace ZantoPlatform
