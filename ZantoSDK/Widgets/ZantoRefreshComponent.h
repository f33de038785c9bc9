#pragma once

#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QPointer>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtWidgets/QWidget>

#include <functional>

class QTimer;

// A pull-to-refresh control attached to a scroll view: the base of the
// pull-down header and the load-more footer. It calls its refreshing action
// when it starts refreshing. Subclasses build their subviews in prepare()
// (once, when first attached), lay them out in placeSubviews() and react to
// state changes in setState() (calling the base first).
//
// A desktop scroll view does not overscroll, so the pull is tracked here:
// wheel turns upward and mouse drags downward while the list is at its top
// pull the header into view; letting go (releasing the button, or a pause of
// the wheel) past the header's height starts refreshing. However long the
// wheel turns, the pull stops at twice the header's height: the rows stay in
// view under it.
class ZantoRefreshComponent : public QWidget
{
    Q_OBJECT
public:
    enum class State { Idle = 1, Pulling, Refreshing, WillRefresh, NoMoreData };
    Q_ENUM(State)

    explicit ZantoRefreshComponent(QObject *target, std::function<void()> refreshingAction);
    ~ZantoRefreshComponent() override;

    // Adopted by the scroll view (a child of its viewport).
    void attach(ZantoPlatform::ScrollView *scrollView);
    ZantoPlatform::ScrollView *scrollView() const { return m_scrollView; }

    State state() const { return m_state; }
    virtual void setState(State state);
    double pullingPercent() const { return m_pullingPercent; }
    virtual void setPullingPercent(double percent);

    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const { return m_state == State::Refreshing || m_state == State::WillRefresh; }

    // Hidden controls neither show nor refresh.
    bool isRefreshHidden() const { return m_refreshHidden; }
    virtual void setRefreshHidden(bool hidden);

    double componentHeight() const { return m_height; }
    void setComponentHeight(double height);

protected:
    virtual void prepare();
    virtual void placeSubviews();
    virtual void scrollViewContentOffsetDidChange(const QPointF &offset);
    virtual void scrollViewContentSizeDidChange(const QSizeF &size);
    // 1 began, 2 changed, 3 ended (the pointer was let go).
    virtual void scrollViewPanStateDidChange(int panState);
    // Where the control lies in the viewport for the current offset.
    virtual void updatePlacement() = 0;

    // Runs the refreshing action on a later pass of the event loop, so that
    // the state hooks have finished when the screen's action runs.
    void executeRefreshingCallback();
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<ZantoPlatform::ScrollView> m_scrollView;
    // Kept apart: while the scroll view is being destroyed its viewport is
    // still whole when events reach the filters.
    QPointer<QWidget> m_viewport;

private:
    QPointer<QObject> m_target;
    std::function<void()> m_action;
    State m_state = State::Idle;
    double m_pullingPercent = 0;
    double m_height = 0;
    bool m_prepared = false;
    bool m_refreshHidden = false;
};

// The pull-down header: shown above the first row while pulled, kept there
// (the list inset by its height) while refreshing.
class ZantoRefreshHeaderBase : public ZantoRefreshComponent
{
    Q_OBJECT
public:
    using ZantoRefreshComponent::ZantoRefreshComponent;

    void setState(State state) override;
    // How far the list is pulled beyond its top, in points.
    double pullDistance() const { return m_pull; }
    // Simulated pull (what a wheel turn or a drag does).
    void pullBy(double distance);
    void release();

protected:
    void prepare() override;
    void scrollViewContentOffsetDidChange(const QPointF &offset) override;
    void scrollViewPanStateDidChange(int panState) override;
    void updatePlacement() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool atTop() const;
    void setPull(double pull);
    // The pull ends without refreshing, the rows staying where they show.
    void dropPull();

    double m_pull = 0;
    bool m_dragging = false;
    double m_dragStartY = 0;
    double m_insetAdded = 0;
    QTimer *m_wheelRelease = nullptr;
};

// The automatic footer: shown under the last row; reaching it while idle
// starts loading the next page.
class ZantoRefreshAutoFooterBase : public ZantoRefreshComponent
{
    Q_OBJECT
public:
    using ZantoRefreshComponent::ZantoRefreshComponent;

    void setState(State state) override;
    void setRefreshHidden(bool hidden) override;
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();

protected:
    void scrollViewContentOffsetDidChange(const QPointF &offset) override;
    void scrollViewContentSizeDidChange(const QSizeF &size) override;
    void updatePlacement() override;

private:
    void updateInset();

    double m_insetAdded = 0;
};
