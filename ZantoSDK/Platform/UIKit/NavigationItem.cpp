/*
 * Holds a screen's navigation-bar content behind a private struct and reports every effective
 * change through the one changed signal. The title and flag setters compare first, so setting an
 * equal value emits nothing. The three bar-button setters share replaceItem, which reparents the
 * new item to this object, forwards its changed signal, and hides and retires the old one. The
 * title widget is retired the same way but is not reparented, and the destructor deletes whichever
 * title widget is still held.
 */
#include "Platform/UIKit/NavigationItem.h"

#include "Platform/UIKit/BarButtonItem.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

namespace {

// Adopts `item` into `slot`; the item it replaces is deleted later. A
// file-local function: a member of Private would be exported with the class.
void replaceItem(NavigationItem *owner, QPointer<BarButtonItem> &slot, BarButtonItem *item)
{
    // Setting the same item again is a no-op; without this check the item would be disconnected
    // and scheduled for deletion while still held in the slot.
    if (slot == item)
        return;
    if (slot) {
        // The old item may be the sender of the click that replaces it.
        if (QWidget *w = slot->customView())
            w->hide();
        QObject::disconnect(slot, nullptr, owner, nullptr);
        slot->deleteLater();
    }
    slot = item;
    if (item) {
        item->setParent(owner);
        QObject::connect(item, &BarButtonItem::changed, owner, &NavigationItem::changed);
    }
    Q_EMIT owner->changed();
}

} // namespace

struct NavigationItem::Private
{
    QString title;
    // QPointer fields read as null once their object is destroyed elsewhere, so the getters hand
    // back null rather than a stale pointer.
    QPointer<QWidget> titleView;
    QPointer<BarButtonItem> left;
    QPointer<BarButtonItem> right;
    QPointer<BarButtonItem> back;
    bool hidesBackButton = false;
};

NavigationItem::NavigationItem(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

NavigationItem::~NavigationItem()
{
    // Only the title widget needs deleting here; bar items were made children of this object and
    // go with it.
    delete d->titleView.data();
}

QString NavigationItem::title() const
{
    return d->title;
}

void NavigationItem::setTitle(const QString &title)
{
    if (d->title == title)
        return;
    d->title = title;
    Q_EMIT changed();
}

QWidget *NavigationItem::titleView() const
{
    return d->titleView;
}

void NavigationItem::setTitleView(QWidget *view)
{
    if (d->titleView == view)
        return;
    if (d->titleView) {
        d->titleView->hide();
        d->titleView->deleteLater();
    }
    d->titleView = view;
    Q_EMIT changed();
}

BarButtonItem *NavigationItem::leftBarButtonItem() const
{
    return d->left;
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item)
{
    replaceItem(this, d->left, item);
}

BarButtonItem *NavigationItem::rightBarButtonItem() const
{
    return d->right;
}

void NavigationItem::setRightBarButtonItem(BarButtonItem *item)
{
    replaceItem(this, d->right, item);
}

BarButtonItem *NavigationItem::backBarButtonItem() const
{
    return d->back;
}

void NavigationItem::setBackBarButtonItem(BarButtonItem *item)
{
    replaceItem(this, d->back, item);
}

bool NavigationItem::hidesBackButton() const
{
    return d->hidesBackButton;
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    if (d->hidesBackButton == hides)
        return;
    d->hidesBackButton = hides;
    Q_EMIT changed();
}

} // namespace ZantoPlatform
