#pragma once

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QMouseEvent;

namespace ZantoPlatform {

// Base of the gestures: watches mouse presses that land on its view or any
// widget inside it (so a tap on a label inside a cell still reaches a
// recogniser on the cell) and follows the pointer until release. Belongs to
// its view. The should-receive hook can refuse a press.
class GestureRecognizer : public QObject
{
    Q_OBJECT
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    Q_ENUM(State)

    // Answers false to let the press pass unseen. `receiver` is the widget
    // under the pointer, `location` is in the view's coordinates.
    using ShouldReceiveTouch = std::function<bool(QWidget *receiver, const QPointF &location)>;

    explicit GestureRecognizer(QWidget *view);
    ~GestureRecognizer() override;

    QWidget *view() const;
    State state() const;
    bool isEnabled() const;
    void setEnabled(bool enabled);
    void setShouldReceiveTouch(ShouldReceiveTouch hook);

    QPointF locationInView() const;
    QPointF locationInWindow() const;
    // The widget the current press landed on.
    QWidget *touchedWidget() const;

Q_SIGNALS:
    // The recogniser's action: every state change.
    void stateChanged(ZantoPlatform::GestureRecognizer::State state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Return true to swallow the event.
    virtual bool pressed(QMouseEvent *event) = 0;
    virtual bool moved(QMouseEvent *event) = 0;
    virtual bool released(QMouseEvent *event) = 0;
    // Tracking ended without a release (the view went away).
    virtual void reset();

    void setState(State state);
    void updateLocation(QMouseEvent *event);
    bool isTracking() const { return m_tracking; }
    void stopTracking() { m_tracking = false; }
    // Ends the press on the widget under the pointer, as the platform
    // cancels touches in a view once a gesture took them.
    void cancelTouchedWidget(QMouseEvent *event);

    // This recogniser took the touch (a long press began): the recognisers
    // that yield to it (taps) stop following the touch and fail.
    void takeTouch();
    // Whether another recogniser following this touch takes it, at the
    // latest with `release` (a hold shown only by the events' timestamps
    // is seen here before that recogniser had the release).
    bool touchTakenByOtherAt(const QMouseEvent *release) const;
    // Overridden by recognisers that take a touch when they began.
    virtual bool takesTouchAt(const QMouseEvent *release) const;
    // Overridden by recognisers that fail once another took the touch.
    virtual bool yieldsToTakenTouch() const;
    // `event`'s place in the view's coordinates.
    QPointF locationOf(const QMouseEvent *event) const;

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_touched;
    State m_state = State::Possible;
    bool m_enabled = true;
    bool m_tracking = false;
    bool m_cancelling = false;
    ShouldReceiveTouch m_hook;
    QPointF m_locationInView;
    QPointF m_locationInWindow;
    const QEvent *m_lastEvent = nullptr;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
};

} // namespace ZantoPlatform
