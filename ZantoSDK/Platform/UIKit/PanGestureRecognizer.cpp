/*
 * Turns GestureRecognizer's press, move and release callbacks into a pan. A press records its
 * point and a first sample. Moves shorter than the platform drag distance do nothing. The first
 * move beyond it either fails the gesture (a vertical start when horizontal-only is set) or begins
 * it and cancels the touched widget. Later moves report Changed, and a release reports Ended
 * before reset clears the flags. Recent samples feed velocity.
 */
#include "Platform/UIKit/PanGestureRecognizer.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

namespace ZantoPlatform {

namespace {
constexpr quint64 kVelocityWindowMs = 100;
}

PanGestureRecognizer::PanGestureRecognizer(QWidget *view)
    : GestureRecognizer(view)
{
}

bool PanGestureRecognizer::beginsOnlyHorizontally() const { return m_horizontalOnly; }
void PanGestureRecognizer::setBeginsOnlyHorizontally(bool horizontal) { m_horizontalOnly = horizontal; }

QPointF PanGestureRecognizer::translation() const
{
    // Measured from where the drag crossed the threshold, not from the press, so it starts at
    // zero.
    return m_began ? locationInWindow() - m_startWindow : QPointF();
}

QPointF PanGestureRecognizer::startLocationInWindow() const
{
    return m_startWindow;
}

QPointF PanGestureRecognizer::velocity() const
{
    // Needs two samples; just after Began only one is kept, so velocity stays zero until the next
    // move.
    if (m_samples.size() < 2)
        return QPointF();
    const Sample &first = m_samples.first();
    const Sample &last = m_samples.last();
    const quint64 dt = last.ms - first.ms;
    if (dt == 0)
        return QPointF();
    // Example: 30 points over 60 ms gives 500 points per second.
    return (last.pos - first.pos) * (1000.0 / double(dt));
}

void PanGestureRecognizer::addSample(QMouseEvent *event)
{
    const quint64 now = event->timestamp();
    m_samples.append(Sample{now, locationInWindow()});
    // Drops samples more than 100 ms older than the newest, but keeps at least two, so a slow drag
    // still has a span to measure.
    while (m_samples.size() > 2 && now - m_samples.first().ms > kVelocityWindowMs)
        m_samples.removeFirst();
}

bool PanGestureRecognizer::pressed(QMouseEvent *event)
{
    m_began = false;
    m_failed = false;
    m_samples.clear();
    m_pressWindow = locationInWindow();
    addSample(event);
    return false;
}

bool PanGestureRecognizer::moved(QMouseEvent *event)
{
    if (m_failed)
        return false;
    addSample(event);
    if (!m_began) {
        const QPointF d = locationInWindow() - m_pressWindow;
        if (d.manhattanLength() < QApplication::startDragDistance())
            return false;
        if (m_horizontalOnly && std::abs(d.y()) > std::abs(d.x())) {
            m_failed = true;
            return false;
        }
        m_began = true;
        m_startWindow = locationInWindow();
        // The samples restart at the begin point, so movement before the threshold does not skew
        // velocity.
        m_samples = {m_samples.last()};
        cancelTouchedWidget(event);
        setState(State::Began);
        return true;
    }
    setState(State::Changed);
    return true;
}

bool PanGestureRecognizer::released(QMouseEvent *event)
{
    if (!m_began) {
        reset();
        return false;
    }
    addSample(event);
    setState(State::Ended);
    reset();
    return true;
}

void PanGestureRecognizer::reset()
{
    m_began = false;
    m_failed = false;
    GestureRecognizer::reset();
}

} // namespace ZantoPlatform
