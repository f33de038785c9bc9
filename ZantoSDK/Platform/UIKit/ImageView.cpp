/*
 * Paints a still image, or the current frame of an animation, into the widget's rect according to
 * the content mode, under an optional rounded clip and background fill. Setters store their value
 * and schedule a repaint, and paintEvent reads all of that state at once. Animation runs on a
 * timer created on the first start, which steps m_frameIndex and counts frames in m_shown until
 * the repeat count is used up. A frame index of -1 means the still image is shown.
 */
#include "Platform/UIKit/ImageView.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace ZantoPlatform {

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{
    // Starts transparent to mouse events, so clicks reach whatever lies underneath until
    // setUserInteractionEnabled(true) is called.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ImageView::ImageView(const QImage &image, QWidget *parent)
    : ImageView(parent)
{
    setImage(image);
}

QImage ImageView::image() const { return m_image; }

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

ImageView::ContentMode ImageView::contentMode() const { return m_mode; }

void ImageView::setContentMode(ContentMode mode)
{
    m_mode = mode;
    update();
}

double ImageView::cornerRadius() const { return m_radius; }

void ImageView::setCornerRadius(double radius)
{
    // Negative radii clamp to 0, and 0 turns the rounded clip off in paintEvent.
    m_radius = std::max(0.0, radius);
    update();
}

bool ImageView::isUserInteractionEnabled() const
{
    return !testAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageView::setUserInteractionEnabled(bool enabled)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void ImageView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void ImageView::setAnimationImages(const QList<QImage> &frames)
{
    m_frames = frames;
    // An empty list also stops a running animation, so paintEvent falls back to the still image.
    if (frames.isEmpty())
        stopAnimating();
}

QList<QImage> ImageView::animationImages() const { return m_frames; }
void ImageView::setAnimationDuration(double seconds) { m_duration = std::max(0.0, seconds); }
void ImageView::setAnimationRepeatCount(int count) { m_repeat = std::max(0, count); }

void ImageView::startAnimating()
{
    if (m_frames.isEmpty())
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &ImageView::advanceFrame);
    }
    // With no duration set the frames play at 30 per second: 3 frames give a total of 0.1 s and a
    // tick every 33 ms, while 4 frames over 2 s tick every 500 ms. The interval is never below 1
    // ms.
    const double total = m_duration > 0 ? m_duration : m_frames.size() / 30.0;
    m_timer->start(std::max(1, int(total * 1000 / m_frames.size())));
    m_frameIndex = 0;
    // Frame 0 counts as the first frame shown; advanceFrame compares this count with m_repeat
    // times the number of frames.
    m_shown = 1;
    update();
}

void ImageView::stopAnimating()
{
    if (m_timer)
        m_timer->stop();
    m_frameIndex = -1;
    update();
}

bool ImageView::isAnimating() const { return m_timer && m_timer->isActive(); }
int ImageView::currentAnimationFrame() const { return m_frameIndex; }

void ImageView::advanceFrame()
{
    // With m_repeat 2 and 3 frames, the tick after the sixth frame shown stops the animation; with
    // m_repeat 0 this check never stops it.
    if (m_frames.isEmpty() || (m_repeat > 0 && m_shown >= m_repeat * m_frames.size())) {
        stopAnimating();
        return;
    }
    m_frameIndex = (m_frameIndex + 1) % m_frames.size();
    ++m_shown;
    update();
}

QSize ImageView::sizeHint() const
{
    if (m_image.isNull())
        return QSize(0, 0);
    const double dpr = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
    return QSize(int(m_image.width() / dpr), int(m_image.height() / dpr));
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(bounds, m_radius, m_radius);
        p.setClipPath(clip);
    }
    if (m_background.isValid())
        p.fillRect(bounds, m_background);
    // An index out of range, including the -1 left by stopAnimating, paints the still image
    // instead.
    const QImage img = (m_frameIndex >= 0 && m_frameIndex < m_frames.size()) ? m_frames.at(m_frameIndex) : m_image;
    if (img.isNull())
        return;
    // Sizes are in logical pixels, so a 200×200 image with a ratio of 2 is laid out as 100×100.
    const double dpr = img.devicePixelRatio() > 0 ? img.devicePixelRatio() : 1.0;
    const QSizeF size(img.width() / dpr, img.height() / dpr);
    QRectF target = bounds;
    switch (m_mode) {
    case ContentMode::ScaleToFill:
        break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        const QSizeF scaled =
            size.scaled(bounds.size(),
                        m_mode == ContentMode::ScaleAspectFit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        // Centres the scaled size on the bounds; for AspectFill that size overflows, and the extra
        // clip, intersected with any rounded clip, cuts it back to the bounds.
        target = QRectF(QPointF(bounds.center().x() - scaled.width() / 2, bounds.center().y() - scaled.height() / 2),
                        scaled);
        if (m_mode == ContentMode::ScaleAspectFill)
            p.setClipRect(bounds, Qt::IntersectClip);
        break;
    }
    case ContentMode::Center:
        target = QRectF(QPointF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2), size);
        break;
    }
    p.drawImage(target, img);
}

} // namespace ZantoPlatform
