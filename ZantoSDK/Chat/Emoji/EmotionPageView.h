/*
 * Declares the emoji keyboard widget, which pairs an EmotionView grid with a paging scroll view
 * and a page-dot control IndicatorHeight points tall. The constructor takes the insertion
 * callback, the text view that deletions act on and the keyboard width. The accessors hand out the
 * parts it holds.
 */
#pragma once

#include "Chat/Emoji/EmotionView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {
class PageControl;
class PagingScrollView;
} // namespace ZantoPlatform

// The emoji keyboard: the paged grid and its page dots.
class EmotionPageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double IndicatorHeight = 20;

    EmotionPageView(EmotionView::Block block, ZantoPlatform::TextView *textView, double width,
                    QWidget *parent = nullptr);
    ~EmotionPageView() override;

    ZantoPlatform::TextView *msgTextView() const { return m_msgTextView; }
    EmotionView *emotionView() const { return m_emotionView; }
    ZantoPlatform::PagingScrollView *scrollView() const { return m_scrollView; }
    ZantoPlatform::PageControl *pageView() const { return m_pageView; }

    void scrollViewDidScroll();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Held through a QPointer, so it reads null once the text view is destroyed.
    QPointer<ZantoPlatform::TextView> m_msgTextView;
    EmotionView *m_emotionView = nullptr;
    ZantoPlatform::PagingScrollView *m_scrollView = nullptr;
    ZantoPlatform::PageControl *m_pageView = nullptr;
};
