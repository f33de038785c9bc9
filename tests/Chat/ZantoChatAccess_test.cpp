// The conversation for a screen reader and for the keyboard alone: the shown
// window's QAccessible tree, and real key events to the focused widget.
#include "ChatScreenFixture.h"
#include "IntegrationSupport.h"
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/Emoji/EmotionPageView.h"
#include "Chat/Emoji/EmotionView.h"
#include "Chat/Input/ChatSelectionView.h"
#include "Chat/Input/ZantoInputBoxView.h"
#include "Chat/ZantoChatViewController.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Engine/ZantoFaceUtil.h"
#include "Messages/Rows/ZantoChatCellData.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Messages/Text/ZantoTextView.h"
#include "Messages/Voice/AmrRecorder.h"
#include "Platform/UIKit/AudioFixtureCapture.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PagingScrollView.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoSizeText.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Cases that drive the whole window: a logged-in session, the host, and a group chat that has
// received one message.
class ChatAccessTest : public ChatFixture::ChatScreenFixture
{
protected:
    // Keys go to the widget that holds the focus; with none, the fatal assertion ends this helper.
    static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target) << "nothing has the focus";
        QTest::keyClick(target, Qt::Key(k), mods);
    }

    // The accessible name of what has the focus (its role's name when none).
    static QString focusedName()
    {
        QWidget *focus = QApplication::focusWidget();
        QAccessibleInterface *iface = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
        // An empty string when nothing has the focus or the focused widget has no accessible
        // interface.
        return iface ? iface->text(QAccessible::Name) : QString();
    }

    // Tab from where the focus is until it comes back: the names in order.
    static QStringList tabRound()
    {
        QStringList names;
        QWidget *start = QApplication::focusWidget();
        // At most 40 presses, so a focus chain that never comes back still ends; when it does come
        // back, the last name is the starting widget's.
        for (int i = 0; i < 40; ++i) {
            key(Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            // The message list is written as "<list>" because it has no name of its own (the
            // controls table expects it with an empty name).
            names.append(now && QAccessible::queryAccessibleInterface(now)->role() == QAccessible::List
                             ? u"<list>"_s
                             : focusedName());
            if (now == start)
                break;
        }
        return names;
    }

    ZantoChatViewController *openGroupWithAMessage(const QString &text, QString *msgId)
    {
        // Each step that fails answers nullptr, so the caller's ASSERT_TRUE(group) stops the case
        // there.
        if (!loginAs(u"qev1001"_s))
            return nullptr;
        openHost();
        window->activateWindow();
        // The window has to be active for a focus widget to exist and for key clicks to reach it.
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
        if (!waitUntil([&] { return group->inputBoxView()->isVisible(); }, 10000))
            return nullptr;
        const QJsonObject body =
            chatFrom(u"qev1003"_s, u"g2001"_s, text, {{u"groupId"_s, u"g2001"_s}}, u"groupChat"_s);
        control->deliver(u"qev1001"_s, body);
        *msgId = body.value(u"msgId"_s).toString();
        // Waits until the delivered message has a row in the conversation.
        if (!waitUntil([&] { return group->getMsgDataIndexByMsgId(*msgId) >= 0; }, 10000))
            return nullptr;
        return group;
    }
};

TEST_F(ChatAccessTest, TheGroupChatNamesEveryControlAndABubbleSaysWhoWroteWhatAndWhen)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"明天十点开会"_s, &msgId);
    ASSERT_TRUE(group);
    // The bubble shows in the accessible tree only after the row is laid out, so this waits before
    // the tree is checked.
    ASSERT_TRUE(waitUntil([&] { return !AccessibleTree::find(window.get(), QAccessible::ListItem, u"明天十点开会"_s)
                                            .isEmpty(); },
                          5000));
    // Every control in the window has an accessible name.
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());

    const QList<QAccessibleInterface *> bubbles =
        AccessibleTree::find(window.get(), QAccessible::ListItem, u"明天十点开会"_s);
    ASSERT_EQ(bubbles.size(), 1);
    const QString spoken = AccessibleTree::spoken(bubbles.first());
    // The stored record gives the message time whose friendly form the bubble must speak.
    const ZantoChatMsgDataPtr record = group->resultList().at(group->getMsgDataIndexByMsgId(msgId))->data;
    EXPECT_TRUE(spoken.contains(u"王五"_s)) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(ZantoDateUtil::getChatFriendlyTime(record->msgTime))) << spoken.toStdString();
    // The bubble inside says the same, not a nameless filler.
    EXPECT_FALSE(AccessibleTree::find(window.get(), QAccessible::StaticText, u"王五：明天十点开会"_s).isEmpty());

    const struct
    {
        QAccessible::Role role;
        QString name;
    } controls[] = {{QAccessible::Button, u"返回"_s},     {QAccessible::Button, u"更多"_s},
                    {QAccessible::Button, u"语音"_s},     {QAccessible::Button, u"表情"_s},
                    {QAccessible::Button, u"更多功能"_s}, {QAccessible::EditableText, u"输入消息"_s},
                    {QAccessible::List, QString()}};
    // Each expected control is found by its role and name; the list is expected with an empty
    // name.
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_FALSE(AccessibleTree::find(window.get(), c.role, c.name).isEmpty());
    }
}

TEST_F(ChatAccessTest, AJustOpenedChatTypesSendsWithReturnAndBreaksLinesWithShiftReturn)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ZantoTextView *box = group->inputBoxView()->msgTextView();
    // The chat has to put the focus in the input box on its own; nothing here sets it.
    ASSERT_TRUE(waitUntil([box] { return box->hasFocus(); }, 5000)) << "the chat opens with the focus in the box";
    // Tab goes round the screen in reading order and back into the box.
    EXPECT_EQ(tabRound(), (QStringList{u"表情"_s, u"更多功能"_s, u"返回"_s, u"更多"_s, u"<list>"_s, u"语音"_s,
                                       u"输入消息"_s}));
    // Shift+Tab from the box goes back to the entry before it in the round.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), u"语音"_s);
    key(Qt::Key_Tab);
    ASSERT_TRUE(box->hasFocus());

    QTest::keyClicks(box, u"hello"_s);
    // Shift+Return breaks the line without sending, so the box holds two lines.
    key(Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(box, u"world"_s);
    EXPECT_EQ(box->text(), u"hello\nworld"_s);
    // The row count before sending, so the new row can be told apart.
    const qsizetype rows = group->resultList().size();
    key(Qt::Key_Return);
    // Return sends: the box is emptied and a row is appended.
    ASSERT_TRUE(waitUntil([&] { return box->text().isEmpty(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return group->resultList().size() > rows; }, 5000));
    const ZantoChatMsgDataPtr sent = group->resultList().last()->data;
    EXPECT_EQ(sent->msgText, u"hello\nworld"_s);
    EXPECT_TRUE(sent->isSender);
    // Sending leaves the focus in the box.
    EXPECT_TRUE(box->hasFocus());

}

// Back by Esc, the focus is on what opened the screen: the settings' row
// that opened the search, then the chat's "更多" that opened the settings.
TEST_F(ChatAccessTest, EscBackGivesTheFocusToWhatOpenedTheScreen)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ASSERT_TRUE(waitUntil([&] { return group->inputBoxView()->msgTextView()->hasFocus(); }, 5000));
    // Tabs to the named control, presses Return, then waits until exactly one screen was pushed,
    // the stack has stopped moving and the new top is visible.
    const auto open = [&](const QString &control) {
        const qsizetype depth = hostNav->viewControllers().size();
        for (int i = 0; i < 40 && focusedName() != control; ++i)
            key(Qt::Key_Tab);
        ASSERT_EQ(focusedName(), control);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return hostNav->viewControllers().size() == depth + 1 && !hostNav->isTransitioning(); },
                              10000));
        ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController()->isVisible(); }, 10000));
    };
    open(u"更多"_s);
    open(u"查找聊天记录"_s);
    // Pops in reverse order of opening: the search screen first, whose opener is the settings row,
    // then the settings, whose opener is the chat's "更多".
    for (const QString &opener : {u"查找聊天记录"_s, u"更多"_s}) {
        SCOPED_TRACE(opener.toStdString());
        const qsizetype depth = hostNav->viewControllers().size();
        // Escape goes to the window rather than to a widget, as the window system would deliver
        // it.
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return hostNav->viewControllers().size() == depth - 1 && !hostNav->isTransitioning(); },
                              10000));
        EXPECT_TRUE(waitUntil([&] { return focusedName() == opener; }, 5000)) << "focus on " << focusedName().toStdString();
    }
    // After both pops the conversation is on top again.
    EXPECT_EQ(hostNav->topViewController(), group);
}

TEST_F(ChatAccessTest, TheInputBarsButtonsAnswerReturnAndSpace)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ZantoInputBoxView *input = group->inputBoxView();
    // The cases run in order on one input bar, and each starts from the state the last one left:
    // the emoji button is pressed once to open its panel and once more to close it.
    const struct
    {
        const char *name;
        ZantoPlatform::Button *button;
        Qt::Key key;
        QString after; // the button's name once pressed
    } cases[] = {
        {"emoji by Return", input->emotionButton(), Qt::Key_Return, u"键盘"_s},
        {"emoji back by Space", input->emotionButton(), Qt::Key_Space, u"表情"_s},
        {"panel by Space", input->insertButton(), Qt::Key_Space, u"键盘"_s},
        {"voice by Return", input->typeButton(), Qt::Key_Return, u"键盘"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // TabFocusReason makes the focus land as if reached by Tab.
        c.button->setFocus(Qt::TabFocusReason);
        key(c.key);
        // The button's name tells its state: pressed, it offers the way back to the keyboard.
        EXPECT_TRUE(waitUntil([&] { return c.button->accessibleName() == c.after; }, 3000))
            << c.button->accessibleName().toStdString();
    }
    // The list's arrows and Return: Return on the message row is no tap on a
    // menu; the list keeps the focus.
    group->chatTableView()->setFocus(Qt::TabFocusReason);
    // End moves to the last row; Return on it must not open a menu.
    key(Qt::Key_End);
    key(Qt::Key_Return);
    EXPECT_TRUE(group->chatTableView()->hasFocus());
    // Back from the keyboard (to the list, which it puts below when missing).
    QWidget *back = nullptr;
    // With several matches, the loop keeps the last one found.
    for (QAccessibleInterface *b : AccessibleTree::find(window.get(), QAccessible::Button, u"返回"_s))
        back = qobject_cast<QWidget *>(b->object());
    ASSERT_TRUE(back);
    back->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(back->hasFocus()) << back->metaObject()->className();
    key(Qt::Key_Return);
    // Return on the back button leaves the chat.
    EXPECT_TRUE(waitUntil([&] { return hostNav->topViewController() != group; }, 5000));
}

// The emoji panel by keys alone: Tab reaches its grid, the arrows walk it
// (paging at the edge), Return and Space insert the emoji a reader hears,
// and the delete key deletes.
TEST_F(ChatAccessTest, AnEmojiIsChosenAndInsertedByKeysAndEachIsNamed)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ZantoInputBoxView *input = group->inputBoxView();
    input->emotionButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    // The panel is created on demand, so the wait checks that it exists before it checks that it
    // is visible.
    ASSERT_TRUE(waitUntil([&] { return input->emotionPageView() && input->emotionPageView()->isVisible(); }, 3000));
    EmotionView *grid = input->emotionPageView()->emotionView();
    // Tab from the button reaches the grid.
    for (int i = 0; i < 12 && QApplication::focusWidget() != grid; ++i)
        key(Qt::Key_Tab);
    // The loop gives up after twelve Tabs; the focused widget's name shows where the focus got to
    // instead.
    ASSERT_EQ(QApplication::focusWidget(), grid) << focusedName().toStdString();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), u"表情"_s);
    // The name of the grid item that holds the keyboard focus, or empty when none does.
    const auto current = [list] {
        QAccessibleInterface *item = list->focusChild();
        return item ? item->text(QAccessible::Name) : QString();
    };
    // Inserted text carries each face name in square brackets.
    const auto bracketed = [](const QString &name) { return u'[' + name + u']'; };
    // Every item is named; the first page's shows, the others are beside it.
    QStringList nameless;
    // Collects the index of every nameless item so a failure lists them.
    for (int i = 0; i < list->childCount(); ++i) {
        if (list->child(i)->text(QAccessible::Name).isEmpty())
            nameless.append(QString::number(i));
    }
    EXPECT_EQ(nameless, QStringList());
    // The first page's items are on screen and the last item, on a later page, is marked
    // offscreen.
    EXPECT_FALSE(list->child(0)->state().offscreen);
    EXPECT_TRUE(list->child(list->childCount() - 1)->state().offscreen);

    // The names of the faces, as the emoji list holds them ("[微笑]").
    QStringList faces;
    for (const QVariantMap &face : ZantoFaceUtil::sharedFaceUtil()->getFaceIconList())
        faces.append(face.value(u"faceName"_s).toString());
    // Drops the first and last characters of the face name, the brackets; value() answers an empty
    // string for an index past the list.
    const auto spoken = [&faces](int index) { return faces.value(index).mid(1).chopped(1); };
    EXPECT_EQ(current(), spoken(0));
    // Two Rights from the first item reach index 2.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    const QString third = current();
    EXPECT_EQ(third, spoken(2));
    // Return inserts the focused emoji into the input box.
    key(Qt::Key_Return);
    EXPECT_EQ(input->msgTextView()->plainText(), bracketed(third));
    key(Qt::Key_Down);
    const QString below = current();
    // Down moves one line, numPerLine items further on.
    EXPECT_EQ(below, spoken(2 + grid->numPerLine()));
    key(Qt::Key_Space);
    EXPECT_EQ(input->msgTextView()->plainText(), bracketed(third) + bracketed(below));
    // The delete key ends the page; Return on it deletes the last emoji.
    key(Qt::Key_End);
    EXPECT_EQ(current(), u"删除"_s);
    // Return on the delete key removes the last inserted emoji, leaving only the first.
    key(Qt::Key_Return);
    EXPECT_EQ(input->msgTextView()->plainText(), bracketed(third));
    // Right from the delete key turns the page.
    key(Qt::Key_Right);
    EXPECT_EQ(input->emotionPageView()->scrollView()->currentPage(), 1);
    // The first item on page 1 has the index equal to the count of emojis on page 0.
    EXPECT_EQ(current(), spoken(grid->emojiOnPage(0)));
    // The newly focused item on the turned page is no longer marked offscreen.
    EXPECT_FALSE(list->focusChild()->state().offscreen);
    EXPECT_EQ(QApplication::focusWidget(), grid) << "inserting leaves the focus on the grid";
}

// Esc with the emoji or the "+" panel open closes the panel and leaves the
// focus in the input box; the next Esc leaves the chat.
TEST_F(ChatAccessTest, EscClosesAnOpenPanelBeforeItLeavesTheChat)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ZantoInputBoxView *input = group->inputBoxView();
    struct Case
    {
        const char *name;
        ZantoPlatform::Button *button;
        std::function<QWidget *()> panel;
        // Lambdas, because each panel is created only when its button is first pressed.
        bool intoPanel; // the focus moved into the panel first
    } const cases[] = {
        {"emoji", input->emotionButton(), [input]() -> QWidget * { return input->emotionPageView(); }, false},
        {"emoji, from its grid", input->emotionButton(),
         [input]() -> QWidget * { return input->emotionPageView(); }, true},
        {"plus", input->insertButton(), [input]() -> QWidget * { return input->chatSelectionView(); }, false},
        {"plus, from its items", input->insertButton(),
         [input]() -> QWidget * { return input->chatSelectionView(); }, true},
    };
    // Each case opens a panel, optionally Tabs into it, then presses Esc; the conversation must
    // stay on top with the focus in the box.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.button->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return c.panel() && c.panel()->isVisible(); }, 3000));
        if (c.intoPanel) {
            // Up to twelve Tabs until the focused widget is inside the panel.
            for (int i = 0; i < 12 && !c.panel()->isAncestorOf(QApplication::focusWidget()); ++i)
                key(Qt::Key_Tab);
            ASSERT_TRUE(c.panel()->isAncestorOf(QApplication::focusWidget())) << focusedName().toStdString();
        }
        key(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !c.panel()->isVisible(); }, 3000));
        EXPECT_EQ(hostNav->topViewController(), group);
        EXPECT_EQ(QApplication::focusWidget(), input->msgTextView());
    }
    // With no panel open, Esc leaves the chat.
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return hostNav->topViewController() != group; }, 5000));
}

// "+", then "文件" by keys: when the file dialog closes, the focus is back in
// the input box (the panel it came from is gone).
TEST_F(ChatAccessTest, AfterTheFileDialogTheFocusIsInTheInputBox)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ZantoInputBoxView *input = group->inputBoxView();
    // The file dialog is looked for among the visible top-level widgets, since the case holds no
    // pointer to it.
    const auto openDialog = []() -> QFileDialog * {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    };
    input->insertButton()->setFocus(Qt::TabFocusReason);
    // Space on the "+" button opens its panel.
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return input->chatSelectionView() && input->chatSelectionView()->isVisible(); }));
    for (int i = 0; i < 12 && focusedName() != u"文件"_s; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), u"文件"_s);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }, 5000));
    QFileDialog *dialog = openDialog();
    // Waits until the dialog itself has the focus, so the Escape closes the dialog and not
    // something behind it.
    ASSERT_TRUE(waitUntil([&] { return dialog->isAncestorOf(QApplication::focusWidget()); }, 5000));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openDialog() == nullptr; }, 5000));
    // The window, active again, gives the focus to what it kept for it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == input->msgTextView(); }, 3000))
        << focusedName().toStdString();
}

// A peer's message arriving in the open chat is said to a screen reader:
// a notification of the screen shows again with the message as its name
// (a reader presents a notification that shows; this Qt has no
// announcement), each time, the same text twice included.
TEST_F(ChatAccessTest, ANewMessageIsPresentedToAReaderAsANotification)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    // The shown notification of the window, and how often it was shown.
    const auto notification = [this]() -> QAccessibleInterface * {
        const QList<QAccessibleInterface *> found = AccessibleTree::find(window.get(), QAccessible::Notification);
        return found.isEmpty() ? nullptr : found.constLast();
    };
    // Counts the Show events of the object it filters; answering false lets every event go on as
    // usual.
    struct ShowCounter : QObject
    {
        int shows = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                ++shows;
            return false;
        }
    } counter;
    int before = 0;
    // The same text is delivered twice, each message with its own id.
    for (int i = 0; i < 2; ++i) {
        const QString text = u"今天开会"_s;
        const QJsonObject body =
            chatFrom(u"qev1003"_s, u"g2001"_s, text, {{u"groupId"_s, u"g2001"_s}}, u"groupChat"_s);
        control->deliver(u"qev1001"_s, body);
        ASSERT_TRUE(waitUntil([&] { return group->getMsgDataIndexByMsgId(body.value(u"msgId"_s).toString()) >= 0; },
                              10000));
        // On the first round the filter is not installed yet, so the count cannot rise; the "|| i
        // == 0" lets that round pass.
        ASSERT_TRUE(waitUntil([&] { return notification() && counter.shows > before; }, 10000) || i == 0)
            << "the same text twice, said twice";
        QAccessibleInterface *said = notification();
        ASSERT_TRUE(said);
        // The notification's name ends with a full-width colon and the message text.
        EXPECT_TRUE(said->text(QAccessible::Name).endsWith(u"："_s + text)) << said->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(said->state().invisible);
        // The filter goes onto the first notification's object only, so the shows counted come
        // from later deliveries.
        if (i == 0)
            said->object()->installEventFilter(&counter);
        before = counter.shows;
    }
    // The second delivery of the same text showed that notification exactly once more.
    EXPECT_EQ(counter.shows, 1);
}

// A peer's message with an emoji, drawn as its picture: the bubble and the
// notification a reader hears say the emoji's name, not "[表情]" nor its code.
TEST_F(ChatAccessTest, AnEmojiInAMessageIsSaidByItsName)
{
    // The second face in the list; its faceMsg code is what a message carries, its faceName the
    // bracketed name.
    const QVariantMap face = ZantoFaceUtil::sharedFaceUtil()->getFaceIconList().value(1);
    const QString code = face.value(u"faceMsg"_s).toString();
    const QString name = face.value(u"faceName"_s).toString(); // "[...]"
    ASSERT_FALSE(code.isEmpty());
    QString msgId;
    // The code is placed before and after the text, so both ends of the message are drawn as
    // pictures.
    ZantoChatViewController *group = openGroupWithAMessage(code + u"在吗"_s + code, &msgId);
    ASSERT_TRUE(group);
    // What a reader must hear: each code replaced by the face's name.
    const QString said = name + u"在吗"_s + name;
    EXPECT_TRUE(waitUntil([&] { return !AccessibleTree::find(window.get(), QAccessible::ListItem, said).isEmpty(); },
                          5000))
        << "no bubble says " << said.toStdString();
    QList<QAccessibleInterface *> notices;
    ASSERT_TRUE(waitUntil([&] {
        notices = AccessibleTree::find(window.get(), QAccessible::Notification);
        return !notices.isEmpty();
    }, 5000));
    EXPECT_TRUE(notices.constLast()->text(QAccessible::Name).endsWith(u"："_s + said))
        << notices.constLast()->text(QAccessible::Name).toStdString();
    // No accessible node anywhere in the window may speak the code or "[表情]".
    for (QAccessibleInterface *i : AccessibleTree::all(window.get())) {
        const QString spoken = i->text(QAccessible::Name);
        EXPECT_FALSE(spoken.contains(code) || spoken.contains(u"[表情]"_s)) << AccessibleTree::describe(i).toStdString();
    }
}

// With the "+" panel open, Tab into the input box closes the panel: its
// button shows and says "更多功能" again, and opens the panel again.
TEST_F(ChatAccessTest, ThePlusButtonSaysWhatItDoesAfterTheFocusLeftItsPanelForTheBox)
{
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ZantoInputBoxView *input = group->inputBoxView();
    const auto name = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    input->insertButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return input->chatSelectionView() && input->chatSelectionView()->isVisible(); }, 3000));
    // While the panel is open, the "+" button is named "键盘".
    EXPECT_EQ(name(input->insertButton()), u"键盘"_s);
    // Backtab, up to twelve times, until the input box has the focus.
    for (int i = 0; i < 12 && QApplication::focusWidget() != input->msgTextView(); ++i)
        key(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), input->msgTextView()) << focusedName().toStdString();
    // The focus entering the box closes the panel, and the button takes back its name.
    EXPECT_TRUE(waitUntil([&] { return !input->chatSelectionView()->isVisible(); }, 3000));
    EXPECT_EQ(name(input->insertButton()), u"更多功能"_s);
    // Pressed again, the button opens the panel again and is renamed "键盘".
    input->insertButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return input->chatSelectionView()->isVisible(); }, 3000));
    EXPECT_EQ(name(input->insertButton()), u"键盘"_s);
}

// One row of each kind in a shown table: what a screen reader says for it.
class KindRows : public ZantoPlatform::TableViewDataSource, public ZantoPlatform::TableViewDelegate
{
public:
    // The rows the table shows, in order; the data source and the delegate are the same object.
    ZantoChatCellDataList rows;
    int numberOfSections(ZantoPlatform::TableView *) override { return 1; }
    int numberOfRows(ZantoPlatform::TableView *, int) override { return int(rows.size()); }
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *table,
                                             const ZantoPlatform::IndexPath &ip) override
    {
        // Cells are reused under the identifier "kind"; a new one is made when none is free.
        auto *cell = qobject_cast<ZantoChatTableViewCell *>(table->dequeueReusableCell(u"kind"_s));
        if (!cell)
            cell = new ZantoChatTableViewCell(table);
        cell->setCellContent(rows.at(ip.row), false, -1);
        return cell;
    }
    double heightForRow(ZantoPlatform::TableView *, const ZantoPlatform::IndexPath &ip) override
    {
        // Each row is as tall as its calcHeight made it.
        return rows.at(ip.row)->cellHeight;
    }
};

// Builds one row of each message kind in a bare table, without a session, and checks what a screen
// reader gets from each row and its children.
TEST(ZantoChatRowAccessTest, EveryKindOfRowSaysItsContentSenderTimeAndState)
{
    // The local user id is set before the rows are built; the own messages are marked by isSender.
    ZantoRuntimeState::setQevUserId(u"u-me"_s);
    // Long past: its friendly form does not change while the case runs.
    const QDateTime at(QDate(2024, 3, 5), QTime(9, 30));
    const QString time = ZantoDateUtil::getChatFriendlyTime(at);
    // One row to build and what it must say; type -1 asks for a time row.
    struct Case
    {
        const char *name;
        int type;
        bool own;
        qint64 status;
        std::function<void(ZantoChatMsgData &)> fill;
        QStringList says;    // in the row's name or description
        QAccessible::Role inside; // a shown child of this role says the first of `says`
    };
    // The expected words tie status to what is spoken: status 0 reads as unread on the voice row
    // and as sending on an own text, status 2 as failed on an own text.
    const QList<Case> cases{
        {"text", 1, false, 1, [](ZantoChatMsgData &m) { m.msgText = u"周五见"_s; },
         {u"周五见"_s, u"李雷"_s, time}, QAccessible::StaticText},
        {"picture", 2, false, 1, [](ZantoChatMsgData &m) { m.picsTip = u"40,30"_s; },
         {u"图片"_s, u"李雷"_s, time}, QAccessible::StaticText},
        {"voice", 3, false, 0, [](ZantoChatMsgData &m) { m.duration = 7; },
         {u"语音 7秒"_s, u"李雷"_s, time, u"未读"_s}, QAccessible::Button},
        {"file", 5, false, 1,
         [](ZantoChatMsgData &m) {
             m.docName = u"方案.pdf"_s;
             m.docSize = u"2 KB"_s;
             m.docType = u"pdf"_s;
         },
         {u"方案.pdf"_s, ZantoSizeText::plain(u"2 KB"_s), u"李雷"_s, time}, QAccessible::StaticText},
        {"announcement", 6, false, 1, [](ZantoChatMsgData &m) { m.msgText = u"本周六加班"_s; },
         {u"本周六加班"_s, u"李雷"_s, time}, QAccessible::StaticText},
        {"failed own text", 1, true, 2, [](ZantoChatMsgData &m) { m.msgText = u"收到"_s; },
         {u"收到"_s, u"我"_s, time, u"发送失败"_s}, QAccessible::Button},
        {"sending own text", 1, true, 0, [](ZantoChatMsgData &m) { m.msgText = u"马上到"_s; },
         {u"马上到"_s, u"我"_s, time, u"发送中"_s}, QAccessible::StaticText},
        {"tip", 4, false, 1, [](ZantoChatMsgData &m) { m.msgTip = u"李雷撤回了一条消息"_s; },
         {u"李雷撤回了一条消息"_s}, QAccessible::StaticText},
        {"unread divider", 4, false, 1, [](ZantoChatMsgData &m) { m.msgText = m.msgTip = u"以下为新消息"_s; },
         {u"以下为新消息"_s}, QAccessible::StaticText},
        {"time row", -1, false, 1, [](ZantoChatMsgData &) {}, {time}, QAccessible::StaticText},
    };
    KindRows source;
    for (const Case &c : cases) {
        // timeRow may already give the cell its data; any other cell gets new data below.
        auto cell = c.type == -1 ? ZantoChatCellData::timeRow(at, false) : std::make_shared<ZantoChatCellData>();
        if (!cell->data)
            cell->data = std::make_shared<ZantoChatMsgData>();
        ZantoChatMsgData &m = *cell->data;
        // The case name doubles as the message id, so each row has a distinct id.
        m.msgId = QString::fromLatin1(c.name);
        m.msgType = c.type;
        m.isSender = c.own;
        m.status = c.status;
        m.msgTime = at;
        m.senderNickName = u"李雷"_s;
        c.fill(m);
        cell->isShowName = true;
        // Heights are computed for width 375 before the rows reach the table, which reads them
        // through heightForRow.
        cell->calcHeight(375);
        source.rows.append(cell);
    }
    ZantoPlatform::Window window;
    auto *table = new ZantoPlatform::TableView(&window);
    // A table 4000 tall so that every row has a cell at once; the wait checks that as many cells
    // as cases are visible.
    table->setGeometry(0, 0, 375, 4000);
    window.resize(375, 4000);
    table->setDataSource(&source);
    table->setDelegate(&source);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return table->visibleCells().size() == cases.size(); }, 5000));

    // The table's list interface, whose children are the rows in case order.
    QAccessibleInterface *list = AccessibleTree::find(&window, QAccessible::List).value(0);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.name);
        QAccessibleInterface *row = list->child(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        const QString said = AccessibleTree::spoken(row);
        for (const QString &part : c.says)
            EXPECT_TRUE(said.contains(part)) << said.toStdString() << " lacks " << part.toStdString();
        bool found = false;
        // Depth 0 is the row itself, so only a named child of the expected role counts.
        AccessibleTree::walk(row, [&](QAccessibleInterface *inside, int depth) {
            found = found || (depth > 0 && inside->role() == c.inside && !inside->text(QAccessible::Name).isEmpty());
        });
        EXPECT_TRUE(found) << "no shown child of role " << int(c.inside);
    }
    // No control in the table is left without a name.
    EXPECT_EQ(AccessibleTree::namelessControls(&window), QStringList());
}

TEST_F(ChatAccessTest, SpaceHeldOnTheTalkButtonRecordsReleaseSendsAndEscCancels)
{
    // A microphone fed by the test: no sound card is needed.
    QVector<qint16> speech(8000 * 10);
    // Ten seconds of a 300 Hz tone at 8000 samples a second, amplitude 9000: 80000 samples.
    for (qsizetype i = 0; i < speech.size(); ++i)
        speech[i] = qint16(9000 * std::sin(2 * M_PI * 300 * double(i) / 8000.0));
    // Each capture the recorder opens plays these samples; the guard below puts the default
    // factory back when the case ends, an early failure included.
    ZantoPlatform::AudioCapture::setFactory(
        [speech] { return std::make_unique<ZantoPlatform::AudioFixtureCapture>(speech); });
    const auto restore = qScopeGuard([] { ZantoPlatform::AudioCapture::setFactory({}); });
    QString msgId;
    ZantoChatViewController *group = openGroupWithAMessage(u"在吗"_s, &msgId);
    ASSERT_TRUE(group);
    ZantoInputBoxView *input = group->inputBoxView();
    ZantoPlatform::Button *talk = input->voiceButton();
    // Return on the type button switches to voice input, which shows the talk button.
    input->typeButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([talk] { return talk->isVisible(); }, 3000));
    for (int i = 0; i < 20 && !talk->hasFocus(); ++i)
        key(Qt::Key_Tab);
    ASSERT_TRUE(talk->hasFocus()) << "Tab reaches the talk button";
    EXPECT_EQ(focusedName(), u"按住 说话"_s);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(talk)->text(QAccessible::Description),
              u"按住空格键说话，松开发送，按 Esc 取消"_s);

    AmrRecorder *recorder = input->amrRecorder();
    // The test moves the clock, so the recording lasts exactly as long as the microphone is
    // advanced.
    recorder->setManualTiming(true); // the test moves the clock
    // The cast holds because the factory above makes every capture an AudioFixtureCapture.
    auto *microphone = static_cast<ZantoPlatform::AudioFixtureCapture *>(recorder->capture());
    QWindow *handle = window->windowHandle();
    // Through the window as the window system delivers keys (QTest's own
    // entry), which can say that the keyboard repeats a held key.
    const auto space = [handle](QEvent::Type type, bool repeat) {
        // The last argument marks the event as a keyboard repeat.
        qt_handleKeyEvent(handle, type, Qt::Key_Space, Qt::NoModifier, u" "_s, repeat);
    };
    // Held for `ms`, the keyboard repeating the key all along.
    const auto holdFor = [&](int ms) {
        // Each 50 ms step advances the microphone, updates the meters and sends the
        // release-and-press pair a held key repeats with; holdFor(1000) is 20 steps.
        for (int t = 0; t < ms; t += 50) {
            microphone->advance(50);
            recorder->updateMeters();
            space(QEvent::KeyRelease, true);
            space(QEvent::KeyPress, true);
        }
    };

    const qsizetype rows = group->resultList().size();
    // The first press, not a repeat, starts the recording, and the button's name changes to "松开
    // 发送".
    space(QEvent::KeyPress, false);
    ASSERT_TRUE(recorder->recording());
    EXPECT_EQ(focusedName(), u"松开 发送"_s);
    holdFor(1000);
    // A repeat as a busy X client may pass it on: a release and a press of
    // one time, neither marked as a repeat.
    for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
        // Both events get the same timestamp and are sent straight to the focused widget.
        QKeyEvent unmarked(type, Qt::Key_Space, Qt::NoModifier, u" "_s);
        unmarked.setTimestamp(424242);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &unmarked);
    }
    holdFor(1000);
    // Neither the marked repeats nor the unmarked pair opened a second capture.
    EXPECT_EQ(microphone->recordCount(), 1) << "the repeats start nothing";
    EXPECT_TRUE(recorder->recording());
    EXPECT_FALSE(recorder->isEndWaitPending());
    // The release, not a repeat, starts the end wait; the case then advances the microphone
    // through it and completes it by hand.
    space(QEvent::KeyRelease, false);
    ASSERT_TRUE(waitUntil([recorder] { return recorder->isEndWaitPending(); }, 5000));
    microphone->advance(AmrRecorder::EndWaitMs);
    recorder->completeEndWait();
    ASSERT_TRUE(waitUntil([&] { return group->resultList().size() > rows; }, 5000));
    const ZantoChatMsgDataPtr sent = group->resultList().last()->data;
    EXPECT_EQ(sent->msgType, 3);
    EXPECT_TRUE(sent->isSender);
    // Two holdFor(1000) calls fed 2000 ms of sound, which the voice message stores as a duration
    // of 2.
    EXPECT_EQ(sent->duration, 2);
    // Status 1 is waited for as the sign that the platform took the voice.
    EXPECT_TRUE(waitUntil([sent] { return sent->status == 1; }, 10000)) << "the voice reached the platform";
    EXPECT_TRUE(talk->hasFocus());
    EXPECT_EQ(focusedName(), u"按住 说话"_s);

    // Esc while holding cancels: nothing is sent, the chat stays open.
    const qsizetype before = group->resultList().size();
    // A second recording, to be cancelled.
    space(QEvent::KeyPress, false);
    ASSERT_TRUE(recorder->recording());
    holdFor(1500);
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([recorder] { return !recorder->recording(); }, 5000));
    space(QEvent::KeyRelease, false);
    // After Esc the release starts no end wait, so nothing is sent.
    EXPECT_FALSE(recorder->isEndWaitPending()) << "the release after Esc sends nothing";
    // The cancelled recording still opened a capture: two in all.
    EXPECT_EQ(microphone->recordCount(), 2);
    EXPECT_EQ(group->resultList().size(), before);
    EXPECT_EQ(hostNav->topViewController(), group) << "Esc cancelled the recording only";
    EXPECT_TRUE(talk->hasFocus());
    EXPECT_EQ(focusedName(), u"按住 说话"_s);
}

} // namespace
