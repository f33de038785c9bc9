/*
 * Lays out chat rows: the frames of avatar, name, quote, content, bubble and tip, and the row
 * height. The inputs of the last layout are kept and compared, so calcHeight lays out again only
 * when something it depends on changed. ensureSized is the cheaper entry point. For time rows it
 * reuses a height cached per width and text shape instead of measuring. estimateHeight gives a
 * rough height from character counts alone. sizingMeasuresText tells ahead whether ensureSized
 * would measure text.
 */
#include "Messages/Rows/ZantoChatCellData.h"

#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoRichData.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QTextBlockFormat>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Heights are unlimited; a huge box keeps every row.
constexpr double kUnlimited = 1.0e7;
// Longest text laid out for a row: layout time stays linear and bounded
// whatever a peer sends.
constexpr qsizetype kMaxRowText = 20000;
// The widest file block, about a large phone's.
constexpr double kMostDocWidth = 300;

QColor hex(const char *text, double alpha = 1.0)
{
    // The text is a "#rrggbb" name; the alpha is set separately after parsing.
    QColor color(QString::fromLatin1(text));
    color.setAlphaF(float(alpha));
    return color;
}

QString bounded(const QString &text)
{
    // Text at or under the limit is returned unchanged.
    if (text.size() <= kMaxRowText)
        return text;
    qsizetype cut = kMaxRowText;
    // Steps back one when the last kept unit is a high surrogate, so a pair is never split. For
    // example, 20001 units with a high surrogate at index 19999 keep 19999 units, then an
    // ellipsis.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + u"\u2026"_s;
}

std::shared_ptr<ZantoRichData> newRichData(double points, const QColor &color, double maxWidth)
{
    auto data = std::make_shared<ZantoRichData>();
    data->setFont(ZantoPlatform::systemFont(points));
    // Width is capped at `maxWidth`; the height cap is effectively unlimited.
    data->setBoundsSize(QSizeF(maxWidth, kUnlimited));
    // Off by default; only getTextSize turns link detection back on.
    data->setDisableThreeCommon(true);
    data->setEmotionSize(25);
    data->setTextColor(color);
    return data;
}

QSizeF boundingOf(const ZantoRichData &data)
{
    const auto layout = data.layout();
    // With no layout the size is zero, so a row without text keeps its minimum heights.
    if (!layout)
        return QSizeF(0, 0);
    const QSizeF size = layout->textBoundingSize();
    // Height is rounded up so stacked rows never fall between pixels.
    return QSizeF(size.width(), std::ceil(size.height()));
}


} // namespace

// Everything the layout depends on, compared before laying out again.
struct ZantoChatCellData::Inputs
{
    double width = 0;
    bool isFisrtCellData = false;
    bool isShowName = false;
    // Compared by address, so a different record object forces a new layout even when its values
    // match.
    const ZantoChatMsgData *record = nullptr;
    int msgType = 0;
    bool isSender = false;
    qint64 status = 0;
    bool isCancelMessage = false;
    bool isQuoteMessage = false;
    QString msgText;
    QString msgTip;
    QString tipMsg;
    QString picsTip;
    QDateTime msgTime;
    // A full copy of the quoted message, so a change inside the quote counts as well.
    std::optional<ZantoExtChatMsgData> quoteValue;

    bool operator==(const Inputs &o) const
    {
        // Width is compared exactly; any change of screen width lays out again.
        return width == o.width && isFisrtCellData == o.isFisrtCellData && isShowName == o.isShowName
            && record == o.record && msgType == o.msgType && isSender == o.isSender && status == o.status
            && isCancelMessage == o.isCancelMessage && isQuoteMessage == o.isQuoteMessage
            && msgText == o.msgText && msgTip == o.msgTip && tipMsg == o.tipMsg && picsTip == o.picsTip
            && msgTime == o.msgTime && quoteValue == o.quoteValue;
    }
};

ZantoChatCellData::ZantoChatCellData() = default;
ZantoChatCellData::~ZantoChatCellData() = default;

QString ZantoChatCellData::versionNotice()
{
    return u"您的版本过低，请升级到最新版本。"_s;
}

std::shared_ptr<ZantoChatCellData> ZantoChatCellData::timeRow(const QDateTime &time, bool first)
{
    auto row = std::make_shared<ZantoChatCellData>();
    row->data = std::make_shared<ZantoChatMsgData>();
    row->data->msgType = ZantoMsgType::TimeRow;
    row->data->msgTime = time;
    row->isFisrtCellData = first;
    return row;
}

QSizeF ZantoChatCellData::getTextSize(const QString &text, double maxWidth)
{
    const bool own = data && data->isSender;
    // Each call replaces the previous text object, so only the last measured text stays for
    // drawing.
    textData = newRichData(15, own ? hex("#ffffff") : hex("#333333"), maxWidth);
    // Web addresses, phone numbers and mail addresses in a message are
    // tappable; on the own blue bubble they stay white, underlined.
    textData->setDisableThreeCommon(false);
    textData->setCommonLinkUnderline(true);
    if (own)
        textData->setCommonLinkColor(hex("#ffffff"));
    textData->layoutWithText(bounded(text));
    const QSizeF size = boundingOf(*textData);
    // A wrapped text close to the limit takes the whole width. With maxWidth 225, a two-line text
    // 220 wide becomes 225, because 220 + 10 > 225 and the height exceeds 30. A single line keeps
    // its own width.
    const double w = (size.width() + 10 > maxWidth && size.height() > 30) ? maxWidth : size.width();
    return QSizeF(w, size.height());
}

QSizeF ZantoChatCellData::getQuoteTextSize(const QString &text, double maxWidth)
{
    const bool own = data && data->isSender;
    quoteTextData = newRichData(13, own ? hex("#ffffff", 0.6) : hex("#999999", 0.6), maxWidth);
    quoteTextData->layoutWithText(bounded(text));
    const QSizeF size = boundingOf(*quoteTextData);
    // A quote that wraps (taller than 30) takes the full width. The layout tests that width to
    // tell a wrapped quote from a single line.
    return QSizeF(size.height() > 30 ? maxWidth : size.width(), size.height());
}

QSizeF ZantoChatCellData::getTipSize(const QString &text, double maxWidth)
{
    tipData = newRichData(13, hex("#999999"), maxWidth);
    tipData->setDisableLink(false);
    tipData->setCustomLinkColor(hex("#20abfe"));
    // Notices carry peers' names (joins, leaves, removals, owner changes,
    // renames, recalls): shown by the name rule, so that a direction
    // override in a name cannot turn the notice around it.
    ZantoAttributedText attributed(ZantoDisplayText::name(text, kMaxRowText));
    QTextBlockFormat paragraph = attributed.paragraphFormat();
    paragraph.setAlignment(Qt::AlignHCenter);
    attributed.setParagraphFormat(paragraph);
    tipData->layoutWithText(attributed);
    const QSizeF size = boundingOf(*tipData);
    return QSizeF(size.height() > 30 ? maxWidth : size.width(), size.height());
}

std::unique_ptr<ZantoChatCellData::Inputs> ZantoChatCellData::inputsNow(double width) const
{
    auto in = std::make_unique<Inputs>();
    in->width = width;
    in->isFisrtCellData = isFisrtCellData;
    in->isShowName = isShowName;
    // With no record only the row flags are set; the rest stay zero, and the record pointer is
    // null.
    if (!data)
        return in;
    const ZantoChatMsgData &m = *data;
    in->record = &m;
    in->msgType = m.msgType;
    in->isSender = m.isSender;
    in->status = m.status;
    in->isCancelMessage = m.isCancelMessage;
    in->isQuoteMessage = m.isQuoteMessage;
    in->msgText = m.msgText;
    in->msgTip = m.msgTip;
    in->tipMsg = m.tipMsg;
    in->picsTip = m.picsTip;
    in->msgTime = m.msgTime;
    if (m.extChatMsgData)
        in->quoteValue = *m.extChatMsgData;
    return in;
}

void ZantoChatCellData::calcHeight()
{
    calcHeight(ZantoPlatform::Application::shared()->mainScreenSize().width());
}

void ZantoChatCellData::calcHeight(double screenWidth)
{
    std::unique_ptr<Inputs> now = inputsNow(screenWidth);
    // Equal inputs mean the frames already match; nothing is measured.
    if (m_laidOut && *m_laidOut == *now)
        return;
    layout(screenWidth);
    ++m_layoutPasses;
    m_layoutWidth = screenWidth;
    // Kept as the record stands after the layout's own changes to it.
    m_laidOut = inputsNow(screenWidth);
    m_sizedFor = std::make_unique<Inputs>(*m_laidOut);
    if (data && data->msgType == ZantoMsgType::TimeRow)
        timeRowHeights().insert(timeRowShape(screenWidth, data->msgTip), tipFrame.height());
}

void ZantoChatCellData::invalidateLayout()
{
    // Both must go: calcHeight checks the first, ensureSized the second.
    m_laidOut.reset();
    m_sizedFor.reset();
}

void ZantoChatCellData::releaseTexts()
{
    textData.reset();
    tipData.reset();
    quoteTextData.reset();
    // m_sizedFor stays, so ensureSized still takes the row as sized. calcHeight lays out again and
    // rebuilds the texts before drawing.
    m_laidOut.reset();
}

double ZantoChatCellData::sizedWidth() const
{
    // Zero when the row has never been sized.
    return m_sizedFor ? m_sizedFor->width : 0;
}

bool ZantoChatCellData::ensureSized()
{
    return ensureSized(ZantoPlatform::Application::shared()->mainScreenSize().width());
}

bool ZantoChatCellData::ensureSized(double screenWidth)
{
    // Returns true only when a real layout ran; a cache hit or equal inputs return false.
    if (data && data->msgType == ZantoMsgType::TimeRow) {
        // The time row's text is what the layout would write.
        data->msgTip = ZantoDateUtil::getChatFriendlyTime(QVariant(data->msgTime));
        const auto known = timeRowHeights().constFind(timeRowShape(screenWidth, data->msgTip));
        if (known != timeRowHeights().cend()) {
            std::unique_ptr<Inputs> now = inputsNow(screenWidth);
            if (m_sizedFor && *m_sizedFor == *now)
                return false;
            // One line of the same scripts and digits: the same height.
            const double top = isFisrtCellData ? 23 : 0;
            tipFrame = QRectF(25, top, screenWidth - 50, known.value());
            cellHeight = top + known.value() + 23;
            tipData.reset();
            // No tip text was built for these frames; clearing m_laidOut makes calcHeight lay out
            // before the row is drawn.
            m_laidOut.reset();
            m_sizedFor = std::move(now);
            return false;
        }
    } else if (m_sizedFor && *m_sizedFor == *inputsNow(screenWidth)) {
        return false;
    }
    // calcHeight may still skip when m_laidOut matches; the pass counter tells whether it
    // measured.
    const int before = m_layoutPasses;
    calcHeight(screenWidth);
    return m_layoutPasses != before;
}

bool ZantoChatCellData::sizingMeasuresText(double screenWidth) const
{
    // Time rows are not counted here, and neither is a row with no record.
    if (!data || data->msgType == ZantoMsgType::TimeRow)
        return false;
    if (m_sizedFor && *m_sizedFor == *inputsNow(screenWidth))
        return false;
    const ZantoChatMsgData &m = *data;
    // Quotes and recall tips always measure text, whatever the content type.
    if (m.isQuoteMessage || (m.isCancelMessage && !m.msgTip.isNull()))
        return true;
    if ((m.msgType == ZantoMsgType::Text || m.msgType == ZantoMsgType::Picture) && m.status == 2 && !m.tipMsg.isEmpty())
        return true;
    // Of the remaining rows, only pictures, voices and files are sized without text; text,
    // announcements, tips and unknown types are measured.
    return m.msgType != ZantoMsgType::Picture && m.msgType != ZantoMsgType::Voice && m.msgType != ZantoMsgType::File;
}

void ZantoChatCellData::estimateHeight(double W)
{
    if (!data)
        return;
    const ZantoChatMsgData &m = *data;
    // Lines of a text at a width: wide characters (and emotion pictures)
    // take about a font size, narrow ones half of it.
    const auto lines = [](const QString &text, double width, double points) {
        // Greedy line count: a character goes to the next line when it would pass the width. A
        // newline starts a line as well.
        double line = 0;
        int count = 1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\n') {
                ++count;
                line = 0;
                continue;
            }
            // Low surrogates are skipped, so a surrogate pair counts as one wide character.
            if (c.isLowSurrogate())
                continue;
            const double advance = c.unicode() < 0x0300 ? points * 0.55 : points;
            if (line + advance > width) {
                ++count;
                line = 0;
            }
            line += advance;
        }
        return count;
    };
    const double top = isFisrtCellData ? 23 : 0;
    if (m.msgType == ZantoMsgType::Tip || (m.isCancelMessage && !m.msgTip.isNull())) {
        const QString tip = m.msgTip.isNull() ? m.msgText : m.msgTip;
        // A one-line tip gives max(20, 13) = 20, so the row is 43 high, or 66 as the first row.
        cellHeight = top + std::max(20.0, lines(tip, W - 50, 13) * 17.0 - 4) + 23;
        return;
    }
    const double n = !m.isSender && isShowName ? 18 : 0;
    const double q = m.isQuoteMessage ? 65.5 : 0;
    const bool text = m.msgType == ZantoMsgType::Text || m.msgType == ZantoMsgType::Announcement;
    // Types other than text and announcement are counted with the version notice. The announcement
    // adds one line for its "@所有人" prefix.
    const int count = lines(text ? m.msgText : versionNotice(), W - 150, 15)
                      + (m.msgType == ZantoMsgType::Announcement ? 1 : 0);
    // One line gives 45. Three lines give 3 × 22 − 4 + 20 = 82, then 105 with the bottom margin.
    const double B = q + (count <= 1 ? 45 : count * 22.0 - 4 + 20);
    cellHeight = n + B + 23;
}

QHash<QString, double> &ZantoChatCellData::timeRowHeights()
{
    // GUI thread only, as every row layout.
    static QHash<QString, double> heights;
    // Shared by all rows; keys carry the width, so different widths never mix.
    return heights;
}

QString ZantoChatCellData::timeRowShape(double width, const QString &tip)
{
    // Digits share one line height; the rest of the text (its scripts,
    // hence its fonts) decides the height of the row.
    QString shape = tip;
    for (QChar &c : shape) {
        // Only 1–9 become 0; a 0 already is one. At width 375, "12:05" keys as "375|00:00".
        if (c >= u'1' && c <= u'9')
            c = u'0';
    }
    return QString::number(width) + u'|' + shape;
}

void ZantoChatCellData::layout(double W)
{
    // A missing record is created, so every later step can use it.
    if (!data)
        data = std::make_shared<ZantoChatMsgData>();
    ZantoChatMsgData &m = *data;
    // Content and quote widths leave room for avatars and padding: at W = 375, Wc is 225 and Wq is
    // 214.
    const double Wc = W - 150;
    const double Wq = W - 161;

    // 1. A recalled message with its tip is a tip row.
    if (m.isCancelMessage && !m.msgTip.isNull())
        m.msgType = ZantoMsgType::Tip;

    // 2. Time and tip rows.
    if (m.msgType == ZantoMsgType::TimeRow || m.msgType == ZantoMsgType::Tip) {
        if (m.msgType == ZantoMsgType::TimeRow)
            m.msgTip = ZantoDateUtil::getChatFriendlyTime(QVariant(m.msgTime));
        else if (m.msgTip.isNull())
            m.msgTip = m.msgText;
        // A tip row is at least 20 high, with 23 above it on the first row and 23 below.
        const double th = std::max(getTipSize(m.msgTip, W - 50).height(), 20.0);
        const double top = isFisrtCellData ? 23 : 0;
        tipFrame = QRectF(25, top, W - 50, th);
        cellHeight = top + th + 23;
        return;
    }

    // 3. Avatar and name.
    double n = 0;
    if (m.isSender) {
        headFrame = QRectF(W - 50, 0, 40, 40);
    } else {
        headFrame = QRectF(10, 0, 40, 40);
        if (isShowName) {
            nameFrame = QRectF(60, 0, W - 120, 13);
            n = 18;
        }
    }

    // 4. Quote block.
    double q = 0;
    const bool quoting = m.isQuoteMessage;
    if (quoting) {
        const ZantoExtChatMsgData quoted = m.extChatMsgData ? *m.extChatMsgData : ZantoExtChatMsgData();
        quoteNameFrame = QRectF(26, 10, Wq, 15);
        double b = 0;
        auto quotedText = [&](const QString &text, double wrappedExtra) {
            const QSizeF size = getQuoteTextSize(text, Wq);
            // A full-width result means the quote wrapped: it goes lower (y 40) and the block
            // grows by its height. A single line is fixed at 25 high, and the block at 55.
            if (size.width() == Wq) {
                quoteContentFrame = QRectF(26, 40, size.width(), size.height());
                b = size.height() + wrappedExtra;
            } else {
                quoteContentFrame = QRectF(26, 30, size.width(), 25);
                b = 55;
            }
        };
        switch (quoted.msgType) {
        case ZantoMsgType::Text:
            quotedText(quoted.msgText, 30);
            break;
        case ZantoMsgType::Picture: {
            const QSizeF size = ZantoStyleUtil::getImageViewSizeByPicsTip(quoted.picsTip, 130);
            quoteContentFrame = QRectF(26, 30, size.width(), size.height());
            b = size.height() + 30;
            break;
        }
        case ZantoMsgType::File:
            quoteContentFrame = QRectF(26, 30, Wq, 72.5);
            b = 102.5;
            quoteDocNameFrame = QRectF(10, 10, Wq - 60, 40);
            quoteDocSizeFrame = QRectF(10, 51.5, Wq - 60, 13);
            quoteDocTypeFrame = QRectF(Wq - 45, 15, 30, 40);
            break;
        case ZantoMsgType::Announcement:
            quotedText(quoted.msgText, 50);
            break;
        default:
            // Unknown quoted types show the version notice.
            quotedText(versionNotice(), 50);
            break;
        }
        quoteVlineFrame = QRectF(15, 10, 1, b - 10);
        quoteHlineFrame = QRectF(15, b + 10, Wc, 0.5);
        quoteFrame = QRectF(0, 0, Wc + 30, b + 10.5);
        // The quote block with its half-point rule below; the content starts under it.
        q = b + 10.5;
    }

    // 5. Content below the quote.
    const double t = q;
    double B = 0;
    double BW = 0;
    auto textContent = [&](const QString &text) {
        const QSizeF size = getTextSize(text, Wc);
        // A wrapped or full-width text is padded 10 above and below; a single line sits in a
        // 45-high box. For example, a 100-wide single line with no quote gives B 45 and BW 130.
        if (size.width() == Wc || size.height() > 30) {
            contentFrame = QRectF(15, t + 10, size.width(), size.height());
            B = t + size.height() + 20;
        } else {
            contentFrame = QRectF(15, t, size.width(), 45);
            B = t + 45;
        }
        // Under a quote the bubble spans the quote's width (Wc + 30), not the text's.
        BW = (quoting ? Wc : size.width()) + 30;
    };
    switch (m.msgType) {
    case ZantoMsgType::Text:
        textContent(m.msgText);
        break;
    case ZantoMsgType::Picture: {
        const QSizeF size = ZantoStyleUtil::getImageViewSizeByPicsTip(m.picsTip, 130);
        contentFrame = QRectF(0, t, size.width(), size.height());
        B = t + size.height();
        BW = quoting ? Wc : size.width();
        break;
    }
    case ZantoMsgType::Voice:
        contentFrame = QRectF(15, t + 5.5, 128, 34);
        B = t + 45;
        BW = 158;
        break;
    case ZantoMsgType::File: {
        // As wide as the screen less the avatars on a phone; a wide window
        // gives a file no more room than a large phone does.
        const double D = std::min(W - 120, kMostDocWidth);
        contentFrame = QRectF(0, t, D, 72.5);
        B = t + 72.5;
        // Under a quote the bubble is W − 120 (Wc + 30), as wide as the quote block.
        BW = quoting ? W - 120 : D;
        docNameFrame = QRectF(10, 10, D - 70, 40);
        docSizeFrame = QRectF(10, 51.5, D - 70, 13);
        docTypeFrame = QRectF(D - 45, 15, 30, 40);
        break;
    }
    case ZantoMsgType::Announcement:
        textContent(u"@%1"_s.arg(u"所有人"_s) + u'\n' + m.msgText);
        break;
    default:
        textContent(versionNotice());
        break;
    }

    // A very wide picture is lower than the avatar beside it; the row is as
    // tall as the avatar at least, or the next one's would overlap it.
    const double body = std::max(B, headFrame.bottom() - n);

    // 6. The failure text under a failed text or picture.
    double E = 0;
    if ((m.msgType == ZantoMsgType::Text || m.msgType == ZantoMsgType::Picture) && m.status == 2
        && !m.tipMsg.isEmpty()) {
        // The failure text replaces msgTip on the record.
        m.msgTip = m.tipMsg;
        const double th = std::max(getTipSize(m.msgTip, W - 50).height(), 20.0);
        tipFrame = QRectF(25, body + 23, W - 50, th);
        E = th + 23;
    }

    // 7, 8.
    bubbleFrame = m.isSender ? QRectF(W - BW - 60, n, BW, B) : QRectF(60, n, BW, B);
    cellHeight = n + body + E + 23;
}
