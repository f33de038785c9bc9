#pragma once

#include <ZantoSDK/ViewController.h>

namespace ZantoPlatform {

class NavigationBar;

// A stack of screens under a navigation bar; only the top screen is shown.
//
// Every stack change first updates viewControllers() and then sends the
// appearance callbacks: the screen leaving gets viewWillDisappear, the one
// arriving viewWillAppear, then (after the slide of 0.3 s when animated)
// viewDidDisappear and viewDidAppear. Screens removed from the stack are
// destroyed on a later pass of the event loop, after their viewDidDisappear,
// so the pointers that pop and popTo return stay valid until then. Callbacks
// are sent only while the navigation controller itself is on screen. A stack
// change during a running slide first finishes that slide.
//
// One tap opens one screen: a push of the same screen as the one pushed last
// (same class and the same non-empty ScreenTarget, which a host declares
// with the "screenTarget" property) is ignored, and the new screen destroyed
// on a later pass, while that push slides in or, with that screen still on
// top, within a second of it. In that time, and while any screen slides in or
// out, the screens below the top take no taps (mouse or touch), whatever
// now lies under the pointer.
//
// The changing calls are virtual so that subclasses can act around them;
// overrides call the base implementation.
class ZANTOSDK_EXPORT NavigationController : public ViewController
{
    Q_OBJECT
public:
    // Adopts `root` (may be nullptr).
    explicit NavigationController(ViewController *root = nullptr);
    ~NavigationController() override;

    static constexpr int transitionDurationMs = 300;

    QList<ViewController *> viewControllers() const;
    ViewController *topViewController() const;
    // What is on screen: the top screen, or what it presents.
    ViewController *visibleViewController() const;

    // Adopts `vc`. Ignored (with a log line) when it is already somewhere.
    virtual void pushViewController(ViewController *vc, bool animated);
    // Nothing at the root (returns nullptr).
    virtual ViewController *popViewController(bool animated);
    // Pops everything above `vc`; returns the popped screens, bottom first.
    virtual QList<ViewController *> popToViewController(ViewController *vc, bool animated);
    virtual QList<ViewController *> popToRootViewController(bool animated);
    // Replaces the stack: new screens are adopted, screens left out are
    // destroyed. Animated like a push when the new top is new to the stack,
    // like a pop otherwise.
    virtual void setViewControllers(const QList<ViewController *> &viewControllers, bool animated);

    NavigationBar *navigationBar();
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden, bool animated = false);

    bool isTransitioning() const;
    // Completes a running slide at once.
    void finishTransition();

    int preferredStatusBarStyle() const override;
    // The top screen decides the status bar.
    ViewController *childViewControllerForStatusBarStyle() const override;
    ViewController *childViewControllerForStatusBarHidden() const override;

Q_SIGNALS:
    // After every stack change, once its callbacks ran.
    void didShowViewController(ZantoPlatform::ViewController *viewController, bool animated);

protected:
    void loadView() override;
    void viewWillLayoutSubviews() override;
    void dealloc() override;
    QList<ViewController *> childViewControllersForAppearance() const override;
    bool automaticallyForwardAppearanceMethods() const override;

    // The area below the bar where the top screen's view lies.
    QWidget *contentView();

private:
    void transition(ViewController *from, ViewController *to, bool forward, bool animated,
                    const QList<ViewController *> &removed);
    void adopt(ViewController *vc);
    void updateBar();
    void layoutContent();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
