/*
 * Draws a rounded ring as a separate overlay widget. It stays hidden until it is shown and never
 * takes the mouse or the focus.
 */
#include "Platform/UIKit/internal/FocusFrame.h"

#include <QtGui/QPainter>

namespace ZantoPlatform {

FocusFrame::FocusFrame(QWidget *parent)
    : QWidget(parent)
{
    // Mouse events fall through to the row underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x7a, 0xf0), 2));
    p.setBrush(Qt::NoBrush);
    // The rectangle is inset by 1 so the 2-pixel pen, centred on the path, stays inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

} // namespace ZantoPlatform
