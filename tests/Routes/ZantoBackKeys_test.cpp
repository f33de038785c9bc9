// Esc and Alt+Left, the desktop's back keys, go back one screen on every
// screen of the component, also with a list of it holding the focus.
#include "ChatListTestSupport.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Messages/Text/ZantoTextView.h"
#include "Widgets/PreviewItem.h"
#include "Widgets/ZantoDocPreviewController.h"
#include "Widgets/ZantoScreenRoutes.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

using ZantoBackKeysTest = ChatListTestCase;

} // namespace

// Each of the ten cases is run once per back key, so 20 runs. Each run builds a fresh screen,
// pushes it onto the host's navigation and presses the key. It expects the screen to leave the
// top, then pops back to the host so the next run starts from the same one-screen stack.
TEST_F(ZantoBackKeysTest, EscAndAltLeftGoBackOneScreenOnEveryScreen)
{
    platform();
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    ASSERT_TRUE(routes);
    // Row data for the group conversation. Its groupId matches the one the group settings, member
    // picker and group history cases use.
    ZantoChatListData groupRow;
    groupRow.tagCode = u"groupChat"_s;
    groupRow.groupId = u"g2001"_s;
    groupRow.chatTitle = u"研发群"_s;
    // Settings for the same user the one-to-one conversation and history cases open.
    ZantoScreenRoutes::ChatSettings single;
    single.tagCode = u"qevSingleChat"_s;
    single.toQevUserId = u"qev1002"_s;
    single.toNickName = u"李四"_s;
    ZantoScreenRoutes::ChatSettings group;
    group.tagCode = u"groupChat"_s;
    group.isGroup = true;
    group.groupId = u"g2001"_s;
    // The preview case points at this file, so it is written before any case runs.
    const QString notes = dataRoot() + u"/notes.txt"_s;
    {
        // The inner scope closes the file, so "hello\n" is on disk before the preview screen reads
        // it.
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
    }
    struct Case
    {
        const char *name;
        // Called once per key, so no screen is reused between the Esc and Alt+Left runs. The
        // lambdas capture routes, groupRow, single, group and notes by reference, which holds
        // because they are only called inside this test.
        std::function<ZantoScreenRoutes::Screen()> make;
    };
    const Case cases[] = {
        {"one-to-one conversation", [&] { return routes->singleChatScreen(u"qev1002"_s, u"李四"_s, QString()); }},
        {"group conversation", [&] { return routes->chatScreen(groupRow, 0); }},
        {"one-to-one settings", [&] { return routes->chatSettingsScreen(single); }},
        {"group settings", [&] { return routes->chatSettingsScreen(group); }},
        {"member picker", [&] { return routes->mentionPickerScreen(u"g2001"_s, 10, {}, {}, {}); }},
        {"one-to-one history", [&] { return routes->historyScreen(u"qevSingleChat"_s, QString(), u"qev1002"_s, u"李四"_s); }},
        {"group history", [&] { return routes->historyScreen(u"groupChat"_s, u"g2001"_s, QString(), QString()); }},
        {"log files", [&] { return routes->logsScreen(); }},
        {"file preview", [&] {
             auto preview = ViewController::make<ZantoDocPreviewController>();
             preview->setPreviewItem(std::make_shared<PreviewItem>(u"notes.txt"_s, notes));
             // release() gives up the unique ownership, so the raw controller can be wrapped in a
             // Screen like the ones the routes return.
             return ZantoScreenRoutes::Screen(preview.release());
         }},
        {"conversation list", [] {
             auto list = ViewController::make<ZantoChatListViewController>();
             list->setSessionTitle(u"消息"_s);
             list->setSessionType(5);
             return ZantoScreenRoutes::Screen(list.release());
         }},
    };
    struct Key
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Alt+Left only counts with the Alt modifier, so the modifier is part of each entry.
    const Key keys[] = {{"Esc", Qt::Key_Escape, Qt::NoModifier}, {"Alt+Left", Qt::Key_Left, Qt::AltModifier}};
    // Keys go to the window handle rather than to a chosen widget, so they take the window's
    // normal path to whatever holds the focus.
    QWindow *handle = window->windowHandle();
    for (const Case &c : cases) {
        for (const Key &k : keys) {
            // Labels failures with the case and the key, e.g. "group history, Esc".
            SCOPED_TRACE(std::string(c.name) + ", " + k.name);
            ViewController *screen = c.make().release();
            // Turns null if the screen is deleted once it is popped, so the waits below never read
            // a freed screen.
            const QPointer<ViewController> guard(screen);
            hostNav->pushViewController(screen, false);
            // Waiting for the slide to end as well keeps the key from arriving mid-transition.
            ASSERT_TRUE(waitUntil([&] { return guard && guard->isVisible() && !hostNav->isTransitioning(); }, 5000));
            // A list of the screen holds the focus, as after a click on it.
            if (auto *list = screen->view()->findChild<QAbstractScrollArea *>())
                list->setFocus(Qt::MouseFocusReason);
            // Lets the focus change settle before the key is sent.
            QCoreApplication::processEvents();
            QTest::keyClick(handle, k.key, k.modifiers);
            // As its back arrow: a conversation without a list below shows the list.
            EXPECT_TRUE(waitUntil([&] { return hostNav->topViewController() != guard.data(); }, 5000));
            ASSERT_TRUE(waitUntil([&] { return !hostNav->isTransitioning(); }, 5000));
            // The stack goes back to the host without animation, and the assertion below stops the
            // test if a run left anything behind.
            hostNav->popToRootViewController(false);
            QCoreApplication::processEvents();
            ASSERT_EQ(hostNav->topViewController(), host);
        }
    }

    // The host's own screen has no back by key.
    QTest::keyClick(handle, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(hostNav->topViewController(), host);
    EXPECT_EQ(delegate.exits, 0);
}

// Backspace edits the focused box: it is no back key, whatever the
// platform's key scheme binds to "back".
TEST_F(ZantoBackKeysTest, BackspaceInTheInputBoxDeletesAndStaysOnTheScreen)
{
    platform();
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    ASSERT_TRUE(routes);
    ViewController *screen = routes->singleChatScreen(u"qev1002"_s, u"李四"_s, QString()).release();
    const QPointer<ViewController> guard(screen);
    hostNav->pushViewController(screen, false);
    ASSERT_TRUE(waitUntil([&] { return guard && guard->isVisible() && !hostNav->isTransitioning(); }, 5000));
    // A null cast (the screen is not a conversation) and a missing input box both fail this one
    // assertion.
    auto *chat = qobject_cast<ZantoChatViewController *>(screen);
    ASSERT_TRUE(chat && chat->inputBoxView());
    ZantoTextView *box = chat->inputBoxView()->msgTextView();
    ASSERT_TRUE(box);
    box->setFocus(Qt::MouseFocusReason);
    // The keys go to the window, so the box must really hold the focus before typing.
    ASSERT_TRUE(waitUntil([box] { return box->hasFocus(); }, 5000));
    QWindow *handle = window->windowHandle();
    QTest::keyClick(handle, 'a');
    QTest::keyClick(handle, 'b');
    // Checking "ab" first makes the later "a" prove that Backspace removed exactly one character.
    ASSERT_TRUE(waitUntil([box] { return box->toPlainText() == u"ab"_s; }, 5000));
    QTest::keyClick(handle, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([box] { return box->toPlainText() == u"a"_s; }, 5000));
    // Gives any back action the key may have queued a chance to run before checking that the
    // screen is still on top.
    QCoreApplication::processEvents();
    EXPECT_EQ(hostNav->topViewController(), screen);
}
