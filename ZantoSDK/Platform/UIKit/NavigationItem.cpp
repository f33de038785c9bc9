#include "Platform/UIKit/NavigationItem.h"

#include "Platform/UIKit/BarButtonItem.h"

#include <QtWidgets/QWidget>

namespace ZantoPlatform {

NavigationItem::NavigationItem(QObject *parent)
    : QObject(parent)
{
}

NavigationItem::~NavigationItem()
{
    delete m_titleView.data();
}

QString NavigationItem::title() const
{
    return m_title;
}

void NavigationItem::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT changed();
}

QWidget *NavigationItem::titleView() const
{
    return m_titleView;
}

void NavigationItem::setTitleView(QWidget *view)
{
    if (m_titleView == view)
        return;
    if (m_titleView) {
        m_titleView->hide();
        m_titleView->deleteLater();
    }
    m_titleView = view;
    Q_EMIT changed();
}

void NavigationItem::replace(QPointer<BarButtonItem> &slot, BarButtonItem *item)
{
    if (slot == item)
        return;
    if (slot) {
        // The old item may be the sender of the click that replaces it.
        if (QWidget *w = slot->customView())
            w->hide();
        disconnect(slot, nullptr, this, nullptr);
        slot->deleteLater();
    }
    slot = item;
    if (item) {
        item->setParent(this);
        connect(item, &BarButtonItem::changed, this, &NavigationItem::changed);
    }
    Q_EMIT changed();
}

BarButtonItem *NavigationItem::leftBarButtonItem() const
{
    return m_left;
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item)
{
    replace(m_left, item);
}

BarButtonItem *NavigationItem::rightBarButtonItem() const
{
    return m_right;
}

void NavigationItem::setRightBarButtonItem(BarButtonItem *item)
{
    replace(m_right, item);
}

BarButtonItem *NavigationItem::backBarButtonItem() const
{
    return m_back;
}

void NavigationItem::setBackBarButtonItem(BarButtonItem *item)
{
    replace(m_back, item);
}

bool NavigationItem::hidesBackButton() const
{
    return m_hidesBackButton;
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    if (m_hidesBackButton == hides)
        return;
    m_hidesBackButton = hides;
    Q_EMIT changed();
}

} // namespace ZantoPlatform
