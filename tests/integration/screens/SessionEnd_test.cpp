// Where a session begins and ends, as a host and its user meet it: calls
// before their step are refused with their codes; the end of a session
// (logout, another user, a kick-out) closes the windows opened for the user
// and leaves no row of theirs in the list; a whole list presented beside
// the embedded one keeps the host hearing of changes.
#include "HostWindow.h"
#include "IntegrationSupport.h"

#include "Chat/Input/ChatSelectionView.h"
#include "Chat/Input/ZantoInputBoxView.h"
#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListMessageView.h"
#include "ChatList/ZantoChatListTableViewCell.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/UIKit/BadgeView.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Routes/ZantoPageRouter.h"
#include "Widgets/ZantoAvatarView.h"

#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

class SessionEndTest : public SessionIntegrationTest
{
protected:
    void SetUp() override
    {
        SessionIntegrationTest::SetUp();
        ZantoPageRouter::install();
    }

    void TearDown() override
    {
        w.reset();
        SessionIntegrationTest::TearDown();
    }

    // The conversation the host screen presents on top, if any.
    ZantoChatViewController *presentedChat() const
    {
        auto *nav = qobject_cast<ZantoPlatform::NavigationController *>(w->screen->presentedViewController());
        return nav ? qobject_cast<ZantoChatViewController *>(nav->topViewController()) : nullptr;
    }

    // A user's click through the window, as the platform delivers it (a
    // window-modal dialog blocks it).
    static void clickThroughWindow(QWidget *widget)
    {
        QWidget *top = widget->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(top, widget->rect().center()));
    }

    static QFileDialog *openFileDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // What a conversation-list row holds, shown or pooled.
    static QStringList heldBy(const ZantoChatListTableViewCell *cell)
    {
        return {cell->titleLabel()->text(),  cell->atLabel()->text(),          cell->timeLabel()->text(),
                cell->messageView()->text(), cell->badgeView()->badgeValue(),   cell->avatarView()->nameText(),
                cell->avatarView()->imageUrl(), cell->avatarView()->titleLabel()->text(), cell->accessibleName()};
    }

    std::unique_ptr<HostWindow> w = std::make_unique<HostWindow>();
};

} // namespace

// Before initSDKSuccess a page call that needs the platform is refused with
// the mapping's code (202), opens nothing, and nothing it asked for shows up
// after the login; a logout that never connected tells of no closed
// connection. After the start-up and the login the same call opens a
// conversation the user can write in.
TEST_F(SessionEndTest, CallsBeforeTheirStepAreRefusedWithTheirCode)
{
    ASSERT_TRUE(startPlatform());
    // A host that listens before it initialises (the notifier would do too).
    ZantoSocketServer::sharedSocketServer()->setDelegate(host.get());
    struct Case
    {
        const char *name;
        std::function<void()> call;
    };
    ViewController *screen = w->screen;
    const QList<Case> cases{
        {"gotoSingleChatPageToAppUserId",
         [screen] { ZantoSDKAPI::gotoSingleChatPageToAppUserId(screen, u"app1002"_s, u"李四"_s, QString()); }},
        {"gotoSingleChatPageToQevUserId",
         [screen] { ZantoSDKAPI::gotoSingleChatPageToQevUserId(screen, u"qev1002"_s, u"李四"_s, QString()); }},
        {"gotoSingleChatPageMapType",
         [screen] { ZantoSDKAPI::gotoSingleChatPageMapType(screen, u"1"_s, u"app1002"_s, u"李四"_s, QString()); }},
        {"gotoGroupChatPageAppGroupId",
         [screen] { ZantoSDKAPI::gotoGroupChatPageAppGroupId(screen, u"g1"_s, 1, u"群"_s, QString()); }},
        {"gotoGroupChatPageQevGroupId",
         [screen] { ZantoSDKAPI::gotoGroupChatPageQevGroupId(screen, u"qg1"_s, u"群"_s, QString()); }},
        {"gotoGroupChatPageMapType",
         [screen] { ZantoSDKAPI::gotoGroupChatPageMapType(screen, u"1"_s, u"g1"_s, 1, u"群"_s, QString()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->clear();
        c.call();
        ASSERT_TRUE(host->waitFor(u"sdkError"_s));
        EXPECT_EQ(host->last(u"sdkError"_s).number, int(ZantoSDKErrorCode::MappingNotInitialised));
        EXPECT_EQ(host->last(u"sdkError"_s).message, u"请在初始化成功之后执行"_s);
        EXPECT_EQ(host->count(u"sdkError"_s), 1);
        EXPECT_EQ(w->screen->presentedViewController(), nullptr);
        EXPECT_EQ(w->nav->viewControllers(), QList<ViewController *>{w->screen});
    }
    host->clear();
    ZantoSDKAPI::logoutFromSocketServer();
    EXPECT_EQ(host->count(u"socketServerDisconnected"_s), 0) << "nothing was connected";

    ASSERT_TRUE(loginAs(u"qev1001"_s));
    EXPECT_EQ(w->screen->presentedViewController(), nullptr) << "a refused call opened something later";
    ZantoSDKAPI::gotoSingleChatPageToQevUserId(w->screen, u"qev1002"_s, u"李四"_s, QString());
    ASSERT_TRUE(waitUntil([&] { return presentedChat() != nullptr; }));
    ZantoChatViewController *chat = presentedChat();
    EXPECT_TRUE(waitUntil([&] { return chat->inputBoxView() && chat->inputBoxView()->isVisible(); }, 10000));
}

// The file dialog opened from the user's conversation is window-modal over
// the host's window. However the session ends, it closes unanswered, and
// the host's window takes the next click.
TEST_F(SessionEndTest, APickerOpenedInTheConversationClosesWithTheSession)
{
    auto *hostButton = new QPushButton(u"主机按钮"_s, w->screen->view());
    hostButton->setGeometry(20, 200, 160, 40);
    hostButton->show();
    int hostClicks = 0;
    QObject::connect(hostButton, &QPushButton::clicked, hostButton, [&] { ++hostClicks; });

    std::unique_ptr<RawPeer> otherDevice;
    struct Case
    {
        const char *name;
        std::function<void()> end;
    };
    const QList<Case> cases{
        {"the host logs out", [] { ZantoSDKAPI::logoutFromSocketServer(); }},
        {"another user logs in", [this] { host->login(u"qev1003"_s, u"王五"_s); }},
        {"the account is taken over elsewhere",
         [&] {
             otherDevice = std::make_unique<RawPeer>();
             otherDevice->setAutoAck(false);
             ASSERT_EQ(otherDevice->login(platform.messagePort(), u"qev1001"_s, u"anotherdevice"_s), 0);
             ASSERT_TRUE(host->waitFor(u"socketServerDisconnected"_s));
             ASSERT_TRUE(host->last(u"socketServerDisconnected"_s).flag);
         }},
    };
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZantoSDKAPI::gotoSingleChatPageToQevUserId(w->screen, u"qev1002"_s, u"李四"_s, QString());
        QPointer<ZantoChatViewController> chat;
        ASSERT_TRUE(waitUntil([&] {
            chat = presentedChat();
            return chat && chat->appearanceState() == ViewController::AppearanceState::Appeared && chat->inputBoxView()
                   && chat->inputBoxView()->isVisible();
        }, 10000));
        w->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->window.get()));

        // "+", then "文件", as the user clicks them.
        ZantoInputBoxView *box = chat->inputBoxView();
        clickThroughWindow(box->insertButton());
        ASSERT_TRUE(waitUntil([box] { return box->chatSelectionView() && box->chatSelectionView()->isVisible(); }));
        ChatSelectionView *panel = box->chatSelectionView();
        const qsizetype doc = panel->itemTags().indexOf(ChatSelectionView::TagDoc);
        ASSERT_GE(doc, 0);
        clickThroughWindow(panel->items().at(doc));
        ASSERT_TRUE(waitUntil([] { return openFileDialog() != nullptr; }));
        QPointer<QFileDialog> dialog = openFileDialog();
        ASSERT_EQ(dialog->windowModality(), Qt::WindowModal);
        // While it is up, the host's window takes no click.
        clickThroughWindow(hostButton);
        ASSERT_EQ(hostClicks, 0);

        c.end();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(waitUntil([] { return openFileDialog() == nullptr; })) << "the picker outlived the session";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return !chat; })) << "the conversation outlived the session";
        clickThroughWindow(hostButton);
        EXPECT_EQ(hostClicks, 1) << "the host's window takes no click";
        hostClicks = 0;

        // Back as the user for the next way.
        if (otherDevice) {
            otherDevice->close();
            ASSERT_TRUE(waitUntil([&] { return control->sessions().isEmpty(); }));
        }
        const int connected = host->count(u"socketServerConnected"_s);
        host->login(u"qev1001"_s, u"张三"_s);
        ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, connected + 1, 20000));
        ASSERT_TRUE(host->last(u"socketServerConnected"_s).flag);
    }
}

// After a logout no row of the list holds anything of the user: neither
// the rows on screen nor those the list let go of into its pool, also while
// the next user is logged in.
TEST_F(SessionEndTest, NoRowOfTheListKeepsTheUserAfterTheSession)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QStringList texts{u"甲的第一条消息"_s, u"甲的第二条消息"_s};
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, texts.at(0)));
    control->deliver(u"qev1001"_s, chatFrom(u"qev1003"_s, u"qev1001"_s, texts.at(1)));
    ASSERT_TRUE(waitUntil([&] { return control->undelivered(u"qev1001"_s) == 0; }, 10000));

    QWidget *page = ZantoSDKAPI::getMessagePageView(w->screen, u"消息"_s, 5, u"1"_s, 400);
    ASSERT_TRUE(page);
    page->setParent(w->screen->view());
    page->setGeometry(0, 0, w->screen->view()->width(), 400);
    page->show();
    const auto rows = [page] { return page->findChildren<ZantoChatListTableViewCell *>(); };
    const auto showing = [&](const QString &text) {
        for (const ZantoChatListTableViewCell *cell : rows()) {
            if (cell->isVisible() && cell->messageView()->text().contains(text))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return showing(texts.at(0)) && showing(texts.at(1)); }));
    QStringList marks = texts;
    for (const QString &peer : {u"qev1002"_s, u"qev1003"_s})
        marks.append(row(singleChatId(peer))->chatTitle);

    const auto keptOfTheUser = [&] {
        QStringList kept;
        for (const ZantoChatListTableViewCell *cell : rows()) {
            if (cell->cellData() && cell->cellData()->data)
                kept.append(u"row data of "_s + cell->cellData()->data->chatId);
            for (const QString &held : heldBy(cell)) {
                for (const QString &mark : std::as_const(marks)) {
                    if (!mark.isEmpty() && held.contains(mark))
                        kept.append(held);
                }
            }
        }
        return kept;
    };
    ZantoSDKAPI::logoutFromSocketServer();
    ASSERT_TRUE(waitUntil([&] { return !showing(texts.at(0)) && !showing(texts.at(1)); }));
    EXPECT_GE(rows().size(), 2) << "the rows went to the pool";
    EXPECT_EQ(keptOfTheUser(), QStringList());

    host->login(u"qev1003"_s, u"王五"_s);
    ASSERT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 20000));
    ZantoSDKAPI::refreshMessagePageView(w->screen, 5);
    QCoreApplication::processEvents();
    EXPECT_EQ(keptOfTheUser(), QStringList());
}

// A host that embeds the conversation list and presents the whole list once
// keeps hearing of every change of the list's content: the presented list
// and the embedded one live side by side, before and after it closes.
TEST_F(SessionEndTest, AnEmbeddingHostHearsOfChangesAfterPresentingTheWholeList)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    QWidget *page = ZantoSDKAPI::getMessagePageView(w->screen, u"消息"_s, 5, u"1"_s, 300);
    ASSERT_TRUE(page);
    page->setParent(w->screen->view());
    page->setGeometry(0, 0, w->screen->view()->width(), 300);
    page->show();
    const auto listChanges = [&] {
        int n = 0;
        for (const ExampleHost::Event &e : host->eventsNamed(u"messageContentChangeCallback"_s))
            n += e.message == u"5"_s;
        return n;
    };
    int sent = 0;
    const auto aMessageIsHeardOf = [&] {
        const int before = listChanges();
        control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"第%1条"_s.arg(++sent)));
        return waitUntil([&] { return listChanges() > before; }, 15000);
    };
    ASSERT_TRUE(aMessageIsHeardOf());

    ZantoSDKAPI::gotoMessagePage(w->screen, u"消息"_s, 5, u"1"_s);
    ASSERT_TRUE(waitUntil([&] { return w->screen->presentedViewController() != nullptr; }));
    EXPECT_TRUE(aMessageIsHeardOf()) << "while the whole list is presented";
    EXPECT_EQ(ZantoSDKAPI::refreshMessagePageView(w->screen, 5), page);

    ASSERT_TRUE(ZantoSDKAPI::popViewController(w->screen));
    ASSERT_TRUE(waitUntil([&] { return w->screen->presentedViewController() == nullptr; }));
    EXPECT_TRUE(aMessageIsHeardOf()) << "after the whole list closed";
    EXPECT_EQ(ZantoSDKAPI::refreshMessagePageView(w->screen, 5), page);
}
