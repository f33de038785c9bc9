/*
 * Drives the chat input box and its text view through key events, taps and platform fakes, and
 * checks what reaches the delegate and how the bar lays itself out. The fixture builds a 375 by
 * 667 window with a content area, installs a fixture microphone factory and attaches a recording
 * Delegate to the shared input box. Each test then drives the box and inspects the delegate's
 * lists, the box's geometry, toasts, log entries and alerts. Picker and permission fakes are
 * swapped in per test, and TearDown resets them so later tests see the defaults.
 */
#include "Chat/Emoji/EmotionPageView.h"
#include "Chat/Emoji/EmotionView.h"
#include "Chat/Input/ChatSelectionView.h"
#include "Chat/Input/ZantoInputBoxView.h"
#include "Chat/Input/ZantoInputBoxViewDelegate.h"
#include "Messages/Text/ZantoTextView.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Messages/Voice/AmrRecorder.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/AudioFixtureCapture.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/MediaPicker.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoPermissions.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoToast.h"
#include "support/TestSupport.h"
#include "PlatformUI/UiDoubleTap.h"
#include "PlatformUI/UiTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;

namespace {

constexpr QChar mark = ZantoTextView::TokenMark;

// Builds the exact text the view holds for a mention, the name framed by the mark with '@' before
// it. For example, token("Alice") is 8 characters: mark, '@', five letters, mark.
QString token(const QString &name)
{
    return QString(mark) + u'@' + name + QString(mark);
}

// Records every callback the box makes so tests can compare what was sent, asked for or reported
// against expectations.
struct Delegate : ZantoInputBoxViewDelegate
{
    ZantoInputBoxView *box = nullptr;
    QStringList texts;
    QStringList atIds; // the mention list at each send
    // Counts the box's '@' requests, which lets a case check that typing '@' in a group asked
    // exactly once.
    int atRequests = 0;
    // Holds the reply for the next '@' request; std::nullopt stands for a picker that returned
    // nothing.
    std::optional<QList<QVariantMap>> pickerAnswer;
    QList<double> heights;
    // Replaced, not appended, on each callback, so it holds only the last batch.
    QList<QImage> images;
    // Filled in the order name, type, size, path, and indexed that way by the document checks.
    QStringList docs;
    bool clearOnSend = false; // as the conversation screen does
    void inputBoxViewWithText(const QString &, const QString &text) override
    {
        texts.append(text);
        // Read before the optional clear below, so it captures the mention list as it stood at the
        // moment of sending.
        atIds.append(box->msgTextView()->atUserList().join(u','));
        if (clearOnSend)
            box->msgTextView()->setTextWithEmoji(QString());
    }
    void inputBoxViewWithAtUser(const QString &) override
    {
        ++atRequests;
        // Answers synchronously, so the mention is already in the field when the key event that
        // typed '@' returns.
        box->msgTextView()->addAtNames(pickerAnswer);
    }
    void inputBoxViewHeightChanged(const QString &, double h) override { heights.append(h); }
    void inputBoxViewWithImages(const QString &, const QList<QImage> &list) override { images = list; }
    void inputBoxViewWithDoc(const QString &, const QString &name, const QString &type, const QString &size,
                             const QString &path) override
    {
        docs = {name, type, size, path};
    }
};

// Answers each request at once with canned data; calls counts every request, including ones that
// return nothing.
struct FakePicker : ZantoPlatform::MediaPicker
{
    QList<QImage> album;
    QUrl document;
    int calls = 0;
    void pickImages(QWidget *, int maxCount, QObject *, ImagesPicked done) override
    {
        ++calls;
        // mid honours the box's maxCount, so a 10-image album yields only as many as the box asks
        // for.
        done(album.mid(0, maxCount));
    }
    void captureImage(QWidget *, QObject *, ImagePicked done) override
    {
        ++calls;
        // value(0) returns a null image when the album is empty, rather than failing.
        done(album.value(0));
    }
    void pickDocument(QWidget *, QObject *, DocumentPicked done) override
    {
        ++calls;
        done(document);
    }
};

// A microphone permission the test sets.
struct MicrophonePermission : ZantoPermissionProvider
{
    // Mutable per case, so one provider instance can answer Authorized or Denied in turn.
    ZantoPermissionStatus status = ZantoPermissionStatus::Authorized;
    ZantoPermissionStatus microphoneStatus() const override { return status; }
};

// Turns on voice, album, camera and document together. The "no config" step of the bar test shows
// the state when none of them is set.
ZantoEnableConfig allAllowed()
{
    ZantoEnableConfig c;
    c.enableChatVoice = c.enableChatPicChoose = c.enableChatPicShot = c.enableChatFileChoose = true;
    return c;
}

// The second pass handles events posted while the first pass ran, such as deferred layout or
// timers queued by a key handler.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class InputBoxTest : public ZantoTestCase
{
public:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // Gives the runtime a user id before the box is created.
        ZantoRuntimeState::setQevUserId(u"qev2001"_s);
        ZantoLogTesting::clearBuffer();
        // Animations are off so geometry checks see final sizes at once, instead of mid-transition
        // values.
        ZantoInputBoxView::setAnimationsEnabled(false);
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        content = new QWidget(window.get());
        // Content area starts below a 64-point top strip, so the box's bottom must land at y 603
        // within it.
        content->setGeometry(0, 64, 375, 603);
        window->makeKeyAndVisible();
        // The box's voice recorder gets a microphone the test controls.
        ZantoPlatform::AudioCapture::setFactory([] { return std::make_unique<ZantoPlatform::AudioFixtureCapture>(); });
        // The factory is set just above, before the box is created here, so the box's recorder
        // gets the fixture microphone that the voice test casts back.
        box = ZantoInputBoxView::sharedInputBoxView(nullptr, content, 1);
        delegate.box = box;
        box->setDelegate(&delegate);
        // Cached, because every test drives this text view directly.
        tv = box->msgTextView();
    }
    void TearDown() override
    {
        // Resets the process-wide picker, provider and audio factory so fakes do not leak into the
        // next test.
        ZantoPlatform::MediaPicker::setInstance(nullptr);
        ZantoPermissions::setProvider(nullptr);
        for (ZantoPlatform::AlertController *alert : ZantoPlatform::AlertController::visibleAlerts())
            alert->dismiss();
        window.reset();
        ZantoPlatform::AudioCapture::setFactory({});
        ZantoToast::initLoaded();
        // Flushes deleteLater calls from the destroyed widgets before the base teardown runs its
        // checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoTestCase::TearDown();
    }
    void backspace(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            // Settles after each key, so deletion logic for mention tokens sees the previous
            // keystroke fully applied.
            QTest::keyClick(tv, Qt::Key_Backspace);
            settle();
        }
    }
    // Types as a keyboard (or an input method) would, character by character.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            // Key_unknown carrying the character as text makes the view treat it as entered text
            // rather than as a command key. Settling after each character lets reactions such as
            // the '@' request finish before the next one arrives.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(tv, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(tv, &release);
            settle();
        }
    }
    // Gathers HUD detail texts from both the content area and the window, because a toast may be
    // attached to either.
    QStringList toasts() const
    {
        QStringList texts;
        for (ZantoProgressHUD *hud : ZantoProgressHUD::allHUDsForView(content))
            texts.append(hud->detailsLabelText());
        for (ZantoProgressHUD *hud : ZantoProgressHUD::allHUDsForView(window.get()))
            texts.append(hud->detailsLabelText());
        return texts;
    }
    // Matches by substring against every buffered log entry.
    bool logged(const QString &text) const
    {
        for (const QString &entry : ZantoLogTesting::allBufferedEntries())
            if (entry.contains(text))
                return true;
        return false;
    }

    Delegate delegate;
    std::unique_ptr<ZantoPlatform::Window> window;
    QWidget *content = nullptr;
    ZantoInputBoxView *box = nullptr;
    ZantoTextView *tv = nullptr;
};

TEST_F(InputBoxTest, TypedInputsAndWhatTheyYieldForSending)
{
    const QList<QVariantMap> alice{{{u"userId"_s, u"u1"_s}, {u"realName"_s, u"Alice"_s}}};
    const QList<QVariantMap> both{{{u"userId"_s, u"u1"_s}, {u"realName"_s, u"Alice"_s}},
                                  {{u"userId"_s, u"u2"_s}, {u"realName"_s, u"Bob"_s}}};
    // One row per scenario: the group flag enables mentions, and input drives the field before
    // Return is pressed.
    struct Case
    {
        const char *name;
        bool group;
        std::function<void(InputBoxTest &)> input;
        QString text;  // sent, "" = nothing sent
        QString ids;   // mention list at sending
    };
    // Expected texts show the sent form: mention marks removed, emoji names turned into codes, and
    // unknown bracket names left as typed.
    const QList<Case> cases = {
        {"plain", false, [](InputBoxTest &t) { t.type(u"hello"_s); }, u"hello"_s, u""_s},
        {"blank", false, [](InputBoxTest &t) { t.type(u"   "_s); }, QString(), QString()},
        {"emoji by name", false, [](InputBoxTest &t) { t.type(u"hi[微笑][西瓜][笑cry][foo]"_s); },
         u"hi$12$$72$$34$[foo]"_s, u""_s},
        {"emoji by keyboard", false,
         [=](InputBoxTest &t) {
             t.type(u"ok"_s);
             t.box->emotionButtonClick();
             EmotionView *grid = t.box->emotionPageView()->emotionView();
             grid->touchBegan(grid->cellRect(0, 0).center());
             grid->touchEnded();
             // Each tap is a begin/end pair at a cell centre, like a finger lifting inside the
             // same cell.
             grid->touchBegan(grid->cellRect(1, 3).center()); // page 2: keyboard row 29
             grid->touchEnded();
         },
         u"ok$0$$109$"_s, u""_s},
        {"mention inserted", true,
         [=](InputBoxTest &t) {
             t.delegate.pickerAnswer = alice;
             t.type(u"hi @"_s);
             // Checked mid-input: exactly one picker request for the single '@'.
             EXPECT_EQ(t.delegate.atRequests, 1);
             t.type(u"see"_s);
         },
         u"hi @Alice see"_s, u"u1"_s},
        {"picker gave nothing: a plain @", true,
         [=](InputBoxTest &t) {
             t.delegate.pickerAnswer = std::nullopt;
             // With no answer, the typed '@' stays as plain text and no id is recorded.
             t.type(u"a@b"_s);
         },
         u"a@b"_s, u""_s},
        {"mention deleted whole", true,
         [=](InputBoxTest &t) {
             t.delegate.pickerAnswer = both;
             t.type(u"x@"_s);
             // After typing, the field holds "x", Alice's token, a space, Bob's token and a space.
             // Two backspaces remove the trailing space and then all of Bob's token at once.
             t.backspace(2); // the space, then Bob's whole token
             EXPECT_EQ(t.tv->text(), u"x"_s + token(u"Alice"_s) + u' ');
         },
         u"x@Alice"_s, u"u1"_s},
        {"caret moved over a mention", true,
         [=](InputBoxTest &t) {
             t.delegate.pickerAnswer = alice;
             t.type(u"@"_s);
             // The field holds Alice's 8-character token plus a space, so nine presses of Left put
             // the caret at 0, before the mention.
             for (int i = 0; i < 9; ++i)
                 QTest::keyClick(t.tv, Qt::Key_Left);
             t.type(u"to "_s);
         },
         u"to @Alice"_s, u"u1"_s},
        {"backspace inside a token's start keeps the token", true,
         [=](InputBoxTest &t) {
             t.delegate.pickerAnswer = alice;
             t.type(u"ab@"_s);
             QTest::keyClick(t.tv, Qt::Key_End);
             // The field is "ab", the 8-character token and a space, 11 characters in all. Eight
             // presses of Left from End leave the caret at 3. The expected "a@Alice" shows the
             // backspace removed the 'b' before the token and left the token whole.
             for (int i = 0; i < 8; ++i)
                 QTest::keyClick(t.tv, Qt::Key_Left); // just after the opening mark
             t.backspace();
         },
         u"a@Alice"_s, u"u1"_s},
        {"selection over a mention", true,
         [=](InputBoxTest &t) {
             t.delegate.pickerAnswer = both;
             t.type(u"@"_s);
             // Range is location then length: the first three characters, the mark, '@' and 'A',
             // are selected. Deleting them cuts into Alice's token, so only Bob's id u2 remains.
             t.tv->setSelectedRange({0, 3});
             t.backspace();
         },
         u"lice\uFEFF \uFEFF@Bob"_s.remove(mark), u"u2"_s},
        {"pasted text with names and codes", false,
         [](InputBoxTest &t) { t.tv->pasteText(u"a[微笑]b $3$ [nope]"_s); }, u"a$12$b $3$ [nope]"_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Text, mentions, group flag and delegate records are reset so each case starts from an
        // empty field.
        tv->setText(QString());
        tv->removeAllAtNames();
        tv->setIsNeedAt(c.group);
        delegate.texts.clear();
        delegate.atIds.clear();
        delegate.atRequests = 0;
        c.input(*this);
        // Return is the send trigger; the check below confirms it never inserts a line break.
        QTest::keyClick(tv, Qt::Key_Return);
        settle();
        // A null expected text means Return must send nothing, as with a blank-only field.
        if (c.text.isNull()) {
            EXPECT_TRUE(delegate.texts.isEmpty());
            continue;
        }
        // Exactly one send per case; a second send would mean Return fired twice.
        ASSERT_EQ(delegate.texts.size(), 1);
        EXPECT_EQ(delegate.texts.first(), c.text);
        EXPECT_EQ(delegate.atIds.first(), c.ids);
        EXPECT_FALSE(tv->text().contains(u'\n')); // the return key never inserts
    }
}

TEST_F(InputBoxTest, MentionBookkeeping)
{
    tv->setIsNeedAt(true);
    // The same person twice: one token, two entries; deleting the token takes one.
    EXPECT_TRUE(tv->addAtName(u"Alice"_s, u"u1"_s));
    EXPECT_TRUE(tv->addAtName(u"Alice"_s, u"u1"_s));
    EXPECT_EQ(tv->searchAtList(tv->text()).size(), 1);
    EXPECT_EQ(tv->atUserList(), (QStringList{u"u1"_s, u"u1"_s}));
    QTest::keyClick(tv, Qt::Key_End);
    // From the end, two backspaces remove the trailing space and then the token, which takes out
    // one of the two entries.
    backspace(2);
    EXPECT_EQ(tv->atUserList(), QStringList{u"u1"_s});
    // Drops list entries whose token is no longer in the text, so the remaining u1 goes.
    tv->adjustAtNames();
    EXPECT_TRUE(tv->atUserList().isEmpty());

    // Nine held: two more are refused whole, one is taken.
    tv->setText(QString());
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(tv->addAtName(u"P%1"_s.arg(i), u"p%1"_s.arg(i)));
    const QString before = tv->text();
    // Nine mentions plus two would pass ten, so the whole batch is refused and the text is left
    // untouched. Nine plus one is accepted, reaching ten.
    EXPECT_FALSE(tv->addAtNames(QList<QVariantMap>{{{u"userId"_s, u"a"_s}, {u"realName"_s, u"A"_s}},
                                                   {{u"userId"_s, u"b"_s}, {u"realName"_s, u"B"_s}}}));
    EXPECT_EQ(tv->text(), before);
    EXPECT_TRUE(tv->addAtNames(QList<QVariantMap>{{{u"userId"_s, u"a"_s}, {u"realName"_s, u"A"_s}}}));
    EXPECT_EQ(tv->atUserList().size(), 10);
    // A name holding the mark cannot split its token.
    EXPECT_EQ(ZantoTextView::getAtFullName(u"X\uFEFFY"_s), token(u"XY"_s));
}

TEST_F(InputBoxTest, CopyAndPasteLimits)
{
    tv->setIsNeedAt(true);
    tv->setTextWithEmoji(u"a[微笑]"_s);
    tv->addAtName(u"Al"_s, u"u1"_s);
    tv->setSelectedRange({0, int(tv->text().size())});
    // Copying turns the emoji back into its bracket name and the mention into "@Al " with the
    // marks stripped.
    EXPECT_EQ(tv->selectionPlainText(), u"a[微笑]@Al "_s);

    tv->setText(QString(98, u'x'));
    // The cap counts the whole field. With 98 characters present, only "ab" of "abcdef" fits,
    // which reaches 100, and the next paste adds nothing.
    tv->setMaxPasteNum(100);
    tv->setSelectedRange({98, 0});
    tv->pasteText(u"abcdef"_s);
    EXPECT_EQ(tv->text(), QString(98, u'x') + u"ab"_s);
    tv->pasteText(u"more"_s);
    EXPECT_EQ(tv->text().size(), 100);
    // A cut never halves a surrogate pair.
    tv->setText(QString(99, u'x'));
    tv->setSelectedRange({99, 0});
    // One slot is left and the emoji needs two UTF-16 units. The cut stops before it, so neither
    // it nor the 'z' after it is inserted.
    tv->pasteText(u"😀z"_s);
    EXPECT_EQ(tv->text(), QString(99, u'x'));
}

TEST_F(InputBoxTest, BarStatesSwitchAndResize)
{
    struct Expect
    {
        // Expected visibility of each bar part, and the box height in points.
        bool type, voice, text, plus, send, emoji, panel;
        int height;
    };
    auto check = [&](const Expect &e, const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(box->typeButton()->isVisibleTo(box), e.type);
        EXPECT_EQ(box->voiceButton()->isVisibleTo(box), e.voice);
        EXPECT_EQ(tv->isVisibleTo(box), e.text);
        EXPECT_EQ(box->insertButton()->isVisibleTo(box), e.plus);
        EXPECT_EQ(box->sendButton()->isVisibleTo(box), e.send);
        EXPECT_EQ(box->emotionPageView() && box->emotionPageView()->isVisibleTo(box), e.emoji);
        EXPECT_EQ(box->chatSelectionView() && box->chatSelectionView()->isVisibleTo(box), e.panel);
        EXPECT_EQ(box->height(), e.height);
        // QRect::bottom is inclusive, hence +1: the box must sit flush with the content area's
        // lower edge.
        EXPECT_EQ(box->geometry().bottom() + 1, content->height());
        // When a height has been reported, the last value reported to the delegate must equal the
        // box's own height.
        if (!delegate.heights.isEmpty())
            EXPECT_EQ(delegate.heights.last(), e.height);
    };
    // No configuration: no voice, no "+"; the field takes the room.
    check({false, false, true, false, false, false, false, 56}, "no config");
    // 375 minus 60 gives a 315-point field without configuration. Once the config shows the type
    // and "+" buttons, the field narrows by a further 80, to 235.
    EXPECT_EQ(tv->width(), 375 - 20 - 40);
    box->setEnableConfig(allAllowed());
    check({true, false, true, true, false, false, false, 56}, "idle");
    EXPECT_EQ(tv->width(), 375 - 40 - 40 - 20 - 40);

    type(u"hi"_s);
    check({true, false, true, false, true, false, false, 56}, "text swaps + for send");
    backspace(2);
    check({true, false, true, true, false, false, false, 56}, "empty again");

    box->typeButtonClick();
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentTalking);
    check({true, true, false, true, false, false, false, 56}, "talking");
    // Leaving the field does not end voice mode, while leaving it from typing below returns to
    // idle.
    box->resignActiveResponder(); // a touch on the list keeps talking
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentTalking);

    box->emotionButtonClick();
    check({true, false, true, true, false, true, false, 216}, "emoji");
    // While the emoji page is open, a keyboard-hide notice does not shrink the 216-point box.
    box->keyboardWillHide(0); // the open keyboard keeps the box up
    EXPECT_EQ(box->height(), 216);
    box->insertButtonClick();
    check({true, false, true, true, false, false, true, 216}, "panel");
    box->insertButtonClick();
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentTyping);
    box->keyboardWillShow(QRectF(0, 303, 375, 300), 0);
    // 356 is the 56-point bar plus the 300-point keyboard height from the given rect.
    check({true, false, true, true, false, false, false, 356}, "keyboard");
    box->resignActiveResponder();
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentIdle);
    check({true, false, true, true, false, false, false, 56}, "idle again");

    // Losing the voice right while talking ends talking.
    box->typeButtonClick();
    ZantoEnableConfig noVoice = allAllowed();
    noVoice.enableChatVoice = false;
    box->setEnableConfig(noVoice);
    // Removing voice while in voice mode drops the box back to idle and hides the type button.
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentIdle);
    check({false, false, true, true, false, false, false, 56}, "voice taken away");

    // Home indicator: 34 more while idle, not counted twice over a keyboard.
    box->setStatusBarHeight(44);
    // With a 44-point status bar, the idle box grows by 34, from 56 to 90.
    EXPECT_EQ(box->height(), 90);
    box->adjustInputContentText();
    box->keyboardWillShow(QRectF(0, 303, 375, 300), 0);
    // Over a keyboard the extra 34 is not added, giving 56 + 300 rather than 390.
    EXPECT_EQ(box->height(), 56 + 300);
}

TEST_F(InputBoxTest, TextHeightAndLengthLimit)
{
    box->setEnableConfig(allAllowed());
    // 40 is the floor for the field height at a 200 width, and one short word stays on it.
    EXPECT_EQ(box->getMsgTextViewHeight(200), 40);
    type(u"one"_s);
    EXPECT_EQ(box->getMsgTextViewHeight(200), 40);
    tv->setText(u"line one line one line one line one line one line one line one line one"_s);
    // Long wrapping text is capped at 65. The box adds 16 around the field, so it becomes 81.
    EXPECT_EQ(box->getMsgTextViewHeight(200), 65);
    EXPECT_EQ(box->height(), 65 + 16);

    tv->setText(QString(1000, QChar(0x4e2d)));
    // 1000 characters is the largest accepted length; at 1001 nothing is sent, a toast appears and
    // the text is kept for editing.
    box->sendTextMsg();
    EXPECT_EQ(delegate.texts.size(), 1);
    tv->setText(QString(1001, QChar(0x4e2d)));
    box->sendTextMsg();
    EXPECT_EQ(delegate.texts.size(), 1);
    EXPECT_TRUE(toasts().contains(u"您输入的文字太多，请删减后再提交"_s));
    EXPECT_EQ(tv->text().size(), 1001); // the text stays
}

TEST_F(InputBoxTest, AttachmentPanelAndPickers)
{
    ZantoEnableConfig cameraOnly;
    cameraOnly.enableChatPicShot = true;
    box->setEnableConfig(cameraOnly);
    box->insertButtonClick();
    ChatSelectionView *panel = box->chatSelectionView();
    ASSERT_EQ(panel->itemTags(), QList<int>{ChatSelectionView::TagShot});
    // The single item's centre is checked against 42.5 plus half of 51, about 68, within one
    // point.
    EXPECT_NEAR(panel->items().first()->geometry().center().x() + 0.5, 42.5 + 51 / 2.0, 1);
    box->setEnableConfig(allAllowed());
    // With all rights on, the panel rebuilds in place with three items in this tag order.
    EXPECT_EQ(panel->itemTags(), (QList<int>{101, 100, 102}));

    auto picker = std::make_unique<FakePicker>();
    FakePicker *fake = picker.get();
    for (int i = 0; i < 10; ++i) {
        QImage image(4, 4, QImage::Format_RGB32);
        // The red channel encodes each image's index, so order can be checked after picking.
        image.fill(QColor(i, 0, 0));
        fake->album.append(image);
    }
    ZantoPlatform::MediaPicker::setInstance(std::move(picker));
    box->selectionViewBlock(ChatSelectionView::TagAlbum);
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentIdle); // closed
    // Ten images were offered and nine arrived in album order, showing the box asked for at most
    // nine.
    ASSERT_EQ(delegate.images.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(qRed(delegate.images[i].pixel(0, 0)), i);

    // A document: copied once under the MD5 of its address.
    QTemporaryDir outside;
    const QString pdf = outside.filePath(u"Report One.PDF"_s);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'p'));
    f.close();
    fake->document = QUrl::fromLocalFile(pdf);
    box->selectionViewBlock(ChatSelectionView::TagDoc);
    ASSERT_EQ(delegate.docs.size(), 4);
    // The expected path is the chat folder plus the MD5 hex of the fully encoded file URL, with
    // the extension in lower case.
    const QString expected = ZantoFileUtil::getAbsoluteDir(u"chat"_s) + u'/'
                             + QString::fromLatin1(QCryptographicHash::hash(
                                                       QUrl::fromLocalFile(pdf).toString(QUrl::FullyEncoded).toUtf8(),
                                                       QCryptographicHash::Md5)
                                                       .toHex())
                             + u".pdf"_s;
    // docs[2] is the size text, which is only required to be non-empty.
    EXPECT_EQ(delegate.docs, (QStringList{u"Report One.PDF"_s, u"pdf"_s, delegate.docs[2], expected}));
    EXPECT_FALSE(delegate.docs[2].isEmpty());
    const QDateTime copied = QFileInfo(expected).lastModified();
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("changed");
    f.close();
    // Picking the same URL again finds the copy in place: the modification time and the 2048-byte
    // size show it was not rewritten with the appended bytes.
    box->didPickDocumentAtURL(QUrl::fromLocalFile(pdf));
    EXPECT_EQ(QFileInfo(expected).lastModified(), copied); // the existing copy is handed over
    EXPECT_EQ(QFileInfo(expected).size(), 2048);

    const QString bare = outside.filePath(u"README"_s);
    QFile b(bare);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("r");
    b.close();
    box->didPickDocumentAtURL(QUrl::fromLocalFile(bare));
    // A file with no extension gets an empty type and a stored name without a dot.
    EXPECT_EQ(delegate.docs[1], u""_s);
    EXPECT_FALSE(QFileInfo(delegate.docs[3]).fileName().contains(u'.'));

    delegate.docs.clear();
    // A missing file produces no delegate call, only the expected log entry.
    box->didPickDocumentAtURL(QUrl::fromLocalFile(outside.filePath(u"missing.txt"_s)));
    EXPECT_TRUE(delegate.docs.isEmpty());
    EXPECT_TRUE(logged(u"授权失败"_s));

    // An item the rights no longer allow opens nothing.
    const int calls = fake->calls;
    // Narrowing the rights after the panel was built makes the document tag a no-op, so the picker
    // count stays the same.
    box->setEnableConfig(cameraOnly);
    box->selectionViewBlock(ChatSelectionView::TagDoc);
    EXPECT_EQ(fake->calls, calls);
}

// Quick taps on "发送" send once, and "+", which takes its place once the
// field is empty, waits a moment: the taps that follow do not open the
// attachment panel. Then "+" is there and opens it.
TEST_F(InputBoxTest, QuickTapsOnSendSendOnceAndLeaveThePanelShut)
{
    // Clearing on send makes "+" replace "发送" at once, so later taps land where "+" appears.
    delegate.clearOnSend = true;
    box->setEnableConfig(allAllowed());
    tv->setFocus();
    type(u"好的"_s);
    Button *send = box->sendButton();
    ASSERT_TRUE(send->isVisible());
    QWindow *handle = window->windowHandle();
    const QPoint at = send->mapTo(window.get(), send->rect().center());
    ASSERT_TRUE(box->insertButton()->geometry().contains(send->geometry().center()))
        << "\"+\" comes where the taps land";

    // A double tap plus one more click gives three quick taps at the same point; only the first
    // must send.
    UiTest::doubleTap(send);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    EXPECT_EQ(delegate.texts, QStringList{u"好的"_s});
    EXPECT_NE(box->inputContentType(), ZantoInputBoxView::ContentPanel);
    EXPECT_FALSE(box->chatSelectionView() && box->chatSelectionView()->isVisible());
    EXPECT_TRUE(tv->text().isEmpty());

    // "+" appears only after a delay of up to five seconds here, and then a real click opens the
    // panel.
    ASSERT_TRUE(waitUntil([this] { return box->insertButton()->isVisible(); }, 5000));
    EXPECT_FALSE(box->sendButton()->isVisible());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier,
                      box->insertButton()->mapTo(window.get(), box->insertButton()->rect().center()));
    EXPECT_EQ(box->inputContentType(), ZantoInputBoxView::ContentPanel);

    // Typing again while "发送" still waits keeps it, for the new text.
    box->insertButtonClick();
    type(u"再来"_s);
    UiTest::tapAt(send);
    // Text typed during the wait keeps "发送" showing, and the earlier tap sent "再来" exactly once.
    type(u"还有"_s);
    EXPECT_TRUE(send->isVisible());
    EXPECT_FALSE(box->insertButton()->isVisible());
    EXPECT_EQ(delegate.texts, (QStringList{u"好的"_s, u"再来"_s}));
}

TEST_F(InputBoxTest, AFullFieldShowsWholeLinesScrolledToTheCaret)
{
    box->setEnableConfig(allAllowed());
    // Many lines: the field stops at 65 points and scrolls.
    type(u"第一行的文字很长很长很长很长 第二行的文字也很长很长很长 第三行还是很长很长很长很长 第四行依旧很长很长很长 第五行"_s);
    settle();
    ASSERT_EQ(tv->height(), 65);
    QScrollBar *bar = tv->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // The tops of the laid-out lines, in the document.
    const auto lineTops = [this] {
        QList<double> tops;
        QAbstractTextDocumentLayout *layout = tv->document()->documentLayout();
        for (QTextBlock block = tv->document()->begin(); block.isValid(); block = block.next()) {
            const QRectF rect = layout->blockBoundingRect(block);
            for (int i = 0; i < block.layout()->lineCount(); ++i)
                tops.append(rect.top() + block.layout()->lineAt(i).y());
        }
        return tops;
    };
    // The scroll offset counts as whole-line when it lies within one point of some line's top, so
    // no line is cut at the upper edge.
    const auto topLineWhole = [&] {
        for (const double top : lineTops()) {
            if (std::abs(top - bar->value()) <= 1)
                return true;
        }
        return false;
    };
    // The caret rect is in viewport coordinates, so it must fall between 0 and the viewport
    // height.
    const auto caretInView = [this] {
        const QRect caret = tv->cursorRect();
        return caret.top() >= 0 && caret.bottom() < tv->viewport()->height();
    };
    EXPECT_TRUE(topLineWhole()) << "offset " << bar->value();
    EXPECT_TRUE(caretInView());

    // Typing on keeps it so; back to the first line too.
    type(u"再加几个字再加几个字"_s);
    settle();
    EXPECT_TRUE(topLineWhole()) << "offset " << bar->value();
    EXPECT_TRUE(caretInView());
    // Ctrl+Home moves to the very start, which must scroll the field back to offset 0.
    QTest::keyClick(tv, Qt::Key_Home, Qt::ControlModifier);
    settle();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(caretInView());
}

TEST_F(InputBoxTest, HoldingTheVoiceButtonSaysWhyNothingIsRecorded)
{
    using S = ZantoPermissionStatus;
    struct Case
    {
        const char *name;
        bool microphone;
        S permission;
        QString alert; // none: it records
    };
    const QString refused = u"请在iPhone的“设置-隐私-麦克风”选项中，允许本应用访问你的手机麦克风。"_s;
    // A missing microphone takes precedence over a refused permission, so both of the first two
    // cases show the same message.
    const QList<Case> cases{
        {"no microphone", false, S::Authorized, u"未找到可用的麦克风"_s},
        {"no microphone, and refused", false, S::Denied, u"未找到可用的麦克风"_s},
        {"a microphone, refused", true, S::Denied, refused},
        {"a microphone, allowed", true, S::Authorized, QString()},
    };
    auto permission = std::make_shared<MicrophonePermission>();
    ZantoPermissions::setProvider(permission);
    box->setEnableConfig(allAllowed());
    QTest::mouseClick(box->typeButton(), Qt::LeftButton);
    Button *voice = box->voiceButton();
    ASSERT_TRUE(voice->isVisible());
    // The hold-to-talk title is matched exactly, including its three spaces.
    EXPECT_EQ(voice->currentTitle(), u"按住   说话"_s);
    AmrRecorder *recorder = box->amrRecorder();
    auto *microphone = static_cast<ZantoPlatform::AudioFixtureCapture *>(recorder->capture());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the fixture's input availability and the permission before pressing.
        microphone->setInputAvailable(c.microphone);
        permission->status = c.permission;
        QTest::mousePress(voice, Qt::LeftButton);
        const QList<ZantoPlatform::AlertController *> alerts = ZantoPlatform::AlertController::visibleAlerts();
        if (c.alert.isNull()) {
            EXPECT_TRUE(alerts.isEmpty());
            // With a microphone and permission, pressing starts recording and shows no alert.
            EXPECT_TRUE(recorder->recording());
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts.first()->title(), u"无法录音"_s);
            EXPECT_EQ(alerts.first()->message(), c.alert);
            EXPECT_FALSE(recorder->recording());
            // The fixture counts recordings, so zero proves capture never started when an alert
            // was shown.
            EXPECT_EQ(microphone->recordCount(), 0);
        }
        QTest::mouseRelease(voice, Qt::LeftButton);
        // The button is released and each alert dismissed, so the next case starts with no alerts
        // and no recording.
        for (ZantoPlatform::AlertController *alert : alerts)
            alert->tapButton(u"好"_s);
    }
}
