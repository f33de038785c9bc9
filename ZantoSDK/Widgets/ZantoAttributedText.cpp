#include "Widgets/ZantoAttributedText.h"

#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextImageFormat>

#include <algorithm>
#include <cmath>

namespace {

QString attachmentName(int id)
{
    return QStringLiteral("zanto-attachment:%1").arg(id);
}

// Attachments are drawn at twice their size so that they stay sharp on
// high-density screens.
constexpr qreal kAttachmentScale = 2.0;

QImage aspectFitImage(const QImage &image, const QSizeF &box)
{
    const QSize pixels(qMax(1, qCeil(box.width() * kAttachmentScale)),
                       qMax(1, qCeil(box.height() * kAttachmentScale)));
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
        const QRectF target((pixels.width() - fitted.width()) / 2.0,
                            (pixels.height() - fitted.height()) / 2.0,
                            fitted.width(), fitted.height());
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    canvas.setDevicePixelRatio(kAttachmentScale);
    return canvas;
}

} // namespace

ZantoAttributedText::ZantoAttributedText() = default;

ZantoAttributedText::ZantoAttributedText(const QString &text, const QTextCharFormat &format)
    : m_text(text)
{
    if (!m_text.isEmpty())
        m_runs.append(Run{int(m_text.size()), format});
}

QTextCharFormat ZantoAttributedText::formatAt(int pos) const
{
    if (pos < 0 || pos >= length())
        return {};
    int offset = 0;
    for (const Run &run : m_runs) {
        if (pos < offset + run.length)
            return run.format;
        offset += run.length;
    }
    return {};
}

int ZantoAttributedText::splitAt(int pos)
{
    int offset = 0;
    for (int i = 0; i < m_runs.size(); ++i) {
        if (pos == offset)
            return i;
        const int end = offset + m_runs[i].length;
        if (pos < end) {
            Run tail{end - pos, m_runs[i].format};
            m_runs[i].length = pos - offset;
            m_runs.insert(i + 1, tail);
            return i + 1;
        }
        offset = end;
    }
    return int(m_runs.size());
}

void ZantoAttributedText::normalize()
{
    QList<Run> merged;
    merged.reserve(m_runs.size());
    for (const Run &run : std::as_const(m_runs)) {
        if (run.length <= 0)
            continue;
        if (!merged.isEmpty() && merged.last().format == run.format)
            merged.last().length += run.length;
        else
            merged.append(run);
    }
    m_runs = std::move(merged);
}

void ZantoAttributedText::mergeFormat(int start, int length, const QTextCharFormat &format)
{
    start = std::clamp(start, 0, this->length());
    const int end = std::clamp(start + qMax(0, length), start, this->length());
    if (start == end)
        return;
    const int first = splitAt(start);
    const int last = splitAt(end);
    for (int i = first; i < last; ++i)
        m_runs[i].format.merge(format);
    normalize();
}

void ZantoAttributedText::setFont(const QFont &font, int start, int length)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    mergeFormat(start, length, format);
}

void ZantoAttributedText::setColor(const QColor &color, int start, int length)
{
    QTextCharFormat format;
    format.setForeground(color);
    mergeFormat(start, length, format);
}

void ZantoAttributedText::setLineSpacing(double spacing)
{
    m_paragraph.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
}

double ZantoAttributedText::lineSpacing() const
{
    return m_paragraph.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? m_paragraph.lineHeight() : 0.0;
}

void ZantoAttributedText::replace(int start, int length, const QString &text)
{
    start = std::clamp(start, 0, this->length());
    const int end = std::clamp(start + qMax(0, length), start, this->length());
    // The new text takes the attributes of the first replaced character; an
    // insertion those of the character before it (or after it at the start).
    QTextCharFormat format;
    if (end > start)
        format = formatAt(start);
    else if (start > 0)
        format = formatAt(start - 1);
    else
        format = formatAt(0);
    ZantoAttributedText piece(text, format);
    // Ids inside the inherited format already belong to this text.
    const int first = splitAt(start);
    const int last = splitAt(end);
    m_runs.remove(first, last - first);
    for (qsizetype i = 0; i < piece.m_runs.size(); ++i)
        m_runs.insert(first + i, piece.m_runs[i]);
    m_text.replace(start, end - start, text);
    normalize();
}

ZantoAttributedText ZantoAttributedText::adopted(const ZantoAttributedText &other)
{
    ZantoAttributedText copy = other;
    const int highlightBase = int(m_highlights.size());
    const int attachmentBase = int(m_attachments.size());
    for (Run &run : copy.m_runs) {
        const int h = run.format.intProperty(HighlightProperty);
        if (h > 0)
            run.format.setProperty(HighlightProperty, h + highlightBase);
        const int a = run.format.intProperty(AttachmentProperty);
        if (a > 0) {
            run.format.setProperty(AttachmentProperty, a + attachmentBase);
            if (run.format.isImageFormat()) {
                QTextImageFormat image = run.format.toImageFormat();
                image.setName(attachmentName(a + attachmentBase));
                run.format = image;
            }
        }
    }
    m_highlights.append(other.m_highlights);
    m_attachments.append(other.m_attachments);
    return copy;
}

void ZantoAttributedText::replace(int start, int length, const ZantoAttributedText &other)
{
    start = std::clamp(start, 0, this->length());
    const int end = std::clamp(start + qMax(0, length), start, this->length());
    const ZantoAttributedText piece = adopted(other);
    const int first = splitAt(start);
    const int last = splitAt(end);
    m_runs.remove(first, last - first);
    for (qsizetype i = 0; i < piece.m_runs.size(); ++i)
        m_runs.insert(first + i, piece.m_runs[i]);
    m_text.replace(start, end - start, piece.m_text);
    normalize();
}

void ZantoAttributedText::append(const ZantoAttributedText &other)
{
    replace(length(), 0, other);
}

ZantoAttributedText ZantoAttributedText::mid(int start, int length) const
{
    start = std::clamp(start, 0, this->length());
    const int end = length < 0 ? this->length() : std::clamp(start + length, start, this->length());
    ZantoAttributedText result = *this;
    // Cut the tail first so that the head offsets stay valid.
    result.replace(end, result.length() - end, QString());
    result.replace(0, start, QString());
    return result;
}

int ZantoAttributedText::addHighlight(int start, int length, const ZantoTextHighlight &highlight)
{
    m_highlights.append(highlight);
    const int id = int(m_highlights.size());
    QTextCharFormat format;
    format.setProperty(HighlightProperty, id);
    if (highlight.color.isValid())
        format.setForeground(highlight.color);
    mergeFormat(start, length, format);
    return id;
}

int ZantoAttributedText::highlightIdAt(int pos) const
{
    return formatAt(pos).intProperty(HighlightProperty);
}

const ZantoTextHighlight *ZantoAttributedText::highlight(int id) const
{
    if (id <= 0 || id > m_highlights.size())
        return nullptr;
    return &m_highlights[id - 1];
}

std::pair<int, int> ZantoAttributedText::highlightRangeAt(int pos) const
{
    const int id = highlightIdAt(pos);
    if (id == 0)
        return {-1, 0};
    // Runs around `pos` carrying the same id form the range.
    int offset = 0;
    int index = 0;
    for (; index < m_runs.size(); ++index) {
        if (pos < offset + m_runs[index].length)
            break;
        offset += m_runs[index].length;
    }
    int start = offset;
    int end = offset + m_runs[index].length;
    for (int i = index - 1; i >= 0 && m_runs[i].format.intProperty(HighlightProperty) == id; --i)
        start -= m_runs[i].length;
    for (int i = index + 1; i < m_runs.size() && m_runs[i].format.intProperty(HighlightProperty) == id; ++i)
        end += m_runs[i].length;
    return {start, end - start};
}

ZantoAttributedText ZantoAttributedText::attachment(const QImage &image, const QSizeF &size, const QFont &font)
{
    ZantoAttributedText text;
    text.m_attachments.append(Attachment{image, size});
    QTextImageFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setName(attachmentName(1));
    format.setWidth(size.width());
    format.setHeight(size.height());
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setProperty(AttachmentProperty, 1);
    text.m_text = QString(QChar::ObjectReplacementCharacter);
    text.m_runs.append(Run{1, format});
    return text;
}

QImage ZantoAttributedText::attachmentImageAt(int pos) const
{
    const int id = formatAt(pos).intProperty(AttachmentProperty);
    return id > 0 && id <= m_attachments.size() ? m_attachments[id - 1].image : QImage();
}

QSizeF ZantoAttributedText::attachmentSizeAt(int pos) const
{
    const int id = formatAt(pos).intProperty(AttachmentProperty);
    return id > 0 && id <= m_attachments.size() ? m_attachments[id - 1].size : QSizeF();
}

int ZantoAttributedText::attachmentCount() const
{
    int count = 0;
    for (const Run &run : m_runs) {
        if (run.format.intProperty(AttachmentProperty) > 0)
            count += run.length;
    }
    return count;
}

std::unique_ptr<QTextDocument> ZantoAttributedText::toDocument(const QFont &defaultFont) const
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(defaultFont);
    document->setUndoRedoEnabled(false);
    QSet<int> added;
    for (const Run &run : m_runs) {
        const int id = run.format.intProperty(AttachmentProperty);
        if (id > 0 && id <= m_attachments.size() && !added.contains(id)) {
            added.insert(id);
            const Attachment &attachment = m_attachments[id - 1];
            document->addResource(QTextDocument::ImageResource, QUrl(attachmentName(id)),
                                  aspectFitImage(attachment.image, attachment.size));
        }
    }
    QTextCursor cursor(document.get());
    cursor.setBlockFormat(m_paragraph);
    int offset = 0;
    for (const Run &run : m_runs) {
        cursor.insertText(m_text.mid(offset, run.length), run.format);
        offset += run.length;
    }
    return document;
}
