#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QWidget;

namespace ZantoPlatform {

// What the controls share for keyboard use: the keys that activate, the
// ring that shows where the focus is, and the reading order Tab follows.
namespace KeyboardFocus {

// Return or Enter without modifiers (Space is the button's own key).
bool isActivationKey(const QKeyEvent *event);
// Clicks `button` on an activation key; false leaves the key to the button.
bool clickOnActivationKey(QAbstractButton *button, const QKeyEvent *event);

// A ring just inside `rect`, drawn only while `widget` has the focus.
void paintFocusRing(QPainter *painter, const QWidget *widget, const QRectF &rect, double radius);

// The widgets of `scope` that Tab reaches, shown and enabled, in reading
// order: top to bottom by lines, left to right within a line.
QList<QWidget *> readingOrder(QWidget *scope);

// The widget after (or before) `from` in the reading order of `scope`,
// wrapping at the ends; nullptr when `scope` has none.
QWidget *nextInReadingOrder(QWidget *scope, QWidget *from, bool forward);

} // namespace KeyboardFocus

} // namespace ZantoPlatform
