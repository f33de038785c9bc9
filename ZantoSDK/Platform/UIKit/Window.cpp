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
    ViewController *root = nullptr;
};

Window::Window(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    const QSizeF size = Application::defaultScreenSize();
    resize(size.toSize());
    KeyboardObserver::shared();
    BackKeys::install();
}

Window::~Window()
{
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
    if (vc == d->root)
        return;
    if (vc && !ViewControllerPrivate::get(vc)->isUnowned()) {
        ZPLOG_WARN(QStringLiteral("setRootViewController: ") + vc->description() +
                   QStringLiteral(" already belongs to a container"));
        return;
    }
    ViewController *old = d->root;
    const bool shown = isVisible();
    if (old && shown)
        old->beginAppearanceTransition(false, false);
    d->root = vc;
    if (vc) {
        ViewControllerPrivate *vd = ViewControllerPrivate::get(vc);
        vd->adopted();
        vd->window = this;
        QWidget *view = vc->view();
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
        view->lower();
        if (shown)
            vc->beginAppearanceTransition(true, false);
    }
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

bool Window::focusNextPrevChild(bool next)
{
    QWidget *scope = nullptr;
    for (AlertController *alert : AlertController::visibleAlerts()) {
        if (alert->window() == this)
            scope = alert;
    }
    const bool alertOpen = scope != nullptr;
    if (!scope && d->root) {
        ViewController *front = d->root;
        while (front->presentedViewController())
            front = front->presentedViewController();
        scope = front->viewIfLoaded();
    }
    if (!scope)
        return QWidget::focusNextPrevChild(next);
    QWidget *focus = QApplication::focusWidget();
    const bool inScope = focus && (focus == scope || scope->isAncestorOf(focus));
    // Focus in an overlay of its own (a photo viewer) moves as Qt moves it;
    // an open alert takes the focus in.
    if (focus && focus != this && !inScope && !alertOpen)
        return QWidget::focusNextPrevChild(next);
    QWidget *target = KeyboardFocus::nextInReadingOrder(scope, focus, next);
    if (!target)
        return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace ZantoPlatform
