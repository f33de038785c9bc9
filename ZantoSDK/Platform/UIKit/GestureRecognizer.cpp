/*
 * Each recogniser runs its own mouse filter on the whole application. It turns a left press inside
 * the view into a tracked touch and passes the moves and the release to the subclass hooks. A
 * static list of live recognisers lets one that takes the touch reset the others that yield, and
 * lets a recogniser ask whether another takes the touch at release. Tracking ends on the left
 * release, on setEnabled(false), or when another recogniser takes the touch.
 */
#include "Platform/UIKit/GestureRecognizer.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

namespace ZantoPlatform {

namespace {
// Every live recogniser, so that one that takes a touch can make the others
// following it fail (GUI thread only, as every widget).
QList<GestureRecognizer *> &liveRecognizers()
{
    // Entries are added in the constructor and removed in the destructor, so the list holds only
    // live objects.
    static QList<GestureRecognizer *> all;
    return all;
}
} // namespace

GestureRecognizer::GestureRecognizer(QWidget *view)
    : QObject(view)
    , m_view(view)
{
    qApp->installEventFilter(this);
    liveRecognizers().append(this);
}

GestureRecognizer::~GestureRecognizer()
{
    liveRecognizers().removeOne(this);
    if (qApp)
        qApp->removeEventFilter(this);
}

QWidget *GestureRecognizer::view() const { return m_view; }
GestureRecognizer::State GestureRecognizer::state() const { return m_state; }
bool GestureRecognizer::isEnabled() const { return m_enabled; }

void GestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Disabling during a touch drops it at once, so later moves and the release are ignored.
    if (!enabled && m_tracking) {
        m_tracking = false;
        reset();
    }
}

void GestureRecognizer::setShouldReceiveTouch(ShouldReceiveTouch hook)
{
    m_hook = std::move(hook);
}

QPointF GestureRecognizer::locationInView() const { return m_locationInView; }
QPointF GestureRecognizer::locationInWindow() const { return m_locationInWindow; }
QWidget *GestureRecognizer::touchedWidget() const { return m_touched; }

void GestureRecognizer::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

void GestureRecognizer::reset()
{
    // Sets the state without emitting stateChanged.
    m_state = State::Possible;
}

void GestureRecognizer::updateLocation(QMouseEvent *event)
{
    if (!m_view)
        return;
    const QPointF global = event->globalPosition();
    m_locationInView = QPointF(m_view->mapFromGlobal(global));
    m_locationInWindow = QPointF(m_view->window()->mapFromGlobal(global));
}

void GestureRecognizer::cancelTouchedWidget(QMouseEvent *event)
{
    if (!m_touched)
        return;
    // A release far outside ends the press without a click.
    const QPointF far(-100000, -100000);
    QMouseEvent release(QEvent::MouseButtonRelease, far, far, Qt::LeftButton, Qt::NoButton, event->modifiers());
    // Set so that this recogniser's filter passes the synthetic release through without handling
    // it.
    m_cancelling = true;
    QCoreApplication::sendEvent(m_touched, &release);
    m_cancelling = false;
}

void GestureRecognizer::takeTouch()
{
    // Iterates over a copy, so the list can change during the others' reset calls without
    // disturbing the loop.
    const QList<GestureRecognizer *> all = liveRecognizers();
    for (GestureRecognizer *other : all) {
        // Only the others that are tracking and that yield are stopped; this recogniser keeps its
        // touch.
        if (other == this || !other->m_tracking || !other->yieldsToTakenTouch())
            continue;
        other->m_tracking = false;
        other->reset();
    }
}

bool GestureRecognizer::touchTakenByOtherAt(const QMouseEvent *release) const
{
    for (const GestureRecognizer *other : std::as_const(liveRecognizers())) {
        if (other != this && other->m_tracking && other->m_enabled && other->takesTouchAt(release))
            return true;
    }
    return false;
}

bool GestureRecognizer::takesTouchAt(const QMouseEvent *) const { return false; }
bool GestureRecognizer::yieldsToTakenTouch() const { return false; }

QPointF GestureRecognizer::locationOf(const QMouseEvent *event) const
{
    return m_view ? QPointF(m_view->mapFromGlobal(event->globalPosition())) : QPointF();
}

bool GestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    QEvent::Type type = event->type();
    // A quick second press reaches the widgets as a double click: it is a
    // press all the same (a touch screen knows no double click).
    if (type == QEvent::MouseButtonDblClick)
        type = QEvent::MouseButtonPress;
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    // Events sent by cancelTouchedWidget pass through here untouched.
    if (m_cancelling || !m_view || !watched->isWidgetType())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // An ignored mouse event travels up to the parents: see it once.
    if (event == m_lastEvent && type == m_lastType && mouse->timestamp() == m_lastTimestamp)
        return false;
    m_lastEvent = event;
    m_lastType = type;
    m_lastTimestamp = mouse->timestamp();

    auto *receiver = static_cast<QWidget *>(watched);
    if (type == QEvent::MouseButtonPress) {
        if (!m_enabled || mouse->button() != Qt::LeftButton)
            return false;
        // Only one touch is followed at a time.
        if (m_tracking) // a second button while tracking
            return false;
        // Presses on widgets outside the view are ignored; widgets inside it count as the view.
        if (receiver != m_view && !m_view->isAncestorOf(receiver))
            return false;
        if (!m_view->isVisible())
            return false;
        updateLocation(mouse);
        // The hook sees the location already updated, and a refusal leaves tracking off.
        if (m_hook && !m_hook(receiver, m_locationInView))
            return false;
        m_touched = receiver;
        m_tracking = true;
        m_state = State::Possible;
        // The state is reset without a signal; the return value of pressed decides whether the
        // event is swallowed.
        return pressed(mouse);
    }
    // Moves and releases matter only while a touch is being followed.
    if (!m_tracking)
        return false;
    updateLocation(mouse);
    if (type == QEvent::MouseMove)
        return moved(mouse);
    // Releasing another button keeps the left-button touch going.
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Tracking ends before released runs, so inside that hook isTracking is already false.
    m_tracking = false;
    return released(mouse);
}

} // namespace ZantoPlatform
