/*
 * Runs the chat composing box: a bar with the voice toggle, the text field or hold-to-talk button,
 * and the emoji, attachment and send buttons, with the emoji keyboard or the attachment panel
 * under it. One state, contentType (idle, typing, talking, emoji or panel), drives
 * setInputBarViewStyle, which sets icons, visibility and focus and then calls calcLayout.
 * calcLayout places the bar's children, and animateFrame sizes the whole box from the bar plus the
 * keyboard or a panel. Keyboard observer signals feed keyboardRect and the animation duration,
 * text edits pass through shouldChangeText to keep mention tokens whole, and results leave through
 * the delegate tagged with uniqueId.
 */
#include "Chat/Input/ZantoInputBoxView.h"

#include "Chat/Emoji/EmotionPageView.h"
#include "Chat/Input/ChatSelectionView.h"
#include "Chat/Input/ZantoInputBoxViewDelegate.h"
#include "Chat/Input/ZantoInputIcons.h"
#include "Messages/Text/ZantoTextView.h"
#include "Messages/Voice/AmrRecorder.h"
#include "Messages/Voice/AmrRecorderDelegate.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoSecurityUtil.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValidators.h"
#include "Engine/ZantoFaceUtil.h"
#include "Platform/ApplicationState.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/KeyboardObserver.h"
#include "Platform/UIKit/MediaPicker.h"
#include "Platform/UIKit/ViewController.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;
using ZantoPlatform::KeyboardObserver;

namespace {

bool &animationsEnabled()
{
    // A process-wide switch read by animateFrame; when it is off, every box jumps straight to its
    // frame.
    static bool enabled = true;
    return enabled;
}

const QColor fieldColor(0xF0, 0xF2, 0xF5);
// As long as the bar buttons' tap throttle: "+" takes the send button's
// place only this long after a send, so that a quick second tap on "发送"
// does not open the attachment panel.
constexpr qint64 kSendHoldMs = 1000;
// A mention token starts with this mark followed by '@' (tokenStart) and ends at the next mark,
// which is how shouldChangeText finds token bounds.
constexpr QChar mark = ZantoTextView::TokenMark;
const QString tokenStart = QString(ZantoTextView::TokenMark) + u'@';

// What an icon does, as a screen reader says it.
QString iconMeaning(const QString &name)
{
    static const QHash<QString, QString> meanings{
        {u"icon_chat_speaking"_s, u"语音"_s},
        {u"icon_chat_input"_s, u"键盘"_s},
        {u"icon_chat_face"_s, u"表情"_s},
        {u"icon_chat_add"_s, u"更多功能"_s},
    };
    // Names missing from the table give an empty accessible name.
    return meanings.value(name);
}

void setImages(Button *button, const QString &name)
{
    button->setImage(ZantoInputIcons::image(name));
    // The pressed image uses the same name plus "_sel", and the accessible name follows the icon,
    // so it changes whenever the icon does.
    button->setImage(ZantoInputIcons::image(name + u"_sel"_s), Button::Highlighted);
    button->setAccessibleName(iconMeaning(name));
}

} // namespace

// The recorder's callbacks, passed on to the box's delegate.
struct RecorderForwarder : AmrRecorderDelegate
{
    // Set by the box's constructor; the forwarder lives inside the box's Private.
    ZantoInputBoxView *box = nullptr;
    void startRecordAmr() override;
    void AmrRecorderRecordFinish(const QString &amrPath, const QString &fileName) override;
};

struct ZantoInputBoxView::Private
{
    QPointer<ZantoPlatform::ViewController> owner;
    QPointer<QWidget> superView;
    ZantoInputBoxViewDelegate *delegate = nullptr;
    QString uniqueId;
    // 1 makes the box as tall as its contents; any other value collapses it to height 0 in
    // animateFrame.
    int showType = 1;
    int contentType = ContentIdle;
    // Held in the super view's coordinates via toLocal; only its height is used, and an empty rect
    // means no keyboard.
    QRectF keyboardRect;
    double animationDuration = 0;
    // Above 40, it marks a screen with a home indicator, and the bar grows by HomeIndicator.
    double statusBarHeight = 20;
    bool hasConfig = false;
    ZantoEnableConfig config;

    QWidget *bar = nullptr;
    Button *typeButton = nullptr;
    Button *voiceButton = nullptr;
    Button *emotionButton = nullptr;
    Button *insertButton = nullptr;
    Button *sendButton = nullptr;
    ZantoTextView *textView = nullptr;
    EmotionPageView *emotionPageView = nullptr;
    ChatSelectionView *chatSelectionView = nullptr;
    AmrRecorder *recorder = nullptr;
    RecorderForwarder forwarder;
    QPointer<QPropertyAnimation> animation;
    // Started by each send; showSendOrPlus reads it to hold the send button.
    QElapsedTimer sentAt;
    QTimer *sendHold = nullptr;

    // The text and selection before the edit the filter is asked about.
    QString lastText;
    ZantoPlatform::TextView::Range lastSelection;
    QList<QMetaObject::Connection> keyboardConnections;
    QMetaObject::Connection frameConnection;
    QMetaObject::Connection resignConnection;
};

void RecorderForwarder::startRecordAmr()
{
    if (box && box->delegate())
        box->delegate()->inputBoxViewStartRecordAudio(box->uniqueId());
}

void RecorderForwarder::AmrRecorderRecordFinish(const QString &amrPath, const QString &)
{
    // The recorder's file name is ignored; the duration is read from the recorder once the file is
    // done.
    if (box && box->delegate())
        box->delegate()->inputBoxViewWithAudio(box->uniqueId(), amrPath, box->amrRecorder()->duration());
}

ZantoInputBoxView *ZantoInputBoxView::sharedInputBoxView(ZantoPlatform::ViewController *owner, QWidget *superView,
                                                         int showType)
{
    // Each call builds a new box; nothing is cached.
    auto *box = new ZantoInputBoxView(owner, superView, showType); // owned by superView
    box->show();
    return box;
}

ZantoInputBoxView::ZantoInputBoxView(ZantoPlatform::ViewController *owner, QWidget *superView, int showType)
    : QWidget(superView), d(std::make_unique<Private>())
{
    d->owner = owner;
    d->superView = superView;
    d->showType = showType;
    d->forwarder.box = this;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Starts as a 56-point bar on the super view's bottom edge; calcLayout and animateFrame then
    // refine it.
    setGeometry(0, int(superHeight() - 56), int(boxWidth()), 56);
    buildSubviews();

    KeyboardObserver *keyboard = KeyboardObserver::shared();
    // Observer frames come in window coordinates and are moved into the super view's; they pass
    // unchanged when there is no super view or window.
    auto toLocal = [this](const QRectF &frame) {
        const QWidget *sv = d->superView;
        if (!sv || !sv->window())
            return frame;
        return QRectF(sv->mapFrom(sv->window(), frame.topLeft().toPoint()), frame.size());
    };
    d->keyboardConnections.append(connect(keyboard, &KeyboardObserver::keyboardWillShow, this,
                                          [this, toLocal](const KeyboardObserver::Info &info) {
                                              keyboardWillShow(toLocal(info.frameEnd), info.animationDuration);
                                          }));
    d->keyboardConnections.append(connect(keyboard, &KeyboardObserver::keyboardWillHide, this,
                                          [this](const KeyboardObserver::Info &info) {
                                              keyboardWillHide(info.animationDuration);
                                          }));
    d->frameConnection = connect(keyboard, &KeyboardObserver::keyboardDidChangeFrame, this,
                                 [this, toLocal](const KeyboardObserver::Info &info) {
                                     keyboardDidChangeFrame(toLocal(info.frameEnd), info.animationDuration);
                                 });
    // Leaving the foreground ends the frame tracking for good; showing and
    // hiding are still followed.
    d->resignConnection = connect(ZantoPlatform::ApplicationState::shared(),
                                  &ZantoPlatform::ApplicationState::stateChanged, this,
                                  [this](ZantoPlatform::ApplicationState::State state) {
                                      // Returning to Active does nothing; the first other state
                                      // drops both connections, this one included.
                                      if (state == ZantoPlatform::ApplicationState::State::Active)
                                          return;
                                      disconnect(d->frameConnection);
                                      disconnect(d->resignConnection);
                                  });
    // The super view's resizes reach eventFilter, which lays the box out again for the new width.
    if (superView)
        superView->installEventFilter(this);
    // false: the first placement of the fixed-size buttons.
    calcLayout(false);
}

ZantoInputBoxView::~ZantoInputBoxView()
{
    // The text view gives up the focus while the children go, which tells
    // the keyboard observer: this half-destroyed box must not hear it.
    for (const QMetaObject::Connection &connection : std::as_const(d->keyboardConnections))
        disconnect(connection);
    disconnect(d->frameConnection);
    disconnect(d->resignConnection);
}

void ZantoInputBoxView::buildSubviews()
{
    d->bar = new QWidget(this);
    d->bar->setAutoFillBackground(true);
    d->bar->setPalette(palette());
    auto *shadow = new QGraphicsDropShadowEffect(d->bar);
    shadow->setBlurRadius(6);
    shadow->setColor(QColor(0xee, 0xee, 0xee, 128));
    // The shadow is offset upwards, along the bar's top edge.
    shadow->setOffset(0, -1);
    d->bar->setGraphicsEffect(shadow);

    d->typeButton = new Button(d->bar);
    setImages(d->typeButton, u"icon_chat_speaking"_s);
    connect(d->typeButton, &Button::touchUpInside, this, &ZantoInputBoxView::typeButtonClick);
    // Shown only once setEnableConfig allows voice.
    d->typeButton->setVisible(false);

    d->textView = new ZantoTextView(d->bar);
    d->textView->setFont(ZantoPlatform::systemFont(15));
    d->textView->setTextContainerInset(ZantoPlatform::EdgeInsets(10, 10, 10, 10));
    d->textView->setLineFragmentPadding(0);
    d->textView->setStyleSheet(u"ZantoTextView { background-color: #F0F2F5; border: none; border-radius: 20px; }"_s);
    d->textView->viewport()->setAutoFillBackground(false);
    d->textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->textView->setPlaceholder(u"请输入..."_s);
    d->textView->setAccessibleName(u"输入消息"_s);
    // A tap or Tab reaches the box; Tab leaves it (a message has no tabs).
    d->textView->setFocusPolicy(Qt::StrongFocus);
    d->textView->setTabChangesFocus(true);
    d->textView->resize(int(boxWidth()), 40);
    // Every edit is offered to shouldChangeText first; returning false refuses it.
    d->textView->setShouldChangeText(
        [this](const ZantoPlatform::TextEditRange &edit) { return shouldChangeText(edit); });
    d->textView->setShouldBeginEditing([this] {
        d->contentType = ContentTyping;
        // Both panel buttons open their panels again, and say so.
        setImages(d->emotionButton, u"icon_chat_face"_s);
        setImages(d->insertButton, u"icon_chat_add"_s);
        if (d->emotionPageView)
            d->emotionPageView->setVisible(false);
        if (d->chatSelectionView)
            d->chatSelectionView->setVisible(false);
        // Editing is always allowed; the hook only switches the state.
        return true;
    });
    d->textView->installEventFilter(this);
    connect(d->textView, &ZantoPlatform::TextView::textDidChange, this, [this] {
        // This is the snapshot that shouldChangeText reads as the text before the next edit.
        d->lastText = d->textView->text();
        d->lastSelection = d->textView->selectedRange();
        setInputBarViewStyle();
    });
    connect(d->textView, &QTextEdit::cursorPositionChanged, this, [this] {
        // Caret moves are recorded only while the text is unchanged, so a caret change caused by
        // an edit does not overwrite the pre-edit selection.
        if (d->textView->text() == d->lastText)
            d->lastSelection = d->textView->selectedRange();
    });
    connect(d->textView, &QTextEdit::selectionChanged, this, [this] {
        if (d->textView->text() == d->lastText)
            d->lastSelection = d->textView->selectedRange();
    });

    d->voiceButton = new Button(d->bar);
    d->voiceButton->setBackgroundColor(fieldColor);
    d->voiceButton->setCornerRadius(20);
    d->voiceButton->setVisible(false);
    d->recorder = new AmrRecorder(this);
    d->recorder->setAmrRecorderDelegate(&d->forwarder);
    d->recorder->setMaxDuration(MaxVoiceSeconds);
    // The recorder drives the voice button, and its results reach the delegate through the
    // forwarder.
    d->recorder->initRecorder(d->voiceButton, 1);

    d->emotionButton = new Button(d->bar);
    setImages(d->emotionButton, u"icon_chat_face"_s);
    connect(d->emotionButton, &Button::touchUpInside, this, &ZantoInputBoxView::emotionButtonClick);

    d->insertButton = new Button(d->bar);
    setImages(d->insertButton, u"icon_chat_add"_s);
    connect(d->insertButton, &Button::touchUpInside, this, &ZantoInputBoxView::insertButtonClick);
    // Stays hidden until the text is blank and an attachment right is granted.
    d->insertButton->setVisible(false);

    d->sendButton = new Button(d->bar);
    d->sendButton->setTitle(u"发送"_s);
    d->sendButton->setBackgroundColor(QColor(0x20, 0xab, 0xfe));
    d->sendButton->setCornerRadius(5);
    d->sendButton->setFont(ZantoPlatform::systemFont(13));
    d->sendButton->setTitleColor(Qt::white);
    d->sendButton->setTitleColor(Qt::white, Button::Highlighted);
    d->sendButton->setVisible(false);
    connect(d->sendButton, &Button::touchUpInside, this, &ZantoInputBoxView::sendTextMsg);
    // Seeds the snapshot before any edit.
    d->lastText = d->textView->text();
}

ZantoInputBoxViewDelegate *ZantoInputBoxView::delegate() const { return d->delegate; }
void ZantoInputBoxView::setDelegate(ZantoInputBoxViewDelegate *delegate) { d->delegate = delegate; }
QString ZantoInputBoxView::uniqueId() const { return d->uniqueId; }
void ZantoInputBoxView::setUniqueId(const QString &uniqueId) { d->uniqueId = uniqueId; }
int ZantoInputBoxView::inputContentType() const { return d->contentType; }
Button *ZantoInputBoxView::typeButton() const { return d->typeButton; }
QWidget *ZantoInputBoxView::inputBarView() const { return d->bar; }
Button *ZantoInputBoxView::voiceButton() const { return d->voiceButton; }
Button *ZantoInputBoxView::emotionButton() const { return d->emotionButton; }
Button *ZantoInputBoxView::insertButton() const { return d->insertButton; }
Button *ZantoInputBoxView::sendButton() const { return d->sendButton; }
EmotionPageView *ZantoInputBoxView::emotionPageView() const { return d->emotionPageView; }
ChatSelectionView *ZantoInputBoxView::chatSelectionView() const { return d->chatSelectionView; }
ZantoTextView *ZantoInputBoxView::msgTextView() const { return d->textView; }
AmrRecorder *ZantoInputBoxView::amrRecorder() const { return d->recorder; }

void ZantoInputBoxView::setStatusBarHeight(double height)
{
    d->statusBarHeight = height;
    calcLayout(true);
}

void ZantoInputBoxView::setAnimationsEnabled(bool enabled)
{
    animationsEnabled() = enabled;
}

double ZantoInputBoxView::boxWidth() const
{
    // Without a super view (as after destroyView), fixed fallback sizes are used.
    return d->superView ? d->superView->width() : 375.0;
}

double ZantoInputBoxView::superHeight() const
{
    return d->superView ? d->superView->height() : 667.0 - 64.0;
}

// Defers a step to the next event-loop turn; the step is tied to this box, so it is dropped if the
// box is destroyed first.
void ZantoInputBoxView::later(std::function<void()> step)
{
    // After the refused edit has been put back.
    QTimer::singleShot(0, this, std::move(step));
}

bool ZantoInputBoxView::voiceAllowed() const
{
    // False until setEnableConfig has run, whatever the default config holds.
    return d->hasConfig && d->config.enableChatVoice;
}

bool ZantoInputBoxView::plusAllowed() const
{
    // The '+' button needs at least one of the three attachment rights.
    return d->hasConfig
           && (d->config.enableChatPicChoose || d->config.enableChatPicShot || d->config.enableChatFileChoose);
}

bool ZantoInputBoxView::isTextBlank() const
{
    // Whitespace-only text counts as blank.
    return ZantoValidators::isEmpty(ZantoStringUtil::trim(d->textView->text()));
}

void ZantoInputBoxView::setEnableConfig(const ZantoEnableConfig &config)
{
    d->hasConfig = true;
    d->config = config;
    d->typeButton->setVisible(voiceAllowed());
    // Rights taken away while the panel lives take its items with them.
    if (d->chatSelectionView)
        d->chatSelectionView->initSubViews(config);
    // A talking box whose voice right is gone falls back to idle.
    if (d->contentType == ContentTalking && !voiceAllowed())
        d->contentType = ContentIdle;
    setInputBarViewStyle();
}

void ZantoInputBoxView::adjustInputContentText()
{
    d->contentType = ContentTyping;
    setInputBarViewStyle();
}

void ZantoInputBoxView::resignActiveResponder()
{
    // Idle and talking have no keyboard or panel to dismiss.
    if (d->contentType == ContentIdle || d->contentType == ContentTalking)
        return;
    // Forgets the keyboard, so animateFrame stops adding its height.
    d->keyboardRect = QRectF();
    d->contentType = ContentIdle;
    setInputBarViewStyle();
}

void ZantoInputBoxView::resetInputBarViewStyle()
{
    d->contentType = ContentIdle;
    setInputBarViewStyle();
}

void ZantoInputBoxView::destroyView()
{
    // Cuts every signal and the event filter before leaving the parent, so nothing reaches the box
    // before its deferred deletion.
    for (const auto &c : std::as_const(d->keyboardConnections))
        disconnect(c);
    d->keyboardConnections.clear();
    disconnect(d->frameConnection);
    disconnect(d->resignConnection);
    if (d->superView)
        d->superView->removeEventFilter(this);
    d->delegate = nullptr;
    d->owner = nullptr;
    // With superView null, boxWidth and superHeight fall back to fixed values.
    d->superView = nullptr;
    hide();
    setParent(nullptr);
    deleteLater();
}

void ZantoInputBoxView::typeButtonClick()
{
    // A toggle: talking goes back to typing, and every other state goes to talking.
    d->contentType = d->contentType == ContentTalking ? ContentTyping : ContentTalking;
    setInputBarViewStyle();
}

void ZantoInputBoxView::emotionButtonClick()
{
    if (d->contentType == ContentEmoji) {
        d->contentType = ContentTyping;
    } else {
        // Built on the first open.
        ensureEmotionPageView();
        d->contentType = ContentEmoji;
    }
    setInputBarViewStyle();
}

void ZantoInputBoxView::insertButtonClick()
{
    if (d->contentType == ContentPanel) {
        d->contentType = ContentTyping;
    } else {
        ensureChatSelectionView();
        d->contentType = ContentPanel;
    }
    setInputBarViewStyle();
}

void ZantoInputBoxView::ensureEmotionPageView()
{
    if (d->emotionPageView)
        return;
    d->emotionPageView = new EmotionPageView(
        [this](const QString &name, const QString &icon) {
            d->textView->insertEmoji(name, icon);
            d->sendButton->setVisible(true);
            calcLayout(true);
        },
        d->textView, boxWidth(), this);
    d->emotionPageView->setVisible(false);
}

void ZantoInputBoxView::ensureChatSelectionView()
{
    if (d->chatSelectionView)
        return;
    d->chatSelectionView =
        new ChatSelectionView(QRect(), [this](int tag) { selectionViewBlock(tag); }, d->config, this);
    d->chatSelectionView->setVisible(false);
}

void ZantoInputBoxView::setInputBarViewStyle()
{
    const int state = d->contentType;
    const bool blank = isTextBlank();
    // Each panel button shows the keyboard icon while its own state is open, as the way back to
    // typing.
    setImages(d->typeButton, state == ContentTalking ? u"icon_chat_input"_s : u"icon_chat_speaking"_s);
    setImages(d->emotionButton, state == ContentEmoji ? u"icon_chat_input"_s : u"icon_chat_face"_s);
    setImages(d->insertButton, state == ContentPanel ? u"icon_chat_input"_s : u"icon_chat_add"_s);
    d->typeButton->setVisible(voiceAllowed());
    d->voiceButton->setVisible(state == ContentTalking);
    d->textView->setVisible(state != ContentTalking);
    // Talking and the panel hide the send button; the other states choose between send and '+'.
    switch (state) {
    case ContentTalking:
    case ContentPanel:
        d->insertButton->setVisible(plusAllowed());
        d->sendButton->setVisible(false);
        break;
    default:
        showSendOrPlus();
        break;
    }
    if (d->emotionPageView)
        d->emotionPageView->setVisible(state == ContentEmoji);
    if (d->chatSelectionView)
        d->chatSelectionView->setVisible(state == ContentPanel);
    // Typing takes the focus into the text view; every other state takes it out.
    if (state == ContentTyping) {
        if (!d->textView->hasFocus())
            d->textView->setFocus();
    } else if (d->textView->hasFocus()) {
        d->textView->clearFocus();
    }
    calcLayout(true);
}

void ZantoInputBoxView::showSendOrPlus()
{
    const bool blank = isTextBlank();
    // held is the milliseconds left of the send hold, counted only when the text is blank. Sent
    // 300 ms ago: held = 700, so send stays, '+' is hidden, and the timer fires at 701 ms to show
    // '+'.
    const qint64 held = blank && d->sentAt.isValid() ? kSendHoldMs - d->sentAt.elapsed() : 0;
    d->insertButton->setVisible(blank && held <= 0 && plusAllowed());
    d->sendButton->setVisible(!blank || held > 0);
    if (held <= 0)
        return;
    if (!d->sendHold) {
        d->sendHold = new QTimer(this);
        d->sendHold->setSingleShot(true);
        connect(d->sendHold, &QTimer::timeout, this, [this] {
            // Skipped for talking and the panel, where setInputBarViewStyle decides the buttons
            // itself.
            if (d->contentType != ContentTalking && d->contentType != ContentPanel) {
                showSendOrPlus();
                calcLayout(true);
            }
        });
    }
    // The +1 puts the re-check after the hold has run out rather than on its edge.
    d->sendHold->start(int(held) + 1);
}

double ZantoInputBoxView::getMsgTextViewHeight(double width) const
{
    // Blank text keeps the one-line height of 40.
    if (isTextBlank())
        return 40;
    const ZantoPlatform::EdgeInsets inset = d->textView->textContainerInset();
    const double fitting =
        d->textView->textHeightForWidth(
            std::max(1.0, width - inset.left - inset.right - 2 * d->textView->lineFragmentPadding()))
        + inset.top + inset.bottom;
    // With insets of 10 on each side and no padding, a 300-point field gives 280 points of text
    // width; 18-point text fits in 38, so 40, two lines of 36 give 56 + 1 = 57, and nothing grows
    // past 65.
    const double height = fitting > 40 ? fitting + 1 : 40;
    return std::min(height, 65.0);
}

void ZantoInputBoxView::calcLayout(bool update)
{
    const double w = boxWidth();
    if (!update) {
        d->typeButton->setGeometry(10, 13, 30, 30);
        d->insertButton->setGeometry(int(w - 30 - 10), 13, 30, 30);
        d->sendButton->setGeometry(int(w - 50 - 10), 13, 50, 30);
    } else {
        // The width may have changed since: keep the right-hand buttons on the edge.
        d->insertButton->move(int(w - 30 - 10), 13);
        d->sendButton->move(int(w - 50 - 10), 13);
    }
    // left is the type button's right edge plus one (40, from its 10, 30 geometry), or 0 when
    // voice is off.
    const double left = d->typeButton->isVisibleTo(this) ? d->typeButton->geometry().right() + 1 : 0;
    double right = 0;
    if (d->insertButton->isVisibleTo(this))
        right = 10 + 30;
    // The send button is wider and takes the slot when both buttons claim it.
    if (d->sendButton->isVisibleTo(this))
        right = 10 + 50;
    d->emotionButton->setGeometry(QRectF(w - 30 - 10 - right, 13, 30, 30).toRect());
    // The field spans whatever remains, less the emoji button's 40 when it is shown.
    double width = w - left - right - 2 * Space;
    if (d->emotionButton->isVisibleTo(this))
        width -= 10 + 30;
    d->voiceButton->setGeometry(QRectF(left + 10, 8, width, 40).toRect());
    const double h = getMsgTextViewHeight(width);
    d->textView->setGeometry(QRectF(left + 10, 8, width, h).toRect());
    // b is the bar's height without the indicator, and the panels start there; a one-line field
    // gives 40 + 16 = 56, the same as the talking height.
    const double b = d->contentType == ContentTalking ? 56 : h + 16;
    const double barHeight = b + (d->statusBarHeight > 40 ? HomeIndicator : 0);
    d->bar->setGeometry(QRectF(0, 0, w, barHeight).toRect());
    if (d->emotionPageView)
        d->emotionPageView->setGeometry(QRectF(0, b, w, PanelHeight).toRect());
    if (d->chatSelectionView)
        d->chatSelectionView->setGeometry(QRectF(0, b, w, PanelHeight).toRect());
    // calcLayout sets 0.15 s, replacing the keyboard's last duration.
    d->animationDuration = 0.15;
    animateFrame();
}

void ZantoInputBoxView::animateFrame()
{
    double h = d->bar->height();
    bool keyboardShown = false;
    // Only one thing is added: the keyboard while typing, or else an open panel's PanelHeight.
    if (d->contentType == ContentTyping && d->keyboardRect.height() > 0) {
        h += d->keyboardRect.height();
        keyboardShown = true;
    } else if (d->emotionPageView && d->emotionPageView->isVisibleTo(this)) {
        h += PanelHeight;
    } else if (d->chatSelectionView && d->chatSelectionView->isVisibleTo(this)) {
        h += PanelHeight;
    }
    double height = 0;
    // The home indicator padding is taken back out when the keyboard's height is added.
    if (d->showType == 1)
        height = h - (keyboardShown && d->statusBarHeight > 40 ? HomeIndicator : 0);
    const QRect frame = QRectF(0, superHeight() - height, boxWidth(), height).toRect();
    // Stops any animation still running, so two never drive the geometry at once.
    if (d->animation)
        d->animation->stop();
    // Animates only when animations are enabled, a duration is set, the box is visible and the
    // frame moves; otherwise it jumps.
    if (animationsEnabled() && d->animationDuration > 0 && isVisible() && frame != geometry()) {
        auto *animation = new QPropertyAnimation(this, "geometry", this);
        animation->setDuration(int(d->animationDuration * 1000));
        animation->setEndValue(frame);
        d->animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        setGeometry(frame);
    }
    // Listeners and the delegate hear the frame even when it has not changed.
    Q_EMIT boxFrameChanged(frame);
    if (d->delegate)
        d->delegate->inputBoxViewHeightChanged(d->uniqueId, frame.height());
}

void ZantoInputBoxView::keyboardWillShow(const QRectF &endFrame, double duration)
{
    d->keyboardRect = endFrame;
    d->animationDuration = duration;
    animateFrame();
}

void ZantoInputBoxView::keyboardWillHide(double duration)
{
    d->keyboardRect = QRectF();
    d->animationDuration = duration;
    // An open panel keeps the box up.
    if (d->contentType != ContentEmoji && d->contentType != ContentPanel)
        animateFrame();
}

void ZantoInputBoxView::keyboardDidChangeFrame(const QRectF &endFrame, double duration)
{
    d->keyboardRect = endFrame;
    d->animationDuration = duration;
    // A frame whose top is at or below the super view's bottom is stored but moves nothing.
    if (endFrame.y() < superHeight())
        animateFrame();
}

bool ZantoInputBoxView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == d->superView && event->type() == QEvent::Resize) {
        calcLayout(true);
    } else if (watched == d->textView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return sends; Shift+Return breaks the line (as code: the edit hook
        // takes a bare line break from an input method for a send).
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                d->textView->insertText(u"\n"_s);
            else
                sendTextMsg();
            // Consumed either way, so the text view never sees the Return.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZantoInputBoxView::sendTextMsg()
{
    // A hidden box sends nothing.
    if (isHidden())
        return;
    QString text = ZantoStringUtil::trim(d->textView->finalText());
    if (ZantoValidators::isEmpty(text))
        return;
    // Face names are replaced before the length check, so the limit applies to the text as it is
    // sent.
    text = ZantoFaceUtil::sharedFaceUtil()->replaceFaceName(text);
    if (ZantoStringUtil::length(text) > MaxTextLength) {
        ZantoToast::makeText(d->superView, u"您输入的文字太多，请删减后再提交"_s);
        return;
    }
    // Starts the send hold that showSendOrPlus reads.
    d->sentAt.start();
    if (d->delegate)
        d->delegate->inputBoxViewWithText(d->uniqueId, text);
}

bool ZantoInputBoxView::shouldChangeText(const ZantoPlatform::TextEditRange &edit)
{
    // Emoji input mode refuses every edit.
    if (ZantoValidators::isEmojiInputMode())
        return false;
    // A bare line break from an input method is refused and turned into a send once the refused
    // edit has been put back.
    if (edit.replacement == u"\n"_s) {
        later([this] { sendTextMsg(); });
        return false;
    }
    ZantoTextView *tv = d->textView;
    // When mentions are not in play, edits pass unchecked.
    if (!tv->isNeedAt())
        return true;
    // A typed '@' is refused, and the delegate is asked afterwards to choose a user.
    if (edit.replacement == u"@"_s) {
        tv->adjustAtNames();
        later([this] {
            if (d->delegate)
                d->delegate->inputBoxViewWithAtUser(d->uniqueId);
        });
        return false;
    }
    // Pure insertions need no token checks.
    if (edit.length == 0)
        return true;

    // Token-keeping rules, read on the text before the edit.
    const QString old = d->lastText;
    const QStringList &list = tv->atUserList();
    // Replacing the whole text drops every recorded mention.
    if (edit.start == 0 && edit.length >= old.size()) {
        tv->removeAllAtNames();
        return true;
    }
    ZantoPlatform::TextView::Range sel = d->lastSelection;
    // The recorded selection is kept when it fits the old text and any caret sits at one end of
    // the edit. Otherwise one is rebuilt: a multi-character edit becomes its own range, and a
    // one-character deletion becomes a caret just after it, as a backspace leaves it.
    if (sel.start + sel.length > old.size() || (sel.length == 0 && sel.start != edit.start + edit.length
                                                 && sel.start != edit.start))
        sel = {edit.length > 1 ? edit.start : edit.start + edit.length, edit.length > 1 ? edit.length : 0};
    if (sel.length > 0) {
        if (!list.isEmpty()) {
            const qsizetype selEnd = sel.start + sel.length;
            // The span is widened to the token start before the selection and the mark after it,
            // so tokens cut at either edge are found whole.
            const qsizetype before = sel.start > 0 ? old.lastIndexOf(tokenStart, sel.start - 1) : -1;
            const qsizetype from = before >= 0 ? before : sel.start;
            const qsizetype after = old.indexOf(mark, selEnd);
            const qsizetype to = after >= 0 ? after + 1 : selEnd;
            const QString span = old.mid(from, to - from);
            qsizetype at = 0;
            for (const QString &token : ZantoTextView::searchAtList(span)) {
                const qsizetype start = from + span.indexOf(token, at);
                const qsizetype end = start + token.size();
                // at moves past each match, so repeated identical tokens are found in order.
                at = end - from;
                // Every token overlapping the selection loses one mention, and the edit itself
                // still goes through.
                if (start < selEnd && end > sel.start)
                    tv->removeAtName(token, false);
            }
        }
        return true;
    }
    const int caret = sel.start;
    // Nothing lies before a caret at 0.
    if (caret <= 0)
        return true;
    const QChar prev = old.at(caret - 1);
    if (prev == mark) {
        if (caret < old.size() && old.at(caret) == u'@') {
            // Inside a token's start: the character before the token goes instead.
            later([this, caret] {
                if (caret >= 2)
                    d->textView->replaceRange(caret - 2, 1, QString());
            });
            return false;
        }
        const QString head = old.left(caret);
        const QStringList tokens = ZantoTextView::searchAtList(head);
        // The refused edit would have taken only the end mark; the deferred step removes the
        // token's full length before the caret.
        if (!tokens.isEmpty() && head.endsWith(tokens.last())) {
            const QString token = tokens.last();
            // The whole token goes, and one mention of its user.
            later([this, caret, token] {
                d->textView->replaceRange(caret - int(token.size()), int(token.size()), QString());
                if (!d->textView->atUserList().isEmpty())
                    d->textView->removeAtName(token, false);
            });
            return false;
        }
        return true;
    }
    if (prev != u'@' && !list.isEmpty()) {
        // For a deletion inside a token, the span from the last token start before the caret to
        // the next mark is taken as the broken token; its mention is dropped and the one-character
        // edit proceeds.
        const qsizetype start = old.left(caret).lastIndexOf(tokenStart);
        const qsizetype end = old.indexOf(mark, caret);
        if (start >= 0 && end >= 0)
            tv->removeAtName(old.mid(start, end + 1 - start), false);
        return true;
    }
    // A backspace over a token's '@' right after its mark is allowed, and the stranded mark, now
    // at caret − 2, is removed afterwards.
    if (prev == u'@' && caret >= 2 && old.at(caret - 2) == mark) {
        later([this, caret] { d->textView->replaceRange(caret - 2, 1, QString()); });
        return true;
    }
    return true;
}

void ZantoInputBoxView::selectionViewBlock(int tag)
{
    // Tags outside the three known ones pass the check and go to the delegate as extra items.
    const bool allowed = d->hasConfig
                         && ((tag == ChatSelectionView::TagAlbum && d->config.enableChatPicChoose)
                             || (tag == ChatSelectionView::TagShot && d->config.enableChatPicShot)
                             || (tag == ChatSelectionView::TagDoc && d->config.enableChatFileChoose)
                             || (tag != ChatSelectionView::TagAlbum && tag != ChatSelectionView::TagShot
                                 && tag != ChatSelectionView::TagDoc));
    // The panel closes before any picker shows. A keyboard user's focus,
    // which was on the panel, waits in the text view: the dialog gives it
    // back there when it closes.
    const QWidget *focus = QApplication::focusWidget();
    const bool focusHere = focus && isAncestorOf(focus);
    resetInputBarViewStyle();
    if (focusHere)
        d->textView->setFocus(Qt::OtherFocusReason);
    if (!allowed) {
        // A refused tap has still closed the panel by the time this returns.
        ZLOG_WARN(u"attachment item %1 is not allowed in this conversation"_s.arg(tag));
        return;
    }
    QWidget *parent = window();
    ZantoPlatform::MediaPicker *picker = ZantoPlatform::MediaPicker::instance();
    switch (tag) {
    case ChatSelectionView::TagDoc:
        picker->pickDocument(parent, this, [this](const QUrl &url) { didPickDocumentAtURL(url); });
        break;
    case ChatSelectionView::TagAlbum:
        // At most 9 images per pick.
        picker->pickImages(parent, 9, this, [this](const QList<QImage> &images) {
            if (d->delegate)
                d->delegate->inputBoxViewWithImages(d->uniqueId, images);
        });
        break;
    case ChatSelectionView::TagShot:
        // The camera opens on the next event-loop turn, after the panel has closed.
        later([this, parent] {
            ZantoPlatform::MediaPicker::instance()->captureImage(parent, this, [this](const QImage &image) {
                if (d->delegate)
                    d->delegate->inputBoxViewWithImage(d->uniqueId, image);
            });
        });
        break;
    default:
        if (d->delegate)
            d->delegate->inputBoxViewWithMore(d->uniqueId, tag);
        break;
    }
}

void ZantoInputBoxView::didPickDocumentAtURL(const QUrl &url)
{
    const QString source = url.toLocalFile();
    const QFileInfo info(source);
    // Empty paths, non-files and unreadable files are logged and dropped.
    if (source.isEmpty() || !info.isFile() || !info.isReadable()) {
        ZLOG_ERROR(u"授权失败"_s);
        return;
    }
    const QString dir = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    if (dir.isEmpty()) {
        ZLOG_ERROR(u"读取外部文件出错 error = %1"_s.arg(u"no user folder"_s));
        return;
    }
    const QString name = info.fileName();
    const QString type = info.suffix().toLower();
    // The copy is named by the MD5 of the full URL plus the lowercased suffix, so picking the same
    // document again reuses its copy.
    QString local = dir + u'/' + ZantoSecurityUtil::md5(url.toString(QUrl::FullyEncoded));
    if (!type.isEmpty())
        local += u'.' + type;
    if (!QFileInfo::exists(local)) {
        // Streamed, and written in one step: no partial copy is ever left.
        QFile in(source);
        QSaveFile out(local);
        if (!in.open(QIODevice::ReadOnly)) {
            ZLOG_ERROR(u"读取文件数据出错 error = %1"_s.arg(in.errorString()));
            return;
        }
        // Permissions are set before any data is written.
        if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(ZantoPlatform::DataRoot::PrivateFile)) {
            ZLOG_ERROR(u"读取文件数据出错 error = %1"_s.arg(out.errorString()));
            return;
        }
        QByteArray chunk;
        // Copies in 64 KiB chunks, and a short write stops the copy.
        while (!(chunk = in.read(1 << 16)).isEmpty()) {
            if (out.write(chunk) != chunk.size())
                break;
        }
        if (in.error() != QFileDevice::NoError || !out.commit()) {
            ZLOG_ERROR(u"读取文件数据出错 error = %1"_s.arg(in.error() != QFileDevice::NoError ? in.errorString()
                                                                                               : out.errorString()));
            return;
        }
    }
    // The size and path given to the delegate are those of the local copy, while the name and type
    // come from the source.
    const QString size = ZantoFileUtil::getFileSizeString(local);
    if (d->delegate)
        d->delegate->inputBoxViewWithDoc(d->uniqueId, name, type, size, local);
}
