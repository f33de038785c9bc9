// The member screen: the owner's and an ordinary member's member list, the
// @-mention picker (one and many), the administrators list and the muting
// list with its mute-all switch. Members and users come from the store and
// the memory cache, so no request is made.
#include "ScreenCatalog.h"

#include "Routes/ZantoPageRouter.h"
#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoGroupMemberDataMng.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kMe = u"qev1001"_s;
const QString kOwned = u"g7001"_s;
const QString kJoined = u"g7002"_s;

// A member defaults to role 3 with no tag.
struct Person
{
    QString id;
    QString name;
    QString pinyin;
    qint64 role = 3;
    QString tag;
};

// u13 has a null name and pinyin, so freshStore gives it no user record. It is still a member of
// both groups and is on the muted list.
const QList<Person> &people()
{
    static const QList<Person> list{
        {kMe, u"张三"_s, u"zhangsan"_s, 1},
        {u"u01"_s, u"李四"_s, u"lisi"_s, 2, u"班主任"_s},
        {u"u02"_s, u"赵六"_s, u"zhaoliu"_s, 2},
        {u"u03"_s, u"阿大"_s, u"ada"_s},
        {u"u04"_s, u"安琪"_s, u"anqi"_s},
        {u"u05"_s, u"白七"_s, u"baiqi"_s, 3, u"老师"_s},
        {u"u06"_s, u"包小明"_s, u"baoxiaoming"_s},
        {u"u07"_s, u"陈八"_s, u"chenba"_s},
        {u"u08"_s, u"程一个名字特别特别长的成员"_s, u"chengyigemingzi"_s, 3, u"家长"_s},
        {u"u09"_s, u"丁九"_s, u"dingjiu"_s},
        {u"u10"_s, u"范十"_s, u"fanshi"_s},
        {u"u11"_s, u"高十一"_s, u"gaoshiyi"_s},
        {u"u12"_s, u"1号助手"_s, u"1haozhushou"_s},
        {u"u13"_s, QString(), QString()}, // unknown to the platform
        {u"u14"_s, u"王五"_s, u"wangwu"_s},
        {u"u15"_s, u"<b>不是粗体</b>"_s, u"xbushi"_s},
    };
    return list;
}

void freshStore(ScreenShooter &shooter)
{
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(kMe);
    ZantoDatabaseUtil::shareDatabaseUtil();

    ZantoGroupMemberDataList owned;
    ZantoGroupMemberDataList joined;
    ZantoQEVUserDict users;
    // Creation times start at this millisecond count and go up by one per person, so they are
    // distinct and follow the list's order.
    qint64 t = 1700000000000;
    for (const Person &p : people()) {
        auto m = std::make_shared<ZantoGroupMemberData>();
        m->groupId = kOwned;
        m->memberId = p.id;
        m->memberRoleId = p.role;
        m->memberRoleType = p.role;
        m->userTag = p.tag;
        m->creationTime = QDateTime::fromMSecsSinceEpoch(t++, Qt::UTC);
        owned.append(m);
        // In the other group the user is an ordinary member and 李四 owns it.
        auto j = std::make_shared<ZantoGroupMemberData>(*m);
        j->groupId = kJoined;
        // Example: kMe gets 3, u01 gets 1, and everyone else keeps their owned-group role.
        j->memberRoleType = p.id == kMe ? 3 : (p.id == u"u01"_s ? 1 : p.role);
        joined.append(j);
        // QString() is null, so only u13 is skipped here.
        if (!p.name.isNull()) {
            ZantoQEVUserData u;
            // Each record is stored under the current user, with the member's id as qevUserId and
            // the same id as the dictionary key.
            u.userId = kMe;
            u.qevUserId = p.id;
            u.nickName = p.name;
            u.pinyin = p.pinyin;
            users.insert(p.id, u);
        }
    }
    // Both member lists are written to the store before the screens read them.
    ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->replaceGroupMemberList(kOwned, owned);
    ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->replaceGroupMemberList(kJoined, joined);
    ZantoConfigUtil::setGroupMember(u"1"_s, kOwned);
    ZantoConfigUtil::setGroupMember(u"1"_s, kJoined);
    // The users go into the memory cache, so names resolve without a request.
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->setQevUserLocalDict(users);
    // Muting, with the group-wide flag set, is recorded only for the owned group, for u05, u09 and
    // u13.
    auto muted = std::make_shared<ZantoHttpRequesItem>();
    muted->forbiddenUserIds = {u"u05"_s, u"u09"_s, u"u13"_s};
    muted->isGroupForbidden = true;
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->forbiddenDict().insert(kOwned, muted);
}

struct Shown
{
    std::unique_ptr<ZantoPlatform::Window> window;
    // Not owned; it points at the screen pushed in the window.
    ZantoChatMemberViewController *screen = nullptr;
};

// configure runs before the screen is put into a navigation controller and shown, so its settings
// are in place when it loads. waitUntil uses the interface's default timeout, and its result is
// not checked.
Shown show(ScreenShooter &shooter, const std::function<void(ZantoChatMemberViewController *)> &configure)
{
    Shown shown;
    shown.window = std::make_unique<ZantoPlatform::Window>();
    auto *screen = ZantoPlatform::ViewController::make<ZantoChatMemberViewController>().release();
    configure(screen);
    shown.window->setRootViewController(new ZantoBaseNavigationController(screen));
    shown.window->makeKeyAndVisible();
    shooter.waitUntil([screen] { return screen->packageCount() > 0; });
    shooter.settle(150);
    shown.screen = screen;
    return shown;
}

} // namespace

ZANTO_SCREEN_SCENES(members)
{
    ZantoPageRouter::install();
    // One store serves all five scenes.
    freshStore(shooter);

    {
        // Only the add and remove rights are set.
        ZantoGroupAuthConfig rights;
        rights.canAddGroupMember = true;
        rights.canRemoveGroupMember = true;
        Shown s = show(shooter, [&](ZantoChatMemberViewController *c) {
            c->setGroupId(kOwned);
            c->setIsSelfAdmin(true);
            c->setGroupAuthConfig(rights);
        });
        shooter.capture(u"owner"_s, s.window.get());
        // The index tip of a touched letter.
        ZantoPlatform::TableView *table = s.screen->chatMemberTableView();
        // If the titles have no C, indexOf gives -1 and that is what is passed.
        table->selectSectionIndexTitle(int(s.screen->indexTitles().indexOf(u"C"_s)));
        shooter.settle(80);
        shooter.capture(u"owner-index"_s, s.window.get());
    }
    {
        Shown s = show(shooter, [&](ZantoChatMemberViewController *c) { c->setGroupId(kJoined); });
        shooter.capture(u"member"_s, s.window.get());
    }
    {
        Shown s = show(shooter, [&](ZantoChatMemberViewController *c) {
            c->setFromType(4);
            c->setGroupId(kOwned);
            c->setCanReselecteUser(true);
            c->setMaxSelectNum(10);
        });
        shooter.capture(u"at-picker"_s, s.window.get());
        s.screen->completeButtonClick(); // "多选"
        // Waits for more than one package before selecting.
        shooter.waitUntil([&] { return s.screen->packageCount() > 1; });
        ZantoPlatform::TableView *table = s.screen->chatMemberTableView();
        // Positions depend on the screen's sorting, so each id is found by scanning every section
        // and row. The match is then selected with the table and its IndexPath. An id that is not
        // found selects nothing.
        for (const QString &id : {u"u03"_s, u"u05"_s, u"u08"_s}) {
            const QStringList keys = s.screen->indexTitles();
            for (int sec = 0; sec < keys.size(); ++sec) {
                const auto rows = s.screen->rowsOf(keys.at(sec));
                for (int r = 0; r < rows.size(); ++r)
                    if (rows.at(r)->memberId() == id)
                        s.screen->didSelectRow(table, ZantoPlatform::IndexPath{sec, r});
            }
        }
        shooter.settle(80);
        shooter.capture(u"at-picker-many"_s, s.window.get());
    }
    {
        Shown s = show(shooter, [&](ZantoChatMemberViewController *c) {
            // From type 1 on the owned group, with no other settings.
            c->setFromType(1);
            c->setGroupId(kOwned);
        });
        shooter.capture(u"admins"_s, s.window.get());
    }
    {
        Shown s = show(shooter, [&](ZantoChatMemberViewController *c) {
            // From type 2 with only-selected on, over the owned group whose muted ids and
            // group-wide flag were set in freshStore.
            c->setFromType(2);
            c->setGroupId(kOwned);
            c->setOnlyShowSelecteUser(true);
        });
        shooter.capture(u"muted"_s, s.window.get());
    }
}
