/*
 * Gives the emoji grid a list interface for screen readers, with one child interface per item,
 * made through a factory that Qt consults by class name. Child interfaces are registered lazily
 * and kept in m_items by item number. sync grows or trims that list to the grid's itemCount before
 * each lookup, and the destructor unregisters them all.
 */
#include "Chat/Emoji/EmotionViewAccessible.h"

#include "Chat/Emoji/EmotionItemAccessible.h"
#include "Chat/Emoji/EmotionView.h"

#include <utility>

namespace {
QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    // Answers only for a live object of this exact class name; every other class gets null from
    // this factory.
    if (className == QLatin1StringView(EmotionView::staticMetaObject.className()) && object)
        return new EmotionViewAccessible(static_cast<EmotionView *>(object));
    return nullptr;
}
} // namespace

EmotionViewAccessible::EmotionViewAccessible(EmotionView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

EmotionViewAccessible::~EmotionViewAccessible()
{
    for (QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
}

void EmotionViewAccessible::install()
{
    static bool installed = false;
    // std::exchange makes the first call install the factory and every later call a no-op.
    if (!std::exchange(installed, true))
        QAccessible::installFactory(gridFactory);
}

EmotionView *EmotionViewAccessible::view() const
{
    return static_cast<EmotionView *>(widget());
}

// One interface per item, made when first asked for; the count follows the
// grid's pages.
void EmotionViewAccessible::sync() const
{
    const int count = view()->itemCount();
    // Surplus interfaces at the end are unregistered, and new ones take the next item number, so
    // an interface stands for whatever item now holds its index.
    while (m_items.size() > count)
        QAccessible::deleteAccessibleInterface(m_items.takeLast());
    while (m_items.size() < count)
        m_items.append(QAccessible::registerAccessibleInterface(new EmotionItemAccessible(view(), int(m_items.size()))));
}

QAccessible::State EmotionViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    return s;
}

int EmotionViewAccessible::childCount() const
{
    return view()->itemCount();
}

QAccessibleInterface *EmotionViewAccessible::child(int index) const
{
    sync();
    return index >= 0 && index < m_items.size() ? QAccessible::accessibleInterface(m_items.at(index)) : nullptr;
}

int EmotionViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    sync();
    for (int i = 0; i < m_items.size(); ++i) {
        if (QAccessible::accessibleInterface(m_items.at(i)) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface *EmotionViewAccessible::focusChild() const
{
    // currentItem() is -1 outside the grid, which child() turns into null.
    return view()->hasFocus() ? child(view()->currentItem()) : nullptr;
}

QAccessibleInterface *EmotionViewAccessible::childAt(int x, int y) const
{
    // Each cell is tested in turn in widget coordinates; a point in a margin or gap finds no
    // child.
    const QPoint local = view()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i) {
        const auto [page, slot] = view()->pageAndSlot(i);
        if (view()->cellRect(page, slot).contains(local))
            return child(i);
    }
    return nullptr;
}
