#include "Messages/Rows/ZantoChatBubbleView.h"

#include "Platform/UIKit/BundleImage.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/qdrawutil.h>

namespace {

constexpr int kCap = 15;

// A few bubble images serve every row: converted once per name and scale.
// The pixmap's ratio is 1 so that its rectangle is in pixels.
QPixmap bubblePixmap(const QString &name, double *scale)
{
    static QHash<QString, std::pair<QPixmap, double>> pixmaps;
    auto it = pixmaps.find(name);
    if (it == pixmaps.end()) {
        const QImage image = ZantoPlatform::BundleImage::named(name);
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(1.0);
        it = pixmaps.insert(name, {pixmap, image.isNull() ? 1.0 : image.devicePixelRatio()});
    }
    *scale = it->second;
    return it->first;
}

} // namespace

ZantoChatBubbleView::ZantoChatBubbleView(QWidget *parent)
    : QWidget(parent)
{
}

void ZantoChatBubbleView::setImageName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_pixmap = name.isEmpty() ? QPixmap() : bubblePixmap(name, &m_scale);
    update();
}

void ZantoChatBubbleView::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source margins in pixels, target margins in points.
    const int cap = int(kCap * m_scale);
    qDrawBorderPixmap(&painter, rect(), QMargins(kCap, kCap, kCap, kCap), m_pixmap, m_pixmap.rect(),
                      QMargins(cap, cap, cap, cap), QTileRules(Qt::StretchTile));
}
