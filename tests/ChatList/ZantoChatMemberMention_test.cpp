// The member screen from a logged-in group conversation: the @-mention
// picker of the input bar, and an operation's notice line in the
// conversation.
#include "IntegrationSupport.h"
#include "PlatformUI/UiDoubleTap.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Messages/Text/ZantoTextView.h"
#include "Messages/Rows/ZantoChatCellData.h"
#include "Chat/ZantoChatViewController.h"
#include "Routes/ZantoPageRouter.h"
#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::ViewController;

namespace {

// An empty screen used as the navigation root. The conversation is pushed on top of it, so after a
// pick the stack holds exactly two screens: this host and the conversation.
class MentionHostScreen : public ZantoPlatform::ViewController
{
};

class MemberMentionTest : public SessionIntegrationTest
{
protected:
    // Dismisses each alert still on screen first, then drops the window, and only then lets the
    // session base class tear down. The window goes before the session ends.
    void TearDown() override
    {
        for (ZantoPlatform::AlertController *alert : ZantoPlatform::AlertController::visibleAlerts())
            alert->dismiss();
        window.reset();
        SessionIntegrationTest::TearDown();
    }

    // The group conversation of the seed (the user owns it), input ready.
    ZantoChatViewController *openGroup()
    {
        // The router is installed before any screen is built or pushed. The window is then made
        // key and visible, so the pushed screens show and can take clicks and focus.
        ZantoPageRouter::install();
        window = std::make_unique<ZantoPlatform::Window>();
        // release() hands the host screen to the navigation controller as a raw pointer. The
        // fixture keeps no owning handle to it.
        nav = new ZantoPlatform::NavigationController(ViewController::make<MentionHostScreen>().release());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Tag code "groupChat" and group id "g2001" pick the seeded group conversation. The push
        // has no animation, so the conversation is the top screen as soon as this returns.
        auto chat = ViewController::make<ZantoChatViewController>();
        chat->setTagCode(u"groupChat"_s);
        chat->setGroupId(u"g2001"_s);
        chat->setToNickName(u"研发群"_s);
        ZantoChatViewController *screen = chat.release();
        nav->pushViewController(screen, false);
        return screen;
    }

    // Yields null whenever the top screen is not a member screen (qobject_cast fails). Callers
    // must check it, as waitForPicker does before reading packageCount.
    ZantoChatMemberViewController *top() const
    {
        return qobject_cast<ZantoChatMemberViewController *>(nav->topViewController());
    }

    bool waitForPicker() const
    {
        // Polls for up to 15000 ms until a member screen is on top and has loaded at least one
        // package of members.
        return waitUntil([this] { return top() && top()->packageCount() > 0; }, 15000);
    }

    // Treats each index title as a section number and each entry of rowsOf as a row. It selects
    // the first row whose memberId matches by calling didSelectRow directly, with no touch
    // involved. It returns false when no section holds the member.
    static bool tapMember(ZantoChatMemberViewController *screen, const QString &memberId)
    {
        const QStringList keys = screen->indexTitles();
        for (int s = 0; s < keys.size(); ++s) {
            const ZantoGroupMemberCellDataList rows = screen->rowsOf(keys.at(s));
            for (int r = 0; r < rows.size(); ++r) {
                if (rows.at(r)->memberId() == memberId) {
                    screen->didSelectRow(screen->chatMemberTableView(), IndexPath{s, r});
                    return true;
                }
            }
        }
        return false;
    }

    // Sends each character as a press and release with Key_unknown, carrying the character only as
    // event text. sendEvent delivers them synchronously, so the widget has handled the whole text
    // before this returns.
    static void typeInto(QWidget *target, const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target, &release);
        }
    }

    std::unique_ptr<ZantoPlatform::Window> window;
    // Stays null until openGroup runs. top() and the waits dereference it, so every test calls
    // openGroup first.
    ZantoPlatform::NavigationController *nav = nullptr;
};

} // namespace

TEST_F(MemberMentionTest, TypingAtPicksMembersIntoTheText)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *group = openGroup();
    ZantoInputBoxView *box = group->inputBoxView();
    ASSERT_TRUE(box);
    // The input box only shows once the group's rights have loaded. That can take up to 15 s.
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }, 15000)) << "group rights";
    ZantoTextView *textView = box->msgTextView();
    ASSERT_TRUE(textView->isNeedAt());

    // One member: the picker closes and the token is in the text.
    typeInto(textView, u"@"_s);
    ASSERT_TRUE(waitForPicker());
    // A single-pick picker reports tag 109. Completing it once switches it to multi-select mode,
    // tag 108, as checked further down.
    EXPECT_EQ(top()->buttonTag(), 109);
    EXPECT_EQ(top()->maxSelectNum(), textView->maxAtNum());
    EXPECT_EQ(top()->indexTitles().first(), u" "_s); // the owner may mention everyone
    ASSERT_TRUE(tapMember(top(), u"qev1003"_s));
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == group; }));
    // One pick leaves one id and the member's name as an "@" token followed by a space.
    EXPECT_EQ(textView->atUserList(), QStringList{u"qev1003"_s});
    EXPECT_EQ(textView->finalText(), u"@王五 "_s);

    // Several through "多选"; the first mention stays listed and counted.
    typeInto(textView, u"@"_s);
    ASSERT_TRUE(waitForPicker());
    // The reopened picker starts with the earlier mention already selected.
    EXPECT_EQ(top()->selectedList(), QStringList{u"qev1003"_s});
    ZantoChatMemberViewController *picker = top();
    picker->completeButtonClick();
    ASSERT_TRUE(waitUntil([&] { return picker->buttonTag() == 108 && picker->packageCount() > 1; }));
    ASSERT_TRUE(tapMember(picker, u"qev1002"_s));
    ASSERT_TRUE(tapMember(picker, u"qev1003"_s));
    picker->completeButtonClick();
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == group; }));
    // Ids are appended in tap order after the earlier one, and duplicates are kept: qev1003, then
    // qev1002, then qev1003 again.
    EXPECT_EQ(textView->atUserList(), (QStringList{u"qev1003"_s, u"qev1002"_s, u"qev1003"_s}));
    EXPECT_TRUE(textView->finalText().startsWith(u"@王五 @李四 @王五 "_s)) << qPrintable(textView->finalText());

    // Leaving the picker without a choice gives the typed "@" back.
    typeInto(textView, u"@"_s);
    ASSERT_TRUE(waitForPicker());
    // Popping without a choice restores the bare "@" after "@王五 ". It adds no id, so the list
    // stays at 3.
    nav->popViewController(false);
    ASSERT_TRUE(waitUntil([&] { return textView->finalText().contains(u"@王五 @"_s); }))
        << qPrintable(textView->finalText());
    EXPECT_EQ(textView->atUserList().size(), 3);
}

TEST_F(MemberMentionTest, AnOperationIsNotedInTheConversation)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *group = openGroup();
    ASSERT_TRUE(waitUntil([&] { return group->inputBoxView() && group->inputBoxView()->isVisible(); }, 15000));
    auto screen = ViewController::make<ZantoChatMemberViewController>();
    // Opens the member screen with fromType 2 for the same group, showing only selected users. The
    // test then waits until both the members and the allow switch exist before clicking it.
    screen->setFromType(2);
    screen->setGroupId(u"g2001"_s);
    screen->setOnlyShowSelecteUser(true);
    ZantoChatMemberViewController *muting = screen.release();
    nav->pushViewController(muting, false);
    ASSERT_TRUE(waitUntil([&] { return muting->packageCount() > 0 && muting->allowSwitchView(); }, 15000));
    QTest::mouseClick(muting->allowSwitchView(), Qt::LeftButton);
    // Scans the conversation's rows for a notice carrying the expected text. Rows without data are
    // skipped.
    auto noted = [group] {
        for (const ZantoChatCellDataPtr &row : group->resultList())
            if (row->data && row->data->msgText == u"该群开启了全员禁言"_s)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(noted, 15000));
    // The platform holds the new state.
    const QJsonObject state = control->httpPost(u"/msg/getGroupForbiddenState.htm"_s, {{u"groupId"_s, u"g2001"_s}})
                                  .object()
                                  .value(u"data"_s)
                                  .toObject();
    EXPECT_TRUE(state.value(u"groupForbiddenState"_s).toBool());
}

namespace {

// The row view of `memberId` in the picker, scrolled into sight.
QWidget *memberRowView(ZantoChatMemberViewController *screen, const QString &memberId)
{
    const QStringList keys = screen->indexTitles();
    for (int s = 0; s < keys.size(); ++s) {
        const ZantoGroupMemberCellDataList rows = screen->rowsOf(keys.at(s));
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r)->memberId() != memberId)
                continue;
            // Same section and row walk as tapMember. Here the row is scrolled to the middle
            // without animation, and events are processed so that cellForRow returns a laid-out,
            // visible cell. Returns nullptr when the member is not listed.
            ZantoPlatform::TableView *table = screen->chatMemberTableView();
            table->scrollToRow(IndexPath{s, r}, ZantoPlatform::TableView::ScrollPosition::Middle, false);
            QCoreApplication::processEvents();
            return table->cellForRow(IndexPath{s, r});
        }
    }
    return nullptr;
}

} // namespace

TEST_F(MemberMentionTest, ADoubleTapOnAMemberInsertsOneMention)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *group = openGroup();
    ZantoInputBoxView *box = group->inputBoxView();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }, 15000)) << "group rights";
    ZantoTextView *textView = box->msgTextView();

    typeInto(textView, u"@"_s);
    ASSERT_TRUE(waitForPicker());
    // Waits until the push animation has ended, so the row is settled where the double tap will
    // land.
    ASSERT_TRUE(waitUntil([&] { return !nav->isTransitioning(); }));
    QWidget *row = memberRowView(top(), u"qev1003"_s);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->isVisible());
    UiTest::doubleTap(row);
    // The second tap of the pair lands after the picker has closed. The checks below show it adds
    // no second mention.
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == group && !nav->isTransitioning(); }));
    UiTest::drain();
    EXPECT_EQ(textView->atUserList(), QStringList{u"qev1003"_s});
    EXPECT_EQ(textView->finalText(), u"@王五 "_s);
    // Two screens remain, the host and the conversation. The extra tap neither pushed nor popped
    // anything.
    EXPECT_EQ(nav->viewControllers().size(), 2) << "the picker left, the conversation stayed";
}

// Back from the picker, by a member clicked once or twice (the second click
// lands on the conversation the pick revealed) or by its back arrow, the
// input box has the focus: what the user types next lands there.
TEST_F(MemberMentionTest, TypingGoesOnInTheBoxAfterThePicker)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *group = openGroup();
    ZantoInputBoxView *box = group->inputBoxView();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }, 15000)) << "group rights";
    ZantoTextView *textView = box->msgTextView();
    // Clicks and keys go through the native window handle. They then reach whichever widget holds
    // the focus, as real input would.
    QWindow *handle = window->windowHandle();
    enum class Leave { Click, DoubleClick, Back };
    struct Case
    {
        const char *name;
        Leave leave;
        QString typed;
    };
    // Each case gives the expected tail of the text after typing "ok". A pick gives the name token
    // followed by "ok". The back arrow gives the restored "@" followed by "ok".
    const Case cases[] = {
        {"a member clicked", Leave::Click, u"@王五 ok"_s},
        {"a member double-clicked", Leave::DoubleClick, u"@王五 ok"_s},
        {"left by the back arrow", Leave::Back, u"@ok"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The text is cleared for each case, so the endsWith check sees only this round's input.
        textView->clear();
        // The click at (20, 10) inside the text view is mapped into window coordinates. That gives
        // the box the focus the way a mouse would, before "@" is typed.
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, textView->mapTo(window.get(), QPoint(20, 10)));
        ASSERT_TRUE(waitUntil([&] { return textView->hasFocus(); }));
        typeInto(textView, u"@"_s);
        ASSERT_TRUE(waitForPicker());
        ASSERT_TRUE(waitUntil([&] { return !nav->isTransitioning(); }));
        QWidget *target = nullptr;
        if (c.leave == Leave::Back) {
            ZantoPlatform::BarButtonItem *back = top()->navigationItem()->leftBarButtonItem();
            ASSERT_TRUE(back && back->customView());
            target = back->customView();
        } else {
            target = memberRowView(top(), u"qev1003"_s);
        }
        ASSERT_TRUE(target && target->isVisible());
        // Through the window, as a mouse gives them (and the focus).
        if (c.leave == Leave::DoubleClick)
            UiTest::doubleTap(target);
        else
            QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, target->mapTo(window.get(), target->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == group && !nav->isTransitioning(); }));
        // Focus may come back late after the pop, so this wait allows up to 30 s.
        ASSERT_TRUE(waitUntil([&] { return textView->hasFocus(); }, 30000)) << "the box has the focus";
        // These key clicks target the window, not the text view. They land in the box only if it
        // really holds the focus.
        QTest::keyClick(handle, Qt::Key_O);
        QTest::keyClick(handle, Qt::Key_K);
        EXPECT_TRUE(textView->finalText().endsWith(c.typed)) << qPrintable(textView->finalText());
        EXPECT_EQ(nav->topViewController(), group);
    }
}
