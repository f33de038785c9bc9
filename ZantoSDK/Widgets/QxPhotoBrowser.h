#pragma once

#include "Platform/UIKit/ViewController.h"
#include "Widgets/QxPhoto.h"
#include "Widgets/QxPhotoView.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

class QxPhotoToolbar;

namespace ZantoPlatform {
class ScrollView;
}

// The full-screen image viewer: one picture a page, paged sideways with a
// gap of 20 points between pages, each page zoomable; a bottom bar with the
// position and a save button. It lies in a layer of its own above every
// screen of the window, so it needs no presenting screen.
//
// Use: make one (ViewController::make), setPhotos(), setCurrentPhotoIndex(),
// then release it and call show(): from then on the viewer owns itself and
// goes when the user closes it. On a desktop, pages also turn with the
// wheel, the arrow keys and a sideways drag.
class QxPhotoBrowser : public ZantoPlatform::ViewController, public QxPhotoViewDelegate
{
    Q_OBJECT
public:
    static constexpr int windowTag = 2222;
    static constexpr int pageTagBase = 1000;

    QxPhotoBrowser();
    ~QxPhotoBrowser() override;

    const QxPhotoList &photos() const { return m_photos; }
    void setPhotos(const QxPhotoList &photos);
    qsizetype currentPhotoIndex() const { return m_currentPhotoIndex; }
    // Clamped to the photos (an index from a web page may be anything).
    void setCurrentPhotoIndex(qsizetype index);

    // Shows the viewer over the key window; an empty list shows nothing
    // (the viewer is then destroyed).
    void show();
    QWidget *window() const { return m_window; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didReceiveMemoryWarning() override;

    void photoViewImageFinishLoad(QxPhotoView *photoView) override;
    void photoViewSingleTap(QxPhotoView *photoView) override;
    void photoViewDidEndZoom(QxPhotoView *photoView) override;

    void showPhotos();
    void showPhotoViewAtIndex(int index);
    void deletePhotoScrollViewPhotoView(int index);
    void loadImageNearIndex(int index);
    bool isShowingPhotoViewAtIndex(qsizetype index) const;
    QxPhotoView *dequeueReusablePhotoView();
    void updateTollbarState();
    void scrollViewDidScroll();
    void savePhoto();

    // Turns to the previous (-1) or next (+1) page, animated.
    void turnPage(int direction);
    // Closes the viewer as a tap on the picture does (Esc).
    void close();

    ZantoPlatform::ScrollView *photoScrollView() const { return m_photoScrollView; }
    QxPhotoToolbar *toolbar() const { return m_toolbar; }
    QList<QxPhotoView *> visiblePhotoViews() const { return m_visiblePhotoViews.values(); }
    qsizetype reusablePhotoViewCount() const { return m_reusablePhotoViews.size(); }

protected:
    void dealloc() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createScrollView();
    void createToolbar();
    void QxphotoBrowserHide();
    void coverWindow(QWidget *layer);
    void uncoverWindow();
    double slotWidth() const;
    QxPhotoView *pageUnder(QObject *watched) const;

    QxPhotoList m_photos;
    qsizetype m_currentPhotoIndex = 0;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focusBefore;
    // What the viewer covers in its window, hidden from the keys and from a
    // screen reader while the viewer is up.
    QList<QPointer<QWidget>> m_covered;
    ZantoPlatform::ScrollView *m_photoScrollView = nullptr;
    QSet<QxPhotoView *> m_visiblePhotoViews;
    QSet<QxPhotoView *> m_reusablePhotoViews;
    QPointer<QxPhotoToolbar> m_toolbar;

    // A sideways drag in progress.
    bool m_dragging = false;
    bool m_paging = false;
    QPointF m_dragStart;
    double m_dragStartOffset = 0;
};
