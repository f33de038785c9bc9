#pragma once

#include <QtWidgets/QAccessibleWidget>

namespace ZantoPlatform {

class TableViewCell;

// A row as a list item of its table: named by the row (setAccessibleName)
// or by the texts it shows; pressing it is a tap on it.
class AccessibleTableViewCell : public QAccessibleWidget
{
public:
    explicit AccessibleTableViewCell(TableViewCell *cell);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QAccessibleInterface *parent() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    TableViewCell *cell() const;
};

} // namespace ZantoPlatform
