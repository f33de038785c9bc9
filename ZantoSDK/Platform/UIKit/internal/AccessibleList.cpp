/*
 * Implements the list role generically: counts and child lookups are recomputed from items() on
 * every call, and the focus child comes from currentItem() only while the list widget itself has
 * keyboard focus.
 */
#include "Platform/UIKit/internal/AccessibleList.h"

#include <QtWidgets/QWidget>

namespace ZantoPlatform {

AccessibleList::AccessibleList(QWidget *list)
    : QAccessibleWidget(list, QAccessible::List)
{
}

QAccessible::State AccessibleList::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // Always reported as focusable, whatever the base state says.
    s.focusable = true;
    return s;
}

int AccessibleList::childCount() const
{
    return int(items().size());
}

QAccessibleInterface *AccessibleList::child(int index) const
{
    const QList<QWidget *> list = items();
    // Out-of-range indexes give nullptr, for example index 3 when three items are shown.
    if (index < 0 || index >= list.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(list.at(index));
}

int AccessibleList::indexOfChild(const QAccessibleInterface *child) const
{
    // Interfaces without a widget object give -1, as do widgets that are not among the items.
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(items().indexOf(static_cast<QWidget *>(child->object())));
}

QAccessibleInterface *AccessibleList::focusChild() const
{
    QWidget *current = widget()->hasFocus() ? currentItem() : nullptr;
    return current ? QAccessible::queryAccessibleInterface(current) : nullptr;
}

} // namespace ZantoPlatform
