// The list while messages arrive through the whole engine (login, socket,
// intake) from the local platform.
#include "IntegrationSupport.h"

#include "Routes/ZantoPageRouter.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

class ChatListLiveTest : public SessionIntegrationTest
{
};

QStringList titles(const ZantoChatListViewController *list)
{
    QStringList out;
    for (const ZantoChatListCellDataPtr &cell : list->resultList())
        out << cell->data->chatTitle;
    return out;
}

} // namespace

TEST_F(ChatListLiveTest, AReceivedMessageUpdatesItsRowAndOrder)
{
    ZantoPageRouter::install();
    ASSERT_TRUE(loginAs(u"qev1001"_s));

    ZantoPlatform::Window window;
    auto *list = ViewController::make<ZantoChatListViewController>().release();
    list->setSessionTitle(u"消息"_s);
    list->setSessionType(5);
    window.setRootViewController(new ZantoPlatform::NavigationController(list));
    window.makeKeyAndVisible();
    ASSERT_TRUE(list->resultList().isEmpty());

    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"第一条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 1; }, 10000));
    control->deliver(u"qev1001"_s, chatFrom(u"qev1003"_s, u"qev1001"_s, u"第二条"_s));
    ASSERT_TRUE(waitUntil([list] { return list->resultList().size() == 2; }, 10000));
    const QString newest = list->resultList().first()->data->lastMsg;
    EXPECT_TRUE(newest.contains(u"第二条"_s)) << newest.toStdString();

    // The older conversation gets a new message: its row updates and moves up.
    const QString older = titles(list).last();
    control->deliver(u"qev1001"_s, chatFrom(u"qev1002"_s, u"qev1001"_s, u"第三条"_s));
    ASSERT_TRUE(waitUntil(
        [list] { return list->resultList().first()->data->lastMsg.contains(u"第三条"_s); }, 10000));
    EXPECT_EQ(titles(list).first(), older);
    EXPECT_EQ(list->resultList().first()->data->newMsgNum, 2);
    EXPECT_EQ(list->totalNewMsgNum(), 3);
}
