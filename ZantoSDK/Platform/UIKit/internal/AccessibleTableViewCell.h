#pragma once

#include "Platform/UIKit/internal/AccessibleListItem.h"

namespace ZantoPlatform {

class TableViewCell;

// A row as a list item of its table.
class AccessibleTableViewCell : public AccessibleListItem
{
public:
    explicit AccessibleTableViewCell(TableViewCell *cell);

protected:
    QWidget *list() const override;
    bool isSelected() const override;
    bool isCurrent() const override;
    void press() override;

private:
    TableViewCell *cell() const;
};

} // namespace ZantoPlatform
