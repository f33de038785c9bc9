// The group's screens for a screen reader and for the keyboard alone: the
// member strip of the settings, the member screen in its modes, the group
// management menu and the name and notice editors, through the shown
// window's QAccessible tree and real key events to the focused widget.
#include "ZantoChatSettingTestSupport.h"
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/KeyboardWalk.h"
#include "PlatformUI/UiTestSupport.h"

#include "Databases/ZantoGroupDataMng.h"
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Platform/UIKit/CollectionView.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

using KeyboardWalk::Control;
using KeyboardWalk::expectTabRound;
using KeyboardWalk::key;
using KeyboardWalk::tabRound;
using KeyboardWalk::tabTo;

namespace {

class GroupScreensAccessTest : public ZantoChatSettingTest
{
protected:
    void SetUp() override
    {
        ZantoChatSettingTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        loginWithoutSocket();
        addSession(0);
    }

    void TearDown() override
    {
        ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(std::nullopt);
        ZantoChatSettingTest::TearDown();
    }

    ZantoChatMemberViewController *openMembers(qint64 fromType, bool pick, bool onlySelected = false)
    {
        auto *screen = ViewController::make<ZantoChatMemberViewController>().release();
        screen->setFromType(fromType);
        screen->setIsSelectUser(pick);
        screen->setOnlyShowSelecteUser(onlySelected);
        screen->setGroupId(u"s1"_s);
        screen->setIsSelfAdmin(true);
        screen->setGroupAuthConfig(rightsOf(u"s1"_s));
        push(screen);
        EXPECT_TRUE(waitUntil([screen] { return screen->packageCount() > 0; }, 15000));
        return screen;
    }

    ZantoChatNameChangeViewController *openEditor(qint64 type, ZantoChatSettingViewController *settings)
    {
        auto *screen = ViewController::make<ZantoChatNameChangeViewController>().release();
        screen->setType(type);
        screen->setGroupItem(settings->groupItem());
        screen->setGroupAuthConfig(rightsOf(u"s1"_s));
        push(screen);
        return screen;
    }

    // Esc goes back to `below`.
    void expectEscBackTo(ViewController *below, const char *screen)
    {
        key(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return top() == below && !hostNav->isTransitioning(); })) << screen;
    }

    ZantoChatSettingViewController *openSettings(const QString &groupId, const QString &title)
    {
        addRow(groupId, title, 0, QDateTime::currentDateTimeUtc(), 1, true);
        return openGroup(groupId, rightsOf(groupId));
    }
};

// Every screen: its controls by role and name, its Tab round both ways in
// reading order, and Esc back to where it was opened from.
TEST_F(GroupScreensAccessTest, EveryScreenNamesItsControlsTabsInReadingOrderAndLeavesOnEsc)
{
    ZantoChatSettingViewController *settings = openSettings(u"s1"_s, u"研发群"_s);
    const struct
    {
        const char *screen;
        std::function<ViewController *()> open;
        QList<Control> controls;
        QStringList stops;
    } screens[] = {
        {"settings",
         [&]() -> ViewController * { return settings; },
         {{QAccessible::List, u"群成员"_s},
          {QAccessible::ListItem, u"李四"_s},
          {QAccessible::ListItem, u"添加成员"_s},
          {QAccessible::ListItem, u"删除成员"_s}},
         {u"群成员，3人"_s, u"<list>"_s, u"群名称，研发群"_s, u"群公告，研发讨论"_s, u"群管理"_s, u"聊天记录"_s,
          u"查找聊天记录"_s, u"置顶聊天"_s, u"消息免打扰"_s, u"解散群聊"_s}},
        {"member list",
         [&]() -> ViewController * { return openMembers(0, false); },
         {{QAccessible::ListItem, u"张三"_s}, {QAccessible::ListItem, u"王五"_s}, {QAccessible::Button, u"更多"_s}},
         {u"更多"_s, u"<list>"_s}},
        {"remove picker",
         [&]() -> ViewController * { return openMembers(0, true); },
         {{QAccessible::ListItem, u"李四"_s}, {QAccessible::CheckBox, u"选择"_s}},
         {u"<list>"_s}},
        {"administrators",
         [&]() -> ViewController * { return openMembers(1, false); },
         {{QAccessible::ListItem, u"李四"_s}, {QAccessible::Button, u"移除"_s}, {QAccessible::Button, u"添加群管理员"_s}},
         {u"<list>"_s, u"移除"_s, u"添加群管理员"_s}},
        {"muted members",
         [&]() -> ViewController * { return openMembers(2, false, true); },
         {{QAccessible::Button, u"添加禁言成员"_s}, {QAccessible::CheckBox, u"全员禁言"_s}},
         {u"<list>"_s, u"添加禁言成员"_s, u"全员禁言"_s}},
        {"group management",
         [&]() -> ViewController * {
             auto *screen = ViewController::make<ZantoGroupManagerViewController>().release();
             screen->setGroupId(u"s1"_s);
             screen->setGroupAuthConfig(rightsOf(u"s1"_s));
             push(screen);
             return screen;
         },
         {{QAccessible::Button, u"群管理员"_s}, {QAccessible::Button, u"设置群内禁言"_s}, {QAccessible::Button, u"转让群主"_s}},
         {u"群管理员"_s, u"设置群内禁言"_s, u"转让群主"_s}},
        {"name editor",
         [&]() -> ViewController * { return openEditor(0, settings); },
         {{QAccessible::EditableText, u"群名称"_s}, {QAccessible::Button, u"保存"_s}, {QAccessible::Button, u"清除"_s}},
         // 完成 rides on an on-screen keyboard: Tab out of the field sends it
         // below the screen, so it is no stop.
         {u"保存"_s, u"群名称"_s}},
        {"notice editor",
         [&]() -> ViewController * { return openEditor(1, settings); },
         {{QAccessible::EditableText, u"群公告"_s}, {QAccessible::Button, u"保存"_s}},
         {u"保存"_s, u"群公告"_s}},
    };
    for (const auto &s : screens) {
        ViewController *below = top();
        ViewController *screen = s.open();
        ASSERT_TRUE(waitUntil([&] { return top() == screen && !hostNav->isTransitioning(); })) << s.screen;
        // What shows once the rows are in.
        waitUntil([&] { return AccessibleTree::namelessControls(window.get()).isEmpty(); }, 2000);
        KeyboardWalk::expectControls(window.get(), s.controls, s.screen);
        expectTabRound(s.stops, s.screen);
        // Nothing below an editor's edge shows to a reader either.
        for (QAccessibleInterface *i : AccessibleTree::all(window.get())) {
            if (!QByteArray(s.screen).contains("editor"))
                break;
            auto *w = qobject_cast<QWidget *>(i->object());
            if (w && w->focusPolicy() != Qt::NoFocus && !w->isWindow())
                EXPECT_TRUE(w->window()->rect().intersects(QRect(w->mapTo(w->window(), QPoint()), w->size())))
                    << s.screen << ": " << AccessibleTree::describe(i).toStdString() << " lies off the screen";
        }
        if (screen != settings)
            expectEscBackTo(below, s.screen);
    }
}

// "解散群聊" by keys: the alert opens on 取消, so Return there (or a second
// Return on reflex) dissolves nothing; 解散 takes a deliberate move.
TEST_F(GroupScreensAccessTest, TheDissolveAlertStartsOnCancel)
{
    openSettings(u"d1"_s, u"解散群"_s);
    ASSERT_TRUE(tabTo(u"解散群聊"_s));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lastAlert() != nullptr; }));
    EXPECT_EQ(lastAlert()->title(), u"解散群聊"_s);
    const auto focusedButton = [] {
        auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        return button ? button->text() : QString();
    };
    EXPECT_EQ(focusedButton(), u"取消"_s);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lastAlert() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return KeyboardWalk::focusName() == u"解散群聊"_s; }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lastAlert() != nullptr; }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return lastAlert() == nullptr; }));
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(requests(u"/msg/dismissQevGroup.htm"_s).isEmpty()) << "nothing was dissolved";
}

// A row that shows a long name or notice cut says it whole.
TEST_F(GroupScreensAccessTest, SettingsRowsSayTheWholeNameAndNotice)
{
    window->resize(320, 640);
    openSettings(u"l1"_s, kLongName);
    for (const QString &row : {u"群名称，"_s + kLongName, u"群公告，"_s + kLongNotice})
        EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::Button, row).size(), 1) << row.toStdString();
}

// The member strip is one Tab stop whose items the arrows walk; Return
// opens what a tap opens.
TEST_F(GroupScreensAccessTest, MemberStripWalksByArrowsAndOpensWithReturn)
{
    ZantoChatSettingViewController *settings = openSettings(u"s1"_s, u"研发群"_s);
    ZantoPlatform::CollectionView *strip = settings->memberView()->collectionView();
    ASSERT_TRUE(tabTo(u"<list>"_s));
    ASSERT_EQ(QApplication::focusWidget(), strip);
    const auto current = [&] {
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(strip)->focusChild();
        return item ? item->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(current(), u"张三"_s);
    const struct
    {
        Qt::Key key;
        QString lands;
    } moves[] = {
        {Qt::Key_Right, u"李四"_s}, {Qt::Key_End, u"删除成员"_s}, {Qt::Key_Left, u"添加成员"_s},
        {Qt::Key_Home, u"张三"_s},  {Qt::Key_Left, u"张三"_s},
    };
    for (const auto &m : moves) {
        key(m.key);
        EXPECT_EQ(current(), m.lands) << QKeySequence(m.key).toString().toStdString();
    }
    // A member opens the member list; the remove item the remove picker.
    key(Qt::Key_Return);
    ZantoChatMemberViewController *members = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (members = qobject_cast<ZantoChatMemberViewController *>(top())); }));
    EXPECT_FALSE(members->isSelectUser());
    expectEscBackTo(settings, "member list");
    strip->setFocus(Qt::TabFocusReason);
    key(Qt::Key_End);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return (members = qobject_cast<ZantoChatMemberViewController *>(top())); }));
    EXPECT_TRUE(members->isSelectUser());
}

// A member's row opens the profile with Return; in a picker Space picks
// and the row's mark says so; the administrators' buttons and footer act.
TEST_F(GroupScreensAccessTest, MemberRowsOpenPickAndActFromTheKeys)
{
    ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(1);
    ZantoChatMemberViewController *list = openMembers(0, false);
    ASSERT_TRUE(tabTo(u"<list>"_s));
    key(Qt::Key_Home);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ZantoQEVUserInfoViewController *profile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (profile = qobject_cast<ZantoQEVUserInfoViewController *>(top())); }));
    EXPECT_EQ(profile->qevUserId(), u"qev1002"_s);
    ASSERT_TRUE(waitUntil([&] { return !hostNav->isTransitioning(); }));
    expectEscBackTo(list, "profile");

    ZantoChatMemberViewController *picker = openMembers(0, true);
    ASSERT_TRUE(tabTo(u"<list>"_s));
    key(Qt::Key_Home);
    key(Qt::Key_Space);
    EXPECT_EQ(picker->innerSelectIds(), QStringList{u"qev1002"_s});
    const QList<QAccessibleInterface *> marks = AccessibleTree::find(window.get(), QAccessible::CheckBox, u"李四"_s);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_TRUE(marks.first()->state().checked);
    // With a pick the confirm button is on Tab's way.
    EXPECT_TRUE(tabTo(u"确认(1)"_s));

    openMembers(1, false);
    ASSERT_TRUE(tabTo(u"移除"_s));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lastAlert() != nullptr; }));
    EXPECT_EQ(lastAlert()->message(), u"李四"_s);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return lastAlert() == nullptr; }));
    ZantoChatMemberViewController *admins = qobject_cast<ZantoChatMemberViewController *>(top());
    ASSERT_TRUE(tabTo(u"添加群管理员"_s));
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return top() != admins; }));
    auto *adding = qobject_cast<ZantoChatMemberViewController *>(top());
    ASSERT_TRUE(adding);
    EXPECT_EQ(adding->buttonTag(), 100);
}

// In a picker, Space on the focused row ticks that row, and the row itself
// says so: the one a screen reader is on, not a box beside it.
TEST_F(GroupScreensAccessTest, SpaceTicksTheFocusedPickerRowAndTheRowSaysSo)
{
    ZantoChatMemberViewController *picker = openMembers(0, true);
    ASSERT_TRUE(tabTo(u"<list>"_s));
    key(Qt::Key_Home);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_EQ(list->role(), QAccessible::List);
    const auto focusedRow = [list] { return list->focusChild(); };
    ASSERT_TRUE(focusedRow());
    const QString name = focusedRow()->text(QAccessible::Name);
    EXPECT_TRUE(focusedRow()->state().checkable) << name.toStdString();
    EXPECT_FALSE(focusedRow()->state().checked);
    for (const bool ticked : {true, false}) {
        key(Qt::Key_Space);
        EXPECT_EQ(picker->innerSelectIds(), ticked ? QStringList{u"qev1002"_s} : QStringList());
        ASSERT_TRUE(focusedRow());
        EXPECT_EQ(focusedRow()->text(QAccessible::Name), name);
        EXPECT_TRUE(focusedRow()->state().checkable);
        EXPECT_EQ(bool(focusedRow()->state().checked), ticked);
    }
    // Outside a picker a row is not checkable.
    openMembers(0, false);
    ASSERT_TRUE(tabTo(u"<list>"_s));
    key(Qt::Key_Home);
    QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_TRUE(plain->focusChild());
    EXPECT_FALSE(plain->focusChild()->state().checkable);
}

// The management entries open their member screens with Return or Space.
TEST_F(GroupScreensAccessTest, ManagementEntriesOpenWithReturnAndSpace)
{
    openSettings(u"s1"_s, u"研发群"_s);
    ASSERT_TRUE(tabTo(u"群管理"_s));
    key(Qt::Key_Return);
    ZantoGroupManagerViewController *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<ZantoGroupManagerViewController *>(top())); }));
    ASSERT_TRUE(waitUntil([&] { return !hostNav->isTransitioning(); }));
    const struct
    {
        QString entry;
        Qt::Key key;
        qint64 mode;
    } entries[] = {
        {u"群管理员"_s, Qt::Key_Return, 101},
        {u"设置群内禁言"_s, Qt::Key_Space, 103},
        {u"转让群主"_s, Qt::Key_Return, 104},
    };
    for (const auto &e : entries) {
        ASSERT_TRUE(tabTo(e.entry));
        key(e.key);
        ZantoChatMemberViewController *members = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (members = qobject_cast<ZantoChatMemberViewController *>(top())); }))
            << e.entry.toStdString();
        ASSERT_TRUE(waitUntil([&] { return members->buttonTag() == e.mode; })) << e.entry.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !hostNav->isTransitioning(); }));
        expectEscBackTo(menu, "member screen");
    }
}

// The name editor opens ready to type; Return saves a valid name as the
// save button does, and does nothing with a blank one.
TEST_F(GroupScreensAccessTest, NameEditorSavesWithReturn)
{
    ZantoChatSettingViewController *settings = openSettings(u"r1"_s, u"改名群"_s);
    ASSERT_TRUE(tabTo(u"群名称，改名群"_s));
    key(Qt::Key_Return);
    ZantoChatNameChangeViewController *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = qobject_cast<ZantoChatNameChangeViewController *>(top())); }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor->nameTextField(); }));

    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    EXPECT_EQ(top(), editor);
    EXPECT_FALSE(editor->isSaving());

    KeyboardWalk::type(u"键盘群"_s);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return top() == settings; }, 10000));
    EXPECT_TRUE(waitUntil(
        [&] {
            const ZantoGroupDataPtr stored = ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"r1"_s);
            return stored && stored->name == u"键盘群"_s;
        },
        10000));
}

} // namespace
