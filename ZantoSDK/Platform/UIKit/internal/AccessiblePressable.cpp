#include "Platform/UIKit/internal/AccessiblePressable.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/internal/PressableView.h"

#include <QtWidgets/QWidget>

namespace ZantoPlatform {

AccessiblePressable::AccessiblePressable(QWidget *view)
    : QAccessibleWidget(view, Accessibility::role(view) != QAccessible::NoRole ? Accessibility::role(view)
                                                                               : QAccessible::Button)
{
}

QString AccessiblePressable::text(QAccessible::Text t) const
{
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
    if (PressableView *pressable = PressableView::of(widget()); pressable && actionName == pressAction())
        pressable->press();
}

} // namespace ZantoPlatform
