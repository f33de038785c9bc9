/*
 * Draws a pill-shaped badge that centres itself on a point of its parent. Every change to the
 * value, the dot mode or the centre goes through relayout(), which resizes the badge to
 * sizeHint(), moves it, shows it only when there is something to show, and raises it above its
 * siblings. Colour changes only repaint it. The badge ignores mouse events, so clicks pass through
 * to the view beneath.
 */
#include "Platform/UIKit/BadgeView.h"

#include "Platform/UIKit/Font.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace ZantoPlatform {

namespace {
constexpr double kHeight = 18;
constexpr double kDot = 9;
constexpr double kPadding = 5;
} // namespace

BadgeView::BadgeView(QWidget *parent)
    : QWidget(parent)
{
    // Clicks fall through to the view underneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(systemFont(12));
    setVisible(false);
}

QString BadgeView::badgeValue() const { return m_value; }

void BadgeView::setBadgeValue(const QString &value)
{
    m_value = value;
    relayout();
}

void BadgeView::setCount(qint64 count)
{
    // For example, 0 or -3 gives an empty value (hidden), 7 gives "7", and 150 gives "99+".
    setBadgeValue(count < 1 ? QString() : count >= 100 ? QStringLiteral("99+") : QString::number(count));
}

bool BadgeView::isDotMode() const { return m_dot; }

void BadgeView::setDotMode(bool dot)
{
    m_dot = dot;
    relayout();
}

QPointF BadgeView::badgeCenter() const { return m_center; }

void BadgeView::setBadgeCenter(const QPointF &center)
{
    m_center = center;
    relayout();
}

QColor BadgeView::badgeColor() const { return m_color; }

void BadgeView::setBadgeColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor BadgeView::textColor() const { return m_textColor; }

void BadgeView::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

QSize BadgeView::sizeHint() const
{
    if (m_dot)
        return QSize(int(kDot), int(kDot));
    const double text = QFontMetricsF(font()).horizontalAdvance(m_value);
    // The width is the text advance plus 5 of padding on each side, never narrower than the
    // 18-pixel height, so one digit makes a circle. A 20-pixel text gives a 30×18 badge.
    return QSize(int(std::ceil(std::max(kHeight, text + 2 * kPadding))), int(kHeight));
}

void BadgeView::relayout()
{
    const QSize s = sizeHint();
    // The badge is centred on m_center: a 30×18 badge at centre (100, 10) gets its top-left at
    // (85, 1).
    setGeometry(int(std::lround(m_center.x() - s.width() / 2.0)), int(std::lround(m_center.y() - s.height() / 2.0)),
                s.width(), s.height());
    setVisible(m_dot || !m_value.isEmpty());
    // Raising keeps the badge above siblings that were added after it.
    if (isVisible())
        raise();
    update();
}

void BadgeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    const QRectF r = rect();
    // A radius of half the height rounds the ends fully: a pill, or a circle for the 9×9 dot.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (m_dot)
        return;
    p.setPen(m_textColor);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, m_value);
}

} // namespace ZantoPlatform
