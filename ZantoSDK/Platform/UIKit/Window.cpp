/*
 * Hosts a root view controller inside a top-level widget and drives its appear and disappear
 * callbacks from the window's own show and hide. setRootViewController swaps roots in a fixed
 * order: the old root begins disappearing, the new one is adopted, parented, sized and begins
 * appearing, then the old one ends its transition and is hidden, unlinked and queued for
 * destruction, and only then does the new one end its transition. The private root pointer and
 * each controller's private window field are kept in step. frontLayer picks the widget that Tab
 * may walk, and focusNextPrevChild keeps focus inside it.
 */
#include "Platform/UIKit/Window.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/KeyboardObserver.h"
#include "Platform/PlatformLog.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/internal/BackKeys.h"
#include "Platform/UIKit/internal/KeyboardFocus.h"
#include "Platform/UIKit/internal/ViewController_p.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>

namespace ZantoPlatform {

struct Window::Private
{
    // The owned root, set only by setRootViewController and cleared by the destructor or
    // releaseRootViewController.
    ViewController *root = nullptr;
};

Window::Window(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    const QSizeF size = Application::defaultScreenSize();
    resize(size.toSize());
    // Called for its side effect of creating the shared observer; the returned instance is not
    // kept.
    KeyboardObserver::shared();
    BackKeys::install();
}

Window::~Window()
{
    // Both links are cleared before destroy(), so the controller being torn down no longer points
    // at this half-destroyed window.
    if (ViewController *root = d->root) {
        d->root = nullptr;
        ViewControllerPrivate::get(root)->window = nullptr;
        ViewController::destroy(root);
    }
}

QSize Window::sizeHint() const
{
    return Application::defaultScreenSize().toSize();
}

ViewController *Window::rootViewController() const
{
    return d->root;
}

void Window::setRootViewController(ViewController *vc)
{
    // Setting the current root again is a no-op; without this check the root would be installed
    // and then destroyed below as the old one.
    if (vc == d->root)
        return;
    // Only an unowned controller is accepted; one held by another container is refused with a
    // warning, and the current root stays.
    if (vc && !ViewControllerPrivate::get(vc)->isUnowned()) {
        ZPLOG_WARN(QStringLiteral("setRootViewController: ") + vc->description() +
                   QStringLiteral(" already belongs to a container"));
        return;
    }
    ViewController *old = d->root;
    // Callbacks are sent only while the window is visible; a root set on a hidden window gets them
    // later from showEvent.
    const bool shown = isVisible();
    if (old && shown)
        old->beginAppearanceTransition(false, false);
    d->root = vc;
    if (vc) {
        ViewControllerPrivate *vd = ViewControllerPrivate::get(vc);
        vd->adopted();
        vd->window = this;
        // view() loads the view on first use, so loadView and viewDidLoad run before any
        // appearance transition begins.
        QWidget *view = vc->view();
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
        // Lowered so that presented screens and overlays, which are also children of this window,
        // stay above the root's view.
        view->lower();
        if (shown)
            vc->beginAppearanceTransition(true, false);
    }
    // The old root ends its transition only after the new one has begun, so both are
    // mid-transition together; it is destroyed on a later event-loop pass, not here.
    if (old) {
        if (shown)
            old->endAppearanceTransition();
        if (QWidget *ov = old->viewIfLoaded())
            ov->hide();
        ViewControllerPrivate::get(old)->window = nullptr;
        ViewController::destroyLater(old);
    }
    if (vc && shown)
        vc->endAppearanceTransition();
}

// Clears the pointer only while vc is still the root; unlike setRootViewController it neither
// hides nor destroys anything.
void Window::releaseRootViewController(ViewController *vc)
{
    if (d->root == vc)
        d->root = nullptr;
}

void Window::makeKeyAndVisible()
{
    Application::shared()->setKeyWindow(this);
    show();
}

void Window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (d->root && d->root->viewIfLoaded())
        d->root->viewIfLoaded()->setGeometry(rect());
}

void Window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as minimising, and are ignored, so only
    // show() and hide() drive the root's callbacks.
    if (!event->spontaneous() && d->root) {
        d->root->beginAppearanceTransition(true, false);
        d->root->endAppearanceTransition();
    }
}

void Window::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && d->root) {
        d->root->beginAppearanceTransition(false, false);
        d->root->endAppearanceTransition();
    }
}

QWidget *Window::frontLayer() const
{
    QWidget *alertOpen = nullptr;
    // With several visible alerts on this window, the last one in visibleAlerts() order wins.
    for (AlertController *alert : AlertController::visibleAlerts()) {
        if (alert->window() == this)
            alertOpen = alert;
    }
    if (alertOpen)
        return alertOpen;
    // The screens: the root and what it presents; the front one is last.
    QList<QWidget *> screens;
    ViewController *front = d->root;
    // Follows the presentation chain: root A presenting B presenting C gives screens [A, B, C] and
    // front C.
    for (ViewController *vc = d->root; vc; vc = vc->presentedViewController()) {
        front = vc;
        if (QWidget *view = vc->viewIfLoaded())
            screens.append(view);
    }
    // An overlay of its own that covers the whole window (a picture viewer)
    // is in front of every screen under it: the topmost one wins. One that
    // neither holds the focus nor has a control (a passing message) leaves
    // the keys to what it lies on.
    QWidget *focus = QApplication::focusWidget();
    const QObjectList &kids = children();
    // Scans children from last to first, which is topmost first, and stops at the first screen
    // view, since everything below it is covered.
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        if (!(*it)->isWidgetType())
            continue;
        auto *layer = static_cast<QWidget *>(*it);
        if (layer->isWindow() || !layer->isVisible() || layer->testAttribute(Qt::WA_TransparentForMouseEvents)
            || !layer->geometry().contains(rect()))
            continue;
        if (screens.contains(layer))
            break;
        // An overlay counts only if it holds the focus or has something in reading order;
        // otherwise the scan goes on below it.
        if ((focus && (focus == layer || layer->isAncestorOf(focus))) || !KeyboardFocus::readingOrder(layer).isEmpty())
            return layer;
    }
    return front ? front->viewIfLoaded() : nullptr;
}

bool Window::focusNextPrevChild(bool next)
{
    // Tab stays within what the user sees in front; it never reaches a
    // covered screen, nor the host's widgets under an overlay.
    QWidget *scope = frontLayer();
    if (!scope)
        return QWidget::focusNextPrevChild(next);
    // With no target in the scope, false is returned and focus does not leave the front layer.
    QWidget *target = KeyboardFocus::nextInReadingOrder(scope, QApplication::focusWidget(), next);
    if (!target)
        return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace ZantoPlatform
