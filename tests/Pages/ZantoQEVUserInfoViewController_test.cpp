/*
 * Checks the profile screen against a platform seeded with two address-book entries for qev1002
 * and an empty history. It covers how the single-chat permission is decided from group members and
 * a role table, the page built from the address book, plain-text tooltips, a failed address-book
 * fetch, and layout under two status-bar heights. It also covers how jumpToQEVUserInfoController
 * either pushes the profile itself or hands it to the host delegate. The delegate records each
 * host request, and TearDown clears the group-member-type override so every test starts from the
 * default.
 */
#include "Pages/PagesPlatformTestSupport.h"
#include "Pages/RenderedToolTip.h"

#include "Messages/Voice/AmrPlayer.h"
#include "Chat/ZantoChatViewController.h"
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/ScrollView.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// Keeps each innerActionClick call's type and parameters, in order, so tests can check what the
// host was asked to show.
class ActionDelegate : public RecordingDelegate
{
public:
    QList<std::pair<qint64, QVariantMap>> actions;
    void innerActionClick(qint64 type, const QVariantMap &prama) override { actions.append({type, prama}); }
};

// Builds one address-book entry with addressType 1. Its ownedBook holds the department, user name
// and tag that the page shows as labels.
QJsonObject book(const QString &id, const QString &type, const QString &name, const QString &dept,
                 const QString &user, const QString &tag)
{
    return {{u"bookId"_s, id},
            {u"addressName"_s, name},
            {u"iconUrl"_s, u""_s},
            {u"addressType"_s, 1},
            {u"addressTypeName"_s, type},
            {u"ownedBook"_s, QJsonObject{{u"displayOrder"_s, 1}, {u"name"_s, dept}, {u"userName"_s, user},
                                         {u"userTag"_s, tag}}}};
}

// A member of g2001 with the given role id; canSingleChat compares these ids against the role
// table.
ZantoGroupMemberDataPtr member(const QString &id, qint64 role)
{
    auto m = std::make_shared<ZantoGroupMemberData>();
    m->groupId = u"g2001"_s;
    m->memberId = id;
    m->memberRoleId = role;
    return m;
}

} // namespace

class ZantoQEVUserInfoTest : public PagesPlatformTestCase
{
protected:
    // Both entries belong to qev1002: b1 has the tag "老师", while b2 has an empty tag.
    static void SetUpTestSuite()
    {
        const QJsonObject books{
            {u"qev1002"_s, QJsonArray{book(u"b1"_s, u"学校"_s, u"第一实验小学"_s, u"教务处"_s, u"李四"_s, u"老师"_s),
                                      book(u"b2"_s, u"班级"_s, u"三年级二班"_s, u"三年级组"_s, u"李四"_s, u""_s)}}};
        startPlatform({{u"addressBooks"_s, books}, {u"history"_s, QJsonArray()}});
    }

    // The socket server's delegate becomes the recorder, so host requests made by jumps land in
    // actions.
    void SetUp() override
    {
        PagesPlatformTestCase::SetUp();
        ZantoSocketServer::sharedSocketServer()->setDelegate(&actions);
    }

    void TearDown() override
    {
        ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(std::nullopt);
        PagesPlatformTestCase::TearDown();
    }

    // Makes a profile that is not yet shown; callers push it with show or a jump, or destroy it
    // themselves. An empty groupId means the profile is opened outside any group.
    static ZantoQEVUserInfoViewController *profile(const QString &groupId, const QString &user)
    {
        auto *p = ViewController::make<ZantoQEVUserInfoViewController>().release();
        p->setGroupId(groupId);
        p->setQevUserId(user);
        p->setName(u"李四"_s);
        p->setHeadIcon(QString());
        return p;
    }

    // Pushes a profile onto the host's navigation and waits for its page
    // and its permission answer.
    ZantoQEVUserInfoViewController *show(ZantoQEVUserInfoViewController *p)
    {
        hostNav->pushViewController(p, false);
        (void)p->view();
        EXPECT_TRUE(waitUntil([p] { return p->isPageBuilt() && p->singleChatAllowed().has_value(); }, 10000));
        return p;
    }

    // Gathers the text of every label under root. Where a label has a tooltip, the rendered
    // tooltip is taken instead of the label text.
    static QStringList labelTexts(QWidget *root)
    {
        QStringList texts;
        for (const QLabel *label : root->findChildren<QLabel *>())
            texts.append(label->toolTip().isEmpty() ? label->text() : renderedToolTip(label->toolTip()));
        return texts;
    }

    // Installed as the socket delegate in SetUp; its list grows only through innerActionClick.
    ActionDelegate actions;
};

TEST_F(ZantoQEVUserInfoTest, TheSingleChatPermission)
{
    // members is nullopt for the failed-fetch case and an empty list for the no-members case.
    // table maps the own role id, as text, to the role ids it may chat with.
    struct Case
    {
        const char *what;
        std::optional<ZantoGroupMemberDataList> members;
        QVariantMap table;
        bool allowed;
        QString reason;
    };
    // In three, kMe has role 1 and qev1003 has role 3, beside an unrelated qev9 with role 9; in
    // four, qev1003 has role 4.
    const ZantoGroupMemberDataList three{member(u"qev9"_s, 9), member(kMe, 1), member(u"qev1003"_s, 3)};
    const ZantoGroupMemberDataList four{member(kMe, 1), member(u"qev1003"_s, 4)};
    // Role 1 may chat with roles 2 and 3. So qev1003 with role 3 is allowed, and with role 4 it is
    // refused.
    const QVariantMap table{{u"1"_s, QVariantList{2, 3}}};
    // The cases follow the order in which the checks can fail: the member list, the own role, the
    // shown user's role, the table, the own role's entry, and finally the listed roles.
    const QList<Case> cases{
        {"fetch failed", std::nullopt, table, false, u"奇怪，未找到群成员"_s},
        {"no members", ZantoGroupMemberDataList(), table, false, u"奇怪，未找到群成员"_s},
        {"own role missing", ZantoGroupMemberDataList{member(u"qev1003"_s, 3)}, table, false,
         u"群成员本人角色数据异常"_s},
        {"shown role missing", ZantoGroupMemberDataList{member(kMe, 1)}, table, false, u"群成员用户角色数据异常"_s},
        {"no role table", three, QVariantMap(), false, u"角色关联信息数据异常"_s},
        {"own role not configured", three, QVariantMap{{u"2"_s, QVariantList{3}}}, false,
         u"未配置本人角色[1]可单聊的角色"_s},
        {"empty list for the own role", three, QVariantMap{{u"1"_s, QVariantList()}}, false,
         u"未配置本人角色[1]可单聊的角色"_s},
        {"role 3 allowed", three, table, true, u"本人角色[1]可和[3]单聊"_s},
        {"role 4 refused", four, table, false, u"本人角色[1]不可和[4]单聊"_s},
    };
    for (const Case &c : cases) {
        ZantoQEVUserInfoViewController *p = profile(u"g2001"_s, u"qev1003"_s);
        p->setSingleChatRoleDict(c.table);
        std::optional<std::pair<bool, QString>> answer;
        // The assertion right after the call shows the callback has already run before
        // canSingleChat returns.
        p->canSingleChat(c.members, [&answer](bool allowed, const QString &reason) { answer = {allowed, reason}; });
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->first, c.allowed) << c.what;
        EXPECT_EQ(answer->second, c.reason) << c.what;
        ViewController::destroy(p);
    }

    // Decided before any member is fetched.
    struct Early
    {
        QString group;
        QString user;
        bool allowed;
        QString reason;
    };
    // Outside a group every user is allowed, kMe included. Inside a group, kMe's own profile is
    // refused before any member lookup.
    for (const Early &e : {Early{QString(), kMe, true, u"非群聊哦"_s}, Early{QString(), u"qev1002"_s, true, u"非群聊哦"_s},
                           Early{u"g2001"_s, kMe, false, u"自己不能互发"_s}}) {
        ZantoQEVUserInfoViewController *p = profile(e.group, e.user);
        std::optional<std::pair<bool, QString>> answer;
        p->canSingleChat([&answer](bool allowed, const QString &reason) { answer = {allowed, reason}; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, e.allowed);
        EXPECT_EQ(answer->second, e.reason);
        ViewController::destroy(p);
    }
    // No request for group members was sent by either loop.
    EXPECT_TRUE(bodies(u"/msg/getGroupMemberInfo.htm"_s).isEmpty());
}

TEST_F(ZantoQEVUserInfoTest, PageFromTheAddressBook)
{
    // With type 1 the jump pushes the profile onto the host's stack itself; the default test below
    // sets type 0 instead.
    ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(1);
    ZantoQEVUserInfoViewController::jumpToQEVUserInfoController(host, profile(QString(), u"qev1002"_s));
    auto *p = qobject_cast<ZantoQEVUserInfoViewController *>(hostNav->topViewController());
    ASSERT_NE(p, nullptr);
    (void)p->view();
    ASSERT_TRUE(waitUntil([p] { return p->chatButton() != nullptr; }, 10000));

    // Exactly one address-book request is sent, pairing the own user with the shown friend.
    const QList<QJsonObject> sent = bodies(u"/addressbook/getFriendAddressbook.htm"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(u"userId"_s).toString(), kMe);
    EXPECT_EQ(sent.first().value(u"friendUserId"_s).toString(), u"qev1002"_s);

    ASSERT_EQ(p->addressArray().size(), 2);
    const ZantoAddressData &first = p->addressArray().first();
    EXPECT_EQ(first.userId, kMe);
    EXPECT_EQ(first.itemId, u"b1"_s);
    EXPECT_EQ(first.itemName, u"第一实验小学"_s);
    EXPECT_EQ(first.displayOrder, 1);
    EXPECT_EQ(first.ownedBook().value(u"name"_s).toString(), u"教务处"_s);
    // 95 + 10 + 2 × 202 = 509: 202 per address entry on top of 105, the same 105 the failed-fetch
    // test gets with no entries.
    EXPECT_DOUBLE_EQ(p->offsetY(), 95 + 10 + 2 * 202);
    EXPECT_DOUBLE_EQ(p->scrollView()->contentSize().height(), 95 + 10 + 2 * 202);
    const QStringList texts = labelTexts(p->scrollView()->contentView());
    // The captions and values of both books must be among the labels, whether shown directly or
    // through a tooltip.
    for (const QString &text : {u"学校"_s, u"第一实验小学"_s, u"部门"_s, u"教务处"_s, u"姓名"_s, u"老师"_s, u"班级"_s})
        EXPECT_TRUE(texts.contains(text)) << qPrintable(text);
    // Outside a group every profile may start a chat.
    EXPECT_EQ(p->chatButton()->title(), u"发消息"_s);
    EXPECT_EQ(p->singleChatReason(), u"非群聊哦"_s);

    // The button puts a single conversation with the user on the stack.
    p->chatButtonClick();
    // Lets the push started by the click take effect before the top of the stack is read.
    QCoreApplication::processEvents();
    auto *chat = qobject_cast<ZantoChatViewController *>(hostNav->topViewController());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->tagCode(), u"qevSingleChat"_s);
    EXPECT_EQ(chat->toQevUserId(), u"qev1002"_s);
    EXPECT_EQ(chat->toNickName(), u"李四"_s);
}

// A peer's name in a tooltip shows as it stands, never as markup.
TEST_F(ZantoQEVUserInfoTest, NameTooltipIsPlainText)
{
    // The name holds markup and an image tag; it must come back unchanged from the rendered
    // tooltip, so it is shown literally.
    const QString name = u"<b>李四</b><img src=\"http://127.0.0.1:9/x.png\">"_s;
    auto *p = profile(QString(), u"qev1002"_s);
    p->setName(name);
    hostNav->pushViewController(p, false);
    (void)p->view();
    ASSERT_TRUE(waitUntil([p] { return p->isPageBuilt(); }, 10000));
    bool found = false;
    for (const QLabel *label : p->view()->findChildren<QLabel *>())
        found = found || (!label->toolTip().isEmpty() && renderedToolTip(label->toolTip()) == name);
    EXPECT_TRUE(found);
}

TEST_F(ZantoQEVUserInfoTest, FailedAddressBookStillBuildsTheHeader)
{
    // The next address-book request fails with this message, which must appear as a toast while
    // the header is still built.
    refuseNext(u"/addressbook/getFriendAddressbook.htm"_s, u"通讯录暂不可用"_s);
    ZantoQEVUserInfoViewController *p = show(profile(QString(), u"qev1003"_s));
    EXPECT_TRUE(p->addressArray().isEmpty());
    // With no entries only the fixed 105 (95 + 10) remains.
    EXPECT_DOUBLE_EQ(p->offsetY(), 105);
    EXPECT_TRUE(labelTexts(p->topView()).contains(u"李四"_s));
    EXPECT_TRUE(shownToasts().contains(u"通讯录暂不可用"_s));
    EXPECT_NE(p->chatButton(), nullptr);
}

TEST_F(ZantoQEVUserInfoTest, InAGroupTheRoleTableDecides)
{
    // The own profile in a group: no button, no member fetch.
    ZantoQEVUserInfoViewController *own = show(profile(u"g2001"_s, kMe));
    // kMe's own profile in a group gets no button and no member fetch.
    EXPECT_EQ(own->chatButton(), nullptr);
    EXPECT_EQ(own->singleChatReason(), u"自己不能互发"_s);

    // qev1003 has role 3 and qev1002 role 2 in the seed; the own role is 1.
    ZantoQEVUserInfoViewController *member3 = profile(u"g2001"_s, u"qev1003"_s);
    // qev1003 has role 3, which is in role 1's list {2, 3}, so the button appears.
    member3->setSingleChatRoleDict(QVariantMap{{u"1"_s, QVariantList{2, 3}}});
    show(member3);
    EXPECT_NE(member3->chatButton(), nullptr);
    EXPECT_EQ(member3->singleChatReason(), u"本人角色[1]可和[3]单聊"_s);

    ZantoQEVUserInfoViewController *member2 = profile(u"g2001"_s, u"qev1002"_s);
    // qev1002 has role 2, which is not in {3}, so no button appears.
    member2->setSingleChatRoleDict(QVariantMap{{u"1"_s, QVariantList{3}}});
    show(member2);
    EXPECT_EQ(member2->chatButton(), nullptr);

    // Without a role table nothing in a group offers the button.
    ZantoQEVUserInfoViewController *plain = show(profile(u"g2001"_s, u"qev1003"_s));
    // This profile got no role table, so the permission check fails on the table.
    EXPECT_EQ(plain->chatButton(), nullptr);
    EXPECT_EQ(plain->singleChatReason(), u"角色关联信息数据异常"_s);
}

TEST_F(ZantoQEVUserInfoTest, ByDefaultTheHostShowsTheProfile)
{
    // With type 0 the jump hands the request to the host and destroys the given profile, which is
    // why the QPointer turns null.
    ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(0);
    QPointer<ZantoQEVUserInfoViewController> single = profile(QString(), u"qev1002"_s);
    ZantoQEVUserInfoViewController::jumpToQEVUserInfoController(host, single);
    EXPECT_TRUE(single.isNull()); // not shown: the host shows its own
    ASSERT_TRUE(waitUntil([this] { return actions.actions.size() == 1; }, 10000));
    // Action 3 carries the shown qev id and the app-side ids of both users.
    EXPECT_EQ(actions.actions.at(0).first, 3);
    EXPECT_EQ(actions.actions.at(0).second,
              (QVariantMap{{u"toQevUserId"_s, u"qev1002"_s}, {u"appUserId"_s, u"app1001"_s},
                           {u"toAppUserId"_s, u"app1002"_s}}));

    // A group profile adds both role ids: 1 for the own user and 3 for qev1003.
    ZantoQEVUserInfoViewController::jumpToQEVUserInfoController(host, profile(u"g2001"_s, u"qev1003"_s));
    ASSERT_TRUE(waitUntil([this] { return actions.actions.size() == 2; }, 10000));
    const QVariantMap grouped = actions.actions.at(1).second;
    EXPECT_EQ(grouped.value(u"toAppUserId"_s).toString(), u"app1003"_s);
    EXPECT_EQ(grouped.value(u"userRoleId"_s).toLongLong(), 1);
    EXPECT_EQ(grouped.value(u"toUserRoleId"_s).toLongLong(), 3);

    // A user outside the group gets no role of their own.
    ZantoQEVUserInfoViewController::jumpToQEVUserInfoController(host, profile(u"g2002"_s, u"qev1003"_s));
    // In g2002 the recorded request carries userRoleId 3 and no toUserRoleId. The stack keeps the
    // host on top throughout.
    ASSERT_TRUE(waitUntil([this] { return actions.actions.size() == 3; }, 10000));
    EXPECT_EQ(actions.actions.at(2).second.value(u"userRoleId"_s).toLongLong(), 3);
    EXPECT_FALSE(actions.actions.at(2).second.contains(u"toUserRoleId"_s));
    EXPECT_EQ(hostNav->topViewController(), host);

    // Without a host delegate nothing happens at all.
    ZantoSocketServer::sharedSocketServer()->setDelegate(nullptr);
    // Clears the recorded requests so the check below only sees what this last jump sends.
    post(u"/test/clearRequests"_s, {});
    // Decided at once: no lookup is started.
    ZantoQEVUserInfoViewController::jumpToQEVUserInfoController(host, profile(QString(), u"qev1002"_s));
    // With no delegate the jump records nothing and starts no user lookup.
    EXPECT_EQ(actions.actions.size(), 3);
    EXPECT_TRUE(bodies(u"/externalUser/getUsers.htm"_s).isEmpty());
    EXPECT_EQ(hostNav->topViewController(), host);
}

TEST_F(ZantoQEVUserInfoTest, AvatarTapOpensTheProfileAndItsChatReturns)
{
    ZantoQEVUserInfoViewController::setAddGroupMemberTypeForTesting(1);
    // A single chat with qev1002 is pushed first, so the profile can be opened from inside it.
    auto *chat = ViewController::make<ZantoChatViewController>().release();
    chat->setTagCode(u"qevSingleChat"_s);
    chat->setToQevUserId(u"qev1002"_s);
    chat->setToNickName(u"李四"_s);
    hostNav->pushViewController(chat, false);
    (void)chat->view();

    auto peer = std::make_shared<ZantoChatMsgData>();
    peer->msgId = u"m1"_s;
    // A message carrying only an id is enough: the profile takes the chat's peer id and name, with
    // no group.
    chat->gotoQEVUserInfo(peer);
    auto *p = qobject_cast<ZantoQEVUserInfoViewController *>(hostNav->topViewController());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->qevUserId(), u"qev1002"_s);
    EXPECT_EQ(p->name(), u"李四"_s);
    EXPECT_TRUE(p->groupId().isEmpty());
    (void)p->view();
    ASSERT_TRUE(waitUntil([p] { return p->chatButton() != nullptr; }, 10000));

    // "发消息" on the peer's profile goes back to the conversation with them.
    p->chatButtonClick();
    // Lets the navigation finish; the click must pop back to the existing chat, leaving host and
    // chat as the only two screens.
    QCoreApplication::processEvents();
    EXPECT_EQ(hostNav->topViewController(), chat);
    EXPECT_EQ(hostNav->viewControllers().size(), 2);
}

TEST_F(ZantoQEVUserInfoTest, TheBottomBarFollowsTheStatusBar)
{
    ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const QSizeF screen = app->mainScreenSize();
    // Below 40 the bottom bar is 55 high, and above it 89. With a 20-point status bar the scroll
    // view is screen height − 64 − 55; with 44 it is screen height − 88 − 89. The button is inset
    // 15 on each side and is 44 high.
    for (const double statusBar : {20.0, 44.0}) {
        ZantoPlatform::ApplicationTesting::setStatusBarHeight(statusBar);
        ZantoQEVUserInfoViewController *p = show(profile(QString(), u"qev1002"_s));
        ASSERT_NE(p->chatButton(), nullptr);
        const double bar = statusBar > 40 ? 89 : 55;
        QWidget *bottom = p->chatButton()->parentWidget();
        EXPECT_DOUBLE_EQ(bottom->height(), bar) << statusBar;
        EXPECT_DOUBLE_EQ(bottom->y(), screen.height() - (statusBar + 44) - bar);
        EXPECT_DOUBLE_EQ(p->scrollView()->height(), screen.height() - (statusBar + 44) - bar);
        EXPECT_EQ(p->chatButton()->x(), 15);
        EXPECT_EQ(p->chatButton()->size(), QSize(int(screen.width()) - 30, 44));
    }
}
