/*
 * Implements the list-item role generically and leaves the owning list, selection, current-ness
 * and pressing to subclasses. Its only action is the standard press action, which calls press().
 */
#include "Platform/UIKit/internal/AccessibleListItem.h"

#include "Platform/UIKit/Accessibility.h"

#include <QtWidgets/QWidget>

namespace ZantoPlatform {

AccessibleListItem::AccessibleListItem(QWidget *item)
    : QAccessibleWidget(item, QAccessible::ListItem)
{
}

QString AccessibleListItem::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name) {
        const QString own = widget()->accessibleName();
        // An explicit accessible name wins; only when it is empty is a name built from the texts
        // the widget shows.
        return own.isEmpty() ? Accessibility::shownText(widget()) : own;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State AccessibleListItem::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = isSelected();
    const QWidget *owner = list();
    // Focused only while the owning list has keyboard focus and this item is its current one,
    // which matches the list's focusChild.
    s.focused = owner && owner->hasFocus() && isCurrent();
    return Accessibility::withChecked(widget(), s);
}

QAccessibleInterface *AccessibleListItem::parent() const
{
    // The parent is the owning list's interface, so the item sits among that list's children; with
    // no list the widget's own parent is used.
    if (QWidget *owner = list())
        return QAccessible::queryAccessibleInterface(owner);
    return QAccessibleWidget::parent();
}

QStringList AccessibleListItem::actionNames() const
{
    return QStringList{pressAction()};
}

void AccessibleListItem::doAction(const QString &actionName)
{
    if (actionName == pressAction())
        press();
}

} // namespace ZantoPlatform
