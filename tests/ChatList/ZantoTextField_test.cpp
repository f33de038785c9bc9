// The editor's text field (delegate forwarding, alignment while editing,
// geometry with an extra right view, phone mode) and the keyboard bar.
#include "support/TestSupport.h"

#include "ChatList/Groups/ZantoKeyBoardAddView.h"
#include "ChatList/Groups/ZantoTextField.h"
#include "ChatList/Groups/ZantoTextFieldDelegate.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/KeyboardObserver.h"
#include "Platform/UIKit/Window.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::KeyboardObserver;

namespace {

// Delegate double: allowChange and allowBegin are returned as they are, and an empty optional
// counts as no answer, which the field treats as allowed. events logs begin and end, and each
// change request as "change location length string".
class RecordingDelegate : public QObject, public ZantoTextFieldDelegate
{
public:
    std::optional<bool> allowChange;
    std::optional<bool> allowBegin;
    QStringList events;

    std::optional<bool> textFieldShouldBeginEditing(ZantoTextField *) override { return allowBegin; }
    void textFieldDidBeginEditing(ZantoTextField *) override { events.append(u"begin"_s); }
    void textFieldDidEndEditing(ZantoTextField *) override { events.append(u"end"_s); }
    std::optional<bool> textField(ZantoTextField *, int location, int length, const QString &string) override
    {
        events.append(u"change %1 %2 %3"_s.arg(location).arg(length).arg(string));
        return allowChange;
    }
};

// Fixture: a 375×667 window holding a 375×600 host, so the host's bottom edge at y=600 is where
// the keyboard bar rests.
class ZantoTextFieldTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        host = new QWidget(window.get());
        host->setGeometry(0, 0, 375, 600);
        window->makeKeyAndVisible();
        window->activateWindow();
        // The window is made active so that focus changes, and the editing begin and end they
        // trigger, really happen.
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        ZantoTestCase::TearDown();
    }

    ZantoTextField *makeField()
    {
        // Frame 10,10 300×40: the bottom-line test relies on this frame for its 300×1 line at
        // y=39.
        auto *field = new ZantoTextField(QRectF(10, 10, 300, 40), host);
        field->show();
        return field;
    }

    std::unique_ptr<ZantoPlatform::Window> window;
    QWidget *host = nullptr;
};

TEST_F(ZantoTextFieldTest, DelegateDecidesChangesUnlessThePhoneFilterRefuses)
{
    ZantoTextField *field = makeField();
    RecordingDelegate delegate;
    field->setTextDelegate(&delegate);

    QTest::keyClicks(field, u"ab"_s); // not answered: allowed
    EXPECT_EQ(field->text(), u"ab"_s);
    delegate.allowChange = false;
    QTest::keyClicks(field, u"c"_s);
    EXPECT_EQ(field->text(), u"ab"_s);
    // Typing "c" after "ab" asks for an insertion at location 2 that replaces 0 characters, and
    // the refusal leaves the text unchanged.
    EXPECT_EQ(delegate.events.last(), u"change 2 0 c"_s);

    // In phone mode a letter never reaches the delegate's yes.
    field->setText(QString());
    // The phone filter runs before the delegate, so even allowChange=true cannot let a letter in.
    field->setIsPhoneModel(true);
    delegate.allowChange = true;
    QTest::keyClicks(field, u"x"_s);
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ZantoTextFieldTest, DelegateGoneIsNotCalled)
{
    ZantoTextField *field = makeField();
    auto delegate = std::make_unique<RecordingDelegate>();
    delegate->allowChange = false;
    field->setTextDelegate(delegate.get());
    delegate.reset();
    // Once the delegate is destroyed, textDelegate() reads null, so its refusal no longer applies
    // and the typing below goes through.
    EXPECT_EQ(field->textDelegate(), nullptr);
    QTest::keyClicks(field, u"ok"_s);
    EXPECT_EQ(field->text(), u"ok"_s);
}

TEST_F(ZantoTextFieldTest, RightAlignedFieldEditsLeftAligned)
{
    ZantoTextField *field = makeField();
    RecordingDelegate delegate;
    field->setTextDelegate(&delegate);
    field->setTextAlignment(Qt::AlignRight);
    auto *other = new QLineEdit(host);
    other->show();

    field->QWidget::setFocus();
    ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
    // While it has focus, a right-aligned field switches to left alignment; losing focus brings
    // right alignment back.
    EXPECT_TRUE(field->textAlignment() & Qt::AlignLeft);
    other->setFocus();
    ASSERT_TRUE(waitUntil([other] { return other->hasFocus(); }));
    EXPECT_TRUE(field->textAlignment() & Qt::AlignRight);
    EXPECT_EQ(delegate.events, (QStringList{u"begin"_s, u"end"_s}));

    // A delegate that refuses the edit keeps the field as it is.
    delegate.allowBegin = false;
    // A delegate that refuses to begin editing makes the field answer false, and the alignment is
    // never switched.
    EXPECT_FALSE(field->textFieldShouldBeginEditing());
    EXPECT_TRUE(field->textAlignment() & Qt::AlignRight);
}

TEST_F(ZantoTextFieldTest, ExtraRightViewMovesClearButtonAndShortensPlaceholder)
{
    ZantoTextField *field = makeField();
    const QRectF bounds(0, 0, 300, 40);
    const QRectF plainClear = field->clearButtonRectForBounds(bounds);
    const QRectF plainPlaceholder = field->placeholderLayout(bounds).rect;

    auto *extra = new QWidget;
    extra->resize(30, 20);
    field->setAddRightView(extra);
    field->setClearButtonRightoffset(5);
    EXPECT_EQ(extra->parentWidget(), field);
    // The extra view goes to the right edge and is centred vertically: x = 300−30 = 270, y =
    // (40−20)/2 = 10.
    EXPECT_EQ(extra->geometry(), QRect(270, 10, 30, 20));
    // The clear button moves left by the extra view's width plus the offset: 30 + 5 = 35.
    EXPECT_DOUBLE_EQ(field->clearButtonRectForBounds(bounds).x(), plainClear.x() - 35);
    EXPECT_DOUBLE_EQ(field->editingRectForBounds(bounds).right(), bounds.right() - 30);
    EXPECT_DOUBLE_EQ(field->placeholderLayout(bounds).rect.width(), plainPlaceholder.width() - 30);
    // The placeholder loses the extra view's 30 from its width, and its indent of 10 comes from
    // the empty left view.
    EXPECT_DOUBLE_EQ(field->placeholderLayout(bounds).headIndent, 10); // the blank left view

    // The clear button shows while editing a non-empty text, where it belongs.
    field->setText(u"abc"_s);
    field->QWidget::setFocus();
    ASSERT_TRUE(waitUntil([field] { return field->clearButton()->isVisible(); }));
    // The live clear button uses the same rect the field computes from its own bounds.
    EXPECT_EQ(field->clearButton()->geometry(), field->clearButtonRectForBounds(QRectF(field->rect())).toRect());
    // While editing the placeholder may use the whole width.
    EXPECT_DOUBLE_EQ(field->placeholderLayout(bounds).rect.width(), plainPlaceholder.width());
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ZantoTextFieldTest, ClearingAsksTheDelegateLikeAnyEdit)
{
    ZantoTextField *field = makeField();
    RecordingDelegate delegate;
    field->setTextDelegate(&delegate);
    field->setText(u"abc"_s);
    delegate.allowChange = false;
    field->QWidget::setFocus();
    ASSERT_TRUE(waitUntil([field] { return field->clearButton()->isVisible(); }));
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    EXPECT_EQ(field->text(), u"abc"_s);
    // Clearing is sent as a replacement of all 3 characters at location 0 with an empty string, so
    // a refusal keeps "abc".
    EXPECT_EQ(delegate.events.last(), u"change 0 3 "_s);
}

TEST_F(ZantoTextFieldTest, BottomLineFollowsTheCreationFrameAndFocusFlag)
{
    ZantoTextField *field = makeField();
    // The line is the last pixel row of the 40-high frame (y=39) across the full 300 width; its
    // normal colour is #bdbdbd and turns #20abfe while focused.
    EXPECT_EQ(field->lineView()->geometry(), QRect(0, 39, 300, 1));
    EXPECT_EQ(field->lineView()->palette().color(QPalette::Window), QColor(u"#bdbdbd"_s));
    field->setIsFocus(true);
    EXPECT_EQ(field->lineView()->palette().color(QPalette::Window), QColor(u"#20abfe"_s));
    field->setLineViewNormalColor(Qt::red);
    field->setIsFocus(false);
    // A custom normal colour takes effect the next time the focus flag is cleared.
    EXPECT_EQ(field->lineView()->palette().color(QPalette::Window), QColor(Qt::red));
    field->setHasLine(false);
    EXPECT_TRUE(field->lineView()->isHidden());

    // A field made without a frame keeps a line of no width.
    auto *plain = new ZantoTextField(host);
    plain->setGeometry(0, 100, 300, 49);
    // The line width comes from the creation frame only, so a later setGeometry leaves it at 0.
    EXPECT_EQ(plain->lineView()->width(), 0);
}

// ---------------------------------------------------------------- phone mode

TEST_F(ZantoTextFieldTest, PhoneDigitsAreGroupedThreeFourFourAsTheyAreTyped)
{
    ZantoTextField *field = makeField();
    field->setIsPhoneModel(true);
    const QStringList expected = {
        u"1"_s, u"13"_s, u"138"_s, u"138 0"_s, u"138 00"_s, u"138 001"_s, u"138 0013"_s,
        u"138 0013 8"_s, u"138 0013 80"_s, u"138 0013 800"_s, u"138 0013 8000"_s,
    };
    const QString digits = u"13800138000"_s;
    // Digits are typed one at a time: a space goes in before the 4th and the 8th digit, and the
    // cursor stays at the end, so the 4th digit turns "138" into "138 0" with the cursor at 5.
    for (int i = 0; i < digits.size(); ++i) {
        QTest::keyClicks(field, digits.mid(i, 1));
        EXPECT_EQ(field->text(), expected.at(i));
        EXPECT_EQ(field->cursorPosition(), int(expected.at(i).size()));
    }
    // A twelfth digit is refused (the text would reach 14).
    QTest::keyClicks(field, u"9"_s);
    EXPECT_EQ(field->text(), u"138 0013 8000"_s);

    // Deleting the digit after a group space leaves no trailing space.
    field->setText(u"138 0"_s);
    // With the cursor after the "0", Backspace removes the digit and the space before it, leaving
    // "138" with the cursor at 3.
    field->setCursorPosition(5);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), u"138"_s);
    EXPECT_EQ(field->cursorPosition(), 3);
}

TEST_F(ZantoTextFieldTest, PhoneFilterTakesDigitsOnly)
{
    ZantoTextField *field = makeField();
    field->setIsPhoneModel(true);
    struct Case
    {
        const char *label;
        QString paste;
        QString after;
    };
    // A paste is taken whole or refused whole: any character that is not a digit, or more than 11
    // digits, leaves the field empty; 11 digits arrive already grouped.
    const Case cases[] = {
        {"letters", u"abc"_s, QString()},
        {"an exponent", u"1e5"_s, QString()},
        {"a sign", u"-3"_s, QString()},
        {"a point", u"1.5"_s, QString()},
        {"12 digits", u"138001380001"_s, QString()},
        {"11 digits", u"13800138000"_s, u"138 0013 8000"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        field->setText(QString());
        QGuiApplication::clipboard()->setText(c.paste);
        field->paste();
        EXPECT_EQ(field->text(), c.after);
    }

    // Off again, nothing is regrouped.
    field->setIsPhoneModel(false);
    field->setText(QString());
    QTest::keyClicks(field, u"1234"_s);
    EXPECT_EQ(field->text(), u"1234"_s);
}

// ---------------------------------------------------------------- keyboard bar

class ZantoKeyBoardAddViewTest : public ZantoTextFieldTest
{
protected:
    // Posts a keyboard notification whose frameEnd fills the bottom keyboardHeight points of the
    // 667-high window, with the given animation duration.
    void post(const QString &name, double keyboardHeight, double duration = 0.05)
    {
        ZantoPlatform::NotificationCenter::defaultCenter().post(
            name, QVariant(),
            {{u"frameEnd"_s, QRectF(0, 667 - keyboardHeight, 375, keyboardHeight)},
             {u"animationDuration"_s, duration}});
    }
};

TEST_F(ZantoKeyBoardAddViewTest, RidesOnTheKeyboardAndHidesBelowTheHost)
{
    ZantoKeyBoardAddView *bar = ZantoKeyBoardAddView::initSuperView(host);
    int moves = 0;
    bar->setFrameChangeBlock([&moves] { ++moves; });
    // The bar starts just below the host (y=600), 35 high and full width; the finish button is
    // 40×33 at x=320, which leaves 15 on its right.
    EXPECT_EQ(bar->geometry(), QRect(0, 600, 375, 35));
    EXPECT_EQ(bar->finishBtn()->geometry(), QRect(320, 1, 40, 33));

    post(KeyboardObserver::willChangeFrameNotification(), 216);
    ASSERT_TRUE(waitUntil([&] { return moves == 1; }));
    // With a 216-high keyboard the bar rises to 600 − 216 − 35 = 349, measured from the host's
    // bottom rather than from frameEnd's top at 451.
    EXPECT_EQ(bar->y(), 600 - 216 - 35);
    EXPECT_DOUBLE_EQ(bar->keyboardRect().height(), 216);

    post(KeyboardObserver::willHideNotification(), 0);
    ASSERT_TRUE(waitUntil([&] { return moves == 2; }));
    // Hiding the keyboard puts the bar back below the host and clears the stored keyboard rect.
    EXPECT_EQ(bar->y(), 600);
    EXPECT_TRUE(bar->keyboardRect().isNull());

    // Without a block the bar still moves.
    bar->setFrameChangeBlock({});
    post(KeyboardObserver::willChangeFrameNotification(), 100);
    // Here the bar is expected at 600 − 100 − 35 = 465 with no block set.
    EXPECT_TRUE(waitUntil([&] { return bar->y() == 600 - 100 - 35; }));
}

TEST_F(ZantoKeyBoardAddViewTest, FinishEndsEditingInTheHost)
{
    ZantoTextField *field = makeField();
    ZantoKeyBoardAddView *bar = ZantoKeyBoardAddView::initSuperView(host);
    field->QWidget::setFocus();
    ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
    // Focus is the desktop's keyboard: the bar comes up to the host's bottom.
    ASSERT_TRUE(waitUntil([&] { return bar->y() == 600 - 35 && !bar->isAnimating(); }));
    QTest::mouseClick(bar->finishBtn(), Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(waitUntil([&] { return bar->y() == 600; }));

    // A bar without a host ends nothing.
    auto *loose = new ZantoKeyBoardAddView(QRectF(0, 0, 375, 35), host);
    field->QWidget::setFocus();
    ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
    QTest::mouseClick(loose->finishBtn(), Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
}

} // namespace
