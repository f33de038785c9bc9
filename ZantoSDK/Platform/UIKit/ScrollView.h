#pragma once

#include "Platform/UIKit/EdgeInsets.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

class QVariantAnimation;

namespace ZantoPlatform {

// A scrolling area over content of a given size. Children added to
// contentView() scroll with it. contentOffset() is the content point shown
// at the viewport's top-left; contentInset adds scrollable room around the
// content (the offset then starts at -inset.top).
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

Q_SIGNALS:
    void didScroll();
    void contentSizeChanged();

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
    QPointer<QVariantAnimation> m_animation;
};

} // namespace ZantoPlatform
