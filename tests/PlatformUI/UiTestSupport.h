#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QPointF>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

// Synthetic pointer input that passes through the application's event
// filters like real input (gestures watch there). `ts` (milliseconds) lets
// a test control the speeds that gestures measure.
namespace UiTest {

inline void sendMouse(QWidget *w, QEvent::Type type, const QPointF &local, Qt::MouseButton button,
                      Qt::MouseButtons buttons, quint64 ts)
{
    // The widget that would receive it: the deepest child under the point.
    QWidget *target = w->childAt(local.toPoint());
    QWidget *receiver = target ? target : w;
    const QPointF global = w->mapToGlobal(local);
    const QPointF targetLocal = receiver->mapFromGlobal(global);
    QMouseEvent event(type, targetLocal, targetLocal, global, button, buttons, Qt::NoModifier);
    event.setTimestamp(ts);
    QApplication::sendEvent(receiver, &event);
}

inline void press(QWidget *w, const QPointF &local, quint64 ts = 0)
{
    sendMouse(w, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton, ts);
}

inline void move(QWidget *w, const QPointF &local, quint64 ts = 0)
{
    sendMouse(w, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton, ts);
}

inline void release(QWidget *w, const QPointF &local, quint64 ts = 0)
{
    sendMouse(w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton, ts);
}

inline void click(QWidget *w, const QPointF &local)
{
    press(w, local, 1);
    release(w, local, 2);
}

// Runs posted events and zero timers (deferred destruction, queued work).
inline void drain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace UiTest

#include <ostream>

// Readable QString output in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace UiTest {

// A user's tap on `view`: pressed and released at its centre (or `local`)
// through its window, so the widget that really lies under the pointer gets
// it (a view that lets the mouse through is not hit).
inline void tapAt(QWidget *view, const QPointF &local)
{
    QWidget *window = view->window();
    const QPointF inWindow = view->mapTo(window, local);
    click(window, inWindow);
}

inline void tapAt(QWidget *view)
{
    tapAt(view, QRectF(view->rect()).center());
}

// The keys that open the menu of a list's current row.
struct MenuKey
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
};
inline constexpr MenuKey menuKeys[] = {{"the Menu key", Qt::Key_Menu, Qt::NoModifier},
                                       {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}};

} // namespace UiTest
