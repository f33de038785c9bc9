/*
 * Each scroll view's dragger filters the whole application's mouse events and acts on those aimed
 * at its viewport or anything inside it. A left press starts tracking, moving past the drag
 * distance turns it into a drag of the content offset, and the release starts a timer-driven
 * flick, a paging snap, or nothing. A shared pointer lets one dragger at a time own a drag among
 * nested views. Only a press that stopped a flight, and the rest of its gesture, are swallowed.
 */
#include "Platform/UIKit/internal/ScrollDragger.h"

#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace ZantoPlatform {

namespace {
// The one drag in progress: nested scroll views must not both take it.
QPointer<ScrollDragger> &activeDragger()
{
    static QPointer<ScrollDragger> active;
    return active;
}
constexpr int kFrameMs = 16;
// Only the last 100 ms of pointer samples count toward the release speed.
constexpr int kVelocityWindowMs = 100;
// Points per second past which a release turns the page even if the pointer did not cross half of
// it.
constexpr double kPageFlickSpeed = 300;
} // namespace

ScrollDragger::ScrollDragger(ScrollView *view)
    : QObject(view)
    , m_view(view)
    , m_flickTimer(new QTimer(this))
{
    m_flickTimer->setInterval(kFrameMs);
    connect(m_flickTimer, &QTimer::timeout, this, &ScrollDragger::decelerate);
    // Application-wide, since the press may land on any child of the viewport; the filter checks
    // the receiver itself.
    qApp->installEventFilter(this);
}

ScrollDragger::~ScrollDragger()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ScrollDragger::isDecelerating() const
{
    return m_flickTimer->isActive() || m_snap;
}

void ScrollDragger::stop()
{
    const bool was = isDecelerating();
    m_flickTimer->stop();
    if (m_snap)
        m_snap->stop();
    m_snap = nullptr;
    if (was && m_view)
        Q_EMIT m_view->didEndDecelerating();
}

QPointF ScrollDragger::clampOffset(const QPointF &o) const
{
    const EdgeInsets in = m_view->contentInset();
    // maxX never drops below -left, so the clamp range never inverts; e.g. content 300 wide in a
    // 400 viewport with no insets gives max(0, -100) = 0.
    const double maxX = std::max(-in.left, m_view->contentSize().width() + in.right - m_view->viewport()->width());
    return QPointF(std::clamp(o.x(), -in.left, maxX),
                   std::clamp(o.y(), m_view->minimumContentOffsetY(), m_view->maximumContentOffsetY()));
}

bool ScrollDragger::eventFilter(QObject *watched, QEvent *event)
{
    QEvent::Type type = event->type();
    // A quick second press arrives as a double click; it is a press.
    if (type == QEvent::MouseButtonDblClick)
        type = QEvent::MouseButtonPress;
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    // Nothing is handled while cancelPressedWidget sends its releases, or once the view is gone.
    if (m_cancelling || !m_view || !watched->isWidgetType())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    auto *receiver = static_cast<QWidget *>(watched);
    // An ignored mouse event travels up to the parents: see it once.
    if (event == m_lastEvent && int(type) == m_lastType && mouse->timestamp() == m_lastTimestamp)
        return m_tracking && m_swallowPress;
    m_lastEvent = event;
    m_lastType = int(type);
    m_lastTimestamp = mouse->timestamp();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton || m_tracking)
            return false;
        QWidget *viewport = m_view->viewport();
        // Presses outside this view's viewport belong to other widgets or scrollers.
        if (receiver != viewport && !viewport->isAncestorOf(receiver))
            return false;
        return pressed(mouse, receiver);
    }
    if (!m_tracking)
        return false;
    if (type == QEvent::MouseMove)
        return moved(mouse);
    if (mouse->button() != Qt::LeftButton)
        return false;
    return released(mouse);
}

bool ScrollDragger::pressed(QMouseEvent *event, QWidget *receiver)
{
    // A touch stops a flick, and is not a tap on what flew under it.
    const bool flying = isDecelerating();
    if (flying)
        stop();
    if (!m_view->isScrollEnabled() || !m_view->isDragScrollingEnabled() || !m_view->isVisible())
        return false;
    m_tracking = true;
    m_dragging = false;
    m_pressedWidget = receiver;
    m_pressGlobal = event->globalPosition();
    m_samples.clear();
    m_samples.append({event->timestamp(), m_pressGlobal});
    // Remembered so the moves and release of this gesture are swallowed too.
    m_swallowPress = flying;
    return flying;
}

bool ScrollDragger::moved(QMouseEvent *event)
{
    const QPointF pos = event->globalPosition();
    m_samples.append({event->timestamp(), pos});
    // At least two samples stay, so velocity() has a span; older ones drop once past the window.
    while (m_samples.size() > 2 && event->timestamp() - m_samples.first().ms > quint64(kVelocityWindowMs))
        m_samples.removeFirst();
    // A press that stopped a flick is the scroller's alone.
    const bool own = m_swallowPress;
    if (!m_dragging) {
        const QPointF d = pos - m_pressGlobal;
        // Below the drag distance on both axes it is still a possible tap.
        if (std::max(std::abs(d.x()), std::abs(d.y())) < QApplication::startDragDistance())
            return own;
        const bool canX = m_view->horizontalScrollBar()->maximum() > 0;
        const bool canY = m_view->verticalScrollBar()->maximum() > 0;
        // The larger axis decides: e.g. d = (12, 5) is horizontal and needs a horizontal range.
        const bool horizontal = std::abs(d.x()) > std::abs(d.y());
        const bool fits = (horizontal && canX) || (!horizontal && canY);
        ScrollDragger *other = activeDragger();
        if (!fits || (other && other != this)) {
            // Another scroller (or nobody) takes this drag.
            m_tracking = own;
            return own;
        }
        // Claimed before anything else, so a nested dragger seeing the same moves steps aside.
        activeDragger() = this;
        m_dragging = true;
        m_beginGlobal = pos;
        // Measured from where the drag began, not the press, so the content does not jump by the
        // drag distance.
        m_beginOffset = m_view->contentOffset();
        // A swallowed press never reached the widget, so there is nothing to cancel.
        if (!own)
            cancelPressedWidget(event);
        Q_EMIT m_view->willBeginDragging();
        return own;
    }
    const bool canX = m_view->horizontalScrollBar()->maximum() > 0;
    const bool canY = m_view->verticalScrollBar()->maximum() > 0;
    QPointF delta = pos - m_beginGlobal;
    if (!canX)
        delta.setX(0);
    if (!canY)
        delta.setY(0);
    // Content moves against the pointer: dragging 50 points down from offset y 200 asks for 150,
    // then clamped.
    m_view->setContentOffset(clampOffset(m_beginOffset - delta));
    // The pressed widget no longer thinks it is pressed; others (a pull to
    // refresh, a gesture that fails on movement) still see the pointer.
    return own;
}

bool ScrollDragger::released(QMouseEvent *event)
{
    m_tracking = false;
    // A tap ends tracking, swallowing the release only if the press was swallowed.
    if (!m_dragging)
        return std::exchange(m_swallowPress, false);
    m_dragging = false;
    const bool own = std::exchange(m_swallowPress, false);
    if (activeDragger() == this)
        activeDragger() = nullptr;
    m_samples.append({event->timestamp(), event->globalPosition()});
    const QPointF v = velocity();
    if (m_view->isPagingEnabled()) {
        Q_EMIT m_view->didEndDragging(true);
        // Paging never flicks; didEndDragging(true) announces the snap that follows.
        snapToPage(v);
        return own;
    }
    const QPointF offset = m_view->contentOffset();
    // v / 50 is the move of 20 ms at that speed; a release pushing outward at an edge would not
    // move the clamped offset and starts no flick.
    const bool canMove = clampOffset(offset + v / 50) != offset;
    const bool flick = std::hypot(v.x(), v.y()) >= minimumFlickSpeed && canMove;
    Q_EMIT m_view->didEndDragging(flick);
    if (flick) {
        m_flickVelocity = v;
        m_flickClock.start();
        m_flickTimer->start();
    }
    return own;
}

QPointF ScrollDragger::velocity() const
{
    if (m_samples.size() < 2)
        return QPointF();
    const Sample &last = m_samples.last();
    // The pointer resting before the release leaves no speed.
    const Sample &prev = m_samples.at(m_samples.size() - 2);
    if (last.ms - prev.ms > quint64(kVelocityWindowMs) && last.pos == prev.pos)
        return QPointF();
    const Sample *first = &m_samples.first();
    for (const Sample &s : m_samples) {
        // The oldest sample within 100 ms of the last gives the span; e.g. 60 points over 50 ms is
        // 1200 points per second.
        if (last.ms - s.ms <= quint64(kVelocityWindowMs)) {
            first = &s;
            break;
        }
    }
    const double dt = double(last.ms - first->ms) / 1000.0;
    if (dt <= 0)
        return QPointF();
    QPointF v = -(last.pos - first->pos) / dt; // content moves against the pointer
    if (m_view->horizontalScrollBar()->maximum() <= 0)
        v.setX(0);
    if (m_view->verticalScrollBar()->maximum() <= 0)
        v.setY(0);
    return v;
}

void ScrollDragger::decelerate()
{
    if (!m_view) {
        m_flickTimer->stop();
        return;
    }
    const double dt = std::max<qint64>(1, m_flickClock.restart());
    // keep = 0.998^dt: after 16 ms about 0.968 of the speed remains.
    const double keep = std::pow(decelerationPerMs, dt);
    // Distance covered in dt with the speed decaying exponentially.
    const double travel = (1 - keep) / (1 - decelerationPerMs) / 1000.0;
    // For dt 16, travel is about 0.0158, so 1000 points per second moves the content about 15.8
    // points.
    const QPointF want = m_view->contentOffset() + m_flickVelocity * travel;
    const QPointF next = clampOffset(want);
    m_view->setContentOffset(next);
    m_flickVelocity *= keep;
    if (next.x() != want.x())
        m_flickVelocity.setX(0);
    if (next.y() != want.y())
        m_flickVelocity.setY(0);
    // The flight ends below 20 points per second, half the minimum that starts one.
    if (std::hypot(m_flickVelocity.x(), m_flickVelocity.y()) < minimumFlickSpeed / 2)
        endDeceleration();
}

void ScrollDragger::endDeceleration()
{
    m_flickTimer->stop();
    if (m_view)
        Q_EMIT m_view->didEndDecelerating();
}

void ScrollDragger::snapToPage(const QPointF &v)
{
    const QSizeF page = m_view->viewport()->size();
    const QPointF offset = m_view->contentOffset();
    // Per axis, the page nearest where the drag stopped, pushed on by a fast release, at most one
    // page from where the drag began.
    auto target = [](double at, double begin, double size, double speed) {
        if (size <= 0)
            return at;
        const double startPage = std::round(begin / size);
        double p = std::round(at / size);
        if (speed > kPageFlickSpeed)
            p = std::max(p, startPage + 1);
        else if (speed < -kPageFlickSpeed)
            p = std::min(p, startPage - 1);
        // E.g. size 400, begin 800, stopped at 900 with speed 500: round gives 2, the speed makes
        // it 3, the target is 1200.
        return std::clamp(p, startPage - 1, startPage + 1) * size;
    };
    const QPointF from = offset;
    const QPointF to = clampOffset(QPointF(target(offset.x(), m_beginOffset.x(), page.width(), v.x()),
                                           target(offset.y(), m_beginOffset.y(), page.height(), v.y())));
    QPointer<ScrollView> view = m_view;
    m_snap = animate(this, 250, QEasingCurve(QEasingCurve::OutCubic),
                     [view, from, to](double p) {
                         if (view)
                             view->setContentOffset(from + (to - from) * p);
                     },
                     [this] {
                         m_snap = nullptr;
                         if (m_view)
                             Q_EMIT m_view->didEndDecelerating();
                     });
}

void ScrollDragger::cancelPressedWidget(QMouseEvent *event)
{
    if (!m_pressedWidget || !m_view)
        return;
    // A release far outside ends the press without a click. It goes to each
    // widget from the touched one up to the viewport (the one that took the
    // press may be any of them) and to nothing else: gestures and pull
    // trackers keep following the real pointer, which still moves.
    const QPointF far(-100000, -100000);
    QList<QPointer<QWidget>> chain;
    // Guarded pointers, so a widget deleted by an earlier release is skipped.
    for (QWidget *w = m_pressedWidget; w && w != m_view->viewport(); w = w->parentWidget())
        chain.append(w);
    m_cancelling = true;
    for (const QPointer<QWidget> &w : std::as_const(chain)) {
        if (!w)
            continue;
        QMouseEvent release(QEvent::MouseButtonRelease, far, far, Qt::LeftButton, Qt::NoButton, event->modifiers());
        release.setTimestamp(event->timestamp());
        // Called directly rather than sent through the application, so the release reaches only
        // these widgets, at once.
        static_cast<QObject *>(w.data())->event(&release);
    }
    m_cancelling = false;
}

} // namespace ZantoPlatform
