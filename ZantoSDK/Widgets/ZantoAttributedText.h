#pragma once

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCharFormat>

#include <functional>
#include <memory>

class QTextDocument;

// A tappable range of an attributed text: its colour, the background shown
// while it is pressed and the action a tap runs. The action receives the
// displayed text and the range of the highlight in it.
struct ZantoTextHighlight
{
    QColor color;
    QColor pressedBackground;
    bool underline = false;
    std::function<void(const QString &displayedText, int start, int length)> tapAction;
};

// A text with character attributes, the shape the rich-text model works on:
// runs of QTextCharFormat over the UTF-16 units of a QString (so ranges are
// the ones QRegularExpression reports), one paragraph format for the whole
// text, tappable highlights and inline image attachments.
//
// Replacing a range gives the new text the attributes of the replaced
// range's first character, and later attributes shift with it.
class ZantoAttributedText
{
public:
    // Character-format properties this class uses.
    enum Property {
        HighlightProperty = QTextFormat::UserProperty + 0x5A00, // int id, 1-based
        AttachmentProperty,                                     // int id, 1-based
    };

    ZantoAttributedText();
    explicit ZantoAttributedText(const QString &text, const QTextCharFormat &format = {});

    const QString &string() const { return m_text; }
    int length() const { return int(m_text.size()); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Format of the character at `pos` (empty when out of range).
    QTextCharFormat formatAt(int pos) const;
    // Merges `format` into every character of the range.
    void mergeFormat(int start, int length, const QTextCharFormat &format);
    void setFont(const QFont &font, int start, int length);
    void setColor(const QColor &color, int start, int length);

    // One paragraph format for the whole text (alignment, line spacing).
    QTextBlockFormat paragraphFormat() const { return m_paragraph; }
    void setParagraphFormat(const QTextBlockFormat &format) { m_paragraph = format; }
    // Changes only the spacing between lines, so that an alignment survives.
    void setLineSpacing(double spacing);
    double lineSpacing() const;

    void replace(int start, int length, const QString &text);
    // Inserts `other` with its own attributes, highlights and attachments.
    void replace(int start, int length, const ZantoAttributedText &other);
    void append(const ZantoAttributedText &other);

    // One replacement of replaceRanges(): with `inheritFormat` the new text
    // is `text.string()` taking the attributes of the replaced range's first
    // character (as replace() with a string); otherwise `text` keeps its
    // own attributes, highlights and attachments.
    struct Replacement;
    // The replacements, in text order and not overlapping, in one pass: the
    // result (ids included) is that of replace() called for each, from the
    // last to the first.
    void replaceRanges(const QList<Replacement> &replacements);

    struct HighlightRange;
    // addHighlight() for each range, in list order, in one pass. The ranges
    // must not overlap each other.
    void addHighlights(const QList<HighlightRange> &ranges);
    ZantoAttributedText mid(int start, int length = -1) const;

    // Marks the range as a highlight; returns its id.
    int addHighlight(int start, int length, const ZantoTextHighlight &highlight);
    // Highlight id at `pos`, 0 when none.
    int highlightIdAt(int pos) const;
    const ZantoTextHighlight *highlight(int id) const;
    // The longest range around `pos` that carries the same highlight id;
    // {-1, 0} when `pos` has none.
    std::pair<int, int> highlightRangeAt(int pos) const;

    // A one-character text (U+FFFC) showing `image` aspect-fit in a box of
    // `size`, vertically centred on the line of `font`. A null image gives
    // an empty box of that size. With `count`, that many characters show the
    // same picture (a row of one emoji holds one attachment, not thousands).
    static ZantoAttributedText attachment(const QImage &image, const QSizeF &size, const QFont &font,
                                          QTextCharFormat::VerticalAlignment alignment = QTextCharFormat::AlignMiddle,
                                          int count = 1);
    // Attachment data of the character at `pos`; null image and empty size
    // when it is none.
    QImage attachmentImageAt(int pos) const;
    QSizeF attachmentSizeAt(int pos) const;
    int attachmentCount() const;

    // A document holding the text with its formats; attachments are added
    // as image resources of exactly their box size.
    std::unique_ptr<QTextDocument> toDocument(const QFont &defaultFont) const;

private:
    // A stretch of one look. The highlight and attachment ids are kept
    // beside the format (formatAt() shows them as its properties), so that
    // runs of one look share their format.
    struct Run
    {
        int length = 0;
        QTextCharFormat format;
        int highlight = 0;
        int attachment = 0;

        QTextCharFormat fullFormat() const;
        bool sameAttributes(const Run &other) const;
    };
    struct Attachment
    {
        QImage image;
        QSizeF size;
    };

    static Run makeRun(int length, QTextCharFormat format);
    static void mergeInto(Run &run, const QTextCharFormat &format);
    const Run *runAt(int pos) const;
    // Splits the run list so that a run starts at `pos`; returns its index.
    int splitAt(int pos);
    void normalize();
    // Renumbers the highlight and attachment ids of `other` into this text.
    ZantoAttributedText adopted(const ZantoAttributedText &other);
    static void renumber(Run &run, int highlightBase, int attachmentBase);

    QString m_text;
    QList<Run> m_runs;
    QTextBlockFormat m_paragraph;
    QList<ZantoTextHighlight> m_highlights;
    QList<Attachment> m_attachments;
};

struct ZantoAttributedText::Replacement
{
    int start = 0;
    int length = 0;
    ZantoAttributedText text;
    bool inheritFormat = false;
};

struct ZantoAttributedText::HighlightRange
{
    int start = 0;
    int length = 0;
    ZantoTextHighlight highlight;
};
