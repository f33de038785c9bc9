/*
 * Drives the member screen from end to end against a local platform server. SetUp writes a seed
 * file with extra users, groups and memberships, starts the server from it, points the HTTP layer
 * at the server, logs in, and subscribes to three notifications whose payloads are collected for
 * the tests. Each test opens a ZantoChatMemberViewController through open or openMode. These
 * configure the screen before it is pushed and wait until its rows arrive. The test then taps rows
 * or buttons, answers alerts, and checks the screen, the roles the server reports, the local
 * member store, the server's request log and the posted notices. Helpers find rows by member id
 * through indexTitles and rowsOf, so tests never depend on section positions. TearDown removes the
 * observers and restores the shared singletons before it stops the server.
 */
#include "ChatListTestSupport.h"

#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "ChatList/Members/ZantoGroupMemberTableViewCell.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoConfigUtil.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Databases/ZantoGroupMemberDataMng.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoProgressHUD.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::ViewController;

namespace {

// The member group of these cases: the user owns it, two administrators
// (listed before and after the owner's letter), nine members with pinyin
// starting with letters, a digit, or unknown to the platform.
const QString kGroup = u"g3001"_s;
// A group in which the user is an ordinary member.
const QString kOtherGroup = u"g2002"_s;
// 120 members, for counts.
const QString kBigGroup = u"g3003"_s;

// The fields are UTF-8 C strings, which writeSeed converts with QString::fromUtf8.
struct SeedUser
{
    const char *id;
    const char *name;
    const char *pinyin;
};

// The pinyin values are chosen to cover several cases: different first letters, a digit start
// ("1hao" falls into "#"), and the numeric-aware order ada, ada2, ada10. qev3004 is left out on
// purpose so that one member has no user record.
const SeedUser kUsers[] = {
    {"qev3001", "赵六", "zhaoliu"}, {"qev3002", "阿大", "ada"},     {"qev3003", "1号", "1hao"},
    {"qev3005", "白七", "baiqi"},   {"qev3006", "陈八", "chenba"},  {"qev3007", "丁九", "dingjiu"},
    {"qev3008", "阿十", "ada10"},   {"qev3009", "阿二", "ada2"},
};

class MemberScreenTest : public ChatListTestCase
{
protected:
    // The seed is written and handed to the platform before start, so the server starts with this
    // data. A failed write stops the test through ASSERT.
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        ASSERT_TRUE(writeSeed());
        m_platform.setSeedFile(m_seedPath);
        ASSERT_TRUE(m_platform.start());
        m_config.qevOpenAPIDomain = m_platform.httpBase();
        // The provider hands out a pointer to the fixture's own m_config, which lives as long as
        // the fixture. It is set before login, so the login's requests also go to the local
        // server.
        ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([this] { return &m_config; });
        // Clears shared request state that another test may have left behind; TearDown clears the
        // forbidden dictionary again.
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->setForbiddenDict({});
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->setQevUserLocalDict(std::nullopt);
        // Logged in without a socket: the requests carry the own nickname.
        ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
        // The socket server is a singleton, so its previous inited flag is saved and restored in
        // TearDown.
        m_wasInited = server->inited();
        server->setInited(true);
        server->loginToSocketServer(kMe, u"张三"_s, QString(), false, false);
        ZantoPlatform::NotificationCenter &center = ZantoPlatform::NotificationCenter::defaultCenter();
        // Each token goes into m_observers. The handlers capture this, so TearDown must remove
        // every token before the fixture is destroyed.
        m_observers << center.addObserver(ZantoChatChangedNotification, nullptr,
                                          [this](const ZantoPlatform::Notification &n) {
                                              chatNotices.append(n.object.toMap());
                                          });
        m_observers << center.addObserver(ZantoGroupMemberChangedNotification, nullptr,
                                          [this](const ZantoPlatform::Notification &n) {
                                              memberChanges.append(n.object.toMap());
                                          });
        m_observers << center.addObserver(ZantoReceiveGroupForbiddenNotification, nullptr,
                                          [this](const ZantoPlatform::Notification &n) {
                                              forbiddenPosts.append(n.object.toMap());
                                          });
        // The predicate is never true, so this is a fixed 50 ms run of the event loop.
        waitUntil([] { return false; }, 50); // the login's own requests
    }

    // Observers are removed first because their handlers refer to this fixture. The server is
    // stopped last, after the base class has torn down its screens.
    void TearDown() override
    {
        for (auto token : std::as_const(m_observers))
            ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(token);
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->setForbiddenDict({});
        ZantoSocketServer::sharedSocketServer()->setInited(m_wasInited);
        ChatListTestCase::TearDown();
        m_platform.stop();
    }

    // Starts from the repository's seed and appends the eight kUsers, plus 120 numbered users for
    // the big group. arg(i, 3, 10, '0') pads i to three digits: i = 7 gives "qev5007", and i = 119
    // gives "qev5119". It returns false if either file cannot be opened.
    bool writeSeed()
    {
        QFile base(QStringLiteral(ZANTO_SOURCE_DIR "/tools/localplatform/seed.json"));
        if (!base.open(QIODevice::ReadOnly))
            return false;
        QJsonObject seed = QJsonDocument::fromJson(base.readAll()).object();
        QJsonArray users = seed.value(u"users"_s).toArray();
        for (const SeedUser &u : kUsers)
            users.append(QJsonObject{{u"qevUserId"_s, QString::fromUtf8(u.id)},
                                     {u"appUserId"_s, u"app"_s + QString::fromUtf8(u.id)},
                                     {u"userType"_s, 1},
                                     {u"nickName"_s, QString::fromUtf8(u.name)},
                                     {u"headIcon"_s, u""_s},
                                     {u"pinyin"_s, QString::fromUtf8(u.pinyin)}});
        for (int i = 0; i < 120; ++i)
            users.append(QJsonObject{{u"qevUserId"_s, u"qev5%1"_s.arg(i, 3, 10, QChar(u'0'))},
                                     {u"appUserId"_s, u""_s},
                                     {u"userType"_s, 1},
                                     {u"nickName"_s, u"成员%1"_s.arg(i)},
                                     {u"headIcon"_s, u""_s},
                                     {u"pinyin"_s, u"chengyuan%1"_s.arg(i)}});
        seed.insert(u"users"_s, users);
        QJsonArray groups = seed.value(u"groups"_s).toArray();
        // Both kGroup and kBigGroup are created with kMe as the creator and with an apGroupId of
        // "ap" plus the id, which the host-action test checks.
        for (const QString &id : {kGroup, kBigGroup})
            groups.append(QJsonObject{{u"id"_s, id},           {u"name"_s, u"成员测试群"_s}, {u"icon"_s, u""_s},
                                      {u"brief"_s, u""_s},     {u"creatorId"_s, kMe},       {u"groupType"_s, 1},
                                      {u"topTime"_s, 0},       {u"isDeleted"_s, false},     {u"apGroupId"_s, u"ap"_s + id},
                                      {u"apGroupType"_s, 1},   {u"mapType"_s, u"1"_s}});
        seed.insert(u"groups"_s, groups);
        QJsonArray members = seed.value(u"members"_s).toArray();
        // t is a fixed start in milliseconds that add increments for each membership, so creation
        // times are distinct and follow the order of the add calls.
        qint64 t = 1700000000000;
        // The same role goes into roleId and roleType, and the tag is empty unless one is given.
        auto add = [&](const QString &gid, const QString &uid, int role, const QString &tag = QString()) {
            members.append(QJsonObject{{u"groupId"_s, gid}, {u"userId"_s, uid},   {u"roleId"_s, role},
                                       {u"roleType"_s, role}, {u"userTag"_s, tag}, {u"creationTime"_s, t++}});
        };
        // kMe has role 1 and qev3001 and qev1002 have role 2. The transfer test confirms that 1 is
        // the owner's role and the appointing test that 2 is an administrator's.
        add(kGroup, u"qev3001"_s, 2);
        add(kGroup, kMe, 1);
        add(kGroup, u"qev1002"_s, 2);
        add(kGroup, u"qev1003"_s, 3);
        add(kGroup, u"qev3002"_s, 3);
        add(kGroup, u"qev3003"_s, 3);
        add(kGroup, u"qev3004"_s, 3); // unknown to the platform's users
        add(kGroup, u"qev3005"_s, 3, u"老师"_s);
        add(kGroup, u"qev3006"_s, 3);
        add(kGroup, u"qev3007"_s, 3);
        add(kGroup, u"qev3008"_s, 3);
        add(kGroup, u"qev3009"_s, 3);
        add(kOtherGroup, u"qev3006"_s, 3);
        add(kBigGroup, kMe, 1);
        // Besides kMe, the big group gets all 120 numbered users, each with role 3, so the confirm
        // counter can go past 99.
        for (int i = 0; i < 120; ++i)
            add(kBigGroup, u"qev5%1"_s.arg(i, 3, 10, QChar(u'0')), 3);
        seed.insert(u"members"_s, members);
        // The seed file is written under the test's data root and overwritten on every SetUp.
        m_seedPath = dataRoot() + u"/members-seed.json"_s;
        QFile out(m_seedPath);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.write(QJsonDocument(seed).toJson());
        return true;
    }

    // The screen pushed onto the host's navigation, once its rows are in.
    ZantoChatMemberViewController *open(const std::function<void(ZantoChatMemberViewController *)> &configure)
    {
        // release() gives up the unique_ptr so the screen is not deleted when open returns.
        auto *screen = ViewController::make<ZantoChatMemberViewController>().release();
        // configure runs before the push, so every setter takes effect before the screen loads its
        // rows.
        configure(screen);
        hostNav->pushViewController(screen, false);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void. A timeout is reported, but the screen is still returned.
        EXPECT_TRUE(waitUntil([screen] { return screen->packageCount() > 0; }, 15000));
        waitUntil([this] { return !hostNav->isTransitioning(); });
        return screen;
    }

    // The user is taken to manage every group except kOtherGroup, where they are an ordinary
    // member.
    ZantoChatMemberViewController *openMode(qint64 fromType, bool pick, const QString &group = kGroup)
    {
        return open([&](ZantoChatMemberViewController *s) {
            s->setFromType(fromType);
            s->setIsSelectUser(pick);
            s->setGroupId(group);
            s->setIsSelfAdmin(group != kOtherGroup);
        });
    }

    // Returns the member ids of the rows in display order, so whole sections can be compared as
    // lists.
    static QStringList ids(const ZantoGroupMemberCellDataList &rows)
    {
        QStringList out;
        for (const auto &row : rows)
            out << row->memberId();
        return out;
    }

    // Taps the row of `memberId` (scrolling it into view first).
    static bool tapMember(ZantoChatMemberViewController *screen, const QString &memberId)
    {
        // Sections are searched in index order and the first match wins. The screen's own
        // didSelectRow is called directly instead of clicking the row, so no on-screen hit test is
        // involved. Returns false if no section holds the id.
        const QStringList keys = screen->indexTitles();
        for (int s = 0; s < keys.size(); ++s) {
            const QStringList rowIds = ids(screen->rowsOf(keys.at(s)));
            const int r = int(rowIds.indexOf(memberId));
            if (r < 0)
                continue;
            ZantoPlatform::TableView *table = screen->chatMemberTableView();
            table->scrollToRow(IndexPath{s, r}, ZantoPlatform::TableView::ScrollPosition::Middle, false);
            screen->didSelectRow(table, IndexPath{s, r});
            return true;
        }
        return false;
    }

    static ZantoGroupMemberTableViewCell *cellOf(ZantoChatMemberViewController *screen, const QString &memberId)
    {
        ZantoPlatform::TableView *table = screen->chatMemberTableView();
        const QStringList keys = screen->indexTitles();
        for (int s = 0; s < keys.size(); ++s) {
            const int r = int(ids(screen->rowsOf(keys.at(s))).indexOf(memberId));
            if (r < 0)
                continue;
            table->scrollToRow(IndexPath{s, r}, ZantoPlatform::TableView::ScrollPosition::Middle, false);
            // The result is null when the id is in no section or the cell is not a member cell.
            return qobject_cast<ZantoGroupMemberTableViewCell *>(table->cellForRow(IndexPath{s, r}));
        }
        return nullptr;
    }

    static QString confirmTitle(ZantoChatMemberViewController *screen)
    {
        // An empty string comes back if the bar item's custom view is not a Button.
        auto *button = qobject_cast<ZantoPlatform::Button *>(screen->barButtonItem()->customView());
        return button ? button->title() : QString();
    }

    // Texts of the toasts shown anywhere.
    static QStringList shownToasts()
    {
        QStringList out;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            for (ZantoProgressHUD *hud : top->findChildren<ZantoProgressHUD *>())
                out << hud->detailsLabelText() << hud->labelText();
        }
        return out;
    }

    static ZantoPlatform::AlertController *openAlert()
    {
        // Returns the last of the visible alerts, or null when none is showing.
        const QList<ZantoPlatform::AlertController *> alerts = ZantoPlatform::AlertController::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }

    QJsonArray platformMembers(const QString &groupId)
    {
        QJsonArray out;
        // Asks the platform itself for the group's members and waits up to 10 s for the callback.
        // An empty list is replaced by a single {"none": true} marker so that the wait ends at
        // once instead of running its full time. The marker has no userId, so callers never match
        // it.
        ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
            u"/msg/getGroupMemberInfo.htm"_s, {{u"groupId"_s, groupId}},
            [&out](bool, const QVariantMap &result) {
                out = QJsonArray::fromVariantList(result.value(u"memberList"_s).toList());
                if (out.isEmpty())
                    out.append(QJsonObject{{u"none"_s, true}});
            });
        waitUntil([&out] { return !out.isEmpty(); }, 10000);
        return out;
    }

    qint64 platformRole(const QString &groupId, const QString &memberId)
    {
        // Returns 0 when the id is missing, which also covers an answer that holds only the
        // marker.
        for (const QJsonValue &m : platformMembers(groupId)) {
            if (m.toObject().value(u"userId"_s).toString() == memberId)
                return m.toObject().value(u"roleType"_s).toInteger();
        }
        return 0; // not a member
    }

    static qint64 storedRole(const QString &groupId, const QString &memberId)
    {
        // A missing stored list is treated as empty, so this also returns 0.
        const auto stored = ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->getGroupMemberList(groupId);
        for (const ZantoGroupMemberDataPtr &m : stored.value_or(ZantoGroupMemberDataList()))
            if (m->memberId == memberId)
                return m->memberRoleType;
        return 0;
    }

    QJsonArray requests(const QString &path)
    {
        // Reads the test server's log of requests for one path. One static manager is reused for
        // every call; each reply is freed later through deleteLater. If the body is not a JSON
        // array, the result is an empty array.
        static QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(m_platform.httpBase() + u"/test/requests?path="_s + path)));
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonArray items = QJsonDocument::fromJson(reply->readAll()).array();
        reply->deleteLater();
        return items;
    }

    QStringList noticeTexts() const
    {
        QStringList out;
        // Only chat-changed notices with noticeType 9 carry the notice texts that the tests
        // compare.
        for (const QVariantMap &n : chatNotices)
            if (n.value(u"noticeType"_s).toInt() == 9)
                out << n.value(u"notice"_s).toString();
        return out;
    }

    // Notification payloads in the order they arrived. They start empty because every test gets a
    // new fixture.
    QList<QVariantMap> chatNotices;
    QList<QVariantMap> memberChanges;
    QList<QVariantMap> forbiddenPosts;
    LocalPlatform m_platform;

private:
    QString m_seedPath;
    ZantoParamConfig m_config;
    bool m_wasInited = false;
    QList<ZantoPlatform::NotificationCenter::Token> m_observers;
};

} // namespace

// --------------------------------------------------------------- sections

TEST_F(MemberScreenTest, MemberListGroupsByRoleAndLetterWithIndex)
{
    // With both the add and the remove right, the plain member list uses tag 110 and shows the
    // "more" image.
    ZantoGroupAuthConfig rights;
    rights.canAddGroupMember = true;
    rights.canRemoveGroupMember = true;
    ZantoChatMemberViewController *screen = open([&](ZantoChatMemberViewController *s) {
        s->setGroupId(kGroup);
        s->setIsSelfAdmin(true);
        s->setGroupAuthConfig(rights);
    });
    EXPECT_EQ(screen->buttonTag(), 110);
    EXPECT_EQ(screen->title(), u"群成员"_s);
    // "#" (a digit, an unknown user) comes before the letters.
    EXPECT_EQ(screen->indexTitles(), (QStringList{u"群"_s, u"#"_s, u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"W"_s}));
    // The owner first, then the administrators as the group lists them.
    EXPECT_EQ(ids(screen->rowsOf(u"群"_s)), (QStringList{kMe, u"qev3001"_s, u"qev1002"_s}));
    // Numeric-aware: ada, ada2, ada10.
    EXPECT_EQ(ids(screen->rowsOf(u"A"_s)), (QStringList{u"qev3002"_s, u"qev3009"_s, u"qev3008"_s}));
    // Holds qev3003 ("1hao") and qev3004, which has no user record.
    EXPECT_EQ(ids(screen->rowsOf(u"#"_s)).size(), 2);
    ZantoPlatform::TableView *table = screen->chatMemberTableView();
    // The table's side index uses the same keys as the screen's sections.
    EXPECT_EQ(table->sectionIndexTitles(), screen->indexTitles());
    auto *header = table->headerView(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->findChild<QLabel *>(u"headerLabel"_s)->text(), u"群主、管理员"_s);
    auto *button = qobject_cast<ZantoPlatform::Button *>(screen->navigationItem()->rightBarButtonItem()->customView());
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->image().isNull()); // "icon_navigation_more"
    EXPECT_EQ(screen->getButtonImage(), u"icon_navigation_more"_s);
    // The store holds the members after the first download.
    EXPECT_EQ(ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->getGroupMemberList(kGroup)->size(), 12);
}

TEST_F(MemberScreenTest, ModesChooseSectionsAndOrder)
{
    // For each mode, given by fromType, the pick flag and the group, a case gives the button tag
    // it yields, the section keys and the member ids in the "群" section.
    struct Case
    {
        qint64 fromType;
        bool pick;
        QString group;
        qint64 tag;
        QStringList keys;
        QStringList managers; // rows of "群"
    };
    const QStringList letters{u"#"_s, u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"W"_s};
    const QList<Case> cases{
        // administrators: themselves and the owner's own row left out; sorted by pinyin
        {1, false, kGroup, 101, {u"群"_s}, {u"qev1002"_s, u"qev3001"_s}},
        {1, true, kGroup, 100, letters, {}},
        {3, false, kGroup, 104, QStringList{u"群"_s} + letters, {u"qev1002"_s, u"qev3001"_s}},
        {0, true, kGroup, 106, QStringList{u"群"_s} + letters, {u"qev1002"_s, u"qev3001"_s}},
        // the @ picker of the owner: everyone first, then the owner and administrators
        // (the owner's own row is not listed here, so the administrators are sorted)
        {4, false, kGroup, 109, QStringList{u" "_s, u"群"_s} + letters, {u"qev1002"_s, u"qev3001"_s}},
        {4, true, kGroup, 108, QStringList{u"群"_s} + letters, {u"qev1002"_s, u"qev3001"_s}},
        // an ordinary member gets no "所有人" row
        {4, false, kOtherGroup, 109, {u"群"_s, u"C"_s}, {u"qev1002"_s}},
    };
    for (const Case &c : cases) {
        // The tag is added to any failure message, so a failing mode can be identified.
        SCOPED_TRACE(c.tag);
        ZantoChatMemberViewController *screen = openMode(c.fromType, c.pick, c.group);
        EXPECT_EQ(screen->buttonTag(), c.tag);
        EXPECT_EQ(screen->indexTitles(), c.keys);
        EXPECT_EQ(ids(screen->rowsOf(u"群"_s)), c.managers);
        // Returns to the root after each case, so the screens do not stack up across the loop.
        hostNav->popToRootViewController(false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

// ----------------------------------------------------------------- picking

TEST_F(MemberScreenTest, AtPickerHandsBackEveryoneAndSwitchesToMany)
{
    // Holds one entry for each call of the completion block, so a test can tell a single answer
    // from a repeated one.
    QList<QVariantList> answers;
    ZantoChatMemberViewController *screen = open([&](ZantoChatMemberViewController *s) {
        s->setFromType(4);
        s->setGroupId(kGroup);
        s->setCanReselecteUser(true);
        s->setMaxSelectNum(10);
        s->setSelectedList({u"qev1003"_s});
        s->setSelectCompleteBlock([&answers](const QVariantList &picked) { answers.append(picked); });
    });
    // Already mentioned members stay listed, without a mark.
    EXPECT_TRUE(ids(screen->rowsOf(u"W"_s)).contains(u"qev1003"_s));
    // Section 0 is the everyone section, and its header has no height.
    EXPECT_EQ(screen->heightForHeader(screen->chatMemberTableView(), 0), 0.0);
    // In single choice, tapping the everyone row answers at once with the bundle picture as
    // headImgUrl.
    ASSERT_TRUE(tapMember(screen, u"all"_s));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), (QVariantList{QVariantMap{{u"userId"_s, u"all"_s},
                                                         {u"realName"_s, u"所有人"_s},
                                                         {u"headImgUrl"_s, u"img_class_default"_s}}}));

    // "多选": many with a confirm button, no "所有人" row.
    answers.clear();
    // In the single-choice @ mode the confirm action switches to many (tag 108) and reloads. The
    // wait asks for a second package because the reload delivers one more.
    screen->completeButtonClick();
    EXPECT_TRUE(waitUntil([screen] { return screen->buttonTag() == 108 && screen->packageCount() >= 2; }));
    EXPECT_FALSE(screen->indexTitles().contains(u" "_s));
    EXPECT_EQ(confirmTitle(screen), u"确认"_s);
    ASSERT_TRUE(tapMember(screen, u"qev3005"_s));
    ASSERT_TRUE(tapMember(screen, u"qev3003"_s));
    EXPECT_EQ(confirmTitle(screen), u"确认(2)"_s);
    ZantoGroupMemberTableViewCell *cell = cellOf(screen, u"qev3005"_s);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->selectButton()->isSelected());
    screen->completeButtonClick();
    ASSERT_EQ(answers.size(), 1);
    // The answer follows the order of the taps: qev3005 ("B") comes before qev3003 ("#"), although
    // "#" comes first in the list.
    EXPECT_EQ(answers.first(),
              (QVariantList{QVariantMap{{u"userId"_s, u"qev3005"_s}, {u"realName"_s, u"白七"_s}, {u"headImgUrl"_s, u""_s}},
                            QVariantMap{{u"userId"_s, u"qev3003"_s}, {u"realName"_s, u"1号"_s}, {u"headImgUrl"_s, u""_s}}}));
}

TEST_F(MemberScreenTest, LimitCountsEarlierMentionsButAlwaysAllowsUnticking)
{
    ZantoChatMemberViewController *screen = open([&](ZantoChatMemberViewController *s) {
        s->setFromType(4);
        s->setIsSelectUser(true);
        s->setGroupId(kGroup);
        s->setCanReselecteUser(true);
        // With a limit of 3 and two earlier mentions, only one new pick fits: 2 + 1 = 3, and a
        // second new pick would make 4.
        s->setMaxSelectNum(3);
        s->setSelectedList({u"qev1003"_s, u"qev3002"_s});
    });
    ASSERT_TRUE(tapMember(screen, u"qev3005"_s));
    // innerSelectIds holds only the picks made on this screen, not the earlier mentions.
    EXPECT_EQ(screen->innerSelectIds(), QStringList{u"qev3005"_s});
    EXPECT_EQ(openAlert(), nullptr);
    ASSERT_TRUE(tapMember(screen, u"qev3006"_s));
    ZantoPlatform::AlertController *alert = openAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), u"选择的人不能超过3个"_s);
    EXPECT_EQ(alert->buttonTitles(), QStringList{u"确定"_s});
    // Closing the alert leaves the refused pick out of the selection.
    alert->tapButton(0);
    EXPECT_EQ(screen->innerSelectIds(), QStringList{u"qev3005"_s});
    // The picked row can still be unticked at the limit.
    ASSERT_TRUE(tapMember(screen, u"qev3005"_s));
    EXPECT_TRUE(screen->innerSelectIds().isEmpty());
    EXPECT_EQ(openAlert(), nullptr);
}

TEST_F(MemberScreenTest, ConfirmButtonCountsUpToNinetyNinePlus)
{
    // kBigGroup has 121 members, so a hundred picks fit without hitting any limit.
    ZantoChatMemberViewController *screen = openMode(0, true, kBigGroup);
    EXPECT_EQ(screen->buttonTag(), 106);
    EXPECT_EQ(confirmTitle(screen), u"确认"_s);
    auto *button = qobject_cast<ZantoPlatform::Button *>(screen->barButtonItem()->customView());
    // With nothing picked, the confirm button cannot be pressed.
    EXPECT_FALSE(button->isEnabled());
    int tapped = 0;
    // Each successful tap adds one, so a row that cannot be found shows up as a count below 100.
    for (int i = 0; i < 100; ++i)
        tapped += tapMember(screen, u"qev5%1"_s.arg(i, 3, 10, QChar(u'0'))) ? 1 : 0;
    EXPECT_EQ(tapped, 100);
    // 100 picks go past 99, so the count in the title is capped as "99+".
    EXPECT_EQ(confirmTitle(screen), u"确认(99+)"_s);
    EXPECT_TRUE(button->isEnabled());
}

// --------------------------------------------------------------- operations

TEST_F(MemberScreenTest, AppointingSixAdministratorsChangesPlatformStoreAndNotes)
{
    ZantoChatMemberViewController *screen = openMode(1, true);
    EXPECT_EQ(screen->buttonTag(), 100);
    // The sixth id, qev3003, is left out of the notice text, which keeps the first five names in
    // tap order and adds the count suffix, as memberNameList shows below.
    const QStringList chosen{u"qev3002"_s, u"qev3005"_s, u"qev3006"_s, u"qev3007"_s, u"qev1003"_s, u"qev3003"_s};
    for (const QString &id : chosen)
        ASSERT_TRUE(tapMember(screen, id));
    // A QPointer becomes null if the screen is deleted, so the final wait accepts either deletion
    // or removal from the navigation stack.
    const QPointer<ZantoChatMemberViewController> guard(screen);
    screen->completeButtonClick();
    ASSERT_TRUE(waitUntil([this] { return !noticeTexts().isEmpty(); }, 10000));
    EXPECT_EQ(noticeTexts(), QStringList{u"你已将[阿大,白七,陈八,丁九,王五]等6人添加为群管理员"_s});
    EXPECT_FALSE(chatNotices.first().value(u"msgId"_s).toString().isEmpty());
    EXPECT_EQ(chatNotices.first().value(u"groupId"_s).toString(), kGroup);
    // The new role, 2, must appear both on the platform and in the local store.
    for (const QString &id : chosen) {
        EXPECT_EQ(platformRole(kGroup, id), 2) << qPrintable(id);
        EXPECT_EQ(storedRole(kGroup, id), 2) << qPrintable(id);
    }
    ASSERT_FALSE(memberChanges.isEmpty());
    // The change notification carries tag 101, which reloads only the administrators list, as the
    // notification test shows.
    EXPECT_EQ(memberChanges.last().value(u"refreshButtonTag"_s).toInt(), 101);
    // The picker closed.
    EXPECT_TRUE(waitUntil([&] { return !guard || !hostNav->viewControllers().contains(guard.data()); }));
}

TEST_F(MemberScreenTest, DismissingAnAdministratorAsksFirstAndUpdatesInPlace)
{
    // Non-pick administrators list: each administrator row has its own remove button.
    ZantoChatMemberViewController *screen = openMode(1, false);
    ZantoGroupMemberTableViewCell *cell = cellOf(screen, u"qev1002"_s);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->deleteButton()->isVisible());
    EXPECT_EQ(cell->deleteButton()->title(), u"移除"_s);
    QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
    ZantoPlatform::AlertController *alert = openAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), u"确定要移除群管理员"_s);
    EXPECT_EQ(alert->message(), u"李四"_s);
    // The confirm button comes before the cancel button here; in the transfer alert below the
    // order is reversed.
    EXPECT_EQ(alert->buttonTitles(), (QStringList{u"确定"_s, u"取消"_s}));
    alert->tapButton(u"确定"_s);
    ASSERT_TRUE(waitUntil([this] { return !noticeTexts().isEmpty(); }, 10000));
    EXPECT_EQ(noticeTexts(), QStringList{u"你已将[李四]从群管理员移除"_s});
    EXPECT_EQ(platformRole(kGroup, u"qev1002"_s), 3);
    EXPECT_EQ(storedRole(kGroup, u"qev1002"_s), 3);
    // Only qev3001 is left in the "群" section: the screen updates its rows in place and stays
    // open.
    EXPECT_EQ(ids(screen->rowsOf(u"群"_s)), QStringList{u"qev3001"_s});
    EXPECT_TRUE(hostNav->viewControllers().contains(screen));
}

TEST_F(MemberScreenTest, MutedMembersShowFromTheCacheAndUnmuteWithoutQuestion)
{
    // Open the muting list first: it loads the group's mute state once.
    ZantoChatMemberViewController *list = open([&](ZantoChatMemberViewController *s) {
        s->setFromType(2);
        s->setGroupId(kGroup);
        s->setOnlyShowSelecteUser(true);
    });
    // Tag 103, and no sections yet, because nothing is muted.
    EXPECT_EQ(list->buttonTag(), 103);
    EXPECT_TRUE(list->indexTitles().isEmpty());
    EXPECT_TRUE(list->chatMemberTableView()->isVisible()); // the action rows stay
    const int stateRequests = int(requests(u"/msg/getGroupForbiddenState.htm"_s).size());

    // The picker is pushed on top of the root and the list, so the stack holds three screens.
    list->contentViewClick(103); // "添加禁言成员"
    ASSERT_TRUE(waitUntil([this] { return hostNav->viewControllers().size() == 3; }));
    auto *picker = qobject_cast<ZantoChatMemberViewController *>(hostNav->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitUntil([picker] { return picker->packageCount() > 0; }, 10000));
    EXPECT_EQ(picker->buttonTag(), 102);
    ASSERT_TRUE(tapMember(picker, u"qev3005"_s));
    ASSERT_TRUE(tapMember(picker, u"qev3006"_s));
    picker->completeButtonClick();
    ASSERT_TRUE(waitUntil([this] { return !noticeTexts().isEmpty(); }, 10000));
    EXPECT_EQ(noticeTexts(), QStringList{u"[白七,陈八]已被群主/管理员禁言"_s});
    ASSERT_EQ(forbiddenPosts.size(), 1);
    // The list behind reloads from the cached state, without asking again.
    ASSERT_TRUE(waitUntil([list] { return list->indexTitles() == QStringList{QString()}; }, 10000));
    EXPECT_EQ(ids(list->rowsOf(QString())), (QStringList{u"qev3005"_s, u"qev3006"_s}));
    EXPECT_EQ(requests(u"/msg/getGroupForbiddenState.htm"_s).size(), stateRequests);
    // The muted list now has one section with an empty key, and its header is 31 points high.
    EXPECT_EQ(list->heightForHeader(list->chatMemberTableView(), 0), 31.0);

    ZantoGroupMemberTableViewCell *cell = cellOf(list, u"qev3005"_s);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->deleteButton()->title(), u"解禁"_s);
    QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
    // Unmuting asks no question: no alert appears, and the notice arrives directly.
    EXPECT_EQ(openAlert(), nullptr);
    ASSERT_TRUE(waitUntil([this] { return noticeTexts().size() == 2; }, 10000));
    EXPECT_EQ(noticeTexts().last(), u"[白七]已被解除禁言"_s);
    EXPECT_EQ(ids(list->rowsOf(QString())), QStringList{u"qev3006"_s});
    // The cached mute state drops the unmuted member along with the row.
    EXPECT_EQ(list->innerGroupForbiddenItem()->forbiddenUserIds, QStringList{u"qev3006"_s});
}

TEST_F(MemberScreenTest, WholeGroupSwitchFollowsThePlatformAndRevertsWhenRefused)
{
    ZantoChatMemberViewController *screen = openMode(2, false);
    ZantoPlatform::Switch *sw = screen->allowSwitchView();
    ASSERT_TRUE(sw);
    // The switch starts off, and the click turns it on before the platform answers.
    EXPECT_FALSE(sw->isOn());
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(sw->isOn());
    ASSERT_TRUE(waitUntil([this] { return !noticeTexts().isEmpty(); }, 10000));
    EXPECT_EQ(noticeTexts(), QStringList{u"该群开启了全员禁言"_s});
    EXPECT_TRUE(screen->innerGroupForbiddenItem()->isGroupForbidden);

    // In a group the user does not manage the platform refuses: the switch
    // goes back and the platform's message shows.
    hostNav->popToRootViewController(false);
    ZantoChatMemberViewController *other = openMode(2, false, kOtherGroup);
    ZantoPlatform::Switch *otherSwitch = other->allowSwitchView();
    ASSERT_TRUE(otherSwitch);
    QTest::mouseClick(otherSwitch, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return shownToasts().contains(u"您没有权限进行此操作"_s); }, 10000));
    EXPECT_FALSE(otherSwitch->isOn());
    // The refused change adds no notice, so the count stays at the one from the first group.
    EXPECT_EQ(noticeTexts().size(), 1);
}

TEST_F(MemberScreenTest, RemovingMembersUpdatesStoreCountAndClosesThePicker)
{
    auto group = std::make_shared<ZantoGroupData>();
    group->qevUserId = kMe;
    group->groupId = kGroup;
    group->name = u"成员测试群"_s;
    // A stored group record with memberNum 12 is needed to see the count drop: 12 minus the 2
    // removed gives 10.
    group->memberNum = 12;
    ASSERT_TRUE(ZantoGroupDataMng::sharedGroupDataMng()->replaceGroupData(group));
    ZantoChatMemberViewController *screen = openMode(0, true);
    EXPECT_EQ(screen->buttonTag(), 106);
    ASSERT_TRUE(tapMember(screen, u"qev3006"_s));
    ASSERT_TRUE(tapMember(screen, u"qev1002"_s));
    const QPointer<ZantoChatMemberViewController> guard(screen);
    screen->completeButtonClick();
    ASSERT_TRUE(waitUntil([this] { return !noticeTexts().isEmpty(); }, 10000));
    // The names follow the order of the taps, not the order of the list.
    EXPECT_EQ(noticeTexts(), QStringList{u"你将[陈八,李四]移出群聊"_s});
    EXPECT_EQ(platformRole(kGroup, u"qev3006"_s), 0);
    EXPECT_EQ(platformRole(kGroup, u"qev1002"_s), 0);
    EXPECT_EQ(storedRole(kGroup, u"qev3006"_s), 0);
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, kGroup)->memberNum, 10);
    ASSERT_FALSE(memberChanges.isEmpty());
    // An untagged change reloads every member list of the group.
    EXPECT_FALSE(memberChanges.first().contains(u"refreshButtonTag"_s));
    EXPECT_TRUE(waitUntil([&] { return !guard || !hostNav->viewControllers().contains(guard.data()); }));
}

TEST_F(MemberScreenTest, RefusedOperationShowsThePlatformTextAndChangesNothing)
{
    // The user is an ordinary member of this group: the platform refuses.
    ZantoChatMemberViewController *screen = openMode(0, true, kOtherGroup);
    ASSERT_TRUE(tapMember(screen, u"qev3006"_s));
    screen->completeButtonClick();
    ASSERT_TRUE(waitUntil([] { return shownToasts().contains(u"您没有权限进行此操作"_s); }, 10000));
    EXPECT_EQ(platformRole(kOtherGroup, u"qev3006"_s), 3);
    EXPECT_EQ(storedRole(kOtherGroup, u"qev3006"_s), 3);
    // After a refusal the picks, the rows and the open screen all stay as they were, so the user
    // can try again.
    EXPECT_EQ(screen->innerSelectIds(), QStringList{u"qev3006"_s});
    EXPECT_EQ(ids(screen->rowsOf(u"C"_s)), QStringList{u"qev3006"_s});
    EXPECT_TRUE(noticeTexts().isEmpty());
    EXPECT_TRUE(memberChanges.isEmpty());
    EXPECT_TRUE(hostNav->viewControllers().contains(screen));
}

TEST_F(MemberScreenTest, TransferHandsTheGroupOverAfterAsking)
{
    ZantoChatMemberViewController *screen = openMode(3, false);
    EXPECT_EQ(screen->buttonTag(), 104);
    ZantoConfigUtil::setGroupAuth(QVariantMap{{u"canGroupChat"_s, true}}, kGroup);
    ASSERT_TRUE(tapMember(screen, u"qev1003"_s));
    ZantoPlatform::AlertController *alert = openAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), u"确定将群主转让给:"_s);
    EXPECT_EQ(alert->message(), u"王五"_s);
    EXPECT_EQ(alert->buttonTitles(), (QStringList{u"取消"_s, u"确定"_s}));
    alert->tapButton(u"确定"_s);
    ASSERT_TRUE(waitUntil([this] { return !noticeTexts().isEmpty(); }, 10000));
    EXPECT_EQ(noticeTexts(), QStringList{u"你已将群主转让给王五"_s});
    EXPECT_EQ(platformRole(kGroup, u"qev1003"_s), 1);
    EXPECT_EQ(platformRole(kGroup, kMe), 3);
    EXPECT_EQ(storedRole(kGroup, u"qev1003"_s), 1);
    EXPECT_EQ(storedRole(kGroup, kMe), 3);
    bool rightsReload = false;
    for (const QVariantMap &n : chatNotices)
        rightsReload |= n.value(u"noticeType"_s).toInt() == 5 && n.value(u"delayTime"_s).toInt() == 5;
    EXPECT_TRUE(rightsReload);
    EXPECT_TRUE(ZantoConfigUtil::getGroupAuth(kGroup).isEmpty());
    // The "转让成功" toast must be showing once the transfer has ended.
    EXPECT_TRUE(shownToasts().contains(u"转让成功"_s));
}

TEST_F(MemberScreenTest, NameListKeepsFiveNamesAndCountsFromSix)
{
    QString suffix;
    // With at most five names no suffix is written. A null name becomes a single space, and "%1"
    // is passed through as text, not replaced.
    EXPECT_EQ(ZantoChatMemberViewController::memberNameList({u"a"_s}, &suffix), u"a"_s);
    EXPECT_TRUE(suffix.isEmpty());
    EXPECT_EQ(ZantoChatMemberViewController::memberNameList({u"a"_s, QString(), u"%1"_s, u"d"_s, u"e"_s}, &suffix),
              u"a, ,%1,d,e"_s);
    EXPECT_TRUE(suffix.isEmpty());
    // From six names on, only the first five are listed and the suffix holds the total count.
    EXPECT_EQ(ZantoChatMemberViewController::memberNameList({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}, &suffix),
              u"a,b,c,d,e"_s);
    EXPECT_EQ(suffix, u"等6人"_s);
    // An override in one name turns neither it nor the names after it around.
    EXPECT_EQ(ZantoChatMemberViewController::memberNameList({u"\u202Eab"_s, u"c"_s}, &suffix), u"ab,c"_s);
}


// ------------------------------------------------------------ notifications

TEST_F(MemberScreenTest, ReloadsAndRightsFollowTheirNotifications)
{
    ZantoGroupAuthConfig rights;
    rights.canAddGroupMember = true;
    rights.canRemoveGroupMember = true;
    // Two screens are open: the plain list (tag 110) and, pushed on top of it, the administrators
    // list (tag 101). Each starts with one package.
    ZantoChatMemberViewController *list = open([&](ZantoChatMemberViewController *s) {
        s->setGroupId(kGroup);
        s->setGroupAuthConfig(rights);
    });
    ZantoChatMemberViewController *admins = openMode(1, false);
    ASSERT_EQ(list->buttonTag(), 110);
    ASSERT_EQ(admins->buttonTag(), 101);

    // Tagged for the administrators list: only that list reloads (after 1 s).
    ZantoCommonUtil::postNotificationName(ZantoGroupMemberChangedNotification,
                                          QVariantMap{{u"groupId"_s, kGroup}, {u"refreshButtonTag"_s, 101}});
    ASSERT_TRUE(waitUntil([admins] { return admins->packageCount() == 2; }, 10000));
    EXPECT_EQ(list->packageCount(), 1);
    // Untagged: both lists; another group's: none.
    ZantoCommonUtil::postNotificationName(ZantoGroupMemberChangedNotification, QVariantMap{{u"groupId"_s, u"g9"_s}});
    ZantoCommonUtil::postNotificationName(ZantoGroupMemberChangedNotification, QVariantMap{{u"groupId"_s, kGroup}});
    ASSERT_TRUE(waitUntil([&] { return admins->packageCount() == 3 && list->packageCount() == 2; }, 10000));
    // A fixed 200 ms wait, so a late reload caused by the "g9" notice would still show up in the
    // count.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(list->packageCount(), 2);

    // Rights: losing both removes the right button, gaining one shows its image.
    auto postRights = [](bool add, bool remove) {
        ZantoGroupAuthConfig now;
        now.canAddGroupMember = add;
        now.canRemoveGroupMember = remove;
        ZantoCommonUtil::postNotificationName(
            ZantoGroupAuthChangedNotification,
            QVariantMap{{u"groupId"_s, kGroup}, {u"groupAuth"_s, QVariant::fromValue(now)}});
    };
    // Rights notices take effect at once, with no wait before the check.
    postRights(false, false);
    EXPECT_EQ(list->navigationItem()->rightBarButtonItem(), nullptr);
    postRights(true, false);
    ASSERT_NE(list->navigationItem()->rightBarButtonItem(), nullptr);
    EXPECT_EQ(list->getButtonImage(), u"icon_user_contact_add"_s);
}

// ------------------------------------------------------------- the host

namespace {

class ActionRecorder : public ZantoSocketServerDelegate
{
public:
    QList<std::pair<qint64, QVariantMap>> actions;
    // Records each host action with its type and parameters, in the order they arrive.
    void innerActionClick(qint64 actionType, const QVariantMap &actionPrama) override
    {
        actions.append({actionType, actionPrama});
    }
};

} // namespace

TEST_F(MemberScreenTest, AddingMembersAndProfilesGoToTheHost)
{
    ActionRecorder recorder;
    ZantoSocketServer::sharedSocketServer()->setDelegate(&recorder);
    ZantoGroupAuthConfig rights;
    rights.canAddGroupMember = true;
    ZantoChatMemberViewController *screen = open([&](ZantoChatMemberViewController *s) {
        s->setGroupId(kGroup);
        s->setGroupAuthConfig(rights);
    });
    EXPECT_EQ(screen->getButtonImage(), u"icon_user_contact_add"_s);
    screen->completeButtonClick(); // add only: straight to the host
    ASSERT_TRUE(waitUntil([&] { return !recorder.actions.isEmpty(); }, 10000));
    // Adding members goes to the host as action type 2, with the group's ids and the user's app id
    // as parameters.
    EXPECT_EQ(recorder.actions.first().first, 2);
    const QVariantMap prama = recorder.actions.first().second;
    EXPECT_EQ(prama.value(u"groupId"_s).toString(), kGroup);
    EXPECT_EQ(prama.value(u"appUserId"_s).toString(), u"app1001"_s);
    EXPECT_EQ(prama.value(u"apGroupId"_s).toString(), u"ap"_s + kGroup);
    EXPECT_EQ(prama.value(u"apGroupType"_s).toInt(), 1);

    // A member's row opens the profile, which the host shows by default.
    recorder.actions.clear();
    ASSERT_TRUE(tapMember(screen, u"qev3005"_s));
    ASSERT_TRUE(waitUntil([&] { return !recorder.actions.isEmpty(); }, 10000));
    // Opening a profile is action type 3, keyed by the tapped member's id.
    EXPECT_EQ(recorder.actions.first().first, 3);
    EXPECT_EQ(recorder.actions.first().second.value(u"toQevUserId"_s).toString(), u"qev3005"_s);
    ZantoSocketServer::sharedSocketServer()->setDelegate(&delegate);
}

// At a phone's and a desktop's width, and resized while open: the list spans
// the window, a row's action button sits at its right margin, and the whole
// group switch below the list stays inside the window.
TEST_F(MemberScreenTest, ListRowsAndSwitchFollowTheWindowWidth)
{
    // The window starts at phone width, and each new width is waited for until the screen's view
    // has taken it.
    window->resize(375, 667);
    QCoreApplication::processEvents();
    ZantoChatMemberViewController *admins = openMode(1, false);
    for (int w : {375, 1000, 320}) {
        SCOPED_TRACE(w);
        window->resize(w, 667);
        ASSERT_TRUE(waitUntil([admins, w] { return admins->view()->width() == w; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(admins->chatMemberTableView()->width(), w);
        ZantoGroupMemberTableViewCell *cell = cellOf(admins, u"qev1002"_s);
        ASSERT_TRUE(cell);
        QCoreApplication::processEvents();
        const QWidget *button = cell->deleteButton();
        // The button's right edge, mapped into window coordinates, must sit 15 points inside the
        // window at every width.
        EXPECT_EQ(button->mapTo(window.get(), QPoint(button->width(), 0)).x(), w - 15);
    }
    hostNav->popToRootViewController(false);
    waitUntil([this] { return !hostNav->isTransitioning(); });

    // The muting screen is opened at desktop width and then narrowed, so the switch has to follow
    // a shrinking window.
    window->resize(1000, 667);
    QCoreApplication::processEvents();
    ZantoChatMemberViewController *muting = openMode(2, false);
    for (int w : {1000, 320}) {
        SCOPED_TRACE(w);
        window->resize(w, 667);
        ASSERT_TRUE(waitUntil([muting, w] { return muting->view()->width() == w; }));
        QCoreApplication::processEvents();
        ZantoPlatform::Switch *sw = muting->allowSwitchView();
        ASSERT_TRUE(sw);
        // The switch's right edge keeps the same 15-point margin as the row buttons.
        EXPECT_EQ(sw->mapTo(window.get(), QPoint(sw->width(), 0)).x(), w - 15);
    }
}
