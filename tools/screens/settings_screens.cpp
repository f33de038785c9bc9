// The conversation settings: a one-to-one chat, a group seen by its owner
// (with the hidden log row shown) and a group seen by an ordinary member,
// each loaded from the local platform.
#include "ScreenCatalog.h"

#include "Routes/ZantoPageRouter.h"
#include "ChatList/Settings/ZantoChatSettingViewController.h"
#include "ChatList/Settings/ZantoMemberView.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/DataRoot.h"
#include "Platform/Reachability.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "support/LocalPlatform.h"

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// This is the signed-in user for every settings scene. captureGroup also uses it to derive the
// group's chat id.
const QString kMe = u"qev1001"_s;

void freshStore(ScreenShooter &shooter)
{
    // The order matters: the root changes first, then the old connections are dropped and the user
    // set. Only then does shareDatabaseUtil open the database again, in the new root for this
    // user.
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(kMe);
    ZantoDatabaseUtil::shareDatabaseUtil();
}

std::unique_ptr<ZantoPlatform::Window> show(ZantoChatSettingViewController *settings)
{
    auto window = std::make_unique<ZantoPlatform::Window>();
    window->setRootViewController(new ZantoBaseNavigationController(settings));
    window->makeKeyAndVisible();
    return window;
}

// Blocks through waitUntil until the callback has run. The lambda captures locals by reference,
// which stay valid only while this function waits.
ZantoGroupAuthConfig rightsOf(ScreenShooter &shooter, const QString &groupId)
{
    std::optional<QVariantMap> rights;
    bool done = false;
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupAuthConfig(
        groupId, [&rights, &done](const std::optional<QVariantMap> &answer) {
            rights = answer;
            done = true;
        });
    shooter.waitUntil([&done] { return done; });
    // A missing answer becomes an empty map, so fromRights always gets a map.
    return ZantoGroupAuthConfig::fromRights(rights.value_or(QVariantMap()));
}

// A group's settings once its information and members are in.
void captureGroup(ScreenShooter &shooter, const QString &name, const QString &groupId, bool showLog)
{
    freshStore(shooter);
    // true shows the log row. false writes an empty QVariant instead, so the owner's setting does
    // not carry over into the member's scene.
    ZantoConfigUtil::setValue(ZANTO_CONFIG_SHOW_LOG, showLog ? QVariant(true) : QVariant());
    auto *settings = ZantoPlatform::ViewController::make<ZantoChatSettingViewController>().release();
    settings->setTagCode(u"groupChat"_s);
    settings->setIsGroup(true);
    settings->setGroupId(groupId);
    // The rights are fetched before the controller is shown, so the first layout already reflects
    // them.
    settings->setGroupAuthConfig(rightsOf(shooter, groupId));
    settings->setChatId(ZantoChatListDataMng::getChatListId(kMe, 0, groupId));
    auto window = show(settings);
    // The capture waits until the member view exists and shows at least one member. Waiting for
    // the view alone could catch an empty grid.
    shooter.waitUntil([settings] {
        return settings->memberView() && !settings->memberView()->shownItems().isEmpty();
    });
    shooter.settle(200);
    shooter.capture(name, window.get());
    // The buttons at the end.
    if (ZantoPlatform::ScrollView *scroll = settings->scrollView(); scroll && scroll->maximumContentOffsetY() > 0) {
        scroll->setContentOffset(QPointF(0, scroll->maximumContentOffsetY()));
        shooter.settle(50);
        shooter.capture(name + u"-end"_s, window.get());
    }
}

} // namespace

ZANTO_SCREEN_SCENES(settings)
{
    ZantoPageRouter::install();
    ZantoPlatform::Reachability::setForcedReachable(true);
    ZantoRuntimeState::setNetworkEnabled(true);
    static ZantoParamConfig config;
    config.qevOpenAPIDomain = shooter.platform().httpBase();
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([] { return &config; });

    {
        freshStore(shooter);
        auto *settings = ZantoPlatform::ViewController::make<ZantoChatSettingViewController>().release();
        settings->setTagCode(u"qevSingleChat"_s);
        settings->setToQevUserId(u"qev1002"_s);
        settings->setToQevUserNickname(u"李四"_s);
        // Pin and mute are set on the socket server for this chat id before the window is shown,
        // so the page reads them when it loads. Both are undone after the capture so no later
        // scene sees them.
        settings->setChatId(ZantoChatListDataMng::getChatListId(kMe, 0, u"qev1002"_s, 0));
        // Pinned and muted, as the session's maps say.
        ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
        server->setChatTopTime(settings->chatId(), QDateTime::currentDateTimeUtc());
        server->setChatSilent(settings->chatId(), true);
        auto window = show(settings);
        shooter.settle(150);
        shooter.capture(u"single"_s, window.get());
        server->setChatTopTime(settings->chatId(), QDateTime());
        server->setChatSilent(settings->chatId(), false);
    }

    // qev1001 owns g2001 (3 members) and is an ordinary member of g2002.
    captureGroup(shooter, u"group-owner"_s, u"g2001"_s, true);
    captureGroup(shooter, u"group-member"_s, u"g2002"_s, false);
    // The show-log value is cleared again after both groups, whatever the last group set.
    ZantoConfigUtil::setValue(ZANTO_CONFIG_SHOW_LOG, QVariant());

    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider({});
}
