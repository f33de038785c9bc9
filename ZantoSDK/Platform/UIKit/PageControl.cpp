/*
 * Paints page dots centred in the widget and turns a left-button tap into a one-page step. The
 * page count and current page are clamped on every set, so the current page stays within
 * 0..pages-1 (0 when there are no pages). dotRect places each dot from the count and the widget's
 * size. Only a tap changes the page and emits valueChanged.
 */
#include "Platform/UIKit/PageControl.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace ZantoPlatform {

PageControl::PageControl(QWidget *parent)
    : QWidget(parent)
{
}

int PageControl::numberOfPages() const { return m_pages; }

void PageControl::setNumberOfPages(int pages)
{
    m_pages = std::max(0, pages);
    // Shrinking the count pulls the current page back into range: page 4 with a new count of 3
    // becomes page 2.
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    updateGeometry();
    update();
}

int PageControl::currentPage() const { return m_current; }

void PageControl::setCurrentPage(int page)
{
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    update();
}

bool PageControl::hidesForSinglePage() const { return m_hidesForSingle; }

void PageControl::setHidesForSinglePage(bool hides)
{
    m_hidesForSingle = hides;
    update();
}

bool PageControl::defersCurrentPageDisplay() const { return m_defers; }
void PageControl::setDefersCurrentPageDisplay(bool defers) { m_defers = defers; }
void PageControl::updateCurrentPageDisplay() { update(); }
QColor PageControl::pageIndicatorTintColor() const { return m_tint; }

void PageControl::setPageIndicatorTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

QColor PageControl::currentPageIndicatorTintColor() const { return m_currentTint; }

void PageControl::setCurrentPageIndicatorTintColor(const QColor &color)
{
    m_currentTint = color;
    update();
}

QRectF PageControl::dotRect(int page) const
{
    // Example: 3 pages span 2*16+7 = 39 points; in a 100-wide control the first dot starts at 30.5
    // and the next at 46.5.
    const double total = m_pages > 0 ? (m_pages - 1) * dotPitch + dotSize : 0;
    const double x = (width() - total) / 2 + page * dotPitch;
    return QRectF(x, (height() - dotSize) / 2, dotSize, dotSize);
}

QSize PageControl::sizeHint() const
{
    // The height is fixed at 37; the width adds one dot pitch of margin on each side, so 3 pages
    // give 39+32 = 71.
    return QSize(int(std::max(0, m_pages - 1) * dotPitch + dotSize + 2 * dotPitch), 37);
}

void PageControl::paintEvent(QPaintEvent *)
{
    // Nothing is painted with no pages, or with a single page when hidesForSinglePage is on; the
    // widget itself stays shown.
    if (m_pages <= 0 || (m_hidesForSingle && m_pages == 1))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_pages; ++i) {
        p.setBrush(i == m_current ? m_currentTint : m_tint);
        p.drawEllipse(dotRect(i));
    }
}

void PageControl::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PageControl::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs both the press and the release on the left button, with the release inside the
    // control.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (!tap || m_pages <= 1)
        return;
    // Clamped, so a tap beyond the last or first page leaves the page unchanged and emits nothing.
    const int next = std::clamp(m_current + (event->position().x() >= width() / 2.0 ? 1 : -1), 0, m_pages - 1);
    if (next == m_current)
        return;
    m_current = next;
    update();
    Q_EMIT valueChanged(next);
}

} // namespace ZantoPlatform
