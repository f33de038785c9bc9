/*
 * Keeps one host per top-level widget, made on first use, and slides presented views up over it or
 * down off it. present() and dismiss() keep a list of guarded views, which the resize filter walks
 * to keep each view at the window's size, and present() raises marked overlays above each new
 * view.
 */
#include "Platform/UIKit/internal/PresentationHost.h"

#include "Platform/UIKit/Animation.h"

#include <QtCore/QEvent>

namespace ZantoPlatform {

namespace {
const char *const kHostName = "zanto_presentation_host";
const char *const kOverlayProperty = "zanto_overlay";
} // namespace

PresentationHost::PresentationHost(QWidget *host)
    : QObject(host)
    , m_host(host)
{
    // forWidget() finds the host by this name.
    setObjectName(QLatin1StringView(kHostName));
    host->installEventFilter(this);
}

PresentationHost *PresentationHost::forWidget(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *top = widget->window();
    auto *host = top->findChild<PresentationHost *>(QLatin1StringView(kHostName), Qt::FindDirectChildrenOnly);
    return host ? host : new PresentationHost(top);
}

QRect PresentationHost::fullRect() const
{
    return m_host->rect();
}

void PresentationHost::present(QWidget *view, bool animated, std::function<void()> done)
{
    // Presenting a listed view again moves it to the end instead of listing it twice.
    m_views.removeAll(view);
    m_views.append(view);
    if (view->parentWidget() != m_host)
        view->setParent(m_host);
    const QRect full = fullRect();
    // Animated, the view starts one height below, e.g. y 800 for an 800-high host, and each step
    // puts it at 800*(1-p), reaching 0 at p = 1.
    view->setGeometry(full.translated(0, animated ? full.height() : 0));
    view->show();
    view->raise();
    raiseOverlays();
    QPointer<QWidget> guard(view);
    animate(
        this, animated ? transitionDurationMs : 0, defaultAnimationCurve(),
        [this, guard](double p) {
            if (guard) {
                const QRect r = fullRect();
                guard->move(0, int(r.height() * (1.0 - p)));
            }
        },
        std::move(done));
}

void PresentationHost::dismiss(QWidget *view, bool animated, std::function<void()> done)
{
    QPointer<QWidget> guard(view);
    animate(
        this, animated ? transitionDurationMs : 0, defaultAnimationCurve(),
        [this, guard](double p) {
            if (guard)
                guard->move(0, int(fullRect().height() * p));
        },
        [this, guard, done = std::move(done)] {
            if (guard) {
                guard->hide();
                // The view leaves the list only after the slide, so resizes during the slide still
                // size it.
                m_views.removeAll(guard);
            }
            if (done)
                done();
        });
}

void PresentationHost::markAsOverlay(QWidget *overlay)
{
    if (overlay)
        overlay->setProperty(kOverlayProperty, true);
}

void PresentationHost::raiseOverlays()
{
    const QList<QWidget *> kids = m_host->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : kids) {
        if (w->property(kOverlayProperty).toBool() && w->isVisible())
            w->raise();
    }
}

bool PresentationHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        const QRect full = fullRect();
        for (const QPointer<QWidget> &v : std::as_const(m_views)) {
            // A view at the top gets the full rect; one mid-slide only takes the new size, so its
            // animation keeps placing it.
            if (v && v->isVisible() && v->y() == 0)
                v->setGeometry(full);
            else if (v)
                v->resize(full.size());
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ZantoPlatform
