#pragma once

#include "Platform/UIKit/NavigationController.h"

#include <QtCore/QHash>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QImage>

namespace ZantoPlatform {
class ImageView;
class PanGestureRecognizer;
} // namespace ZantoPlatform

class QVariantAnimation;

// The navigation controller of the component's own stacks, with drag-back:
// dragging from the left fifth of the screen moves the whole current screen
// (bar included) to the right, over a screenshot of the screen below taken
// when the current one was pushed, sliding in with a parallax offset under
// a fading black mask. A release far or fast enough goes back (through the
// top screen's doBackButtonClickSel when it declares one, else an
// unanimated pop); otherwise the screen slides back.
//
// Each screenshot belongs to the stack entry above the screen it shows, so
// pops, pop-tos and replaced stacks keep the list in step by themselves.
class ZantoBaseNavigationController : public ZantoPlatform::NavigationController
{
    Q_OBJECT
public:
    struct DragBackDecision
    {
        bool completes = false;
        double target = 0;   // where the release is taken to end, in points
        double duration = 0; // seconds of the end animation
    };

    static constexpr double startBackViewXDefault = -200;

    explicit ZantoBaseNavigationController(ZantoPlatform::ViewController *root = nullptr);
    ~ZantoBaseNavigationController() override;

    QWidget *backgroundView() const;
    // Oldest first: the last one shows the screen directly below the top.
    QList<QImage> screenShotsList() const;
    ZantoPlatform::PanGestureRecognizer *panRecognizer() const;
    bool isMoving() const;
    bool canDragBack() const;
    void setCanDragBack(bool canDragBack);
    bool slideEnable() const;
    void setSlideEnable(bool slideEnable);

    void viewDidLoad() override;
    void pushViewController(ZantoPlatform::ViewController *viewController, bool animated) override;
    ZantoPlatform::ViewController *popViewController(bool animated) override;
    QList<ZantoPlatform::ViewController *> popToViewController(ZantoPlatform::ViewController *viewController,
                                                               bool animated) override;
    void setViewControllers(const QList<ZantoPlatform::ViewController *> &viewControllers, bool animated) override;

    // Portrait only.
    Qt::ScreenOrientations
    navigationControllerSupportedInterfaceOrientations(ZantoPlatform::NavigationController *navigationController) const;

    // The navigation controller's view (the top screen with its bar) as an
    // opaque image at the screen's scale.
    QImage capture();
    // One frame of a drag: the view at x (clamped to its width), the mask
    // and the screenshot following.
    void moveViewWithX(double x);
    // The start conditions of a drag (whether the pan may take this press).
    bool gestureRecognizer(QWidget *touched, const QPointF &locationInView) const;
    void paningGestureReceive(ZantoPlatform::PanGestureRecognizer *recognizer);
    void _panGestureRecognizerDidFinish(ZantoPlatform::PanGestureRecognizer *recognizer);

    // The release rule: translation T and velocity V (points, points per
    // second) in a window W wide.
    static DragBackDecision dragBackDecision(double translation, double velocity, double width);

    // State of the drag's views, for tests and screens.
    ZantoPlatform::ImageView *lastScreenShotView() const;
    QWidget *blackMask() const;
    double blackMaskAlpha() const;
    double startBackViewX() const;
    bool isSettling() const;

protected:
    void dealloc() override;

private:
    void pruneShots();
    void finishDrag(bool completes);

    QHash<ZantoPlatform::ViewController *, QImage> m_shots; // shot of the screen below each entry
    ZantoPlatform::PanGestureRecognizer *m_pan = nullptr;
    QPointer<QWidget> m_backgroundView;
    QPointer<QWidget> m_blackMask;
    QPointer<ZantoPlatform::ImageView> m_lastScreenShotView;
    QPointer<QVariantAnimation> m_settle;
    QPointF m_startTouch;
    double m_startBackViewX = startBackViewXDefault;
    double m_maskAlpha = 0.3;
    bool m_isMoving = false;
    bool m_canDragBack = true;
    bool m_slideEnable = true;
};
