/*
 * Exposes one cell of the emoji grid to assistive technology as a childless list item with a
 * single press action. It keeps no copy of the item's data: the name, screen rectangle, selection
 * and visibility are read from the grid through a guarded pointer on every query. Once the grid is
 * destroyed the item reports itself invalid and returns an empty name and an empty rectangle, and
 * its press does nothing.
 */
#include "Chat/Emoji/EmotionItemAccessible.h"

#include "Chat/Emoji/EmotionView.h"

#include <QtGui/QWindow>

EmotionItemAccessible::EmotionItemAccessible(EmotionView *view, int item)
    : m_view(view)
    , m_item(item)
{
}

bool EmotionItemAccessible::isValid() const
{
    // The item count is read each time, so an interface made for an index that no longer exists
    // turns invalid rather than pointing at another cell.
    return m_view && m_item < m_view->itemCount();
}

// The item has no QObject of its own; the grid is reached through parent().
QObject *EmotionItemAccessible::object() const { return nullptr; }

QWindow *EmotionItemAccessible::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *EmotionItemAccessible::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QAccessibleInterface *EmotionItemAccessible::child(int) const { return nullptr; }
int EmotionItemAccessible::childCount() const { return 0; }
int EmotionItemAccessible::indexOfChild(const QAccessibleInterface *) const { return -1; }
QAccessibleInterface *EmotionItemAccessible::childAt(int, int) const { return nullptr; }

QString EmotionItemAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Name && m_view ? m_view->itemName(m_item) : QString();
}

void EmotionItemAccessible::setText(QAccessible::Text, const QString &) {}

QRect EmotionItemAccessible::rect() const
{
    if (!m_view)
        return QRect();
    // A negative page means the grid places the item on no page, so no rectangle is given.
    const auto [page, slot] = m_view->pageAndSlot(m_item);
    if (page < 0)
        return QRect();
    // cellRect is in the grid's own coordinates and is mapped to global ones, since accessibility
    // rectangles are on screen.
    const QRect local = m_view->cellRect(page, slot).toAlignedRect();
    return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role EmotionItemAccessible::role() const
{
    return QAccessible::ListItem;
}

QAccessible::State EmotionItemAccessible::state() const
{
    QAccessible::State s;
    if (!m_view) {
        s.invalid = true;
        return s;
    }
    s.focusable = true;
    s.selectable = true;
    // Selection follows the grid's current item alone; focus also needs the grid to hold keyboard
    // focus.
    const bool current = m_view->currentItem() == m_item;
    s.focused = current && m_view->hasFocus();
    s.selected = current;
    // Only the page in sight shows; the others are beside it, scrolled away.
    s.invisible = !m_view->isVisible();
    // For example, an item on page 2 while page 0 is shown is reported offscreen.
    s.offscreen = m_view->pageAndSlot(m_item).first != m_view->shownPage();
    return s;
}

void *EmotionItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the action interface is offered; every other interface type gets null.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList EmotionItemAccessible::actionNames() const
{
    return {pressAction()};
}

void EmotionItemAccessible::doAction(const QString &actionName)
{
    // Any action name other than the press is ignored.
    if (m_view && actionName == pressAction())
        m_view->pressItem(m_item);
}

QStringList EmotionItemAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}
