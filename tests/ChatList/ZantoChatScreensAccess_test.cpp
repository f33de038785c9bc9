// The conversation list, the settings and the search screens for a screen
// reader and for the keyboard alone: the shown window's QAccessible tree and
// real key events to the focused widget.
#include "ZantoChatSettingTestSupport.h"
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/KeyboardWalk.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "ChatList/Search/ZantoChatSearchViewController.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoDateUtil.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace {

using KeyboardWalk::key;
using KeyboardWalk::tabRound;

class ScreensAccessTest : public ZantoChatSettingTest
{
protected:
    void SetUp() override
    {
        ZantoChatSettingTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

TEST_F(ScreensAccessTest, TheListSaysEachConversationAndOpensOneWithTheKeys)
{
    addSession(3);
    // Long past: its friendly form does not change while the case runs.
    const QDateTime time(QDate(2024, 3, 5), QTime(9, 30), Qt::UTC);
    addRow(u"qev1002"_s, u"李四"_s, 3, time, 1, false, u"周五见"_s);
    addRow(u"s1"_s, u"研发群"_s, 0, time.addSecs(-60), 1, true, u"收到"_s);
    // The controller is released from its unique pointer and pushed, and the test keeps using the
    // raw pointer for its data and its view afterwards.
    auto *list = ViewController::make<ZantoChatListViewController>().release();
    list->setSessionTitle(u"消息"_s);
    list->setSessionType(5);
    push(list);
    // Two separate waits: first for the controller's own result list to hold both rows, up to 10
    // s, then for the accessible tree to expose two ListItems, which is what the checks below
    // read.
    ASSERT_TRUE(waitUntil([&] { return list->resultList().size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return AccessibleTree::find(window.get(), QAccessible::ListItem).size() == 2; }));

    // An empty list means every control in the shown window has a name; on failure the comparison
    // prints the nameless ones.
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());
    const QList<QAccessibleInterface *> rows = AccessibleTree::find(window.get(), QAccessible::ListItem, u"李四"_s);
    ASSERT_EQ(rows.size(), 1);
    // The row's spoken text must carry the preview, the unread count and the time. The time is
    // built with the same date utility the list uses, so the check does not depend on its format.
    const QString said = AccessibleTree::spoken(rows.first());
    for (const QString &part :
         {u"周五见"_s, u"3条未读"_s, ZantoDateUtil::getCommonFriendlyTime(QVariant(time))})
        EXPECT_TRUE(said.contains(part)) << said.toStdString() << " lacks " << part.toStdString();

    // Tab reaches the list; the arrows pick a row and Return opens it.
    list->view()->setFocus();
    const QStringList round = tabRound();
    EXPECT_TRUE(round.contains(u"<list>"_s)) << round.join(u' ').toStdString();
    // Tab is pressed until the platform TableView holds focus, whatever stops lie before it.
    while (!qobject_cast<ZantoPlatform::TableView *>(QApplication::focusWidget()))
        key(Qt::Key_Tab);
    // Home goes to the first row and Down to the second; the row for s1 is one minute older than
    // the one for 李四, and this case expects it second.
    key(Qt::Key_Home);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    // This first read may still see the list screen; the wait below assigns `chat` again until the
    // pushed chat controller is on top.
    auto *chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController());
    ASSERT_TRUE(waitUntil([&] {
        return (chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController())) != nullptr;
    }));
    // Getting s1 rather than qev1002 shows that Down moved exactly one row.
    EXPECT_EQ(chat->groupId(), u"s1"_s);
}

TEST_F(ScreensAccessTest, SettingsNameEveryControlAndItsSwitchesAnswerSpaceAndReturn)
{
    addSession(0);
    ZantoChatListDataPtr row = addRow(u"s1"_s, u"研发群"_s, 0, QDateTime::currentDateTimeUtc(), 1, true);
    ZantoChatSettingViewController *screen = openGroup(u"s1"_s, rightsOf(u"s1"_s));
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());
    for (const QString &name : {u"置顶聊天"_s, u"消息免打扰"_s})
        EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::CheckBox, name).size(), 1) << name.toStdString();

    // Both switches lie on Tab's way; Space and Return flip them through
    // the platform, as a tap does.
    screen->view()->setFocus();
    const QStringList round = tabRound();
    EXPECT_TRUE(round.contains(u"置顶聊天"_s) && round.contains(u"消息免打扰"_s)) << round.join(u' ').toStdString();
    EXPECT_TRUE(round.contains(u"查找聊天记录"_s)) << round.join(u' ').toStdString();
    EXPECT_FALSE(round.contains(QString())) << "a nameless stop: " << round.join(u' ').toStdString();
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    // Each flip names a switch by tag, the key to press on it and a server-state predicate that
    // shows the key took effect. The predicates expect the row to start with isChatTop and
    // isChatSilent false. The third entry turns the top switch off again with the other key.
    const struct
    {
        int tag;
        Qt::Key key;
        std::function<bool()> done;
    } flips[] = {
        {Tag::TopSwitch, Qt::Key_Space, [&] { return server->isChatTop(row->chatId); }},
        {Tag::SilentSwitch, Qt::Key_Return, [&] { return server->isChatSilent(row->chatId); }},
        {Tag::TopSwitch, Qt::Key_Return, [&] { return !server->isChatTop(row->chatId); }},
    };
    for (const auto &f : flips) {
        ZantoPlatform::Switch *sw = screen->switchView(f.tag);
        ASSERT_TRUE(sw);
        // Tab is pressed until this switch has focus; it is reached again on a later entry because
        // Tab goes round.
        while (QApplication::focusWidget() != sw)
            key(Qt::Key_Tab);
        key(f.key);
        EXPECT_TRUE(waitUntil(f.done, 10000)) << sw->accessibleName().toStdString();
    }
    // A row that opens a screen opens it with Return.
    while (QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name)
           != u"查找聊天记录"_s)
        key(Qt::Key_Tab);
    // Focus is now on the row whose accessible name is 查找聊天记录, so Return on it is expected to push
    // the search screen.
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<ZantoChatSearchViewController *>(hostNav->topViewController()); }));
}

TEST_F(ScreensAccessTest, SearchNamesItsFieldAndTypingStartsThere)
{
    auto *search = ViewController::make<ZantoChatSearchViewController>().release();
    // The search screen is pushed on its own, with the chat-list id for s1 under kMe, without
    // going through settings.
    search->setChatId(ZantoChatListDataMng::getChatListId(kMe, 0, u"s1"_s));
    search->setIsGroup(true);
    push(search);
    // The screen is expected to put focus in its search field by itself, with no click.
    ASSERT_TRUE(waitUntil([&] { return search->searchField()->hasFocus(); }));
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());
    EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::EditableText, u"搜索"_s).size(), 1);
    const QStringList round = tabRound();
    EXPECT_EQ(round.last(), u"搜索"_s) << round.join(u' ').toStdString();
    EXPECT_TRUE(round.contains(u"返回"_s)) << round.join(u' ').toStdString();
}

} // namespace
