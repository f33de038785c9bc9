#include "Platform/UIKit/LongPressGestureRecognizer.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>

namespace ZantoPlatform {

LongPressGestureRecognizer::LongPressGestureRecognizer(QWidget *view)
    : GestureRecognizer(view)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LongPressGestureRecognizer::fire);
}

double LongPressGestureRecognizer::minimumPressDuration() const { return m_duration; }
void LongPressGestureRecognizer::setMinimumPressDuration(double seconds) { m_duration = std::max(0.0, seconds); }
double LongPressGestureRecognizer::allowableMovement() const { return m_movement; }
void LongPressGestureRecognizer::setAllowableMovement(double points) { m_movement = std::max(0.0, points); }

bool LongPressGestureRecognizer::pressed(QMouseEvent *event)
{
    m_start = locationInView();
    m_began = false;
    m_pressTimestamp = event->timestamp();
    m_timer->start(int(m_duration * 1000));
    return false;
}

bool LongPressGestureRecognizer::heldLongEnough(const QMouseEvent *event) const
{
    // Input replayed faster than it was made (a test driver, a remote
    // session) carries the hold only in its timestamps; 0 means none.
    const quint64 now = event->timestamp();
    return m_pressTimestamp != 0 && now > m_pressTimestamp
           && double(now - m_pressTimestamp) >= m_duration * 1000;
}

void LongPressGestureRecognizer::fire()
{
    if (!isTracking())
        return;
    begin();
}

void LongPressGestureRecognizer::begin()
{
    m_began = true;
    takeTouch();
    setState(State::Began);
    Q_EMIT began(locationInView());
}

bool LongPressGestureRecognizer::takesTouchAt(const QMouseEvent *release) const
{
    if (m_began)
        return true;
    return (locationOf(release) - m_start).manhattanLength() <= m_movement && heldLongEnough(release);
}

bool LongPressGestureRecognizer::moved(QMouseEvent *event)
{
    if (m_began) {
        setState(State::Changed);
        return true;
    }
    if ((locationInView() - m_start).manhattanLength() > m_movement) {
        m_timer->stop();
        stopTracking();
        setState(State::Failed);
        reset();
        return false;
    }
    if (heldLongEnough(event)) {
        m_timer->stop();
        fire();
    }
    return false;
}

bool LongPressGestureRecognizer::released(QMouseEvent *event)
{
    m_timer->stop();
    // Held long enough by the event clock though the timer has not run yet:
    // the gesture begins now and ends with this release.
    if (!m_began && (locationInView() - m_start).manhattanLength() <= m_movement && heldLongEnough(event))
        begin();
    if (!m_began) {
        reset();
        return false;
    }
    m_began = false;
    setState(State::Ended);
    Q_EMIT ended(locationInView());
    reset();
    // The press became the gesture: the widget under it gets no click.
    cancelTouchedWidget(event);
    return true;
}

void LongPressGestureRecognizer::reset()
{
    m_timer->stop();
    m_began = false;
    GestureRecognizer::reset();
}

} // namespace ZantoPlatform
