#pragma once

#include <QtWidgets/QAbstractButton>

// The back item of Dorvik's own screens, measured like the component's: a
// 30-point square in the bar's left item slot with the arrow where the
// component draws its own, so that a tap anywhere on it goes back (the bar's
// plain back arrow took taps only over its first 20 points). A Tab stop that
// Return, Enter or Space presses, ringed while it has the focus.
class BackBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BackBarButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
