/*
 * Keeps a stack of screens in this controller's children list, whose last entry is the top. Push,
 * pop, popTo and setViewControllers each finish any running slide, edit that list, then call
 * transition. transition updates the bar, places the arriving view, begins the appearance calls,
 * then either animates or runs its done step at once; done ends the appearance calls, destroys
 * removed screens later and emits didShowViewController. Private holds the bar, the content area
 * and the timers that the tap gate's two callbacks read to decide which taps are swallowed.
 */
#include "Platform/UIKit/NavigationController.h"

#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/ScreenTarget.h"
#include "Platform/PlatformLog.h"
#include "Platform/UIKit/internal/NavigationTapGate.h"
#include "Platform/UIKit/internal/ViewController_p.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

namespace {
// As long as the bar buttons' tap throttle.
constexpr qint64 kRepeatedPushIntervalMs = 1000;
} // namespace

// State shared by the tap gate callbacks; push and transition write it, the gate only reads it.
struct NavigationController::Private
{
    NavigationBar *bar = nullptr;
    QWidget *content = nullptr;
    bool barHidden = false;
    // True from the start of transition until its done step; for an unanimated change that is only
    // during the call.
    bool transitioning = false;
    // A QPointer, so it is null once the animation object is gone and finishTransition then does
    // nothing.
    QPointer<QVariantAnimation> animation;
    // A QPointer: once the pushed screen is destroyed, neither repeatsLastPush nor gatesTaps
    // matches anything.
    QPointer<ViewController> lastPushed;
    QElapsedTimer lastPushTime;
    // The screen a pop revealed, when the pop began and when it ended.
    QPointer<ViewController> revealed;
    QElapsedTimer popStart;
    QElapsedTimer lastPopTime;
    // True only during a backward change that has both a leaving and an arriving screen.
    bool popping = false;
    // Owned here and deleted in the destructor.
    NavigationTapGate *tapGate = nullptr;

    // One tap opens one screen: the same screen as the one pushed last, while
    // that push slides in or, with it still on top, within the interval.
    bool repeatsLastPush(const ViewController *vc, const ViewController *top) const
    {
        // The class is compared through the meta-object. Example: a second screen of the same
        // class with the same target, pushed 400 ms after the first while the first is still on
        // top, counts as a repeat.
        const ViewController *last = lastPushed;
        if (!last || last != top || last->metaObject() != vc->metaObject())
            return false;
        const QString target = ScreenTarget::of(vc);
        // A screen with no target never counts as a repeat, so such screens can be pushed twice in
        // a row.
        if (target.isEmpty() || target != ScreenTarget::of(last))
            return false;
        // While the push slides, the elapsed time does not matter; afterwards the window is 1000
        // ms.
        return transitioning || lastPushTime.elapsed() < kRepeatedPushIntervalMs;
    }

    // One tap, one action: while a screen slides in or out, and within the
    // interval after a push with that screen still on top, the screens below
    // take no taps (the page under the finger may have moved meanwhile).
    bool gatesTaps(const ViewController *top) const
    {
        if (transitioning)
            return true;
        // isValid keeps the check false before any push has started the timer.
        return lastPushed && lastPushed == top && lastPushTime.isValid()
               && lastPushTime.elapsed() < kRepeatedPushIntervalMs;
    }

    // One back per tap: while a pop slides and within the interval after
    // it, the bar (now the revealed screen's, its back button where the
    // last one was) takes no taps.
    bool gatesBar(const ViewController *top) const
    {
        // Every slide of a pop gates the bar, however long it runs.
        if (transitioning && popping)
            return true;
        return revealed && revealed == top && lastPopTime.isValid()
               && lastPopTime.elapsed() < kRepeatedPushIntervalMs;
    }

    // The second click of a double click that popped a screen does not act
    // on the screen revealed under it (while the pop slides and within the
    // double-click interval of its start). A new tap there is the user's.
    bool gatesRevealed(const ViewController *top, bool secondClick) const
    {
        if (!secondClick)
            return false;
        if (transitioning && popping)
            return true;
        // Measured from popStart, the start of the pop, not from the end of its slide.
        return revealed && revealed == top && popStart.isValid()
               && popStart.elapsed() < QApplication::doubleClickInterval();
    }
};

NavigationController::NavigationController(ViewController *root)
    : d(std::make_unique<Private>())
{
    // The first callback reports whether any gate is active for the current top; the second
    // decides for one widget, given whether the event is a second click.
    d->tapGate = new NavigationTapGate(
        this,
        [this] {
            const ViewController *top = topViewController();
            return d->gatesTaps(top) || d->gatesBar(top) || d->gatesRevealed(top, true);
        },
        [this](QWidget *w, bool secondClick) {
            const ViewController *top = topViewController();
            // The bar and everything inside it follow gatesBar alone.
            if (d->bar && (w == d->bar || d->bar->isAncestorOf(w)))
                return d->gatesBar(top);
            // Inside a screen's view, not the content area itself (a press
            // nobody below took travels up to it).
            if (!d->content || w == d->content || !d->content->isAncestorOf(w))
                return false;
            // Checked before gatesTaps, so a second click lands on nothing in the content area
            // while the revealed gate holds.
            if (d->gatesRevealed(top, secondClick))
                return true;
            if (!d->gatesTaps(top))
                return false;
            const QWidget *topView = top ? top->viewIfLoaded() : nullptr;
            // The top screen's own view and its children still take taps; everything else in the
            // content area is gated, all of it when the top has no loaded view.
            return !topView || (w != topView && !topView->isAncestorOf(w));
        });
    // A root that already has an owner is only logged, leaving the stack empty.
    if (root) {
        ViewControllerPrivate *rd = ViewControllerPrivate::get(root);
        if (rd->isUnowned()) {
            adopt(root);
            // Appended directly: no transition, and lastPushed stays unset.
            ViewControllerPrivate::get(this)->children.append(root);
        } else {
            ZPLOG_WARN(QStringLiteral("NavigationController: root ") + root->description() +
                       QStringLiteral(" already belongs to a container"));
        }
    }
}

NavigationController::~NavigationController()
{
    // Its checks read the private state, which goes first.
    delete d->tapGate;
    d->tapGate = nullptr;
}

void NavigationController::dealloc()
{
    // A slide still running would leave popped screens half detached.
    finishTransition();
    ViewController::dealloc();
}

QList<ViewController *> NavigationController::viewControllers() const
{
    // Returns a copy of the list.
    return ViewControllerPrivate::get(this)->children;
}

ViewController *NavigationController::topViewController() const
{
    const QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    // nullptr on an empty stack.
    return stack.isEmpty() ? nullptr : stack.last();
}

ViewController *NavigationController::visibleViewController() const
{
    // A presented screen takes precedence over the top of the stack.
    if (ViewController *presented = presentedViewController())
        return presented;
    return topViewController();
}

void NavigationController::adopt(ViewController *vc)
{
    // Sets ownership only; callers add the screen to the stack themselves.
    ViewControllerPrivate *vd = ViewControllerPrivate::get(vc);
    vd->adopted();
    vd->parent = this;
}

void NavigationController::pushViewController(ViewController *vc, bool animated)
{
    if (!vc)
        return;
    QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    // Rejects a screen already in this stack or owned by another container.
    if (stack.contains(vc) || !ViewControllerPrivate::get(vc)->isUnowned()) {
        ZPLOG_WARN(QStringLiteral("push: ") + vc->description() + QStringLiteral(" is already in a container"));
        return;
    }
    // Checked before finishTransition, so a repeat during the slide still sees transitioning set.
    if (d->repeatsLastPush(vc, topViewController())) {
        ZPLOG_DEBUG(QStringLiteral("push: ") + vc->description() +
                    QStringLiteral(" repeats the screen just pushed (a second tap); ignored"));
        // The caller handed it over and may still use it in this pass.
        destroyLater(vc);
        return;
    }
    // Settles any running slide first, so `from` below is the settled top.
    finishTransition();
    ViewController *from = topViewController();
    // Before the bar changes: its buttons that go hide, and the focus with them.
    if (from)
        ViewControllerPrivate::get(from)->rememberFocus(viewIfLoaded());
    adopt(vc);
    stack.append(vc);
    d->lastPushed = vc;
    // Restarted on every accepted push, which opens a new one-second window.
    d->lastPushTime.start();
    // The first push onto an empty stack has nothing below it to protect, so the gate is not armed
    // for it.
    if (from)
        d->tapGate->arm();
    transition(from, vc, true, animated, {});
}

ViewController *NavigationController::popViewController(bool animated)
{
    finishTransition();
    QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    // With only the root or nothing left, nothing is popped.
    if (stack.size() < 2)
        return nullptr;
    // Taken off the stack before transition, so its release step destroys it; the returned pointer
    // stays valid until that later pass.
    ViewController *popped = stack.takeLast();
    transition(popped, stack.last(), false, animated, {popped});
    return popped;
}

QList<ViewController *> NavigationController::popToViewController(ViewController *vc, bool animated)
{
    finishTransition();
    QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    const qsizetype index = stack.indexOf(vc);
    // A screen not in the stack (index -1) or already on top changes nothing and returns an empty
    // list.
    if (index < 0 || index == stack.size() - 1)
        return {};
    // Example: stack [A,B,C,D], popTo B: index 1, removed [C,D], stack [A,B], and the slide runs
    // from D to B.
    const QList<ViewController *> removed = stack.mid(index + 1);
    stack.resize(index + 1);
    transition(removed.last(), vc, false, animated, removed);
    return removed;
}

QList<ViewController *> NavigationController::popToRootViewController(bool animated)
{
    const QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    // first() on an empty list is not allowed, hence the guard.
    if (stack.isEmpty())
        return {};
    return popToViewController(stack.first(), animated);
}

void NavigationController::setViewControllers(const QList<ViewController *> &viewControllers, bool animated)
{
    finishTransition();
    QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    const QList<ViewController *> old = stack;
    QList<ViewController *> next;
    for (ViewController *vc : viewControllers) {
        // Nulls and repeats are dropped; the first occurrence keeps its place.
        if (!vc || next.contains(vc))
            continue;
        // Screens already in the current stack are owned by this controller and stay allowed.
        if (!old.contains(vc) && !ViewControllerPrivate::get(vc)->isUnowned()) {
            ZPLOG_WARN(QStringLiteral("setViewControllers: ") + vc->description() +
                       QStringLiteral(" already belongs to another container"));
            continue;
        }
        next.append(vc);
    }
    QList<ViewController *> removed;
    for (ViewController *vc : old) {
        if (!next.contains(vc))
            removed.append(vc);
    }
    // Only newcomers are adopted; screens that stay keep their ownership.
    for (ViewController *vc : std::as_const(next)) {
        if (!old.contains(vc))
            adopt(vc);
    }
    ViewController *oldTop = old.isEmpty() ? nullptr : old.last();
    stack = next;
    ViewController *newTop = topViewController();
    // Example: old [A,B], new [A,C]: C is new, so the change is forward; new [A] is backward; an
    // empty list gives no top and counts as backward.
    const bool forward = newTop && !old.contains(newTop);
    // Focus is remembered only when the old top stays below, so coming back to it can restore that
    // focus.
    if (oldTop && oldTop != newTop && next.contains(oldTop))
        ViewControllerPrivate::get(oldTop)->rememberFocus(viewIfLoaded());
    // When the top does not change, transition takes its no-slide path.
    transition(oldTop, newTop, forward, animated, removed);
}

void NavigationController::transition(ViewController *from, ViewController *to, bool forward, bool animated,
                                      const QList<ViewController *> &removed)
{
    // The bar shows the new stack before any appearance call runs.
    updateBar();
    // Guards let release skip screens destroyed in the meantime.
    QList<QPointer<ViewController>> removedGuards;
    for (ViewController *vc : removed)
        removedGuards.append(vc);
    auto release = [this, removedGuards] {
        for (const QPointer<ViewController> &vc : removedGuards) {
            if (!vc)
                continue;
            ViewControllerPrivate *vd = ViewControllerPrivate::get(vc);
            // A screen owned elsewhere, or back in this stack by the time release runs, is left
            // alone.
            if (vd->parent == this && !ViewControllerPrivate::get(this)->children.contains(vc)) {
                vd->parent = nullptr;
                ViewController::destroyLater(vc);
            }
        }
    };
    // With no view loaded or the same top, there is no slide and no appearance call: removed
    // screens are released at once and the signal reports an unanimated change.
    if (!isViewLoaded() || from == to) {
        if (to && isViewLoaded())
            layoutContent();
        release();
        Q_EMIT didShowViewController(to, false);
        return;
    }

    QWidget *content = contentView();
    const bool visible = isVisible();
    // Animation needs both ends and this controller on screen; the first screen pushed onto an
    // empty stack never slides.
    const bool anim = animated && visible && from && to;
    QWidget *toView = to ? to->view() : nullptr;
    // The leaving view is used only if already loaded, so a screen never shown is not loaded just
    // to slide out.
    QWidget *fromView = from ? from->viewIfLoaded() : nullptr;
    const QRect full = content->rect();
    if (toView) {
        if (toView->parentWidget() != content)
            toView->setParent(content);
        toView->setGeometry(full);
        toView->show();
    }
    // Begin calls only while visible, matching the end calls in done.
    if (visible) {
        if (from)
            from->beginAppearanceTransition(false, anim);
        if (to)
            to->beginAppearanceTransition(true, anim);
    }
    const int w = full.width();
    if (anim) {
        // A push raises the new view and starts it one width to the right; a pop raises the
        // leaving view so it slides off over the revealed one.
        if (forward && toView) {
            toView->raise();
            toView->move(w, 0);
        } else if (fromView) {
            fromView->raise();
        }
    }
    QPointer<QWidget> toGuard(toView);
    QPointer<QWidget> fromGuard(fromView);
    QPointer<ViewController> fromVc(from);
    QPointer<ViewController> toVc(to);
    d->transitioning = true;
    d->popping = !forward && from && to;
    if (d->popping) {
        d->revealed = to;
        d->popStart.start();
        // Started here so gatesBar holds during the slide too; done restarts it when the slide
        // ends.
        d->lastPopTime.start();
    }
    // Any animated change or any pop, unanimated ones too, arms the gate.
    if (anim || d->popping)
        d->tapGate->arm();
    // Example with w=400 at p=0.5: a push puts the new view at x=200 and the old one at -60; a pop
    // puts the leaving view at 200 and the revealed one at -60.
    auto step = [toGuard, fromGuard, forward, w](double p) {
        if (forward) {
            if (toGuard)
                toGuard->move(int(w * (1.0 - p)), 0);
            if (fromGuard)
                fromGuard->move(int(-0.3 * w * p), 0);
        } else {
            if (fromGuard)
                fromGuard->move(int(w * p), 0);
            if (toGuard)
                toGuard->move(int(-0.3 * w * (1.0 - p)), 0);
        }
    };
    auto done = [this, toGuard, fromGuard, fromVc, toVc, forward, visible, anim, release] {
        // The leaving view is hidden only if its screen is not the top again.
        if (fromGuard && fromVc != topViewController()) {
            fromGuard->hide();
            fromGuard->move(0, 0);
        }
        if (toGuard)
            toGuard->move(0, 0);
        d->transitioning = false;
        // Restarted only when this pop's revealed screen is still the one recorded.
        if (d->popping && toVc == d->revealed)
            d->lastPopTime.start(); // the interval runs from the end of the slide
        d->popping = false;
        d->animation = nullptr;
        if (visible) {
            if (fromVc)
                fromVc->endAppearanceTransition();
            if (toVc)
                toVc->endAppearanceTransition();
        }
        release();
        // Runs after transitioning is cleared, so the top view gets its full geometry.
        layoutContent();
        // Back on a screen: the focus where the user left it; onto a new
        // one: the focus goes with the user.
        if (!forward && toVc && toVc == topViewController())
            ViewControllerPrivate::get(toVc)->restoreFocus(viewIfLoaded());
        else if (forward && toVc && toVc == topViewController())
            ViewControllerPrivate::get(toVc)->takeFocusFrom(fromVc ? fromVc->viewIfLoaded() : nullptr, viewIfLoaded());
        Q_EMIT didShowViewController(toVc, anim);
    };
    if (anim)
        d->animation = animate(this, transitionDurationMs, defaultAnimationCurve(), step, done);
    else
        done();
}

bool NavigationController::isTransitioning() const
{
    return d->transitioning;
}

void NavigationController::finishTransition()
{
    // Completes the running slide, so its done step has run before the caller edits the stack.
    if (d->animation)
        finishAnimation(d->animation);
}

NavigationBar *NavigationController::navigationBar()
{
    // view() has loadView create the bar first, so nullptr is not returned for an unloaded
    // controller.
    view();
    return d->bar;
}

bool NavigationController::isNavigationBarHidden() const
{
    return d->barHidden;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    if (d->barHidden == hidden)
        return;
    d->barHidden = hidden;
    // Before loading, only the flag is stored; loadView's layout applies it.
    if (isViewLoaded())
        layoutContent();
}

QWidget *NavigationController::contentView()
{
    view();
    return d->content;
}

void NavigationController::loadView()
{
    auto *container = new QWidget;
    d->content = new QWidget(container);
    d->bar = new NavigationBar(container);
    // The bar's back button always pops with animation.
    connect(d->bar, &NavigationBar::backButtonClicked, this, [this] { popViewController(true); });
    // Translucency moves the content's top edge, so the layout is redone.
    connect(d->bar, &NavigationBar::translucentChanged, this, [this] { layoutContent(); });
    setView(container);
    const QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    // Only the top view goes into the content area; views of screens below are hidden.
    if (ViewController *top = topViewController()) {
        QWidget *tv = top->view();
        tv->setParent(d->content);
        tv->show();
    }
    for (ViewController *vc : stack) {
        if (vc != stack.last() && vc->viewIfLoaded())
            vc->viewIfLoaded()->hide();
    }
    updateBar();
    layoutContent();
}

void NavigationController::viewWillLayoutSubviews()
{
    ViewController::viewWillLayoutSubviews();
    layoutContent();
}

void NavigationController::layoutContent()
{
    QWidget *container = viewIfLoaded();
    if (!container || !d->bar)
        return;
    const int w = container->width();
    const int h = container->height();
    // Example: a status bar of 20 puts the bar at y=20 with height 44; an opaque visible bar
    // starts the content at y=64, a translucent or hidden one at y=0.
    const int top = int(Application::shared()->statusBarHeight());
    d->bar->setVisible(!d->barHidden);
    d->bar->setGeometry(0, top, w, NavigationBar::defaultHeight);
    QRect contentRect(0, 0, w, h);
    if (!d->barHidden && !d->bar->isTranslucent())
        contentRect.setTop(top + NavigationBar::defaultHeight);
    d->content->setGeometry(contentRect);
    // Keeps the bar above the content area when the content lies under a translucent bar.
    d->bar->raise();
    // During a slide the views' positions belong to the animation.
    if (!d->transitioning) {
        if (ViewController *tv = topViewController()) {
            if (QWidget *view = tv->viewIfLoaded()) {
                if (view->parentWidget() != d->content)
                    view->setParent(d->content);
                view->setGeometry(d->content->rect());
                view->show();
            }
        }
    }
}

void NavigationController::updateBar()
{
    if (!d->bar)
        return;
    const QList<ViewController *> &stack = ViewControllerPrivate::get(this)->children;
    NavigationItem *top = stack.isEmpty() ? nullptr : stack.last()->navigationItem();
    // The back item is the screen just below the top's, and only with two or more screens.
    NavigationItem *back = stack.size() > 1 ? stack.at(stack.size() - 2)->navigationItem() : nullptr;
    d->bar->setItems(top, back);
}

QList<ViewController *> NavigationController::childViewControllersForAppearance() const
{
    // Appearance calls reach only the top screen.
    if (ViewController *top = topViewController())
        return {top};
    return {};
}

bool NavigationController::automaticallyForwardAppearanceMethods() const
{
    // transition sends the begin and end calls itself, at the right moments of the slide.
    return false;
}

int NavigationController::preferredStatusBarStyle() const
{
    // Without a top screen, the base class answer applies.
    if (ViewController *top = topViewController())
        return top->preferredStatusBarStyle();
    return ViewController::preferredStatusBarStyle();
}

ViewController *NavigationController::childViewControllerForStatusBarStyle() const
{
    return topViewController();
}

ViewController *NavigationController::childViewControllerForStatusBarHidden() const
{
    return topViewController();
}

} // namespace ZantoPlatform
