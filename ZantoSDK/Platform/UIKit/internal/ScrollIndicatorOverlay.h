#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <functional>
#include <QtWidgets/QWidget>

class QPainter;
class QTimer;

namespace ZantoPlatform {

class ScrollView;

// The scroll indicators of a scroll view: thin bars drawn over the content
// (they take no width from it) while it scrolls, fading out shortly after.
class ScrollIndicatorOverlay : public QWidget
{
public:
    explicit ScrollIndicatorOverlay(ScrollView *view);

    // Shows the bars now (they fade after a rest).
    void flash();
    bool isShowingBars() const { return m_opacity > 0; }
    QRectF verticalBarRect() const;
    QRectF horizontalBarRect() const;

    static constexpr double thickness = 2.5;
    static constexpr double edgeGap = 2.5;
    static constexpr double minimumLength = 36;
    static constexpr int restMs = 500;

    // The fade after a rest, and one bar as every overlay draws it.
    static void fadeOut(QWidget *overlay, const std::function<void(double opacity)> &step);
    static void paintBar(QPainter &painter, const QRectF &bar, double opacity);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    ScrollView *m_view;
    // Kept from the start: while the view is being destroyed, its events
    // still come here, and asking it for its viewport then is not allowed.
    QPointer<QWidget> m_viewport;
    QTimer *m_rest;
    double m_opacity = 0;
    bool m_wheel = false;
};

} // namespace ZantoPlatform
