#include "Platform/UIKit/internal/BackKeys.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/NavigationController.h"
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
    if (event->type() != QEvent::KeyPress)
        return false;
    // Only once the key travelled up to the window unused: a field that
    // wants Esc (a completer, an input method) keeps it.
    auto *window = qobject_cast<Window *>(watched);
    if (!window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool back = (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
                      || key->matches(QKeySequence::Back);
    // One press, one screen: a held key does not empty the stack.
    if (!back || key->isAutoRepeat())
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
    ViewController *front = frontScreen(window->rootViewController());
    return front && front->backKeyPressed();
}

} // namespace ZantoPlatform
