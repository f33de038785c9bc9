/*
 * A dismissable banner that shows a notification's title and body over the top of its parent
 * window. present() stores the userInfo, fills both labels, sizes the frame to the window's width,
 * raises it above the other children and starts a single-shot timer that hides it after shownMs. A
 * left click, or tap(), hides it, stops that timer and emits tapped with the stored userInfo. An
 * event filter on the window re-places a visible banner whenever the window is resized.
 */
#include "NotificationBanner.h"

#include <ZantoSDK/ZantoDisplayText.h>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

NotificationBanner::NotificationBanner(QWidget *window)
    : QFrame(window)
    , m_title(new QLabel(this))
    , m_body(new QLabel(this))
    , m_hide(new QTimer(this))
{
    setObjectName(u"notificationBanner"_s);
    setStyleSheet(u"#notificationBanner { background: rgba(40, 44, 52, 235); border-radius: 10px; }"
                  "QLabel { color: white; background: transparent; }"_s);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    for (QLabel *label : {m_title, m_body}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    QFont font = m_title->font();
    font.setPixelSize(14);
    font.setBold(true);
    m_title->setFont(font);
    font.setBold(false);
    font.setPixelSize(13);
    m_body->setFont(font);
    // A single-shot timer connected to hide: the banner goes away by itself 8000 ms after the
    // latest present unless it is tapped first.
    m_hide->setSingleShot(true);
    m_hide->setInterval(shownMs);
    connect(m_hide, &QTimer::timeout, this, &QWidget::hide);
    // The banner watches its parent window's resize events so that it can keep its width matched
    // to the window.
    window->installEventFilter(this);
    // The banner stays hidden until the first present().
    hide();
}

void NotificationBanner::present(const QString &title, const QString &body, const QVariantMap &userInfo)
{
    // Each present replaces the previous userInfo, so a tap always reports the notification that
    // is currently shown.
    m_userInfo = userInfo;
    // A push carries what a peer wrote: a banner shows a few lines of it.
    m_title->setText(ZantoDisplayText::cut(title));
    m_body->setText(ZantoDisplayText::cut(body));
    place();
    show();
    raise();
    // QTimer::start restarts a timer that is already running, so a second present gives the new
    // banner its full time on screen.
    m_hide->start();
}

QString NotificationBanner::titleText() const
{
    return m_title->text();
}

QString NotificationBanner::bodyText() const
{
    return m_body->text();
}

void NotificationBanner::tap()
{
    hide();
    // Stopping the timer keeps a later present's countdown from being cut short by this one.
    m_hide->stop();
    Q_EMIT tapped(m_userInfo);
}

void NotificationBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        tap();
    QFrame::mouseReleaseEvent(event);
}

bool NotificationBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

void NotificationBanner::place()
{
    // Example: a window 400 wide gives a banner at x 8 that is 384 wide. With no parent, a width
    // of 375 is assumed.
    const int w = parentWidget() ? parentWidget()->width() : 375;
    // The height comes from the wrapped labels at the banner's width, falling back to sizeHint
    // when there is no height-for-width, and it never goes below 56.
    const int h = heightForWidth(w - 16) > 0 ? heightForWidth(w - 16) : sizeHint().height();
    setGeometry(8, 8, w - 16, qMax(56, h));
}
