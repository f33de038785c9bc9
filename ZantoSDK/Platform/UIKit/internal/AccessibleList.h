#pragma once

#include <QtWidgets/QAccessibleWidget>

namespace ZantoPlatform {

// A table or a grid as a list: its children are the views it shows, in
// order; the focus child is the one the arrow keys stand on. Subclasses
// say which those are.
class AccessibleList : public QAccessibleWidget
{
public:
    explicit AccessibleList(QWidget *list);

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;

protected:
    virtual QList<QWidget *> items() const = 0;
    // The shown row or item the arrow keys stand on, nullptr when none.
    virtual QWidget *currentItem() const = 0;
};

} // namespace ZantoPlatform
