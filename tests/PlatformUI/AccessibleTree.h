#pragma once

// What a screen reader gets from a shown window: its QAccessible tree,
// walked from the window down through the shown objects.
#include <QtCore/QStringList>
#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

#include <functional>

namespace AccessibleTree {

inline bool shown(const QAccessibleInterface *iface)
{
    return iface && iface->isValid() && !iface->state().invisible && !iface->state().offscreen;
}

// Every shown interface under `root` (root included), depth first.
inline void walk(QAccessibleInterface *root, const std::function<void(QAccessibleInterface *, int depth)> &visit,
                 int depth = 0)
{
    if (!shown(root))
        return;
    visit(root, depth);
    for (int i = 0; i < root->childCount(); ++i)
        walk(root->child(i), visit, depth + 1);
}

inline QList<QAccessibleInterface *> all(QWidget *window)
{
    QList<QAccessibleInterface *> result;
    walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface *i, int) { result.append(i); });
    return result;
}

// The roles a user acts on or reads: each needs a name.
inline bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::ListItem:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dialog:
    case QAccessible::Graphic:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

inline QString describe(QAccessibleInterface *iface)
{
    QObject *o = iface->object();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::number(int(iface->role()), 16), iface->text(QAccessible::Name),
             o ? QString::fromLatin1(o->metaObject()->className()) + u'/' + o->objectName() : QStringLiteral("-"));
}

// The shown controls without a name (empty when every control has one).
inline QStringList namelessControls(QWidget *window)
{
    QStringList out;
    for (QAccessibleInterface *i : all(window)) {
        if (isControl(i->role()) && i->text(QAccessible::Name).trimmed().isEmpty())
            out.append(describe(i));
    }
    return out;
}

// Shown interfaces of `role` whose name or description holds `text`.
inline QList<QAccessibleInterface *> find(QWidget *window, QAccessible::Role role, const QString &text = QString())
{
    QList<QAccessibleInterface *> out;
    for (QAccessibleInterface *i : all(window)) {
        if (i->role() != role)
            continue;
        if (text.isEmpty() || i->text(QAccessible::Name).contains(text)
            || i->text(QAccessible::Description).contains(text))
            out.append(i);
    }
    return out;
}

// Name and description, as a reader says them.
inline QString spoken(QAccessibleInterface *iface)
{
    return iface->text(QAccessible::Name) + u'|' + iface->text(QAccessible::Description);
}

} // namespace AccessibleTree
