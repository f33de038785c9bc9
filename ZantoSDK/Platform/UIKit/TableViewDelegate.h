#pragma once

#include "Platform/UIKit/IndexPath.h"

class QWidget;

namespace ZantoPlatform {

class TableView;
class TableViewCell;

// How a table lays out and reacts. Every method is optional; the height
// methods answer automaticDimension to leave the table's own value.
class TableViewDelegate
{
public:
    static constexpr double automaticDimension = -1;

    virtual ~TableViewDelegate() = default;

    virtual double heightForRow(TableView *, const IndexPath &) { return automaticDimension; }
    virtual double heightForHeader(TableView *, int) { return automaticDimension; }
    virtual double heightForFooter(TableView *, int) { return automaticDimension; }
    // A new widget each time (the table adopts it and deletes it on reload);
    // nullptr for the default header (the data source's title, if any).
    virtual QWidget *viewForHeader(TableView *, int) { return nullptr; }
    virtual QWidget *viewForFooter(TableView *, int) { return nullptr; }

    virtual void willDisplayCell(TableView *, TableViewCell *, const IndexPath &) {}
    virtual void didSelectRow(TableView *, const IndexPath &) {}
    virtual void didDeselectRow(TableView *, const IndexPath &) {}

    // Scrolling, as a scroll view's delegate hears it.
    virtual void didScroll(TableView *) {}
};

} // namespace ZantoPlatform
