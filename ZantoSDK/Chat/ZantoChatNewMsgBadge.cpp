/*
 * Paints a blue round bubble with a downward tail, a count in its upper part and a chevron below,
 * and turns a left-button press followed by a release inside its bounds into a call of tapBlock
 * when one is set. setText() repaints only when the text changes. m_pressed links the press and
 * release handlers.
 */
#include "Chat/ZantoChatNewMsgBadge.h"

#include "Platform/UIKit/Font.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

ZantoChatNewMsgBadge::ZantoChatNewMsgBadge(QWidget *parent)
    : QWidget(parent)
{
    // Everything outside the painted bubble stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void ZantoChatNewMsgBadge::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void ZantoChatNewMsgBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // A round bubble with its tail pointing down, as the bundle's art.
    const double side = std::min(r.width(), r.height() - 3);
    // The side is the smaller of the width and the height less 3 points, leaving room for the tail
    // below; e.g. a 40x44 widget gets side 40, and the disc itself is 39 across.
    const QRectF disc(r.center().x() - side / 2, 0.5, side - 1, side - 1);
    QPainterPath bubble;
    bubble.addEllipse(disc);
    QPainterPath tail;
    tail.moveTo(disc.center().x() - 5, disc.bottom() - 3);
    tail.lineTo(disc.center().x(), r.bottom() - 0.5);
    tail.lineTo(disc.center().x() + 5, disc.bottom() - 3);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0xab, 0xfe));
    // Uniting the paths fills the overlap once, so no seam shows between the disc and the tail.
    p.drawPath(bubble.united(tail));

    // The count above, a small chevron below it.
    p.setPen(Qt::white);
    // Texts longer than two characters drop from 14 to 11 points to fit inside the disc.
    QFont font = ZantoPlatform::systemFont(m_text.size() > 2 ? 11 : 14);
    font.setBold(true);
    p.setFont(font);
    // The text box covers the upper 55% of the disc with bottom alignment; the chevron sits lower,
    // centred at 74% of the disc's height.
    const QRectF textRect(disc.left(), disc.top() + 3, disc.width(), disc.height() * 0.55);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignBottom, m_text);
    QPen chevron(Qt::white, 1.5);
    chevron.setCapStyle(Qt::RoundCap);
    chevron.setJoinStyle(Qt::RoundJoin);
    p.setPen(chevron);
    const double cx = disc.center().x();
    const double cy = disc.top() + disc.height() * 0.74;
    p.drawPolyline(QPolygonF{QPointF(cx - 4, cy - 2), QPointF(cx, cy + 2), QPointF(cx + 4, cy - 2)});
}

void ZantoChatNewMsgBadge::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a tap; any other button clears a pending one.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ZantoChatNewMsgBadge::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the badge, with another button, or without an armed press is not a tap.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // An empty tapBlock makes a tap do nothing.
    if (tapped && tapBlock)
        tapBlock();
}
