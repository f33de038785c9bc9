/*
 * Measures how far the user pulls a ScrollView past one edge, from an event filter on its
 * viewport. Wheel turns and left-button drags that start at the edge add to a distance that
 * setDistance keeps non-negative, emitting pulling on each change. finish zeroes the distance and
 * emits released with the last value. A drag finishes on release; a wheel pull finishes when the
 * single-shot rest timer expires without another turn restarting it. Events are consumed while a
 * pull exists, so the content does not also scroll.
 */
#include "Platform/UIKit/OverscrollPullTracker.h"

#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

namespace ZantoPlatform {

OverscrollPullTracker::OverscrollPullTracker(ScrollView *scrollView, Edge edge)
    : QObject(scrollView)
    , m_scroll(scrollView)
    , m_edge(edge)
    , m_wheelRest(new QTimer(this))
{
    m_wheelRest->setSingleShot(true);
    m_wheelRest->setInterval(wheelRestMs);
    connect(m_wheelRest, &QTimer::timeout, this, &OverscrollPullTracker::finish);
    scrollView->viewport()->installEventFilter(this);
}

OverscrollPullTracker::Edge OverscrollPullTracker::edge() const { return m_edge; }
double OverscrollPullTracker::distance() const { return m_distance; }
bool OverscrollPullTracker::isPulling() const { return m_distance > 0; }

bool OverscrollPullTracker::atEdge() const
{
    if (!m_scroll)
        return false;
    const double y = m_scroll->contentOffset().y();
    // A half-point tolerance lets a fractional offset at the limit still count as the edge.
    return m_edge == Edge::Top ? y <= m_scroll->minimumContentOffsetY() + 0.5
                               : y >= m_scroll->maximumContentOffsetY() - 0.5;
}

void OverscrollPullTracker::setDistance(double distance)
{
    distance = std::max(0.0, distance);
    if (distance == m_distance)
        return;
    m_distance = distance;
    Q_EMIT pulling(distance);
}

void OverscrollPullTracker::finish()
{
    const double d = m_distance;
    m_wheel = false;
    m_dragging = false;
    if (d <= 0)
        return;
    m_distance = 0;
    Q_EMIT released(d);
}

bool OverscrollPullTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_scroll || watched != m_scroll->viewport())
        return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Without pixel deltas the wheel reports eighths of a degree; dividing by 8 turns a
        // 120-unit notch into 15 points.
        const double dy = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 8.0;
        // Towards the edge: dy > 0 at the top (scrolling up), dy < 0 at the bottom.
        const double pull = m_edge == Edge::Top ? dy : -dy;
        // Once a pull exists, turns away from the edge shrink it (floored at 0); a new pull starts
        // only at the edge and toward it.
        if (m_distance > 0 || (atEdge() && pull > 0)) {
            m_wheel = true;
            setDistance(m_distance + pull * dragResistance);
            m_wheelRest->start();
            if (m_distance > 0)
                return true;
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && atEdge()) {
            m_dragging = true;
            m_dragStart = mouse->globalPosition();
            // The base carries over a wheel pull still in progress, so the drag continues from it.
            m_dragBase = m_distance;
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const double dy = mouse->globalPosition().y() - m_dragStart.y();
        const double pull = m_edge == Edge::Top ? dy : -dy;
        // Example: a drag 80 points downward at the top edge gives a 40-point pull.
        setDistance(m_dragBase + pull * dragResistance);
        return m_distance > 0;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            // Captured before finish zeroes the distance, so a release that ends a pull is
            // consumed.
            const bool had = m_distance > 0;
            finish();
            return had;
        }
        return false;
    default:
        return false;
    }
}

} // namespace ZantoPlatform
