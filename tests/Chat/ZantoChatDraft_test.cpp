// The draft of a conversation as a user meets it: typed with the keyboard,
// kept when the user leaves and after a restart, shown in the list row as
// "[草稿]" with its text, and gone once it is sent.
#include "ChatScreenFixture.h"
#include "IntegrationSupport.h"
#include "PlatformUI/UiTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "ChatList/ZantoChatListTableViewCell.h"
#include "ChatList/ZantoChatListMessageView.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatDraftDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Messages/Text/ZantoTextView.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/TableView.h"
#include "Routes/ZantoPageRouter.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

class ChatDraftTest : public ChatFixture::ChatScreenFixture
{
protected:
    ZantoChatListViewController *showList()
    {
        openHost();
        auto *list = ViewController::make<ZantoChatListViewController>().release();
        list->setSessionTitle(u"消息"_s);
        list->setSessionType(5);
        hostNav->pushViewController(list, false);
        QCoreApplication::processEvents();
        return list;
    }

    static ZantoChatListTableViewCell *rowView(ZantoChatListViewController *list, const QString &chatId)
    {
        for (qsizetype i = 0; i < list->resultList().size(); ++i) {
            if (list->resultList().at(i)->data->chatId == chatId)
                return qobject_cast<ZantoChatListTableViewCell *>(
                    list->chatListTableView()->cellForRow({0, int(i)}));
        }
        return nullptr;
    }

    // The row of the conversation tapped: its screen, once it shows.
    ZantoChatViewController *openFromList(ZantoChatListViewController *list, const QString &chatId)
    {
        ZantoChatListTableViewCell *row = nullptr;
        if (!waitUntil([&] { return (row = rowView(list, chatId)) != nullptr; }, 10000))
            return nullptr;
        UiTest::tapAt(row);
        ZantoChatViewController *chat = nullptr;
        waitUntil([&] { return (chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController())); },
                  5000);
        // Slid in: it is where a click lands.
        waitUntil([&] { return !hostNav->isTransitioning(); }, 5000);
        return chat;
    }

    // Typed as a user types: a click into the box, then keys.
    static void type(ZantoChatViewController *chat, const QString &text)
    {
        ZantoTextView *box = chat->inputBoxView()->msgTextView();
        QWidget *top = box->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          box->mapTo(top, box->rect().center()));
        QCoreApplication::processEvents();
        QTest::keyClick(box, Qt::Key_End);
        // One key event per character, with its text (what an input method
        // hands a field for Chinese).
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCoreApplication::processEvents();
    }

    void back(ZantoChatViewController *chat)
    {
        ZantoPlatform::BarButtonItem *item = chat->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(item && item->customView());
        UiTest::tapAt(item->customView());
        waitUntil([&] { return !hostNav->isTransitioning(); }, 5000);
    }

    static QString storedDraft(const QString &chatId)
    {
        const std::optional<ZantoChatDraft> draft =
            ZantoChatDraftDataMng::sharedChatDraftDataMng()->getDraft(ZantoRuntimeState::qevUserId(), chatId);
        return draft ? draft->draft : QString();
    }
};

} // namespace

TEST_F(ChatDraftTest, ADraftStaysThroughLeavingAndARestartShowsInTheListAndGoesWhenSent)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"在吗"_s));
    const QString chatId = singleChatId(u"qev1002"_s);
    ASSERT_TRUE(waitUntil([&] { return row(chatId) != nullptr; }, 10000));

    ZantoChatListViewController *list = showList();
    ZantoChatViewController *chat = openFromList(list, chatId);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->isVisible(); }, 10000));
    type(chat, u"明天见 ok"_s);
    ASSERT_EQ(chat->inputBoxView()->msgTextView()->plainText(), u"明天见 ok"_s);

    // Leaving keeps it; the list row shows it in place of the last message.
    back(chat);
    ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() == list; }, 5000));
    EXPECT_EQ(storedDraft(chatId), u"明天见 ok"_s);
    ZantoChatListTableViewCell *listRow = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        listRow = rowView(list, chatId);
        return listRow && listRow->atLabel()->isVisibleTo(listRow) && listRow->atLabel()->text() == u"[草稿]"_s;
    }, 5000));
    EXPECT_EQ(listRow->messageView()->text(), u"明天见 ok"_s);

    // Back in: the box holds it.
    chat = openFromList(list, chatId);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->inputBoxView()->msgTextView()->plainText(), u"明天见 ok"_s);

    // More typed, and the process gone without leaving the screen: what was
    // typed before the pause is kept.
    type(chat, u"，带上文件"_s);
    ASSERT_TRUE(waitUntil([&] { return storedDraft(chatId) == u"明天见 ok，带上文件"_s; }, 5000));
    window.reset();
    QCoreApplication::processEvents();
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
    list = showList();
    ASSERT_TRUE(waitUntil([&] {
        ZantoChatListTableViewCell *r = rowView(list, chatId);
        return r && r->messageView()->text() == u"明天见 ok，带上文件"_s;
    }, 5000));
    chat = openFromList(list, chatId);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->isVisible(); }, 10000));
    EXPECT_EQ(chat->inputBoxView()->msgTextView()->plainText(), u"明天见 ok，带上文件"_s);

    // Sent with the Return key: the draft goes with it.
    type(chat, QString());
    QTest::keyClick(chat->inputBoxView()->msgTextView(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->msgTextView()->plainText().isEmpty(); }, 5000));
    EXPECT_TRUE(storedDraft(chatId).isEmpty());
    back(chat);
    ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() == list; }, 5000));
    ASSERT_TRUE(waitUntil([&] {
        ZantoChatListTableViewCell *r = rowView(list, chatId);
        return r && r->messageView()->text().contains(u"带上文件"_s) && !r->atLabel()->isVisibleTo(r);
    }, 5000));
    EXPECT_TRUE(storedDraft(chatId).isEmpty());

    // Cleared by hand: nothing kept either.
    chat = openFromList(list, chatId);
    ASSERT_TRUE(chat);
    type(chat, u"半句"_s);
    back(chat);
    ASSERT_TRUE(waitUntil([&] { return storedDraft(chatId) == u"半句"_s; }, 5000));
    chat = openFromList(list, chatId);
    ASSERT_TRUE(chat);
    type(chat, QString());
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(chat->inputBoxView()->msgTextView(), Qt::Key_Backspace);
    back(chat);
    ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() == list; }, 5000));
    EXPECT_TRUE(storedDraft(chatId).isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        ZantoChatListTableViewCell *r = rowView(list, chatId);
        return r && !r->atLabel()->isVisibleTo(r);
    }, 5000));
}

// A conversation the list has no row for (opened by the host, never written
// in) gets one once a draft is kept: the list shows "[草稿]" and the draft,
// and the row opens the conversation with it.
TEST_F(ChatDraftTest, ADraftInAConversationWithoutAListRowShowsInTheList)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    struct Case
    {
        QString tagCode;
        QString peerOrGroup;
        QString title;
    };
    const Case cases[] = {
        {u"qevSingleChat"_s, u"qev1005"_s, u"赵六"_s},
        {u"groupChat"_s, u"g2001"_s, u"研发群"_s},
    };
    ZantoChatListViewController *list = showList();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tagCode.toStdString());
        ZantoChatViewController *chat = push(c.tagCode, c.peerOrGroup, c.title);
        const QString chatId = chat->chatId();
        ASSERT_EQ(row(chatId), nullptr);
        ASSERT_TRUE(waitUntil([&] { return chat->inputBoxView()->isVisible() && !hostNav->isTransitioning(); },
                              30000));
        type(chat, u"周五开会"_s);
        back(chat);
        ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() == list; }, 30000));
        EXPECT_EQ(storedDraft(chatId), u"周五开会"_s);
        ZantoChatListTableViewCell *listRow = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                listRow = rowView(list, chatId);
                return listRow && listRow->atLabel()->isVisibleTo(listRow)
                       && listRow->atLabel()->text() == u"[草稿]"_s;
            },
            30000));
        EXPECT_EQ(listRow->messageView()->text(), u"周五开会"_s);
        EXPECT_EQ(row(chatId)->chatTitle, c.title);

        chat = openFromList(list, chatId);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->chatId(), chatId);
        EXPECT_EQ(chat->inputBoxView()->msgTextView()->plainText(), u"周五开会"_s);
        back(chat);
        ASSERT_TRUE(waitUntil([&] { return hostNav->topViewController() == list; }, 30000));
    }
}
