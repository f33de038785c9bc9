/*
 * Shows one search hit: the sender and time on a header line, then up to two rows of the message
 * around the first match, with matches coloured. layoutFor builds the text layout and heightFor
 * turns it into a row height. setContent takes that same layout for painting, so the caller lays
 * out each hit once and uses it for both. paintEvent draws everything itself and places the text
 * at the same offsets heightFor adds up.
 */
#include "ChatList/Search/ZantoChatSearchTableViewCell.h"

#include "Core/ZantoDisplayText.h"
#include "Engine/ZantoFaceUtil.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoRichData.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Vertical spacing of the row: top, header line, gap before the text, bottom.
constexpr double kTop = 10;
constexpr double kHeaderHeight = 18;
constexpr double kGap = 4;
constexpr double kBottom = 12;
// A match this far into the text starts the shown part a little before it.
constexpr qsizetype kLeadIn = 12;
// A first match at index 40 or less shows the text from its start. Example: a match at 100 shows
// from 88, after an ellipsis.
constexpr qsizetype kFarIn = 40;
// Longest text laid out for a row.
constexpr qsizetype kMostShown = 600;

QColor textColor() { return QColor(0x33, 0x33, 0x33); }

} // namespace

ZantoChatSearchTableViewCell::ZantoChatSearchTableViewCell(QWidget *parent)
    : TableViewCell(Style::Default, kReuseIdentifier(), parent)
{
    setSelectionStyle(SelectionStyle::Default);
    setBackgroundColor(Qt::white);
}

ZantoChatSearchTableViewCell::~ZantoChatSearchTableViewCell() = default;

QList<std::pair<int, int>> ZantoChatSearchTableViewCell::matchRanges(const QString &text, const QString &query)
{
    QList<std::pair<int, int>> ranges;
    // An empty query yields no ranges; indexOf would otherwise match at every position.
    if (query.isEmpty())
        return ranges;
    qsizetype at = 0;
    while ((at = text.indexOf(query, at, Qt::CaseInsensitive)) >= 0) {
        ranges.append({int(at), int(query.size())});
        // The search moves past each match, so matches never overlap: in "aaa", "aa" gives only
        // (0, 2).
        at += query.size();
    }
    return ranges;
}

std::shared_ptr<const ZantoTextLayout> ZantoChatSearchTableViewCell::layoutFor(const QString &text,
                                                                             const QString &query, double width)
{
    // The part around the first match, a row's worth, without direction
    // controls that could turn it around.
    const qsizetype first = query.isEmpty() ? -1 : text.indexOf(query, 0, Qt::CaseInsensitive);
    // With no match, first is -1 and the text is shown from its start.
    qsizetype from = first > kFarIn ? first - kLeadIn : 0;
    // Starting on the low half of a surrogate pair moves back one unit, so the pair stays whole.
    if (from > 0 && text.at(from).isLowSurrogate())
        --from;
    QString shown = ZantoDisplayText::name(text.mid(from, kMostShown), kMostShown);
    // The leading ellipsis shows that the text was cut at the front.
    if (from > 0)
        shown.prepend(u"\u2026"_s);
    // Line breaks become spaces and carriage returns are dropped, so the text flows within the two
    // rows.
    shown.replace(u'\n', u' ');
    shown.remove(u'\r');
    // Ranges are found on the final shown text, after the ellipsis and removals, so their offsets
    // match the attributed text.
    const QList<std::pair<int, int>> ranges = matchRanges(shown, query);
    const QFont font = ZantoPlatform::systemFont(15);
    ZantoAttributedText attributed(shown);
    attributed.setFont(font, 0, attributed.length());
    attributed.setColor(textColor(), 0, attributed.length());
    for (const auto &[start, length] : std::as_const(ranges))
        attributed.setColor(matchColor(), start, length);
    attributed.setLineSpacing(2);
    ZantoRichData rich;
    rich.setFont(font);
    rich.setTextColor(textColor());
    rich.setDisableRichText(true);
    rich.setDisableThreeCommon(true);
    rich.setEmotionSize(18);
    // Two rows at most; the width is at least 1 so the layout always has a width to work with.
    rich.setMaximumNumberOfRows(2);
    rich.setBoundsSize(QSizeF(qMax(1.0, width), 1000));
    rich.layoutWithText(attributed);
    return rich.layout();
}

double ZantoChatSearchTableViewCell::heightFor(const ZantoTextLayout &layout)
{
    // Example: a text height of 40.3 rounds up to 41, so the row is 10 + 18 + 4 + 41 + 12 = 85.
    return kTop + kHeaderHeight + kGap + std::ceil(layout.textBoundingSize().height()) + kBottom;
}

void ZantoChatSearchTableViewCell::setContent(const QString &sender, const QString &time,
                                              std::shared_ptr<const ZantoTextLayout> layout, const QString &text)
{
    m_sender = sender;
    m_time = time;
    m_layout = std::move(layout);
    // Painted, not shown in labels: the row says what it paints, whole.
    const QString said =
        ZantoFaceUtil::sharedFaceUtil()->spokenText(text.isEmpty() && m_layout ? m_layout->text().string() : text);
    // Empty parts are skipped, so a hit with no sender is read as time then text, with no empty
    // slot.
    QStringList parts;
    for (const QString &part : {ZantoDisplayText::name(sender).simplified(), time.simplified(), said}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    setAccessibleName(parts.join(u"，"_s));
    update();
}

void ZantoChatSearchTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // Clearing the layout leaves a reused row with no text to paint until setContent runs again.
    setContent(QString(), QString(), nullptr);
}

void ZantoChatSearchTableViewCell::paintEvent(QPaintEvent *event)
{
    TableViewCell::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    // Time on the right, the sender elided before it.
    const QFont timeFont = ZantoPlatform::systemFont(12);
    const QFontMetricsF timeMetrics(timeFont);
    // The time is measured in its own font, with one point added to the measured width.
    const double timeWidth = timeMetrics.horizontalAdvance(m_time) + 1;
    painter.setFont(timeFont);
    painter.setPen(QColor(0xbb, 0xbb, 0xbb));
    painter.drawText(QRectF(w - kInset - timeWidth, kTop, timeWidth, kHeaderHeight), Qt::AlignRight | Qt::AlignVCenter,
                     m_time);
    const QFont nameFont = ZantoPlatform::systemFont(13);
    painter.setFont(nameFont);
    painter.setPen(QColor(0x99, 0x99, 0x99));
    // The sender gets the width left after both insets, the time and a 10-point gap, never below
    // 0.
    const double nameWidth = qMax(0.0, w - 2 * kInset - timeWidth - 10);
    painter.drawText(QRectF(kInset, kTop, nameWidth, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(nameFont).elidedText(m_sender, Qt::ElideRight, nameWidth));
    if (m_layout)
        m_layout->draw(&painter, QPointF(kInset, kTop + kHeaderHeight + kGap), {-1, 0}, textColor());
    // The line under the row.
    painter.fillRect(QRectF(kInset, height() - 0.5, w - kInset, 0.5), QColor(0xee, 0xee, 0xee));
}
