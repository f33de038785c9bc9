/*
 * Keeps the shared menu's items and target, and builds a new EditMenuView each time the menu is
 * shown; the view reports taps back through choose. Showing hides any earlier bar first. Hiding
 * clears the pointer before deleting the view later, so the menu reads as hidden at once.
 */
#include "Platform/UIKit/EditMenu.h"

#include "Platform/UIKit/EditMenuView.h"

#include <QtWidgets/QApplication>

namespace ZantoPlatform {

EditMenu::EditMenu(QObject *parent)
    : QObject(parent)
{
}

EditMenu *EditMenu::shared()
{
    // QPointer lets shared() create a new menu if the one owned by the application was destroyed.
    static QPointer<EditMenu> menu;
    if (!menu)
        menu = new EditMenu(QCoreApplication::instance());
    return menu;
}

QList<EditMenuItem> EditMenu::menuItems() const { return m_items; }

void EditMenu::setMenuItems(const QList<EditMenuItem> &items)
{
    m_items = items;
}

void EditMenu::setTargetRect(const QRectF &rect, QWidget *view)
{
    m_targetRect = rect;
    m_targetView = view;
}

void EditMenu::showMenu(bool)
{
    // Hiding first means a second showMenu replaces the bar instead of stacking another.
    hideMenu(false);
    if (m_items.isEmpty() || !m_targetView || !m_targetView->isVisible())
        return;
    QWidget *window = m_targetView->window();
    QStringList titles;
    for (const EditMenuItem &item : std::as_const(m_items))
        titles.append(item.title);
    m_view = new EditMenuView(this, titles, window);
    // The bar is a child of the window, so the target is mapped into the window's coordinates.
    const QPointF topLeft = m_targetView->mapTo(window, m_targetRect.topLeft());
    m_view->placeAt(QRectF(topLeft, m_targetRect.size()));
    m_view->show();
    m_view->raise();
    Q_EMIT menuShown();
}

void EditMenu::hideMenu(bool)
{
    if (!m_view)
        return;
    EditMenuView *view = m_view;
    // Cleared before hide and deleteLater, so menuView and isMenuVisible already report no menu
    // when menuHidden is emitted.
    m_view = nullptr;
    view->hide();
    view->deleteLater();
    Q_EMIT menuHidden();
}

bool EditMenu::isMenuVisible() const
{
    return m_view && m_view->isVisible();
}

void EditMenu::focusMenu()
{
    if (m_view)
        m_view->takeFocus(QApplication::focusWidget());
}

QWidget *EditMenu::menuView() const { return m_view; }

QStringList EditMenu::visibleTitles() const
{
    return m_view ? m_view->titles() : QStringList();
}

bool EditMenu::chooseItem(const QString &title)
{
    const QStringList titles = visibleTitles();
    // Titles match m_items by position because the view was built from them; with duplicate titles
    // the first one wins, and an unknown title gives -1.
    const int index = int(titles.indexOf(title));
    if (index < 0)
        return false;
    choose(index);
    return true;
}

void EditMenu::choose(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // The action is copied before hiding, so it still runs even if a menuHidden handler replaces
    // the items.
    const std::function<void()> action = m_items.at(index).action;
    hideMenu(false);
    if (action)
        action();
}

} // namespace ZantoPlatform
