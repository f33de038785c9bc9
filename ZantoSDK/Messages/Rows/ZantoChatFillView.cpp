/*
 * Paints the widget's whole area in one colour, or an antialiased borderless ellipse filling it
 * when round; an invalid or fully transparent colour paints nothing.
 */
#include "Messages/Rows/ZantoChatFillView.h"

#include <QtGui/QPainter>

ZantoChatFillView::ZantoChatFillView(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
}

void ZantoChatFillView::setColor(const QColor &color)
{
    // Setting the same colour again schedules no repaint; setRound repaints on every call.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ZantoChatFillView::setRound(bool round)
{
    m_round = round;
    update();
}

void ZantoChatFillView::paintEvent(QPaintEvent *)
{
    if (!m_color.isValid() || m_color.alpha() == 0)
        return;
    QPainter painter(this);
    if (m_round) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
        return;
    }
    painter.fillRect(rect(), m_color);
}
