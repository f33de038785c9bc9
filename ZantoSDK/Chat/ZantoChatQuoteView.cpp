/*
 * Builds the reply-quote bar once, in its constructor: a close icon, a vertical rule, the sender's
 * name and one body chosen by the quoted message type (a picture, a file box, or text for every
 * other type). The constructor then sizes the widget to that body. Taps on the close icon, the
 * picture and the file box are forwarded through closeBlock, picTapBlock and docTapBlock, read at
 * tap time and allowed to be empty. getQuoteTextSize() lays out and measures quoted text for this
 * bar and for the chat screen alike; paintEvent() draws only the background.
 */
#include "Chat/ZantoChatQuoteView.h"

#include "Messages/Rows/ZantoChatFillView.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Messages/Rows/ZantoLabel.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoMessageRecords.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Widgets/ZantoRichData.h"
#include "Widgets/ZantoSizeText.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoTextLayout.h"
#include "Widgets/ZantoWebImage.h"

#include <QtCore/QUrl>
#include <QtGui/QPainter>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Label;

namespace {

// Quoted text longer than this many UTF-16 units is cut before layout and ends in an ellipsis.
constexpr qsizetype kMaxQuoteText = 20000;

// Parses a "#rrggbb" string and applies alpha in the 0..1 range.
QColor hex(const char *text, double alpha = 1.0)
{
    QColor color(QString::fromLatin1(text));
    color.setAlphaF(float(alpha));
    return color;
}

// Rounds each of x, y, width and height to the nearest integer for widget geometry; lround sends
// halves away from zero, so 72.5 becomes 73.
QRect rounded(const QRectF &frame)
{
    return QRect(int(std::lround(frame.x())), int(std::lround(frame.y())), int(std::lround(frame.width())),
                 int(std::lround(frame.height())));
}

Label *plainLabel(QWidget *parent, double points, const QColor &color)
{
    auto *label = new Label(parent);
    label->setFont(ZantoPlatform::systemFont(points));
    label->setTextColor(color);
    label->setBackgroundColor(QColor());
    return label;
}

// Text of at most kMaxQuoteText units is returned as is. Longer text is cut there, one unit
// earlier if the last kept unit is a high surrogate, so a pair is never split: 20001 units with a
// pair at 19999-20000 keep 19999 units plus the ellipsis.
QString bounded(const QString &text)
{
    if (text.size() <= kMaxQuoteText)
        return text;
    qsizetype cut = kMaxQuoteText;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + u"\u2026"_s;
}

// Web addresses only: a quoted record comes from the server or a peer.
bool isRemote(const QString &path)
{
    // A local path or a URL with another scheme or no host gives false, so it is never fetched.
    const QUrl url(path);
    return (url.scheme() == u"http"_s || url.scheme() == u"https"_s) && !url.host().isEmpty();
}

} // namespace

QSizeF ZantoChatQuoteView::getQuoteTextSize(ZantoLabel *label, const QString &text, double maxWidth)
{
    // Each call builds a new rich-data layout with the bar's font, colour and emoji size; the
    // 1e7-point height bound leaves the width as the only limit.
    auto data = std::make_shared<ZantoRichData>();
    data->setFont(ZantoPlatform::systemFont(13));
    data->setBoundsSize(QSizeF(maxWidth, 1.0e7));
    data->setDisableThreeCommon(true);
    data->setEmotionSize(25);
    data->setTextColor(hex("#999999"));
    data->layoutWithText(bounded(text));
    // label may be null to only measure.
    if (label)
        label->setRichData(data);
    const auto layout = data->layout();
    // Without a layout the size is zero.
    const QSizeF size = layout ? layout->textBoundingSize() : QSizeF(0, 0);
    const double height = std::ceil(size.height());
    // A height above 30 points counts as wrapped and reports maxWidth itself as the width; e.g.
    // 36-point-high text in 300 gives (300, 36), one line gives its own width.
    return QSizeF(height > 30 ? maxWidth : size.width(), height);
}

ZantoChatQuoteView::ZantoChatQuoteView(const ZantoExtChatMsgData &quoted, double W, QWidget *parent)
    : QWidget(parent), m_quoted(quoted)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The text body is 36 points narrower than the bar.
    const double maxW = W - 36;

    auto *close = new ZantoPlatform::ImageView(this);
    close->setImage(ZantoPlatform::BundleImage::named(u"icon_delete"_s));
    // A 22-point close icon, 5 points in from the top right corner.
    close->setGeometry(rounded(QRectF(W - 5 - 22, 5, 22, 22)));
    close->setUserInteractionEnabled(true);
    auto *closeTap = new ZantoPlatform::TapGestureRecognizer(close);
    // The block is looked up when the tap happens, so the owner may set it after construction.
    connect(closeTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] {
        if (closeBlock)
            closeBlock();
    });
    m_closeView = close;

    auto *line = new ZantoChatFillView(hex("#eeeeee"), this);
    Label *name = plainLabel(this, 13, hex("#999999", 0.6));
    name->setText(ZantoDisplayText::name(quoted.senderNickName) + u':');
    name->setGeometry(rounded(QRectF(21, 10, W - 48, 15)));

    // The bottom of a one-line body; the picture, file and wrapped-text cases replace it.
    double bottom = 55;
    switch (quoted.msgType) {
    case ZantoMsgType::Picture: {
        m_picView = new ZantoChatImageView(this);
        m_picView->setAccessibilityValue(quoted.pic);
        m_picView->setProperty("zantoAccessibilityValue", quoted.pic);
        // The display size comes from the picture's tip, with 130 as the bound passed in.
        const QSizeF size = ZantoStyleUtil::getImageViewSizeByPicsTip(quoted.picsTip, 130);
        m_picView->setGeometry(rounded(QRectF(21, 30, size.width(), size.height())));
        // Decoded at the size it is drawn, whatever the picture's own.
        const double scale = ZantoPlatform::Application::shared()->scale();
        // Only a web address is loaded; any other path gets an empty URL. The decode size is
        // points times screen scale, at least 1x1 pixel, e.g. 130x90 at scale 2 asks for 260x180.
        ZantoWebImage::setImageWithURL(m_picView, isRemote(quoted.pic) ? QUrl(quoted.pic) : QUrl(), QImage(), {},
                                       false, {}, {}, (size * scale).toSize().expandedTo(QSize(1, 1)), true);
        auto *tap = new ZantoPlatform::TapGestureRecognizer(m_picView);
        connect(tap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] {
            if (picTapBlock)
                picTapBlock(m_picView);
        });
        // The picture starts at y = 30, so the body ends at 30 plus its height.
        bottom = size.height() + 30;
        break;
    }
    case ZantoMsgType::File: {
        auto *doc = new ZantoChatFillView(hex("#fafafa"), this);
        // The file box starts at y = 30 and is 72.5 points high, which gives the bottom of 102.5
        // set below.
        doc->setGeometry(rounded(QRectF(21, 30, W - 31, 72.5)));
        ZantoStyleUtil::setViewAnyCornerRadius(doc, 4, 4, 4, 4);
        Label *docName = plainLabel(doc, 15, hex("#333333"));
        docName->setNumberOfLines(2);
        docName->setText(quoted.docName);
        // The name and size labels end at W - 81 inside the box, left of the 30-point icon placed
        // at W - 76.
        docName->setGeometry(rounded(QRectF(10, 10, W - 91, 40)));
        Label *docSize = plainLabel(doc, 11, hex("#999999"));
        docSize->setText(ZantoSizeText::plain(quoted.docSize));
        docSize->setGeometry(rounded(QRectF(10, 51.5, W - 91, 13)));
        auto *icon = new ZantoPlatform::ImageView(doc);
        icon->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFit);
        icon->setImage(ZantoPlatform::BundleImage::named(ZantoFileUtil::getDocTypeIconByDocType(quoted.docType)));
        icon->setGeometry(rounded(QRectF(W - 76, 15, 30, 40)));
        auto *tap = new ZantoPlatform::TapGestureRecognizer(doc);
        connect(tap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] {
            if (docTapBlock)
                docTapBlock();
        });
        m_docView = doc;
        bottom = 102.5;
        break;
    }
    default: {
        const bool text = quoted.msgType == ZantoMsgType::Text || quoted.msgType == ZantoMsgType::Announcement;
        // Types other than picture, file, text and announcement show a fixed notice instead of
        // their content.
        m_contentText = text ? quoted.msgText : u"您的版本过低，请升级到最新版本。"_s;
        m_textLabel = new ZantoLabel(QRectF(), false, this);
        m_textLabel->setBackgroundColor(QColor());
        m_textLabel->setNumberOfLines(0);
        m_textLabel->setAlpha(0.6);
        // Measuring also hands the layout to the label.
        const QSizeF size = getQuoteTextSize(m_textLabel, m_contentText, maxW);
        // Exact equality works because a wrapped measure returns maxWidth itself.
        if (size.width() == maxW) {
            // Wrapped text: the label is as tall as the text and the body ends at its height plus
            // 30.
            m_textLabel->setGeometry(rounded(QRectF(21, 40, maxW, size.height())));
            bottom = size.height() + 30;
        } else {
            // One line: a fixed 25-point label and bottom 55, which makes the 65-point bar.
            m_textLabel->setGeometry(rounded(QRectF(21, 30, size.width(), 25)));
            bottom = 55;
        }
        break;
    }
    }
    // The rule runs from y = 10 down to the body's bottom.
    line->setGeometry(rounded(QRectF(10, 10, 1, bottom - 10)));
    // 10 points of padding under the body; the widget's height is rounded up, so 112.5 becomes 113
    // while quoteViewHeight keeps 112.5.
    m_height = bottom + 10;
    resize(int(std::lround(W)), int(std::ceil(m_height)));
}

QWidget *ZantoChatQuoteView::picView() const
{
    return m_picView;
}

void ZantoChatQuoteView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // White with a soft shadow along the top edge.
    QColor shadow = hex("#eeeeee", 0.5);
    // Three 1-pixel rows with alpha 0.5, 0.33 and 0.17 from the top.
    for (int i = 0; i < 3; ++i) {
        shadow.setAlphaF(float(0.5 * (3 - i) / 3.0));
        p.fillRect(QRect(0, i, width(), 1), shadow);
    }
    // The white fill starts at y = 1 and paints over the lower two shadow rows, leaving row 0 at
    // alpha 0.5.
    p.fillRect(rect().adjusted(0, 1, 0, 0), Qt::white);
}
