#pragma once

#include <QtWidgets/QAccessibleWidget>

namespace ZantoPlatform {

class TableView;

// A table as a list: its children are its header, the rows on screen (in
// row order) and its footer; the focus child is the row the arrow keys
// stand on.
class AccessibleTableView : public QAccessibleWidget
{
public:
    explicit AccessibleTableView(TableView *table);

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;

private:
    QList<QWidget *> items() const;
    TableView *table() const;
};

} // namespace ZantoPlatform
