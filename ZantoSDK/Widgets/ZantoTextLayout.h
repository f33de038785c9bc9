#pragma once

#include "Widgets/ZantoAttributedText.h"

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>

class QPainter;
class QTextDocument;

// The box a text is laid out in: its size, the row limit (0 = none) and the
// mark that ends the last row when the text does not fit.
struct ZantoTextContainer
{
    QSizeF size;
    int maximumNumberOfRows = 0;
    QString truncationToken = QStringLiteral("\u2026");
};

// A finished layout of an attributed text in a container: measured once,
// then drawn and hit-tested as often as a label needs without laying the
// text out again. Immutable once built.
class ZantoTextLayout
{
public:
    ZantoTextLayout(const ZantoTextContainer &container, const ZantoAttributedText &text,
                    const QFont &defaultFont);
    ~ZantoTextLayout();

    ZantoTextLayout(const ZantoTextLayout &) = delete;
    ZantoTextLayout &operator=(const ZantoTextLayout &) = delete;

    const ZantoTextContainer &container() const { return m_container; }
    // The text as laid out: shortened and ended by the token when truncated.
    const ZantoAttributedText &text() const { return m_text; }
    QSizeF textBoundingSize() const { return m_boundingSize; }
    int rowCount() const { return m_rowCount; }
    bool isTruncated() const { return m_truncated; }
    const QTextDocument *document() const { return m_document.get(); }

    // Index of the character under `point` (layout coordinates), -1 when the
    // point is on no character.
    int characterIndexAt(const QPointF &point) const;
    // The highlight under `point`: {start, length}, or {-1, 0}.
    std::pair<int, int> highlightRangeAt(const QPointF &point) const;
    // Runs the tap action of the highlight under `point`; false when there
    // is none.
    bool tapAt(const QPointF &point) const;
    // The same for the highlight over character `index`.
    bool tapHighlightAt(int index) const;

    // Draws at `origin`; the pressed highlight range (start >= 0) gets its
    // pressed background. Characters without a colour of their own use
    // `defaultColor`.
    void draw(QPainter *painter, const QPointF &origin, std::pair<int, int> pressedRange = {-1, 0},
              const QColor &defaultColor = Qt::black) const;

private:
    QFont m_font;
    ZantoTextContainer m_container;
    ZantoAttributedText m_text;
    std::unique_ptr<QTextDocument> m_document;
    QSizeF m_boundingSize;
    int m_rowCount = 0;
    bool m_truncated = false;
};
