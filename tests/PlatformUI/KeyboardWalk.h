#pragma once

// A keyboard user's moves: real key events to the focused widget, and what
// a screen reader says of each stop that Tab reaches.
#include "PlatformUI/AccessibleTree.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>

namespace KeyboardWalk {

// Where a key goes: the focused widget, else the active window itself.
inline QWidget *keyTarget()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus : QApplication::activeWindow();
}

inline void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *target = keyTarget();
    ASSERT_TRUE(target) << "no window is active";
    QTest::keyClick(target, Qt::Key(k), mods);
}

// Types `text` a character a key, whatever its script.
inline void type(const QString &text)
{
    QWidget *target = keyTarget();
    ASSERT_TRUE(target) << "no window is active";
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// What the focused widget is called; a list as "<list>".
inline QString focusName()
{
    QWidget *now = QApplication::focusWidget();
    QAccessibleInterface *iface = now ? QAccessible::queryAccessibleInterface(now) : nullptr;
    if (!iface)
        return QStringLiteral("<none>");
    return iface->role() == QAccessible::List ? QStringLiteral("<list>") : iface->text(QAccessible::Name);
}

// Tab (or Shift+Tab) from where the focus is, round the screen: the name of
// each stop, the first one again last.
inline QStringList tabRound(bool forward = true)
{
    QStringList names;
    QWidget *start = QApplication::focusWidget();
    for (int i = 0; i < 60; ++i) {
        key(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget *now = QApplication::focusWidget();
        names.append(focusName());
        if (now == start || !now)
            break;
    }
    return names;
}

// Tabs until the stop called `name` has the focus; false when a round
// passes without it.
inline bool tabTo(const QString &name)
{
    for (int i = 0; i < 60; ++i) {
        if (focusName() == name)
            return true;
        key(Qt::Key_Tab);
    }
    return false;
}

// The screen's Tab round from its back button, forwards and backwards:
// `stops` between two visits of "返回".
inline void expectTabRound(const QStringList &stops, const char *screen)
{
    ASSERT_TRUE(tabTo(QStringLiteral("返回"))) << screen;
    const QStringList forward = tabRound();
    EXPECT_EQ(forward, stops + QStringList{QStringLiteral("返回")})
        << screen << ": " << forward.join(QStringLiteral(" | ")).toStdString();
    QStringList backward = tabRound(false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, QStringList{QStringLiteral("返回")} + stops)
        << screen << " backwards: " << backward.join(QStringLiteral(" | ")).toStdString();
}

struct Control
{
    QAccessible::Role role;
    QString name;
};

// What a screen reader finds in `window`: every control named, `controls`
// among them, and no markup said as a description.
inline void expectControls(QWidget *window, const QList<Control> &controls, const char *screen)
{
    EXPECT_EQ(AccessibleTree::namelessControls(window), QStringList()) << screen;
    for (const Control &c : controls)
        EXPECT_FALSE(AccessibleTree::find(window, c.role, c.name).isEmpty())
            << screen << " lacks " << c.name.toStdString() << " as role " << std::hex << int(c.role);
    for (QAccessibleInterface *i : AccessibleTree::all(window))
        EXPECT_FALSE(i->text(QAccessible::Description).contains(QStringLiteral("<p")))
            << screen << ": " << AccessibleTree::describe(i).toStdString() << " says "
            << i->text(QAccessible::Description).toStdString();
}

} // namespace KeyboardWalk
