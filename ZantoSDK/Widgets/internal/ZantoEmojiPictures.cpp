#include "Widgets/internal/ZantoEmojiPictures.h"

#include <QtCore/QHash>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <mutex>

namespace ZantoEmojiPictures {

namespace {

// Pictures are drawn at twice their box, as attachments are.
constexpr qreal kScale = 2.0;
// Distinct emoji in distinct fonts kept; the cache starts again beyond.
constexpr qsizetype kMaxPictures = 1024;

struct Picture
{
    QImage image;
    QSizeF size;
};

std::mutex g_mutex;
QHash<QString, Picture> g_pictures;

Picture draw(const QString &cluster, const QFont &font)
{
    const QFontMetricsF metrics(font);
    // The box of the glyph on a line of this font: baseline at the
    // ascent, so that the attachment (centred on the line) sits where
    // the glyph would.
    const QSizeF size(std::max<qreal>(1.0, metrics.horizontalAdvance(cluster)),
                      std::max<qreal>(1.0, metrics.ascent() + metrics.descent()));
    QImage image(QSize(int(std::ceil(size.width() * kScale)), int(std::ceil(size.height() * kScale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(kScale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.drawText(QPointF(0, metrics.ascent()), cluster);
    painter.end();
    return Picture{image, size};
}

Picture pictureOf(const QString &cluster, const QFont &font)
{
    const QString key = font.key() + QChar(0) + cluster;
    {
        const std::lock_guard lock(g_mutex);
        const auto it = g_pictures.constFind(key);
        if (it != g_pictures.constEnd())
            return *it;
    }
    Picture picture = draw(cluster, font);
    const std::lock_guard lock(g_mutex);
    if (g_pictures.size() >= kMaxPictures)
        g_pictures.clear();
    g_pictures.insert(key, picture);
    return picture;
}

} // namespace

bool mayHoldEmoji(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // High surrogates of U+1F000..U+1FFFF, the presentation selector,
        // the keycap mark.
        if ((u >= 0xD83C && u <= 0xD83E) || u == 0xFE0F || u == 0x20E3)
            return true;
    }
    return false;
}

bool isEmojiCluster(QStringView cluster)
{
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        const char16_t u = cluster[i].unicode();
        if (u == 0xFE0F || u == 0x20E3)
            return true;
        if (QChar::isHighSurrogate(u) && i + 1 < cluster.size() && QChar::isLowSurrogate(cluster[i + 1].unicode())) {
            const char32_t code = QChar::surrogateToUcs4(u, cluster[i + 1].unicode());
            if (code >= 0x1F000 && code <= 0x1FAFF)
                return true;
            ++i;
        }
    }
    return false;
}

void replaceEmoji(ZantoAttributedText &text, const QFont &font)
{
    const QString string = text.string();
    if (!mayHoldEmoji(string))
        return;
    // A row of the same emoji is one replacement holding one attachment:
    // per emoji, a picture look-up, an attachment and its format cost about
    // ten times the text's own layout.
    QList<ZantoAttributedText::Replacement> replacements;
    QStringView runCluster;
    qsizetype runStart = 0;
    qsizetype runEnd = 0;
    int runCount = 0;
    const auto endRun = [&] {
        if (runCount == 0)
            return;
        const Picture picture = pictureOf(runCluster.toString(), font);
        replacements.append(ZantoAttributedText::Replacement{
            int(runStart), int(runEnd - runStart),
            ZantoAttributedText::attachment(picture.image, picture.size, font, QTextCharFormat::AlignBottom, runCount),
            false});
        runCount = 0;
    };
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, string);
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end > 0; start = end, end = clusters.toNextBoundary()) {
        const QStringView cluster = QStringView(string).sliced(start, end - start);
        if (!isEmojiCluster(cluster)) {
            endRun();
            continue;
        }
        if (runCount > 0 && start == runEnd && cluster == runCluster) {
            runEnd = end;
            ++runCount;
            continue;
        }
        endRun();
        runCluster = cluster;
        runStart = start;
        runEnd = end;
        runCount = 1;
    }
    endRun();
    if (!replacements.isEmpty())
        text.replaceRanges(replacements);
}

} // namespace ZantoEmojiPictures
