/*
 * Base screen for the component's stacks. viewDidLoad whitens the view, runs the create hooks and
 * then installs the common back button, and every viewWillAppear shows the bar and applies the
 * status-bar and bar styles. viewWillDisappear records whether the screen is leaving its stack.
 * The back button and back keys go through baseBackButtonClick, which pops or hands a presented
 * root to one dismisser shared by all screens. dealloc runs the destroy hooks before the base
 * tear-down, and the preview methods serve the single previewItem.
 */
#include "Widgets/ZantoBaseViewController.h"

#include "Core/ZantoValidators.h"
#include "Platform/PlatformLogLine.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationController.h"
#include "Widgets/PreviewItem.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QWidget>

using namespace ZantoPlatform;

// Console only: the memory-warning line does not go to the log sink.
Q_LOGGING_CATEGORY(lcZantoScreen, "zanto.screen")

namespace {
double systemVersionNumber()
{
    return Application::shared()->systemVersion().toDouble();
}

int targetStatusBarStyle()
{
    // Version 13 and above gets dark content, anything lower the default style.
    return systemVersionNumber() >= 13.0 ? Application::StatusBarStyleDarkContent : Application::StatusBarStyleDefault;
}
} // namespace

ZantoBaseViewController::ZantoBaseViewController() = default;
ZantoBaseViewController::~ZantoBaseViewController() = default;

std::shared_ptr<PreviewItem> ZantoBaseViewController::previewItem() const { return m_previewItem; }
void ZantoBaseViewController::setPreviewItem(std::shared_ptr<PreviewItem> item) { m_previewItem = std::move(item); }
bool ZantoBaseViewController::isPresent() const { return m_isPresent; }
void ZantoBaseViewController::setIsPresent(bool present) { m_isPresent = present; }
bool ZantoBaseViewController::isPopControler() const { return m_isPopControler; }

void ZantoBaseViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    QWidget *v = view();
    QPalette pal = v->palette();
    pal.setColor(QPalette::Window, QColor(Qt::white));
    v->setPalette(pal);
    v->setAutoFillBackground(true);
    ZantoStyleUtil::setBackButtonStyle(this);
    createFields();
    createViews();
    createEvents();
    loadNeedData();
    if (systemVersionNumber() >= 7.0) {
        // Installed after the hooks, so this button replaces any left item they set.
        ZantoStyleUtil::addBackButton(this, [this](QObject *sender) { baseBackButtonClick(sender); });
        // The platform's own pop gesture has nothing to delay on a desktop.
    }
}

void ZantoBaseViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    showNavigationBar(animated);
    setStatusBarStyleDefault();
    setNavigationBarStyle();
}

void ZantoBaseViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
}

void ZantoBaseViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    NavigationController *nav = navigationController();
    // By viewWillDisappear a pop has already taken the screen out of the stack while a covering
    // push has not, so absence means the screen is leaving.
    m_isPopControler = nav ? !nav->viewControllers().contains(this) : false;
}

void ZantoBaseViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
}

void ZantoBaseViewController::showNavigationBar(bool animated)
{
    NavigationController *nav = navigationController();
    if (nav && nav->isNavigationBarHidden())
        nav->setNavigationBarHidden(false, animated);
}

void ZantoBaseViewController::hideNavigationBar(bool animated)
{
    NavigationController *nav = navigationController();
    if (nav && !nav->isNavigationBarHidden())
        nav->setNavigationBarHidden(true, animated);
}

void ZantoBaseViewController::setStatusBarStyleDefault()
{
    const int target = targetStatusBarStyle();
    Application *app = Application::shared();
    // With the style already in place nothing else is touched; the #333333 tint and 18-point title
    // go on only when the style changes and a navigation controller exists.
    if (app->statusBarStyle() == target)
        return;
    app->setStatusBarStyle(target, false);
    NavigationController *nav = navigationController();
    if (!nav)
        return;
    NavigationBar *bar = nav->navigationBar();
    const QColor dark = zanto_colorWithString(QStringLiteral("#333333"));
    bar->setTintColor(dark);
    bar->setTitleTextAttributes(NavigationBar::TitleTextAttributes{systemFont(18), dark, QColor(Qt::transparent)});
}

void ZantoBaseViewController::setNavigationBarStyle()
{
    NavigationController *nav = navigationController();
    if (!nav)
        return;
    NavigationBar *bar = nav->navigationBar();
    // The common style is reapplied only when the bar carries a non-empty marker.
    if (ZantoValidators::isNotEmpty(bar->styleMarker()))
        ZantoStyleUtil::setNavigationBarStyleCommon(bar);
}

void ZantoBaseViewController::viewLayoutMarginsDidChange()
{
    ViewController::viewLayoutMarginsDidChange();
    // A status bar taller than 40 points adds 20 points to the top safe area.
    if (Application::shared()->statusBarHeight() > 40)
        setAdditionalSafeAreaInsets(EdgeInsets(20, 0, 0, 0));
}

namespace {
ZantoBaseViewController::PresentedStackDismisser &presentedStackDismisser()
{
    // One dismisser for every screen, made on first use; while it is empty, screens dismiss
    // themselves.
    static ZantoBaseViewController::PresentedStackDismisser dismisser;
    return dismisser;
}
} // namespace

void ZantoBaseViewController::setPresentedStackDismisser(PresentedStackDismisser dismisser)
{
    presentedStackDismisser() = std::move(dismisser);
}

void ZantoBaseViewController::baseBackButtonClick(QObject *)
{
    NavigationController *nav = navigationController();
    // No navigation controller, or being first in the stack, makes the screen a root; a screen
    // that is neither presented nor in a navigation controller does nothing.
    const bool root = !nav || nav->viewControllers().value(0) == this;
    // A presented root has nothing to pop to: it closes its whole stack.
    if (m_isPresent && root) {
        if (const PresentedStackDismisser &dismisser = presentedStackDismisser())
            dismisser(this);
        else
            dismissViewController(true);
        return;
    }
    if (nav)
        nav->popViewController(true);
}

bool ZantoBaseViewController::backKeyPressed()
{
    baseBackButtonClick(nullptr);
    // Always reports the key as handled.
    return true;
}

int ZantoBaseViewController::preferredStatusBarStyle() const
{
    return targetStatusBarStyle();
}

bool ZantoBaseViewController::prefersStatusBarHidden() const
{
    return false;
}

void ZantoBaseViewController::destory() {}

void ZantoBaseViewController::dealloc()
{
    // Runs before the base tear-down, in the reverse of creation order, so overrides still see
    // their members.
    destroyEvents();
    destroyViews();
    destroyFields();
    ViewController::dealloc();
}

void ZantoBaseViewController::createFields() {}
void ZantoBaseViewController::destroyFields() {}
void ZantoBaseViewController::createViews() {}
void ZantoBaseViewController::destroyViews() {}
void ZantoBaseViewController::createEvents() {}
void ZantoBaseViewController::destroyEvents() {}
void ZantoBaseViewController::loadNeedData() {}

void ZantoBaseViewController::didReceiveMemoryWarning()
{
    ViewController::didReceiveMemoryWarning();
    ZCLOG_WARN(lcZantoScreen).noquote() << description() + QStringLiteral(",didReceiveMemoryWarning");
}

void ZantoBaseViewController::previewControllerWillDismiss(QObject *)
{
    if (NavigationController *nav = navigationController())
        nav->navigationBar()->setTranslucent(false);
}

// Always one item; previewController ignores the index and returns previewItem, which may be null.
qint64 ZantoBaseViewController::numberOfPreviewItemsInPreviewController(QObject *) const
{
    return 1;
}

std::shared_ptr<PreviewItem> ZantoBaseViewController::previewController(QObject *, qint64) const
{
    return m_previewItem;
}
