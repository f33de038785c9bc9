#pragma once

#include "Platform/UIKit/ViewController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

class Window;

// Container bookkeeping shared by the controllers of this layer.
class ViewControllerPrivate
{
public:
    static ViewControllerPrivate *get(ViewController *vc) { return vc ? vc->d.get() : nullptr; }
    static const ViewControllerPrivate *get(const ViewController *vc) { return vc ? vc->d.get() : nullptr; }

    explicit ViewControllerPrivate(ViewController *q) : q(q) {}

    // True when the controller is free to be adopted: no parent, not
    // presented, not a window's root, not being destroyed.
    bool isUnowned() const;
    // Cancels a pending destroyLater(): the controller was adopted again.
    void adopted() { pendingDestroy = false; }
    // Root of the container chain (self when there is no parent).
    ViewController *rootAncestor() const;

    void installView(QWidget *view);
    void viewResized();
    void viewShownOrHidden(bool shown);

    // The control a keyboard user left when another screen covered this
    // one, given back when it is on top again: that control if it still
    // exists, is shown and enabled, else the screen's first control, else
    // the first one of `scope` (this screen with its container's bar).
    void rememberFocus(QWidget *scope);
    void restoreFocus(QWidget *scope);
    // This screen is now in front of `covered`: a focus left behind there
    // (or on a control that went) moves to this screen's first control,
    // else to the first one of `scope`. A focus already here, or none at
    // all, is left as it is.
    void takeFocusFrom(QWidget *covered, QWidget *scope);
    // This screen's first control in reading order, else the first one of
    // `scope`; null when there is none.
    QWidget *firstControl(QWidget *scope) const;

    ViewController *q;
    QPointer<QWidget> view;
    QObject *viewObserver = nullptr;
    bool loadingView = false;
    QString title;
    NavigationItem *navigationItem = nullptr;
    EdgeInsets additionalSafeAreaInsets;
    QPointer<QWidget> coveredFocus;
    bool hadFocusWhenCovered = false;
    // The view was hidden while a presentation covered it (Tab and screen
    // readers reach only the screen in front); shown again on dismissal.
    bool hiddenWhileCovered = false;

    ViewController *parent = nullptr;
    QList<ViewController *> children;
    ViewController *presented = nullptr;   // owned
    ViewController *presenting = nullptr;
    QPointer<Window> window;                // set on a window's root

    ViewController::AppearanceState appearance = ViewController::AppearanceState::Disappeared;
    bool appearanceAnimated = false;
    bool layoutMarginsNotified = false;
    bool destroying = false;
    bool pendingDestroy = false;
};

} // namespace ZantoPlatform
