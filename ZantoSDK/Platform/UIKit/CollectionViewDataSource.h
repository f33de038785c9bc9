#pragma once

#include "Platform/UIKit/IndexPath.h"

namespace ZantoPlatform {

class CollectionView;
class CollectionViewCell;

// What a collection view shows (items are IndexPath rows). Not owned.
class CollectionViewDataSource
{
public:
    virtual ~CollectionViewDataSource() = default;

    virtual int numberOfSections(CollectionView *) { return 1; }
    virtual int numberOfItems(CollectionView *collectionView, int section) = 0;
    // A cell from collectionView->dequeueReusableCell(identifier, indexPath).
    virtual CollectionViewCell *cellForItem(CollectionView *collectionView, const IndexPath &indexPath) = 0;
};

} // namespace ZantoPlatform
