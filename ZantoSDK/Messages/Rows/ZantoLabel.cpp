/*
 * Draws a rich-text layout that was prepared elsewhere. It is drawn at a set opacity over an
 * optional background fill, and can be centred vertically. A press on a highlight range is tracked
 * so that the layout's tap runs only when the release lands on that same range. setRichData stores
 * the data together with the layout it has at that moment, drops any press and sets the accessible
 * name from spokenText. layoutOrigin is the offset that painting, hit testing and linkRect all
 * apply, so the drawn text and its hit areas line up. linkRanges, linkText, linkRect and tapLink
 * are what the label's accessibility interfaces use to list, place and press its links.
 */
#include "Messages/Rows/ZantoLabel.h"

#include "Engine/ZantoFaceUtil.h"
#include "Messages/Rows/ZantoLabelAccessible.h"
#include "Widgets/ZantoRichData.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <cmath>

ZantoLabel::ZantoLabel(const QRectF &frame, bool longPressEnable, QWidget *parent)
    : QWidget(parent)
    , m_longPressEnable(longPressEnable)
{
    setGeometry(frame.toAlignedRect());
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Runs on every construction, but install() registers the factory only the first time.
    ZantoLabelAccessible::install();
}

ZantoLabel::~ZantoLabel() = default;

QString ZantoLabel::spokenText(const ZantoRichData *richData)
{
    if (!richData)
        return QString();
    // Inline pictures stand as U+FFFC in what is drawn: the text as given
    // still holds each emoji's code (or the emoji character itself), which
    // says which one it is.
    const QString drawn = richData->resultAttributedText().string();
    // With no inline picture, the drawn string is spoken as it is, with whitespace runs collapsed
    // by simplified().
    if (!drawn.contains(QChar(0xfffc)))
        return drawn.simplified();
    return ZantoFaceUtil::sharedFaceUtil()->spokenText(richData->originalText());
}

void ZantoLabel::setRichData(const std::shared_ptr<ZantoRichData> &richData)
{
    m_richData = richData;
    m_layout = richData ? richData->layout() : nullptr;
    m_defaultColor = richData ? richData->textColor() : QColor(Qt::black);
    // {-1, 0} means no press; a press left over from the previous data would point into text that
    // is no longer shown.
    m_pressed = {-1, 0};
    setAccessibleName(spokenText(richData.get()));
    update();
}

void ZantoLabel::setVerticallyCentered(bool centered)
{
    m_verticalCenter = centered;
    update();
}

void ZantoLabel::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void ZantoLabel::setAlpha(double alpha)
{
    // Out-of-range values are clamped, so 1.5 becomes 1.0 and -0.2 becomes 0.0.
    m_alpha = qBound(0.0, alpha, 1.0);
    update();
}

QPointF ZantoLabel::layoutOrigin() const
{
    if (!m_layout || !m_verticalCenter)
        return QPointF(0, 0);
    const double textHeight = m_layout->textBoundingSize().height();
    // Example: a label 40 high with text 17 high gives floor(23 / 2) = 11, so the text starts at y
    // = 11 on a whole pixel.
    return QPointF(0, std::floor((height() - textHeight) / 2.0));
}

void ZantoLabel::paintEvent(QPaintEvent *)
{
    // With no background and no layout there is nothing to draw, so no painter is opened.
    if (!m_background.isValid() && !m_layout)
        return;
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    // A fully transparent background is skipped rather than filled.
    if (m_background.isValid() && m_background.alpha() > 0)
        painter.fillRect(rect(), m_background);
    if (!m_layout)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_layout->draw(&painter, layoutOrigin(), m_pressed, m_defaultColor);
}

void ZantoLabel::mousePressEvent(QMouseEvent *event)
{
    if (m_layout && event->button() == Qt::LeftButton) {
        // The point is moved into layout coordinates first; a range start below 0 means the press
        // is not on a highlight.
        const std::pair<int, int> range = m_layout->highlightRangeAt(event->position() - layoutOrigin());
        if (range.first >= 0) {
            m_pressed = range;
            update();
            event->accept();
            return;
        }
    }
    // Not a link: the row under the label handles it.
    event->ignore();
}

void ZantoLabel::mouseMoveEvent(QMouseEvent *event)
{
    // No press is tracked, so the move goes on to the parent.
    if (m_pressed.first < 0) {
        event->ignore();
        return;
    }
    const std::pair<int, int> range = m_layout->highlightRangeAt(event->position() - layoutOrigin());
    // Leaving the pressed range cancels the press, so the release that follows is ignored and no
    // tap runs.
    if (range != m_pressed) {
        m_pressed = {-1, 0};
        update();
    }
}

void ZantoLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed.first < 0) {
        event->ignore();
        return;
    }
    // The range is copied before the reset so the release can still be compared with it.
    const std::pair<int, int> pressed = m_pressed;
    m_pressed = {-1, 0};
    update();
    // Keep the layout alive through the tap: its action may replace the data.
    const std::shared_ptr<const ZantoTextLayout> layout = m_layout;
    const QPointF point = event->position() - layoutOrigin();
    if (layout && layout->highlightRangeAt(point) == pressed)
        layout->tapAt(point);
}

bool ZantoLabel::tapLink(int start)
{
    // Keep the layout alive through the tap: its action may replace the data.
    const std::shared_ptr<const ZantoTextLayout> layout = m_layout;
    return layout && layout->tapHighlightAt(start);
}

QList<std::pair<int, int>> ZantoLabel::linkRanges() const
{
    QList<std::pair<int, int>> ranges;
    if (!m_layout)
        return ranges;
    const ZantoAttributedText &text = m_layout->text();
    // Unhighlighted characters advance pos by one; a highlighted one makes pos jump past its
    // range. Example: "call 555" with range {5, 3} skips positions 0 to 4, appends {5, 3}, then
    // stops at 8.
    for (int pos = 0; pos < text.length();) {
        if (text.highlightIdAt(pos) == 0) {
            ++pos;
            continue;
        }
        const auto [start, length] = text.highlightRangeAt(pos);
        // A range that is empty or ends at or before pos would not move pos forward, so it is
        // stepped by one to keep the loop from repeating forever.
        if (length <= 0 || start + length <= pos) {
            ++pos;
            continue;
        }
        ranges.append({start, length});
        pos = start + length;
    }
    return ranges;
}

QString ZantoLabel::linkText(const std::pair<int, int> &range) const
{
    return m_layout ? m_layout->text().string().mid(range.first, range.second) : QString();
}

QRect ZantoLabel::linkRect(int start, int length) const
{
    const QTextDocument *doc = m_layout ? m_layout->document() : nullptr;
    if (!doc)
        return QRect();
    const QTextBlock block = doc->findBlock(start);
    const QTextLayout *textLayout = block.isValid() ? block.layout() : nullptr;
    if (!textLayout)
        return QRect();
    // The document position is turned into an offset inside its block, which is what QTextLayout
    // expects.
    const int in = start - block.position();
    const QTextLine line = textLayout->lineForTextPosition(in);
    if (!line.isValid())
        return QRect();
    // The end is clipped to the line holding the start, so a link that wraps gives only its first
    // line's rectangle.
    const int end = std::min(in + length, line.textStart() + line.textLength());
    const double x1 = line.cursorToX(in);
    const double x2 = line.cursorToX(end);
    const QPointF blockAt = doc->documentLayout()->blockBoundingRect(block).topLeft();
    // The block's place in the document plus the line's y gives layout coordinates; adding
    // layoutOrigin turns them into label coordinates.
    return QRectF(blockAt + QPointF(x1, line.y()) + layoutOrigin(), QSizeF(x2 - x1, line.height())).toAlignedRect();
}
