// text() answers UTF-8 with this switch (else a wide string, with a
// build-time note).
#define ZX_USE_UTF8 1

#include "Widgets/internal/ZantoQrCodeReader.h"

#include "Core/ZantoLog.h"

#include <QtGui/QPainter>

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

QString zantoReadQrCode(const QImage &image)
{
    if (image.isNull())
        return QString();
    // Grayscale is all the detector looks at; transparent areas count as white.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    const QImage gray = opaque.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    try {
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            return QString();
        const std::string text = result.text();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    } catch (const std::exception &error) {
        // The detector is third-party code: nothing it throws leaves here.
        ZLOG_WARN(QStringLiteral("QR detection failed: ") + QString::fromLocal8Bit(error.what()));
        return QString();
    }
}
