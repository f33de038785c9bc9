#pragma once

#include "Platform/UIKit/ViewController.h"

#include <functional>
#include <memory>

class PreviewItem;

// The screen template of the component. It fixes the build and tear-down
// order, installs the common back button, applies the dark status-bar and
// title style and restores the common bar style on every appearance, and
// records whether the screen is leaving its navigation stack.
//
// What screens rely on:
//  1. viewDidLoad runs createFields, createViews, createEvents and
//     loadNeedData once each, in that order, after the view became white and
//     before the common back button replaces any left bar item. A screen
//     that wants its own left item sets it after the base viewDidLoad.
//  2. When the screen is destroyed, destroyEvents, destroyViews and
//     destroyFields run in that order, with the screen's overrides in effect
//     and its members alive. A screen with tear-down of its own overrides
//     dealloc(), tears down, then calls ZantoBaseViewController::dealloc().
//  3. In viewDidDisappear (after calling the base), isPopControler() tells
//     whether the screen left its stack (remove observers, stop helpers) or
//     was only covered (keep them).
//  4. Overriding baseBackButtonClick changes the back button. A completed
//     drag-back calls doBackButtonClickSel instead of the plain pop when the
//     screen declares it as
//         Q_INVOKABLE void doBackButtonClickSel(QObject *sender);
//     (the sender is then nullptr).
//  5. Every appearance runs showNavigationBar, setStatusBarStyleDefault and
//     setNavigationBarStyle, in that order.
class ZantoBaseViewController : public ZantoPlatform::ViewController
{
    Q_OBJECT
public:
    ZantoBaseViewController();
    ~ZantoBaseViewController() override;

    std::shared_ptr<PreviewItem> previewItem() const;
    void setPreviewItem(std::shared_ptr<PreviewItem> item);
    // Set when the session service presented this screen as the root of a
    // navigation controller of its own; set before showing, never changed.
    bool isPresent() const;
    void setIsPresent(bool present);
    // Whether the screen was no longer in its navigation stack at its last
    // viewWillDisappear (false without a navigation controller).
    bool isPopControler() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewLayoutMarginsDidChange() override;
    void didReceiveMemoryWarning() override;
    int preferredStatusBarStyle() const override;
    bool prefersStatusBarHidden() const override;
    // Esc and Alt+Left do what the back button does.
    bool backKeyPressed() override;

    // Shows the bar when it is hidden. Screens override it to keep it hidden.
    virtual void showNavigationBar(bool animated);
    virtual void hideNavigationBar(bool animated);
    virtual void setStatusBarStyleDefault();
    // Restores the common bar style when another screen left a marker.
    virtual void setNavigationBarStyle();
    // The common back button's action: pops, animated; a presented root
    // screen (isPresent) closes its presented stack instead.
    virtual void baseBackButtonClick(QObject *sender);
    // How a presented root screen closes its stack: the session service's
    // page router registers its dismissal (log lines, status bar, the
    // delegate's exitSDKSuccess). Without one the screen dismisses its own
    // presentation. An empty function unregisters.
    using PresentedStackDismisser = std::function<void(ZantoBaseViewController *screen)>;
    static void setPresentedStackDismisser(PresentedStackDismisser dismisser);
    // Sent by the drag-back navigation controller to every screen that a
    // pop-to removes.
    virtual void destory();

    virtual void createFields();
    virtual void destroyFields();
    virtual void createViews();
    virtual void destroyViews();
    virtual void createEvents();
    virtual void destroyEvents();
    virtual void loadNeedData();

    // The document preview's data source: one item, the previewItem.
    void previewControllerWillDismiss(QObject *previewController);
    qint64 numberOfPreviewItemsInPreviewController(QObject *previewController) const;
    std::shared_ptr<PreviewItem> previewController(QObject *previewController, qint64 index) const;

protected:
    void dealloc() override;

private:
    std::shared_ptr<PreviewItem> m_previewItem;
    bool m_isPresent = false;
    bool m_isPopControler = false;
};
