/*
 * Builds one row of the assistant list, which shows either a text card or a payment card.
 * initSubViews creates both cards once. setCellContent chooses which card shows, keeps the raw
 * texts and lays them out. layoutSubviews repeats the layout whenever the row's size changes, so
 * texts are always cut to the labels' current widths. Row heights are not measured here:
 * titleHeight and contentHeight come from the cell data and only set where things go.
 * prepareForReuse drops the notice and empties every label before the table hands the row to
 * another notice.
 */
#include "Pages/ZantoMsgDetailTableViewCell.h"

#include "Core/ZantoDateUtil.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Label;

namespace {

// A plain coloured area; painted itself, so no style sheet of the row
// overrides it.
class SolidView : public QWidget
{
public:
    SolidView(QWidget *parent, const QColor &color) : QWidget(parent), m_color(color) {}

protected:
    // Fills the whole widget on each paint, so the colour shows whatever palette or style sheet
    // the row carries.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

QWidget *solid(QWidget *parent, const QString &color)
{
    return new SolidView(parent, zanto_colorWithString(color));
}

// Every label gets a vertical centre added to its alignment; the title and message labels later
// replace this with a top alignment, because their text can run over several lines.
Label *label(QWidget *parent, double points, const QString &color, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *l = new Label(parent);
    l->setFont(ZantoPlatform::systemFont(points));
    l->setTextColor(zanto_colorWithString(color));
    // Notice texts come from the server: never markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(alignment | Qt::AlignVCenter);
    return l;
}

// The text as a word-wrapping label of `width` shows it in at most
// `maxLines` lines: when more would be needed, the last shown line ends in an
// ellipsis. Only the lines shown are laid out.
QString elidedToLines(const QString &text, const QFont &font, double width, int maxLines)
{
    // A limit of 0 means any number of lines, so the text comes back whole. A zero width or an
    // empty text also comes back unchanged.
    if (maxLines <= 0 || width <= 0 || text.isEmpty())
        return text;
    QString flat = text;
    // Newlines become spaces, so the only line breaks are the word wraps that QTextLayout makes at
    // `width`.
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QString shown;
    for (int n = 1;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (n < maxLines) {
            shown += flat.mid(line.textStart(), line.textLength());
            continue;
        }
        const int lastStart = line.textStart();
        QTextLine next = layout.createLine();
        if (next.isValid())
            shown += QFontMetricsF(font).elidedText(flat.mid(lastStart), Qt::ElideRight, width);
        else
            shown += flat.mid(lastStart);
        break;
    }
    layout.endLayout();
    return shown;
}

} // namespace

// All subviews exist from the start; each fill only shows, hides or refills them.
ZantoMsgDetailTableViewCell::ZantoMsgDetailTableViewCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    initSubViews();
}

void ZantoMsgDetailTableViewCell::initSubViews()
{
    QWidget *content = contentView();
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    // The content view's colour shows in the 10-point strip that layoutCards leaves below each
    // text card, which separates the rows.
    pal.setColor(QPalette::Window, zanto_colorWithString(u"#f3f5f8"_s));
    content->setPalette(pal);
    ZantoStyleUtil::setTableViewCellStyle(this);

    m_cardView = solid(content, u"#ffffff"_s);
    m_titleLabel = label(m_cardView, 17, u"#333333"_s);
    m_titleLabel->setNumberOfLines(0);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageLabel = label(m_cardView, 14, u"#999999"_s);
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lineView = solid(m_cardView, u"#eeeeee"_s);
    m_lineView->setHidden(true);
    m_timeLabel = label(m_cardView, 12, u"#bbbbbb"_s);
    m_arrowImageView
        = new ZantoPlatform::ImageView(ZantoPlatform::BundleImage::named(u"icon_form_arrow_r"_s), m_cardView);
    m_arrowImageView->setHidden(true);

    m_payCardView = solid(content, u"#ffffff"_s);
    m_payTitleLabel = label(m_payCardView, 17, u"#333333"_s);
    m_amountLabel = label(m_payCardView, 24, u"#000000"_s, Qt::AlignRight);
    m_payTimeLabel = label(m_payCardView, 14, u"#999999"_s);
    m_payMessageLabel = label(m_payCardView, 14, u"#999999"_s, Qt::AlignRight);
    m_payLineView = solid(m_payCardView, u"#eeeeee"_s);
    m_payCardView->setHidden(true);
}

// A null cellData, or one with no notice, is shown as an empty notice on the text card; it is not
// skipped.
void ZantoMsgDetailTableViewCell::setCellContent(const ZantoMsgDetailCellDataPtr &cellData)
{
    m_cellData = cellData;
    const ZantoMsgDetailData empty;
    const ZantoMsgDetailData &data = cellData && cellData->data ? *cellData->data : empty;
    const bool isPay = cellData && cellData->isPay;
    const QString time = ZantoDateUtil::getCommonFriendlyTime(data.msgTime);

    m_cardView->setHidden(isPay);
    m_payCardView->setHidden(!isPay);
    if (isPay) {
        m_payTitle = data.msgTitle;
        m_payMessage = data.msgContent;
        m_payTimeLabel->setText(time);
        const double cash = ZantoMsgDetailCellData::cashOf(data);
        const QString amount = ZantoMsgDetailCellData::amountText(cash);
        m_amountLabel->setText(amount);
        // An amount text that starts with "-" is shown in #000000; any other amount is shown in
        // #ff3b30.
        m_amountLabel->setTextColor(zanto_colorWithString(amount.startsWith(u'-') ? u"#000000"_s : u"#ff3b30"_s));
    } else {
        m_titleLabel->setText(data.msgTitle);
        m_message = data.msgContent;
        m_timeLabel->setText(time);
        // Only clickable notices tagged msgNotice or remindNotice are limited to 2 message lines.
        // Any other notice gets 0, which means no limit.
        const bool twoLines = data.isClick && cellData
                              && (cellData->tagCode == u"msgNotice"_s || cellData->tagCode == u"remindNotice"_s);
        m_messageLines = twoLines ? 2 : 0;
        m_messageLabel->setNumberOfLines(m_messageLines);
        m_lineView->setHidden(!data.isClick);
        m_arrowImageView->setHidden(!data.isClick);
    }
    layoutCards();
}

void ZantoMsgDetailTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    m_cellData.reset();
    m_message.clear();
    m_payTitle.clear();
    m_payMessage.clear();
    // QPointer::data() is null once a label has been destroyed, so each label is checked before it
    // is cleared.
    for (ZantoPlatform::Label *label : {m_titleLabel.data(), m_messageLabel.data(), m_timeLabel.data(),
                                        m_payTitleLabel.data(), m_amountLabel.data(), m_payTimeLabel.data(),
                                        m_payMessageLabel.data()}) {
        if (label)
            label->clear();
    }
}

void ZantoMsgDetailTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    layoutCards();
}

void ZantoMsgDetailTableViewCell::layoutCards()
{
    const QWidget *content = contentView();
    const double w = content->width();
    const double h = content->height();
    const bool click = m_cellData && m_cellData->data && m_cellData->data->isClick;
    // Without cell data, a title height of 30 and a content height of 20 are used.
    const double titleHeight = m_cellData ? m_cellData->titleHeight : 30;
    const double contentHeight = m_cellData ? m_cellData->contentHeight : 20;

    m_cardView->setGeometry(QRectF(0, 0, w, std::max(0.0, h - 10)).toRect());
    m_titleLabel->setGeometry(QRectF(15, 15, w - 30, titleHeight).toRect());
    const double messageTop = 15 + titleHeight + 5;
    // Only whole lines show: a capped text never shows a cut-off line.
    const double lineHeight = QFontMetricsF(m_messageLabel->font()).lineSpacing();
    double messageHeight = contentHeight;
    if (lineHeight > 0 && contentHeight > 0) {
        // Adding 1 makes up for rounding in the measured height. For example, with contentHeight
        // 39.9 and lineHeight 20, floor(40.9/20) gives 2 lines instead of 1. A limit of 2 lines
        // then cuts 4 lines down to 2, and messageHeight becomes min(contentHeight, 2·lineHeight).
        int lines = std::max(1, int(std::floor((contentHeight + 1) / lineHeight)));
        if (m_messageLines > 0)
            lines = std::min(lines, m_messageLines);
        messageHeight = std::min(contentHeight, lines * lineHeight);
    }
    m_messageLabel->setGeometry(QRectF(15, messageTop, w - 30, messageHeight).toRect());
    int shownLines = m_messageLines;
    // The line count passed to elidedToLines comes from the height the label really got, so the
    // "…" falls on the last line that can be seen. When either height is 0, m_messageLines is
    // passed as it stands.
    if (lineHeight > 0 && contentHeight > 0)
        shownLines = std::max(1, int(std::floor((messageHeight + 1) / lineHeight)));
    m_messageLabel->setText(elidedToLines(m_message, m_messageLabel->font(), m_messageLabel->width(), shownLines));
    // The divider and the time sit below the full measured contentHeight. A clickable notice adds
    // 10 points above and below the divider; other notices add 5 below it.
    const double lineTop = messageTop + contentHeight + (click ? 10 : 0);
    // toAlignedRect covers the whole half-point strip, so the divider is at least one pixel tall.
    m_lineView->setGeometry(QRectF(15, lineTop, w - 15, 0.5).toAlignedRect());
    const double timeTop = lineTop + 0.5 + (click ? 10 : 5);
    // The time label stops 10 points before the 22-point arrow at the right edge.
    const double timeWidth = w - 30 - 22 - 10;
    m_timeLabel->setGeometry(QRectF(15, timeTop, timeWidth, 20).toRect());
    m_arrowImageView->setGeometry(QRectF(w - 15 - 22, timeTop - 1, 22, 22).toRect());

    m_payCardView->setGeometry(QRectF(0, 0, w, h).toRect());
    m_amountLabel->setGeometry(QRectF(w - 15 - 150, 10, 150, 30).toRect());
    // The amount label takes a fixed 150 points at the right. The title and time get what is left,
    // never less than 0, and the message takes the rest of the bottom line, aligned right.
    const double payTitleWidth = std::max(0.0, w - 15 - 150 - 15);
    m_payTitleLabel->setGeometry(QRectF(15, 15, payTitleWidth, 24).toRect());
    m_payTimeLabel->setGeometry(QRectF(15, h - 15 - 20, payTitleWidth, 20).toRect());
    m_payMessageLabel->setGeometry(
        QRectF(15 + payTitleWidth, h - 15 - 20, std::max(0.0, w - 15 - payTitleWidth - 15), 20).toRect());
    m_payLineView->setGeometry(QRectF(15, h - 0.5, w - 15, 0.5).toAlignedRect());
    // One-line payment texts end in an ellipsis when they do not fit.
    m_payTitleLabel->setText(QFontMetricsF(m_payTitleLabel->font())
                                 .elidedText(m_payTitle, Qt::ElideRight, m_payTitleLabel->width()));
    // Elision uses the widths set just above, so it must come after the setGeometry calls.
    m_payMessageLabel->setText(QFontMetricsF(m_payMessageLabel->font())
                                   .elidedText(m_payMessage, Qt::ElideRight, m_payMessageLabel->width()));
}
