#pragma once

#include "Platform/UIKit/internal/AccessibleList.h"

namespace ZantoPlatform {

class CollectionView;

// A grid as a list: the items on screen, in item order.
class AccessibleCollectionView : public AccessibleList
{
public:
    explicit AccessibleCollectionView(CollectionView *grid);

protected:
    QList<QWidget *> items() const override;
    QWidget *currentItem() const override;

private:
    CollectionView *grid() const;
};

} // namespace ZantoPlatform
