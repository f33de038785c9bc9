#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>

class QTimer;

namespace ZantoPlatform {

class ScrollView;

// The pull past the top (or the bottom) of a scroll view that a touch
// screen shows as a bounce: a wheel turned on at the edge, or a drag of the
// content at the edge, adds up a pull distance in points. pulling reports it
// while it grows or shrinks; released reports the final distance when the
// drag ends or the wheel rests for 200 ms. Pull-to-refresh builds on it.
class OverscrollPullTracker : public QObject
{
    Q_OBJECT
public:
    enum class Edge { Top, Bottom };

    OverscrollPullTracker(ScrollView *scrollView, Edge edge);

    Edge edge() const;
    double distance() const;
    bool isPulling() const;

    // Drag pulls move the content at half the pointer's speed.
    static constexpr double dragResistance = 0.5;
    static constexpr int wheelRestMs = 200;

Q_SIGNALS:
    void pulling(double distance);
    void released(double distance);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool atEdge() const;
    void setDistance(double distance);
    void finish();

    QPointer<ScrollView> m_scroll;
    Edge m_edge;
    double m_distance = 0;
    bool m_dragging = false;
    bool m_wheel = false;
    QPointF m_dragStart;
    double m_dragBase = 0;
    QTimer *m_wheelRest;
};

} // namespace ZantoPlatform
