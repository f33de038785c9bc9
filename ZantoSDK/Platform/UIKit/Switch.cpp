/*
 * Draws a checkable button as a rounded track with a round knob at the end that its checked state
 * picks. Only clicked is forwarded to valueChanged, so setOn changes the state without emitting
 * valueChanged. Key presses go to KeyboardFocus first and reach the base class only when it does
 * not take them.
 */
#include "Platform/UIKit/Switch.h"

#include "Platform/UIKit/internal/KeyboardFocus.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

namespace ZantoPlatform {

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    resize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) { Q_EMIT valueChanged(checked); });
}

bool Switch::isOn() const
{
    return isChecked();
}

// The animated flag is ignored; the state changes at once.
void Switch::setOn(bool on, bool)
{
    setChecked(on);
}

QColor Switch::onTintColor() const
{
    return m_onTint;
}

void Switch::setOnTintColor(const QColor &color)
{
    m_onTint = color;
    update();
}

void Switch::keyPressEvent(QKeyEvent *event)
{
    if (!KeyboardFocus::clickOnActivationKey(this, event))
        QAbstractButton::keyPressEvent(event);
}

QSize Switch::sizeHint() const
{
    return QSize(51, 31);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double r = track.height() / 2;
    QColor trackColor = isChecked() ? m_onTint : QColor(0xe9, 0xe9, 0xea);
    if (!isEnabled())
        trackColor.setAlphaF(0.5f);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, r, r);
    // At the default 51 by 31 size, the track is 49 by 29 and the knob is 25 across, with 2 pixels
    // of track around it.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    KeyboardFocus::paintFocusRing(&p, this, QRectF(rect()), r + 1);
}

} // namespace ZantoPlatform
