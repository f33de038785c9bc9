#include "Widgets/internal/ZantoPictureDecoding.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPictureDecoding {

namespace {

QSize decodedSize(const QSize &original, const QSize &target, Fit fit)
{
    QSize bound = target;
    Fit mode = fit;
    if (bound.isEmpty()) {
        bound = QSize(kDefaultMaxSide, kDefaultMaxSide);
        mode = Fit::Inside;
    }
    const QSize scaled =
        original.scaled(bound, mode == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Never enlarged; a side never below one pixel.
    if (scaled.width() >= original.width() || scaled.height() >= original.height())
        return original;
    return scaled.expandedTo(QSize(1, 1));
}

// The pixels a decode to `size` holds at its largest. Only JPEG decodes
// scaled (by a half, a quarter or an eighth a side); every other format
// decodes the whole picture first.
qint64 decodedPixels(const QByteArray &format, const QSize &original, const QSize &size)
{
    int denominator = 1;
    if (format == "jpeg" || format == "jpg") {
        denominator = 8;
        while (denominator > 1
               && (original.width() / denominator < size.width() || original.height() / denominator < size.height()))
            denominator /= 2;
    }
    return qint64(original.width() / denominator) * (original.height() / denominator);
}

QImage read(QImageReader &reader, const QSize &target, Fit fit, QString *error)
{
    // Sizes as shown; the reader scales in the file's orientation, before it
    // turns the picture.
    const bool turned = reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
    const QSize inFile = reader.size();
    const QSize original = turned ? inFile.transposed() : inFile;
    if (original.isValid()) {
        const QSize size = decodedSize(original, target, fit);
        if (decodedPixels(reader.format(), original, size) > kMaxSourcePixels) {
            if (error)
                *error = u"picture too large (%1x%2)"_s.arg(original.width()).arg(original.height());
            return QImage();
        }
        if (size != original)
            reader.setScaledSize(turned ? size.transposed() : size);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return image;
    }
    if (original.isValid() && image.width() < original.width() && image.width() > 0)
        image.setDevicePixelRatio(double(image.width()) / double(original.width()));
    return image;
}

} // namespace

QImage decode(const QByteArray &bytes, const QSize &target, Fit fit, QString *error, bool autoTransform)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(autoTransform);
    return read(reader, target, fit, error);
}

QImage decodeWhole(const QByteArray &bytes, bool autoTransform, QString *error)
{
    // A target no picture within the bound reaches: nothing is scaled.
    return decode(bytes, QSize(1 << 20, 1 << 20), Fit::Inside, error, autoTransform);
}

QImage decodeFile(const QString &path, const QSize &target, Fit fit, QString *error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return read(reader, target, fit, error);
}

} // namespace ZantoPictureDecoding
