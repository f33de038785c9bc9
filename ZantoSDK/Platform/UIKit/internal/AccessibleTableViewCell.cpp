#include "Platform/UIKit/internal/AccessibleTableViewCell.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"

namespace ZantoPlatform {

AccessibleTableViewCell::AccessibleTableViewCell(TableViewCell *cell)
    : QAccessibleWidget(cell, QAccessible::ListItem)
{
}

TableViewCell *AccessibleTableViewCell::cell() const
{
    return static_cast<TableViewCell *>(widget());
}

QString AccessibleTableViewCell::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name) {
        const QString own = widget()->accessibleName();
        return own.isEmpty() ? Accessibility::shownText(widget()) : own;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State AccessibleTableViewCell::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = cell()->isSelected();
    if (TableView *table = cell()->tableView()) {
        const std::optional<IndexPath> current = table->currentIndexPath();
        s.focused = table->hasFocus() && current && table->indexPathForCell(cell()) == current;
    }
    return Accessibility::withChecked(widget(), s);
}

QAccessibleInterface *AccessibleTableViewCell::parent() const
{
    if (TableView *table = cell()->tableView())
        return QAccessible::queryAccessibleInterface(table);
    return QAccessibleWidget::parent();
}

QStringList AccessibleTableViewCell::actionNames() const
{
    return QStringList{pressAction()};
}

void AccessibleTableViewCell::doAction(const QString &actionName)
{
    if (actionName != pressAction())
        return;
    TableView *table = cell()->tableView();
    const std::optional<IndexPath> ip = table ? table->indexPathForCell(cell()) : std::nullopt;
    if (ip)
        table->activateRow(*ip);
}

} // namespace ZantoPlatform
