/*
 * Builds a one-line field on the platform TextField with a bottom line, a painted placeholder,
 * left and extra right views, a self-placing clear button and a phone-number mode. Geometry flows
 * from editingRectForBounds and clearButtonRectForBounds into updateMargins, which resets the text
 * margins whenever a side view, the clear button or the size changes. Each user edit goes through
 * the platform change hook to shouldChangeCharacters, which runs the phone filter before the
 * delegate; textChanged then records the new text as the baseline for the next edit. In phone
 * mode, editingChanged calls formatPhoneNumber, which regroups the digits or restores the snapshot
 * the filter took.
 */
#include "ChatList/Groups/ZantoTextField.h"

#include "ChatList/Groups/ZantoTextFieldDelegate.h"
#include "Core/ZantoValidators.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoImageBundle.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextOption>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// The clear button is a 19-pt square; its icon is drawn 4 pt smaller.
constexpr double kClearButtonSize = 19;
// Room the standard clear button keeps from the right edge.
constexpr double kClearButtonMargin = 5;

QString digitsOnly(const QString &text)
{
    // Removes only spaces; any other character stays, so the phone filter still sees and rejects
    // it.
    QString out = text;
    out.remove(u' ');
    return out;
}

} // namespace

// With an empty frame the bottom line gets zero size, and the blank left view zero height until
// resizeEvent stretches it.
ZantoTextField::ZantoTextField(QWidget *parent)
    : ZantoTextField(QRectF(), parent)
{
}

ZantoTextField::ZantoTextField(const QRectF &frame, QWidget *parent)
    : ZantoPlatform::TextField(parent)
{
    setGeometry(frame.toRect());
    initSubviews(frame);
}

ZantoTextField::~ZantoTextField() = default;

void ZantoTextField::initSubviews(const QRectF &frame)
{
    setFont(ZantoPlatform::systemFont(15));
    setFrame(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setInputMethodHints(inputMethodHints() | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // The transparent background lets the owner's strip show through.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    // The platform's own placeholder is never seen: paintEvent draws it.
    pal.setColor(QPalette::PlaceholderText, Qt::transparent);
    setPalette(pal);

    m_lineView = new QLabel(this);
    m_lineView->setObjectName(u"lineView"_s);
    m_lineView->setAutoFillBackground(true);
    // The last row of the frame at full width; resizeEvent leaves it as it is.
    m_lineView->setGeometry(QRectF(0, frame.height() - 1, frame.width(), 1).toRect());
    if (frame.width() <= 0 || frame.height() <= 0)
        m_lineView->resize(0, 0);
    // Starts in the normal colour.
    setIsFocus(false);

    // The text starts 10 pt in.
    if (!m_leftView) {
        auto *blank = new QWidget(this);
        blank->setObjectName(u"leftView"_s);
        blank->setGeometry(0, 0, 10, int(frame.height()));
        // A blank 10-pt left view makes updateMargins indent the text by 10 pt.
        setLeftView(blank);
    }

    m_clearButton = new QToolButton(this);
    m_clearButton->setObjectName(u"clearButton"_s);
    m_clearButton->setAutoRaise(true);
    m_clearButton->setCursor(Qt::ArrowCursor);
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setAccessibleName(u"清除"_s);
    m_clearButton->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0px; }"_s);
    const QImage clearImage = zanto_imageNamedBundle(u"icon_infrom_delPlay"_s);
    m_clearButton->setIcon(QIcon(QPixmap::fromImage(clearImage)));
    m_clearButton->setIconSize(QSize(int(kClearButtonSize) - 4, int(kClearButtonSize) - 4));
    // Hidden until updateClearButton finds focus, text, enabled and writable together.
    m_clearButton->hide();
    connect(m_clearButton, &QToolButton::clicked, this, [this] { clearButtonClick(); });
    // User edits report textEdited (and ask the hook) before textChanged, so
    // this still holds the text before the edit while the hook runs.
    connect(this, &QLineEdit::textChanged, this, [this] {
        m_textBeforeChange = text();
        // Text appearing or vanishing can show or hide the clear button, which changes the right
        // margin.
        updateClearButton();
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(); });
    // Every user edit is asked here as start, length and replacement before it is applied.
    setShouldChangeCharacters([this](const ZantoPlatform::TextEditRange &edit) {
        return shouldChangeCharacters(edit.start, edit.length, edit.replacement);
    });
    updateMargins();
}

void ZantoTextField::setLeftView(QWidget *view)
{
    // The old view is deleted once control returns to the event loop; passing the same view again
    // keeps it.
    if (m_leftView && m_leftView != view)
        m_leftView->deleteLater();
    m_leftView = view;
    if (view) {
        view->setParent(this);
        // Pinned to the left edge, keeping its own y.
        view->move(0, view->y());
        view->show();
    }
    updateMargins();
}

void ZantoTextField::setLeftImage(const QImage &image)
{
    m_leftImage = image;
    // The size in device-independent points: a 40x40 image at ratio 2 takes 20x20, so the
    // container is 30 wide.
    const QSizeF size = image.size() / std::max(1.0, image.devicePixelRatio());
    auto *container = new QWidget(this);
    container->setObjectName(u"leftView"_s);
    // Centred on the current height; resizeEvent skips left views once an image is set, so a later
    // resize doesn't re-centre it.
    container->setGeometry(QRectF(0, (height() - size.height()) * 0.5, size.width() + 10, size.height()).toRect());
    auto *imageView = new ZantoPlatform::ImageView(image, container);
    imageView->setContentMode(ZantoPlatform::ImageView::ContentMode::Center);
    // Left-aligned in its room: the image's own width, the 10 pt after it blank.
    imageView->setGeometry(QRectF(0, 0, size.width(), size.height()).toRect());
    setLeftView(container);
}

void ZantoTextField::setAddRightView(QWidget *view)
{
    if (m_addRightView && m_addRightView != view)
        m_addRightView->deleteLater();
    m_addRightView = view;
    if (view) {
        view->setParent(this);
        // Flush with the right edge and vertically centred at the current size; resizeEvent
        // re-anchors it.
        view->setGeometry(QRectF(width() - view->width(), (height() - view->height()) * 0.5, view->width(),
                                 view->height())
                              .toRect());
        view->show();
    }
    updateMargins();
}

void ZantoTextField::setIsFocus(bool focus)
{
    m_focus = focus;
    QColor c;
    // An unset colour falls back to #20abfe for focus and #bdbdbd otherwise.
    if (focus)
        c = m_lineViewFocusColor.isValid() ? m_lineViewFocusColor : zanto_colorWithString(u"#20abfe"_s);
    else
        c = m_lineViewNormalColor.isValid() ? m_lineViewNormalColor : zanto_colorWithString(u"#bdbdbd"_s);
    QPalette pal = m_lineView->palette();
    pal.setColor(QPalette::Window, c);
    m_lineView->setPalette(pal);
}

void ZantoTextField::setPlaceholderColor(const QColor &color)
{
    m_placeholderColor = color;
    update();
}

void ZantoTextField::setPlaceholderFont(const QFont &font)
{
    m_placeholderFont = font;
    update();
}

void ZantoTextField::setPlaceholderOffset(qint32 offset)
{
    m_placeholderOffset = offset;
    update();
}

void ZantoTextField::setClearButtonRightoffset(qint32 offset)
{
    m_clearButtonRightoffset = offset;
    updateClearButton();
}

void ZantoTextField::setHasLine(bool hasLine)
{
    m_hasLine = hasLine;
    m_lineView->setVisible(hasLine);
}

void ZantoTextField::setIsPhoneModel(bool phoneModel)
{
    // Turning the mode on while already connected keeps the single connection.
    m_isPhoneModel = phoneModel;
    // Off also stops the formatting: nothing is regrouped in plain mode.
    if (phoneModel && !m_phoneConnection)
        m_phoneConnection = connect(this, &ZantoPlatform::TextField::editingChanged, this,
                                    [this] { formatPhoneNumber(); });
    else if (!phoneModel && m_phoneConnection) {
        disconnect(m_phoneConnection);
        m_phoneConnection = {};
    }
}

ZantoTextFieldDelegate *ZantoTextField::textDelegate() const
{
    // A QObject delegate is watched through a guarded pointer, so once destroyed nullptr comes
    // back instead of a dangling pointer; any other delegate is returned as given.
    if (m_textDelegateIsObject && !m_textDelegateObject)
        return nullptr;
    return m_textDelegate;
}

void ZantoTextField::setTextDelegate(ZantoTextFieldDelegate *delegate)
{
    m_textDelegate = delegate;
    m_textDelegateObject = dynamic_cast<QObject *>(delegate);
    m_textDelegateIsObject = m_textDelegateObject != nullptr;
}

void ZantoTextField::setTextAlignment(Qt::Alignment alignment)
{
    setAlignment(alignment | Qt::AlignVCenter);
    // Remembered so focus events switch to left alignment while editing and back afterwards.
    if (alignment & Qt::AlignRight)
        m_rightTextAlignment = true;
    update();
}

// --- geometry -------------------------------------------------------------

QRectF ZantoTextField::editingRectForBounds(const QRectF &bounds) const
{
    const double left = m_leftView ? m_leftView->width() : 0;
    // Example: 200 wide with a 10-pt left view and a 30-pt extra view gives x 10 and width 160.
    QRectF rect(bounds.x() + left, bounds.y(), bounds.width() - left, bounds.height());
    const double extra = m_addRightView ? m_addRightView->width() : 0;
    rect.setWidth(rect.width() - extra);
    return rect;
}

QRectF ZantoTextField::rightViewRectForBounds(const QRectF &bounds) const
{
    // No standard right view here: the extra view's place, moved left.
    const double extra = m_addRightView ? m_addRightView->width() + 2 : 0;
    const double w = m_addRightView ? m_addRightView->width() : 0;
    const double h = m_addRightView ? m_addRightView->height() : 0;
    // Example: a 30-pt extra view in 200 wide sits at 170, then moves 32 pt plus the offset left,
    // to 138 with offset 0.
    QRectF rect(bounds.right() - w, bounds.y() + (bounds.height() - h) * 0.5, w, h);
    rect.translate(-(extra + m_clearButtonRightoffset), 0);
    return rect;
}

QRectF ZantoTextField::clearButtonRectForBounds(const QRectF &bounds) const
{
    // The button ends 5 pt from the right: in 200 wide it starts at 176, or at 146 with a 30-pt
    // extra view and offset 0.
    QRectF rect(bounds.right() - kClearButtonMargin - kClearButtonSize,
                bounds.y() + (bounds.height() - kClearButtonSize) * 0.5, kClearButtonSize, kClearButtonSize);
    const double extra = m_addRightView ? m_addRightView->width() : 0;
    rect.translate(-(extra + m_clearButtonRightoffset), 0);
    return rect;
}

ZantoTextField::PlaceholderLayout ZantoTextField::placeholderLayout(const QRectF &rect) const
{
    const QFontMetricsF metrics(placeholderFont());
    const double tw = metrics.horizontalAdvance(placeholderText());
    const double th = metrics.height();
    // Unfocused, the extra view's width is cut from the placeholder's room so the text stops
    // before it.
    const double reserve = (!hasFocus() && m_addRightView) ? m_addRightView->width() : 0;
    PlaceholderLayout layout;
    // At least as wide as the text before the cut; y centres in the height alone, which fits
    // rect(), whose y is 0.
    layout.rect = QRectF(rect.x(), (rect.height() - th) * 0.5, std::max(rect.width(), tw) - reserve, th);
    // Right alignment pulls the right end in by the offset, left alignment pushes the start past
    // the left view plus the offset, and centred text gets neither.
    if (alignment() & Qt::AlignRight)
        layout.tailIndent = -m_placeholderOffset;
    else if (!(alignment() & Qt::AlignHCenter))
        layout.headIndent = (m_leftView ? m_leftView->width() : 0) + m_placeholderOffset;
    return layout;
}

void ZantoTextField::paintEvent(QPaintEvent *event)
{
    // The platform's own placeholder is replaced by the drawn one.
    const QString placeholder = placeholderText();
    // With no placeholder, or with text, only the base painting happens.
    if (placeholder.isEmpty() || !text().isEmpty()) {
        TextField::paintEvent(event);
        return;
    }
    // Base painting first, so the drawn placeholder lands on top of it.
    TextField::paintEvent(event);

    const PlaceholderLayout layout = placeholderLayout(QRectF(rect()));
    QPainter painter(this);
    painter.setFont(placeholderFont());
    painter.setPen(m_placeholderColor.isValid() ? m_placeholderColor : zanto_colorWithString(u"#cdcdcd"_s));
    QRectF target = layout.rect;
    // Example: 200 wide, a 10-pt left view and offset 5 give a target from 15 to 200, so the
    // placeholder elides at 185 pt.
    target.setLeft(target.left() + layout.headIndent);
    target.setRight(target.right() + layout.tailIndent);
    const QString shown = QFontMetricsF(placeholderFont()).elidedText(placeholder, Qt::ElideRight, target.width());
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(target, int(h | Qt::AlignVCenter), shown);
}

void ZantoTextField::resizeEvent(QResizeEvent *event)
{
    TextField::resizeEvent(event);
    if (m_addRightView)
        m_addRightView->move(int(width() - m_addRightView->width()),
                             int((height() - m_addRightView->height()) * 0.5));
    // Only the blank name-tagged left view follows the height; an image container keeps its
    // centred size.
    if (m_leftView && m_leftView->objectName() == "leftView"_L1 && m_leftImage.isNull())
        m_leftView->resize(m_leftView->width(), height());
    // The clear button's rectangle depends on the new width.
    updateClearButton();
}

void ZantoTextField::updateMargins()
{
    const QRectF bounds(rect());
    const QRectF editing = editingRectForBounds(bounds);
    const double left = editing.left() - bounds.left();
    double right = bounds.right() - editing.right();
    // The right margin is the wider of the extra view and the room up to the clear button: 200
    // wide, button visible, no extra view gives 200 - 176 = 24, so margins 10 and 24.
    if (m_clearButton && m_clearButton->isVisible())
        right = std::max(right, bounds.right() - clearButtonRectForBounds(bounds).left());
    setTextMargins(int(std::lround(left)), 0, int(std::lround(right)), 0);
}

void ZantoTextField::updateClearButton()
{
    if (!m_clearButton)
        return;
    const bool visible = hasFocus() && !text().isEmpty() && isEnabled() && !isReadOnly();
    m_clearButton->setGeometry(clearButtonRectForBounds(QRectF(rect())).toRect());
    m_clearButton->setVisible(visible);
    // Visibility may have changed, so the right margin is recomputed.
    updateMargins();
}

void ZantoTextField::clearButtonClick()
{
    // The delegate may refuse the clear; nullopt counts as yes.
    if (!textFieldShouldClear())
        return;
    // Emptying the field is an edit like any other: the delegate may keep
    // what depends on the content in step.
    if (!shouldChangeCharacters(0, int(text().size()), QString()))
        return;
    // editingChanged is emitted here with the empty text, which in phone mode runs
    // formatPhoneNumber on it.
    setText(QString());
    Q_EMIT editingChanged(QString());
}

// --- delegate side --------------------------------------------------------

bool ZantoTextField::textFieldShouldBeginEditing()
{
    ZantoTextFieldDelegate *delegate = textDelegate();
    if (delegate) {
        const std::optional<bool> answer = delegate->textFieldShouldBeginEditing(this);
        // nullopt means the delegate has no opinion; only an explicit false refuses.
        if (answer && !*answer)
            return false;
    }
    if (m_rightTextAlignment)
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return true;
}

bool ZantoTextField::textFieldShouldEndEditing()
{
    ZantoTextFieldDelegate *delegate = textDelegate();
    if (delegate) {
        const std::optional<bool> answer = delegate->textFieldShouldEndEditing(this);
        if (answer && !*answer)
            return false;
    }
    // A delegate refusal leaves the editing alignment in place; the focus is lost either way,
    // since focusOutEvent ignores this result.
    if (m_rightTextAlignment)
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return true;
}

bool ZantoTextField::shouldChangeCharacters(int location, int length, const QString &string)
{
    // The phone filter runs first and also takes the snapshot formatPhoneNumber restores; the
    // delegate is asked only when the filter passes, so it can refuse but never admit an edit the
    // filter refused.
    const bool phoneAllowed = m_isPhoneModel ? setPhoneModelTextField(location, length, string) : true;
    ZantoTextFieldDelegate *delegate = textDelegate();
    if (delegate && phoneAllowed) {
        const std::optional<bool> answer = delegate->textField(this, location, length, string);
        if (answer)
            return *answer;
    }
    return phoneAllowed;
}

bool ZantoTextField::textFieldShouldClear()
{
    ZantoTextFieldDelegate *delegate = textDelegate();
    return delegate ? delegate->textFieldShouldClear(this).value_or(true) : true;
}

bool ZantoTextField::textFieldShouldReturn()
{
    ZantoTextFieldDelegate *delegate = textDelegate();
    return delegate ? delegate->textFieldShouldReturn(this).value_or(true) : true;
}

void ZantoTextField::focusInEvent(QFocusEvent *event)
{
    if (!textFieldShouldBeginEditing()) {
        // Refused: give the focus back without starting an edit.
        TextField::focusInEvent(event);
        clearFocus();
        return;
    }
    TextField::focusInEvent(event);
    updateClearButton();
    // The delegate hears of the begin only after the clear button reflects the new focus.
    if (ZantoTextFieldDelegate *delegate = textDelegate())
        delegate->textFieldDidBeginEditing(this);
}

void ZantoTextField::focusOutEvent(QFocusEvent *event)
{
    // The answer only decides whether right-aligned text returns to right alignment.
    textFieldShouldEndEditing();
    TextField::focusOutEvent(event);
    updateClearButton();
    if (ZantoTextFieldDelegate *delegate = textDelegate()) {
        delegate->textFieldDidEndEditing(this);
        // Both delegate forms are called, the reason always Committed.
        delegate->textFieldDidEndEditing(this, ZantoTextFieldDelegate::DidEndEditingReason::Committed);
    }
}

void ZantoTextField::keyPressEvent(QKeyEvent *event)
{
    // The return key does nothing while the field is empty.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && text().isEmpty()) {
        // Accepted and swallowed, so returnPressed and textFieldShouldReturn don't run on an empty
        // field.
        event->accept();
        return;
    }
    TextField::keyPressEvent(event);
}

// --- phone mode -------------------------------------------------------------

bool ZantoTextField::setPhoneModelTextField(int location, int length, const QString &string)
{
    m_previousTextFieldContent = m_textBeforeChange;
    // The caret to restore if the edit is undone, clamped to the old text's length.
    m_previousSelection = std::clamp(location, 0, int(m_textBeforeChange.size()));
    const QString current = m_textBeforeChange;
    const int start = std::clamp(location, 0, int(current.size()));
    const int len = std::clamp(length, 0, int(current.size()) - start);
    // The edit applied to the pre-edit text: "138 0013" with "8" at 8 becomes "138 00138".
    const QString produced = QString(current).replace(start, len, string);
    const QString spaceless = digitsOnly(produced);
    // Digits only: a sign, a point or an exponent is no part of a number here.
    for (const QChar c : spaceless) {
        if (c < u'0' || c > u'9')
            return false;
    }
    // The length counts spaces: 13 grouped characters (11 digits) pass, 14 fail; 12 raw pasted
    // digits pass here and phoneFormat undoes them.
    return produced.size() < 14;
}

std::optional<ZantoTextField::PhoneFormat> ZantoTextField::phoneFormat(const QString &previous, const QString &text,
                                                                       int caret)
{
    const QString digits = digitsOnly(text);
    const QString before = digitsOnly(previous);
    // 12 digits or more: the caller restores the snapshot.
    if (digits.size() >= 12)
        return std::nullopt;
    QString grouped;
    if (digits.size() <= 3)
        grouped = digits;
    else if (digits.size() <= 7)
        grouped = digits.left(3) + u' ' + digits.mid(3);
    else
        grouped = digits.left(3) + u' ' + digits.mid(3, 4) + u' ' + digits.mid(7);
    // Growing to 4 or 8 digits inserts a space before the new digit, so the caret steps over it:
    // typing "0" after "138" gives "138 0" with the caret at 5. Otherwise a caret right after a
    // space, at 4 or 9, moves before it: deleting the "0" of "138 0" leaves caret 4, which becomes
    // 3 in "138".
    if (digits.size() > before.size()) {
        if (digits.size() == 4 || digits.size() == 8)
            ++caret;
    } else if (caret == 4 || caret == 9) {
        --caret;
    }
    // Clamped because the grouped text can be shorter than the caret position.
    return PhoneFormat{grouped, std::clamp(caret, 0, int(grouped.size()))};
}

void ZantoTextField::formatPhoneNumber()
{
    const std::optional<PhoneFormat> format = phoneFormat(m_previousTextFieldContent, text(), cursorPosition());
    if (!format) {
        // Undo: the filter's snapshot and its caret, bounded by the snapshot's length.
        setText(m_previousTextFieldContent);
        setCursorPosition(std::min(m_previousSelection, int(m_previousTextFieldContent.size())));
        return;
    }
    // setText fires textChanged, so the grouped text becomes the baseline for the next edit's
    // filter.
    setText(format->text);
    setCursorPosition(format->caret);
}
