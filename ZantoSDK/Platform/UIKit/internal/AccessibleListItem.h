#pragma once

#include <QtWidgets/QAccessibleWidget>

namespace ZantoPlatform {

// A row or item as a list item of its list (a table or a grid): named by
// itself (setAccessibleName) or by the texts it shows, selected and focused
// as its list says, pressed as a tap. Subclasses say where it stands.
class AccessibleListItem : public QAccessibleWidget
{
public:
    explicit AccessibleListItem(QWidget *item);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QAccessibleInterface *parent() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

protected:
    virtual QWidget *list() const = 0;
    virtual bool isSelected() const = 0;
    // The arrow keys of its list stand on it.
    virtual bool isCurrent() const = 0;
    virtual void press() = 0;
};

} // namespace ZantoPlatform
