#include "Platform/UIKit/internal/MenuPanel.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/UserWindows.h"

#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace ZantoPlatform {

MenuPanel::MenuPanel(const QStringList &titles, QWidget *window)
    : QWidget(window)
    , m_titles(titles)
{
    // Roles come first: with a screen reader listening, a view's interface
    // is made (and kept) at its first change, such as its name.
    Accessibility::install();
    Accessibility::setRole(this, QAccessible::PopupMenu);
    for (int i = 0; i < titles.size(); ++i) {
        auto *item = new QWidget(this);
        // The panel takes the presses and tells which item they hit.
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
        Accessibility::setRole(item, QAccessible::MenuItem);
        Accessibility::makePressable(item, [this, i] { chooseItem(i); });
        item->setAccessibleName(titles.at(i));
        m_items.append(item);
    }
    // The shade follows the focus from item to item.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (m_items.contains(old) || m_items.contains(now))
            update();
    });
}

void MenuPanel::takeFocus(QWidget *returnTo)
{
    if (m_items.isEmpty())
        return;
    m_returnFocus = returnTo;
    focusItem(0);
}

int MenuPanel::focusedItem() const
{
    return int(m_items.indexOf(QApplication::focusWidget()));
}

void MenuPanel::focusItem(int index)
{
    if (index >= 0 && index < m_items.size())
        m_items.at(index)->setFocus(Qt::TabFocusReason);
}

void MenuPanel::placeItems()
{
    for (int i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setGeometry(itemRect(i).toAlignedRect());
}

void MenuPanel::keyPressEvent(QKeyEvent *event)
{
    // Return and Space reach the item itself, which chooses.
    const int n = int(m_items.size());
    const int at = focusedItem();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        focusItem(at <= 0 ? n - 1 : at - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        focusItem(at < 0 || at + 1 >= n ? 0 : at + 1);
        break;
    case Qt::Key_Home:
        focusItem(0);
        break;
    case Qt::Key_End:
        focusItem(n - 1);
        break;
    case Qt::Key_Escape:
        closeMenu();
        break;
    default:
        // The menu holds the keys while it has the focus (the Menu key that
        // opened it, typing) so that nothing behind it acts.
        break;
    }
    event->accept();
}

void MenuPanel::contextMenuEvent(QContextMenuEvent *event)
{
    // The platform's own event for the Menu key that opened the menu, or a
    // right click on it: no menu on the menu.
    event->accept();
}

bool MenuPanel::focusNextPrevChild(bool next)
{
    const int at = focusedItem();
    if (!isVisible() || at < 0)
        return QWidget::focusNextPrevChild(next);
    const int n = int(m_items.size());
    focusItem((at + (next ? 1 : n - 1)) % n);
    return true;
}

void MenuPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeItems();
}

void MenuPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeItems();
    // A row's menu acts on that user's row: closed with no choice when
    // their session ends.
    UserWindows::track(this, [this] { closeMenu(); });
    if (QAccessible::isActive()) {
        QAccessibleEvent start(this, QAccessible::PopupMenuStart);
        QAccessible::updateAccessibility(&start);
    }
}

void MenuPanel::hideEvent(QHideEvent *event)
{
    // Before Qt moves a focus that the hidden items held to the next
    // widget in the window: back to where the keyboard opened the menu.
    QWidget *focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus) && m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
        m_returnFocus->setFocus(Qt::PopupFocusReason);
    if (QAccessible::isActive()) {
        QAccessibleEvent end(this, QAccessible::PopupMenuEnd);
        QAccessible::updateAccessibility(&end);
    }
    QWidget::hideEvent(event);
}

} // namespace ZantoPlatform
