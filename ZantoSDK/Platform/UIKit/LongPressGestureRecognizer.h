#pragma once

#include "Platform/UIKit/GestureRecognizer.h"

class QTimer;

namespace ZantoPlatform {

// Recognises a press held for minimumPressDuration without moving more
// than allowableMovement: Began when the time is up (by the clock, or by the
// events' timestamps when they show the hold first), Ended on release. Once
// it began it has the touch: the taps following it fail.
class LongPressGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit LongPressGestureRecognizer(QWidget *view);

    double minimumPressDuration() const;
    void setMinimumPressDuration(double seconds);
    double allowableMovement() const;
    void setAllowableMovement(double points);

Q_SIGNALS:
    void began(const QPointF &locationInView);
    void ended(const QPointF &locationInView);

protected:
    bool pressed(QMouseEvent *event) override;
    bool moved(QMouseEvent *event) override;
    bool released(QMouseEvent *event) override;
    void reset() override;
    bool takesTouchAt(const QMouseEvent *release) const override;

private:
    void fire();
    void begin();
    bool heldLongEnough(const QMouseEvent *event) const;

    double m_duration = 0.5;
    double m_movement = 10;
    QPointF m_start;
    QTimer *m_timer;
    bool m_began = false;
    quint64 m_pressTimestamp = 0;
};

} // namespace ZantoPlatform
