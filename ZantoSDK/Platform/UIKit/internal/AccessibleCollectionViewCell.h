#pragma once

#include "Platform/UIKit/internal/AccessibleListItem.h"

namespace ZantoPlatform {

class CollectionViewCell;

// An item as a list item of its grid.
class AccessibleCollectionViewCell : public AccessibleListItem
{
public:
    explicit AccessibleCollectionViewCell(CollectionViewCell *cell);

protected:
    QWidget *list() const override;
    bool isSelected() const override;
    bool isCurrent() const override;
    void press() override;

private:
    CollectionViewCell *cell() const;
};

} // namespace ZantoPlatform
