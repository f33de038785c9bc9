/*
 * Paints a circular download indicator: setProgress stores a fraction and schedules a repaint, and
 * paintEvent draws a translucent disc, a filled sector from the top, two round caps and then
 * clears the centre. The tint getters fall back to their defaults whenever the stored colour is
 * invalid, so setting an invalid QColor restores the default.
 */
#include "Widgets/QxPhotoProgressView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

QxPhotoProgressView::QxPhotoProgressView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Purely decorative: clicks pass through to the page beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QxPhotoProgressView::setProgress(float progress)
{
    m_progress = progress;
    update();
}

QColor QxPhotoProgressView::trackTintColor()
{
    if (!m_track.isValid())
        m_track = QColor(0, 0, 0, int(0.7 * 255));
    return m_track;
}

QColor QxPhotoProgressView::progressTintColor()
{
    if (!m_tint.isValid())
        m_tint = Qt::white;
    return m_tint;
}

void QxPhotoProgressView::paintEvent(QPaintEvent *)
{
    // Drawn on its own layer so that the clear centre punches through the
    // ring only, not the page below.
    const double w = width();
    const double h = height();
    QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(h / 2, w / 2);
        const double r = std::min(w, h) / 2;
        const double d = 0.3 * r;
        // Progress is clamped to 0..1 and mapped to degrees with the top at -90; e.g. 0.25 gives
        // about 0 radians, the three o'clock position.
        const double a = (double(std::clamp(m_progress, 0.0f, 1.0f)) * 359.9 - 90) * M_PI / 180.0;

        p.setPen(Qt::NoPen);
        p.setBrush(trackTintColor());
        p.drawEllipse(c, r, r);

        // Sector from the top, clockwise on screen, to `a`.
        p.setBrush(progressTintColor());
        QPainterPath sector;
        sector.moveTo(c);
        const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
        const double sweep = (a + M_PI / 2) * 180.0 / M_PI; // degrees from the top
        sector.arcTo(circle, 90, -sweep);
        sector.closeSubpath();
        p.drawPath(sector);

        // The band runs from 0.7r to r, so caps of diameter 0.3r centred at 0.85r round off its
        // start at the top and its end at `a`.
        p.drawEllipse(QRectF(c.x() - d / 2, 0, d, d));
        const QPointF end(r * (1 + 0.85 * std::cos(a)), r * (1 + 0.85 * std::sin(a)));
        p.drawEllipse(QRectF(end.x() - d / 2, end.y() - d / 2, d, d));

        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(c, 0.7 * r, 0.7 * r);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), layer);
}
