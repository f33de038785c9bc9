/*
 * A screen-sized overlay that shows either a round progress indicator or a failure text in its
 * centre, never both. It lets the mouse through to the photo below. showLoading and showFailure
 * each hide the other's widget and create their own on first use. setProgress forwards to the
 * indicator and hides it once complete.
 */
#include "Widgets/QxPhotoLoadingView.h"

#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/QxPhotoProgressView.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

using namespace Qt::Literals::StringLiterals;

QxPhotoLoadingView::QxPhotoLoadingView(QWidget *parent)
    : QWidget(parent)
{
    // It only shows progress or the failure text: a tap passes through to
    // the photo under it, which closes the viewer (also when the download
    // failed).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFrame(QRect());
}

// The rect is ignored: the view always takes the main screen's size at the origin.
void QxPhotoLoadingView::setFrame(const QRect &)
{
    const QSizeF screen = zantoWidgetMainScreenSize();
    setGeometry(0, 0, int(screen.width()), int(screen.height()));
}

void QxPhotoLoadingView::showFailure()
{
    if (m_progressView)
        m_progressView->hide();
    if (!m_failureLabel) {
        m_failureLabel = new ZantoPlatform::Label(this);
        // The label spans the view's width at creation and is 44 high.
        m_failureLabel->resize(width(), 44);
        m_failureLabel->setAlignment(Qt::AlignCenter);
        m_failureLabel->setText(u"网络不给力，图片下载失败"_s);
        m_failureLabel->setAccessibleName(m_failureLabel->text());
        m_failureLabel->setFont(ZantoPlatform::systemFont(20));
        m_failureLabel->setTextColor(Qt::white);
        m_failureLabel->setBackgroundColor(QColor());
    }
    // Recentred on every call.
    m_failureLabel->move(rect().center() - m_failureLabel->rect().center());
    m_failureLabel->show();
}

void QxPhotoLoadingView::showLoading()
{
    if (m_failureLabel)
        m_failureLabel->hide();
    if (!m_progressView) {
        m_progressView = new QxPhotoProgressView(this);
        m_progressView->resize(60, 60);
        ZantoPlatform::Accessibility::install();
        ZantoPlatform::Accessibility::setRole(m_progressView, QAccessible::ProgressBar);
        m_progressView->setAccessibleName(u"图片加载中"_s);
    }
    m_progressView->move(rect().center() - m_progressView->rect().center());
    // Every showLoading restarts the indicator just above zero.
    m_progressView->setProgress(0.0001f);
    m_progressView->show();
}

void QxPhotoLoadingView::setProgress(float progress)
{
    m_progress = progress;
    // Before the first showLoading there is no indicator, and the value is only stored.
    if (!m_progressView)
        return;
    m_progressView->setProgress(progress);
    // At 1 or more the indicator hides; a later showLoading shows it again near zero.
    if (progress >= 1.0f)
        m_progressView->hide();
}
