/*
 * Paints a back button: a chevron and then the trimmed title, elided to fit, in a tint colour that
 * dims while pressed. The size hint comes from the chevron and the title width, capped at
 * kMaxTitleWidth. Keys go first to KeyboardFocus, and QAbstractButton handles any key it declines.
 */
#include "Platform/UIKit/internal/SystemBackButton.h"

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/internal/KeyboardFocus.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace ZantoPlatform {

namespace {
constexpr int kChevronWidth = 13;
constexpr int kMaxTitleWidth = 90;
} // namespace

SystemBackButton::SystemBackButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFont(systemFont(17));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only; clicking does not take focus.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("返回"));
}

void SystemBackButton::setTint(const QColor &color)
{
    // An invalid colour resets the tint to the same default as m_tint's initializer.
    m_tint = color.isValid() ? color : QColor(0x00, 0x7a, 0xff);
    update();
}

void SystemBackButton::keyPressEvent(QKeyEvent *event)
{
    if (!KeyboardFocus::clickOnActivationKey(this, event))
        QAbstractButton::keyPressEvent(event);
}

QSize SystemBackButton::sizeHint() const
{
    const QString t = text().trimmed();
    // Example: a title advance of 120 caps at 90, plus 6 gives 96, so the hint is 13 + 8 + 96 =
    // 117 by 44. An empty title gives 21 by 44.
    const int textWidth = t.isEmpty() ? 0 : std::min(kMaxTitleWidth, fontMetrics().horizontalAdvance(t)) + 6;
    return QSize(kChevronWidth + 8 + textWidth, 44);
}

void SystemBackButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = m_tint;
    // While pressed, the chevron and title are drawn at 40% alpha.
    if (isDown())
        c.setAlphaF(0.4f);
    QPen pen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double cy = height() / 2.0;
    QPainterPath chevron;
    // The chevron points left: two strokes meet at x = 4 on the vertical centre, each rising or
    // falling 10 px over three quarters of kChevronWidth.
    chevron.moveTo(4 + kChevronWidth * 0.75, cy - 10);
    chevron.lineTo(4, cy);
    chevron.lineTo(4 + kChevronWidth * 0.75, cy + 10);
    p.drawPath(chevron);
    const QString t = text().trimmed();
    if (!t.isEmpty()) {
        p.setFont(font());
        // The text starts after the chevron and the same 8 px gap that sizeHint counts.
        const QRect textRect(kChevronWidth + 8, 0, width() - kChevronWidth - 8, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(t, Qt::ElideRight, textRect.width()));
    }
    // Drawn last, so the focus ring lies over the chevron and the title.
    KeyboardFocus::paintFocusRing(&p, this, QRectF(rect()), 6);
}

} // namespace ZantoPlatform
