// A web page shows a script dialog while the session closes its screen: the
// host's logout, a login as another user, or the host's pop. The dialog is
// the screen's own (no application-modal box, no event loop inside the
// page's call), and the screen closes under it without a crash.
#include "IntegrationSupport.h"
#include "support/ModalBoxWatch.h"

#include "Pages/ZantoBaseWebViewController.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Routes/ZantoPageRouter.h"

#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// The engine reads these when it starts: no GPU.
[[maybe_unused]] const bool kWebEngineEnvironment = [] {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

class HostScreen : public ViewController
{
};

class SessionWebDialogsTest : public SessionIntegrationTest
{
protected:
    void SetUp() override
    {
        SessionIntegrationTest::SetUp();
        ZantoPageRouter::install();
        ZantoPageRouter::installWebPage();
        window = std::make_unique<ZantoPlatform::Window>();
        screen = ViewController::make<HostScreen>().release();
        nav = new ZantoPlatform::NavigationController(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        window.reset();
        SessionIntegrationTest::TearDown();
    }

    // The host's page presented through the facade, asking for alert() once
    // loaded; `close` runs while its dialog shows (inside the dialog's own
    // loop, when it is an application-modal box).
    void closeWhileTheDialogShows(const std::function<void()> &close)
    {
        ASSERT_TRUE(loginAs(u"qev1001"_s));
        ModalBoxWatch boxes(close);
        ZantoSDKAPI::gotoWebviewPage(screen, platform.httpBase() + u"/static/web-dialog.html?kind=alert"_s, {});
        QPointer<ZantoBaseWebViewController> page;
        ASSERT_TRUE(waitUntil([&] {
            auto *stack = qobject_cast<ZantoPlatform::NavigationController *>(screen->presentedViewController());
            page = stack ? qobject_cast<ZantoBaseWebViewController *>(stack->topViewController()) : nullptr;
            return page != nullptr;
        }));
        ASSERT_TRUE(waitUntil([&] { return !page || page->isNoticeShown() || boxes.shown() > 0; }, 30000));
        EXPECT_EQ(boxes.shown(), 0) << "an application-modal box";
        if (boxes.shown() == 0 && page)
            close();
        EXPECT_TRUE(waitUntil([&] { return !page; })) << "the web screen lives on";
        EXPECT_EQ(screen->presentedViewController(), nullptr);
    }

    std::unique_ptr<ZantoPlatform::Window> window;
    ViewController *screen = nullptr;
    ZantoPlatform::NavigationController *nav = nullptr;
};

} // namespace

TEST_F(SessionWebDialogsTest, LogoutWhileAPageShowsAnAlert)
{
    closeWhileTheDialogShows([] { ZantoSDKAPI::logoutFromSocketServer(); });
}

TEST_F(SessionWebDialogsTest, LoginAsAnotherUserWhileAPageShowsAnAlert)
{
    closeWhileTheDialogShows([this] { host->login(u"qev1003"_s, u"王五"_s); });
    EXPECT_TRUE(host->waitFor(u"socketServerConnected"_s, 2, 20000));
}

TEST_F(SessionWebDialogsTest, PopWhileAPageShowsAnAlert)
{
    closeWhileTheDialogShows([this] { EXPECT_TRUE(ZantoSDKAPI::popViewController(screen)); });
}
