/*
 * Checks that UserWindows::closeAll closes every window the component opens over its host (alert,
 * action sheet, popup menu, the shared edit menu and a prepared file dialog) without running any
 * of their answer callbacks, while a QDialog the host opens itself stays shown. The fixture gives
 * each test a visible Window with a bare root ViewController and resets ApplicationTesting before
 * and after, so alerts counted in one test cannot reach the next. Every callback increments one
 * counter, so a single zero check covers all of them.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/FileChooser.h"
#include "Platform/UIKit/PopupMenu.h"
#include "Platform/UIKit/UserWindows.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

class UserWindowsTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ApplicationTesting::reset();
        window.setRootViewController(ViewController::make<ViewController>().release());
        window.makeKeyAndVisible();
        // Asserted in SetUp so the test stops early; its visibility and active-modal checks assume
        // the host window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Closes anything a failed test left open, then drain runs the deferred deletions before
        // the testing state is reset.
        UserWindows::closeAll();
        UiTest::drain();
        ApplicationTesting::reset();
        ZantoTestCase::TearDown();
    }

    QWidget *content() { return window.rootViewController()->view(); }

    // A member, so it outlives every widget parented under content() during the test.
    Window window;
};

} // namespace

// Every kind of window the component opens for its user over the host's
// window closes unanswered at the end of the session: no choice is taken
// for the user, and the window-modal dialog no longer holds the host's
// window. The host's own dialog stays. What opens afterwards belongs to
// the next session.
TEST_F(UserWindowsTest, TheSessionsEndClosesEveryWindowOfTheUserUnanswered)
{
    int answered = 0;
    auto *alert = new AlertController(content(), u"解散群聊"_s, QString());
    alert->addAction(u"解散"_s, AlertAction::Style::Destructive, [&] { ++answered; });
    alert->present();
    auto *sheet = new AlertController(content(), QString(), QString(), AlertController::Style::ActionSheet);
    sheet->addAction(u"拨打"_s, AlertAction::Style::Default, [&] { ++answered; });
    sheet->present();
    QPointer<PopupMenu> menu =
        PopupMenu::showAtPoint(content(), QPointF(40, 120), {u"置顶聊天"_s, u"删除"_s}, [&](int, const QString &) {
            ++answered;
        });
    EditMenu *edit = EditMenu::shared();
    edit->setMenuItems({{u"撤回"_s, [&] { ++answered; }}});
    edit->setTargetRect(QRectF(40, 300, 120, 40), content());
    edit->showMenu(false);
    QPointer<QFileDialog> dialog = new QFileDialog(content());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Handed to FileChooser::prepare with the host window; the test expects closeAll to close this
    // dialog like the component's other windows.
    FileChooser::prepare(dialog, FileChooser::Kind::Files, &window);
    // If closing accepted the dialog instead of dismissing it, fileSelected would push answered
    // above zero.
    QObject::connect(dialog, &QFileDialog::fileSelected, &window, [&] { ++answered; });
    dialog->open();
    ASSERT_EQ(AlertController::visibleAlerts().size(), 2);
    ASSERT_TRUE(menu && menu->isVisible());
    ASSERT_TRUE(edit->isMenuVisible());
    // open() makes the dialog window-modal, so it is the active modal widget that closeAll must
    // release.
    ASSERT_EQ(QApplication::activeModalWidget(), dialog.data());

    // Parented to the host window but never registered through the component, so closeAll must
    // leave it visible.
    QDialog hostsOwn(&window);
    hostsOwn.show();

    UserWindows::closeAll();
    EXPECT_TRUE(AlertController::visibleAlerts().isEmpty());
    EXPECT_TRUE(!menu || !menu->isVisible());
    EXPECT_FALSE(edit->isMenuVisible());
    // WA_DeleteOnClose makes deletion deferred, so the QPointer clears only once the event loop
    // runs; waitUntil polls for that.
    EXPECT_TRUE(waitUntil([&] { return !dialog; })) << "the file dialog stays";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(hostsOwn.isVisible());
    EXPECT_EQ(answered, 0);

    // The next session's alert is closed by the next end, not before.
    auto *next = new AlertController(content(), u"重发该消息"_s, QString());
    next->addAction(u"确定"_s, AlertAction::Style::Default, [&] { ++answered; });
    next->present();
    EXPECT_EQ(AlertController::visibleAlerts().size(), 1);
    // A second closeAll still closes alerts presented after the first one.
    UserWindows::closeAll();
    EXPECT_TRUE(AlertController::visibleAlerts().isEmpty());
    EXPECT_EQ(answered, 0);
}
