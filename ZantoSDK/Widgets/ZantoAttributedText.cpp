#include "Widgets/ZantoAttributedText.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextImageFormat>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

QString attachmentName(int id)
{
    return QStringLiteral("zanto-attachment:%1").arg(id);
}

// Attachments are drawn at twice their size so that they stay sharp on
// high-density screens.
constexpr qreal kAttachmentScale = 2.0;

// Scales the image to fit inside the canvas without distortion and centres it on a transparent
// background. For example, a 100x50 image on a 40x40 canvas is drawn at 40x20 with a y offset of
// 10. A null or zero-sized image gives a fully transparent canvas.
QImage drawAspectFit(const QImage &image, const QSize &pixels)
{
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
    // With a ratio of 2 the canvas reports half its pixel size as its logical size, so it fills
    // the box it was drawn for.
    canvas.setDevicePixelRatio(kAttachmentScale);
    return canvas;
}

QImage aspectFitImage(const QImage &image, const QSizeF &box)
{
    // Pixel size is the box times the scale, rounded up and at least 1. For example, a 17.3x17.3
    // box becomes 35x35 pixels.
    const QSize pixels(qMax(1, qCeil(box.width() * kAttachmentScale)),
                       qMax(1, qCeil(box.height() * kAttachmentScale)));
    // An image that already has exactly these pixel dimensions is returned with only its ratio
    // set. It skips both drawing and the cache.
    if (image.size() == pixels) { // drawn for this box already
        QImage same = image;
        same.setDevicePixelRatio(kAttachmentScale);
        return same;
    }
    // The same few pictures (emotions) in the same boxes come back in every
    // row that shows them: each is scaled once.
    using Key = std::pair<qint64, std::pair<int, int>>;
    // Both statics are shared by every caller on every thread, and the mutex guards each access to
    // the hash.
    static std::mutex mutex;
    static QHash<Key, QImage> fitted;
    // Copies of one QImage share a cacheKey, so the same picture in the same pixel box hits the
    // same entry.
    const Key key{image.cacheKey(), {pixels.width(), pixels.height()}};
    {
        // The lock covers only the lookup, so drawing happens unlocked. Two threads may then draw
        // one key, and the second insert simply overwrites the first.
        const std::lock_guard lock(mutex);
        if (const auto it = fitted.constFind(key); it != fitted.constEnd())
            return *it;
    }
    const QImage drawn = drawAspectFit(image, pixels);
    const std::lock_guard lock(mutex);
    // At 256 entries the whole cache is emptied rather than evicting one entry.
    if (fitted.size() >= 256)
        fitted.clear();
    fitted.insert(key, drawn);
    return drawn;
}

} // namespace

ZantoAttributedText::ZantoAttributedText() = default;

// An empty string gets no run, which keeps every run's length positive.
ZantoAttributedText::ZantoAttributedText(const QString &text, const QTextCharFormat &format)
    : m_text(text)
{
    if (!m_text.isEmpty())
        m_runs.append(makeRun(int(m_text.size()), format));
}

// Moves the ids out of the format into the run's fields. intProperty yields 0 when a property is
// absent, which means no id. The format is a by-value copy, so clearing properties does not affect
// the caller.
ZantoAttributedText::Run ZantoAttributedText::makeRun(int length, QTextCharFormat format)
{
    // Ids live beside the format: runs of one look then share it.
    Run run;
    run.length = length;
    run.highlight = format.intProperty(HighlightProperty);
    run.attachment = format.intProperty(AttachmentProperty);
    if (run.highlight)
        format.clearProperty(HighlightProperty);
    if (run.attachment)
        format.clearProperty(AttachmentProperty);
    run.format = format;
    return run;
}

// Reverses makeRun by putting each nonzero id back as a property. A run without ids returns its
// stored format unchanged.
QTextCharFormat ZantoAttributedText::Run::fullFormat() const
{
    if (!highlight && !attachment)
        return format;
    QTextCharFormat full = format;
    if (highlight)
        full.setProperty(HighlightProperty, highlight);
    if (attachment)
        full.setProperty(AttachmentProperty, attachment);
    return full;
}

// normalize merges two runs only when this holds. Neighbours from two different highlights
// therefore stay apart even when they look the same, and highlightRangeAt depends on that.
bool ZantoAttributedText::Run::sameAttributes(const Run &other) const
{
    return highlight == other.highlight && attachment == other.attachment && format == other.format;
}

// Walks the runs, summing their lengths until one covers pos. This is linear in the number of
// runs.
const ZantoAttributedText::Run *ZantoAttributedText::runAt(int pos) const
{
    if (pos < 0 || pos >= length())
        return nullptr;
    int offset = 0;
    for (const Run &run : m_runs) {
        if (pos < offset + run.length)
            return &run;
        offset += run.length;
    }
    return nullptr;
}

QTextCharFormat ZantoAttributedText::formatAt(int pos) const
{
    const Run *run = runAt(pos);
    return run ? run->fullFormat() : QTextCharFormat();
}

// Returns the index of the run that starts at pos. If pos falls inside a run, that run is cut into
// a head and a tail copy. For example, with runs of 5 and 3 and pos 7, the second run becomes 2
// and 1 and the result is 2. A pos at the total length returns the run count. Split runs stay
// apart until normalize is called.
int ZantoAttributedText::splitAt(int pos)
{
    int offset = 0;
    for (int i = 0; i < m_runs.size(); ++i) {
        if (pos == offset)
            return i;
        const int end = offset + m_runs[i].length;
        if (pos < end) {
            Run tail = m_runs[i];
            tail.length = end - pos;
            m_runs[i].length = pos - offset;
            m_runs.insert(i + 1, tail);
            return i + 1;
        }
        offset = end;
    }
    return int(m_runs.size());
}

// Every mutator ends here, which leaves runs positive in length with no two equal neighbours.
void ZantoAttributedText::normalize()
{
    QList<Run> merged;
    merged.reserve(m_runs.size());
    for (const Run &run : std::as_const(m_runs)) {
        if (run.length <= 0)
            continue;
        if (!merged.isEmpty() && merged.last().sameAttributes(run))
            merged.last().length += run.length;
        else
            merged.append(run);
    }
    m_runs = std::move(merged);
}

// An id replaces the run's id only when the format actually carries that property, so merging a
// plain colour keeps an existing highlight. Other properties go through QTextCharFormat::merge,
// which overrides only the properties set in plain.
void ZantoAttributedText::mergeInto(Run &run, const QTextCharFormat &format)
{
    QTextCharFormat plain = format;
    if (format.hasProperty(HighlightProperty)) {
        run.highlight = format.intProperty(HighlightProperty);
        plain.clearProperty(HighlightProperty);
    }
    if (format.hasProperty(AttachmentProperty)) {
        run.attachment = format.intProperty(AttachmentProperty);
        plain.clearProperty(AttachmentProperty);
    }
    run.format.merge(plain);
}

void ZantoAttributedText::mergeFormat(int start, int length, const QTextCharFormat &format)
{
    // Start is clamped to [0, length] and end to [start, length], and a negative length gives an
    // empty range. For example, with length 10, start 8 and length 5 give the range 8..10.
    start = std::clamp(start, 0, this->length());
    const int end = std::clamp(start + qMax(0, length), start, this->length());
    if (start == end)
        return;
    // The split at start comes first. The split at end can only insert at or after index first, so
    // first stays valid.
    const int first = splitAt(start);
    const int last = splitAt(end);
    for (int i = first; i < last; ++i)
        mergeInto(m_runs[i], format);
    normalize();
}

void ZantoAttributedText::setFont(const QFont &font, int start, int length)
{
    QTextCharFormat format;
    // FontPropertiesAll sets every font property, so the new font replaces the run's earlier font
    // as a whole.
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
    // Only the line height and its type change, and the other block properties are kept.
    m_paragraph.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
}

double ZantoAttributedText::lineSpacing() const
{
    // Reports 0 when the height was set with any other line-height type.
    return m_paragraph.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? m_paragraph.lineHeight() : 0.0;
}

void ZantoAttributedText::replace(int start, int length, const QString &text)
{
    start = std::clamp(start, 0, this->length());
    const int end = std::clamp(start + qMax(0, length), start, this->length());
    // The new text takes the attributes of the first replaced character; an
    // insertion those of the character before it (or after it at the start).
    const Run *source = end > start ? runAt(start) : start > 0 ? runAt(start - 1) : runAt(0);
    // The run is copied before splitAt inserts into m_runs, since an insert may move the list and
    // leave source dangling. An empty text gets a default Run.
    Run piece = source ? *source : Run();
    piece.length = int(text.size());
    // Ids of the inherited attributes already belong to this text.
    const int first = splitAt(start);
    const int last = splitAt(end);
    // Removes exactly the runs covering [start, end). For an insertion, first equals last and
    // nothing is removed.
    m_runs.remove(first, last - first);
    if (piece.length > 0)
        m_runs.insert(first, piece);
    // The string is changed after the runs, and normalize then restores the merged form.
    m_text.replace(start, end - start, text);
    normalize();
}

// Only positive ids are shifted, because 0 means none.
void ZantoAttributedText::renumber(Run &run, int highlightBase, int attachmentBase)
{
    if (run.highlight > 0)
        run.highlight += highlightBase;
    if (run.attachment > 0)
        run.attachment += attachmentBase;
}

// Each id k of other becomes base + k. For example, if this text has 2 highlights, other's
// highlight 1 becomes 3. Other's lists are appended to this text's lists even before the copy is
// inserted.
ZantoAttributedText ZantoAttributedText::adopted(const ZantoAttributedText &other)
{
    ZantoAttributedText copy = other;
    const int highlightBase = int(m_highlights.size());
    const int attachmentBase = int(m_attachments.size());
    for (Run &run : copy.m_runs)
        renumber(run, highlightBase, attachmentBase);
    m_highlights.append(other.m_highlights);
    m_attachments.append(other.m_attachments);
    return copy;
}

void ZantoAttributedText::replace(int start, int length, const ZantoAttributedText &other)
{
    start = std::clamp(start, 0, this->length());
    const int end = std::clamp(start + qMax(0, length), start, this->length());
    // Adopted before splitting, so the ids in piece already refer to this text's lists.
    const ZantoAttributedText piece = adopted(other);
    const int first = splitAt(start);
    const int last = splitAt(end);
    m_runs.remove(first, last - first);
    for (qsizetype i = 0; i < piece.m_runs.size(); ++i)
        m_runs.insert(first + i, piece.m_runs[i]);
    m_text.replace(start, end - start, piece.m_text);
    normalize();
}

// Inserts at the end with nothing replaced.
void ZantoAttributedText::append(const ZantoAttributedText &other)
{
    replace(length(), 0, other);
}

void ZantoAttributedText::replaceRanges(const QList<Replacement> &replacements)
{
    if (replacements.isEmpty())
        return;
    // runStarts holds the ascending offset of each run, which makes the lookup below a binary
    // search.
    std::vector<int> runStarts(static_cast<size_t>(m_runs.size()));
    int offset = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        runStarts[size_t(i)] = offset;
        offset += m_runs[i].length;
    }
    // upper_bound finds the first run starting after pos, and the run before it contains pos. For
    // example, with starts {0,5,8}, pos 5 gives index 2 - 1 = 1.
    const auto runIndexAt = [&runStarts](int pos) {
        return int(std::upper_bound(runStarts.begin(), runStarts.end(), pos) - runStarts.begin()) - 1;
    };
    // Reads the original runs, which stay untouched until the end. Positions out of range give a
    // default Run.
    const auto originalRunAt = [&](int pos) {
        return pos < 0 || pos >= length() ? Run() : m_runs[runIndexAt(pos)];
    };

    // Done one by one from the last to the first, the pieces would be
    // adopted in that order: their ids follow it.
    const qsizetype count = replacements.size();
    std::vector<int> highlightBase(static_cast<size_t>(count));
    std::vector<int> attachmentBase(static_cast<size_t>(count));
    int highlights = int(m_highlights.size());
    int attachments = int(m_attachments.size());
    // The last replacement gets the current list sizes, and each earlier one gets the sizes grown
    // by the later ones. For example, with 3 highlights and two replacements of one highlight
    // each, the second gets id 4 and the first gets id 5. Inheriting replacements adopt nothing.
    for (qsizetype k = count - 1; k >= 0; --k) {
        highlightBase[size_t(k)] = highlights;
        attachmentBase[size_t(k)] = attachments;
        if (!replacements[k].inheritFormat) {
            highlights += int(replacements[k].text.m_highlights.size());
            attachments += int(replacements[k].text.m_attachments.size());
        }
    }

    QString text;
    QList<Run> runs;
    runs.reserve(m_runs.size() + 2 * count);
    // Copies the original text of [from, to) and clips each run overlapping it to that range.
    const auto copyOriginal = [&](int from, int to) {
        if (from >= to)
            return;
        text.append(QStringView(m_text).mid(from, to - from));
        for (int i = runIndexAt(from), at = from; at < to; ++i) {
            const int end = std::min(runStarts[size_t(i)] + m_runs[i].length, to);
            Run piece = m_runs[i];
            piece.length = end - at;
            runs.append(piece);
            at = end;
        }
    };
    int pos = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const Replacement &r = replacements[k];
        // A start is never earlier than the previous replacement's end, so text already consumed
        // is not copied twice.
        const int start = std::clamp(r.start, pos, length());
        const int end = std::clamp(start + qMax(0, r.length), start, length());
        copyOriginal(pos, start);
        if (r.inheritFormat) {
            // Uses the same choice of source character as replace() with a string, read from the
            // original runs.
            Run piece = end > start ? originalRunAt(start) : start > 0 ? originalRunAt(start - 1) : originalRunAt(0);
            piece.length = r.text.length();
            if (piece.length > 0)
                runs.append(piece);
        } else {
            for (Run run : r.text.m_runs) {
                renumber(run, highlightBase[size_t(k)], attachmentBase[size_t(k)]);
                runs.append(run);
            }
        }
        text.append(r.text.m_text);
        pos = end;
    }
    copyOriginal(pos, length());
    m_highlights.reserve(highlights);
    m_attachments.reserve(attachments);
    // Lists are appended from last to first, matching the bases computed above.
    for (qsizetype k = count - 1; k >= 0; --k) {
        if (replacements[k].inheritFormat)
            continue;
        m_highlights.append(replacements[k].text.m_highlights);
        m_attachments.append(replacements[k].text.m_attachments);
    }
    m_text = std::move(text);
    m_runs = std::move(runs);
    normalize();
}

// Every range's highlight is appended, so ids follow list order as with repeated addHighlight
// calls. Empty ranges still take an id but mark no characters.
void ZantoAttributedText::addHighlights(const QList<HighlightRange> &ranges)
{
    struct Item
    {
        int start;
        int end;
        int id;
        QColor color;
        bool underline;
    };
    std::vector<Item> items;
    items.reserve(size_t(ranges.size()));
    m_highlights.reserve(m_highlights.size() + ranges.size());
    for (const HighlightRange &range : ranges) {
        m_highlights.append(range.highlight);
        const int start = std::clamp(range.start, 0, length());
        const int end = std::clamp(start + qMax(0, range.length), start, length());
        if (start < end)
            items.push_back(Item{start, end, int(m_highlights.size()), range.highlight.color, range.highlight.underline});
    }
    if (items.empty())
        return;
    // Sorting by start lets one forward pass through the runs meet the ranges in order. Equal
    // starts keep their list order.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.start < b.start; });

    QList<Run> runs;
    runs.reserve(m_runs.size() + 2 * qsizetype(items.size()));
    // One coloured format per run and colour: a run with many links shares it.
    QTextCharFormat lastBase;
    QColor lastColor;
    bool lastUnderline = false;
    QTextCharFormat lastColoured;
    bool haveLast = false;
    size_t k = 0;
    int offset = 0;
    for (const Run &run : std::as_const(m_runs)) {
        const int runEnd = offset + run.length;
        int at = offset;
        while (at < runEnd) {
            // Skips ranges that end at or before the current position.
            while (k < items.size() && items[k].end <= at)
                ++k;
            Run piece = run;
            // No range touches the rest of this run, so it is copied whole.
            if (k == items.size() || items[k].start >= runEnd) {
                piece.length = runEnd - at;
                runs.append(piece);
                break;
            }
            // Copies the uncovered gap before the next range.
            if (items[k].start > at) {
                piece.length = items[k].start - at;
                runs.append(piece);
                at = items[k].start;
                continue;
            }
            // The piece ends at the range's end or the run's end. A range spanning several runs is
            // met again in the next run, because k is not advanced.
            const int end = std::min(items[k].end, runEnd);
            piece.length = end - at;
            piece.highlight = items[k].id;
            // Only a colour or an underline changes the format; otherwise the piece just gets the
            // id. Unlike addHighlight, this path also applies the underline.
            if (items[k].color.isValid() || items[k].underline) {
                // The coloured format is rebuilt only when the colour, underline or base format
                // differs from the last one. Consecutive pieces share one implicitly shared
                // QTextCharFormat.
                if (!haveLast || lastColor != items[k].color || lastUnderline != items[k].underline
                    || !(lastBase == run.format)) {
                    lastBase = run.format;
                    lastColor = items[k].color;
                    lastUnderline = items[k].underline;
                    lastColoured = run.format;
                    if (items[k].color.isValid())
                        lastColoured.setForeground(items[k].color);
                    if (items[k].underline)
                        lastColoured.setFontUnderline(true);
                    haveLast = true;
                }
                piece.format = lastColoured;
            }
            runs.append(piece);
            at = end;
        }
        offset = runEnd;
    }
    m_runs = std::move(runs);
    normalize();
}

ZantoAttributedText ZantoAttributedText::mid(int start, int length) const
{
    start = std::clamp(start, 0, this->length());
    // A negative length means up to the end of the text.
    const int end = length < 0 ? this->length() : std::clamp(start + length, start, this->length());
    // The copy keeps all highlight and attachment lists, so the ids in the kept runs stay valid.
    // For example, mid(3, 4) of a 10-character text cuts 7..10 and then 0..3, leaving 4
    // characters.
    ZantoAttributedText result = *this;
    // Cut the tail first so that the head offsets stay valid.
    result.replace(end, result.length() - end, QString());
    result.replace(0, start, QString());
    return result;
}

int ZantoAttributedText::addHighlight(int start, int length, const ZantoTextHighlight &highlight)
{
    m_highlights.append(highlight);
    // The id is the new list size, so the first highlight is 1.
    const int id = int(m_highlights.size());
    QTextCharFormat format;
    // As a property, the id reaches the runs through mergeInto, and the colour merges as the
    // foreground.
    format.setProperty(HighlightProperty, id);
    if (highlight.color.isValid())
        format.setForeground(highlight.color);
    mergeFormat(start, length, format);
    return id;
}

int ZantoAttributedText::highlightIdAt(int pos) const
{
    const Run *run = runAt(pos);
    return run ? run->highlight : 0;
}

const ZantoTextHighlight *ZantoAttributedText::highlight(int id) const
{
    // Ids are 1-based, so 0 or anything past the list gives null. The returned pointer points into
    // m_highlights, and a later append may move it.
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
    // The id is nonzero, so pos is in range and the loop stops on the run holding it.
    for (; index < m_runs.size(); ++index) {
        if (pos < offset + m_runs[index].length)
            break;
        offset += m_runs[index].length;
    }
    int start = offset;
    int end = offset + m_runs[index].length;
    // Extends the range over neighbouring runs that carry the same id. For example, with runs of
    // 2, 3 and 4 where the last two carry id 5, pos 3 gives {2, 7}.
    for (int i = index - 1; i >= 0 && m_runs[i].highlight == id; --i)
        start -= m_runs[i].length;
    for (int i = index + 1; i < m_runs.size() && m_runs[i].highlight == id; ++i)
        end += m_runs[i].length;
    return {start, end - start};
}

ZantoAttributedText ZantoAttributedText::attachment(const QImage &image, const QSizeF &size, const QFont &font,
                                                    QTextCharFormat::VerticalAlignment alignment, int count)
{
    // A count below 1 is treated as 1.
    count = std::max(1, count);
    ZantoAttributedText text;
    text.m_attachments.append(Attachment{image, size});
    QTextImageFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    // Width and height on the image format make the layout reserve exactly the box.
    format.setWidth(size.width());
    format.setHeight(size.height());
    format.setVerticalAlignment(alignment);
    text.m_text = QString(count, QChar::ObjectReplacementCharacter);
    Run run;
    // One run of count characters shares the single attachment entry, whose id is 1.
    run.length = count;
    run.format = format;
    run.attachment = 1;
    text.m_runs.append(run);
    return text;
}

QImage ZantoAttributedText::attachmentImageAt(int pos) const
{
    const Run *run = runAt(pos);
    const int id = run ? run->attachment : 0;
    // Ids outside the list give a null image.
    return id > 0 && id <= m_attachments.size() ? m_attachments[id - 1].image : QImage();
}

QSizeF ZantoAttributedText::attachmentSizeAt(int pos) const
{
    const Run *run = runAt(pos);
    const int id = run ? run->attachment : 0;
    return id > 0 && id <= m_attachments.size() ? m_attachments[id - 1].size : QSizeF();
}

// Counts attachment characters rather than attachment entries, so a run of 5 adds 5.
int ZantoAttributedText::attachmentCount() const
{
    int count = 0;
    for (const Run &run : m_runs) {
        if (run.attachment > 0)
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
    // Attachments showing the same picture in the same box share one
    // resource: a text full of one emotion draws its picture once.
    QHash<int, QString> resourceOf;
    QHash<std::pair<qint64, std::pair<qreal, qreal>>, QString> shared;
    for (const Run &run : m_runs) {
        const int id = run.attachment;
        // Each id is resolved once, and only ids that are within the list get a resource.
        if (id > 0 && id <= m_attachments.size() && !resourceOf.contains(id)) {
            const Attachment &attachment = m_attachments[id - 1];
            const auto key = std::make_pair(attachment.image.cacheKey(),
                                            std::make_pair(attachment.size.width(), attachment.size.height()));
            auto it = shared.constFind(key);
            if (it == shared.constEnd()) {
                // The first id with a given picture and box names the resource. Later ids with the
                // same key reuse it.
                it = shared.insert(key, attachmentName(id));
                document->addResource(QTextDocument::ImageResource, QUrl(*it),
                                      aspectFitImage(attachment.image, attachment.size));
            }
            resourceOf.insert(id, *it);
        }
    }
    QTextCursor cursor(document.get());
    // One edit block: outside one, every insertion lays the paragraph out
    // again to place the cursor, which costs the square of the runs.
    cursor.beginEditBlock();
    cursor.setBlockFormat(m_paragraph);
    // The document needs no ids (taps and attachments are looked up in
    // this text): neighbouring runs that look alike, such as a row of the
    // same emotion, go in as one.
    QHash<QString, QTextCharFormat> imageFormats;
    QTextCharFormat lastImageSource;
    QString lastImageName;
    QTextCharFormat lastImage;
    // Formats that are not image formats, or that have no resource, go in unchanged. Image formats
    // get their resource name set. The last result is kept, so a row of identical attachments
    // builds its format once.
    const auto documentFormat = [&](const Run &run) -> QTextCharFormat {
        const auto resource = run.attachment > 0 ? resourceOf.constFind(run.attachment) : resourceOf.constEnd();
        if (resource == resourceOf.constEnd() || !run.format.isImageFormat())
            return run.format;
        if (lastImageName == *resource && lastImageSource == run.format)
            return lastImage;
        QTextImageFormat image = run.format.toImageFormat();
        image.setName(*resource);
        lastImageSource = run.format;
        lastImageName = *resource;
        lastImage = image;
        return lastImage;
    };
    int offset = 0;
    int pendingStart = 0;
    int pendingLength = 0;
    QTextCharFormat pending;
    // Consecutive runs whose document formats compare equal are gathered and inserted with a
    // single insertText.
    for (const Run &run : m_runs) {
        const QTextCharFormat format = documentFormat(run);
        if (pendingLength > 0 && format == pending) {
            pendingLength += run.length;
        } else {
            if (pendingLength > 0)
                cursor.insertText(m_text.mid(pendingStart, pendingLength), pending);
            pending = format;
            pendingStart = offset;
            pendingLength = run.length;
        }
        offset += run.length;
    }
    if (pendingLength > 0)
        cursor.insertText(m_text.mid(pendingStart, pendingLength), pending);
    cursor.endEditBlock();
    return document;
}
