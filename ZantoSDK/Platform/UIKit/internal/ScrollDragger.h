#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPointF>

class QEvent;
class QMouseEvent;
class QTimer;
class QVariantAnimation;
class QWidget;

namespace ZantoPlatform {

class ScrollView;

// Scrolling a scroll view by dragging its content with the pointer, as a
// touch screen does: a press anywhere in the viewport (on a row, a label, a
// button) becomes a drag once it moved beyond the drag distance along an axis
// the view can scroll; the pressed widget's press is then cancelled. On
// release the content keeps moving with the pointer's speed and slows down
// (kinetic flick), or snaps to a page when paging is on. Speeds come from
// the events' timestamps. A press during the flick stops it.
class ScrollDragger : public QObject
{
public:
    explicit ScrollDragger(ScrollView *view);
    ~ScrollDragger() override;

    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const;
    void stop();

    // Speed kept per millisecond of flight, and the slowest flick kept alive.
    static constexpr double decelerationPerMs = 0.998;
    static constexpr double minimumFlickSpeed = 40; // points per second

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Sample
    {
        quint64 ms;
        QPointF pos;
    };
    bool pressed(QMouseEvent *event, QWidget *receiver);
    bool moved(QMouseEvent *event);
    bool released(QMouseEvent *event);
    void cancelPressedWidget(QMouseEvent *event);
    QPointF velocity() const; // points per second, in content direction
    void decelerate();
    void snapToPage(const QPointF &velocity);
    void endDeceleration();
    QPointF clampOffset(const QPointF &offset) const;

    QPointer<ScrollView> m_view;
    QPointer<QWidget> m_pressedWidget;
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_cancelling = false;
    bool m_swallowPress = false;
    QPointF m_pressGlobal;
    QPointF m_beginGlobal;
    QPointF m_beginOffset;
    QList<Sample> m_samples;
    QPointF m_flickVelocity;
    QElapsedTimer m_flickClock;
    QTimer *m_flickTimer;
    QPointer<QVariantAnimation> m_snap;
    const QEvent *m_lastEvent = nullptr;
    int m_lastType = 0;
    quint64 m_lastTimestamp = 0;
};

} // namespace ZantoPlatform
