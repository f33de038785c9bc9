#include "BackBarButton.h"

#include "AppDelegate.h"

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
    setFocusPolicy(Qt::NoFocus);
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
    if (isDown())
        c.setAlphaF(0.4f);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cy = height() / 2.0;
    QPainterPath arrow;
    arrow.moveTo(kTipX + kArmWidth, cy - kArmHeight);
    arrow.lineTo(kTipX, cy);
    arrow.lineTo(kTipX + kArmWidth, cy + kArmHeight);
    p.drawPath(arrow);
}
