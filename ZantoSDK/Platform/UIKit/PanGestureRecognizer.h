#pragma once

#include "Platform/UIKit/GestureRecognizer.h"

#include <QtCore/QList>

namespace ZantoPlatform {

// Recognises a drag: Began once the pointer moved beyond the drag distance
// (optionally only when mostly horizontal), Changed on every move, Ended on
// release. Once it began it takes the pointer: the widget under the press
// gets no further moves and its press is cancelled. Translation and velocity
// are in the window's coordinates, from the point where the drag began.
class PanGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit PanGestureRecognizer(QWidget *view);

    // When set, a drag that starts mostly vertically fails (leaving the
    // pointer to scrolling content).
    bool beginsOnlyHorizontally() const;
    void setBeginsOnlyHorizontally(bool horizontal);

    QPointF translation() const;
    // Points per second over the last 100 ms.
    QPointF velocity() const;
    QPointF startLocationInWindow() const;

protected:
    bool pressed(QMouseEvent *event) override;
    bool moved(QMouseEvent *event) override;
    bool released(QMouseEvent *event) override;
    void reset() override;

private:
    struct Sample
    {
        quint64 ms;
        QPointF pos;
    };
    void addSample(QMouseEvent *event);

    bool m_horizontalOnly = false;
    bool m_began = false;
    bool m_failed = false;
    QPointF m_pressWindow;
    QPointF m_startWindow;
    QList<Sample> m_samples;
};

} // namespace ZantoPlatform
