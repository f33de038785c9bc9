#pragma once

#include "Platform/UIKit/IndexPath.h"

#include <QtCore/QStringList>

namespace ZantoPlatform {

class TableView;
class TableViewCell;

// What a table shows. A screen implements it and hands itself to
// TableView::setDataSource; the table does not own it.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSections(TableView *tableView)
    {
        Q_UNUSED(tableView);
        return 1;
    }
    virtual int numberOfRows(TableView *tableView, int section) = 0;
    // A cell from tableView->dequeueReusableCell(identifier), or a new one
    // created with the table as its parent. The table adopts it.
    virtual TableViewCell *cellForRow(TableView *tableView, const IndexPath &indexPath) = 0;

    virtual QString titleForHeader(TableView *tableView, int section)
    {
        Q_UNUSED(tableView);
        Q_UNUSED(section);
        return QString();
    }
    // Titles of the section index strip on the right edge; none = no strip.
    virtual QStringList sectionIndexTitles(TableView *tableView)
    {
        Q_UNUSED(tableView);
        return {};
    }
    // The section a title of the index strip leads to.
    virtual int sectionForSectionIndexTitle(TableView *tableView, const QString &title, int index)
    {
        Q_UNUSED(tableView);
        Q_UNUSED(title);
        return index;
    }
};

} // namespace ZantoPlatform
