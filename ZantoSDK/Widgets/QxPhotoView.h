#pragma once

#include "Platform/UIKit/ScrollView.h"
#include "Widgets/QxPhoto.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class QTimer;
class QxPhotoLoadingView;
class QxPhotoToolbar;
class QxPhotoView;

namespace ZantoPlatform {
class ImageView;
}

// What an image page tells its viewer (implemented on a QObject).
class QxPhotoViewDelegate
{
public:
    virtual ~QxPhotoViewDelegate();
    virtual void photoViewImageFinishLoad(QxPhotoView *photoView) = 0;
    // Runs inside the closing animation.
    virtual void photoViewSingleTap(QxPhotoView *photoView) = 0;
    // The closing animation has ended.
    virtual void photoViewDidEndZoom(QxPhotoView *photoView) = 0;
};

// One page of the full-screen image viewer: loads and shows one picture
// with a download ring or a failure text, zooms (a double click toggles the
// largest zoom around the point), pans when zoomed, offers "保存图片" on a
// long press and closes the viewer on a single click, animating the picture
// back onto the thumbnail it came from.
class QxPhotoView : public ZantoPlatform::ScrollView
{
    Q_OBJECT
public:
    explicit QxPhotoView(QWidget *parent = nullptr);
    ~QxPhotoView() override;

    std::shared_ptr<QxPhoto> photo() const { return m_photo; }
    // Starts showing it.
    void setPhoto(const std::shared_ptr<QxPhoto> &photo);
    QxPhotoToolbar *photoToolbar() const { return m_photoToolbar; }
    void setPhotoToolbar(QxPhotoToolbar *toolbar) { m_photoToolbar = toolbar; }
    std::function<void()> savePhoto() const { return m_savePhoto; }
    void setSavePhoto(std::function<void()> savePhoto) { m_savePhoto = std::move(savePhoto); }
    // A QObject implementing QxPhotoViewDelegate; held weakly.
    void setPhotoViewDelegate(QObject *delegate) { m_delegate = delegate; }
    ZantoPlatform::ImageView *imageView() const { return m_imageView; }
    QxPhotoLoadingView *loadingView() const { return m_photoLoadingView; }
    // The viewer's page tag: 1000 + the photo's position.
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    void showImage();
    void photoStartLoad();
    void photoDidFinishLoadWithImage(const QImage &image);
    void adjustFrame();
    QWidget *viewForZoomingInScrollView() const;
    void scrollViewDidZoom();

    double zoomScale() const { return m_zoom; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return m_minZoom; }
    double maximumZoomScale() const { return m_maxZoom; }
    // Zooms so that `rect` (page coordinates) fills the page, as far as the
    // largest zoom allows.
    void zoomToRect(const QRectF &rect, bool animated);
    bool isZoomedIn() const { return m_zoom > m_minZoom + 1e-6; }

    void handleLongPress();
    void handleSingleTap();
    void handleDoubleTap(const QPointF &point);
    QString buttonTitle(int index) const;
    // The closing animation ("hide"; QWidget::hide keeps its meaning).
    void hideAnimated();
    // Closes as a tap would, also right after a double tap (a key's close).
    void closeAnimated();
    void actionSheetClickedButtonAtIndex(int index);
    void dealClickedBottonIndex(int index);
    QStringList actionTitles() const { return m_actionTitles; }

    // Whether a local file (a photo URL without a host) may be shown: only
    // files inside the component's data root.
    static bool isReadableLocalPicture(const QString &path);
    // The largest size (device pixels) a picture is decoded to: what a page
    // shows of it, and a closer look.
    static QSize decodeSize();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QxPhotoViewDelegate *delegate() const;
    void applyZoom(double scale);
    QRectF sourceRect() const;
    void removeAllQxPhotoView();

    std::shared_ptr<QxPhoto> m_photo;
    QPointer<QxPhotoToolbar> m_photoToolbar;
    std::function<void()> m_savePhoto;
    QPointer<QObject> m_delegate;
    ZantoPlatform::ImageView *m_imageView = nullptr;
    QWidget *m_clipView = nullptr;
    QxPhotoLoadingView *m_photoLoadingView = nullptr;
    QStringList m_actionTitles;
    bool m_doubleTap = false;
    int m_tag = 0;

    double m_minZoom = 1;
    double m_maxZoom = 1;
    double m_zoom = 1;
    QRectF m_baseFrame; // the image view at the smallest zoom

    QTimer *m_longPressTimer = nullptr;
    QPointF m_pressPos;
    QPointF m_pressOffset;
    bool m_pressed = false;
    bool m_moved = false;
    bool m_longPressed = false;
    bool m_afterDoubleClick = false;
    bool m_closing = false;
};
