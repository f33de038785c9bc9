#pragma once

#include "Platform/UIKit/EdgeInsets.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

class QVariantAnimation;

namespace ZantoPlatform {

class ScrollDragger;
class ScrollIndicatorOverlay;

// A scrolling area over content of a given size. Children added to
// contentView() scroll with it. contentOffset() is the content point shown
// at the viewport's top-left; contentInset adds scrollable room around the
// content (the offset then starts at -inset.top). The content scrolls by
// wheel and by dragging it with the pointer (kinetic flicks, paging when
// on); the indicators are drawn over the content and take no width.
class ScrollView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ScrollView(QWidget *parent = nullptr);
    ~ScrollView() override;

    QWidget *contentView() const;

    QSizeF contentSize() const;
    void setContentSize(const QSizeF &size);
    QPointF contentOffset() const;
    void setContentOffset(const QPointF &offset, bool animated = false);
    // The largest vertical offset (content bottom at the viewport bottom).
    double maximumContentOffsetY() const;
    double minimumContentOffsetY() const;
    EdgeInsets contentInset() const;
    void setContentInset(const EdgeInsets &insets);
    EdgeInsets scrollIndicatorInsets() const;
    void setScrollIndicatorInsets(const EdgeInsets &insets);
    // Kept as state: nothing on a desktop adjusts insets by itself.
    int contentInsetAdjustmentBehavior() const;
    void setContentInsetAdjustmentBehavior(int behavior);
    bool bounces() const;
    void setBounces(bool bounces);
    bool isScrollEnabled() const;
    void setScrollEnabled(bool enabled);

    // Scrolls the least needed to show `rect` (content coordinates).
    void scrollRectToVisible(const QRectF &rect, bool animated = false);
    QSizeF visibleSize() const;

    // How far the content is pulled down past its top (pull-to-refresh):
    // the content view moves down by it, the offset stays at its minimum.
    double pullOffset() const;
    void setPullOffset(double offset);

    // Dragging stops on whole pages of the viewport's size.
    bool isPagingEnabled() const;
    void setPagingEnabled(bool enabled);
    bool showsVerticalScrollIndicator() const;
    void setShowsVerticalScrollIndicator(bool shows);
    bool showsHorizontalScrollIndicator() const;
    void setShowsHorizontalScrollIndicator(bool shows);
    void flashScrollIndicators();
    bool isDragging() const;
    bool isDecelerating() const;
    // Off for a view whose owner follows the pointer itself.
    bool isDragScrollingEnabled() const;
    void setDragScrollingEnabled(bool enabled);
    // The indicators' overlay (for tests and screenshots).
    QWidget *scrollIndicatorView() const;

Q_SIGNALS:
    void didScroll();
    void contentSizeChanged();
    void willBeginDragging();
    void didEndDragging(bool willDecelerate);
    void didEndDecelerating();

protected:
    // Called after every offset or size change, before didScroll.
    virtual void layoutContent();
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void updateScrollBars();
    void placeContentView();

    QWidget *m_content;
    QSizeF m_contentSize;
    EdgeInsets m_inset;
    EdgeInsets m_indicatorInset;
    int m_adjustmentBehavior = 0;
    bool m_bounces = true;
    bool m_scrollEnabled = true;
    double m_pullOffset = 0;
    QPointer<QVariantAnimation> m_animation;
    bool m_paging = false;
    bool m_showsVertical = true;
    bool m_showsHorizontal = true;
    bool m_dragScrolling = true;
    ScrollDragger *m_dragger = nullptr;
    ScrollIndicatorOverlay *m_indicators = nullptr;
};

} // namespace ZantoPlatform
