#pragma once

#include "Platform/UIKit/internal/AccessibleList.h"

namespace ZantoPlatform {

class TableView;

// A table as a list: its header, the rows on screen (in row order) and its
// footer.
class AccessibleTableView : public AccessibleList
{
public:
    explicit AccessibleTableView(TableView *table);

protected:
    QList<QWidget *> items() const override;
    QWidget *currentItem() const override;

private:
    TableView *table() const;
};

} // namespace ZantoPlatform
