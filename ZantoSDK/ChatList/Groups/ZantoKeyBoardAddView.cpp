/*
 * Keeps a 35-pt bar with a 完成 button riding on top of the on-screen keyboard inside a host widget.
 * The keyboard's frame-change and will-hide notifications store the keyboard rectangle and
 * duration, then addViewAnimation moves the bar between two resting tops given by targetTop: state
 * 1 above the keyboard, state 2 just below the host's visible area. A filter on the host follows
 * its resizes and snaps the bar to its resting top unless an animation is running. Each finished
 * move or snap calls the frame-change block.
 */
#include "ChatList/Groups/ZantoKeyBoardAddView.h"

#include "Core/ZantoCommonUtil.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/KeyboardObserver.h"
#include "Widgets/ZantoColorRGB.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::KeyboardObserver;

namespace {

QColor color(const QString &text)
{
    return zanto_colorWithString(text);
}

} // namespace

ZantoKeyBoardAddView *ZantoKeyBoardAddView::initSuperView(QWidget *host)
{
    // The bool only selects the private host constructor; the bar becomes a child of host.
    return new ZantoKeyBoardAddView(host, true);
}

ZantoKeyBoardAddView::ZantoKeyBoardAddView(QWidget *host, bool)
    : QWidget(host)
    , m_superView(host)
{
    // Just below the host's visible area until the keyboard shows.
    const QSizeF screen = ZantoPlatform::Application::shared()->mainScreenSize();
    // A host with no width yet falls back to the screen's width until the host's first resize
    // corrects it.
    const double width = host && host->width() > 0 ? host->width() : screen.width();
    // m_superView is already set here, so visibleHeight reads the host's height and the start top
    // equals targetTop(2).
    setGeometry(QRectF(0, visibleHeight(), width, kHeight).toRect());
    setupViews(width);
    // Below the host nothing of it shows, to the eye or to a reader.
    m_finishBtn->hide();
    // A null host gets no filter, so the bar never follows any resize.
    if (host)
        host->installEventFilter(this);
}

ZantoKeyBoardAddView::ZantoKeyBoardAddView(const QRectF &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame.toRect());
    setupViews(frame.width());
}

ZantoKeyBoardAddView::~ZantoKeyBoardAddView()
{
    // Both subscriptions are dropped with the bar; the guarded pointer in the callbacks covers any
    // notification in between.
    ZantoCommonUtil::removeObserver(this, KeyboardObserver::willChangeFrameNotification());
    ZantoCommonUtil::removeObserver(this, KeyboardObserver::willHideNotification());
    // The guarded pointer is null when the host is gone first, so no filter is removed from a dead
    // object.
    if (m_superView)
        m_superView->removeEventFilter(this);
}

void ZantoKeyBoardAddView::setupViews(double width)
{
    setObjectName(u"keyBoardAddView"_s);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color(u"#f8f8f8"_s));
    setPalette(pal);
    setAutoFillBackground(true);
    m_animationDuration = 0.2;
    m_space = 15;

    m_lineView = new QWidget(this);
    m_lineView->setGeometry(0, 0, int(width), 1);
    QPalette linePal = m_lineView->palette();
    linePal.setColor(QPalette::Window, color(u"#cccccc"_s));
    m_lineView->setPalette(linePal);
    m_lineView->setAutoFillBackground(true);

    m_finishBtn = new ZantoPlatform::Button(this);
    m_finishBtn->setObjectName(u"finishBtn"_s);
    m_finishBtn->setTitle(u"完成"_s);
    m_finishBtn->setFont(ZantoPlatform::systemFont(15));
    m_finishBtn->setTitleColor(color(u"#20abfe"_s));
    // 15 pt from the right edge, 40 by 33, starting at y 1 under the 1-pt line; eventFilter
    // repeats the same x formula on resize.
    m_finishBtn->setGeometry(QRectF(width - m_space - 40, 1, 40, 33).toRect());
    connect(m_finishBtn, &ZantoPlatform::Button::touchUpInside, this, [this] { finishBtnClick(); });
    // The on-screen keyboard's accessory: a keyboard user leaves the field
    // with Tab or Esc. Never a Tab stop: the field losing the focus sends
    // the bar below the host, with the focus on it.
    m_finishBtn->setFocusPolicy(Qt::NoFocus);

    KeyboardObserver::shared();
    // The callbacks hold a guarded pointer, so a notification arriving after the bar is deleted
    // does nothing.
    const QPointer<ZantoKeyBoardAddView> self(this);
    ZantoCommonUtil::addObserver(
        this,
        [self](const ZantoPlatform::Notification &n) {
            if (self)
                self->keyboardChange(n);
        },
        KeyboardObserver::willChangeFrameNotification());
    ZantoCommonUtil::addObserver(
        this,
        [self](const ZantoPlatform::Notification &n) {
            if (self)
                self->keyboardWillHide(n);
        },
        KeyboardObserver::willHideNotification());
}

double ZantoKeyBoardAddView::visibleHeight() const
{
    if (m_superView && m_superView->height() > 0)
        return m_superView->height();
    // A host not laid out yet: the area under the status and navigation bars.
    ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    // Example: an 812-pt screen with a 44-pt status bar gives 812 - 88 = 724.
    return app->mainScreenSize().height() - (app->statusBarHeight() + 44);
}

double ZantoKeyBoardAddView::targetTop(int state) const
{
    // Example with a 600-pt host: a 300-pt keyboard gives 600 - 300 - 35 = 265 for state 1, while
    // any other state gives 600 + 35 - 35 = 600, the first row below the visible area.
    const double k = state == 1 ? m_keyboardRect.height() : -kHeight;
    return visibleHeight() - k - kHeight;
}

bool ZantoKeyBoardAddView::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void ZantoKeyBoardAddView::finishBtnClick()
{
    if (!m_superView)
        return;
    // Taking the focus from the focused widget ends its editing; with no focused widget nothing
    // happens.
    if (QWidget *focus = m_superView->focusWidget())
        focus->clearFocus();
}

void ZantoKeyBoardAddView::keyboardChange(const ZantoPlatform::Notification &notification)
{
    const QVariant end = notification.userInfo.value(u"frameEnd"_s);
    // A missing or unconvertible frame leaves an empty rectangle whose height 0 rests the bar at
    // the bottom of the visible area (565 in a 600-pt host).
    m_keyboardRect = end.canConvert<QRectF>() ? end.toRectF() : QRectF();
    const QVariant duration = notification.userInfo.value(u"animationDuration"_s);
    // A given duration is kept and reused by later notifications that carry none.
    if (duration.isValid())
        m_animationDuration = duration.toDouble();
    addViewAnimation(m_animationDuration, 1);
}

void ZantoKeyBoardAddView::keyboardWillHide(const ZantoPlatform::Notification &notification)
{
    m_keyboardRect = QRectF();
    const QVariant duration = notification.userInfo.value(u"animationDuration"_s);
    if (duration.isValid())
        m_animationDuration = duration.toDouble();
    addViewAnimation(m_animationDuration, 2);
}

void ZantoKeyBoardAddView::addViewAnimation(double duration, int animationState)
{
    // Stored first, so a resize after this animation snaps to the new state.
    m_state = animationState;
    // Stopping the running animation lets the new one start from wherever the bar is now.
    if (m_animation)
        m_animation->stop();
    if (animationState == 1)
        m_finishBtn->show();
    const double from = y();
    const double to = targetTop(animationState);
    const QPointer<ZantoKeyBoardAddView> self(this);
    // Seconds become milliseconds (0.25 gives 250, negatives 0). The target is fixed here; a host
    // resize during the run leaves it unchanged.
    m_animation = ZantoPlatform::animate(
        this, int(std::lround(std::max(0.0, duration) * 1000)), ZantoPlatform::defaultAnimationCurve(),
        [self, from, to](double progress) {
            if (self)
                self->move(0, int(std::lround(from + (to - from) * progress)));
        },
        [self, animationState] {
            // Only a hosted bar hides its button when it goes down; a bar built from a frame keeps
            // it visible.
            if (self && animationState == 2 && self->m_superView)
                self->m_finishBtn->hide();
            if (self && self->m_frameChangeBlock)
                self->m_frameChangeBlock();
        });
    if (m_animation)
        m_animation->setObjectName(u"keyBoardAddViewAnimation"_s);
}

bool ZantoKeyBoardAddView::eventFilter(QObject *watched, QEvent *event)
{
    // The host's size decides where the bar rests.
    if (watched == m_superView && event->type() == QEvent::Resize) {
        // The width follows the host; the height stays 35.
        resize(m_superView->width(), int(kHeight));
        m_lineView->resize(width(), 1);
        m_finishBtn->move(int(width() - m_space - 40), 1);
        // While an animation runs, its own end calls the block, and a snap here would jump ahead
        // of it.
        if (!isAnimating()) {
            move(0, int(std::lround(targetTop(m_state))));
            if (m_frameChangeBlock)
                m_frameChangeBlock();
        }
    }
    // Passed on, never consumed, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}
