/*
 * Builds and fills one conversation row: a tip label for time and tip rows, and a tree of avatar,
 * name, bubble, quote, content and sending marks for messages, made the first time it is needed.
 * setCellContent takes cell data whose frames and rich text are already laid out, hides or resets
 * every part, then places and shows only what the record's kind and state need. It ends with
 * updateAccessibleText, which reads which parts are visible. Message ids and paths travel on views
 * as a string property, so callbacks and late image loads can tell which message a view shows.
 * markAsReaded, markAsSuccess, markAsFailure and playSound change a filled row in place, and
 * prepareForReuse drops the data and pending loads before the row is filled again.
 */
#include "Messages/Rows/ZantoChatTableViewCell.h"

#include "Messages/Rows/ZantoChatBubbleView.h"
#include "Messages/Rows/ZantoChatFillView.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Messages/Rows/ZantoChatLocalImageLoader.h"
#include "Messages/Text/ZantoTextView.h"
#include "Messages/Rows/ZantoLabel.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoFileUtil.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/ActivityIndicator.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/LongPressGestureRecognizer.h"
#include "Platform/UIKit/TapGestureRecognizer.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoSizeText.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoWebImage.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>
#include <QtWidgets/QLabel>

#include <cmath>

using namespace Qt::StringLiterals;
using ZantoPlatform::ActivityIndicator;
using ZantoPlatform::BundleImage;
using ZantoPlatform::Button;
using ZantoPlatform::ImageView;
using ZantoPlatform::Label;

namespace {

// Dynamic property names under which views carry a string (message id, picture path, seconds) and
// an integer tag. accessibilityValue and viewTag read them back, giving an empty string or 0 when
// the property is unset or the view is null.
const char *const kValueProperty = "zantoAccessibilityValue";
const char *const kTagProperty = "zantoTag";

// Parses a colour name and replaces its alpha, so hex("#000000", 0.2) is black at 20% opacity.
QColor hex(const char *text, double alpha = 1.0)
{
    QColor color(QString::fromLatin1(text));
    color.setAlphaF(float(alpha));
    return color;
}

void place(QWidget *view, const QRectF &frame)
{
    // Rounds the edges rather than the size, so frames that share an edge stay flush. For example,
    // x 0.4 and width 10.2 give left 0, right lround(10.6) = 11 and width 11.
    view->setGeometry(int(std::lround(frame.x())), int(std::lround(frame.y())),
                      int(std::lround(frame.right())) - int(std::lround(frame.x())),
                      int(std::lround(frame.bottom())) - int(std::lround(frame.y())));
}

QWidget *fillView(QWidget *parent, const QColor &color)
{
    return new ZantoChatFillView(color, parent);
}

void setFill(QWidget *view, const QColor &color)
{
    // Valid only for views made by fillView, because the cast is unchecked.
    static_cast<ZantoChatFillView *>(view)->setColor(color);
}

Label *plainLabel(QWidget *parent, double points, const QColor &color)
{
    auto *label = new Label(parent);
    label->setFont(ZantoPlatform::systemFont(points));
    label->setTextColor(color);
    label->setBackgroundColor(QColor());
    return label;
}

// Lays `text` out in `width` and says how many lines it takes (up to
// `limit` + 1).
int lineCount(const QString &text, const QFont &font, double width, int limit)
{
    // Wraps at word boundaries, or anywhere when a word is wider than the line. Layout stops once
    // limit + 1 lines exist, which is enough to know the text overflows; the lines are never
    // positioned because only their count is used.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (lines <= limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// A file name in at most two lines, shortened in the middle so that its
// extension stays visible.
QString middleElided(const QString &text, const QFont &font, double width, int maxLines)
{
    // The text is returned unchanged when it already fits, or when it is empty or the width is not
    // positive.
    if (text.isEmpty() || width <= 0 || lineCount(text, font, width, maxLines) <= maxLines)
        return text;
    // Binary search over how many characters to keep around the ellipsis. Each candidate that fits
    // raises the lower bound, so the longest one that fits wins. For example, keep 5 puts 3
    // characters before the ellipsis and 2 after, with the head taking the odd one.
    int low = 0;
    int high = int(text.size());
    // Returned as is when no candidate fits, not even the bare ellipsis at keep 0.
    QString best = u"\u2026"_s;
    while (low <= high) {
        const int keep = (low + high) / 2;
        int head = (keep + 1) / 2;
        int tail = keep - head;
        // The head's last unit and the tail's first unit are dropped when they would split a
        // surrogate pair, so no half character reaches the label.
        if (head > 0 && text.at(head - 1).isHighSurrogate())
            --head;
        if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
            --tail;
        const QString candidate = text.left(head) + u"\u2026"_s + text.right(tail);
        if (lineCount(candidate, font, width, maxLines) <= maxLines) {
            best = candidate;
            low = keep + 1;
        } else {
            high = keep - 1;
        }
    }
    return best;
}

QImage docIcon(const QString &docType)
{
    return BundleImage::named(ZantoFileUtil::getDocTypeIconByDocType(docType));
}

// Only web addresses load over the network; anything else is a local path.
bool isRemote(const QString &path)
{
    // Only a URL with a host counts as remote. Plain paths and file URLs without a host are
    // treated as local.
    const QUrl url(path);
    return !url.host().isEmpty();
}

// A frame's size in device pixels: what a picture in it is decoded to.
QSize shownPixels(const QRectF &frame)
{
    // Multiplies by the screen scale and rounds up, with at least 1 pixel per side. A 100.5 by 50
    // frame at scale 2 gives 201 by 100.
    const double scale = ZantoPlatform::Application::shared()->scale();
    return QSize(std::max(1, int(std::ceil(frame.width() * scale))), std::max(1, int(std::ceil(frame.height() * scale))));
}

} // namespace

ZantoChatTableViewCell::ZantoChatTableViewCell(QWidget *parent)
    : TableViewCell(Style::Default, kReuseIdentifier(), parent)
{
    initSubviews();
}

ZantoChatTableViewCell::~ZantoChatTableViewCell() = default;

void ZantoChatTableViewCell::initSubviews()
{
    // Only the cell's own appearance is set here. The message views are made on first need by
    // tipLabel and cellView.
    setSelectionStyle(SelectionStyle::None);
    setBackgroundColor(QColor(Qt::transparent));
    contentView()->setAutoFillBackground(false);
}

QString ZantoChatTableViewCell::accessibilityValue(const QObject *view)
{
    return view ? view->property(kValueProperty).toString() : QString();
}

int ZantoChatTableViewCell::viewTag(const QObject *view)
{
    return view ? view->property(kTagProperty).toInt() : 0;
}

// --- views -------------------------------------------------------------

ZantoLabel *ZantoChatTableViewCell::tipLabel()
{
    if (!m_tipLabel) {
        // Parented to the content view rather than the cell view, so it can show on time and tip
        // rows, where the cell view is hidden.
        m_tipLabel = new ZantoLabel(QRectF(), false, contentView());
        m_tipLabel->setBackgroundColor(QColor());
        m_tipLabel->setVerticallyCentered(true);
        m_tipLabel->setNumberOfLines(0);
        m_tipLabel->hide();
    }
    return m_tipLabel;
}

QWidget *ZantoChatTableViewCell::cellView()
{
    // Builds the whole message tree once and then returns it. Every accessor below calls this
    // first, so the member pointers it sets are non-null after any of them.
    if (m_cellView)
        return m_cellView;
    m_cellView = new QWidget(contentView());
    m_cellView->hide();
    // A tap elsewhere on the row only closes a menu this row opened.
    auto *tap = new ZantoPlatform::TapGestureRecognizer(m_cellView);
    connect(tap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { cellViewClick(); });

    m_headView = new ZantoAvatarView(m_cellView);
    m_headView->setCornerRadius(6);
    auto *headTap = new ZantoPlatform::TapGestureRecognizer(m_headView);
    connect(headTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { viewUserInfo(); });
    auto *headPress = new ZantoPlatform::LongPressGestureRecognizer(m_headView);
    connect(headPress, &ZantoPlatform::LongPressGestureRecognizer::began, this, [this] { atUserInfo(); });

    m_nameLabel = plainLabel(m_cellView, 11, hex("#666666"));
    m_bubbleView = new ZantoChatBubbleView(m_cellView);
    ZantoPlatform::Accessibility::setRole(m_bubbleView, QAccessible::StaticText);
    ZantoPlatform::Accessibility::setRole(m_headView, QAccessible::Graphic);
    m_longPress = new ZantoPlatform::LongPressGestureRecognizer(m_bubbleView);
    connect(m_longPress, &ZantoPlatform::LongPressGestureRecognizer::began, this,
            [this] { longPressGestureRecognized(); });
    // A right click opens the same menu.
    m_bubbleView->installEventFilter(this);

    // Bubble content, in this order.
    quoteView();
    m_wordLabel = new ZantoLabel(QRectF(), false, m_bubbleView);
    m_wordLabel->setVerticallyCentered(true);
    m_wordLabel->setNumberOfLines(0);

    m_picView = new ZantoChatImageView(m_bubbleView);
    auto *picTap = new ZantoPlatform::TapGestureRecognizer(m_picView);
    connect(picTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { viewImage(); });

    // Both sound buttons exist in every bubble; only the one for the record's side is shown.
    m_fromSoundButton = makeSoundButton(true);
    m_toSoundButton = makeSoundButton(false);

    m_docView = new QWidget(m_bubbleView);
    auto *docTap = new ZantoPlatform::TapGestureRecognizer(m_docView);
    connect(docTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { docViewTap(); });
    m_docNameLabel = plainLabel(m_docView, 15, hex("#333333"));
    m_docNameLabel->setNumberOfLines(2);
    m_docSizeLabel = plainLabel(m_docView, 11, hex("#999999"));
    m_docTypeImage = new ImageView(m_docView);
    m_docTypeImage->setContentMode(ImageView::ContentMode::ScaleAspectFit);

    m_maskedView = fillView(m_bubbleView, hex("#000000", 0.2));
    m_maskedView->hide();

    m_loadingView = new ActivityIndicator(ActivityIndicator::Style::Gray, m_cellView);
    // These fixed frames are placeholders. setCellContent and showVoice place the spinner and the
    // unread dot for each message.
    m_loadingView->setGeometry(0, 2, 30, 30);
    m_loadingView->setHidesWhenStopped(true);
    m_loadingView->hide();

    m_resendButton = new Button(m_cellView);
    m_resendButton->setImage(BundleImage::named(u"icon_chat_failure"_s));
    m_resendButton->setAccessibleName(u"重新发送"_s);
    // The arrows reach rows, Return acts on them: their buttons stay out of Tab.
    m_resendButton->setFocusPolicy(Qt::NoFocus);
    m_resendButton->setExclusiveTouch(true);
    connect(m_resendButton, &Button::touchUpInside, this, [this] { resendButtonClick(); });

    auto *dot = new ZantoChatFillView(QColor(Qt::red), m_cellView);
    dot->setRound(true);
    dot->setGeometry(0, 15, 10, 10);
    m_unreadView = dot;
    return m_cellView;
}

Button *ZantoChatTableViewCell::makeSoundButton(bool own)
{
    auto *button = new Button(m_bubbleView);
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(128, 34);
    ZantoStyleUtil::setChatPlayButtonStyle(button, own);
    // The animated frames sit under the two icons at the left edge, the
    // seconds follow them.
    button->setContentHorizontalAlignment(Button::HorizontalAlignment::Left);
    button->setFont(ZantoPlatform::systemFont(14));
    button->setExclusiveTouch(true);
    // The lambda passes the button itself, so the play callback learns which side's button was
    // pressed.
    connect(button, &Button::touchUpInside, this, [this, button] { soundButtonClick(button); });
    return button;
}

QWidget *ZantoChatTableViewCell::quoteView()
{
    if (m_quoteView)
        return m_quoteView;
    // If the quote tree is requested before anything else, cellView builds it through its own call
    // to quoteView, which by then finds m_bubbleView set. The second check returns that tree
    // instead of making another.
    if (!m_bubbleView)
        cellView(); // builds the quote tree inside the bubble
    if (m_quoteView)
        return m_quoteView;
    m_quoteView = new QWidget(m_bubbleView);
    m_quoteVlineView = fillView(m_quoteView, hex("#eeeeee"));
    m_quoteHlineView = fillView(m_quoteView, hex("#eeeeee"));
    m_quoteNameLabel = plainLabel(m_quoteView, 13, hex("#999999", 0.6));
    m_quoteWordLabel = new ZantoLabel(QRectF(), false, m_quoteView);
    m_quoteWordLabel->setVerticallyCentered(true);
    // The quoted text's colours already carry the 0.6 fade; fading the view
    // again left it barely legible on the blue bubble.
    m_quoteWordLabel->setNumberOfLines(0);
    auto *textTap = new ZantoPlatform::TapGestureRecognizer(m_quoteWordLabel);
    connect(textTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { quoteTextTap(); });
    m_quotePicView = new ZantoChatImageView(m_quoteView);
    auto *picTap = new ZantoPlatform::TapGestureRecognizer(m_quotePicView);
    connect(picTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { quoteViewImage(); });
    m_quoteDocView = fillView(m_quoteView, hex("#fafafa"));
    auto *docTap = new ZantoPlatform::TapGestureRecognizer(m_quoteDocView);
    connect(docTap, &ZantoPlatform::TapGestureRecognizer::tapped, this, [this] { quoteDocViewTap(); });
    m_quoteDocNameLabel = plainLabel(m_quoteDocView, 15, hex("#333333"));
    m_quoteDocNameLabel->setNumberOfLines(2);
    m_quoteDocSizeLabel = plainLabel(m_quoteDocView, 11, hex("#999999"));
    m_quoteDocTypeImage = new ImageView(m_quoteDocView);
    m_quoteDocTypeImage->setContentMode(ImageView::ContentMode::ScaleAspectFit);
    // Starts hidden; showQuote shows it only for quoting messages.
    m_quoteView->hide();
    return m_quoteView;
}

// Each accessor builds its tree through the comma expression before returning the member.
ZantoAvatarView *ZantoChatTableViewCell::headView() { return cellView(), m_headView; }
Label *ZantoChatTableViewCell::nameLabel() { return cellView(), m_nameLabel; }
ZantoChatBubbleView *ZantoChatTableViewCell::bubbleView() { return cellView(), m_bubbleView; }
QWidget *ZantoChatTableViewCell::quoteVlineView() { return quoteView(), m_quoteVlineView; }
QWidget *ZantoChatTableViewCell::quoteHlineView() { return quoteView(), m_quoteHlineView; }
Label *ZantoChatTableViewCell::quoteNameLabel() { return quoteView(), m_quoteNameLabel; }
ZantoLabel *ZantoChatTableViewCell::quoteWordLabel() { return quoteView(), m_quoteWordLabel; }
ZantoChatImageView *ZantoChatTableViewCell::quotePicView() { return quoteView(), m_quotePicView; }
QWidget *ZantoChatTableViewCell::quoteDocView() { return quoteView(), m_quoteDocView; }
Label *ZantoChatTableViewCell::quoteDocNameLabel() { return quoteView(), m_quoteDocNameLabel; }
Label *ZantoChatTableViewCell::quoteDocSizeLabel() { return quoteView(), m_quoteDocSizeLabel; }
ImageView *ZantoChatTableViewCell::quoteDocTypeImage() { return quoteView(), m_quoteDocTypeImage; }
ZantoLabel *ZantoChatTableViewCell::wordLabel() { return cellView(), m_wordLabel; }
ZantoChatImageView *ZantoChatTableViewCell::picView() { return cellView(), m_picView; }
Button *ZantoChatTableViewCell::fromSoundButton() { return cellView(), m_fromSoundButton; }
Button *ZantoChatTableViewCell::toSoundButton() { return cellView(), m_toSoundButton; }
QWidget *ZantoChatTableViewCell::docView() { return cellView(), m_docView; }
Label *ZantoChatTableViewCell::docNameLabel() { return cellView(), m_docNameLabel; }
Label *ZantoChatTableViewCell::docSizeLabel() { return cellView(), m_docSizeLabel; }
ImageView *ZantoChatTableViewCell::docTypeImage() { return cellView(), m_docTypeImage; }
QWidget *ZantoChatTableViewCell::maskedView() { return cellView(), m_maskedView; }
ActivityIndicator *ZantoChatTableViewCell::loadingView() { return cellView(), m_loadingView; }
Button *ZantoChatTableViewCell::resendButton() { return cellView(), m_resendButton; }
QWidget *ZantoChatTableViewCell::unreadView() { return cellView(), m_unreadView; }

// --- content -----------------------------------------------------------

void ZantoChatTableViewCell::setCellContent(const ZantoChatCellDataPtr &cellData, bool isPlaying, int remainingTime)
{
    // 1.
    tipLabel()->hide();
    // Together with the tipLabel call, this builds both trees if needed, so every member pointer
    // used below is non-null. A row with no data stays fully hidden.
    cellView()->hide();
    m_cellData = cellData;
    // The row holds the cell data and its record until prepareForReuse drops them.
    m_record = cellData ? cellData->data : nullptr;
    if (!cellData || !m_record)
        return;
    const ZantoChatCellData &cell = *cellData;
    // Taken non-const because step 2 writes the tip type into the shared record. From then on, the
    // menu flags and spoken text of any row showing this record treat it as a tip.
    ZantoChatMsgData &record = *m_record;

    // 2. A recalled message with its tip is a tip row.
    if (record.isCancelMessage && !record.msgTip.isNull())
        record.msgType = ZantoMsgType::Tip;

    // 3. Time and tip rows.
    if (record.msgType == ZantoMsgType::TimeRow || record.msgType == ZantoMsgType::Tip) {
        place(m_tipLabel, cell.tipFrame);
        m_tipLabel->setRichData(cell.tipData);
        m_tipLabel->show();
        updateAccessibleText();
        return;
    }

    // 4.
    const double width = cell.layoutWidth() > 0 ? cell.layoutWidth()
                                                 : ZantoPlatform::Application::shared()->mainScreenSize().width();
    // A layout width of 0 or less falls back to the screen width. The height is rounded up so the
    // last partial pixel row of content is not cut off.
    m_cellView->setGeometry(0, 0, int(std::lround(width)), int(std::ceil(cell.cellHeight)));
    m_cellView->show();

    // 5. Avatar.
    place(m_headView, cell.headFrame);
    // The avatar's callbacks get the message id, kept both in m_headValue and in the view's
    // property.
    m_headValue = record.msgId;
    m_headView->setProperty(kValueProperty, record.msgId);
    m_headView->setImageUrl(record.headUrl);
    m_headView->setNameText(record.senderNickName);
    m_headView->showAvatar();

    // 6. Name.
    if (cell.isShowName && !record.isSender) {
        m_nameLabel->setText(ZantoDisplayText::name(record.senderNickName));
        place(m_nameLabel, cell.nameFrame);
        m_nameLabel->show();
    } else {
        m_nameLabel->hide();
    }

    // 7. Bubble.
    const bool own = record.isSender;
    place(m_bubbleView, cell.bubbleFrame);
    // The press shade always covers the whole bubble.
    m_maskedView->setGeometry(m_bubbleView->rect());
    QString bubble = u"icon_chat_bubble"_s;
    // Own file messages use their own bubble image, other own messages use the blue one, and
    // received messages use the plain one.
    if (own)
        bubble = record.msgType == ZantoMsgType::File ? u"icon_chat_bubble_right"_s : u"icon_chat_bubble_blue"_s;
    m_bubbleView->setImageName(bubble);
    // Which corner gets the zero radius depends on the sender side; showPicture uses the same
    // pattern for the picture.
    if (own)
        ZantoStyleUtil::setViewAnyCornerRadius(m_maskedView, 8, 0, 8, 8);
    else
        ZantoStyleUtil::setViewAnyCornerRadius(m_maskedView, 0, 8, 8, 8);
    m_maskedView->hide();

    // 8. Reset everything a kind may show.
    m_wordLabel->hide();
    // A reused row may have shown any kind before, so every content part is hidden and emptied and
    // only the current kind is shown again. This also stops the spinner and hides the progress
    // badge.
    m_wordLabel->setRichData(nullptr);
    m_picView->hide();
    m_fromSoundButton->hide();
    m_toSoundButton->hide();
    ZantoStyleUtil::setStopButtonStyle(m_fromSoundButton);
    ZantoStyleUtil::setStopButtonStyle(m_toSoundButton);
    m_docView->hide();
    m_resendButton->hide();
    m_resendButton->setProperty(kValueProperty, QVariant());
    m_unreadView->hide();
    m_quoteView->hide();
    m_loadingView->stopAnimating();
    m_loadingView->hide();
    showUploadProgress(-1);

    // 9. Quote.
    if (record.isQuoteMessage)
        showQuote(cell, record);

    // 10. Content.
    auto showFailureText = [&] {
        // Failure text reuses the tip label, and only for status 2 with a tip message and laid-out
        // tip data. The label was made before the cell view, so it must be raised to appear above
        // it.
        if (record.status == 2 && !record.tipMsg.isEmpty() && cell.tipData) {
            place(m_tipLabel, cell.tipFrame);
            m_tipLabel->setRichData(cell.tipData);
            m_tipLabel->show();
            m_tipLabel->raise();
        }
    };
    switch (record.msgType) {
    case ZantoMsgType::Text:
        place(m_wordLabel, cell.contentFrame);
        m_wordLabel->setRichData(cell.textData);
        m_wordLabel->show();
        showFailureText();
        break;
    case ZantoMsgType::Picture:
        // showPicture either clears the image or starts a load. For a picture being sent that has
        // no file yet, the preview then takes its place.
        showPicture(record, cell.contentFrame);
        // Before its own file is written a picture being sent shows itself.
        if (record.isSender && record.pic.isEmpty() && !cell.preview.isNull())
            m_picView->setImage(cell.preview);
        showFailureText();
        break;
    case ZantoMsgType::Voice:
        showVoice(cell, record, isPlaying, remainingTime);
        break;
    case ZantoMsgType::File:
        showDoc(cell, record);
        break;
    default:
        place(m_wordLabel, cell.contentFrame);
        m_wordLabel->setRichData(cell.textData);
        m_wordLabel->show();
        break;
    }
    // Keeps the press shade above whichever content was just shown.
    m_maskedView->raise();

    // 11. Sending state of own messages.
    if (own) {
        const QRectF bubble = cell.bubbleFrame;
        // A 16 by 16 square 22 points left of the bubble: with the bubble at x 100 it spans 78 to
        // 94, leaving a 6-point gap. Its y is half of the bubble height minus 16.
        const QRectF mark(bubble.x() - 22, (bubble.height() - 16) * 0.5, 16, 16);
        place(m_resendButton, mark);
        // Status 0 shows the spinner, plus the upload percentage for pictures, voice and files.
        // Status 2 shows the resend button, which carries the message id. Other statuses show
        // neither.
        if (record.status == 0) {
            place(m_loadingView, mark);
            m_loadingView->show();
            m_loadingView->startAnimating();
            if (record.msgType == ZantoMsgType::Picture || record.msgType == ZantoMsgType::Voice
                || record.msgType == ZantoMsgType::File)
                showUploadProgress(cell.uploadProgress);
        } else if (record.status == 2) {
            m_resendButton->setProperty(kValueProperty, record.msgId);
            m_resendButton->show();
        }
    }
    // Runs last because the spoken text depends on which marks are now visible.
    updateAccessibleText();
}

// What a screen reader says for the row (and its bubble): who, what, and
// when with the sending state.
void ZantoChatTableViewCell::updateAccessibleText()
{
    if (!m_record || !m_cellData) {
        setAccessibleName(QString());
        setAccessibleDescription(QString());
        return;
    }
    const ZantoChatMsgData &record = *m_record;
    // Types -1 and 4 speak only their tip data, with no description.
    if (record.msgType == -1 || record.msgType == 4) {
        setAccessibleName(ZantoLabel::spokenText(m_cellData->tipData.get()));
        setAccessibleDescription(QString());
        return;
    }
    QString content;
    switch (record.msgType) {
    case 2:
        content = u"图片"_s;
        break;
    case 3:
        content = u"语音 %1秒"_s.arg(record.duration);
        break;
    case 5:
        content = u"文件 %1，%2"_s.arg(record.docName, ZantoSizeText::plain(record.docSize));
        break;
    default:
        content = ZantoLabel::spokenText(m_cellData->textData.get());
        break;
    }
    const QString sender = record.isSender ? u"我"_s : ZantoDisplayText::name(record.senderNickName);
    const QString name = sender.isEmpty() ? content : sender + u"："_s + content;
    QStringList about{ZantoDateUtil::getChatFriendlyTime(record.msgTime)};
    // Each visible state adds a clause to the description, in this order: time, sending, failed,
    // unread, playing.
    if (record.isSender && m_loadingView && !m_loadingView->isHidden())
        about.append(u"发送中"_s);
    if (record.isSender && m_resendButton && !m_resendButton->isHidden())
        about.append(u"发送失败"_s);
    if (m_unreadView && !m_unreadView->isHidden())
        about.append(u"未读"_s);
    if (record.msgType == 3 && m_playing)
        about.append(u"正在播放"_s);
    const QString description = about.join(u"，"_s);
    setAccessibleName(name);
    setAccessibleDescription(description);
    m_bubbleView->setAccessibleName(name);
    m_bubbleView->setAccessibleDescription(description);
    m_headView->setAccessibleName(sender);
}

void ZantoChatTableViewCell::showUploadProgress(double done)
{
    // Any negative value hides the badge. The badge itself is made on first use with a
    // non-negative value.
    if (done < 0) {
        if (m_progressLabel)
            m_progressLabel->hide();
        return;
    }
    if (!m_progressLabel) {
        m_progressLabel = new QLabel(cellView());
        m_progressLabel->setAlignment(Qt::AlignCenter);
        m_progressLabel->setFont(ZantoPlatform::systemFont(12));
        m_progressLabel->setStyleSheet(u"color: #ffffff; background: rgba(0, 0, 0, 0.45); border-radius: 4px;"_s);
        // The badge lets presses through to the bubble beneath it.
        m_progressLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The value is clamped to 0..1 and floored: 0.456 shows 45%, and 1.7 shows 100%.
    m_progressLabel->setText(u"%1%"_s.arg(int(std::floor(qBound(0.0, done, 1.0) * 100))));
    const QRect bubble = m_bubbleView ? m_bubbleView->geometry() : QRect();
    const QSize size(44, 20);
    // Centred on the bubble: a bubble centred at (150, 40) puts the 44 by 20 badge's corner at
    // (128, 30).
    m_progressLabel->setGeometry(QRect(bubble.center() - QPoint(size.width() / 2, size.height() / 2), size));
    m_progressLabel->show();
    m_progressLabel->raise();
}

void ZantoChatTableViewCell::showQuote(const ZantoChatCellData &cell, const ZantoChatMsgData &record)
{
    const std::shared_ptr<ZantoExtChatMsgData> quoted = record.extChatMsgData;
    // A quoting message with no quoted data is drawn from a default record.
    const ZantoExtChatMsgData q = quoted ? *quoted : ZantoExtChatMsgData();
    const bool own = record.isSender;
    m_quoteView->show();
    m_quoteWordLabel->hide();
    m_quotePicView->hide();
    m_quoteDocView->hide();
    place(m_quoteView, cell.quoteFrame);
    place(m_quoteVlineView, cell.quoteVlineFrame);
    place(m_quoteHlineView, cell.quoteHlineFrame);
    place(m_quoteNameLabel, cell.quoteNameFrame);
    m_quoteNameLabel->setText(ZantoDisplayText::name(q.senderNickName) + u':');
    // On own bubbles the quote's name and lines use translucent white; on received bubbles they
    // use greys.
    m_quoteNameLabel->setTextColor(own ? hex("#ffffff", 0.6) : hex("#999999", 0.6));
    setFill(m_quoteVlineView, own ? hex("#ffffff", 0.6) : hex("#eeeeee"));
    setFill(m_quoteHlineView, own ? hex("#ffffff", 0.2) : hex("#eeeeee"));

    switch (q.msgType) {
    case ZantoMsgType::Picture: {
        place(m_quotePicView, cell.quoteContentFrame);
        m_quotePicView->setAccessibilityValue(q.pic);
        m_quotePicView->setProperty(kValueProperty, q.pic);
        m_quotePicView->setCornerRadii(4, 4, 4, 4);
        // A quoted picture comes from the message data: web addresses only.
        ZantoWebImage::setImageWithURL(m_quotePicView, isRemote(q.pic) ? QUrl(q.pic) : QUrl(), QImage(), {},
                                       false, {}, {}, shownPixels(cell.quoteContentFrame), true);
        m_quotePicView->show();
        break;
    }
    case ZantoMsgType::File:
        place(m_quoteDocView, cell.quoteContentFrame);
        place(m_quoteDocNameLabel, cell.quoteDocNameFrame);
        place(m_quoteDocSizeLabel, cell.quoteDocSizeFrame);
        place(m_quoteDocTypeImage, cell.quoteDocTypeFrame);
        // The file name is shortened in the middle to fit two lines at the frame's width.
        m_quoteDocNameLabel->setText(middleElided(q.docName, m_quoteDocNameLabel->font(),
                                                  cell.quoteDocNameFrame.width(), 2));
        m_quoteDocSizeLabel->setText(ZantoSizeText::plain(q.docSize));
        m_quoteDocTypeImage->setImage(docIcon(q.docType));
        setFill(m_quoteDocView, own ? hex("#ffffff") : hex("#fafafa"));
        m_quoteDocView->show();
        break;
    default:
        place(m_quoteWordLabel, cell.quoteContentFrame);
        m_quoteWordLabel->setRichData(cell.quoteTextData);
        m_quoteWordLabel->show();
        break;
    }
}

void ZantoChatTableViewCell::showPicture(const ZantoChatMsgData &record, const QRectF &frame)
{
    place(m_picView, frame);
    if (record.isSender)
        m_picView->setCornerRadii(8, 0, 8, 8);
    else
        m_picView->setCornerRadii(0, 8, 8, 8);
    // The resolved path is stored on the view before any load starts, because the local loader's
    // callback compares it to tell whether the view still shows this picture.
    const QString path = record.getLocalOrServerPath(record.pic);
    m_picView->setAccessibilityValue(path);
    m_picView->setProperty(kValueProperty, path);
    m_picView->show();

    // Either way decoded at the size the row draws it, not the picture's own.
    const QSize pixels = shownPixels(frame);
    // Remote pictures load from their URL at the frame's pixel size; the local checks below do not
    // apply to them.
    if (isRemote(path)) {
        ZantoWebImage::setImageWithURL(m_picView, QUrl(path), QImage(), {}, false, {}, {}, pixels, true);
        return;
    }
    // A local file: only the user's own pictures, inside the user's folder.
    ZantoWebImage::cancelCurrentImageLoad(m_picView);
    // Any load still running for an earlier message is cancelled and the old image cleared. A
    // received picture with a local path, or a refused path, therefore leaves the view empty.
    m_picView->setImage(QImage());
    if (!record.isSender || path.isEmpty())
        return;
    const QString absolute = ZantoFileUtil::getAbsolutePath(path);
    // Relative paths are resolved first, and anything outside the user's folder is refused.
    if (absolute.isEmpty() || !ZantoFileUtil::isInsideUserDir(absolute))
        return;
    const double scale = ZantoPlatform::Application::shared()->scale();
    QPointer<ZantoChatImageView> view = m_picView;
    ZantoChatLocalImageLoader::sharedLoader()->load(absolute, pixels, m_picView, [view, path, scale](const QImage &image) {
        // The row may show another message by now.
        if (!view || view->accessibilityValue() != path)
            return;
        QImage shown = image;
        // Tagging the image with the screen scale makes its pixels fill the frame: 200 by 160
        // pixels at scale 2 fill a 100 by 80 frame.
        shown.setDevicePixelRatio(scale);
        view->setImage(shown);
    });
}

void ZantoChatTableViewCell::showVoice(const ZantoChatCellData &cell, const ZantoChatMsgData &record,
                                       bool isPlaying, int remainingTime)
{
    // A remaining time of 0 or more is shown instead of the duration, and a negative one shows the
    // full duration. For example, remainingTime 7 titles the button 7''.
    const int seconds = remainingTime >= 0 ? remainingTime : record.duration;
    Button *button = record.isSender ? m_fromSoundButton : m_toSoundButton;
    place(button, cell.contentFrame);
    button->setProperty(kTagProperty, m_tag);
    // playSound reads the seconds back from this property to build its spoken name.
    button->setProperty(kValueProperty, QString::number(seconds));
    const QString title = u"%1''"_s.arg(seconds);
    const QColor color = record.isSender ? hex("#ffffff") : hex("#333333");
    button->setTitle(title, Button::Normal);
    button->setTitle(title, Button::Highlighted);
    button->setAccessibleName(u"语音 %1秒"_s.arg(seconds));
    button->setTitleColor(color, Button::Normal);
    button->setTitleColor(color, Button::Highlighted);
    button->show();
    // The unread dot shows only on received voice messages with status 0. It sits 10 points right
    // of the bubble and is centred on it vertically; markAsReaded hides it.
    if (!record.isSender && record.status == 0) {
        const QRectF bubble = cell.bubbleFrame;
        place(m_unreadView, QRectF(bubble.right() + 10, bubble.top() + (bubble.height() - 10) * 0.5, 10, 10));
        m_unreadView->show();
    }
    // Applied last so that the icons and style match whether this message is playing.
    playSound(isPlaying);
}

void ZantoChatTableViewCell::showDoc(const ZantoChatCellData &cell, const ZantoChatMsgData &record)
{
    place(m_docView, cell.contentFrame);
    place(m_docNameLabel, cell.docNameFrame);
    place(m_docSizeLabel, cell.docSizeFrame);
    place(m_docTypeImage, cell.docTypeFrame);
    m_docNameLabel->setText(middleElided(record.docName, m_docNameLabel->font(), cell.docNameFrame.width(), 2));
    m_docSizeLabel->setText(ZantoSizeText::plain(record.docSize));
    m_docTypeImage->setImage(docIcon(record.docType));
    m_docView->show();
}

Button *ZantoChatTableViewCell::getVoiceButton()
{
    cellView();
    // Picks the button for the record's side; with no record, it is the received side's button.
    return m_record && m_record->isSender ? m_fromSoundButton : m_toSoundButton;
}

void ZantoChatTableViewCell::playSound(bool playing)
{
    Button *button = getVoiceButton();
    auto *rest = button->findChild<ImageView *>(voiceRestIconName());
    auto *shown = button->findChild<ImageView *>(voiceShownIconName());
    // Of the two named child icons, the first is shown while playing and the second while stopped.
    if (rest)
        rest->setVisible(playing);
    if (shown)
        shown->setVisible(!playing);
    if (playing)
        ZantoStyleUtil::setPlayingButtonStyle(button);
    else
        ZantoStyleUtil::setStopButtonStyle(button);
    // What the moving icon shows, said: the button and the row.
    const QString spoken = u"语音 %1秒"_s.arg(button->property(kValueProperty).toString());
    button->setAccessibleName(playing ? spoken + u"，正在播放"_s : spoken);
    // Stored before updateAccessibleText, which adds the playing clause from it.
    m_playing = playing;
    updateAccessibleText();
}

void ZantoChatTableViewCell::markAsReaded()
{
    if (m_unreadView)
        m_unreadView->hide();
    updateAccessibleText();
}

void ZantoChatTableViewCell::markAsSuccess(const QString &newMsgId)
{
    // Nothing to update on a row whose message tree was never built.
    if (!m_cellView)
        return;
    m_loadingView->stopAnimating();
    showUploadProgress(-1);
    m_loadingView->hide();
    // A null id keeps the old one. Any other string, including an empty one, replaces the id the
    // avatar reports.
    if (!newMsgId.isNull()) {
        m_headValue = newMsgId;
        m_headView->setProperty(kValueProperty, newMsgId);
    }
    updateAccessibleText();
}

void ZantoChatTableViewCell::markAsFailure()
{
    if (!m_cellView)
        return;
    m_loadingView->stopAnimating();
    showUploadProgress(-1);
    m_loadingView->hide();
    // Gives the resend button the message id, so resendButtonClick can report it.
    if (m_record)
        m_resendButton->setProperty(kValueProperty, m_record->msgId);
    m_resendButton->show();
    updateAccessibleText();
}

void ZantoChatTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // Closes a menu this row opened before its content is cleared.
    updateUIMenuController();
    // A hidden row of the pool outlives its conversation and its user.
    m_cellData.reset();
    m_record.reset();
    m_headValue.clear();
    if (m_tipLabel) {
        m_tipLabel->setRichData(nullptr);
        m_tipLabel->hide();
    }
    if (!m_cellView)
        return;
    m_cellView->hide();
    m_headView->clear();
    m_headView->setProperty(kValueProperty, QVariant());
    m_headView->setAccessibleName(QString());
    m_nameLabel->clear();
    m_bubbleView->setAccessibleName(QString());
    m_bubbleView->setAccessibleDescription(QString());
    m_wordLabel->setRichData(nullptr);
    if (m_quoteView) {
        m_quoteNameLabel->clear();
        m_quoteWordLabel->setRichData(nullptr);
        m_quoteDocNameLabel->clear();
        m_quoteDocSizeLabel->clear();
    }
    // Pending picture loads are cancelled and the stored path cleared, so a load that finishes
    // later neither lands on the next message nor passes the local loader's path check.
    for (ZantoChatImageView *picture : {m_picView, m_quotePicView}) {
        if (!picture)
            continue;
        ZantoWebImage::cancelCurrentImageLoad(picture);
        picture->setImage(QImage());
        picture->setAccessibilityValue(QString());
        picture->setProperty(kValueProperty, QVariant());
    }
    m_docNameLabel->clear();
    m_docSizeLabel->clear();
    m_resendButton->setProperty(kValueProperty, QVariant());
    if (m_progressLabel)
        m_progressLabel->clear();
}

void ZantoChatTableViewCell::hideEvent(QHideEvent *event)
{
    // A row being hidden closes the menu it opened, so the shared menu never points at a bubble
    // that cannot be seen.
    updateUIMenuController();
    TableViewCell::hideEvent(event);
}

bool ZantoChatTableViewCell::eventFilter(QObject *watched, QEvent *event)
{
    // A context-menu event on the bubble, from a right click or the menu key, takes the long-press
    // path and is consumed.
    if (watched == m_bubbleView && event->type() == QEvent::ContextMenu) {
        longPressGestureRecognized();
        return true;
    }
    // The dark shade over the bubble while it is pressed.
    if (watched == m_bubbleView && m_maskedView) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_maskedView->setGeometry(m_bubbleView->rect());
            m_maskedView->show();
            m_maskedView->raise();
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::Leave:
        case QEvent::Hide:
            m_maskedView->hide();
            break;
        default:
            break;
        }
    }
    // Every other event, including the shade events above, still goes on to the base class.
    return TableViewCell::eventFilter(watched, event);
}
