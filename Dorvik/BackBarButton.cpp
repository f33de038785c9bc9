/*
 * Draws a back chevron in a 30-point square button, fading it while pressed and ringing it while
 * focused. Plain Return or Enter also clicks it, alongside the base class's Space.
 */
#include "BackBarButton.h"

#include "AppDelegate.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::StringLiterals;

namespace {
constexpr int kSide = 30;
// The arrow's point and size inside the square, as the component's icon.
constexpr double kTipX = 9;
constexpr double kArmWidth = 8;
constexpr double kArmHeight = 8;
} // namespace

BackBarButton::BackBarButton(QWidget *parent) : QAbstractButton(parent)
{
    resize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"返回"_s);
}

QSize BackBarButton::sizeHint() const
{
    return QSize(kSide, kSide);
}

void BackBarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = AppDelegate::colorWithString(u"#333333"_s);
    // While pressed, the stroke drops to 40% opacity.
    if (isDown())
        c.setAlphaF(0.4f);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cy = height() / 2.0;
    QPainterPath arrow;
    // In a 30-high button cy is 15, so the chevron runs from (17, 7) to its tip at (9, 15) and
    // back to (17, 23).
    arrow.moveTo(kTipX + kArmWidth, cy - kArmHeight);
    arrow.lineTo(kTipX, cy);
    arrow.lineTo(kTipX + kArmWidth, cy + kArmHeight);
    p.drawPath(arrow);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x20, 0x7a, 0xf0), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void BackBarButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter counts as plain; auto-repeat is swallowed, so holding the key clicks once.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
