/*
 * Runs the settings screen against a local platform that is started once per process from a JSON
 * seed and then shared by every case, so groups that one case quits or dismisses stay changed for
 * later cases. SetUp points the HTTP layer at that platform and adds three observers that append
 * chat, list and session notifications to public lists for the cases to inspect. The helpers push
 * a configured screen onto the host navigation and wait for it to settle, ask the platform for the
 * user's rights, and read back the request log that the platform keeps for each path. TearDown
 * removes the observers, and it restores the socket server's inited flag only when
 * loginWithoutSocket changed it.
 */
#pragma once

// The settings screen's test fixture: a local platform of its own with the
// groups below, the host's action recorder, and helpers to open a group's or
// a peer's settings and read what the screen shows.
#include "ChatListTestSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "Messages/Text/ZantoTextView.h"
#include "ChatList/Groups/ZantoChatNameChangeViewController.h"
#include "ChatList/Groups/ZantoTextField.h"
#include "ChatList/Groups/ZantoGroupManagerViewController.h"
#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "ChatList/Settings/ZantoChatSettingViewController.h"
#include "ChatList/Settings/ZantoMemberView.h"
#include "ChatList/ZantoChatListViewController.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoCustomConfig.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Core/ZantoValueCoerce.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Pages/ZantoChatHistoryViewController.h"
#include "Pages/ZantoLogsViewController.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/CollectionViewCell.h"
#include "Platform/UIKit/Switch.h"
#include "Widgets/ZantoProgressHUD.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontMetricsF>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;
using Tag = ZantoChatSettingViewController::Tag;

namespace {

// Group l1's name and notice. In the layout cases this name is also the nickname of the one-to-one
// peer, and the elision case expects both texts to be cut at the end of their rows.
const QString kLongName = u"演示群，李四会在周五下午三点带大家过一遍发布流程"_s;
const QString kLongNotice = u"周五下午三点在三楼会议室过一遍新版本的发布流程，请提前看完文档"_s;

// Groups of the platform (qev1001 is the user of every case):
//   s1 owned by qev1001 with qev1002 (administrator) and qev1003;
//   s2 owned by qev1002 with qev1001 as a member;
//   q1, q2 quit by qev1001 (a member); d1 dismissed by qev1001 (the owner);
//   r1 renamed by qev1001 (the owner); big: 20 members, owned by qev1001;
//   m1 (members removed) and t1 (handed over), owned by qev1001 with qev1002
//   and qev1003; l1 with a name and a notice longer than their rows, owned
//   by qev1001.
QByteArray seedJson()
{
    // Three users. Index i gives qevUserId qev(1001+i) and appUserId app(1001+i), so qev1001 maps
    // to app1001, which is the id the host actions expect for the user.
    QJsonArray users;
    const char *names[] = {"张三", "李四", "王五"};
    for (int i = 0; i < 3; ++i) {
        users.append(QJsonObject{{u"qevUserId"_s, u"qev%1"_s.arg(1001 + i)},
                                 {u"appUserId"_s, u"app%1"_s.arg(1001 + i)},
                                 {u"nickName"_s, QString::fromUtf8(names[i])},
                                 {u"headIcon"_s, u""_s},
                                 {u"pinyin"_s, u"p%1"_s.arg(i)}});
    }
    QJsonArray groups;
    QJsonArray members;
    // Each group's apGroupId is "ap-" plus its id, and its apGroupType is 3. For example, group
    // big gets "ap-big", which the add-member host action must carry.
    const auto group = [&](const QString &id, const QString &name, const QString &brief, const QString &owner) {
        groups.append(QJsonObject{{u"id"_s, id},           {u"name"_s, name},          {u"icon"_s, u""_s},
                                  {u"brief"_s, brief},     {u"creatorId"_s, owner},    {u"groupType"_s, 1},
                                  {u"topTime"_s, 0},       {u"isDeleted"_s, false},    {u"apGroupId"_s, u"ap-"_s + id},
                                  {u"apGroupType"_s, 3},   {u"mapType"_s, u"1"_s}});
    };
    // roleId and roleType take the same value, matching the roles table below: 1 is owner, 2 is
    // administrator and 3 is member. creationTime is a fixed base plus the number of members
    // already appended, so each member's time is distinct and follows seed order.
    const auto add = [&](const QString &gid, const QString &uid, int role) {
        members.append(QJsonObject{{u"groupId"_s, gid},
                                   {u"userId"_s, uid},
                                   {u"roleId"_s, role},
                                   {u"roleType"_s, role},
                                   {u"userTag"_s, u""_s},
                                   {u"creationTime"_s, 1700000000000LL + members.size()}});
    };
    group(u"s1"_s, u"研发群"_s, u"研发讨论"_s, u"qev1001"_s);
    add(u"s1"_s, u"qev1001"_s, 1);
    add(u"s1"_s, u"qev1002"_s, 2);
    add(u"s1"_s, u"qev1003"_s, 3);
    group(u"s2"_s, u"全员群"_s, u""_s, u"qev1002"_s);
    add(u"s2"_s, u"qev1002"_s, 1);
    add(u"s2"_s, u"qev1001"_s, 3);
    for (const QString &gid : {u"q1"_s, u"q2"_s}) {
        group(gid, u"退出群"_s + gid, u""_s, u"qev1002"_s);
        add(gid, u"qev1002"_s, 1);
        add(gid, u"qev1001"_s, 3);
    }
    group(u"d1"_s, u"解散群"_s, u""_s, u"qev1001"_s);
    add(u"d1"_s, u"qev1001"_s, 1);
    add(u"d1"_s, u"qev1003"_s, 3);
    group(u"r1"_s, u"改名群"_s, u""_s, u"qev1001"_s);
    add(u"r1"_s, u"qev1001"_s, 1);
    add(u"r1"_s, u"qev1003"_s, 3);
    for (const QString &gid : {u"m1"_s, u"t1"_s}) {
        group(gid, u"成员群"_s + gid, u""_s, u"qev1001"_s);
        add(gid, u"qev1001"_s, 1);
        add(gid, u"qev1002"_s, 3);
        add(gid, u"qev1003"_s, 3);
    }
    group(u"l1"_s, kLongName, kLongNotice, u"qev1001"_s);
    add(u"l1"_s, u"qev1001"_s, 1);
    group(u"big"_s, u"大群"_s, u""_s, u"qev1001"_s);
    add(u"big"_s, u"qev1001"_s, 1);
    // Adds ids qev5000 to qev5018, which makes 20 members together with the owner. None of these
    // ids has a user record.
    for (int i = 0; i < 19; ++i)
        add(u"big"_s, u"qev%1"_s.arg(5000 + i), 3);
    QJsonArray roles{QJsonObject{{u"roleId"_s, 1}, {u"roleType"_s, 1}, {u"name"_s, u"群主"_s}},
                     QJsonObject{{u"roleId"_s, 2}, {u"roleType"_s, 2}, {u"name"_s, u"管理员"_s}},
                     QJsonObject{{u"roleId"_s, 3}, {u"roleType"_s, 3}, {u"name"_s, u"成员"_s}}};
    return QJsonDocument(QJsonObject{{u"users"_s, users},
                                     {u"groups"_s, groups},
                                     {u"members"_s, members},
                                     {u"roles"_s, roles}})
        .toJson();
}

// Stores each host action in call order. The cases read first(), so they rely on the list being
// empty before the action under test.
class HostActions : public RecordingDelegate
{
public:
    QList<std::pair<qint64, QVariantMap>> actions;
    void innerActionClick(qint64 actionType, const QVariantMap &actionPrama) override
    {
        actions.append({actionType, actionPrama});
    }
};

class ZantoChatSettingTest : public ChatListTestCase
{
protected:
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        // The delegate is set before any screen opens, so that host actions from the first tap are
        // recorded.
        ZantoSocketServer::sharedSocketServer()->setDelegate(&hostActions);
        // Both objects are static, so the seed file and the running platform outlive each case.
        // Only the first SetUp writes the seed and starts the platform; later cases reuse it with
        // whatever state earlier cases left behind.
        static QTemporaryDir seedDir;
        static LocalPlatform own;
        if (!own.isRunning()) {
            QFile seed(seedDir.filePath(u"settings-seed.json"_s));
            ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
            seed.write(seedJson());
            seed.close();
            own.setSeedFile(seed.fileName());
            ASSERT_TRUE(own.start());
        }
        m_platform = &own;
        // The provider returns this fixture's config. It is set again in each SetUp, so it always
        // points at the current fixture.
        m_config.qevOpenAPIDomain = own.httpBase();
        ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([this] { return &m_config; });
        // The tokens are kept so that TearDown can remove exactly these observers.
        m_observers << ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoChatChangedNotification, nullptr,
            [this](const ZantoPlatform::Notification &n) { chatChanged.append(n.object.toMap()); });
        m_observers << ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoChatListChangedNotification, nullptr,
            [this](const ZantoPlatform::Notification &n) { listChanged.append(n.object); });
        m_observers << ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoIndexSessionChangedNotification, nullptr,
            [this](const ZantoPlatform::Notification &n) { sessionPosts.append(n.object.toString()); });
    }

    void TearDown() override
    {
        for (auto token : std::as_const(m_observers))
            ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(token);
        // m_wasInited stays empty unless loginWithoutSocket ran, so other cases leave the flag
        // untouched.
        if (m_wasInited)
            ZantoSocketServer::sharedSocketServer()->setInited(*m_wasInited);
        ChatListTestCase::TearDown();
    }

    // The user's rights in the group, as the platform reports them.
    ZantoGroupAuthConfig rightsOf(const QString &groupId)
    {
        // Blocks on the asynchronous request for up to 10 seconds. If there is no answer, the
        // expectations fail and fromRights receives an empty map.
        std::optional<QVariantMap> got;
        bool done = false;
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupAuthConfig(
            groupId, [&](const std::optional<QVariantMap> &rights) {
                got = rights;
                done = true;
            });
        EXPECT_TRUE(waitUntil([&] { return done; }, 10000));
        EXPECT_TRUE(got.has_value());
        return ZantoGroupAuthConfig::fromRights(got.value_or(QVariantMap()));
    }

    // The push is not animated. The wait's result is ignored, so a transition that never ends goes
    // unreported here.
    void push(ViewController *screen)
    {
        hostNav->pushViewController(screen, false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }

    // The settings of a group, loaded (name and member count shown).
    ZantoChatSettingViewController *openGroup(const QString &groupId, const ZantoGroupAuthConfig &auth,
                                              bool waitForMembers = true)
    {
        auto *screen = ViewController::make<ZantoChatSettingViewController>().release();
        screen->setTagCode(u"groupChat"_s);
        screen->setIsGroup(true);
        screen->setGroupId(groupId);
        screen->setGroupAuthConfig(auth);
        screen->setChatId(ZantoChatListDataMng::getChatListId(kMe, 0, groupId));
        push(screen);
        // Returns only once the group item exists and the content has been built at least twice.
        EXPECT_TRUE(waitUntil([screen] { return screen->groupItem() && screen->buildCount() >= 2; }, 10000));
        // Cases that pass false go on without waiting for the member strip to fill.
        if (waitForMembers)
            EXPECT_TRUE(waitUntil([screen] { return !screen->memberView()->shownItems().isEmpty(); }, 10000));
        return screen;
    }

    // Does not wait beyond the push, so it also works for peers the platform does not know.
    ZantoChatSettingViewController *openSingle(const QString &peer, const QString &name)
    {
        auto *screen = ViewController::make<ZantoChatSettingViewController>().release();
        screen->setTagCode(u"qevSingleChat"_s);
        screen->setToQevUserId(peer);
        screen->setToQevUserNickname(name);
        screen->setChatId(ZantoChatListDataMng::getChatListId(kMe, 0, peer, 0));
        push(screen);
        return screen;
    }

    // Reads the platform's log of the requests made to one path. The path is appended to the query
    // without encoding, which holds for the plain paths used here.
    QJsonArray requests(const QString &path)
    {
        static QNetworkAccessManager manager;
        QNetworkReply *reply =
            manager.get(QNetworkRequest(QUrl(m_platform->httpBase() + u"/test/requests?path="_s + path)));
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonArray out = QJsonDocument::fromJson(reply->readAll()).array();
        reply->deleteLater();
        return out;
    }
    QJsonObject lastBody(const QString &path)
    {
        const QJsonArray all = requests(path);
        if (all.isEmpty())
            return {};
        // Each logged body is itself a JSON string and is parsed a second time. With no request
        // logged, the result is an empty object.
        return QJsonDocument::fromJson(all.last().toObject().value(u"body"_s).toString().toUtf8()).object();
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        // Only HUDs still registered on their parent are counted. Empty label or detail texts are
        // removed afterwards.
        for (ZantoProgressHUD *hud : window->findChildren<ZantoProgressHUD *>()) {
            if (!ZantoProgressHUD::allHUDsForView(hud->parentWidget()).contains(hud))
                continue;
            texts << hud->labelText() << hud->detailsLabelText();
        }
        texts.removeAll(QString());
        return texts;
    }

    ViewController *top() const { return hostNav->topViewController(); }

    // Taps the row of `memberId` in a member screen.
    static bool tapMember(ZantoChatMemberViewController *screen, const QString &memberId)
    {
        // Searches each index section for the member, scrolls the row into view, then calls
        // didSelectRow directly. Returns false if the member is not listed.
        const QStringList keys = screen->indexTitles();
        for (int s = 0; s < keys.size(); ++s) {
            const ZantoGroupMemberCellDataList rows = screen->rowsOf(keys.at(s));
            for (int r = 0; r < rows.size(); ++r) {
                if (rows.at(r)->memberId() != memberId)
                    continue;
                ZantoPlatform::TableView *table = screen->chatMemberTableView();
                table->scrollToRow(ZantoPlatform::IndexPath{s, r}, ZantoPlatform::TableView::ScrollPosition::Middle,
                                   false);
                screen->didSelectRow(table, ZantoPlatform::IndexPath{s, r});
                return true;
            }
        }
        return false;
    }

    // Logged in without a socket: member operations carry the own nickname.
    void loginWithoutSocket()
    {
        ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
        // Records the server's previous inited state for TearDown before forcing it on. The 50 ms
        // wait always runs to its end, because its predicate is never true.
        m_wasInited = server->inited();
        server->setInited(true);
        server->loginToSocketServer(kMe, u"张三"_s, QString(), false, false);
        waitUntil([] { return false; }, 50); // the login's own requests
    }

    static ZantoPlatform::AlertController *lastAlert()
    {
        // The most recently shown alert, or nullptr if none is visible.
        const QList<ZantoPlatform::AlertController *> alerts = ZantoPlatform::AlertController::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }

    // Public, so that cases can read them directly. A null QVariant in listChanged stands for a
    // plain list change.
    HostActions hostActions;
    QList<QVariantMap> chatChanged;
    QVariantList listChanged;
    QStringList sessionPosts;

private:
    LocalPlatform *m_platform = nullptr;
    ZantoParamConfig m_config;
    std::optional<bool> m_wasInited;
    QList<ZantoPlatform::NotificationCenter::Token> m_observers;
};

} // namespace
