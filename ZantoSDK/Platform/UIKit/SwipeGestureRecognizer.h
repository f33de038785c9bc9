#pragma once

#include "Platform/UIKit/GestureRecognizer.h"

namespace ZantoPlatform {

// Recognises a quick stroke in one of the allowed directions: the pointer
// travels at least minimumDistance, mostly along that direction, within
// maximumDuration (measured with the events' timestamps). Reports once, on
// release. Other presses pass on untouched.
class SwipeGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    enum Direction { Right = 1, Left = 2, Up = 4, Down = 8 };
    Q_DECLARE_FLAGS(Directions, Direction)
    Q_FLAG(Directions)

    explicit SwipeGestureRecognizer(QWidget *view, Directions directions = Right);

    Directions direction() const;
    void setDirection(Directions directions);
    double minimumDistance() const;
    void setMinimumDistance(double points);
    int maximumDuration() const;
    void setMaximumDuration(int ms);

Q_SIGNALS:
    void swiped(ZantoPlatform::SwipeGestureRecognizer::Direction direction);

protected:
    bool pressed(QMouseEvent *event) override;
    bool moved(QMouseEvent *event) override;
    bool released(QMouseEvent *event) override;

private:
    Directions m_directions;
    double m_minimumDistance = 50;
    int m_maximumDuration = 600;
    QPointF m_start;
    quint64 m_startMs = 0;
};

} // namespace ZantoPlatform

Q_DECLARE_OPERATORS_FOR_FLAGS(ZantoPlatform::SwipeGestureRecognizer::Directions)
