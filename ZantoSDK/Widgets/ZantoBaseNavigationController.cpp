/*
 * Adds edge drag-back to the navigation stack. Each push first grabs the current view and stores
 * the image under the pushed controller; pops, pop-tos and replaced stacks then prune images whose
 * key left the stack or became the root. gestureRecognizer decides whether a press may start a
 * drag, and paningGestureReceive builds a background with the stored image under a black mask
 * beneath the view. moveViewWithX moves all three each frame, and on release dragBackDecision
 * picks the end, an animation settles there and finishDrag goes back or hides the background.
 */
#include "Widgets/ZantoBaseNavigationController.h"

#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/PanGestureRecognizer.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <cmath>

using namespace ZantoPlatform;

namespace {
// The mask starts at alpha 0.3 and loses 1 per 800 points of drag, so it is clear at 240 points
// (0.3 − 240/800 = 0).
constexpr double kMaskStartAlpha = 0.3;
constexpr double kMaskFade = 800;
constexpr double kProjectionSeconds = 0.2;
constexpr double kCompleteFraction = 0.6;
constexpr double kMaxDuration = 0.3;
constexpr double kMinDuration = 0.2;

// Normalized signature, as indexOfMethod needs it; a method with another parameter list is not
// found.
const char *const kDoBackSignature = "doBackButtonClickSel(QObject*)";

// Alpha is clamped to 0..1, so the negative values a long drag produces give a clear mask.
void setMask(QWidget *mask, double alpha)
{
    QPalette pal = mask->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, int(std::lround(std::clamp(alpha, 0.0, 1.0) * 255))));
    mask->setPalette(pal);
    mask->update();
}

// The host's screens shown in a component stack get the component's back
// arrow, where the component's screens have it, instead of the bar's own.
void addBackButtonIfMissing(ZantoBaseNavigationController *nav, ViewController *screen)
{
    // A null screen, a one-entry stack, the root and a screen whose view isn't loaded are skipped;
    // the last case comes back through didShowViewController.
    const QList<ViewController *> stack = nav->viewControllers();
    if (!screen || stack.size() < 2 || stack.first() == screen || !screen->isViewLoaded())
        return;
    NavigationItem *item = screen->navigationItem();
    if (item->leftBarButtonItem() || item->hidesBackButton())
        return;
    // Both pointers are guarded, so a click after the stack or screen is gone does nothing, and it
    // pops only while this screen is on top.
    ZantoStyleUtil::addBackButton(screen, [guardNav = QPointer<ZantoBaseNavigationController>(nav),
                                           guard = QPointer<ViewController>(screen)](QObject *) {
        if (guardNav && guard && guardNav->topViewController() == guard)
            guardNav->popViewController(true);
    });
}
} // namespace

ZantoBaseNavigationController::ZantoBaseNavigationController(ViewController *root)
    : NavigationController(root)
{
    setSlideEnable(true);
    m_canDragBack = true;
    // A screen pushed before this stack had its view gets its arrow here.
    connect(this, &NavigationController::didShowViewController, this,
            [this](ViewController *shown, bool) { addBackButtonIfMissing(this, shown); });
}

ZantoBaseNavigationController::~ZantoBaseNavigationController() = default;

void ZantoBaseNavigationController::dealloc()
{
    // The settle animation is stopped first so none of its frames moves the view while the images
    // and background go.
    if (m_settle)
        m_settle->stop();
    m_shots.clear();
    // The mask and screenshot view are children of the background, so this deletes all three.
    delete m_backgroundView.data();
    NavigationController::dealloc();
}

QWidget *ZantoBaseNavigationController::backgroundView() const { return m_backgroundView; }
PanGestureRecognizer *ZantoBaseNavigationController::panRecognizer() const { return m_pan; }
bool ZantoBaseNavigationController::isMoving() const { return m_isMoving; }
bool ZantoBaseNavigationController::canDragBack() const { return m_canDragBack; }
void ZantoBaseNavigationController::setCanDragBack(bool canDragBack) { m_canDragBack = canDragBack; }
bool ZantoBaseNavigationController::slideEnable() const { return m_slideEnable; }
ImageView *ZantoBaseNavigationController::lastScreenShotView() const { return m_lastScreenShotView; }
QWidget *ZantoBaseNavigationController::blackMask() const { return m_blackMask; }
double ZantoBaseNavigationController::blackMaskAlpha() const { return m_maskAlpha; }
double ZantoBaseNavigationController::startBackViewX() const { return m_startBackViewX; }
bool ZantoBaseNavigationController::isSettling() const
{
    return m_settle && m_settle->state() == QAbstractAnimation::Running;
}

void ZantoBaseNavigationController::setSlideEnable(bool slideEnable)
{
    // There is no platform pop gesture to switch the other way.
    m_slideEnable = slideEnable;
}

Qt::ScreenOrientations
ZantoBaseNavigationController::navigationControllerSupportedInterfaceOrientations(NavigationController *) const
{
    return Qt::PortraitOrientation;
}

// Follows stack order and keeps only entries with a shot, so the root is skipped: stack A, B, C
// gives [image of A, image of B].
QList<QImage> ZantoBaseNavigationController::screenShotsList() const
{
    QList<QImage> list;
    const QList<ViewController *> stack = viewControllers();
    for (ViewController *vc : stack) {
        auto it = m_shots.constFind(vc);
        if (it != m_shots.constEnd())
            list.append(*it);
    }
    return list;
}

// Drops shots whose key left the stack, and the root's, since the root has no screen below it.
void ZantoBaseNavigationController::pruneShots()
{
    const QList<ViewController *> stack = viewControllers();
    for (auto it = m_shots.begin(); it != m_shots.end();) {
        if (!stack.contains(it.key()) || stack.first() == it.key())
            it = m_shots.erase(it);
        else
            ++it;
    }
}

void ZantoBaseNavigationController::viewDidLoad()
{
    NavigationController::viewDidLoad();
    // The recognizer lives on the view, so it exists only after the view loads.
    m_pan = new PanGestureRecognizer(view());
    m_pan->setBeginsOnlyHorizontally(true);
    m_pan->setShouldReceiveTouch(
        [this](QWidget *touched, const QPointF &location) { return gestureRecognizer(touched, location); });
    connect(m_pan, &GestureRecognizer::stateChanged, this, [this] { paningGestureReceive(m_pan); });
}

void ZantoBaseNavigationController::pushViewController(ViewController *viewController, bool animated)
{
    QImage shot;
    // The shot is taken before the push so it shows the screen about to be covered, and only when
    // drag-back is on, the stack is non-empty and the view is loaded.
    const bool capturing = m_slideEnable && viewController && !viewControllers().isEmpty() && isViewLoaded();
    if (capturing)
        shot = capture();
    NavigationController::pushViewController(viewController, animated);
    if (!viewControllers().contains(viewController))
        return;
    if (capturing && !shot.isNull())
        m_shots.insert(viewController, shot);
    addBackButtonIfMissing(this, viewController);
}

ViewController *ZantoBaseNavigationController::popViewController(bool animated)
{
    ViewController *popped = NavigationController::popViewController(animated);
    pruneShots();
    return popped;
}

QList<ViewController *> ZantoBaseNavigationController::popToViewController(ViewController *viewController,
                                                                           bool animated)
{
    // Screens removed by a pop-to get destory after pruning; a single pop does not send it.
    const QList<ViewController *> popped = NavigationController::popToViewController(viewController, animated);
    pruneShots();
    for (ViewController *vc : popped) {
        if (auto *screen = qobject_cast<ZantoBaseViewController *>(vc))
            screen->destory();
    }
    return popped;
}

void ZantoBaseNavigationController::setViewControllers(const QList<ViewController *> &viewControllers, bool animated)
{
    NavigationController::setViewControllers(viewControllers, animated);
    pruneShots();
}

QImage ZantoBaseNavigationController::capture()
{
    QWidget *v = view();
    const QPixmap grabbed = v->grab();
    // Drawing the grab onto a white RGB32 image turns transparent areas white; keeping the grab's
    // pixel ratio keeps the image's logical size equal to the view's.
    QImage shot(grabbed.size(), QImage::Format_RGB32);
    shot.setDevicePixelRatio(grabbed.devicePixelRatio());
    shot.fill(Qt::white);
    QPainter p(&shot);
    p.drawPixmap(0, 0, grabbed);
    p.end();
    return shot;
}

bool ZantoBaseNavigationController::gestureRecognizer(QWidget *touched,
                                                                         const QPointF &locationInView) const
{
    if (!m_slideEnable)
        return false;
    if (viewControllers().size() < 2)
        return false;
    if (!m_canDragBack)
        return false;
    // A press on any button between the touched widget and the view goes to the button, not the
    // drag.
    for (QWidget *w = touched; w && w != viewIfLoaded(); w = w->parentWidget()) {
        if (qobject_cast<QAbstractButton *>(w))
            return false;
    }
    QWidget *v = viewIfLoaded();
    // Only the left fifth counts: on a view 400 wide, x up to 80.
    if (!v || locationInView.x() > v->width() / 5.0)
        return false;
    // The view moves inside its superview: without one there is no drag.
    // Nor while the previous drag still settles.
    return v->parentWidget() && !m_isMoving;
}

void ZantoBaseNavigationController::paningGestureReceive(PanGestureRecognizer *recognizer)
{
    if (viewControllers().size() < 2 || !m_canDragBack)
        return;
    const QPointF touch = recognizer->locationInWindow();
    QWidget *v = view();
    switch (recognizer->state()) {
    case GestureRecognizer::State::Began: {
        m_isMoving = true;
        m_startTouch = touch;
        // Background and mask are made once, in the view's superview, at the view's size then, and
        // reused by later drags.
        if (!m_backgroundView) {
            m_backgroundView = new QWidget(v->parentWidget());
            m_backgroundView->setObjectName(QStringLiteral("dragBackBackground"));
            m_backgroundView->setGeometry(QRect(QPoint(0, 0), v->size()));
            m_blackMask = new QWidget(m_backgroundView);
            m_blackMask->setObjectName(QStringLiteral("dragBackMask"));
            m_blackMask->setGeometry(QRect(QPoint(0, 0), v->size()));
            m_blackMask->setAutoFillBackground(true);
        }
        m_backgroundView->stackUnder(v);
        m_backgroundView->show();
        m_maskAlpha = kMaskStartAlpha;
        setMask(m_blackMask, m_maskAlpha);
        // Each drag replaces the screenshot view with one holding the shot stored under the top
        // controller, or an empty image when there is none.
        delete m_lastScreenShotView.data();
        // The screenshot of the screen below the top one.
        auto shotIt = m_shots.constFind(topViewController());
        const QImage last = shotIt != m_shots.constEnd() ? *shotIt : QImage();
        m_lastScreenShotView = new ImageView(last, m_backgroundView);
        m_lastScreenShotView->setObjectName(QStringLiteral("lastScreenShotView"));
        m_startBackViewX = startBackViewXDefault;
        const QSize size = m_lastScreenShotView->sizeHint();
        m_lastScreenShotView->setGeometry(int(m_startBackViewX), 0, size.width(), size.height());
        m_lastScreenShotView->stackUnder(m_blackMask);
        m_lastScreenShotView->show();
        m_blackMask->show();
        break;
    }
    case GestureRecognizer::State::Changed:
        if (m_isMoving)
            moveViewWithX(touch.x() - m_startTouch.x());
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled:
        _panGestureRecognizerDidFinish(recognizer);
        break;
    default:
        break;
    }
}

void ZantoBaseNavigationController::moveViewWithX(double x)
{
    QWidget *v = view();
    x = std::clamp(x, 0.0, double(v->width()));
    v->move(int(std::lround(x)), v->y());
    m_maskAlpha = kMaskStartAlpha - x / kMaskFade;
    if (m_blackMask)
        setMask(m_blackMask, m_maskAlpha);
    if (m_lastScreenShotView && m_backgroundView) {
        // Parallax: the screenshot goes from −200 to 0 as x goes from 0 to the screen width;
        // screen 400 wide, x = 200 gives −200 + 200 × 200 / 400 = −100. It sits on the
        // background's bottom edge at its logical height.
        const double screenWidth = Application::shared()->mainScreenSize().width();
        const QImage shot = m_lastScreenShotView->image();
        const double dpr = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1.0;
        const double shotHeight = shot.height() / dpr;
        const double left = m_startBackViewX + x * std::abs(m_startBackViewX) / screenWidth;
        const double top = m_backgroundView->height() - shotHeight;
        m_lastScreenShotView->setGeometry(QRectF(left, top, screenWidth, shotHeight).toRect());
    }
}

ZantoBaseNavigationController::DragBackDecision ZantoBaseNavigationController::dragBackDecision(double translation,
                                                                                               double velocity,
                                                                                               double width)
{
    DragBackDecision d;
    // A zero, negative or NaN width gives the default: no completion, zero duration.
    if (!(width > 0))
        return d;
    // The target is halfway between the drag now and where it would be 0.2 s on, capped at the
    // width. Width 400, translation 200, velocity 1000: projected 400, target 300 > 240, so it
    // completes; 0.25 × 0.3 = 0.075 s is raised to the 0.2 s minimum. Translation 100: target 200,
    // so it slides back, 0.5 × 0.3 = 0.15 raised to 0.2.
    const double projected = std::max(0.0, translation + kProjectionSeconds * velocity);
    const double reach = std::min(projected, width);
    d.target = (translation + reach) / 2;
    d.completes = d.target > kCompleteFraction * width;
    const double fraction = d.target / width;
    const double remaining = d.completes ? 1 - fraction : fraction;
    d.duration = std::max(kMinDuration, std::min(kMaxDuration, remaining * kMaxDuration));
    return d;
}

void ZantoBaseNavigationController::_panGestureRecognizerDidFinish(PanGestureRecognizer *recognizer)
{
    QWidget *v = view();
    const double width = v->window()->width();
    const DragBackDecision decision =
        dragBackDecision(recognizer->translation().x(), recognizer->velocity().x(), width);
    const double from = v->x();
    const double to = decision.completes ? width : 0;
    // Animates from the current x to the window width or to 0; keeping the animation lets dealloc
    // stop it and isSettling see it.
    m_settle = animate(
        this, int(std::lround(decision.duration * 1000)), defaultAnimationCurve(),
        [this, from, to](double p) { moveViewWithX(from + (to - from) * p); },
        [this, completes = decision.completes] { finishDrag(completes); });
}

void ZantoBaseNavigationController::finishDrag(bool completes)
{
    // Cleared first so gestureRecognizer accepts the next drag.
    m_isMoving = false;
    QWidget *v = view();
    if (completes) {
        ViewController *top = topViewController();
        // A screen declaring doBackButtonClickSel gets it called synchronously with a null sender
        // instead of the pop.
        if (top && top->metaObject()->indexOfMethod(kDoBackSignature) >= 0) {
            QMetaObject::invokeMethod(top, "doBackButtonClickSel", Qt::DirectConnection,
                                      Q_ARG(QObject *, nullptr));
        } else {
            popViewController(false);
        }
        v->move(0, v->y());
    } else if (m_backgroundView) {
        // A drag that slides back only hides the background, which the next drag reuses.
        m_backgroundView->hide();
    }
}
