#pragma once

// The texts a widget tree holds where a user or a screen reader could meet
// them: label texts, accessible names and descriptions, tool tips and text
// kept in dynamic properties (values a tap reports). For tests that check
// that a widget let go of what it showed.

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

inline QStringList heldTexts(const QWidget *root)
{
    QStringList held;
    QList<const QWidget *> widgets{root};
    for (const QWidget *w : root->findChildren<QWidget *>())
        widgets.append(w);
    for (const QWidget *w : std::as_const(widgets)) {
        held << w->accessibleName() << w->accessibleDescription() << w->toolTip();
        if (const auto *label = qobject_cast<const QLabel *>(w))
            held << label->text();
        for (const QByteArray &name : w->dynamicPropertyNames())
            held << w->property(name.constData()).toString();
    }
    held.removeAll(QString());
    return held;
}

// The held texts that contain one of `marks`.
inline QStringList heldMarks(const QStringList &held, const QStringList &marks)
{
    QStringList found;
    for (const QString &text : held) {
        for (const QString &mark : marks) {
            if (text.contains(mark)) {
                found << text;
                break;
            }
        }
    }
    return found;
}
