#pragma once

#include <QtWidgets/QAccessibleWidget>

namespace ZantoPlatform {

class CollectionViewCell;

// An item as a list item of its grid: named by the item
// (setAccessibleName) or by the texts it shows; pressing it is a tap.
class AccessibleCollectionViewCell : public QAccessibleWidget
{
public:
    explicit AccessibleCollectionViewCell(CollectionViewCell *cell);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QAccessibleInterface *parent() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    CollectionViewCell *cell() const;
};

} // namespace ZantoPlatform
