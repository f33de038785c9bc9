#pragma once

#include <QtWidgets/QAccessibleWidget>

namespace ZantoPlatform {

class CollectionView;

// A grid as a list: its children are the items on screen, in item order;
// the focus child is the item the arrow keys stand on.
class AccessibleCollectionView : public QAccessibleWidget
{
public:
    explicit AccessibleCollectionView(CollectionView *grid);

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *focusChild() const override;

private:
    CollectionView *grid() const;
};

} // namespace ZantoPlatform
