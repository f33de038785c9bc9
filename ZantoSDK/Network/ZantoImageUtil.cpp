/*
 * Scales, fits, encodes, saves and turns pictures, all as QImage. Sizes are in points: the helpers
 * cut a picture's device-independent size to whole numbers, and drawInRect draws a source into a
 * new transparent image sized in points times the source's pixel ratio. The compress overloads
 * only pick target sizes and call drawInRect or crop. compressImageQuality encodes through
 * jpegData, lowering quality until the bytes fit kMaxJpegBytes, and saveImage writes that result
 * only inside the user's directory.
 */
#include "Network/ZantoImageUtil.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Platform/DataRoot.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Whole-number points of a picture.
int pointWidth(const QImage &image)
{
    // int() truncates, so 100.6 points count as 100.
    return int(image.deviceIndependentSize().width());
}

int pointHeight(const QImage &image)
{
    return int(image.deviceIndependentSize().height());
}

QImage cropped(const QImage &image, int width, int height)
{
    QImage part = image.copy(QRect(0, 0, width, height));
    // Ratio 1 makes the crop's point size equal its pixel size.
    part.setDevicePixelRatio(1.0);
    return part;
}

} // namespace

QImage ZantoImageUtil::drawInRect(const QImage &image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return QImage();
    const qreal scale = image.devicePixelRatio();
    // Example: 50 x 20 points at ratio 2 gives 100 x 40 pixels; qMax keeps at least one pixel when
    // rounding gives 0 (1 point at ratio 0.4).
    QImage out(qMax(1, int(std::lround(width * scale))), qMax(1, int(std::lround(height * scale))),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    // A new QImage's memory is uninitialised, so it is cleared first; transparent parts of the
    // source stay transparent.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painter works in points because of the pixel ratio; the source is stretched to the rect,
    // so its aspect ratio is not kept.
    p.drawImage(QRectF(0, 0, width, height), image);
    p.end();
    return out;
}

QImage ZantoImageUtil::compress(const QImage &image, int newWidth)
{
    const int w = pointWidth(image);
    const int h = pointHeight(image);
    // w <= 0 guards the division; example: 800 x 600 with newWidth 400 gives 400 x 300.
    if (w <= 0 || w <= newWidth)
        return image;
    return drawInRect(image, newWidth, int(qint64(h) * newWidth / w));
}

QImage ZantoImageUtil::compress(const QImage &image, int newWidth, int newHeight)
{
    const int w = pointWidth(image);
    const int h = pointHeight(image);
    if (w <= 0 || h <= 0 || newWidth <= 0 || newHeight <= 0)
        return image;
    if (w <= newWidth && h <= newHeight)
        return image;

    const double ratio = double(h) / double(w);
    // Example in a 300 x 300 box: 200 x 1000 has ratio 5, w3 = 100, so it is scaled to 100 x 500
    // and its top 100 x 300 kept; 100 x 500 already has w3 >= w and is cropped to 100 x 300
    // unscaled.
    if (ratio > 3) {
        const int w3 = newWidth / 3;
        if (w3 >= w)
            return cropped(image, w, newHeight);
        const QImage scaled = drawInRect(image, w3, int(qint64(w3) * h / w));
        return cropped(scaled, w3, newHeight);
    }
    // Example in a 300 x 300 box: 1000 x 200 has h3 = 100, is scaled to 500 x 100 and its left 300
    // x 100 kept.
    if (ratio < 1.0 / 3.0) {
        const int h3 = newHeight / 3;
        if (h3 >= h)
            return cropped(image, newWidth, h);
        const QImage scaled = drawInRect(image, int(qint64(h3) * w / h), h3);
        return cropped(scaled, newWidth, h3);
    }

    const bool wide = w > newWidth;
    const bool high = h > newHeight;
    // Example in a 400 x 300 box: 1000 x 900 gives quotients 2 and 3, so the height fits, giving
    // 333 x 300; 800 x 700 ties at 2 and 2, giving 400 x 350.
    if (wide && high) {
        // The truncated quotients decide; on a tie the width wins, so the
        // height may end above the box.
        if (w / newWidth >= h / newHeight)
            return drawInRect(image, newWidth, int(qint64(h) * newWidth / w));
        return drawInRect(image, int(qint64(w) * newHeight / h), newHeight);
    }
    // Only one side is over the box here; that side is fitted and the other scaled with it.
    if (wide)
        return drawInRect(image, newWidth, int(qint64(h) * newWidth / w));
    return drawInRect(image, int(qint64(w) * newHeight / h), newHeight);
}

QImage ZantoImageUtil::imageWithPath(const QString &path)
{
    const QString absolute = ZantoFileUtil::getAbsolutePath(path);
    if (absolute.isEmpty() || !QFileInfo(absolute).isFile())
        return QImage();
    // Stored paths may come from message bodies: only the user's own files.
    if (!ZantoFileUtil::isInsideUserDir(absolute)) {
        ZLOG_WARN(u"picture %1 is not in the current user's directory; not read"_s.arg(absolute));
        return QImage();
    }
    return QImage(absolute);
}

QByteArray ZantoImageUtil::jpegData(const QImage &image, double quality)
{
    if (image.isNull())
        return QByteArray();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality 0.7 becomes 70; a value a hair below zero from the falling steps rounds and clamps
    // to 0.
    writer.setQuality(qBound(0, int(std::lround(quality * 100.0)), 100));
    // JPEG has no alpha: transparent parts become white, not black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDevicePixelRatio(image.devicePixelRatio());
    // The white background is drawn first, then the source over it, so alpha blends onto white
    // before encoding.
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    if (!writer.write(flat))
        return QByteArray();
    return data;
}

QByteArray ZantoImageUtil::compressImageQuality(const QImage &image)
{
    double quality = 0.7;
    QByteArray data = jpegData(image, quality);
    ZLOG_DEBUG(u"原图大小:%1kb"_s.arg(double(data.size()) / 1024.0, 0, 'f', 2));
    while (data.size() > kMaxJpegBytes) {
        // `last` is taken before the step, so one more encoding follows once quality reaches about
        // 0.1; the repeated subtraction leaves it just below 0.1, so the final step lands just
        // under zero, encoded as 0, after at most eight encodings.
        const bool last = !(quality > 0.1);
        quality -= 0.1;
        data = jpegData(image, quality);
        if (last)
            break;
    }
    ZLOG_DEBUG(u"压缩后最终图片大小:%1kb"_s.arg(double(data.size()) / 1024.0, 0, 'f', 2));
    return data;
}

QByteArray ZantoImageUtil::saveImage(const QImage &image, const QString &path)
{
    const QString absolute = ZantoFileUtil::getAbsolutePath(path);
    // Encoding comes before the directory check, so the caller gets bytes even when the write is
    // refused.
    const QByteArray data = compressImageQuality(image);
    if (!ZantoFileUtil::isInsideUserDir(absolute)) {
        ZLOG_WARN(u"图片保存失败:%1 is not in the current user's directory"_s.arg(absolute));
        return data;
    }
    ZantoFileUtil::mkdirsByPath(absolute);
    QSaveFile file(absolute);
    // QSaveFile replaces the target only on commit(); when any earlier step fails, commit is
    // skipped and an existing file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ZantoPlatform::DataRoot::PrivateFile)
        || file.write(data) != data.size() || !file.commit())
        ZLOG_WARN(u"图片保存失败:%1 %2"_s.arg(absolute, file.errorString()));
    return data;
}

QImage ZantoImageUtil::fixImageOrientation(const QImage &image, ZantoImageOrientation orientation)
{
    if (orientation == ZantoImageOrientation::Up || image.isNull())
        return image;
    QTransform t;
    bool mirror = false;
    switch (orientation) {
    case ZantoImageOrientation::Down:
        t.rotate(180);
        break;
    case ZantoImageOrientation::DownMirrored:
        t.rotate(180);
        mirror = true;
        break;
    case ZantoImageOrientation::Left:
        t.rotate(-90);
        break;
    case ZantoImageOrientation::LeftMirrored:
        t.rotate(-90);
        mirror = true;
        break;
    case ZantoImageOrientation::Right:
        t.rotate(90);
        break;
    case ZantoImageOrientation::RightMirrored:
        t.rotate(90);
        mirror = true;
        break;
    case ZantoImageOrientation::UpMirrored:
        mirror = true;
        break;
    case ZantoImageOrientation::Up:
        break;
    }
    // A mirrored orientation is the plain one of a mirrored picture: undo
    // the mirror first, then turn (turning first turns the wrong way round
    // for the left and right cases, leaving them upside down).
    QImage out = mirror ? image.mirrored(true, false).transformed(t) : image.transformed(t);
    // The turned copy's point size then equals its pixel size.
    out.setDevicePixelRatio(1.0);
    return out;
}

QString ZantoImageUtil::getImageUrl(const QString &url, const QString &fileName)
{
    const qsizetype slash = url.lastIndexOf(u'/');
    // Example: "img/s123" with "l" gives "img/l123"; an address ending in "/" or without one comes
    // back as is.
    if (slash < 0 || slash + 1 >= url.size())
        return url;
    QString out = url;
    out.replace(slash + 1, 1, fileName);
    return out;
}

QString ZantoImageUtil::getLargeImage(const QString &url)
{
    return getImageUrl(url, u"l"_s);
}

QString ZantoImageUtil::getMiddleImage(const QString &url)
{
    return getImageUrl(url, u"m"_s);
}
