/*
 * Makes a copy of a picture in which the pixels past a fraction are grayed or cleared. The source
 * is copied into a premultiplied ARGB bitmap of the same size. One band of that bitmap is then
 * rewritten in place.
 */
#include "Widgets/ZantoImageGrayscale.h"

#include <QtGui/QPainter>

#include <algorithm>

QImage partialImageWithPercentage(const QImage &image, float percentage, bool vertical, bool grayscaleRest)
{
    if (image.isNull())
        return QImage();
    const int w = image.width();
    const int h = image.height();
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        QImage source = image;
        // With ratio 1 the source draws at its pixel size and fills the bitmap exactly; the
        // source's ratio is put back on the result at the end.
        source.setDevicePixelRatio(1.0);
        painter.drawImage(0, 0, source);
    }
    const float p = std::clamp(percentage, 0.0f, 1.0f);
    const auto change = [grayscaleRest](QRgb *pixel) {
        if (!grayscaleRest) {
            *pixel = 0;
            return;
        }
        const QRgb c = *pixel;
        const int level = int(0.3 * qBlue(c) + 0.59 * qGreen(c) + 0.11 * qRed(c));
        *pixel = qRgba(level, level, level, qAlpha(c));
    };
    if (vertical) {
        // The changed rows are counted from the top, so the bottom fraction keeps its colour. For
        // example, p 0.25 on 100 rows changes rows 0 to 74.
        const int rows = int((1.0f - p) * float(h));
        for (int y = 0; y < std::min(rows, h); ++y) {
            auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
            for (int x = 0; x < w; ++x)
                change(line + x);
        }
    } else {
        // Columns from here to the right change: p 0.4 on 50 columns keeps columns 0 to 19 in
        // colour.
        const int from = int(p * float(w));
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
            for (int x = std::max(0, from); x < w; ++x)
                change(line + x);
        }
    }
    bitmap.setDevicePixelRatio(image.devicePixelRatio());
    return bitmap;
}
