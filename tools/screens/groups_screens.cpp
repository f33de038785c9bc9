// The group administration menu (owner's and administrator's entries) and
// the name and notice editors: filled, empty, being edited with the keyboard
// bar up, and read-only for a user without the right.
#include "ScreenCatalog.h"

#include "Messages/Text/ZantoTextView.h"
#include "ChatList/Groups/ZantoChatNameChangeViewController.h"
#include "ChatList/Groups/ZantoGroupManagerViewController.h"
#include "ChatList/Groups/ZantoKeyBoardAddView.h"
#include "ChatList/Groups/ZantoTextField.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"

#include <QtWidgets/QApplication>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The screen the menu and the editors are pushed from.
class OpenerScreen : public ZantoPlatform::ViewController
{
};

// Owns the window for one scene block, and the window is destroyed when the Shown goes out of
// scope at the block's end, so each scene starts from a new window.
struct Shown
{
    std::unique_ptr<ZantoPlatform::Window> window;
};

// `screen` pushed above an opener, so that it shows its back button.
Shown show(ScreenShooter &shooter, ZantoPlatform::ViewController *screen)
{
    Shown shown;
    shown.window = std::make_unique<ZantoPlatform::Window>();
    // release() gives up the unique_ptr's ownership, so the opener is not deleted when the
    // temporary goes away; the navigation controller is handed the raw pointer as its root.
    auto *nav = new ZantoBaseNavigationController(ZantoPlatform::ViewController::make<OpenerScreen>().release());
    shown.window->setRootViewController(nav);
    shown.window->makeKeyAndVisible();
    nav->pushViewController(screen, false);
    // The first settle lets the push and layout run, so the focus cleared below is whatever the
    // pushed screen's input took.
    shooter.settle(100);
    // Not editing yet: the window's first input would otherwise hold the focus.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    shooter.settle(400);
    return shown;
}

// The owner and administrator menus differ only in the manager and transfer flags, which follow
// `owner`; membership, group chat and chat-allow are set for both.
ZantoGroupAuthConfig managerRights(bool owner)
{
    ZantoGroupAuthConfig auth;
    auth.isGroupMember = true;
    auth.canGroupChat = true;
    auth.enableGroupManager = owner;
    auth.enableGroupChatAllow = true;
    auth.enableGroupTransfer = owner;
    return auth;
}

// The group is always g2001. `canEdit` sets the name and notice rights together, so a read-only
// scene lacks both. In this file, type 0 goes with the name scenes and 1 with the notice scenes.
ZantoChatNameChangeViewController *editor(qint64 type, const QString &name, const QString &brief, bool canEdit)
{
    auto group = std::make_shared<ZantoGroupData>();
    group->groupId = u"g2001"_s;
    group->name = name;
    group->brief = brief;
    ZantoGroupAuthConfig auth;
    auth.isGroupMember = true;
    auth.canModifyGroupName = canEdit;
    auth.canModifyGroupNotice = canEdit;
    // The raw pointer is returned for show() to push; the unique_ptr no longer owns it after
    // release().
    auto *screen = ZantoPlatform::ViewController::make<ZantoChatNameChangeViewController>().release();
    screen->setType(type);
    screen->setGroupItem(group);
    screen->setGroupAuthConfig(auth);
    return screen;
}

// Puts the keyboard focus into `input` and lets the keyboard bar come up.
void edit(ScreenShooter &shooter, ZantoPlatform::Window *window, ZantoChatNameChangeViewController *screen,
          QWidget *input)
{
    // Qt hands keyboard focus only to a widget in the active window, so the window is activated
    // both ways before setFocus.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    input->setFocus();
    // Waits until finshView has stopped animating and is in state 1. No timeout argument is given,
    // so the interface's default applies; the result is not checked, so the capture below runs
    // even if that state is never reached.
    shooter.waitUntil([screen] { return !screen->finshView()->isAnimating() && screen->finshView()->animationState() == 1; });
    shooter.settle(100);
}

} // namespace

ZANTO_SCREEN_SCENES(groups)
{
    // Set before any screen is built, so every screen below is made for this user.
    ZantoRuntimeState::setQevUserId(u"qev1001"_s);

    {
        // The lambda is called in place, so the manager screen is built and configured before
        // show() pushes it.
        Shown s = show(shooter, [] {
            auto *m = ZantoPlatform::ViewController::make<ZantoGroupManagerViewController>().release();
            m->setGroupId(u"g2001"_s);
            m->setGroupAuthConfig(managerRights(true));
            return m;
        }());
        shooter.capture(u"manager-owner"_s, s.window.get());
    }
    {
        Shown s = show(shooter, [] {
            auto *m = ZantoPlatform::ViewController::make<ZantoGroupManagerViewController>().release();
            m->setGroupId(u"g2001"_s);
            m->setGroupAuthConfig(managerRights(false));
            return m;
        }());
        shooter.capture(u"manager-admin"_s, s.window.get());
    }

    {
        // One window is captured three times in order: filled, being edited, then emptied.
        ZantoChatNameChangeViewController *screen = editor(0, u"研发群"_s, QString(), true);
        Shown s = show(shooter, screen);
        shooter.capture(u"name"_s, s.window.get());
        edit(shooter, s.window.get(), screen, screen->nameTextField());
        shooter.capture(u"name-editing"_s, s.window.get());
        screen->nameTextField()->clear();
        // After clear(), the screen's textField handler is called with the field, a zero start and
        // length, and an empty string, so the screen's own change handling runs on the emptied
        // name.
        screen->textField(screen->nameTextField(), 0, 0, QString());
        shooter.settle(50);
        shooter.capture(u"name-empty"_s, s.window.get());
    }
    {
        // A long name with canEdit false gives the read-only editor with text that may not fit its
        // field.
        ZantoChatNameChangeViewController *screen = editor(0, u"一个名字正好三十个字的群用来看看输入框能不能放得下呀"_s, QString(), false);
        Shown s = show(shooter, screen);
        shooter.capture(u"name-readonly"_s, s.window.get());
    }

    // The notice has a line break, tag-like text and an emoji above U+FFFF, which a QString holds
    // as a surrogate pair.
    const QString notice = u"本周五下午三点在三楼会议室评审新版本的设计，请大家提前看一下文档。"
                           u"\n会后一起吃晚饭，想参加的同学在群里回复。<b>这不是粗体</b> \U0001F600"_s;
    {
        ZantoChatNameChangeViewController *screen = editor(1, u"研发群"_s, notice, true);
        Shown s = show(shooter, screen);
        shooter.capture(u"notice"_s, s.window.get());
        edit(shooter, s.window.get(), screen, screen->briefTextView());
        shooter.capture(u"notice-editing"_s, s.window.get());
    }
    {
        // Same group and rights as the filled notice, but with an empty brief.
        ZantoChatNameChangeViewController *screen = editor(1, u"研发群"_s, QString(), true);
        Shown s = show(shooter, screen);
        shooter.capture(u"notice-empty"_s, s.window.get());
    }
    {
        ZantoChatNameChangeViewController *screen = editor(1, u"研发群"_s, notice, false);
        Shown s = show(shooter, screen);
        shooter.capture(u"notice-readonly"_s, s.window.get());
    }
}
