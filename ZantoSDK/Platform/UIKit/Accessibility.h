#pragma once

#include <QtGui/QAccessible>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace ZantoPlatform {

// How the controls reach screen readers. Qt's own interfaces serve the
// buttons, switches, labels and text fields (named by their titles, or by
// QWidget::setAccessibleName for icon-only ones); the factory installed
// here adds what Qt cannot know: tables and grids as lists whose rows or
// items are list items (named by the row, or by the texts it shows), alerts
// and action sheets as dialogs, and a role that a screen gives a plain
// widget of its own (a message bubble, a time row) before it is first shown.
class Accessibility
{
public:
    // Idempotent; windows, tables and alerts call it.
    static void install();

    static void setRole(QWidget *widget, QAccessible::Role role);
    static QAccessible::Role role(const QWidget *widget); // NoRole when none was given

    // A row or item that is picked or not (a list in a picking mode) says
    // so; nullopt: it cannot be picked.
    static void setChecked(QWidget *row, std::optional<bool> checked);
    // The row's or item's state with what setChecked gave it.
    static QAccessible::State withChecked(const QWidget *row, QAccessible::State state);

    // A plain view that acts on a tap (a settings row) becomes a button for
    // the keyboard and screen readers: a Tab stop that Return or Space
    // press, named by its texts unless named. Call before it is shown.
    static void makePressable(QWidget *view, std::function<void()> press);

    // A label that shows `text` cut at the end ("…") says it whole in the
    // texts of its row (shownText), as long as what it shows is a cut of it.
    static void setWholeText(QLabel *label, const QString &text);

    // The texts of the shown labels inside `widget`, in reading order,
    // joined by "，": what a row says when it has no name of its own.
    static QString shownText(const QWidget *widget);

    Accessibility() = delete;
};

} // namespace ZantoPlatform
