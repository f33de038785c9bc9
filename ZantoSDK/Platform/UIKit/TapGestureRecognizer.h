#pragma once

#include "Platform/UIKit/GestureRecognizer.h"

#include <QtCore/QElapsedTimer>

namespace ZantoPlatform {

// Recognises a tap (press and release without moving away); with two taps
// required, two taps in quick succession. A touch that another recogniser
// took (a long press that began) is no tap, whatever the order in which
// the recognisers see its release.
class TapGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit TapGestureRecognizer(QWidget *view);

    int numberOfTapsRequired() const;
    void setNumberOfTapsRequired(int taps);

Q_SIGNALS:
    void tapped(const QPointF &locationInView);

protected:
    bool pressed(QMouseEvent *event) override;
    bool moved(QMouseEvent *event) override;
    bool released(QMouseEvent *event) override;
    void reset() override;
    bool yieldsToTakenTouch() const override;

private:
    int m_required = 1;
    int m_count = 0;
    QPointF m_start;
    bool m_failed = false;
    QElapsedTimer m_sinceLast;
};

} // namespace ZantoPlatform
