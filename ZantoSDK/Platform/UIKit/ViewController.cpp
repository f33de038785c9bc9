/*
 * Manages controllers that lazily load one view, form a containment tree through parent and
 * children links, and present one controller at a time from the root of each tree. Presentation
 * links live on the root ancestor, so presenting or dismissing from any child acts for its root.
 * The host's completion callbacks finish appearance transitions, move keyboard focus and hide or
 * show the covered view. Appearance is forwarded to children whose views lie inside the parent's
 * view, and ViewObserver turns resizes and non-spontaneous show or hide events into callbacks.
 * destroy() unlinks a controller, then dealloc() destroys what it presents and its children before
 * deletion.
 */
#include "Platform/UIKit/ViewController.h"

#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/PlatformLog.h"
#include "Platform/UIKit/Window.h"
#include "Platform/UIKit/internal/KeyboardFocus.h"
#include "Platform/UIKit/internal/PresentationHost.h"
#include "Platform/UIKit/internal/ViewController_p.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <utility>

namespace ZantoPlatform {

namespace {

// Watches a controller's view: size changes run the layout callbacks, and a
// child's view shown or hidden inside a visible parent runs its appearance
// callbacks (a page embedded in a host screen that is already on screen).
class ViewObserver : public QObject
{
public:
    // The observer is a child of the controller, so it lives exactly as long as the controller
    // that owns m_d.
    ViewObserver(ViewControllerPrivate *d, QObject *parent) : QObject(parent), m_d(d) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_d->view) {
            switch (event->type()) {
            case QEvent::Resize:
                m_d->viewResized();
                break;
            case QEvent::Show:
                // Spontaneous show and hide events come from the window system, for example when a
                // window is minimised. Only visibility changed by code drives appearance here.
                if (!event->spontaneous())
                    m_d->viewShownOrHidden(true);
                break;
            case QEvent::Hide:
                if (!event->spontaneous())
                    m_d->viewShownOrHidden(false);
                break;
            default:
                break;
            }
        }
        // Events are never consumed; the view still receives every one of them.
        return QObject::eventFilter(watched, event);
    }

private:
    ViewControllerPrivate *m_d;
};

} // namespace

// --- Private ------------------------------------------------------------

bool ViewControllerPrivate::isUnowned() const
{
    // A controller with no parent, no presenter and no window, and not being destroyed, may be
    // adopted. It is also what destroyLater() requires before it deletes.
    return !parent && !presenting && !window && !destroying;
}

ViewController *ViewControllerPrivate::rootAncestor() const
{
    // Walks the parent links to the top. Presentation state is read and written on this root only.
    ViewController *root = q;
    while (get(root)->parent)
        root = get(root)->parent;
    return root;
}

void ViewControllerPrivate::installView(QWidget *widget)
{
    if (view == widget)
        return;
    // The old view only loses the filter here; it is not deleted.
    if (view && viewObserver)
        view->removeEventFilter(viewObserver);
    view = widget;
    // One observer is created per controller and reused for every later view.
    if (!viewObserver)
        viewObserver = new ViewObserver(this, q);
    if (widget)
        widget->installEventFilter(viewObserver);
}

void ViewControllerPrivate::viewResized()
{
    // The first layout settles the safe area: the margins "change" once.
    if (!layoutMarginsNotified) {
        layoutMarginsNotified = true;
        q->viewLayoutMarginsDidChange();
    }
    // Every resize runs the will and did layout callbacks back to back.
    q->viewWillLayoutSubviews();
    q->viewDidLayoutSubviews();
}

void ViewControllerPrivate::viewShownOrHidden(bool shown)
{
    // Only children of plain containers follow their view's visibility;
    // navigation controllers, presentations and windows drive the others.
    if (!parent || !parent->automaticallyForwardAppearanceMethods())
        return;
    // While the parent is still in its own transition, that transition forwards to the children,
    // so only a fully appeared parent triggers this path.
    if (get(parent)->appearance != ViewController::AppearanceState::Appeared)
        return;
    // Shown counts only if the view is really visible through all its ancestors and the child is
    // Disappeared. The transition begins and ends at once, without animation.
    if (shown && view && view->isVisible() && appearance == ViewController::AppearanceState::Disappeared) {
        q->beginAppearanceTransition(true, false);
        q->endAppearanceTransition();
    } else if (!shown && appearance == ViewController::AppearanceState::Appeared) {
        q->beginAppearanceTransition(false, false);
        q->endAppearanceTransition();
    }
}

void ViewControllerPrivate::rememberFocus(QWidget *scope)
{
    QWidget *focus = QApplication::focusWidget();
    // Focus outside the scope is not remembered, so restoreFocus() will then do nothing.
    hadFocusWhenCovered = focus && scope && scope->isAncestorOf(focus);
    coveredFocus = hadFocusWhenCovered ? focus : nullptr;
}

QWidget *ViewControllerPrivate::firstControl(QWidget *scope) const
{
    // The first control in the controller's own view wins. The scope is searched only when the
    // view has none.
    QList<QWidget *> order = KeyboardFocus::readingOrder(view);
    if (order.isEmpty() && scope)
        order = KeyboardFocus::readingOrder(scope);
    return order.isEmpty() ? nullptr : order.first();
}

void ViewControllerPrivate::restoreFocus(QWidget *scope)
{
    // Clearing the flag means one remembered focus is restored at most once.
    if (!std::exchange(hadFocusWhenCovered, false))
        return;
    QWidget *target = coveredFocus;
    coveredFocus = nullptr;
    // The remembered widget is replaced by the first control when it is gone, has left the scope,
    // or cannot take focus.
    if (!target || !scope || !scope->isAncestorOf(target) || !target->isVisible() || !target->isEnabled()
        || target->focusPolicy() == Qt::NoFocus)
        target = firstControl(scope);
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void ViewControllerPrivate::takeFocusFrom(QWidget *covered, QWidget *scope)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !view)
        return;
    // Focus is moved only when it sits on the covered view or on a hidden widget. Focus elsewhere,
    // such as in another window, is left alone.
    const bool leftBehind = (covered && (covered == focus || covered->isAncestorOf(focus))) || !focus->isVisible();
    if (!leftBehind)
        return;
    if (QWidget *target = firstControl(scope))
        target->setFocus(Qt::OtherFocusReason);
}

// --- Destruction ----------------------------------------------------------

void ViewController::Destroyer::operator()(ViewController *vc) const
{
    ViewController::destroy(vc);
}

void ViewController::destroy(ViewController *vc)
{
    if (!vc)
        return;
    ViewControllerPrivate *d = vc->d.get();
    // Re-entry guard: destroying a controller during its own destruction returns at once.
    if (d->destroying)
        return;
    d->destroying = true;
    // A pending destroyLater() callback has vc as its context object, so deleting vc below drops
    // it.
    d->pendingDestroy = false;
    if (d->parent) {
        ViewControllerPrivate::get(d->parent)->children.removeAll(vc);
        d->parent = nullptr;
    }
    if (d->presenting) {
        ViewControllerPrivate *pd = ViewControllerPrivate::get(d->presenting);
        if (pd->presented == vc) {
            pd->presented = nullptr;
            // Gone without a dismissal: what it covered is in front again.
            if (std::exchange(pd->hiddenWhileCovered, false) && pd->view)
                pd->view->show();
        }
        d->presenting = nullptr;
    }
    if (d->window) {
        Window *w = d->window;
        d->window = nullptr;
        w->releaseRootViewController(vc);
    }
    // The controller is unlinked first, so dealloc() overrides see it detached.
    vc->dealloc();
    delete vc;
}

void ViewController::destroyLater(ViewController *vc)
{
    if (!vc)
        return;
    ViewControllerPrivate *d = vc->d.get();
    if (d->destroying || d->pendingDestroy)
        return;
    d->pendingDestroy = true;
    // Runs on the next event loop turn and destroys only if the controller is still unowned then.
    // Adopting it again in between, as a child, a presentation or a window's root, keeps it alive.
    QTimer::singleShot(0, vc, [vc] {
        ViewControllerPrivate *pd = ViewControllerPrivate::get(vc);
        const bool due = pd->pendingDestroy && pd->isUnowned();
        pd->pendingDestroy = false;
        if (due)
            ViewController::destroy(vc);
    });
}

void ViewController::dealloc()
{
    // What this controller presents goes first (its own presentations with
    // it), then the children, last first.
    if (d->presented) {
        ViewController *presented = d->presented;
        // Both links are cleared before destroy(), so that call skips the presenter branch and
        // does not write back into this controller.
        d->presented = nullptr;
        ViewControllerPrivate::get(presented)->presenting = nullptr;
        destroy(presented);
    }
    while (!d->children.isEmpty()) {
        ViewController *child = d->children.takeLast();
        // Clearing parent first stops the child's destroy() from removing itself from the list
        // this loop is emptying.
        ViewControllerPrivate::get(child)->parent = nullptr;
        destroy(child);
    }
}

ViewController::ViewController()
    : d(std::make_unique<ViewControllerPrivate>(this))
{
}

ViewController::~ViewController()
{
    // This fallback is for a controller deleted without destroy(). It unlinks from its parent and
    // presenter and runs the base dealloc(), because a derived override is already gone inside the
    // destructor.
    if (!d->destroying) {
        ZPLOG_WARN(description() + QStringLiteral(" was deleted without destroy(): its dealloc() did not run"));
        d->destroying = true;
        if (d->parent)
            ViewControllerPrivate::get(d->parent)->children.removeAll(this);
        if (d->presenting && ViewControllerPrivate::get(d->presenting)->presented == this)
            ViewControllerPrivate::get(d->presenting)->presented = nullptr;
        // Children are whole objects: their own two phases still run.
        ViewController::dealloc();
    }
    if (d->view) {
        // The filter is removed first, so the view's own deletion does not feed events to the
        // still-living observer.
        d->view->removeEventFilter(d->viewObserver);
        delete d->view.data();
    }
}

// --- View -------------------------------------------------------------------

QWidget *ViewController::view()
{
    // loadingView makes a view() call made from inside loadView() return null instead of
    // recursing. A plain QWidget is used if loadView() set nothing, and viewDidLoad() runs once,
    // after the view exists.
    if (!d->view && !d->loadingView) {
        d->loadingView = true;
        loadView();
        if (!d->view)
            setView(new QWidget);
        d->loadingView = false;
        viewDidLoad();
    }
    return d->view;
}

QWidget *ViewController::viewIfLoaded() const
{
    return d->view;
}

bool ViewController::isViewLoaded() const
{
    return !d->view.isNull();
}

void ViewController::loadView()
{
    setView(new QWidget);
}

void ViewController::setView(QWidget *view)
{
    // The controller deletes its view in its destructor.
    d->installView(view);
}

QString ViewController::title() const
{
    return d->title;
}

void ViewController::setTitle(const QString &title)
{
    d->title = title;
    // This also creates the navigation item if needed and keeps its title in step.
    navigationItem()->setTitle(title);
}

NavigationItem *ViewController::navigationItem()
{
    if (!d->navigationItem)
        d->navigationItem = new NavigationItem(this);
    return d->navigationItem;
}

EdgeInsets ViewController::additionalSafeAreaInsets() const
{
    return d->additionalSafeAreaInsets;
}

void ViewController::setAdditionalSafeAreaInsets(const EdgeInsets &insets)
{
    d->additionalSafeAreaInsets = insets;
}

QString ViewController::description() const
{
    // Example output: the class name and the object's address in hexadecimal, used in log
    // messages.
    return QStringLiteral("<%1: 0x%2>")
        .arg(QLatin1StringView(metaObject()->className()))
        .arg(quintptr(this), 0, 16);
}

// --- Containment ------------------------------------------------------------

ViewController *ViewController::parentViewController() const
{
    return d->parent;
}

QList<ViewController *> ViewController::childViewControllers() const
{
    return d->children;
}

void ViewController::addChildViewController(ViewController *child)
{
    if (!child || child == this)
        return;
    ViewControllerPrivate *cd = ViewControllerPrivate::get(child);
    // Adding an existing child again does nothing. A controller owned elsewhere is refused with a
    // warning.
    if (cd->parent == this && d->children.contains(child))
        return;
    if (!cd->isUnowned()) {
        ZPLOG_WARN(QStringLiteral("addChildViewController: ") + child->description() +
                   QStringLiteral(" already belongs to another container"));
        return;
    }
    cd->adopted();
    cd->parent = this;
    d->children.append(child);
}

void ViewController::removeFromParentViewController()
{
    if (!d->parent)
        return;
    // Children of a navigation controller can only be removed through that controller.
    if (qobject_cast<NavigationController *>(d->parent)) {
        ZPLOG_WARN(QStringLiteral("removeFromParentViewController: use the navigation controller to remove ") +
                   description());
        return;
    }
    ViewControllerPrivate::get(d->parent)->children.removeAll(this);
    d->parent = nullptr;
}

NavigationController *ViewController::navigationController() const
{
    for (ViewController *p = d->parent; p; p = ViewControllerPrivate::get(p)->parent) {
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    }
    return nullptr;
}

// --- Presentation -------------------------------------------------------------

ViewController *ViewController::presentedViewController() const
{
    return ViewControllerPrivate::get(d->rootAncestor())->presented;
}

ViewController *ViewController::presentingViewController() const
{
    return ViewControllerPrivate::get(d->rootAncestor())->presenting;
}

void ViewController::presentViewController(ViewController *vc, bool animated, std::function<void()> completion)
{
    if (!vc || vc == this)
        return;
    // Presenting from a child presents from its root ancestor. A root that already presents
    // refuses a second presentation.
    ViewController *presenter = d->rootAncestor();
    ViewControllerPrivate *pd = ViewControllerPrivate::get(presenter);
    ViewControllerPrivate *vd = ViewControllerPrivate::get(vc);
    if (pd->presented) {
        ZPLOG_WARN(QStringLiteral("present ") + vc->description() + QStringLiteral(" on ") + presenter->description() +
                   QStringLiteral(" which already presents ") + pd->presented->description());
        return;
    }
    if (!vd->isUnowned()) {
        ZPLOG_WARN(QStringLiteral("present: ") + vc->description() + QStringLiteral(" already belongs to a container"));
        return;
    }
    vd->adopted();
    pd->presented = vc;
    vd->presenting = presenter;
    // Focus is remembered before the presented view loads and takes over.
    pd->rememberFocus(presenter->view());

    QWidget *presentedView = vc->view();
    PresentationHost *host = PresentationHost::forWidget(presenter->view());
    const bool visible = presenter->isVisible();
    // Appearance transitions, and therefore animation, happen only when the presenter is visible.
    const bool anim = animated && visible;
    if (visible) {
        presenter->beginAppearanceTransition(false, anim);
        vc->beginAppearanceTransition(true, anim);
    }
    // Either controller may be destroyed before the host calls back, so the callback holds
    // QPointers.
    QPointer<ViewController> guardPresenter(presenter);
    QPointer<ViewController> guardVc(vc);
    host->present(presentedView, anim, [guardPresenter, guardVc, visible, completion = std::move(completion)] {
        if (visible) {
            if (guardPresenter)
                guardPresenter->endAppearanceTransition();
            if (guardVc)
                guardVc->endAppearanceTransition();
        }
        // A keyboard user's focus goes with them onto the screen in front.
        if (guardVc && guardPresenter && guardVc->isVisible())
            ViewControllerPrivate::get(guardVc)->takeFocusFrom(guardPresenter->viewIfLoaded(), guardVc->viewIfLoaded());
        // The covered screen leaves the Tab chain and what a reader reads.
        if (guardVc && guardPresenter && ViewControllerPrivate::get(guardPresenter)->presented == guardVc) {
            QWidget *covered = guardPresenter->viewIfLoaded();
            if (covered && !covered->isHidden()) {
                ViewControllerPrivate::get(guardPresenter)->hiddenWhileCovered = true;
                covered->hide();
            }
        }
        if (completion)
            completion();
    });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    ViewController *root = d->rootAncestor();
    ViewControllerPrivate *rd = ViewControllerPrivate::get(root);
    // Example: A presents B, and B presents C. Dismissing from B targets C. Dismissing from A
    // targets B, giving chain [B, C], topmost C and presenter A. With no target, the completion
    // still runs on the next turn.
    ViewController *target = rd->presented ? rd->presented : (rd->presenting ? root : nullptr);
    if (!target) {
        if (completion)
            QTimer::singleShot(0, this, std::move(completion));
        return;
    }
    ViewController *presenter = ViewControllerPrivate::get(target)->presenting;
    // The chain from the target up to the topmost presentation.
    QList<ViewController *> chain{target};
    while (ViewController *next = ViewControllerPrivate::get(chain.last())->presented)
        chain.append(next);
    ViewController *topmost = chain.last();

    const bool visible = topmost->isVisible();
    const bool anim = animated && visible;
    // What the dismissal reveals shows beneath the screen sliding away.
    if (ViewControllerPrivate *pd = ViewControllerPrivate::get(presenter); std::exchange(pd->hiddenWhileCovered, false)) {
        if (QWidget *revealed = presenter->viewIfLoaded())
            revealed->show();
    }
    // Only the topmost controller and the presenter get appearance callbacks. The controllers in
    // between are just hidden.
    if (visible) {
        topmost->beginAppearanceTransition(false, anim);
        presenter->beginAppearanceTransition(true, anim);
    }
    // Views of presentations in between go at once, the topmost slides down.
    for (ViewController *vc : std::as_const(chain)) {
        if (vc != topmost && vc->viewIfLoaded())
            vc->viewIfLoaded()->hide();
    }
    PresentationHost *host = PresentationHost::forWidget(topmost->view());
    QPointer<ViewController> guardPresenter(presenter);
    QPointer<ViewController> guardTopmost(topmost);
    QPointer<ViewController> guardTarget(target);
    host->dismiss(topmost->view(), anim,
                  [guardPresenter, guardTopmost, guardTarget, visible, completion = std::move(completion)] {
                      if (visible) {
                          if (guardTopmost)
                              guardTopmost->endAppearanceTransition();
                          if (guardPresenter)
                              guardPresenter->endAppearanceTransition();
                      }
                      // Unlink before the completion, so that it sees the
                      // presenter free again; destroy after it.
                      if (guardTarget) {
                          ViewControllerPrivate *td = ViewControllerPrivate::get(guardTarget);
                          // The presenter's link is cleared only while it still points at the
                          // target.
                          if (guardPresenter && ViewControllerPrivate::get(guardPresenter)->presented == guardTarget)
                              ViewControllerPrivate::get(guardPresenter)->presented = nullptr;
                          td->presenting = nullptr;
                      }
                      // A presentation that ended while this dismissal ran
                      // covered the presenter again: it is in front now.
                      if (guardPresenter) {
                          ViewControllerPrivate *pd = ViewControllerPrivate::get(guardPresenter);
                          if (!pd->presented && std::exchange(pd->hiddenWhileCovered, false)) {
                              if (QWidget *revealed = guardPresenter->viewIfLoaded())
                                  revealed->show();
                          }
                      }
                      // Before the completion, which may open the next screen.
                      if (guardPresenter && !ViewControllerPrivate::get(guardPresenter)->presented)
                          ViewControllerPrivate::get(guardPresenter)->restoreFocus(guardPresenter->viewIfLoaded());
                      if (completion)
                          completion();
                      // The target is destroyed only if it is still unowned on the next turn, so a
                      // completion that adopts it again keeps it.
                      if (guardTarget)
                          ViewController::destroyLater(guardTarget);
                  });
}

// --- Appearance ---------------------------------------------------------------

ViewController::AppearanceState ViewController::appearanceState() const
{
    return d->appearance;
}

bool ViewController::isVisible() const
{
    return d->appearance == AppearanceState::Appearing || d->appearance == AppearanceState::Appeared;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // No appearance changes occur once destruction has started.
    if (d->destroying)
        return;
    if (appearing) {
        // Appearing twice is a no-op. The view is loaded first, so viewWillAppear sees it.
        if (isVisible())
            return;
        view();
        d->appearanceAnimated = animated;
        d->appearance = AppearanceState::Appearing;
        viewWillAppear(animated);
    } else {
        if (!isVisible())
            return;
        d->appearanceAnimated = animated;
        d->appearance = AppearanceState::Disappearing;
        viewWillDisappear(animated);
    }
    // The controller's own callback runs before its children's, so parents always come first.
    const QList<ViewController *> kids = childViewControllersForAppearance();
    for (ViewController *child : kids)
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (d->destroying)
        return;
    if (d->appearance == AppearanceState::Appearing) {
        d->appearance = AppearanceState::Appeared;
        viewDidAppear(d->appearanceAnimated);
    } else if (d->appearance == AppearanceState::Disappearing) {
        d->appearance = AppearanceState::Disappeared;
        viewDidDisappear(d->appearanceAnimated);
    } else {
        // Ending without a begun transition does nothing and forwards nothing.
        return;
    }
    const QList<ViewController *> kids = childViewControllersForAppearance();
    for (ViewController *child : kids)
        child->endAppearanceTransition();
}

QList<ViewController *> ViewController::childViewControllersForAppearance() const
{
    QList<ViewController *> result;
    if (!d->view)
        return result;
    for (ViewController *child : std::as_const(d->children)) {
        QWidget *cv = child->viewIfLoaded();
        // Children whose views are not inside this view receive no appearance callbacks from here.
        if (cv && d->view->isAncestorOf(cv))
            result.append(child);
    }
    return result;
}

bool ViewController::automaticallyForwardAppearanceMethods() const
{
    // The base class forwards to children. viewShownOrHidden() checks the parent's answer before
    // acting.
    return true;
}

// --- Default callbacks ----------------------------------------------------------

void ViewController::viewDidLoad() {}
void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}
void ViewController::viewWillLayoutSubviews() {}
void ViewController::viewDidLayoutSubviews() {}
void ViewController::viewLayoutMarginsDidChange() {}
void ViewController::didReceiveMemoryWarning() {}
// False means the back key was not handled here.
bool ViewController::backKeyPressed() { return false; }

int ViewController::preferredStatusBarStyle() const
{
    return 0;
}

bool ViewController::prefersStatusBarHidden() const
{
    return false;
}

ViewController *ViewController::childViewControllerForStatusBarStyle() const
{
    return nullptr;
}

ViewController *ViewController::childViewControllerForStatusBarHidden() const
{
    return nullptr;
}

} // namespace ZantoPlatform
