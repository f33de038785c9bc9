#pragma once

#include <QtWidgets/QAccessibleWidget>

namespace ZantoPlatform {

// A pressable plain view as a button (or the role the screen gave it, such
// as a menu item): named by the view (setAccessibleName) or by the texts it
// shows; its press is a tap.
class AccessiblePressable : public QAccessibleWidget
{
public:
    explicit AccessiblePressable(QWidget *view);

    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
};

} // namespace ZantoPlatform
