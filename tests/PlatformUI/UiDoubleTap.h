#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace UiTest {

// A user's quick second tap: two clicks at `view`'s centre, `gapMs` apart,
// through the window system's path (the widget under the pointer gets
// them). The gap is the input's spacing, not a wait for anything.
inline void doubleTap(QWidget *view, int gapMs = 80)
{
    QWidget *top = view->window();
    QWindow *handle = top->windowHandle();
    const QPoint at = view->mapTo(top, view->rect().center());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    QElapsedTimer spacing;
    spacing.start();
    while (spacing.elapsed() < gapMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace UiTest
