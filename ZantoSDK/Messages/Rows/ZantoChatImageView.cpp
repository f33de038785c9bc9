/*
 * Draws the view's image aspect-filled and centred inside a clip path with its own radius at each
 * corner, over a light placeholder fill that shows alone while no image is set. setCornerRadii
 * stores the radii and repaints; paintEvent rebuilds the path on every paint.
 */
#include "Messages/Rows/ZantoChatImageView.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

// Builds the outline clockwise from the top edge; a corner with radius 0 gets no arc, so its two
// lines meet square.
QPainterPath roundedPath(const QRectF &r, const double radii[4])
{
    // The radii come in the order setCornerRadii stores them: top-left, top-right, bottom-left,
    // bottom-right.
    const double tl = radii[0], tr = radii[1], bl = radii[2], br = radii[3];
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

ZantoChatImageView::ZantoChatImageView(QWidget *parent)
    : ZantoPlatform::ImageView(parent)
{
    setContentMode(ContentMode::ScaleAspectFill);
    // A message's or a quote's picture opens the viewer when tapped.
    setUserInteractionEnabled(true);
}

void ZantoChatImageView::setCornerRadii(double topLeft, double topRight, double bottomLeft, double bottomRight)
{
    m_radii[0] = topLeft;
    m_radii[1] = topRight;
    m_radii[2] = bottomLeft;
    m_radii[3] = bottomRight;
    update();
}

void ZantoChatImageView::paintEvent(QPaintEvent *)
{
    const QImage shown = image();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    painter.setClipPath(roundedPath(bounds, m_radii));
    // A picture still loading shows a quiet placeholder, not a hole.
    painter.fillRect(bounds, QColor(0xe9, 0xeb, 0xef));
    if (shown.isNull())
        return;
    const QSizeF size = shown.deviceIndependentSize();
    if (size.isEmpty())
        return;
    // Aspect fill: cover the frame, crop what overflows.
    const double scale = std::max(bounds.width() / size.width(), bounds.height() / size.height());
    // The larger ratio makes the image cover both sides: a 200x100 image in a 100x100 frame scales
    // by 1, is drawn at x -50 and loses 50 on each side to the clip.
    const QSizeF drawn = size * scale;
    const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.drawImage(target, shown);
}
