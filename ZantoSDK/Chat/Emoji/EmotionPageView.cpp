/*
 * Builds the emoji keyboard panel: a paging scroll view holding the emoji grid, with a row of page
 * dots underneath. The grid decides the height and page count for a given width, and the scroll
 * view and dots are sized from it. Scrolling reaches the dots through the scroll view's
 * page-change signal, and a resize lays the grid out again at the new width while keeping the page
 * shown within the new page count.
 */
#include "Chat/Emoji/EmotionPageView.h"

#include "Chat/Emoji/EmotionViewAccessible.h"

#include "Platform/UIKit/PageControl.h"
#include "Platform/UIKit/PagingScrollView.h"
#include "Platform/UIKit/TextView.h"

EmotionPageView::EmotionPageView(EmotionView::Block block, ZantoPlatform::TextView *textView, double width,
                                 QWidget *parent)
    : QWidget(parent), m_msgTextView(textView)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_scrollView = new ZantoPlatform::PagingScrollView(this);
    // The grid's screen-reader interface is known before the grid is made.
    EmotionViewAccessible::install();
    m_emotionView = new EmotionView(width, m_scrollView->contentView());
    m_emotionView->setTextView(textView);
    m_emotionView->setBlock(std::move(block));
    m_emotionView->setScrollView(m_scrollView);
    m_emotionView->move(0, 0);
    // The scroll view is exactly as tall as the grid, whose height depends on the width it was
    // given.
    m_scrollView->setGeometry(0, 0, int(width), m_emotionView->height());
    m_scrollView->setNumberOfPages(m_emotionView->pageNumber());

    m_pageView = new ZantoPlatform::PageControl(this);
    m_pageView->setNumberOfPages(m_emotionView->pageNumber());
    m_pageView->setCurrentPage(0);
    m_pageView->setDefersCurrentPageDisplay(true);
    m_pageView->setPageIndicatorTintColor(QColor(0xd3, 0xd3, 0xd3));
    m_pageView->setCurrentPageIndicatorTintColor(QColor(0x80, 0x80, 0x80));
    m_scrollView->setPageControl(m_pageView);
    connect(m_scrollView, &ZantoPlatform::PagingScrollView::currentPageChanged, this,
            [this](int) { scrollViewDidScroll(); });
    // Overall height is the grid, a 2-pixel gap and the dot row, matching where resizeEvent places
    // the dots.
    resize(int(width), m_emotionView->height() + int(IndicatorHeight) + 2);
}

EmotionPageView::~EmotionPageView() = default;

void EmotionPageView::scrollViewDidScroll()
{
    // The page is the horizontal offset over the viewport width, so an offset of 750 with a
    // 375-pixel viewport gives page 2; a zero width, before layout, is skipped.
    const double w = m_scrollView->viewport()->width();
    if (w > 0)
        m_pageView->setCurrentPage(int(m_scrollView->contentOffset().x() / w));
}

void EmotionPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Pages are as wide as the keyboard: the grid follows a new width and
    // the page shown stays in view.
    const int page = m_scrollView->currentPage();
    m_emotionView->setPageWidth(width());
    m_scrollView->setGeometry(0, 0, width(), m_emotionView->height());
    m_scrollView->setNumberOfPages(m_emotionView->pageNumber());
    // Clamped to the last page: on page 4 of 5, a resize leaving 3 pages scrolls to page 2,
    // without animation.
    m_scrollView->scrollToPage(std::min(page, m_emotionView->pageNumber() - 1), false);
    // The dots are set from the new offset directly after the jump.
    scrollViewDidScroll();
    // Centred under the grid (the dots would otherwise sit on the left edge).
    const QSize dots = m_pageView->sizeHint();
    // The dots sit 2 pixels below the scroll view.
    m_pageView->setGeometry((width() - dots.width()) / 2, m_scrollView->height() + 2, dots.width(),
                            int(IndicatorHeight));
}
