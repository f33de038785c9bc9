/*
 * Scrolls a content widget inside the viewport and keeps the offset in the hidden scroll bars,
 * whose values are the offset plus the top and left insets, so they start at 0. Size and inset
 * changes run updateScrollBars for the ranges, then placeContentView to move the content widget to
 * minus the offset, then layoutContent for subclasses. Offset changes reach the same last two
 * steps through scrollContentsBy, which QAbstractScrollArea calls when a bar's value changes and
 * which also emits didScroll. Pointer dragging and the drawn indicators belong to the dragger and
 * the overlay made in the constructor.
 */
#include "Platform/UIKit/ScrollView.h"

#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/internal/ScrollDragger.h"
#include "Platform/UIKit/internal/ScrollIndicatorOverlay.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace ZantoPlatform {

ScrollView::ScrollView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The bars keep the offsets but are never shown: the overlay draws the
    // indicators, so the content keeps the full width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content widget is a child of the viewport, so moving it inside the viewport is the
    // scrolling, and the viewport clips it.
    m_content = new QWidget(viewport());
    m_content->setObjectName(QStringLiteral("contentView"));
    m_content->show();
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    m_dragger = new ScrollDragger(this);
    m_indicators = new ScrollIndicatorOverlay(this);
    // No Tab stop of its own (tables make themselves one): Tab goes to the
    // controls inside, and one that takes the focus is scrolled into sight.
    setFocusPolicy(Qt::NoFocus);
    // A widget inside the content that gains focus is scrolled into sight; focus that moves
    // anywhere else, or to nothing, is ignored.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || !m_content->isAncestorOf(now))
            return;
        // The focused widget's rectangle in content coordinates, the same space that contentOffset
        // uses.
        const QRectF rect(now->mapTo(m_content, QPoint(0, 0)), QSizeF(now->size()));
        // One larger than the view that shows already (a paged grid, which
        // pages itself) stays where the user scrolled it.
        const QRectF seen(contentOffset(), visibleSize());
        // Example: a 900-high grid that partly overlaps a 300-high view keeps the offset, but the
        // same grid wholly out of sight is still scrolled to.
        if ((rect.width() > seen.width() || rect.height() > seen.height()) && rect.intersects(seen))
            return;
        scrollRectToVisible(rect);
    });
}

bool ScrollView::isPagingEnabled() const { return m_paging; }
void ScrollView::setPagingEnabled(bool enabled) { m_paging = enabled; }
bool ScrollView::showsVerticalScrollIndicator() const { return m_showsVertical; }
void ScrollView::setShowsVerticalScrollIndicator(bool shows) { m_showsVertical = shows; }
bool ScrollView::showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
void ScrollView::setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontal = shows; }
void ScrollView::flashScrollIndicators() { m_indicators->flash(); }
bool ScrollView::isDragging() const { return m_dragger->isDragging(); }
bool ScrollView::isDecelerating() const { return m_dragger->isDecelerating(); }
bool ScrollView::isDragScrollingEnabled() const { return m_dragScrolling; }

void ScrollView::setDragScrollingEnabled(bool enabled)
{
    m_dragScrolling = enabled;
    // Switching drag scrolling off also tells the dragger to stop.
    if (!enabled)
        m_dragger->stop();
}
QWidget *ScrollView::scrollIndicatorView() const { return m_indicators; }

ScrollView::~ScrollView() = default;

QWidget *ScrollView::contentView() const
{
    return m_content;
}

QSizeF ScrollView::contentSize() const
{
    return m_contentSize;
}

void ScrollView::setContentSize(const QSizeF &size)
{
    // Negative sizes clamp to 0, and an unchanged size returns before any signal or layout.
    const QSizeF s(std::max(0.0, size.width()), std::max(0.0, size.height()));
    if (s == m_contentSize)
        return;
    m_contentSize = s;
    // The bars are updated first so a shrunken range clamps the offset. The content is placed
    // next, then contentSizeChanged is emitted, and layoutContent runs last so it sees the final
    // geometry.
    updateScrollBars();
    placeContentView();
    Q_EMIT contentSizeChanged();
    layoutContent();
}

QPointF ScrollView::contentOffset() const
{
    // Example: with a top inset of 20 and the bar at 0, the offset is -20, and placeContentView
    // puts the content 20 below the viewport's top.
    return QPointF(horizontalScrollBar()->value() - m_inset.left, verticalScrollBar()->value() - m_inset.top);
}

double ScrollView::maximumContentOffsetY() const
{
    // Example: content 1000 high, a bottom inset of 10 and a viewport 300 high give 710; content
    // shorter than the view gives the minimum, -inset.top.
    return std::max(minimumContentOffsetY(),
                    m_contentSize.height() + m_inset.bottom - viewport()->height());
}

double ScrollView::minimumContentOffsetY() const
{
    return -m_inset.top;
}

void ScrollView::setContentOffset(const QPointF &offset, bool animated)
{
    // A running animation is stopped so that its next step cannot overwrite the new offset.
    if (m_animation)
        m_animation->stop();
    const QPointF from = contentOffset();
    auto apply = [this](const QPointF &o) {
        // Offsets become bar values by adding the insets and rounding. QScrollBar clamps a value
        // to its range, so an offset past either end lands on that end.
        horizontalScrollBar()->setValue(int(std::lround(o.x() + m_inset.left)));
        verticalScrollBar()->setValue(int(std::lround(o.y() + m_inset.top)));
    };
    if (!animated) {
        apply(offset);
        return;
    }
    // The animation runs 250 ms from the offset at call time to the target. m_animation is a
    // QPointer, so an animation that is already deleted reads as null.
    m_animation = animate(this, 250, defaultAnimationCurve(),
                          [from, offset, apply](double p) { apply(from + (offset - from) * p); });
}

EdgeInsets ScrollView::contentInset() const
{
    return m_inset;
}

void ScrollView::setContentInset(const EdgeInsets &insets)
{
    // The offset is read before the insets change and written back after, so the same content
    // point stays at the viewport's top-left while the bar values shift.
    const QPointF offset = contentOffset();
    m_inset = insets;
    updateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(offset.x() + m_inset.left)));
    verticalScrollBar()->setValue(int(std::lround(offset.y() + m_inset.top)));
    placeContentView();
    layoutContent();
}

EdgeInsets ScrollView::scrollIndicatorInsets() const { return m_indicatorInset; }
void ScrollView::setScrollIndicatorInsets(const EdgeInsets &insets) { m_indicatorInset = insets; }
int ScrollView::contentInsetAdjustmentBehavior() const { return m_adjustmentBehavior; }
void ScrollView::setContentInsetAdjustmentBehavior(int behavior) { m_adjustmentBehavior = behavior; }
bool ScrollView::bounces() const { return m_bounces; }
void ScrollView::setBounces(bool bounces) { m_bounces = bounces; }
bool ScrollView::isScrollEnabled() const { return m_scrollEnabled; }

void ScrollView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    verticalScrollBar()->setEnabled(enabled);
    horizontalScrollBar()->setEnabled(enabled);
}

QSizeF ScrollView::visibleSize() const
{
    return QSizeF(viewport()->size());
}

void ScrollView::scrollRectToVisible(const QRectF &rect, bool animated)
{
    QPointF offset = contentOffset();
    const QSizeF view = visibleSize();
    // Bottom and right are tested before top and left, so a rect larger than the view shows its
    // top and left edges. Example: view 300 high at offset 0, rect from 250 to 700: the bottom
    // gives 400, the top 250 lies above that, so the offset ends at 250.
    if (rect.bottom() > offset.y() + view.height())
        offset.setY(rect.bottom() - view.height());
    if (rect.top() < offset.y())
        offset.setY(rect.top());
    if (rect.right() > offset.x() + view.width())
        offset.setX(rect.right() - view.width());
    if (rect.left() < offset.x())
        offset.setX(rect.left());
    setContentOffset(offset, animated);
}

void ScrollView::updateScrollBars()
{
    const QSize vp = viewport()->size();
    // Both insets widen the range, and ceil rounds a fractional size up so the last pixel can be
    // reached; content that fits gives a range of 0 and no scrolling.
    const int maxY = int(std::ceil(std::max(0.0, m_contentSize.height() + m_inset.top + m_inset.bottom - vp.height())));
    const int maxX = int(std::ceil(std::max(0.0, m_contentSize.width() + m_inset.left + m_inset.right - vp.width())));
    verticalScrollBar()->setRange(0, maxY);
    // One page step is one viewport height, or one viewport width for the horizontal bar.
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setRange(0, maxX);
    horizontalScrollBar()->setPageStep(vp.width());
}

void ScrollView::placeContentView()
{
    const QPointF offset = contentOffset();
    // At least the viewport's size: children placed in the visible area of a
    // short content (a centred picture) must not be clipped by it.
    const int w = int(std::ceil(std::max(m_contentSize.width(), double(viewport()->width()))));
    // A minimum height of 1 keeps the content widget non-empty even before the viewport has a
    // size.
    const int h = int(std::ceil(std::max({m_contentSize.height(), double(viewport()->height()), 1.0})));
    // The pull offset is added only here: it moves the content widget down while the bars and
    // contentOffset stay where they are.
    m_content->setGeometry(int(std::lround(-offset.x())), int(std::lround(-offset.y() + m_pullOffset)), w, h);
}

double ScrollView::pullOffset() const
{
    return m_pullOffset;
}

void ScrollView::setPullOffset(double offset)
{
    // Negative pulls clamp to 0, and an unchanged value skips placing the content again.
    offset = std::max(0.0, offset);
    if (offset == m_pullOffset)
        return;
    m_pullOffset = offset;
    placeContentView();
}

// Empty here; subclasses place their children for the current offset and size.
void ScrollView::layoutContent() {}

// The deltas are unused because placeContentView reads the position back from the bars.
void ScrollView::scrollContentsBy(int, int)
{
    placeContentView();
    layoutContent();
    Q_EMIT didScroll();
}

void ScrollView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ranges depend on the new viewport size, so they are updated before the content is
    // placed.
    updateScrollBars();
    placeContentView();
    layoutContent();
}

void ScrollView::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent widget, so an outer scroller can take it.
    if (!m_scrollEnabled) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace ZantoPlatform
