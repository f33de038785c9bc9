#pragma once

#include "Platform/UIKit/IndexPath.h"

#include <QtCore/QSizeF>

namespace ZantoPlatform {

class CollectionView;
class CollectionViewCell;

// How a collection view sizes items and reacts; every method is optional.
class CollectionViewDelegate
{
public:
    virtual ~CollectionViewDelegate() = default;

    // An invalid size leaves the layout's item size.
    virtual QSizeF sizeForItem(CollectionView *, const IndexPath &) { return QSizeF(); }
    virtual void willDisplayCell(CollectionView *, CollectionViewCell *, const IndexPath &) {}
    virtual void didSelectItem(CollectionView *, const IndexPath &) {}
};

} // namespace ZantoPlatform
