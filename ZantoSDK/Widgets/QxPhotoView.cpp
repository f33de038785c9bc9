/*
 * Implements one viewer page as a scroll view holding a clip widget with the image view inside.
 * setPhoto leads to photoStartLoad, which shows a picture already held or loads one from the web
 * or from a file under the data root with the ring over the page; photoDidFinishLoadWithImage
 * stores the result in the shared photo and adjustFrame lays it out at the smallest zoom, flying
 * in from the thumbnail on first show. Mouse events become taps, double clicks, long presses and
 * pans; applyZoom resizes content and picture, and hideAnimated runs the close and tells the
 * delegate.
 */
#include "Widgets/QxPhotoView.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/ImageView.h"
#include "Widgets/QxPhotoLoadingView.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/ZantoWebImage.h"
#include "Widgets/internal/ZantoPictureDecoding.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QScrollBar>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// A single click closes only after this delay, giving a double click the time to set m_doubleTap,
// which hideAnimated checks.
constexpr int kTapDelayMs = 200;
constexpr int kLongPressMs = 300;
constexpr int kOpenMs = 300;
constexpr int kCloseMs = 350;
constexpr double kMoveSlop = 4;
// A picture is decoded this many times as large as it fits on a page: a
// double click still shows detail.
constexpr double kZoomDetail = 2;

// Linear interpolation of each edge: p 0 gives a, 1 gives b; x from 10 to 110 at p 0.5 is 60.
QRectF lerp(const QRectF &a, const QRectF &b, double p)
{
    return QRectF(a.x() + (b.x() - a.x()) * p, a.y() + (b.y() - a.y()) * p, a.width() + (b.width() - a.width()) * p,
                  a.height() + (b.height() - a.height()) * p);
}

} // namespace

QxPhotoViewDelegate::~QxPhotoViewDelegate() = default;

QxPhotoView::QxPhotoView(QWidget *parent)
    : ZantoPlatform::ScrollView(parent)
{
    const QSizeF screen = zantoWidgetMainScreenSize();
    // Starts at the main screen's size; adjustFrame and applyZoom resize it to cover the picture
    // at its current zoom.
    m_clipView = new QWidget(contentView());
    m_clipView->setGeometry(0, 0, int(screen.width()), int(screen.height()));
    m_imageView = new ZantoPlatform::ImageView(m_clipView);
    m_imageView->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFit);
    // Named by the viewer with the picture's place among the others.
    ZantoPlatform::Accessibility::install();
    ZantoPlatform::Accessibility::setRole(m_imageView, QAccessible::Graphic);
    m_imageView->setAccessibleName(u"图片"_s);
    // Inside the viewport: a scroll area shows screen readers only its
    // viewport's children, and the failure text must be read.
    m_photoLoadingView = new QxPhotoLoadingView(viewport());
    m_photoLoadingView->hide();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kLongPressMs);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        handleLongPress();
    });
}

QxPhotoView::~QxPhotoView()
{
    ZantoWebImage::cancelCurrentImageLoad(m_imageView);
    removeAllQxPhotoView();
}

void QxPhotoView::removeAllQxPhotoView()
{
    m_actionTitles.clear();
    // A freed page gives its photo's picture back.
    if (m_photo)
        m_photo->image = QImage();
    m_photo.reset();
}

QxPhotoViewDelegate *QxPhotoView::delegate() const
{
    return dynamic_cast<QxPhotoViewDelegate *>(m_delegate.data());
}

void QxPhotoView::setPhoto(const std::shared_ptr<QxPhoto> &photo)
{
    m_photo = photo;
    // A reused page may have closed before: clearing these lets it close again, and the fade left
    // by hideAnimated is switched off so the picture shows opaque.
    m_closing = false;
    m_doubleTap = false;
    if (QGraphicsEffect *effect = m_imageView->graphicsEffect())
        effect->setEnabled(false);
    showImage();
}

void QxPhotoView::showImage()
{
    const bool hadImage = m_photo && !m_photo->image.isNull();
    photoStartLoad();
    if (!hadImage)
        adjustFrame();
}

QSize QxPhotoView::decodeSize()
{
    // As large as a page shows it (a page is as large as the window; not
    // the page's own size, which may still be its first, small one), with
    // room for a closer look.
    const QSizeF screen = zantoWidgetMainScreenSize();
    const double scale = ZantoPlatform::Application::shared()->scale();
    // Example: an 800 by 600 screen at scale 2 gives factor 4 and 3200 by 2400 pixels; a
    // non-positive scale counts as 1 and each side is at least 1.
    const double factor = kZoomDetail * (scale > 0 ? scale : 1.0);
    return QSize(std::max(1, int(std::ceil(screen.width() * factor))),
                 std::max(1, int(std::ceil(screen.height() * factor))));
}

bool QxPhotoView::isReadableLocalPicture(const QString &path)
{
    return !path.isEmpty() && ZantoFileUtil::isPathInside(path, ZantoPlatform::DataRoot::path());
}

void QxPhotoView::photoStartLoad()
{
    // Saving stays off until one of the branches below turns it back on.
    if (m_photoToolbar)
        m_photoToolbar->setSaveEnable(false);
    if (!m_photo)
        return;
    if (!m_photo->image.isNull()) {
        m_photoLoadingView->hide();
        if (m_photoToolbar)
            m_photoToolbar->setSaveEnable(true);
        setScrollEnabled(true);
        // A picture already in hand wins: any load still running for this image view is cancelled
        // so its late result cannot replace it.
        ZantoWebImage::cancelCurrentImageLoad(m_imageView);
        m_imageView->setImage(m_photo->image);
        adjustFrame();
        return;
    }
    setScrollEnabled(false);
    m_photoLoadingView->showLoading();
    m_photoLoadingView->show();
    m_photoLoadingView->raise();

    const QUrl url = m_photo->url;
    const QSize pixels = decodeSize();
    if (!url.host().isEmpty()) {
        // The page or its ring may be destroyed before the download answers, so both callbacks
        // hold guarded pointers.
        QPointer<QxPhotoLoadingView> loading(m_photoLoadingView);
        QPointer<QxPhotoView> self(this);
        ZantoWebImage::setImageWithURL(
            m_imageView, url, QImage(), ZantoWebImageOption::RetryFailed | ZantoWebImageOption::LowPriority, false,
            [loading](qint64 received, qint64 expected) {
                // No length announced: the ring cannot tell a fraction.
                if (received == 0 || expected <= 0 || !loading)
                    return;
                // E.g. 512 of 2048 bytes gives 0.25, a quarter of the ring.
                loading->setProgress(float(double(received) / double(expected)));
            },
            [self](const QImage &image, const QString &, ZantoImageCacheType, const QUrl &) {
                if (!self)
                    return;
                if (self->m_photoToolbar)
                    self->m_photoToolbar->setSaveEnable(true);
                // The result, null on failure, decides between showing the picture and the failure
                // text.
                self->photoDidFinishLoadWithImage(image);
            },
            pixels, false);
        return;
    }
    // A local file: its path is the URL's text.
    if (m_photoToolbar)
        m_photoToolbar->setSaveEnable(true);
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QImage image;
    if (isReadableLocalPicture(path)) {
        QString error;
        // Decoded to fit inside decodeSize rather than at the file's own size; on failure `error`
        // receives the reason for the log.
        image = ZantoPictureDecoding::decodeFile(path, pixels, ZantoPictureDecoding::Fit::Inside, &error);
        if (image.isNull())
            ZLOG_WARN(u"picture not readable (%1): "_s.arg(error) + path);
    } else {
        ZLOG_WARN(u"picture outside the component's files not shown: "_s + path);
    }
    // A null image here, unreadable or refused, ends in the failure text.
    m_imageView->setImage(image);
    photoDidFinishLoadWithImage(m_imageView->image());
}

void QxPhotoView::photoDidFinishLoadWithImage(const QImage &image)
{
    if (!image.isNull()) {
        setScrollEnabled(true);
        // Kept in the shared photo, so the toolbar's save and a later setPhoto use it without
        // loading again.
        if (m_photo)
            m_photo->image = image;
        m_photoLoadingView->hide();
        if (QxPhotoViewDelegate *d = delegate())
            d->photoViewImageFinishLoad(this);
    } else {
        m_photoLoadingView->show();
        m_photoLoadingView->raise();
        m_photoLoadingView->showFailure();
        setScrollEnabled(false);
    }
    adjustFrame();
}

void QxPhotoView::adjustFrame()
{
    const QImage image = m_imageView->image();
    if (image.isNull())
        return;
    const double W = width();
    const double H = height();
    const QSizeF picture = image.deviceIndependentSize();
    // Nothing is laid out before the page has a width, or for a picture without a size.
    if (W <= 0 || picture.width() <= 0 || picture.height() <= 0)
        return;
    // The picture fills the page's width; one that the width would make
    // taller than the page (a portrait photo in a wide window, a long
    // screenshot) is fitted whole instead, centred: zooming in reads it.
    double wp = W;
    double hp = W * picture.height() / picture.width();
    // Example: a 400 by 800 page and a 1000 by 500 picture give 400 by 200, zoom 0.4, top 300; a
    // 500 by 1500 picture would be 1200 high, so it becomes 266.67 by 800, zoom 0.53, left 66.
    if (hp > H && H > 0) {
        hp = H;
        wp = H * picture.width() / picture.height();
    }
    // Capped at 1 even when the fit enlarges a small picture; applyZoom measures zoom relative to
    // this value, so the base frame still fills the page.
    m_minZoom = std::min(wp / picture.width(), 1.0);
    const double scale = ZantoPlatform::Application::shared()->scale();
    // E.g. scale 2 gives a largest zoom of 1.0, scale 1 gives 2.0.
    m_maxZoom = 2.0 / (scale > 0 ? scale : 1.0);
    // A page narrower than the picture's smallest fit must still zoom out
    // no further than it fits.
    m_maxZoom = std::max(m_maxZoom, m_minZoom);
    m_zoom = m_minZoom;

    const bool tallStatusBar = zantoWidgetStatusBarHeight() > 40;
    // With a status bar taller than 40, the content is 34 higher than the picture.
    setContentSize(QSizeF(W, hp + (tallStatusBar ? 34 : 0)));
    const double y = hp < H ? std::floor(float((H - hp) / 2)) : 0;
    const double x = std::floor(float((W - wp) / 2));
    m_baseFrame = QRectF(x, y, wp, hp);
    m_clipView->setGeometry(0, 0, int(std::ceil(W)), int(std::ceil(std::max(H, hp))));
    setContentOffset(QPointF(0, 0));

    if (m_photo && m_photo->firstShow) {
        // Cleared before animating, so later layouts, such as after a resize, place the picture
        // directly.
        m_photo->firstShow = false;
        const QRectF from = sourceRect();
        m_imageView->setGeometry(from.toRect());
        // The page may still be laid out while the picture opens: aim at the
        // frame of the page's current size, not of its size at the start.
        QPointer<QxPhotoView> self(this);
        ZantoPlatform::animate(this, kOpenMs, ZantoPlatform::defaultAnimationCurve(), [self, from](double p) {
            if (self && self->m_imageView)
                self->m_imageView->setGeometry(lerp(from, self->m_baseFrame, p).toRect());
        });
    } else {
        m_imageView->setGeometry(m_baseFrame.toRect());
    }
}

QRectF QxPhotoView::sourceRect() const
{
    // The thumbnail's rectangle in its window, brought into the clip view;
    // without one, an empty rectangle at the window's origin.
    QWidget *source = m_photo ? m_photo->chatSrcImageView.data() : nullptr;
    QWidget *topLevel = window();
    if (source && source->isVisible()) {
        const QPoint global = source->mapToGlobal(QPoint(0, 0));
        return QRectF(QPointF(m_clipView->mapFromGlobal(global)), QSizeF(source->size()));
    }
    return QRectF(QPointF(m_clipView->mapFrom(topLevel, QPoint(0, 0))), QSizeF(0, 0));
}

QWidget *QxPhotoView::viewForZoomingInScrollView() const
{
    return m_imageView;
}

void QxPhotoView::applyZoom(double scale)
{
    // Every zoom passes through this clamp, so the animated path and zoomToRect stay between the
    // smallest and the largest zoom.
    m_zoom = std::clamp(scale, m_minZoom, m_maxZoom);
    // Zoom is relative to the smallest: with a smallest zoom of 0.4, zoom 0.8 doubles a 400 by 200
    // base frame to 800 by 400.
    const double factor = m_minZoom > 0 ? m_zoom / m_minZoom : 1.0;
    const QSizeF size(m_baseFrame.width() * factor, m_baseFrame.height() * factor);
    setContentSize(size);
    m_clipView->setGeometry(0, 0, int(std::ceil(std::max(size.width(), double(width())))),
                            int(std::ceil(std::max(size.height(), double(height())))));
    m_imageView->setGeometry(QRectF(QPointF(0, m_imageView->y()), size).toRect());
    scrollViewDidZoom();
}

void QxPhotoView::setZoomScale(double scale, bool animated)
{
    if (!animated) {
        applyZoom(scale);
        return;
    }
    const double from = m_zoom;
    const double to = std::clamp(scale, m_minZoom, m_maxZoom);
    QPointer<QxPhotoView> self(this);
    ZantoPlatform::animate(this, 250, ZantoPlatform::defaultAnimationCurve(), [self, from, to](double p) {
        if (self)
            self->applyZoom(from + (to - from) * p);
    });
}

void QxPhotoView::zoomToRect(const QRectF &rect, bool)
{
    // The largest zoom the rectangle allows, centred on it.
    const double wanted = rect.width() > 0 ? m_zoom * width() / rect.width() : m_maxZoom;
    // The rectangle's centre in content coordinates, made relative to the image view and divided
    // by the current factor, so it names the same picture point after the zoom.
    const QPointF centreInImage = (rect.center() + contentOffset() - QPointF(m_imageView->pos())) / (m_zoom / m_minZoom);
    applyZoom(wanted);
    const double factor = m_zoom / m_minZoom;
    const QPointF target = centreInImage * factor + QPointF(m_imageView->pos()) - QPointF(width() / 2.0, height() / 2.0);
    // Clamped so the view never shows past the content's edges; content smaller than the page
    // keeps offset 0.
    setContentOffset(QPointF(std::clamp(target.x(), 0.0, std::max(0.0, contentSize().width() - width())),
                             std::clamp(target.y(), 0.0, std::max(0.0, contentSize().height() - height()))));
}

void QxPhotoView::scrollViewDidZoom()
{
    QRect frame = m_imageView->geometry();
    const double screenHeight = zantoWidgetMainScreenSize().height();
    // Compared with the main screen's height rather than the page's: a shorter frame is centred
    // vertically in the page, a taller one starts at the top.
    if (frame.height() < screenHeight)
        frame.moveTop(int(std::floor(float((height() - frame.height()) / 2.0))));
    else
        frame.moveTop(0);
    // A picture fitted by its height stays centred until it is wider than
    // the page.
    if (frame.width() < width())
        frame.moveLeft(int(std::floor(float((width() - frame.width()) / 2.0))));
    else
        frame.moveLeft(0);
    m_imageView->setGeometry(frame);
}

void QxPhotoView::handleLongPress()
{
    m_actionTitles.clear();
    m_actionTitles.append(u"保存图片"_s);
    auto *sheet = new ZantoPlatform::AlertController(this, QString(), QString(),
                                                     ZantoPlatform::AlertController::Style::ActionSheet); // deletes itself
    QPointer<QxPhotoView> self(this);
    for (int i = 0; i < m_actionTitles.size(); ++i) {
        sheet->addAction(m_actionTitles.at(i), ZantoPlatform::AlertAction::Style::Default, [self, i] {
            if (self)
                self->actionSheetClickedButtonAtIndex(i);
        });
    }
    // Cancel gets the index just past the titles, for which buttonTitle returns an empty text, so
    // it does nothing.
    const int cancelIndex = int(m_actionTitles.size());
    sheet->addAction(u"取消"_s, ZantoPlatform::AlertAction::Style::Cancel, [self, cancelIndex] {
        if (self)
            self->actionSheetClickedButtonAtIndex(cancelIndex);
    });
    sheet->present();
}

void QxPhotoView::handleSingleTap()
{
    m_doubleTap = false;
    // Dropped if the page is destroyed first, since the page is the timer's context.
    QTimer::singleShot(kTapDelayMs, this, [this] { hideAnimated(); });
}

void QxPhotoView::handleDoubleTap(const QPointF &point)
{
    m_doubleTap = true;
    // At the largest zoom a double click goes back to the smallest; otherwise it zooms towards the
    // clicked point.
    if (!qFuzzyCompare(m_zoom, m_maxZoom))
        zoomToRect(QRectF(point.x(), point.y(), 1, 1), true);
    else
        setZoomScale(m_minZoom, true);
}

QString QxPhotoView::buttonTitle(int index) const
{
    return index >= 0 && index < m_actionTitles.size() ? m_actionTitles.at(index) : QString();
}

void QxPhotoView::hideAnimated()
{
    // A pending single click after a double click, or a second close, is ignored; m_closing stays
    // set until setPhoto, and resizeEvent skips layout meanwhile.
    if (m_doubleTap || m_closing)
        return;
    m_closing = true;
    m_photoLoadingView->hide();
    setContentOffset(QPointF(0, 0));
    const QRectF from = m_imageView->geometry();
    const QRectF to = sourceRect();
    auto *fade = new QGraphicsOpacityEffect(m_imageView); // owned by the image view once set
    fade->setOpacity(1.0);
    m_imageView->setGraphicsEffect(fade);
    QPointer<QxPhotoView> self(this);
    QPointer<QGraphicsOpacityEffect> fadeGuard(fade);
    if (QxPhotoViewDelegate *d = delegate())
        d->photoViewSingleTap(this);
    ZantoPlatform::animate(
        this, kCloseMs, ZantoPlatform::defaultAnimationCurve(),
        [self, fadeGuard, from, to](double p) {
            if (!self)
                return;
            // The picture shrinks from its current frame to the thumbnail while fading to fully
            // transparent at the end.
            self->m_imageView->setGeometry(lerp(from, to, p).toRect());
            if (fadeGuard)
                fadeGuard->setOpacity(1.0 - p);
        },
        [self] {
            if (!self)
                return;
            if (QxPhotoViewDelegate *d = self->delegate())
                d->photoViewDidEndZoom(self);
        });
}

void QxPhotoView::closeAnimated()
{
    // Lets a close come straight after a double click, which hideAnimated would otherwise ignore.
    m_doubleTap = false;
    hideAnimated();
}

void QxPhotoView::actionSheetClickedButtonAtIndex(int index)
{
    // A desktop is no tablet: the choice is acted on at once.
    dealClickedBottonIndex(index);
}

void QxPhotoView::dealClickedBottonIndex(int index)
{
    if (buttonTitle(index) == u"保存图片"_s && m_savePhoto)
        m_savePhoto();
}

void QxPhotoView::resizeEvent(QResizeEvent *event)
{
    ZantoPlatform::ScrollView::resizeEvent(event);
    // Called on every resize with an empty rectangle, which the loading view does not use.
    m_photoLoadingView->setFrame(QRect());
    // No relayout while closing, so a resize cannot snap the picture back out of its animation.
    if (!m_closing)
        adjustFrame();
}

void QxPhotoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_moved = false;
    m_longPressed = false;
    m_pressPos = event->globalPosition();
    m_pressOffset = contentOffset();
    m_longPressTimer->start();
    event->accept();
}

void QxPhotoView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF delta = event->globalPosition() - m_pressPos;
    // Past 4 pixels the press is a drag, and the long press can no longer fire.
    if (!m_moved && std::hypot(delta.x(), delta.y()) > kMoveSlop) {
        m_moved = true;
        m_longPressTimer->stop();
    }
    // A zoomed picture pans; otherwise the viewer pages (it watches the
    // same drag).
    if (m_moved && isZoomedIn())
        setContentOffset(m_pressOffset - delta);
}

void QxPhotoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    m_longPressTimer->stop();
    // A release counts as a tap only without a drag, a long press or a double click just before
    // it.
    const bool tap = !m_moved && !m_longPressed && !m_afterDoubleClick;
    m_afterDoubleClick = false;
    if (tap)
        handleSingleTap();
}

void QxPhotoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends press, release, double-click, release: the release after the
    // double click is no tap.
    m_pressed = true;
    m_moved = false;
    m_afterDoubleClick = true;
    m_longPressTimer->stop();
    handleDoubleTap(event->position());
}
