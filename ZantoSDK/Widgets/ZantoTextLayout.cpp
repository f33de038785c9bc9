/*
 * Lays out attributed text inside a container that may limit width, height and row count, cuts it
 * with a truncation token when it overflows, and maps points back to characters for taps and
 * pressed highlighting. The constructor builds a QTextDocument with makeDocument, reads its lines
 * through rowsOf and lets allowedRows decide how many rows may show. If fewer rows are allowed
 * than the text needs, it searches for the longest prefix that still fits together with the token,
 * and then rebuilds the document from that prefix. characterIndexAt walks the stored document's
 * lines; highlightRangeAt, tapAt and draw all build on that document and on m_text.
 */
#include "Widgets/ZantoTextLayout.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <cmath>

namespace {

// One laid-out line, with character positions counted across the whole document and coordinates in
// document space.
struct Row
{
    int start = 0;     // document position of the first character
    int end = 0;       // one past the last character
    qreal top = 0;
    qreal bottom = 0;
    qreal right = 0;   // x of the end of the text on the row
};

// Longer than this, a run without a line-break opportunity is broken
// anywhere by the text engine after a scan to the run's end on every line:
// the square of its length. Such a text wraps anywhere from the start.
constexpr qsizetype kLongestWrappedWord = 2000;

// The boundary scan runs only for texts over the limit. A 2,500-character run with no break
// opportunity is caught either as a gap inside the loop or as the tail after the last boundary.
bool hasOverlongWord(const QString &text)
{
    if (text.size() <= kLongestWrappedWord)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype last = 0;
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        if (next - last > kLongestWrappedWord)
            return true;
        last = next;
    }
    return text.size() - last > kLongestWrappedWord;
}

std::unique_ptr<QTextDocument> makeDocument(const ZantoAttributedText &text, const QFont &font, qreal width)
{
    auto document = text.toDocument(font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(hasOverlongWord(text.string()) ? QTextOption::WrapAnywhere
                                                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    // A width of zero or less becomes -1, so the text is not wrapped to a width and breaks only at
    // its own line breaks.
    document->setTextWidth(width > 0 ? width : -1);
    return document;
}

QList<Row> rowsOf(QTextDocument *document)
{
    document->documentLayout(); // lays the document out
    QList<Row> rows;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            Row row;
            row.start = block.position() + line.textStart();
            row.end = row.start + line.textLength();
            row.top = origin.y() + line.y();
            row.bottom = row.top + line.height();
            // The natural text width is used rather than the wrapping width, so the bounding width
            // shrinks to fit the longest row.
            row.right = origin.x() + line.x() + line.naturalTextWidth();
            rows.append(row);
        }
    }
    return rows;
}

// Takes the smaller of maximumNumberOfRows (when positive) and the number of leading rows whose
// bottom lies within the height plus 0.5 (when a height is given); a height always allows at least
// one row. Example: with bottoms 20, 40 and 60 and a height of 45, two rows fit, and a row maximum
// of 1 lowers the result to 1.
int allowedRows(const QList<Row> &rows, const ZantoTextContainer &container)
{
    int allowed = int(rows.size());
    if (container.maximumNumberOfRows > 0)
        allowed = qMin(allowed, container.maximumNumberOfRows);
    if (container.size.height() > 0) {
        int fitting = 0;
        while (fitting < rows.size() && rows[fitting].bottom <= container.size.height() + 0.5)
            ++fitting;
        allowed = qMin(allowed, qMax(1, fitting));
    }
    return allowed;
}

// The token takes the look of the character it follows, without its link
// or attachment.
ZantoAttributedText tokenAfter(const ZantoAttributedText &text, int pos, const QString &token)
{
    // A cut at position 0 has no preceding character, so it borrows the first character's format.
    QTextCharFormat format = pos > 0 ? text.formatAt(pos - 1) : text.formatAt(0);
    // An image character gives the token only its font and colour, so the token is drawn as text
    // and not as the picture.
    if (format.isImageFormat()) {
        QTextCharFormat plain;
        plain.setFont(format.font(), QTextCharFormat::FontPropertiesAll);
        if (format.hasProperty(QTextFormat::ForegroundBrush))
            plain.setForeground(format.foreground());
        format = plain;
    }
    format.clearProperty(ZantoAttributedText::HighlightProperty);
    format.clearProperty(ZantoAttributedText::AttachmentProperty);
    return ZantoAttributedText(token, format);
}

int safeCut(const QString &text, int cut)
{
    // Never split a surrogate pair.
    if (cut > 0 && cut < text.size() && text.at(cut).isLowSurrogate() && text.at(cut - 1).isHighSurrogate())
        return cut - 1;
    return cut;
}

} // namespace

ZantoTextLayout::ZantoTextLayout(const ZantoTextContainer &container, const ZantoAttributedText &text,
                                 const QFont &defaultFont)
    : m_font(defaultFont)
    , m_container(container)
    , m_text(text)
{
    const qreal width = container.size.width();
    m_document = makeDocument(m_text, m_font, width);
    QList<Row> rows = rowsOf(m_document.get());
    const int allowed = allowedRows(rows, container);
    if (allowed < rows.size() && allowed > 0) {
        // Keep as much of the last allowed row as still fits with the token.
        const Row &last = rows[allowed - 1];
        // Builds the prefix of `cut` characters followed by the token, styled like the character
        // before the cut.
        const auto candidate = [&](int cut) {
            ZantoAttributedText shortened = text.mid(0, cut);
            shortened.append(tokenAfter(text, cut, container.truncationToken));
            return shortened;
        };
        const auto fits = [&](const ZantoAttributedText &shortened) {
            auto document = makeDocument(shortened, m_font, width);
            return rowsOf(document.get()).size() <= allowed;
        };
        // The binary search rounds its midpoint up so that `low = mid` always makes progress. It
        // finds the largest cut within the last allowed row whose candidate stays within the
        // allowed rows. Example: with start 40 and end 60, the first probe is at 50.
        int low = last.start;   // always accepted, even if the token wraps
        int high = last.end;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (fits(candidate(safeCut(text.string(), mid))))
                low = mid;
            else
                high = mid - 1;
        }
        // The cut is taken from the original text. From here on m_text holds the prefix plus the
        // token, so later index lookups and taps refer to this shortened text.
        m_text = candidate(safeCut(text.string(), low));
        m_document = makeDocument(m_text, m_font, width);
        rows = rowsOf(m_document.get());
        m_truncated = true;
    }
    m_rowCount = int(rows.size());
    qreal right = 0;
    qreal bottom = 0;
    for (const Row &row : std::as_const(rows)) {
        right = qMax(right, row.right);
        bottom = qMax(bottom, row.bottom);
    }
    // Empty text reports 0 x 0, even though the document still lays out one empty row with a
    // height.
    if (m_text.isEmpty())
        m_boundingSize = QSizeF(0, 0);
    else
        m_boundingSize = QSizeF(std::ceil(right), std::ceil(bottom));
}

ZantoTextLayout::~ZantoTextLayout() = default;

// The first line whose vertical span holds the point decides the result. A point to the left or
// right of that line's text gives -1, and so does a point above or below every line.
int ZantoTextLayout::characterIndexAt(const QPointF &point) const
{
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qreal top = origin.y() + line.y();
            if (point.y() < top || point.y() >= top + line.height())
                continue;
            const qreal left = origin.x() + line.x();
            if (point.x() < left || point.x() >= left + line.naturalTextWidth())
                return -1;
            const int cursor = line.xToCursor(point.x() - origin.x(), QTextLine::CursorOnCharacter);
            const int index = block.position() + cursor;
            // A cursor just past the last character is not a character, so it is rejected.
            return index < m_text.length() ? index : -1;
        }
    }
    return -1;
}

std::pair<int, int> ZantoTextLayout::highlightRangeAt(const QPointF &point) const
{
    const int index = characterIndexAt(point);
    // When no character is under the point, it returns {-1, 0}.
    return index < 0 ? std::pair<int, int>{-1, 0} : m_text.highlightRangeAt(index);
}

bool ZantoTextLayout::tapAt(const QPointF &point) const
{
    return tapHighlightAt(characterIndexAt(point));
}

// It returns true whenever a highlight covers the index, even one with no tap action, so the tap
// counts as handled.
bool ZantoTextLayout::tapHighlightAt(int index) const
{
    if (index < 0)
        return false;
    const ZantoTextHighlight *highlight = m_text.highlight(m_text.highlightIdAt(index));
    if (!highlight)
        return false;
    const auto [start, length] = m_text.highlightRangeAt(index);
    if (highlight->tapAction)
        highlight->tapAction(m_text.string(), start, length);
    return true;
}

void ZantoTextLayout::draw(QPainter *painter, const QPointF &origin, std::pair<int, int> pressedRange,
                           const QColor &defaultColor) const
{
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, defaultColor);
    // A pressed range is drawn only when it is non-empty. Its background comes from the highlight
    // at the range's start, or is grey when no highlight is found there.
    if (pressedRange.first >= 0 && pressedRange.second > 0) {
        const ZantoTextHighlight *highlight = m_text.highlight(m_text.highlightIdAt(pressedRange.first));
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_document.get());
        selection.cursor.setPosition(pressedRange.first);
        selection.cursor.setPosition(pressedRange.first + pressedRange.second, QTextCursor::KeepAnchor);
        selection.format.setBackground(highlight ? highlight->pressedBackground : QColor(200, 200, 200));
        context.selections.append(selection);
    }
    // Saving and restoring keeps the translation from leaking into the caller's painter.
    painter->save();
    painter->translate(origin);
    m_document->documentLayout()->draw(painter, context);
    painter->restore();
}
