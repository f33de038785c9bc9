#include "Platform/UIKit/internal/BackKeys.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/PopupMenu.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace ZantoPlatform {

BackKeys::BackKeys(QObject *parent)
    : QObject(parent)
{
}

void BackKeys::install()
{
    static QPointer<BackKeys> watcher;
    if (watcher || !qApp)
        return;
    watcher = new BackKeys(qApp);
    qApp->installEventFilter(watcher);
}

ViewController *BackKeys::frontScreen(ViewController *root)
{
    ViewController *vc = root;
    while (vc) {
        if (ViewController *presented = vc->presentedViewController()) {
            vc = presented;
            continue;
        }
        auto *nav = qobject_cast<NavigationController *>(vc);
        if (nav && nav->topViewController()) {
            vc = nav->topViewController();
            continue;
        }
        break;
    }
    return vc;
}

bool BackKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    auto *window = qobject_cast<Window *>(widget->window());
    if (!window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    // Alt+Left itself, not the platform's Back binding: some key schemes bind
    // Back to Backspace too, which a text field needs.
    const bool back = (key->key() == Qt::Key_Left && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier)
        || (key->key() == Qt::Key_Back && key->modifiers() == Qt::NoModifier);
    // One press, one screen: a held key does not empty the stack.
    if ((!escape && !back) || key->isAutoRepeat())
        return false;
    // Esc only once it travelled up to the window unused: a field that
    // wants it (a completer, an input method) keeps it. Alt+Left is no
    // editing key, but lists take the arrows whatever the modifiers: it
    // goes back from wherever the focus is.
    if (escape && widget != window)
        return false;
    // An alert answers its own buttons.
    for (const AlertController *alert : AlertController::visibleAlerts()) {
        if (alert->window() == window)
            return false;
    }
    // A shown menu goes first, as a tap elsewhere hides it.
    if (EditMenu::shared()->isMenuVisible()) {
        EditMenu::shared()->hideMenu(false);
        return true;
    }
    if (PopupMenu *menu = PopupMenu::current(); menu && menu->window() == window) {
        menu->dismiss();
        return true;
    }
    ViewController *front = frontScreen(window->rootViewController());
    return front && front->backKeyPressed();
}

} // namespace ZantoPlatform
