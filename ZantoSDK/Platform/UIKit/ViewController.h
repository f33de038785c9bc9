#pragma once

#include <ZantoSDK/EdgeInsets.h>
#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QWidget;

namespace ZantoPlatform {

class NavigationController;
class NavigationItem;
class ViewControllerPrivate;

// A screen: owns a lazily built view (a QWidget) and receives the lifecycle
// callbacks that screens rely on.
//
// Lifecycle, in order:
//  1. Construction and configuration through properties. Nothing is built.
//  2. The first view() call runs loadView() (creates the widget) and then
//     viewDidLoad(), exactly once.
//  3. viewWillAppear / viewDidAppear and viewWillDisappear / viewDidDisappear,
//     any number of times, driven by the container that shows the screen
//     (a NavigationController, a presentation, a Window) and forwarded to
//     child controllers. A container changes its list of controllers before
//     it sends the callbacks: in viewWillDisappear a popped screen is no
//     longer in navigationController()->viewControllers(), while a covered
//     screen still is.
//  4. Two-phase destruction through destroy(): dealloc() runs first, while
//     the object is whole, so overrides and members are in effect; then the
//     object is deleted. Override dealloc() for tear-down and call the base
//     class's dealloc() at the end. Never `delete` a controller directly:
//     hold unowned ones in ViewController::Ptr (make<T>() returns one).
//
// Ownership: a container adopts what it is given. pushViewController,
// setViewControllers, addChildViewController, presentViewController and
// Window::setRootViewController take ownership of the controller passed in
// (pass `ptr.release()`); a controller removed from its container (popped,
// dismissed, replaced) is destroyed on a later pass of the event loop, so a
// pointer returned by popViewController() stays valid until then.
//
// Subclasses declare Q_OBJECT: class names in log lines and qobject_cast
// depend on it. Everything runs on the GUI thread.
class ZANTOSDK_EXPORT ViewController : public QObject
{
    Q_OBJECT
public:
    struct ZANTOSDK_EXPORT Destroyer
    {
        void operator()(ViewController *vc) const;
    };
    template<class T>
    using Ptr = std::unique_ptr<T, Destroyer>;

    template<class T, class... Args>
    static Ptr<T> make(Args &&...args)
    {
        return Ptr<T>(new T(std::forward<Args>(args)...));
    }

    // Runs dealloc() and deletes. Detaches the controller from its owner
    // first. Safe with nullptr and against a second call.
    static void destroy(ViewController *vc);
    // destroy() on a later pass of the event loop, unless a container adopts
    // the controller again before.
    static void destroyLater(ViewController *vc);

    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
    Q_ENUM(AppearanceState)

    ViewController();
    ~ViewController() override;

    // --- View -----------------------------------------------------------
    QWidget *view();                 // loads on first use
    QWidget *viewIfLoaded() const;
    bool isViewLoaded() const;

    QString title() const;
    void setTitle(const QString &title); // also the navigation item's title
    NavigationItem *navigationItem();

    // Safe-area adjustment a screen asks for (kept as state).
    EdgeInsets additionalSafeAreaInsets() const;
    void setAdditionalSafeAreaInsets(const EdgeInsets &insets);

    // "<ClassName: 0x…>" for log lines.
    QString description() const;

    // --- Containment ----------------------------------------------------
    ViewController *parentViewController() const;
    QList<ViewController *> childViewControllers() const;
    // Adopts `child`. The caller places child->view() inside its own view;
    // once it is shown there while this controller is visible, the child
    // receives appear callbacks, and it follows this controller's later
    // appearances.
    void addChildViewController(ViewController *child);
    // Detaches from the parent and hands ownership back to the caller (wrap
    // it in a Ptr or destroy it). The view stays where it is.
    void removeFromParentViewController();
    // The nearest NavigationController among this controller and its
    // ancestors' containers. A child embedded in a host screen resolves to
    // the host's navigation controller.
    NavigationController *navigationController() const;

    // --- Presentation (full screen) ---------------------------------------
    // Presents from the root of this controller's container chain. Refused
    // (with a log line, completion not called) when that root already
    // presents something. The covered hierarchy gets will/did disappear.
    void presentViewController(ViewController *vc, bool animated, std::function<void()> completion = {});
    // A controller that presents something dismisses what it presents; one
    // that presents nothing dismisses itself (the presentation it belongs to).
    // Everything presented above is dismissed with it. The completion runs
    // after the callbacks; the dismissed controllers are destroyed after the
    // completion. With nothing to dismiss the completion still runs.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController *presentedViewController() const;
    ViewController *presentingViewController() const;

    // --- Appearance -----------------------------------------------------
    AppearanceState appearanceState() const;
    bool isVisible() const; // appearing or appeared
    // For containers: begin sends viewWill…, end sends viewDid…; both are
    // forwarded to childViewControllersForAppearance(). Repeated calls in the
    // same direction are ignored.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // --- Overridable lifecycle ------------------------------------------
    virtual void loadView();
    virtual void viewDidLoad();
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    // Around every layout of the view (its size changed).
    virtual void viewWillLayoutSubviews();
    virtual void viewDidLayoutSubviews();
    virtual void viewLayoutMarginsDidChange();
    virtual void didReceiveMemoryWarning();
    // Esc or Alt+Left while this screen is in front of its window: answers
    // whether it went back (the default does nothing).
    virtual bool backKeyPressed();

    virtual int preferredStatusBarStyle() const;
    virtual bool prefersStatusBarHidden() const;
    virtual ViewController *childViewControllerForStatusBarStyle() const;
    virtual ViewController *childViewControllerForStatusBarHidden() const;

protected:
    // First phase of destruction: destroys what this controller presents and
    // its children (last first). Overrides tear down their own state, then
    // call the base class's dealloc().
    virtual void dealloc();

    // For loadView() overrides: installs `view` as this controller's view.
    void setView(QWidget *view);

    // Children that follow this controller's appearances. Default: children
    // whose views are loaded and lie inside this controller's view.
    virtual QList<ViewController *> childViewControllersForAppearance() const;
    // False for containers that drive their children's appearances
    // themselves (a navigation controller shows only its top).
    virtual bool automaticallyForwardAppearanceMethods() const;

private:
    friend class ViewControllerPrivate;
    std::unique_ptr<ViewControllerPrivate> d;
};

} // namespace ZantoPlatform
