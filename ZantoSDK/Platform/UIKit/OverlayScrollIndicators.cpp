/*
 * Draws a fading vertical scroll indicator on a transparent child laid over a scroll area's
 * viewport, reading position and range from the area's hidden vertical scroll bar. Event filters
 * on the viewport and the area keep the overlay's geometry matched to the viewport and mark the
 * moments of user input. A bar value change during such a moment calls flash, which shows the
 * overlay at full opacity and restarts the rest timer. When that timer fires,
 * ScrollIndicatorOverlay's fade feeds opacities back through a callback that repaints.
 */
#include "Platform/UIKit/OverlayScrollIndicators.h"

#include "Platform/UIKit/internal/ScrollIndicatorOverlay.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace ZantoPlatform {

OverlayScrollIndicators *OverlayScrollIndicators::install(QAbstractScrollArea *area)
{
    return new OverlayScrollIndicators(area);
}

OverlayScrollIndicators::OverlayScrollIndicators(QAbstractScrollArea *area)
    : QWidget(area)
    , m_viewport(area->viewport())
    , m_bar(area->verticalScrollBar())
    , m_rest(new QTimer(this))
{
    // Clicks and wheel turns pass through to the content below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("scrollIndicators"));
    // The horizontal bar is switched off too, though only the vertical indicator is drawn.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rest->setSingleShot(true);
    m_rest->setInterval(ScrollIndicatorOverlay::restMs);
    connect(m_rest, &QTimer::timeout, this, [this] {
        ScrollIndicatorOverlay::fadeOut(this, [this](double opacity) {
            m_opacity = opacity;
            update();
        });
    });
    // The bar is hidden but still holds the position and the range. Only the
    // user's scrolling shows the bars, not the screen's own.
    connect(m_bar, &QScrollBar::valueChanged, this, [this] {
        if (m_userScrolling)
            flash();
    });
    m_viewport->installEventFilter(this);
    area->installEventFilter(this);
    follow();
    hide();
}

void OverlayScrollIndicators::flash()
{
    follow();
    // When the content fits (zero range) or the overlay is too short to hold a track, there is
    // nothing to show and visibility is left as it was.
    if (verticalBarRect().isNull())
        return;
    m_opacity = 1;
    show();
    raise();
    update();
    m_rest->start();
}

bool OverlayScrollIndicators::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        if (watched == m_viewport)
            follow();
        break;
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::MouseMove:
        m_userScrolling = true;
        // The flag lasts only while the current input is being handled: a zero-delay timer clears
        // it on the next pass of the event loop. A valueChanged emitted while handling the wheel
        // or key sees it set; a later scroll made by code does not.
        QTimer::singleShot(0, this, [this] { m_userScrolling = false; });
        break;
    default:
        break;
    }
    // Always false, so the viewport and the area still receive every event.
    return false;
}

void OverlayScrollIndicators::follow()
{
    if (m_viewport)
        setGeometry(m_viewport->geometry());
}

QRectF OverlayScrollIndicators::verticalBarRect() const
{
    const QScrollBar *bar = m_bar;
    if (!bar)
        return QRectF();
    const double range = bar->maximum() - bar->minimum();
    const double track = height() - 2 * ScrollIndicatorOverlay::edgeGap;
    if (range <= 0 || track <= 0)
        return QRectF();
    // Units of the bar (lines of a text view): a page of the whole.
    const double shown = bar->pageStep() > 0 ? bar->pageStep() : 1;
    // Example: range 900, pageStep 100 and track 288 give 288*100/1000 = 28.8 points, raised to
    // minimumLength if shorter.
    const double length = std::max(ScrollIndicatorOverlay::minimumLength, track * shown / (range + shown));
    // Fraction of the way through the range; at 0.5 the bar sits at edgeGap + (track - length)/2.
    const double at = std::clamp((bar->value() - bar->minimum()) / range, 0.0, 1.0);
    return QRectF(width() - ScrollIndicatorOverlay::edgeGap - ScrollIndicatorOverlay::thickness,
                  ScrollIndicatorOverlay::edgeGap + (track - length) * at, ScrollIndicatorOverlay::thickness, length);
}

void OverlayScrollIndicators::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ScrollIndicatorOverlay::paintBar(p, verticalBarRect(), m_opacity);
}

} // namespace ZantoPlatform
