#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace ZantoPlatform {

// The presentation layer of one top-level widget: presented screens cover
// it whole, newest on top, and follow its size. Alerts and other overlays
// stay above (raiseOverlays()).
class PresentationHost : public QObject
{
public:
    // The host of the window that contains `widget` (created on first use).
    static PresentationHost *forWidget(QWidget *widget);

    QWidget *hostWidget() const { return m_host; }
    QRect fullRect() const;

    static constexpr int transitionDurationMs = 300;

    // Slides `view` up over the host (or shows it at once).
    void present(QWidget *view, bool animated, std::function<void()> done);
    // Slides `view` down and hides it.
    void dismiss(QWidget *view, bool animated, std::function<void()> done);

    // Widgets that must stay above every presentation (alerts, toasts).
    static void markAsOverlay(QWidget *overlay);
    void raiseOverlays();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PresentationHost(QWidget *host);
    QWidget *m_host;
    QList<QPointer<QWidget>> m_views;
};

} // namespace ZantoPlatform
