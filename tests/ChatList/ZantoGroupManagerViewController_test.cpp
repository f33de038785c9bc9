// The group administration menu: its entries by the user's rights (as the
// local platform grants them to the owner and to an administrator), the
// member screen each entry opens, and closing on a rights change.
#include "ChatListTestSupport.h"

#include "ChatList/Groups/ZantoGroupAuthChange.h"
#include "ChatList/Groups/ZantoGroupManagerViewController.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoPromptView.h"

#include "ChatList/Members/ZantoChatMemberViewController.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

const QString kGroup = u"g2001"_s; // qev1001 owns it, qev1002 administers it

// Builds rights for a member who may chat, so that only the three menu rights vary between cases;
// canGroupChat stays true so the last test can turn it off alone and show that the menu ignores
// it.
ZantoGroupAuthConfig rights(bool manager, bool chatAllow, bool transfer)
{
    ZantoGroupAuthConfig auth;
    auth.isGroupMember = true;
    auth.canGroupChat = true;
    auth.enableGroupManager = manager;
    auth.enableGroupChatAllow = chatAllow;
    auth.enableGroupTransfer = transfer;
    return auth;
}

class ZantoGroupManagerTest : public ChatListTestCase
{
protected:
    // The local platform must start before its HTTP base is read; if it fails, ASSERT_TRUE aborts
    // the test. The provider lambda hands out a pointer to m_config, so HTTP requests use this
    // fixture's domain for as long as the fixture lives.
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        ASSERT_TRUE(m_platform.start());
        m_config.qevOpenAPIDomain = m_platform.httpBase();
        ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([this] { return &m_config; });
    }

    // Group id and rights are set before the push, so the first layout already sees them.
    // release() hands ownership to the navigation stack, and the raw pointer stays usable only
    // while the controller is on it. Waiting for the transition to end lets each geometry check
    // run on a settled layout.
    ZantoGroupManagerViewController *openManager(const ZantoGroupAuthConfig &auth)
    {
        auto manager = ViewController::make<ZantoGroupManagerViewController>();
        manager->setGroupId(kGroup);
        manager->setGroupAuthConfig(auth);
        ZantoGroupManagerViewController *raw = manager.get();
        hostNav->pushViewController(manager.release(), false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
        return raw;
    }

    // The user's rights as the platform reports them.
    std::optional<ZantoGroupAuthConfig> platformRights()
    {
        // Asks through the app's own request helper and blocks for up to 10000 ms. If the callback
        // delivers no map, the result is nullopt and callers ASSERT on it.
        std::optional<QVariantMap> answer;
        bool done = false;
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupAuthConfig(
            kGroup, [&](const std::optional<QVariantMap> &r) {
                answer = r;
                done = true;
            });
        waitUntil([&] { return done; }, 10000);
        if (!answer)
            return std::nullopt;
        return ZantoGroupAuthConfig::fromRights(*answer);
    }

    bool platformMutesAll()
    {
        // Queries the platform directly, bypassing the app, always as user qev1001. A missing data
        // or groupForbiddenState field reads as false.
        QNetworkRequest request(QUrl(m_platform.httpBase() + u"/msg/getGroupForbiddenState.htm"_s));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        const QJsonObject body{{u"groupId"_s, kGroup}, {u"userId"_s, u"qev1001"_s}};
        QNetworkReply *reply = m_manager.post(request, QJsonDocument(body).toJson());
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer.value(u"data"_s).toObject().value(u"groupForbiddenState"_s).toBool();
    }

    static void tap(QWidget *widget)
    {
        // Clicks at the widget's centre, so the tap lands inside the entry or switch whatever its
        // size.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
    }

    ZantoChatMemberViewController *topMemberScreen() const
    {
        // qobject_cast yields null when the top controller is not a member screen, so callers can
        // ASSERT_NE on the result.
        return qobject_cast<ZantoChatMemberViewController *>(hostNav->viewControllers().last());
    }

    LocalPlatform m_platform;
    ZantoParamConfig m_config;
    QNetworkAccessManager m_manager;
};

TEST_F(ZantoGroupManagerTest, EntriesFollowTheRights)
{
    struct Case
    {
        const char *label;
        ZantoGroupAuthConfig auth;
        // Entries are 49 high. The expected numbers add up as follows: all three gives 49 + 10 gap
        // + 49 + 49 + 10 bottom = 167; mute and transfer gives 49 + 49 + 10 = 108; administrators
        // only gives 49 + 10 + 10 = 69; nothing gives the bottom 10 alone.
        QList<std::pair<qint64, int>> entries; // tag, y
        // Where a separator is expected it sits one pixel above entry 103: 107 = 108 - 1 and 48 =
        // 49 - 1.
        int separatorY;                         // -1: none
        double contentHeight;
    };
    const Case cases[] = {
        {"all three", rights(true, true, true), {{101, 0}, {102, 59}, {103, 108}}, 107, 167},
        {"mute and transfer", rights(false, true, true), {{102, 0}, {103, 49}}, 48, 108},
        {"administrators only", rights(true, false, false), {{101, 0}}, -1, 69},
        {"nothing", rights(false, false, false), {}, -1, 10},
    };
    // Each tag's entry must contain a QLabel with exactly this text.
    const QHash<qint64, QString> titles{{101, u"群管理员"_s}, {102, u"设置群内禁言"_s}, {103, u"转让群主"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ZantoGroupManagerViewController *manager = openManager(c.auth);
        EXPECT_EQ(manager->title(), u"群管理"_s);
        // All three tags are checked in every case, so an entry the case leaves out must also be
        // absent on screen; the ASSERT compares presence, not just values.
        for (qint64 tag : {101, 102, 103}) {
            const auto shown = std::find_if(c.entries.begin(), c.entries.end(),
                                            [tag](const auto &e) { return e.first == tag; });
            QWidget *entry = manager->entryView(tag);
            ASSERT_EQ(entry != nullptr, shown != c.entries.end()) << tag;
            if (!entry)
                continue;
            // An entry spans the full width of the content view at its expected y.
            EXPECT_EQ(entry->geometry(), QRect(0, shown->second, manager->contentView()->width(), 49));
            const auto labels = entry->findChildren<QLabel *>();
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                    [&](QLabel *l) { return l->text() == titles.value(tag); }));
        }
        QWidget *separator = manager->contentView()->findChild<QWidget *>(u"separator"_s);
        // A separator must exist only when the case gives a y of 0 or more, and it is inset 15
        // from the left.
        ASSERT_EQ(separator != nullptr, c.separatorY >= 0);
        if (separator) {
            EXPECT_EQ(separator->x(), 15);
            EXPECT_EQ(separator->y(), c.separatorY);
        }
        EXPECT_DOUBLE_EQ(manager->groupScrollView()->contentSize().height(), c.contentHeight);
        // Popping after each case makes the next case open a fresh controller with its own rights.
        hostNav->popViewController(false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

// Opened at a phone's or a desktop's width, or resized while open, every
// entry spans the window with its arrow at the right margin.
TEST_F(ZantoGroupManagerTest, EntriesFollowTheWindowWidth)
{
    struct Case
    {
        int openWidth;
        QList<int> resizes;
    };
    // The last case opens at 375 and then grows to 1000 and shrinks to 320, so relayout is checked
    // in both directions.
    const Case cases[] = {{320, {}}, {375, {}}, {1000, {}}, {375, {1000, 320}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.openWidth);
        // The window is resized before the push, so the controller loads at that width rather than
        // adapting to it later.
        window->resize(c.openWidth, 667);
        QCoreApplication::processEvents();
        ZantoGroupManagerViewController *manager = openManager(rights(true, true, true));
        QList<int> widths{c.openWidth};
        widths << c.resizes;
        for (int w : std::as_const(widths)) {
            SCOPED_TRACE(w);
            window->resize(w, 667);
            // Waits for the view to reach the new width, then runs pending events so the entries'
            // layout can follow.
            ASSERT_TRUE(waitUntil([manager, w] { return manager->view()->width() == w; }));
            QCoreApplication::processEvents();
            for (qint64 tag : {101, 102, 103}) {
                QWidget *entry = manager->entryView(tag);
                ASSERT_TRUE(entry);
                // The entry's rectangle in window coordinates must be as wide as the window.
                EXPECT_EQ(QRect(entry->mapTo(window.get(), QPoint()), entry->size()).width(), w) << tag;
                QWidget *arrow = entry->findChild<QWidget *>(u"arrow"_s);
                ASSERT_TRUE(arrow);
                // The arrow's right edge must sit 15 short of the window's right edge.
                EXPECT_EQ(arrow->mapTo(window.get(), QPoint(arrow->width(), 0)).x(), w - 15) << tag;
            }
            QWidget *separator = manager->contentView()->findChild<QWidget *>(u"separator"_s);
            ASSERT_TRUE(separator);
            // The separator starts inset but must run to the window's right edge.
            EXPECT_EQ(separator->mapTo(window.get(), QPoint(separator->width(), 0)).x(), w);
        }
        hostNav->popViewController(false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

TEST_F(ZantoGroupManagerTest, OwnersEntriesOpenTheMemberScreenInTheirModes)
{
    // Rights come from the platform rather than from rights(), so the default user must hold all
    // three for the ASSERT below to pass.
    const std::optional<ZantoGroupAuthConfig> auth = platformRights();
    ASSERT_TRUE(auth);
    ASSERT_TRUE(auth->enableGroupManager && auth->enableGroupChatAllow && auth->enableGroupTransfer);
    ZantoGroupManagerViewController *manager = openManager(*auth);

    struct Case
    {
        qint64 tag;
        qint64 fromType;
        qint64 mode;
        bool onlySelected;
    };
    // Each entry maps to the member screen's fromType, its buttonTag mode and whether it lists
    // only selected users; for example, tag 102 opens fromType 2 in mode 103 showing only selected
    // users.
    const Case cases[] = {{101, 1, 101, false}, {102, 2, 103, true}, {103, 3, 104, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        tap(manager->entryView(c.tag));
        waitUntil([this] { return !hostNav->isTransitioning(); });
        ZantoChatMemberViewController *members = topMemberScreen();
        ASSERT_NE(members, nullptr);
        EXPECT_EQ(members->fromType(), c.fromType);
        EXPECT_EQ(members->groupId(), kGroup);
        EXPECT_FALSE(members->isSelectUser());
        EXPECT_EQ(members->onlyShowSelecteUser(), c.onlySelected);
        EXPECT_EQ(members->buttonTag(), c.mode);
        hostNav->popViewController(false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

TEST_F(ZantoGroupManagerTest, OwnerAndAdministratorMuteTheWholeGroupFromTheMenu)
{
    struct Case
    {
        QString user;
        bool owner;
        bool mutedBefore;
    };
    // The owner mutes the group; the administrator finds it muted and lifts it.
    const Case cases[] = {{u"qev1001"_s, true, false}, {u"qev1002"_s, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        ZantoRuntimeState::setQevUserId(c.user);
        // The group's stored rights are cleared before querying as the new user.
        ZantoConfigUtil::clearGroupAuth(kGroup);
        const std::optional<ZantoGroupAuthConfig> auth = platformRights();
        ASSERT_TRUE(auth);
        // An administrator may mute, but neither appoint administrators nor hand the group over.
        EXPECT_TRUE(auth->enableGroupChatAllow);
        EXPECT_EQ(auth->enableGroupManager, c.owner);
        EXPECT_EQ(auth->enableGroupTransfer, c.owner);
        ZantoGroupManagerViewController *manager = openManager(*auth);
        ASSERT_NE(manager->entryView(102), nullptr);
        // For the owner, entry 102 sits below the administrators entry and its 10 gap (49 + 10 =
        // 59); for the administrator it is the first entry.
        EXPECT_EQ(manager->entryView(102)->y(), c.owner ? 59 : 0);

        tap(manager->entryView(102));
        waitUntil([this] { return !hostNav->isTransitioning(); });
        ZantoChatMemberViewController *members = topMemberScreen();
        ASSERT_NE(members, nullptr);
        // Tapping only after the switch exists, is enabled and shows the expected prior state
        // ensures the screen has loaded the platform's current mute state first.
        ASSERT_TRUE(waitUntil(
            [&] {
                return members->allowSwitchView() && members->allowSwitchView()->isEnabled()
                    && members->allowSwitchView()->isOn() == c.mutedBefore;
            },
            10000));
        tap(members->allowSwitchView());
        // Success is judged by the platform's state, not the switch's look.
        EXPECT_TRUE(waitUntil([&] { return platformMutesAll() == !c.mutedBefore; }, 10000));
        // Popping to host removes both the member screen and the menu before the next user's case.
        hostNav->popToViewController(host, false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

TEST_F(ZantoGroupManagerTest, ClosesWhenOneOfItsRightsChanges)
{
    const ZantoGroupAuthConfig all = rights(true, true, true);
    ZantoGroupManagerViewController *manager = openManager(all);
    auto post = [](const QString &group, const ZantoGroupAuthConfig &auth) {
        ZantoCommonUtil::postNotificationName(
            ZantoGroupAuthChange::notificationName(),
            QVariantMap{{u"groupId"_s, group}, {u"groupAuth"_s, QVariant::fromValue(auth)}});
    };
    ZantoGroupAuthConfig muted = all;
    muted.canGroupChat = false;
    // None of the three notifications that follow may close the menu: the first changes only
    // canGroupChat, the second concerns another group, and the third carries no groupAuth at all.
    post(kGroup, muted);                    // not one of the menu's rights
    post(u"g2002"_s, rights(false, false, false)); // another group
    ZantoCommonUtil::postNotificationName(ZantoGroupAuthChange::notificationName(), QVariantMap{{u"groupId"_s, kGroup}});
    ASSERT_TRUE(hostNav->viewControllers().contains(manager));

    // A member screen opened from the menu goes with it.
    tap(manager->entryView(103));
    waitUntil([this] { return !hostNav->isTransitioning(); });
    ASSERT_NE(topMemberScreen(), nullptr);
    // Turning off transfer alone must close the menu together with the member screen on top of it,
    // leaving host on top.
    post(kGroup, rights(true, true, false));
    EXPECT_TRUE(waitUntil([this] { return hostNav->viewControllers().last() == host; }));
}

} // namespace
