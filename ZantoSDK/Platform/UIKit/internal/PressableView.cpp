/*
 * Attaches a child object to a view that turns an activation key or a bare Space into the press
 * callback, and keeps a focus ring over the view while the view holds the focus.
 */
#include "Platform/UIKit/internal/PressableView.h"

#include "Platform/UIKit/internal/FocusFrame.h"
#include "Platform/UIKit/internal/KeyboardFocus.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

PressableView::PressableView(QWidget *view, std::function<void()> press)
    : QObject(view)
    , m_view(view)
    , m_press(std::move(press))
    , m_ring(new FocusFrame(view))
{
    // Tab focus only: a click does not give the view the focus.
    view->setFocusPolicy(Qt::TabFocus);
    view->installEventFilter(this);
}

PressableView *PressableView::of(const QWidget *view)
{
    // Any direct child of this type counts, whatever its name.
    return view ? view->findChild<PressableView *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void PressableView::press()
{
    if (m_press)
        m_press();
}

bool PressableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool space = key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
        // Auto-repeat is skipped, so a held key presses once.
        if ((KeyboardFocus::isActivationKey(key) || space) && !key->isAutoRepeat()) {
            press();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::Resize:
        m_ring->setGeometry(m_view->rect());
        // On a resize the ring is shown only if the view has the focus.
        m_ring->setVisible(m_view->hasFocus());
        m_ring->raise();
        break;
    case QEvent::FocusOut:
        m_ring->hide();
        break;
    default:
        break;
    }
    return false;
}

} // namespace ZantoPlatform
