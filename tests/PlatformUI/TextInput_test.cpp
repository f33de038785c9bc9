/*
 * Checks the text editing hooks: the edit computed between two strings, TextField's per-edit veto
 * and TextView's veto with restore. Typing, paste, input method commits, deletes and undo must all
 * pass through the hook. Text set by code must not. The last test checks that focus on a text
 * field raises the keyboard notifications. Each hook appends what it is offered to seen, and
 * refuse or the replacement text decides whether the edit goes through.
 */
#include "support/TestSupport.h"

#include "Platform/UIKit/KeyboardObserver.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/TextView.h"

#include "Platform/NotificationCenter.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>

#include <ostream>

using namespace ZantoPlatform;

namespace ZantoPlatform {
// These sit in ZantoPlatform so googletest finds them by argument-dependent lookup. EXPECT_EQ can
// then compare edits and print them as {start,length,"text"}.
inline void PrintTo(const TextEditRange &e, std::ostream *os)
{
    *os << "{" << e.start << "," << e.length << ",\"" << e.replacement.toStdString() << "\"}";
}
inline bool operator==(const TextEditRange &a, const TextEditRange &b)
{
    return a.start == b.start && a.length == b.length && a.replacement == b.replacement;
}
} // namespace ZantoPlatform

namespace {

TextEditRange edit(int start, int length, const QString &replacement)
{
    return TextEditRange{start, length, replacement};
}

TEST(TextEditRangeTest, RunsOfEqualCharactersFollowTheHint)
{
    // In a run of equal characters the insert could go anywhere; the hint picks position 1. A hint
    // of 3 for "abcd" to "axyd" cannot move an unambiguous change, which stays (1, 2, "xy").
    EXPECT_EQ(TextEditRange::between(QStringLiteral("aa"), QStringLiteral("aaa"), 1), edit(1, 0, QStringLiteral("a")));
    EXPECT_EQ(TextEditRange::between(QStringLiteral("aa"), QStringLiteral("a"), 0), edit(0, 1, QString()));
    EXPECT_EQ(TextEditRange::between(QStringLiteral("abcd"), QStringLiteral("axyd"), 3),
              edit(1, 2, QStringLiteral("xy")));
    // Equal strings give an empty edit at the end, here position 3 for "abc".
    EXPECT_EQ(TextEditRange::between(QStringLiteral("abc"), QStringLiteral("abc"), -1), edit(3, 0, QString()));
    // A surrogate pair is never split.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const TextEditRange e = TextEditRange::between(QStringLiteral("x") + smile, QStringLiteral("x"), -1);
    // Lengths count UTF-16 units. The deleted character takes two, so the whole pair goes as (1,
    // 2).
    EXPECT_EQ(e, edit(1, 2, QString()));
}

class TextInputTest : public ZantoTestCase
{
protected:
    QList<TextEditRange> seen;
    // When true, the hook turns down every edit, though it still records it.
    bool refuse = false;
};

TEST_F(TextInputTest, FieldHookSeesKeysPasteInputMethodAndUndo)
{
    TextField field;
    field.show();
    field.setShouldChangeCharacters([&](const TextEditRange &e) {
        seen.append(e);
        return !refuse;
    });
    int changes = 0;
    QObject::connect(&field, &TextField::editingChanged, &field, [&] { ++changes; });

    QTest::keyClicks(&field, QStringLiteral("ab"));
    EXPECT_EQ(seen, (QList<TextEditRange>{edit(0, 0, QStringLiteral("a")), edit(1, 0, QStringLiteral("b"))}));
    // Two accepted key presses emit editingChanged twice, once per edit.
    EXPECT_EQ(changes, 2);

    QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    field.paste();
    // The paste is offered as one edit at the caret, position 2, with the whole clipboard text.
    EXPECT_EQ(seen.last(), edit(2, 0, QStringLiteral("XY")));

    QInputMethodEvent ime(QString(), {});
    ime.setCommitString(QStringLiteral("中"));
    QCoreApplication::sendEvent(&field, &ime);
    EXPECT_EQ(seen.last(), edit(4, 0, QStringLiteral("中")));
    // The committed character is one UTF-16 unit, so the text is 5 long and Backspace removes (4,
    // 1).
    EXPECT_EQ(field.text(), QStringLiteral("abXY中"));

    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(seen.last(), edit(4, 1, QString()));
    field.undo();
    EXPECT_EQ(field.text(), QStringLiteral("abXY中"));
    // Undo brings the character back as a fresh insert at 4, and the hook sees it too.
    EXPECT_EQ(seen.last(), edit(4, 0, QStringLiteral("中")));

    // Text set by code does not pass the hook.
    const qsizetype before = seen.size();
    field.setText(QStringLiteral("code"));
    EXPECT_EQ(seen.size(), before);
}

TEST_F(TextInputTest, RefusedFieldEditLeavesTextAndCaret)
{
    TextField field;
    field.show();
    field.setText(QStringLiteral("hello"));
    field.setCursorPosition(2);
    field.setShouldChangeCharacters([&](const TextEditRange &e) {
        seen.append(e);
        return e.replacement != QStringLiteral("@");
    });
    int changes = 0;
    QObject::connect(&field, &TextField::editingChanged, &field, [&] { ++changes; });
    QTest::keyClicks(&field, QStringLiteral("@"));
    EXPECT_EQ(seen.last(), edit(2, 0, QStringLiteral("@")));
    EXPECT_EQ(field.text(), QStringLiteral("hello"));
    // A refused edit changes neither the text nor the caret and emits no editingChanged. The next
    // key is inserted at the same position 2.
    EXPECT_EQ(field.cursorPosition(), 2);
    EXPECT_EQ(changes, 0);
    QTest::keyClicks(&field, QStringLiteral("x"));
    EXPECT_EQ(field.text(), QStringLiteral("hexllo"));
    EXPECT_EQ(changes, 1);
}

TEST_F(TextInputTest, ViewHookSeesEveryUserEditAndRestoresRefusedOnes)
{
    TextView view;
    view.show();
    view.setText(QStringLiteral("line"));
    view.setSelectedRange(TextView::Range{4, 0});
    view.setShouldChangeText([&](const TextEditRange &e) {
        seen.append(e);
        return !refuse;
    });
    QTest::keyClicks(&view, QStringLiteral("s"));
    EXPECT_EQ(seen.last(), edit(4, 0, QStringLiteral("s")));
    QTest::keyClick(&view, Qt::Key_Return);
    // Return is offered as a newline inserted after "lines", at position 5.
    EXPECT_EQ(seen.last(), edit(5, 0, QStringLiteral("\n")));
    EXPECT_EQ(view.text(), QStringLiteral("lines\n"));

    // Paste and drop reach the view through the same path.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    view.paste();
    EXPECT_EQ(seen.last(), edit(6, 0, QStringLiteral("pasted")));

    // The keyboard's delete key, refused.
    refuse = true;
    view.deleteBackward();
    // The refused delete names the last character of the 12-unit text. The text and the caret at
    // 12 stay as they were.
    EXPECT_EQ(seen.last(), edit(11, 1, QString()));
    EXPECT_EQ(view.text(), QStringLiteral("lines\npasted"));
    EXPECT_EQ(view.selectedRange().start, 12);

    // Input method, refused: nothing changes.
    QInputMethodEvent ime(QString(), {});
    ime.setCommitString(QStringLiteral("字"));
    QCoreApplication::sendEvent(&view, &ime);
    EXPECT_EQ(seen.last(), edit(12, 0, QStringLiteral("字")));
    EXPECT_EQ(view.text(), QStringLiteral("lines\npasted"));

    // Code changes pass by the hook.
    const qsizetype before = seen.size();
    // insertText and setText both skip the hook, even though refuse is still true.
    view.insertText(QStringLiteral("!"));
    view.setText(QStringLiteral("new"));
    EXPECT_EQ(seen.size(), before);
    EXPECT_EQ(view.text(), QStringLiteral("new"));
}

TEST_F(TextInputTest, ViewUndoIsAUserEdit)
{
    TextView view;
    view.show();
    view.setShouldChangeText([&](const TextEditRange &e) {
        seen.append(e);
        return true;
    });
    QTest::keyClicks(&view, QStringLiteral("abc"));
    seen.clear();
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(view.text(), QString());
    // Undo removes all three typed characters in one step. The hook is offered that as a single
    // edit, (0, 3, "").
    EXPECT_EQ(seen.last(), edit(0, 3, QString()));
}

TEST_F(TextInputTest, KeyboardFollowsTheFocus)
{
    QWidget window;
    auto *field = new TextField(&window);
    auto *other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    window.resize(375, 667);
    window.show();
    QStringList names;
    // An empty name with the window as owner records every notification posted. Ownership also
    // lets removeObserver drop the lambda before names goes out of scope.
    NotificationCenter::defaultCenter().addObserver(QString(), &window,
                                                    [&](const Notification &n) { names.append(n.name); });
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return KeyboardObserver::shared()->isKeyboardShown(); }, 2000));
    EXPECT_TRUE(names.contains(KeyboardObserver::willShowNotification()));
    // The keyboard frame starts at 667, the window's height.
    EXPECT_EQ(KeyboardObserver::shared()->keyboardFrame().top(), 667);
    other->setFocus();
    // Moving focus to a widget that is not text input must hide the keyboard and post the
    // will-hide notification.
    ASSERT_TRUE(waitUntil([&] { return !KeyboardObserver::shared()->isKeyboardShown(); }, 2000));
    EXPECT_TRUE(names.contains(KeyboardObserver::willHideNotification()));
    NotificationCenter::defaultCenter().removeObserver(&window);
}

} // namespace
