// The member screen on a large group:
//  - BM_GroupMembersLoad: a group of 2,000 members (3 owners and
//    administrators, the rest ordinary members under every letter, some
//    with digits or no pinyin) read from the store with their platform-user
//    records from the memory cache, sorted by role and letter and laid out,
//    up to the first paint of the window (the member list pushed onto a
//    navigation on a phone-sized window). package_ms is the grouping and
//    sorting again on the shown screen (a reload), store_read_ms the
//    store read of the members alone.
// The log switch is off, as a host in production would have it.
#include "ScreenBenchMain.h"
#include "ChatList/Members/ZantoChatMemberViewController.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoGroupMemberDataMng.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kUser = u"qev-bench"_s;
const QString kGroup = u"g-bench"_s;
constexpr int kMembers = 2000;

struct Store
{
    Store()
    {
        ZantoPlatform::DataRoot::setPath(root.path());
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kUser);
        ZantoDatabaseUtil::shareDatabaseUtil();
        ZantoGroupMemberDataList members;
        ZantoQEVUserDict users;
        const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        for (int i = 0; i < kMembers; ++i) {
            auto m = std::make_shared<ZantoGroupMemberData>();
            m->groupId = kGroup;
            m->memberId = i == 0 ? kUser : u"u%1"_s.arg(i);
            m->memberRoleType = i == 0 ? 1 : (i < 3 ? 2 : 3);
            m->memberRoleId = m->memberRoleType;
            m->userTag = i % 50 == 0 ? u"老师"_s : QString();
            m->creationTime = t0.addSecs(i);
            members.append(m);
            ZantoQEVUserData u;
            u.userId = kUser;
            u.qevUserId = m->memberId;
            u.nickName = u"成员%1"_s.arg(i);
            // Letters in a scrambled order, some digits, numbers to compare.
            const int letter = (i * 7) % 27;
            u.pinyin = letter == 26 ? u"%1hao"_s.arg(i) : QString(QChar(u'a' + letter)) + u"xing%1"_s.arg(i);
            if (i % 97 == 5)
                u.pinyin.clear(); // no pinyin: under "#"
            users.insert(m->memberId, u);
        }
        ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->replaceGroupMemberList(kGroup, members);
        ZantoConfigUtil::setGroupMember(u"1"_s, kGroup);
        ZantoHttpRequestUtil::sharedHttpRequestUtil()->setQevUserLocalDict(users);
    }
    QTemporaryDir root;
};

Store &store()
{
    static Store s;
    return s;
}

void BM_GroupMembersLoad(benchmark::State &state)
{
    store();
    double packageMs = 0;
    double readMs = 0;
    int rows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto window = std::make_unique<ZantoPlatform::Window>();
        auto *screen = ZantoPlatform::ViewController::make<ZantoChatMemberViewController>().release();
        screen->setGroupId(kGroup);
        screen->setIsSelfAdmin(true);
        window->setRootViewController(new ZantoPlatform::NavigationController(screen));
        window->makeKeyAndVisible();
        // The first paint, done now rather than on a later pass.
        window->grab();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        rows = 0;
        for (const QString &key : screen->indexTitles())
            rows += int(screen->rowsOf(key).size());
        if (screen->packageCount() != 1 || rows != kMembers) {
            state.SkipWithError("the screen did not list every member");
            return;
        }
        // A reload of the shown screen: store, cache, grouping and sorting.
        const auto r0 = std::chrono::steady_clock::now();
        screen->loadLocalData();
        packageMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r0).count();
        // Of which the store read.
        const auto q0 = std::chrono::steady_clock::now();
        ZantoGroupMemberDataMng::sharedGroupMemberDataMng()->getGroupMemberList(kGroup);
        readMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - q0).count();
        window.reset();
        spin(20);
    }
    state.counters["members"] = kMembers;
    // Means over the iterations.
    state.counters["store_read_ms"] = readMs / double(state.iterations());
    state.counters["package_ms"] = packageMs / double(state.iterations());
}
BENCHMARK(BM_GroupMembersLoad)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv, true);
}
