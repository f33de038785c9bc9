/*
 * Stands for one link range of a ZantoLabel, located by start and length, as an accessible node
 * with no QObject of its own. The label is held in a QPointer; once the label is destroyed,
 * isValid turns false, window and parent give null, rect gives an empty rectangle and state
 * reports invisible. The name is the link text fixed at creation, and setText ignores changes. The
 * single press action calls the label's tapLink with the start, which runs the same tap a click on
 * the link would.
 */
#include "Messages/Rows/ZantoLinkAccessible.h"

#include "Messages/Rows/ZantoLabel.h"

#include <QtGui/QWindow>

ZantoLinkAccessible::ZantoLinkAccessible(ZantoLabel *label, int start, int length, const QString &text)
    : m_label(label)
    , m_start(start)
    , m_length(length)
    , m_text(text)
{
}

bool ZantoLinkAccessible::isValid() const { return !m_label.isNull(); }
// There is no object of its own; the node is reached by its registered id through the label's
// interface, and it points back with parent().
QObject *ZantoLinkAccessible::object() const { return nullptr; }

QWindow *ZantoLinkAccessible::window() const
{
    return m_label ? m_label->window()->windowHandle() : nullptr;
}

QAccessibleInterface *ZantoLinkAccessible::parent() const
{
    return m_label ? QAccessible::queryAccessibleInterface(m_label.data()) : nullptr;
}

QAccessibleInterface *ZantoLinkAccessible::child(int) const { return nullptr; }
int ZantoLinkAccessible::childCount() const { return 0; }
int ZantoLinkAccessible::indexOfChild(const QAccessibleInterface *) const { return -1; }
QAccessibleInterface *ZantoLinkAccessible::childAt(int, int) const { return nullptr; }

QString ZantoLinkAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Name ? m_text : QString();
}

void ZantoLinkAccessible::setText(QAccessible::Text, const QString &) {}

QRect ZantoLinkAccessible::rect() const
{
    if (!m_label)
        return QRect();
    const QRect local = m_label->linkRect(m_start, m_length);
    // linkRect is in label coordinates, while an accessible rect is given in screen coordinates,
    // so its corner is mapped to global.
    return QRect(m_label->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role ZantoLinkAccessible::role() const
{
    return QAccessible::Link;
}

QAccessible::State ZantoLinkAccessible::state() const
{
    QAccessible::State s;
    s.linked = true;
    // Visibility follows the label's, so a hidden row's links are reported as invisible.
    s.invisible = !m_label || !m_label->isVisible();
    return s;
}

void *ZantoLinkAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the action interface is offered; every other type gives null.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList ZantoLinkAccessible::actionNames() const
{
    return {pressAction()};
}

void ZantoLinkAccessible::doAction(const QString &actionName)
{
    // If no link starts at m_start any more, tapLink finds none and nothing happens.
    if (m_label && actionName == pressAction())
        m_label->tapLink(m_start);
}

QStringList ZantoLinkAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}
