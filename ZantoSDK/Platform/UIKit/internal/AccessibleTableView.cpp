/*
 * Presents a TableView to accessibility as a flat list. The items are rebuilt on each call from
 * the header, the cells now on screen and the footer, and the current item follows the table's
 * current index path.
 */
#include "Platform/UIKit/internal/AccessibleTableView.h"

#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"

#include <algorithm>

namespace ZantoPlatform {

AccessibleTableView::AccessibleTableView(TableView *table)
    : AccessibleList(table)
{
}

TableView *AccessibleTableView::table() const
{
    // The constructor takes only a TableView, so the widget is always one.
    return static_cast<TableView *>(widget());
}

QList<QWidget *> AccessibleTableView::items() const
{
    QList<QWidget *> result;
    TableView *t = table();
    if (QWidget *header = t->tableHeaderView(); header && header->isVisible())
        result.append(header);
    QList<TableViewCell *> cells = t->visibleCells();
    // The cells are sorted by index path, so the list reads in row order whatever order
    // visibleCells returns them in. A cell the table has no index path for compares as a default
    // IndexPath.
    std::sort(cells.begin(), cells.end(), [t](const TableViewCell *a, const TableViewCell *b) {
        return t->indexPathForCell(a).value_or(IndexPath{}) < t->indexPathForCell(b).value_or(IndexPath{});
    });
    for (TableViewCell *cell : std::as_const(cells))
        result.append(cell);
    if (QWidget *footer = t->tableFooterView(); footer && footer->isVisible())
        result.append(footer);
    return result;
}

QWidget *AccessibleTableView::currentItem() const
{
    const std::optional<IndexPath> current = table()->currentIndexPath();
    // No current index path means there is no current item.
    return current ? table()->cellForRow(*current) : nullptr;
}

} // namespace ZantoPlatform
