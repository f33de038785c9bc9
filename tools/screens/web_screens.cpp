// The web page screen: a page with its progress bar, the "more" panel and
// a page with a row of tabs, on pages the local platform serves.
#include "ScreenCatalog.h"

#include "support/LocalPlatform.h"

#include "Pages/VwScrollableTabBar.h"
#include "Pages/VwTabItem.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoWebPage.h"
#include "Pages/ZantoWebProgressView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"

#include <QtCore/QCoreApplication>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Set before the application exists: the web engine shares GL contexts.
[[maybe_unused]] const bool kShareContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Holds what one screenshot run needs: the window is owned here, while the controller pointer is
// released from its unique_ptr and handed to the navigation controller, so this struct never
// deletes it.
struct Shown
{
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoBaseWebViewController *screen = nullptr;
};

// Builds a 375×667 window and sets the URL, the right button and the tabs before making the
// controller the navigation root. It then blocks until the page exists, has a non-empty title and
// its progress has reached 1.0, so every capture starts from a fully loaded page.
Shown showPage(ScreenShooter &shooter, const QString &url, const QVariantList &tabs = {})
{
    Shown shown;
    shown.window = std::make_unique<ZantoPlatform::Window>();
    shown.window->resize(375, 667);
    shown.screen = ZantoPlatform::ViewController::make<ZantoBaseWebViewController>().release();
    shown.screen->setUrl(url);
    shown.screen->setHideRightButton(false);
    shown.screen->setTabItemList(tabs);
    shown.window->setRootViewController(new ZantoBaseNavigationController(shown.screen));
    shown.window->makeKeyAndVisible();
    // Copied into a local so the lambda captures a plain pointer instead of the struct, which is
    // moved out on return.
    ZantoBaseWebViewController *screen = shown.screen;
    shooter.waitUntil([screen] { return screen->page() && !screen->page()->title().isEmpty()
                                        && screen->progressView()->progress() >= 1.0; },
                      20000);
    shooter.settle(600);
    return shown;
}

} // namespace

ZANTO_SCREEN_SCENES(web)
{
    // Every page below is served from this base, for example httpBase() followed by
    // "/static/web-bridge.html".
    const QString base = shooter.platform().httpBase() + u"/static/"_s;
    {
        Shown shown = showPage(shooter, base + u"web-bridge.html"_s);
        // The bar as it stands part-way through a load.
        shown.screen->progressView()->show();
        // The value is fixed at 0.6 so the bar shows partly filled, and raise() keeps the page
        // view from covering it.
        shown.screen->progressView()->setProgress(0.6, false);
        shown.screen->progressView()->raise();
        shooter.capture(u"page-progress"_s, shown.window.get());
        // Hidden again so the bar does not show in the "more-panel" capture.
        shown.screen->progressView()->hide();
        shown.screen->moreButtonClick();
        shooter.settle(300);
        shooter.capture(u"more-panel"_s, shown.window.get());
        shown.screen->moreWindow();
    }
    {
        QVariantList tabs;
        for (const QString &name : {u"推荐"_s, u"关注"_s, u"热点"_s, u"视频"_s, u"科技"_s, u"财经"_s, u"体育"_s})
            tabs.append(QVariantMap{{u"name"_s, name}, {u"url"_s, base + u"web-second.html"_s}});
        // The first tab is replaced so that it points at the page already loaded, while the other
        // six point at web-second.html.
        tabs[0] = QVariantMap{{u"name"_s, u"推荐"_s}, {u"url"_s, base + u"web-bridge.html"_s}};
        Shown shown = showPage(shooter, base + u"web-bridge.html"_s, tabs);
        shooter.capture(u"tab-bar"_s, shown.window.get());
        // Index 5 is the sixth tab, which loads web-second.html. The first wait checks the new
        // title and the second waits until the bar hides, so the capture shows the scrolled bar
        // over the finished page.
        shown.screen->tabBar()->selectTabAtIndex(5);
        ZantoBaseWebViewController *screen = shown.screen;
        shooter.waitUntil([screen] { return screen->page()->title() == u"Second page"_s; }, 20000);
        shooter.waitUntil([screen] { return screen->progressView()->isHidden(); }, 5000);
        shooter.settle(300);
        shooter.capture(u"tab-bar-scrolled"_s, shown.window.get());
    }
    {
        // The classic styles (black, blue, the translucent set) over a
        // picture-like backdrop, and the underlined style the page uses.
        auto sheet = std::make_unique<QWidget>();
        sheet->resize(375, 260);
        sheet->setObjectName(u"sheet"_s);
        sheet->setStyleSheet(
            u"QWidget#sheet { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #8ec5fc, stop:1 #e0c3fc); }"_s);
        QList<VwTabItem> items;
        for (const QString &name : {u"推荐"_s, u"关注"_s, u"热点"_s, u"视频"_s, u"科技"_s, u"财经"_s, u"体育"_s,
                                    u"汽车"_s, u"游戏"_s, u"旅游"_s})
            items.append(VwTabItem(name, QColor(), QColor(u"#1687f0"_s)));
        // Bars are 44 tall and spaced 60 apart, at y = 16, 76, 136 and 196, so the last one ends
        // at 240, inside the 260-high sheet.
        int y = 16;
        // The blue bar is scrolled to its middle: both edge shades show.
        for (const auto &[style, selected] : {std::pair{0, 1}, std::pair{1, 5}, std::pair{2, 1}, std::pair{4, 1}}) {
            // Parented to the sheet, so each bar is deleted when the sheet's unique_ptr leaves the
            // block.
            auto *bar = new VwScrollableTabBar(QRect(0, y, 375, 44), style, sheet.get());
            bar->setTabItems(items);
            bar->selectTabAtIndex(selected);
            y += 60;
        }
        sheet->show();
        shooter.settle(500);
        shooter.capture(u"tab-bar-styles"_s, sheet.get());
    }
}
