/*
 * Exposes a pressable widget to Qt accessibility with a role, a name and one press action. The
 * role is fixed when the interface is built, the name is worked out on each query, and the action
 * is handed to the widget's PressableView.
 */
#include "Platform/UIKit/internal/AccessiblePressable.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/internal/PressableView.h"

#include <QtWidgets/QWidget>

namespace ZantoPlatform {

namespace {
QAccessible::Role roleOf(const QWidget *view)
{
    const QAccessible::Role given = Accessibility::role(view);
    // A view that was given no role through Accessibility reads as a button.
    return given != QAccessible::NoRole ? given : QAccessible::Button;
}
} // namespace

AccessiblePressable::AccessiblePressable(QWidget *view)
    : QAccessibleWidget(view, roleOf(view))
{
}

QString AccessiblePressable::text(QAccessible::Text t) const
{
    // Only the Name text is derived here; every other kind of text comes from QAccessibleWidget.
    if (t == QAccessible::Name) {
        const QString own = widget()->accessibleName();
        return own.isEmpty() ? Accessibility::shownText(widget()) : own;
    }
    return QAccessibleWidget::text(t);
}

QStringList AccessiblePressable::actionNames() const
{
    return {pressAction()};
}

void AccessiblePressable::doAction(const QString &actionName)
{
    // Nothing happens for any other action name, or when the widget has no PressableView.
    if (PressableView *pressable = PressableView::of(widget()); pressable && actionName == pressAction())
        pressable->press();
}

} // namespace ZantoPlatform
