/*
 * Counts taps on a view and emits tapped once the required number arrive. pressed restarts the
 * count when the previous tap is older than the double-click interval, moved fails the gesture
 * once the pointer strays more than kSlop from the press, and released counts a tap only inside
 * the view and not taken by another recogniser. Every handler returns false.
 */
#include "Platform/UIKit/TapGestureRecognizer.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

namespace ZantoPlatform {

namespace {
constexpr double kSlop = 10;
}

TapGestureRecognizer::TapGestureRecognizer(QWidget *view)
    : GestureRecognizer(view)
{
}

int TapGestureRecognizer::numberOfTapsRequired() const { return m_required; }
// Fewer than one required tap is raised to one.
void TapGestureRecognizer::setNumberOfTapsRequired(int taps) { m_required = std::max(1, taps); }

bool TapGestureRecognizer::pressed(QMouseEvent *)
{
    if (m_count > 0 && (!m_sinceLast.isValid() || m_sinceLast.elapsed() > QApplication::doubleClickInterval()))
        m_count = 0;
    m_start = locationInView();
    m_failed = false;
    return false;
}

bool TapGestureRecognizer::moved(QMouseEvent *)
{
    if (!m_failed && (locationInView() - m_start).manhattanLength() > kSlop) {
        m_failed = true;
        m_count = 0;
    }
    return false;
}

bool TapGestureRecognizer::released(QMouseEvent *event)
{
    if (m_failed || !view() || !view()->rect().contains(locationInView().toPoint())
        || touchTakenByOtherAt(event)) {
        m_count = 0;
        return false;
    }
    ++m_count;
    m_sinceLast.start();
    // On reaching the count, the state becomes Ended before tapped is emitted, and then reset
    // clears it.
    if (m_count >= m_required) {
        m_count = 0;
        setState(State::Ended);
        Q_EMIT tapped(locationInView());
        reset();
    }
    return false;
}

void TapGestureRecognizer::reset()
{
    // After a tap, or when the touch went to another recogniser: the taps
    // counted so far go with it.
    m_count = 0;
    m_failed = false;
    GestureRecognizer::reset();
}

bool TapGestureRecognizer::yieldsToTakenTouch() const { return true; }

} // namespace ZantoPlatform
