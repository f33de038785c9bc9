/*
 * Records the pointer's window position and the event timestamp on press, and judges the whole
 * stroke on release; moves are ignored. A stroke counts when it took no longer than
 * maximumDuration, lies mostly along one axis, and covers at least minimumDistance in an allowed
 * direction. The recognizer then enters Ended, emits swiped and resets. Every handler returns
 * false.
 */
#include "Platform/UIKit/SwipeGestureRecognizer.h"

#include <QtGui/QMouseEvent>

#include <cmath>

namespace ZantoPlatform {

SwipeGestureRecognizer::SwipeGestureRecognizer(QWidget *view, Directions directions)
    : GestureRecognizer(view)
    , m_directions(directions)
{
}

SwipeGestureRecognizer::Directions SwipeGestureRecognizer::direction() const { return m_directions; }
void SwipeGestureRecognizer::setDirection(Directions directions) { m_directions = directions; }
double SwipeGestureRecognizer::minimumDistance() const { return m_minimumDistance; }
// Both limits are kept at 1 or more.
void SwipeGestureRecognizer::setMinimumDistance(double points) { m_minimumDistance = std::max(1.0, points); }
int SwipeGestureRecognizer::maximumDuration() const { return m_maximumDuration; }
void SwipeGestureRecognizer::setMaximumDuration(int ms) { m_maximumDuration = std::max(1, ms); }

bool SwipeGestureRecognizer::pressed(QMouseEvent *event)
{
    m_start = locationInWindow();
    m_startMs = event->timestamp();
    return false;
}

bool SwipeGestureRecognizer::moved(QMouseEvent *)
{
    return false;
}

bool SwipeGestureRecognizer::released(QMouseEvent *event)
{
    const QPointF d = locationInWindow() - m_start;
    // A release stamped earlier than the press counts as 0 ms, so the unsigned difference cannot
    // wrap.
    const quint64 took = event->timestamp() >= m_startMs ? event->timestamp() - m_startMs : 0;
    if (took > quint64(m_maximumDuration))
        return false;
    // Mostly along one axis: the other may drift by half as much.
    Direction dir;
    double along;
    // Example: a move of (60, 25) is a Right swipe because 60 is at least twice 25; (60, 40) fits
    // neither axis and is dropped.
    if (std::abs(d.x()) >= 2 * std::abs(d.y())) {
        dir = d.x() >= 0 ? Right : Left;
        along = std::abs(d.x());
    } else if (std::abs(d.y()) >= 2 * std::abs(d.x())) {
        dir = d.y() >= 0 ? Down : Up;
        along = std::abs(d.y());
    } else {
        return false;
    }
    if (along < m_minimumDistance || !m_directions.testFlag(dir))
        return false;
    setState(State::Ended);
    Q_EMIT swiped(dir);
    reset();
    return false;
}

} // namespace ZantoPlatform
