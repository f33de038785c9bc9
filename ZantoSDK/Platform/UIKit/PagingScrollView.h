#pragma once

#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QPointer>

namespace ZantoPlatform {

class PageControl;

// A horizontal scroll view of whole pages the width of its viewport: drags
// stop on a page, currentPage follows the offset (the page that fills most
// of the viewport), and a page control linked to it
// shows the page and moves it when tapped.
class PagingScrollView : public ScrollView
{
    Q_OBJECT
public:
    explicit PagingScrollView(QWidget *parent = nullptr);

    int numberOfPages() const;
    // Content of `pages` viewport widths (and the viewport's height).
    void setNumberOfPages(int pages);
    int currentPage() const;
    void scrollToPage(int page, bool animated);

    // Not owned; follows the pages and turns them when tapped.
    PageControl *pageControl() const;
    void setPageControl(PageControl *control);

Q_SIGNALS:
    void currentPageChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void followOffset();

    int m_pages = 0;
    int m_current = 0;
    QPointer<PageControl> m_pageControl;
};

} // namespace ZantoPlatform
