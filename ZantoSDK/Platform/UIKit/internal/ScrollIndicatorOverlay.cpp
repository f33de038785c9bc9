/*
 * Draws a scroll view's indicator bars on a transparent child widget laid over the viewport. User
 * scrolling calls flash(): a wheel event on the viewport, a drag or a deceleration. flash() sets
 * full opacity, matches the viewport geometry and restarts a single-shot rest timer, whose timeout
 * runs fadeOut; each fade step lowers m_opacity and repaints. paintEvent takes bar positions from
 * verticalBarRect and horizontalBarRect, which derive them from the view's content size, offset
 * and insets, and paintBar draws each bar. The event filter keeps the geometry in step with the
 * view and marks wheel input for one turn of the event loop.
 */
#include "Platform/UIKit/internal/ScrollIndicatorOverlay.h"

#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>

namespace ZantoPlatform {

namespace {
constexpr int kFadeMs = 250;
} // namespace

void ScrollIndicatorOverlay::fadeOut(QWidget *overlay, const std::function<void(double opacity)> &step)
{
    // The step receives 1 - p, so opacity falls as the animation's progress rises.
    animate(overlay, kFadeMs, QEasingCurve(QEasingCurve::Linear), [step](double p) { step(1 - p); });
}

void ScrollIndicatorOverlay::paintBar(QPainter &painter, const QRectF &bar, double opacity)
{
    // The bar-rect methods return a null rect when there is nothing to scroll; that rect and a
    // faded bar both draw nothing.
    if (opacity <= 0 || bar.isNull())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Alpha scales with opacity: at 0.5 the fill alpha is int(55) = 55, and at 1 it is 110.
    painter.setBrush(QColor(0, 0, 0, int(110 * opacity)));
    // A corner radius of half the thickness makes both short ends fully round.
    painter.drawRoundedRect(bar, thickness / 2, thickness / 2);
}

ScrollIndicatorOverlay::ScrollIndicatorOverlay(ScrollView *view)
    : QWidget(view)
    , m_view(view)
    , m_viewport(view->viewport())
    , m_rest(new QTimer(this))
{
    // Clicks and wheel input pass through to the content below, and with no background only the
    // bars are visible.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("scrollIndicators"));
    // Each flash restarts this one timer, so the fade begins restMs after the last scroll event,
    // not the first.
    m_rest->setSingleShot(true);
    m_rest->setInterval(restMs);
    connect(m_rest, &QTimer::timeout, this, [this] {
        fadeOut(this, [this](double opacity) {
            m_opacity = opacity;
            update();
        });
    });
    // Only the user's scrolling shows them, not the screens' own offsets.
    connect(view, &ScrollView::didScroll, this, [this] {
        // m_wheel is set only during the event-loop turn in which the viewport received a wheel
        // event. Together with dragging and decelerating, it tells user scrolling apart from
        // offsets set by code.
        if (m_wheel || m_view->isDragging() || m_view->isDecelerating())
            flash();
    });
    // The view is watched for resizes and layout requests, and the viewport for wheel events.
    view->installEventFilter(this);
    m_viewport->installEventFilter(this);
    follow();
    // Starts hidden; only flash() shows it.
    hide();
}

void ScrollIndicatorOverlay::flash()
{
    // An axis counts only when its indicator is enabled and there is something to scroll: the
    // vertical test uses the offset range, the horizontal test compares content width with
    // viewport width.
    const bool v = m_view->showsVerticalScrollIndicator() && m_view->maximumContentOffsetY() > m_view->minimumContentOffsetY();
    const bool h = m_view->showsHorizontalScrollIndicator() && m_view->contentSize().width() > m_view->viewport()->width();
    if (!v && !h)
        return;
    m_opacity = 1;
    follow();
    show();
    // Raised so that siblings created after the overlay do not cover the bars.
    raise();
    update();
    m_rest->start();
}

bool ScrollIndicatorOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        follow();
    if (watched == m_viewport && event->type() == QEvent::Wheel) {
        m_wheel = true;
        // A zero-delay timer clears the flag once control returns to the event loop, so didScroll
        // emitted while this wheel event is handled still sees it set.
        QTimer::singleShot(0, this, [this] { m_wheel = false; });
    }
    // Returning false lets the view and the viewport handle every event as usual.
    return false;
}

void ScrollIndicatorOverlay::follow()
{
    // m_viewport becomes null once the viewport is gone, and the geometry is then left unchanged.
    if (m_viewport)
        setGeometry(m_viewport->geometry());
}

QRectF ScrollIndicatorOverlay::verticalBarRect() const
{
    const EdgeInsets in = m_view->scrollIndicatorInsets();
    const double track = height() - in.top - in.bottom - 2 * edgeGap;
    const double content = m_view->contentSize().height() + m_view->contentInset().top + m_view->contentInset().bottom;
    // Empty when the insets leave no track or the content fits in the overlay's height.
    if (track <= 0 || content <= height())
        return QRectF();
    // Example: height 400, no insets, edgeGap 2.5 gives track 395; with content 1600 the length is
    // 395 * 400 / 1600 = 98.75, which is above minimumLength.
    double length = std::max(minimumLength, track * height() / content);
    const double range = m_view->maximumContentOffsetY() - m_view->minimumContentOffsetY();
    // at is the position within the offset range, from 0 to 1, and goes outside that range while
    // overscrolled.
    double at = range > 0 ? (m_view->contentOffset().y() - m_view->minimumContentOffsetY()) / range : 0;
    // Squeezed at the ends, as a bounce would.
    if (at < 0)
        length = std::max(thickness * 3, length + at * content);
    else if (at > 1)
        length = std::max(thickness * 3, length - (at - 1) * content);
    // Clamped after the squeeze, so a shortened bar stays pinned to its end of the track. Example:
    // at -0.05 with content 1600 gives length 98.75 - 80 = 18.75, and at becomes 0.
    at = std::clamp(at, 0.0, 1.0);
    // At 0.5 with the numbers above: y = 2.5 + (395 - 98.75) * 0.5 = 150.625.
    const double y = in.top + edgeGap + (track - length) * at;
    return QRectF(width() - in.right - edgeGap - thickness, y, thickness, length);
}

QRectF ScrollIndicatorOverlay::horizontalBarRect() const
{
    const EdgeInsets in = m_view->scrollIndicatorInsets();
    // The extra thickness is taken off so the horizontal bar stops short of the vertical bar's
    // column.
    const double track = width() - in.left - in.right - 2 * edgeGap - thickness;
    // Unlike the vertical axis, content insets are not added here.
    const double content = m_view->contentSize().width();
    if (track <= 0 || content <= width())
        return QRectF();
    const double length = std::max(minimumLength, track * width() / content);
    const double range = content - width();
    // The offset is clamped to 0..1, so this axis has no bounce squeeze.
    const double at = std::clamp(range > 0 ? m_view->contentOffset().x() / range : 0.0, 0.0, 1.0);
    return QRectF(in.left + edgeGap + (track - length) * at, height() - in.bottom - edgeGap - thickness, length,
                  thickness);
}

void ScrollIndicatorOverlay::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter p(this);
    // Each bar is drawn only where the view enables it.
    if (m_view->showsVerticalScrollIndicator())
        paintBar(p, verticalBarRect(), m_opacity);
    if (m_view->showsHorizontalScrollIndicator())
        paintBar(p, horizontalBarRect(), m_opacity);
}

} // namespace ZantoPlatform
