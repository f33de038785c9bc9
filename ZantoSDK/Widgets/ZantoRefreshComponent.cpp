/*
 * Implements the refresh controls' shared machinery and both placements. ZantoRefreshComponent
 * ties itself to a scroll view in attach(): it becomes a child of the viewport, turns scroll and
 * content-size signals into its virtual hooks followed by updatePlacement(), and runs prepare()
 * once. ZantoRefreshHeaderBase keeps its own pull distance, fed by wheel and mouse events caught
 * through an application-wide filter, moves between Idle and Pulling across the header height and,
 * on entering Refreshing, insets the list's top by its height. ZantoRefreshAutoFooterBase keeps a
 * bottom inset of its height and starts refreshing when an Idle, scrollable list reaches its last
 * offset; entering Refreshing queues the refreshing action.
 */
#include "Widgets/ZantoRefreshComponent.h"

#include "Platform/MainQueue.h"
#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <cmath>
#include <utility>

namespace {

// A wheel notch (120) pulls 30 points; a drag pulls half its distance.
constexpr double kWheelPullPerUnit = 30.0 / 120.0;
constexpr double kDragResistance = 0.5;
// How long the wheel may rest before a wheel pull is released; each turn restarts the wait.
constexpr int kWheelReleaseMs = 250;
// The farthest pull, in header heights.
constexpr double kMostPull = 2.0;

} // namespace

ZantoRefreshComponent::ZantoRefreshComponent(QObject *target, std::function<void()> refreshingAction)
    : m_target(target)
    , m_action(std::move(refreshingAction))
{
    // Stays hidden until updatePlacement() finds it a place in a scroll view.
    QWidget::hide();
}

ZantoRefreshComponent::~ZantoRefreshComponent() = default;

void ZantoRefreshComponent::attach(ZantoPlatform::ScrollView *scrollView)
{
    // A null view, or the one already attached, changes nothing.
    if (!scrollView || m_scrollView == scrollView)
        return;
    // Leaving an older scroll view: its signals and its viewport's events stop reaching this
    // control.
    if (m_scrollView) {
        m_scrollView->disconnect(this);
        m_scrollView->viewport()->removeEventFilter(this);
    }
    m_scrollView = scrollView;
    m_viewport = scrollView->viewport();
    // Reparenting makes the control a direct child of the viewport, which is where
    // ZantoRefreshUtil looks for it.
    setParent(scrollView->viewport());
    // Viewport resizes reach eventFilter(), which re-places the control at the new width.
    scrollView->viewport()->installEventFilter(this);
    connect(scrollView, &ZantoPlatform::ScrollView::didScroll, this, [this] {
        // m_scrollView is a QPointer, so it reads null once the scroll view has been destroyed.
        if (!m_scrollView)
            return;
        scrollViewContentOffsetDidChange(m_scrollView->contentOffset());
        updatePlacement();
    });
    connect(scrollView, &ZantoPlatform::ScrollView::contentSizeChanged, this, [this] {
        if (!m_scrollView)
            return;
        scrollViewContentSizeDidChange(m_scrollView->contentSize());
        updatePlacement();
    });
    // prepare() builds the subviews, so it runs only on the first attach; moving to another list
    // keeps them.
    if (!m_prepared) {
        m_prepared = true;
        prepare();
    }
    updatePlacement();
    placeSubviews();
}

void ZantoRefreshComponent::setState(State state)
{
    m_state = state;
    update();
}

void ZantoRefreshComponent::setPullingPercent(double percent)
{
    m_pullingPercent = percent;
}

void ZantoRefreshComponent::beginRefreshing()
{
    // Hidden controls never enter Refreshing; otherwise the virtual setState() runs the subclass
    // side effects.
    if (m_refreshHidden)
        return;
    setState(State::Refreshing);
}

void ZantoRefreshComponent::endRefreshing()
{
    setState(State::Idle);
}

void ZantoRefreshComponent::setRefreshHidden(bool hidden)
{
    m_refreshHidden = hidden;
    // Hiding takes effect at once; un-hiding only clears the flag and leaves showing to
    // updatePlacement().
    if (hidden)
        QWidget::hide();
    updatePlacement();
}

void ZantoRefreshComponent::setComponentHeight(double height)
{
    m_height = height;
    // The widget height is truncated to whole pixels, while m_height keeps the fraction for the
    // placement maths.
    resize(width(), int(height));
    // Before attach there is nothing to place against; attach() places the control itself.
    if (m_scrollView)
        updatePlacement();
}

void ZantoRefreshComponent::prepare() {}

void ZantoRefreshComponent::placeSubviews() {}

void ZantoRefreshComponent::scrollViewContentOffsetDidChange(const QPointF &) {}

void ZantoRefreshComponent::scrollViewContentSizeDidChange(const QSizeF &) {}

void ZantoRefreshComponent::scrollViewPanStateDidChange(int) {}

void ZantoRefreshComponent::executeRefreshingCallback()
{
    QPointer<QObject> target = m_target;
    // hadTarget tells a component built without a target, whose action still runs, from one whose
    // target has since been destroyed; the lambda holds copies only, so it reads none of this
    // control's members.
    const bool hadTarget = !m_target.isNull();
    std::function<void()> action = m_action;
    ZantoPlatform::MainQueue::async(this, [target, hadTarget, action] {
        // A target that went away takes its action with it.
        if (hadTarget && !target)
            return;
        if (action)
            action();
    });
}

void ZantoRefreshComponent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize, including those from setComponentHeight() and updatePlacement(), lays the
    // subviews out again.
    placeSubviews();
}

bool ZantoRefreshComponent::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_viewport && watched == m_viewport && m_scrollView)
        updatePlacement();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

void ZantoRefreshHeaderBase::setState(State state)
{
    // The old state is read before the base stores the new one, so a repeated Refreshing neither
    // insets again nor queues the action again.
    const State old = this->state();
    ZantoRefreshComponent::setState(state);
    if (!m_scrollView)
        return;
    if (state == State::Refreshing && old != State::Refreshing) {
        // Keep the header in view below the list's top while refreshing.
        if (m_insetAdded == 0) {
            // m_insetAdded remembers exactly what was added, so Idle can take back the same
            // amount.
            m_insetAdded = componentHeight();
            ZantoPlatform::EdgeInsets inset = m_scrollView->contentInset();
            inset.top += m_insetAdded;
            m_scrollView->setContentInset(inset);
        }
        // The inset now holds the header, so the pull and the rows' pull offset go to zero and the
        // list scrolls to its new top.
        m_pull = 0;
        m_scrollView->setPullOffset(0);
        m_scrollView->setContentOffset(QPointF(m_scrollView->contentOffset().x(), m_scrollView->minimumContentOffsetY()));
        updatePlacement();
        // The header is placed first and the action queued after, so it shows before the screen
        // starts loading.
        executeRefreshingCallback();
    } else if (state == State::Idle && m_insetAdded != 0) {
        // Back to Idle removes exactly the added height; Pulling, WillRefresh and NoMoreData leave
        // the inset alone.
        ZantoPlatform::EdgeInsets inset = m_scrollView->contentInset();
        inset.top -= m_insetAdded;
        m_insetAdded = 0;
        m_scrollView->setContentInset(inset);
        updatePlacement();
    }
}

void ZantoRefreshHeaderBase::prepare()
{
    ZantoRefreshComponent::prepare();
    // Drags start on the rows, not on the viewport: watch the application's
    // stream and keep what happens inside this list.
    QCoreApplication::instance()->installEventFilter(this);
}

bool ZantoRefreshHeaderBase::atTop() const
{
    // The half-point slack treats an offset just below the top, as from rounding, as the top.
    return m_scrollView && m_scrollView->contentOffset().y() <= m_scrollView->minimumContentOffsetY() + 0.5;
}

void ZantoRefreshHeaderBase::pullBy(double distance)
{
    setPull(m_pull + distance);
}

void ZantoRefreshHeaderBase::setPull(double pull)
{
    // Nothing pulls the header while it is hidden, refreshing or out of data.
    if (isRefreshHidden() || isRefreshing() || state() == State::NoMoreData)
        return;
    // At least 1, so the percentage never divides by zero before prepare() sets the height.
    const double height = qMax(1.0, componentHeight());
    // Example with a 60-point header: a pull of 150 is held at 120 (percent 2.0, state Pulling); a
    // pull of 50 gives about 0.83 and stays Idle.
    m_pull = qBound(0.0, pull, kMostPull * height);
    setPullingPercent(m_pull / height);
    if (state() == State::Idle && m_pull >= height)
        setState(State::Pulling);
    else if (state() == State::Pulling && m_pull < height)
        setState(State::Idle);
    // The rows move down under the header rather than being drawn over.
    if (m_scrollView)
        m_scrollView->setPullOffset(m_pull);
    updatePlacement();
}

void ZantoRefreshHeaderBase::release()
{
    // Stops a pending wheel release so the same pull is not let go twice.
    if (m_wheelRelease)
        m_wheelRelease->stop();
    // Past the header height: beginRefreshing() goes through setState(), which clears the pull and
    // adds the inset.
    if (state() == State::Pulling) {
        beginRefreshing();
        return;
    }
    // Short of the height, the pull springs back without refreshing.
    if (m_pull > 0) {
        m_pull = 0;
        setPullingPercent(0);
        if (m_scrollView)
            m_scrollView->setPullOffset(0);
        updatePlacement();
    }
}

void ZantoRefreshHeaderBase::scrollViewContentOffsetDidChange(const QPointF &)
{
    // Rows came in above while the list was pulled (its owner read ahead):
    // the list is no longer at its top, and there is nothing to refresh.
    if (m_pull > 0 && !m_dragging && !isRefreshing() && !atTop())
        dropPull();
}

void ZantoRefreshHeaderBase::dropPull()
{
    if (m_wheelRelease)
        m_wheelRelease->stop();
    // Example: a pull of 40 at offset 200 becomes offset 160, so the 40 points the rows lose with
    // the pull offset are given back by scrolling, though never past the list's top.
    const double pull = std::exchange(m_pull, 0.0);
    setPullingPercent(0);
    if (state() == State::Pulling)
        setState(State::Idle);
    if (m_scrollView) {
        m_scrollView->setPullOffset(0);
        const QPointF offset = m_scrollView->contentOffset();
        m_scrollView->setContentOffset(
            QPointF(offset.x(), qMax(m_scrollView->minimumContentOffsetY(), offset.y() - pull)));
    }
    updatePlacement();
}

void ZantoRefreshHeaderBase::scrollViewPanStateDidChange(int panState)
{
    // 3 is the end of a drag; its start and moves need nothing here.
    if (panState == 3)
        release();
}

void ZantoRefreshHeaderBase::updatePlacement()
{
    if (!m_scrollView)
        return;
    QWidget *viewport = m_scrollView->viewport();
    // The header sits just above the first row, lowered by the pull. Example: at offset 0 with a
    // 60-point header, no pull puts it at -60, wholly above the viewport; a pull of 30 shows its
    // lower half.
    const double y = -m_scrollView->contentOffset().y() - componentHeight() + m_pull;
    setGeometry(0, int(std::lround(y)), viewport->width(), int(componentHeight()));
    // Shown only when part of it reaches into the viewport, that is when its bottom edge lies
    // below 0.
    const bool visible = !isRefreshHidden() && y + componentHeight() > 0;
    if (visible) {
        QWidget::show();
        // Raised so it draws over the rows, which share the viewport.
        raise();
    } else {
        QWidget::hide();
    }
}

bool ZantoRefreshHeaderBase::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Only pointer input matters here; everything else (also what arrives
    // while the list is being destroyed) passes untouched.
    if (type != QEvent::Wheel && type != QEvent::MouseButtonPress && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease)
        return ZantoRefreshComponent::eventFilter(watched, event);
    if (!m_scrollView || !m_viewport)
        return ZantoRefreshComponent::eventFilter(watched, event);
    QWidget *viewport = m_viewport;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Events over the rows are addressed to the rows' own widgets, so any descendant of the
    // viewport counts as inside the list.
    const bool inList = widget && (widget == viewport || viewport->isAncestorOf(widget));
    if (!inList || isRefreshHidden())
        return ZantoRefreshComponent::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::Wheel: {
        // Wheel pulls count only for events addressed to the viewport itself.
        if (watched != viewport)
            break;
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int dy = wheel->angleDelta().y();
        // Example: one notch of 120 at the top pulls 30, two bring a 60-point header to its height
        // and Pulling; returning true keeps the list from scrolling the turn.
        if (dy > 0 && atTop() && !isRefreshing()) {
            pullBy(dy * kWheelPullPerUnit);
            if (!m_wheelRelease) {
                // Made on first use, owned by the header.
                m_wheelRelease = new QTimer(this);
                m_wheelRelease->setSingleShot(true);
                connect(m_wheelRelease, &QTimer::timeout, this, [this] { release(); });
            }
            // Each turn restarts the wait, so the pull is released once the wheel rests.
            m_wheelRelease->start(kWheelReleaseMs);
            return true;
        }
        // Turning down while pulled takes pull back instead of scrolling the list.
        if (dy < 0 && m_pull > 0) {
            pullBy(dy * kWheelPullPerUnit);
            if (m_wheelRelease)
                m_wheelRelease->start(kWheelReleaseMs);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            // Global coordinates, because the rows under the pointer move with the pull offset and
            // a position measured against them would drift.
            m_dragStartY = mouse->globalPosition().y();
            scrollViewPanStateDidChange(1);
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The pull follows the whole distance since the press, not the last step: 130 down gives a
        // pull of 65, which is Pulling for a 60-point header.
        const double dy = mouse->globalPosition().y() - m_dragStartY;
        if (dy > 0 && atTop())
            setPull(dy * kDragResistance);
        scrollViewPanStateDidChange(2);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            scrollViewPanStateDidChange(3);
        }
        break;
    default:
        break;
    }
    // Mouse events are never consumed, so presses and drags still reach the rows.
    return ZantoRefreshComponent::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

void ZantoRefreshAutoFooterBase::setState(State state)
{
    const State old = this->state();
    ZantoRefreshComponent::setState(state);
    // Only the step into Refreshing queues the action; a repeated Refreshing does not.
    if (state == State::Refreshing && old != State::Refreshing)
        executeRefreshingCallback();
}

void ZantoRefreshAutoFooterBase::setRefreshHidden(bool hidden)
{
    ZantoRefreshComponent::setRefreshHidden(hidden);
    // Hiding gives back the bottom inset and un-hiding takes it again.
    updateInset();
    updatePlacement();
}

void ZantoRefreshAutoFooterBase::endRefreshingWithNoMoreData()
{
    setState(State::NoMoreData);
}

void ZantoRefreshAutoFooterBase::resetNoMoreData()
{
    setState(State::Idle);
}

void ZantoRefreshAutoFooterBase::updateInset()
{
    if (!m_scrollView)
        return;
    // Example: a 40-point footer adds 40 to the bottom inset; hidden, it wants 0 and subtracts the
    // same 40. Only the difference is applied, so repeated calls change nothing.
    const double wanted = isRefreshHidden() ? 0 : componentHeight();
    if (wanted == m_insetAdded)
        return;
    ZantoPlatform::EdgeInsets inset = m_scrollView->contentInset();
    inset.bottom += wanted - m_insetAdded;
    m_insetAdded = wanted;
    m_scrollView->setContentInset(inset);
}

void ZantoRefreshAutoFooterBase::scrollViewContentOffsetDidChange(const QPointF &offset)
{
    // Only an Idle footer starts loading, so NoMoreData and a load in progress never trigger
    // another.
    if (!m_scrollView || isRefreshHidden() || state() != State::Idle)
        return;
    const double contentHeight = m_scrollView->contentSize().height();
    const ZantoPlatform::EdgeInsets inset = m_scrollView->contentInset();
    // Only a list taller than its view scrolls to its end; the footer then
    // starts loading once it is wholly in view.
    if (contentHeight <= 0 || inset.top + contentHeight <= m_scrollView->viewport()->height())
        return;
    // The largest offset takes in the bottom inset, so it is reached only once the footer is fully
    // shown; the half point absorbs rounding.
    if (offset.y() >= m_scrollView->maximumContentOffsetY() - 0.5)
        beginRefreshing();
}

void ZantoRefreshAutoFooterBase::scrollViewContentSizeDidChange(const QSizeF &)
{
    updateInset();
}

void ZantoRefreshAutoFooterBase::updatePlacement()
{
    if (!m_scrollView)
        return;
    // The inset is brought in line first, since height and content size changes both lead here.
    updateInset();
    const double contentHeight = m_scrollView->contentSize().height();
    // Directly under the last row in viewport coordinates. Example: content 1000 high at offset
    // 560 puts the footer at y 440.
    const double y = contentHeight - m_scrollView->contentOffset().y();
    setGeometry(0, int(std::lround(y)), m_scrollView->viewport()->width(), int(componentHeight()));
    // An empty list shows no footer.
    if (!isRefreshHidden() && contentHeight > 0) {
        QWidget::show();
        raise();
    } else {
        QWidget::hide();
    }
}
