#include "Platform/UIKit/internal/AccessibleTableView.h"

#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"

#include <algorithm>

namespace ZantoPlatform {

AccessibleTableView::AccessibleTableView(TableView *table)
    : QAccessibleWidget(table, QAccessible::List)
{
}

TableView *AccessibleTableView::table() const
{
    return static_cast<TableView *>(widget());
}

QList<QWidget *> AccessibleTableView::items() const
{
    QList<QWidget *> result;
    TableView *t = table();
    if (QWidget *header = t->tableHeaderView(); header && header->isVisible())
        result.append(header);
    QList<TableViewCell *> cells = t->visibleCells();
    std::sort(cells.begin(), cells.end(), [t](const TableViewCell *a, const TableViewCell *b) {
        return t->indexPathForCell(a).value_or(IndexPath{}) < t->indexPathForCell(b).value_or(IndexPath{});
    });
    for (TableViewCell *cell : std::as_const(cells))
        result.append(cell);
    if (QWidget *footer = t->tableFooterView(); footer && footer->isVisible())
        result.append(footer);
    return result;
}

QAccessible::State AccessibleTableView::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    return s;
}

int AccessibleTableView::childCount() const
{
    return int(items().size());
}

QAccessibleInterface *AccessibleTableView::child(int index) const
{
    const QList<QWidget *> list = items();
    if (index < 0 || index >= list.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(list.at(index));
}

int AccessibleTableView::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(items().indexOf(static_cast<QWidget *>(child->object())));
}

QAccessibleInterface *AccessibleTableView::focusChild() const
{
    const std::optional<IndexPath> current = table()->currentIndexPath();
    if (!current || !table()->hasFocus())
        return nullptr;
    TableViewCell *cell = table()->cellForRow(*current);
    return cell ? QAccessible::queryAccessibleInterface(cell) : nullptr;
}

} // namespace ZantoPlatform
