#include "Platform/UIKit/PagingScrollView.h"

#include "Platform/UIKit/PageControl.h"

namespace ZantoPlatform {

namespace {
// The viewport is laid out only once the view is shown; its own width is
// the page's width before that too (no frame, no bars).
int pageWidth(const PagingScrollView *view)
{
    return view->width();
}
} // namespace

PagingScrollView::PagingScrollView(QWidget *parent)
    : ScrollView(parent)
{
    setPagingEnabled(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    connect(this, &ScrollView::didScroll, this, &PagingScrollView::followOffset);
}

int PagingScrollView::numberOfPages() const { return m_pages; }

void PagingScrollView::setNumberOfPages(int pages)
{
    m_pages = std::max(0, pages);
    setContentSize(QSizeF(double(pageWidth(this)) * m_pages, height()));
    if (m_pageControl)
        m_pageControl->setNumberOfPages(m_pages);
    followOffset();
}

int PagingScrollView::currentPage() const { return m_current; }

void PagingScrollView::scrollToPage(int page, bool animated)
{
    if (m_pages <= 0)
        return;
    page = std::clamp(page, 0, m_pages - 1);
    setContentOffset(QPointF(double(page) * pageWidth(this), contentOffset().y()), animated);
}

PageControl *PagingScrollView::pageControl() const { return m_pageControl; }

void PagingScrollView::setPageControl(PageControl *control)
{
    if (m_pageControl)
        disconnect(m_pageControl, nullptr, this, nullptr);
    m_pageControl = control;
    if (!control)
        return;
    control->setNumberOfPages(m_pages);
    control->setCurrentPage(m_current);
    connect(control, &PageControl::valueChanged, this, [this](int page) { scrollToPage(page, true); });
}

void PagingScrollView::resizeEvent(QResizeEvent *event)
{
    ScrollView::resizeEvent(event);
    // Pages are as wide as the viewport: keep the page shown.
    const int page = m_current;
    setContentSize(QSizeF(double(pageWidth(this)) * m_pages, height()));
    setContentOffset(QPointF(double(page) * pageWidth(this), contentOffset().y()));
}

void PagingScrollView::followOffset()
{
    const int w = pageWidth(this);
    // Past half a page the next one counts.
    const int page = w > 0 && m_pages > 0 ? std::clamp(int(contentOffset().x() / w + 0.5), 0, m_pages - 1) : 0;
    if (m_pageControl)
        m_pageControl->setCurrentPage(page);
    if (page != m_current) {
        m_current = page;
        Q_EMIT currentPageChanged(page);
    }
}

} // namespace ZantoPlatform
