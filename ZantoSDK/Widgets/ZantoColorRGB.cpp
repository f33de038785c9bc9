/*
 * Parses "#RRGGBB" texts into colours and turns texts or colours into solid or gradient images.
 * Both kinds of result are memoised in two process-wide hashes keyed by text and effective alpha.
 * The four-argument zanto_imageWithColor chooses between the gradient painter and the solid
 * filler. The gradient painter calls back into zanto_colorWithString for each stop, so gradient
 * stops fill the colour cache too. The hashes are unguarded statics, and the colour lookup asserts
 * that it runs on the application's thread.
 */
#include "Widgets/ZantoColorRGB.h"

#include <QtCore/QHash>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <cmath>

namespace {

using Key = std::pair<QString, double>;

QHash<Key, QColor> &colorCache()
{
    // A function-local static, built on first use and shared by every caller for the rest of the
    // process.
    static QHash<Key, QColor> cache;
    return cache;
}

QHash<Key, QImage> &imageCache()
{
    static QHash<Key, QImage> cache;
    return cache;
}

double effectiveAlpha(double alpha)
{
    // Folding -1 into 1.0 makes "#333333" with no alpha and with alpha 1 share one cache entry.
    return alpha == -1 ? 1.0 : alpha;
}

bool isColorText(const QString &text)
{
    // Only the shape is checked here; the characters after "#" are judged by leadingHex, which
    // stops at the first one that is not hexadecimal.
    return text.size() == 7 && text.startsWith(u'#');
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// "0x" + the six characters read as an unsigned number: digits count up to
// the first character that is not hexadecimal (none read: 0).
quint32 leadingHex(QStringView digits)
{
    quint32 value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c.unicode());
        if (d < 0)
            break;
        // Example: "12zz56" reads 1, then 2, giving 0x12, and stops at the first z.
        value = value * 16 + quint32(d);
    }
    return value;
}

} // namespace

QColor zanto_colorWithString(const QString &text, double alpha)
{
    Q_ASSERT(!qApp || QThread::currentThread() == qApp->thread());
    const double a = effectiveAlpha(alpha);
    const Key key{text, a};
    QHash<Key, QColor> &cache = colorCache();
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    if (!isColorText(text))
        return QColor::fromRgbF(1, 1, 1, float(std::clamp(a, 0.0, 1.0)));
    const quint32 value = leadingHex(QStringView(text).mid(1));
    // Bytes come from the low 24 bits: "#1A2B3C" gives red 0x1A/255 ≈ 0.10, green 0x2B/255 and
    // blue 0x3C/255. A short read such as "#12zzzz" leaves 0x12, so red and green are 0 and blue
    // is 0x12/255.
    QColor color = QColor::fromRgbF(float(((value >> 16) & 0xFF) / 255.0), float(((value >> 8) & 0xFF) / 255.0),
                                    float((value & 0xFF) / 255.0), float(std::clamp(a, 0.0, 1.0)));
    cache.insert(key, color);
    return color;
}

QImage drawzanto_imageWithColor(const QColor &color, const QSizeF &size)
{
    // Sizes round up to whole pixels with a floor of 1, so 0.2 x 0 gives a 1 x 1 image.
    const QSize px(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    // A QImage buffer starts undefined, so every pixel is filled; an invalid colour gives
    // transparent pixels.
    image.fill(color.isValid() ? color : QColor(Qt::transparent));
    return image;
}

QImage drawzanto_imageWithString(const QString &text, const QSizeF &size)
{
    QString body = text;
    bool vertical = false;
    // "#1" marks top to bottom only when a colour follows at once, so that a
    // first colour beginning with the digit 1 ("#1A2B3C|…") stays horizontal.
    if (body.startsWith(QStringLiteral("#1#"))) {
        vertical = true;
        // mid(2) drops "#1" but keeps the "#" of the first colour: "#1#01D2FF|#109DFF" becomes
        // "#01D2FF|#109DFF".
        body = body.mid(2);
    }
    const QStringList parts = body.split(u'|');
    if (parts.size() < 2)
        return QImage();
    const QSize px(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The line spans the full pixel width, or height when vertical; PadSpread extends the end
    // colours past the first and last stops.
    QLinearGradient gradient(QPointF(0, 0), vertical ? QPointF(0, px.height()) : QPointF(px.width(), 0));
    gradient.setSpread(QGradient::PadSpread);
    for (qsizetype i = 0; i < parts.size(); ++i)
        gradient.setColorAt(double(i) / double(parts.size() - 1), zanto_colorWithString(parts.at(i)));
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), px), gradient);
    return image;
}

QImage zanto_imageWithColor(const QString &text, double alpha, const QColor &color, const QSizeF &size)
{
    // Both dimensions must be non-positive: a 10 x 0 size counts as sized, is drawn 10 x 1 and is
    // not cached.
    const bool zeroSize = size.width() <= 0 && size.height() <= 0;
    // Only text-keyed calls at zero size are cached, so sized images and colour-only calls are
    // drawn anew each time.
    const bool cacheable = !text.isNull() && zeroSize;
    const Key key{text, effectiveAlpha(alpha)};
    QHash<Key, QImage> &cache = imageCache();
    if (cacheable) {
        auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return *it;
    }
    const QSizeF drawSize = zeroSize ? QSizeF(1, 1) : size;
    QImage image;
    // A "#" text of any length but 7 goes to the gradient painter; without a "|" it yields a null
    // image, which is returned but not cached.
    if (!text.isNull() && text.startsWith(u'#') && text.size() != 7) {
        image = drawzanto_imageWithString(text, drawSize);
    } else {
        // A valid colour wins over the text; otherwise the text is parsed, falling back to white.
        const QColor fill = color.isValid() ? color : zanto_colorWithString(text, effectiveAlpha(alpha));
        image = drawzanto_imageWithColor(fill, drawSize);
    }
    if (cacheable && !image.isNull())
        cache.insert(key, image);
    return image;
}

QImage zanto_imageWithString(const QString &text)
{
    // -1 and a default QSizeF (negative width and height) select alpha 1 and a cached 1 x 1 image.
    return zanto_imageWithColor(text, -1, QColor(), QSizeF());
}

QImage zanto_imageWithString(const QString &text, double alpha)
{
    return zanto_imageWithColor(text, alpha, QColor(), QSizeF());
}

QImage zanto_imageWithString(const QString &text, const QSizeF &size)
{
    return zanto_imageWithColor(text, -1, QColor(), size);
}

QImage zanto_imageWithString(const QString &text, double alpha, const QSizeF &size)
{
    return zanto_imageWithColor(text, alpha, QColor(), size);
}

QImage zanto_imageWithColor(const QColor &color)
{
    return zanto_imageWithColor(QString(), -1, color, QSizeF());
}

QImage zanto_imageWithColor(const QColor &color, const QSizeF &size)
{
    return zanto_imageWithColor(QString(), -1, color, size);
}

int zanto_colorCacheCount()
{
    return int(colorCache().size());
}

int zanto_imageCacheCount()
{
    return int(imageCache().size());
}

void zanto_clearColorCaches()
{
    // Every cached colour and image is dropped; images already returned to callers are separate
    // values and stay as they are.
    colorCache().clear();
    imageCache().clear();
}
