// The session with the component's real screens, as a user and a host meet
// it: a dropped connection keeps the open conversation and its draft, a
// logout leaves no trace of the user in the embedded list, two screens of
// one conversation both show a message sent from either, and the host hears
// one unread report per change, never an empty one.
#include "HostWindow.h"
#include "IntegrationSupport.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListMessageView.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoRuntimeState.h"
#include "Engine/ZantoSocketServer.h"
#include "Messages/Text/ZantoTextView.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Routes/ZantoPageRouter.h"

#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

class SessionScreensTest : public SessionIntegrationTest
{
protected:
    void SetUp() override
    {
        SessionIntegrationTest::SetUp();
        ZantoPageRouter::install();
    }

    void TearDown() override
    {
        windows.clear();
        SessionIntegrationTest::TearDown();
    }

    HostWindow &openWindow()
    {
        windows.push_back(std::make_unique<HostWindow>());
        return *windows.back();
    }

    // The conversation with 李四 (qev1002) as the facade opens it: presented
    // over the window's host screen.
    static ZantoChatViewController *openChat(HostWindow &w)
    {
        ZantoSDKAPI::gotoSingleChatPageToQevUserId(w.screen, u"qev1002"_s, u"李四"_s, QString());
        ZantoChatViewController *chat = presentedChat(w);
        // In place once it slid in.
        if (chat && !waitUntil([chat] { return chat->appearanceState() == ViewController::AppearanceState::Appeared; }))
            return nullptr;
        return chat;
    }

    // The conversation the window shows: on top of what its host screen
    // presents, or pushed onto the host's own navigation.
    static ZantoChatViewController *findChat(const HostWindow &w)
    {
        if (ZantoChatViewController *chat = topChat(w))
            return chat;
        return qobject_cast<ZantoChatViewController *>(w.nav->topViewController());
    }

    // The first conversation in what the host screen presents.
    static ZantoChatViewController *topChat(const HostWindow &w)
    {
        auto *nav = qobject_cast<ZantoPlatform::NavigationController *>(w.screen->presentedViewController());
        if (!nav)
            return nullptr;
        for (ViewController *vc : nav->viewControllers()) {
            if (auto *chat = qobject_cast<ZantoChatViewController *>(vc))
                return chat;
        }
        return nullptr;
    }

    static ZantoChatViewController *presentedChat(const HostWindow &w)
    {
        auto *nav = qobject_cast<ZantoPlatform::NavigationController *>(w.screen->presentedViewController());
        return nav ? qobject_cast<ZantoChatViewController *>(nav->topViewController()) : nullptr;
    }

    static ZantoTextView *inputOf(ZantoChatViewController *chat)
    {
        if (!waitUntil([chat] { return chat->inputBoxView() && chat->inputBoxView()->isVisible(); }, 10000))
            return nullptr;
        return chat->inputBoxView()->msgTextView();
    }

    // Types into the conversation's box as a user does: a tap to focus it,
    // then the text as an input method commits Chinese.
    static void type(ZantoChatViewController *chat, const QString &text)
    {
        ZantoTextView *box = inputOf(chat);
        ASSERT_TRUE(box);
        // The user is at this window (there may be two).
        box->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box->window()));
        // Through the window, as the platform delivers a click (it gives
        // the focus, which a press sent to the widget does not).
        QWidget *win = box->window();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          box->mapTo(win, box->rect().center()));
        ASSERT_TRUE(box->hasFocus());
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &commit);
    }

    static void send(ZantoChatViewController *chat, const QString &text)
    {
        type(chat, text);
        QTest::keyClick(inputOf(chat), Qt::Key_Return);
    }

    // The row (not a time row) of a message with this text, or null.
    static ZantoChatMsgDataPtr rowWithText(const ZantoChatViewController *chat, const QString &text)
    {
        for (const ZantoChatCellDataPtr &cell : chat->resultList()) {
            if (cell->data && cell->data->msgType == 1 && cell->data->msgText == text)
                return cell->data;
        }
        return nullptr;
    }

    static int rowsWithText(const ZantoChatViewController *chat, const QString &text)
    {
        int n = 0;
        for (const ZantoChatCellDataPtr &cell : chat->resultList())
            n += cell->data && cell->data->msgType == 1 && cell->data->msgText == text;
        return n;
    }

    // Every text a user sees in `root`: labels and conversation-list rows.
    static QStringList shownTexts(QWidget *root)
    {
        QStringList texts;
        for (const QLabel *label : root->findChildren<QLabel *>()) {
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                texts.append(label->text());
        }
        for (const ZantoChatListMessageView *row : root->findChildren<ZantoChatListMessageView *>()) {
            if (row->isVisibleTo(root) && !row->text().isEmpty())
                texts.append(row->text());
        }
        return texts;
    }

    std::vector<std::unique_ptr<HostWindow>> windows;
};

} // namespace

// The platform goes away for a while with a conversation open and a draft in
// its box: the conversation stays, its title says it is connecting, what the
// peer sent meanwhile shows after the reconnect, and the draft is still there.
TEST_F(SessionScreensTest, ADroppedConnectionKeepsTheConversationAndItsDraft)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    HostWindow &w = openWindow();
    QPointer<ZantoChatViewController> chat = openChat(w);
    ASSERT_TRUE(chat);
    const QString draft = u"还没写完的话"_s;
    type(chat, draft);
    ASSERT_EQ(inputOf(chat)->text(), draft);
    ASSERT_EQ(chat->shownTitle(), u"李四"_s);

    // The message server stops (its sessions closed) and stays away.
    ASSERT_TRUE(control->ok(u"server stop"_s));
    ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s));
    EXPECT_FALSE(host->last(u"socketServerDisconnected"_s).flag);
    ASSERT_TRUE(waitUntil([&] { return chat && chat->shownTitle() == u"连接中"_s; }))
        << (chat ? chat->shownTitle().toStdString() : "closed");
    const QJsonObject meanwhile = chatFrom(u"qev1002"_s, u"qev1001"_s, u"断线期间的消息"_s);
    control->deliver(u"qev1001"_s, meanwhile);
    // Long enough for the socket client's retries to fail a few times.
    const int lookups = control->command(u"stats"_s).value(u"stats"_s).toObject().value(u"entry"_s).toObject()
                            .value(u"lookups"_s).toInt();
    ASSERT_TRUE(waitUntil([&] {
        return control->command(u"stats"_s).value(u"stats"_s).toObject().value(u"entry"_s).toObject()
                   .value(u"lookups"_s).toInt() >= lookups + 2;
    }, 30000));
    ASSERT_TRUE(chat) << "the conversation closed on a dropped connection";
    EXPECT_EQ(presentedChat(w), chat.data());
    EXPECT_EQ(inputOf(chat)->text(), draft);

    // Back: logged in again, the message of the gap shows, the draft stays.
    ASSERT_TRUE(control->ok(u"server start"_s));
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 30000));
    EXPECT_TRUE(host->last(u"socketServerConnected"_s).flag);
    ASSERT_TRUE(waitUntil([&] { return chat && rowWithText(chat, u"断线期间的消息"_s); }, 15000));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->shownTitle(), u"李四"_s);
    EXPECT_EQ(presentedChat(w), chat.data());
    EXPECT_EQ(inputOf(chat)->text(), draft);
}

// The host's own end of the session still closes the conversation, and the
// embedded pages forget the user: no peer's name, no last message, no notice.
TEST_F(SessionScreensTest, LogoutLeavesNoTraceOfTheUserInTheEmbeddedPages)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QJsonObject hello = chatFrom(u"qev1002"_s, u"qev1001"_s, u"登出前的消息"_s);
    const QJsonObject notice = chatFrom(u"qev1002"_s, u"qev1001"_s, u"登出前的通知"_s, {}, u"noticeSchool"_s);
    control->deliver(u"qev1001"_s, hello);
    control->deliver(u"qev1001"_s, notice);
    ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return session(6) != nullptr; }));

    // Placed by the host in its own screen: the list above, the notices below.
    HostWindow &w = openWindow();
    QWidget *page = ZantoSDKAPI::getMessagePageView(w.screen, u"消息"_s, 5, u"1"_s, 300);
    QWidget *notices = ZantoSDKAPI::getMessagePageView(w.screen, u"通知"_s, 6, u"2"_s, 300);
    ASSERT_TRUE(page && notices);
    page->setParent(w.screen->view());
    page->setGeometry(0, 0, w.screen->view()->width(), 300);
    page->show();
    notices->setParent(w.screen->view());
    notices->setGeometry(0, 320, w.screen->view()->width(), 300);
    notices->show();
    ASSERT_TRUE(waitUntil([&] { return shownTexts(notices).join(u" "_s).contains(u"登出前的通知"_s); }))
        << shownTexts(notices).join(u" | "_s).toStdString();
    ASSERT_TRUE(waitUntil([&] { return shownTexts(page).contains(u"登出前的消息"_s); }))
        << shownTexts(page).join(u" | "_s).toStdString();
    const QString peerName = row(singleChatId(u"qev1002"_s))->chatTitle;
    ASSERT_TRUE(shownTexts(page).contains(peerName));
    QPointer<ZantoChatViewController> chat = openChat(w);
    ASSERT_TRUE(chat);

    ZantoSDKAPI::logoutFromSocketServer();
    EXPECT_TRUE(waitUntil([&] { return !chat || !presentedChat(w); })) << "the conversation closes";
    const auto noTrace = [&] {
        const QStringList shown = shownTexts(page);
        return !shown.contains(peerName) && !shown.contains(u"登出前的消息"_s);
    };
    EXPECT_TRUE(waitUntil(noTrace)) << shownTexts(page).join(u" | "_s).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !shownTexts(notices).join(u" "_s).contains(u"登出前的通知"_s); }))
        << shownTexts(notices).join(u" | "_s).toStdString();
    // A refresh by the host brings nothing of the user back.
    ASSERT_EQ(ZantoSDKAPI::refreshMessagePageView(w.screen, 5), page);
    QCoreApplication::processEvents();
    EXPECT_TRUE(noTrace()) << shownTexts(page).join(u" | "_s).toStdString();
    // Nothing of the user was lost: the next login shows it again.
    host->login(u"qev1001"_s, u"张三"_s);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 20000));
    ZantoSDKAPI::refreshMessagePageView(w.screen, 5);
    EXPECT_TRUE(waitUntil([&] { return shownTexts(page).contains(u"登出前的消息"_s); }));
}

// Logout closes every screen of the user, however it was opened: nothing of
// theirs is presented any more, a documented popViewController finds nothing
// to go back to, no conversation screen (or its input box) lives on, and the
// host hears exitSDKSuccess once per presented stack that closed. Another
// user's login brings none of it back.
TEST_F(SessionScreensTest, LogoutClosesEveryScreenOfTheUser)
{
    struct Case
    {
        const char *name;
        std::function<void(HostWindow &)> open;
        int presentedStacks; // what the host hears as exitSDKSuccess
        // The log files opened above the conversation, in its navigation.
        bool logsAbove = false;
    };
    const QList<Case> cases{
        {"a conversation presented over the host",
         [](HostWindow &w) {
             ZantoSDKAPI::gotoSingleChatPageToQevUserId(w.screen, u"qev1002"_s, u"李四"_s, QString());
         },
         1},
        {"a conversation with the log files opened above it",
         [](HostWindow &w) {
             ZantoSDKAPI::gotoSingleChatPageToQevUserId(w.screen, u"qev1002"_s, u"李四"_s, QString());
         },
         1, true},
        {"a conversation pushed onto the host's navigation",
         [](HostWindow &w) {
             ZantoSDKAPI::gotoSingleChatPageMapType(w.screen, u"1"_s, u"app1002"_s, u"李四"_s, QString());
         },
         0},
        {"the whole list with a conversation over it",
         [](HostWindow &w) {
             ZantoSDKAPI::gotoMessagePage(w.screen, u"消息"_s, 5, u"1"_s);
             ASSERT_TRUE(waitUntil([&] { return w.screen->presentedViewController() != nullptr; }));
             ZantoSDKAPI::gotoSingleChatPageToQevUserId(w.screen, u"qev1002"_s, u"李四"_s, QString());
         },
         1},
    };
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostWindow &w = openWindow();
        c.open(w);
        QPointer<ZantoChatViewController> chat;
        ASSERT_TRUE(waitUntil([&] {
            chat = findChat(w);
            return chat && chat->appearanceState() == ViewController::AppearanceState::Appeared;
        }));
        type(chat, u"登出前没写完的话"_s);
        if (::testing::Test::HasFatalFailure())
            return;
        if (c.logsAbove) {
            ZantoSDKAPI::gotoLogPage(w.screen);
            ASSERT_TRUE(waitUntil([&] { return chat->appearanceState() == ViewController::AppearanceState::Disappeared; }));
        }
        const int exits = host->count(u"exitSDKSuccess"_s);

        ZantoSDKAPI::logoutFromSocketServer();
        EXPECT_EQ(w.screen->presentedViewController(), nullptr) << "a page of the user is still presented";
        EXPECT_EQ(w.nav->viewControllers(), QList<ViewController *>{w.screen}) << "a page of the user is still pushed";
        EXPECT_FALSE(ZantoSDKAPI::popViewController(w.screen)) << "something of the user is one step back";
        EXPECT_TRUE(waitUntil([&] { return !chat; })) << "the conversation screen lives on";
        EXPECT_EQ(host->count(u"exitSDKSuccess"_s), exits + c.presentedStacks);

        // Another user logs in: still nothing of the first one.
        const int connected = host->count(u"socketServerConnected"_s);
        host->login(u"qev1003"_s, u"王五"_s);
        ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, connected + 1, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.screen->presentedViewController(), nullptr);
        EXPECT_FALSE(ZantoSDKAPI::popViewController(w.screen));
        EXPECT_EQ(host->count(u"exitSDKSuccess"_s), exits + c.presentedStacks);

        // Back as the first user for the next case.
        ZantoSDKAPI::logoutFromSocketServer();
        host->login(u"qev1001"_s, u"张三"_s);
        ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, connected + 2, 20000));
    }
}

// While the host embeds the list, every received message is one change of
// the list's content and the host hears it once, with the conversation open
// or not. The user's own sends are no unread change: the session's count
// and last message follow what is received, so no unread report carries
// the user's own text.
TEST_F(SessionScreensTest, TheHostHearsOneContentChangePerMessageAndNoUnreadReportForItsOwnSend)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    HostWindow &w = openWindow();
    QWidget *page = ZantoSDKAPI::getMessagePageView(w.screen, u"消息"_s, 5, u"1"_s, 300);
    ASSERT_TRUE(page);
    page->setParent(w.screen->view());
    page->setGeometry(0, 0, w.screen->view()->width(), 300);
    page->show();
    const auto contentChanges = [&](const QString &code) {
        int n = 0;
        for (const ExampleHost::Event &e : host->eventsNamed(u"messageContentChangeCallback"_s))
            n += e.message == code;
        return n;
    };
    // A notice channel's message: everything the host was to hear before
    // it has come once its own change arrives.
    int notices = 0;
    const auto settle = [&] {
        control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"通知"_s, {}, u"noticeSchool"_s));
        ++notices;
        return waitUntil([&] { return contentChanges(u"6"_s) >= notices; }, 15000);
    };
    ASSERT_TRUE(settle());

    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "with the conversation open" : "with the list alone");
        if (open)
            ASSERT_TRUE(openChat(w));
        const int before = contentChanges(u"5"_s);
        for (const QString &text : {u"第一条"_s, u"第二条"_s}) {
            control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, text));
            ASSERT_TRUE(waitUntil([&] { return host->last(u"messageNumChangeCallback"_s).text.endsWith(text); }));
        }
        ASSERT_TRUE(settle());
        EXPECT_EQ(contentChanges(u"5"_s), before + 2);
    }

    ZantoChatViewController *chat = presentedChat(w);
    ASSERT_TRUE(chat);
    send(chat, u"我自己发的"_s);
    ASSERT_TRUE(waitUntil([&] { return rowWithText(chat, u"我自己发的"_s) && rowWithText(chat, u"我自己发的"_s)->status == 1; },
                          15000));
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"之后的回答"_s));
    ASSERT_TRUE(waitUntil([&] { return host->last(u"messageNumChangeCallback"_s).text.endsWith(u"之后的回答"_s); }));
    for (const ExampleHost::Event &r : host->eventsNamed(u"messageNumChangeCallback"_s))
        EXPECT_FALSE(r.text.contains(u"我自己发的"_s)) << r.text.toStdString();
}

// Two windows show the same conversation: a message sent from either shows
// in both, once, and its status follows in both.
TEST_F(SessionScreensTest, TwoScreensOfOneConversationBothShowWhatEitherSent)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    HostWindow &left = openWindow();
    HostWindow &right = openWindow();
    ZantoChatViewController *first = openChat(left);
    ZantoChatViewController *second = openChat(right);
    ASSERT_TRUE(first && second && first != second);

    send(first, u"从第一个窗口发出"_s);
    ASSERT_TRUE(rowWithText(first, u"从第一个窗口发出"_s));
    ASSERT_TRUE(waitUntil([&] { return rowWithText(second, u"从第一个窗口发出"_s) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        return rowWithText(first, u"从第一个窗口发出"_s)->status == 1
            && rowWithText(second, u"从第一个窗口发出"_s)->status == 1;
    }, 15000));

    send(second, u"从第二个窗口发出"_s);
    ASSERT_TRUE(waitUntil([&] { return rowWithText(first, u"从第二个窗口发出"_s) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return rowWithText(first, u"从第二个窗口发出"_s)->status == 1; }, 15000));
    for (ZantoChatViewController *chat : {first, second}) {
        EXPECT_EQ(rowsWithText(chat, u"从第一个窗口发出"_s), 1);
        EXPECT_EQ(rowsWithText(chat, u"从第二个窗口发出"_s), 1);
    }
}

// With the conversation open, a send and the peer's answers: the host hears
// each change of the session once, and never an empty report with a 1970
// time.
TEST_F(SessionScreensTest, TheHostHearsEachChangeOnceAndNeverAnEmptyReport)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    HostWindow &w = openWindow();
    ZantoChatViewController *chat = openChat(w);
    ASSERT_TRUE(chat);

    send(chat, u"第一句"_s);
    ASSERT_TRUE(waitUntil([&] { return rowWithText(chat, u"第一句"_s) && rowWithText(chat, u"第一句"_s)->status == 1; },
                          15000));
    for (const QString &text : {u"回答一"_s, u"回答二"_s}) {
        control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, text));
        ASSERT_TRUE(waitUntil([&] { return rowWithText(chat, text) != nullptr; }, 15000));
    }
    // The second answer's report came after every report of the first.
    const auto reportsText = [&] {
        QStringList out;
        for (const ExampleHost::Event &r : host->eventsNamed(u"messageNumChangeCallback"_s))
            out.append(u"%1/%2/%3/%4"_s.arg(r.message).arg(r.number).arg(r.text).arg(r.time.toMSecsSinceEpoch()));
        return out.join(u" | "_s).toStdString();
    };
    // (A session's last message is "sender:text".)
    ASSERT_TRUE(waitUntil([&] { return host->last(u"messageNumChangeCallback"_s).text.endsWith(u"回答二"_s); }))
        << reportsText();

    const QList<ExampleHost::Event> reports = host->eventsNamed(u"messageNumChangeCallback"_s);
    for (qsizetype i = 0; i < reports.size(); ++i) {
        const ExampleHost::Event &r = reports.at(i);
        SCOPED_TRACE(i);
        EXPECT_FALSE(r.text.isEmpty() && r.time.isValid() && r.time.toMSecsSinceEpoch() <= 0)
            << "an empty report at 1970";
        if (i > 0) {
            const ExampleHost::Event &p = reports.at(i - 1);
            EXPECT_FALSE(p.message == r.message && p.number == r.number && p.text == r.text && p.time == r.time)
                << "the same report twice: " << r.text.toStdString() << " " << r.number;
        }
    }
    int answerTwo = 0;
    for (const ExampleHost::Event &r : reports)
        answerTwo += r.text.endsWith(u"回答二"_s);
    EXPECT_GE(answerTwo, 1);
}

// The callbacks the guide lists as coming inside the page calls: opening a
// conversation with unread messages reads them, so the host hears the
// session's new count (and, while it embeds the list, the list's change)
// before the call returns (a change in the turn that told another is told
// with it). popViewController at a stack's first page
// closes it with exitSDKSuccess once the stack has slid down, after the call
// returned; a window deleted with the stack in it sends none.
TEST_F(SessionScreensTest, SomeCallbacksComeInsideThePageCalls)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    HostWindow &w = openWindow();
    QWidget *page = ZantoSDKAPI::getMessagePageView(w.screen, u"消息"_s, 5, u"1"_s, 300);
    ASSERT_TRUE(page);
    page->setParent(w.screen->view());
    page->setGeometry(0, 0, w.screen->view()->width(), 300);
    page->show();
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"未读的一条"_s));
    ASSERT_TRUE(waitUntil([&] {
        return host->last(u"messageNumChangeCallback"_s).text.endsWith(u"未读的一条"_s)
               && host->last(u"messageNumChangeCallback"_s).number == 1
               && host->count(u"messageContentChangeCallback"_s) > 0;
    }));
    // The changes of one turn of the event loop are told once: the turn that
    // told the message's ends first.
    QCoreApplication::processEvents();
    const int unreadReports = host->count(u"messageNumChangeCallback"_s);
    const int contentReports = host->count(u"messageContentChangeCallback"_s);

    ZantoSDKAPI::gotoSingleChatPageToQevUserId(w.screen, u"qev1002"_s, u"李四"_s, QString());
    EXPECT_EQ(host->count(u"messageNumChangeCallback"_s), unreadReports + 1);
    EXPECT_EQ(host->last(u"messageNumChangeCallback"_s).number, 0);
    EXPECT_EQ(host->count(u"messageContentChangeCallback"_s), contentReports + 1);

    ASSERT_TRUE(waitUntil([&] {
        ZantoChatViewController *chat = presentedChat(w);
        return chat && chat->appearanceState() == ViewController::AppearanceState::Appeared;
    }));
    ASSERT_TRUE(ZantoSDKAPI::popViewController(w.screen));
    EXPECT_EQ(host->count(u"exitSDKSuccess"_s), 0) << "before the slide";
    ASSERT_TRUE(host->waitFor(u"exitSDKSuccess"_s));
    EXPECT_EQ(w.screen->presentedViewController(), nullptr);

    // A host that deletes its window (as at its quit) with a conversation
    // presented hears no exitSDKSuccess.
    QPointer<ZantoChatViewController> chat = openChat(w);
    ASSERT_TRUE(chat);
    windows.clear();
    ASSERT_TRUE(waitUntil([&] { return !chat; }));
    EXPECT_EQ(host->count(u"exitSDKSuccess"_s), 1);
}
