/*
 * Shows a list of photos full-screen as pages in a scroll view whose frame is 2*kGap wider than
 * the view, so each slot is one page plus its gaps. show() puts the viewer in a layer on the top
 * window that holds its navigation controller, hides what the layer covers and filters application
 * events; photoViewDidEndZoom undoes this and deletes the layer. Every scroll runs showPhotos,
 * which pools pages out of range and places missing ones, and updateTollbarState, which derives
 * the current index from the offset. A page's index is its tag minus pageTagBase throughout.
 */
#include "Widgets/QxPhotoBrowser.h"

#include "Core/ZantoLog.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/UserWindows.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "Widgets/ZantoWebImageManager.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// The scroll view is 2*kGap wider than the view and each page is inset by kGap, e.g. a 375-wide
// view gives 395-wide slots holding 375-wide pages.
constexpr double kGap = 10;        // on each side of a page
// Pixels a held left button must move sideways before the drag starts moving the pages, so a press
// that barely moves leaves the offset alone.
constexpr double kDragSlop = 8;
// A released drag longer than this fraction of a slot turns one page, e.g. more than 59.25 pixels
// for a 395-wide slot.
constexpr double kTurnFraction = 0.15;
// Wheel events less than this apart count as one gesture; because each event restarts the timer, a
// continuous scroll turns one page until it pauses.
constexpr int kWheelPauseMs = 300;

// The viewer's layer over the key window. It owns the viewer's navigation
// controller (and through it the viewer): closing the layer ends both.
class QxPhotoBrowserWindow : public QWidget
{
public:
    explicit QxPhotoBrowserWindow(QWidget *host)
        : QWidget(host)
    {
        setProperty("zantoTag", QxPhotoBrowser::windowTag);
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
    // Releases the navigation controller in the body, before QWidget's destructor deletes the
    // child widgets, among them the navigation view parented to this layer.
    ~QxPhotoBrowserWindow() override { navigation.reset(); }

    ViewController::Ptr<ZantoBaseNavigationController> navigation;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Keeps the layer, and the navigation view once loaded, at the host's size; the event is
        // never consumed, so the host still handles its own resize.
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            if (navigation && navigation->isViewLoaded())
                navigation->view()->setGeometry(rect());
        }
        return QWidget::eventFilter(watched, event);
    }
};

// One timer shared by every viewer, started on each handled wheel event; it is invalid until the
// first one, which therefore always turns a page.
QElapsedTimer &lastWheelTurn()
{
    static QElapsedTimer timer;
    return timer;
}

} // namespace

QxPhotoBrowser::QxPhotoBrowser() = default;

QxPhotoBrowser::~QxPhotoBrowser() = default;

void QxPhotoBrowser::dealloc()
{
    // The application-wide filter goes first, so no further event reaches the viewer while it is
    // torn down; then the same cleanup as a close, without hiding or deleting the layer.
    QCoreApplication::instance()->removeEventFilter(this);
    QxphotoBrowserHide();
    uncoverWindow();
    ViewController::dealloc();
}

void QxPhotoBrowser::QxphotoBrowserHide()
{
    // Every page, visible or pooled, is deleted later rather than at once, so a page whose
    // delegate call led here can finish first; the scroll view is only forgotten, as it stays a
    // child of the root view.
    const QSet<QxPhotoView *> pages = m_visiblePhotoViews + m_reusablePhotoViews;
    m_visiblePhotoViews.clear();
    m_reusablePhotoViews.clear();
    for (QxPhotoView *page : pages)
        page->deleteLater();
    m_photoScrollView = nullptr;
    if (m_toolbar)
        m_toolbar->deleteLater();
    m_toolbar = nullptr;
    m_photos.clear();
}

void QxPhotoBrowser::setPhotos(const QxPhotoList &photos)
{
    // A non-empty list empties both page sets; firstShow marks only the photo at the current
    // index, which setCurrentPhotoIndex moves afterwards.
    m_photos = photos;
    if (!m_photos.isEmpty()) {
        m_visiblePhotoViews.clear();
        m_reusablePhotoViews.clear();
    }
    for (int i = 0; i < m_photos.size(); ++i)
        m_photos[i]->firstShow = i == m_currentPhotoIndex;
}

void QxPhotoBrowser::setCurrentPhotoIndex(qsizetype index)
{
    // Saving and the position text read photos[index]: keep it inside.
    const qsizetype count = m_photos.size();
    // With no photos the index becomes 0, so setPhotos must come first; e.g. 7 with five photos
    // becomes 4, and -1 becomes 0.
    m_currentPhotoIndex = count == 0 ? 0 : std::clamp<qsizetype>(index, 0, count - 1);
    for (int i = 0; i < count; ++i)
        m_photos[i]->firstShow = i == m_currentPhotoIndex;
    // Before the view loads only the index is stored; createScrollView reads it for the first
    // offset.
    if (isViewLoaded() && m_photoScrollView) {
        m_photoScrollView->setContentOffset(QPointF(slotWidth() * double(m_currentPhotoIndex), 0));
        showPhotos();
    }
}

void QxPhotoBrowser::show()
{
    QWidget *host = zantoWidgetTopWindow();
    if (m_photos.isEmpty() || !host) {
        ZLOG_WARN(m_photos.isEmpty() ? u"no pictures to show"_s : u"no window to show the pictures in"_s);
        // Nothing else will own the viewer after show(), so it removes itself here.
        ViewController::destroyLater(this);
        return;
    }
    auto *layer = new QxPhotoBrowserWindow(host); // child of the key window; owns the viewer from here on
    // A screen reader meets the viewer as a dialog over the screens.
    ZantoPlatform::Accessibility::install();
    ZantoPlatform::Accessibility::setRole(layer, QAccessible::Dialog);
    layer->setAccessibleName(u"查看图片"_s);
    // m_window is a QPointer and reads null once the layer is deleted.
    m_window = layer;
    // The navigation controller has this viewer as its root; from here on the layer holds it.
    layer->navigation = ViewController::make<ZantoBaseNavigationController>(this);
    QWidget *navigationView = layer->navigation->view();
    // Reparented into the layer, so it covers the window and goes with the layer.
    navigationView->setParent(layer);
    navigationView->setGeometry(layer->rect());
    navigationView->show();
    layer->show();
    layer->raise();
    // The keys (arrows, Esc) come to the viewer while it is up; the focus
    // goes back where it was when it closes.
    m_focusBefore = QApplication::focusWidget();
    layer->setFocusPolicy(Qt::StrongFocus);
    layer->setFocus(Qt::OtherFocusReason);
    // Nothing presents this controller, so the appear callbacks are run here by hand, unanimated.
    layer->navigation->beginAppearanceTransition(true, false);
    layer->navigation->endAppearanceTransition();
    // After raise() the layer is the host's last child, so coverWindow, which stops at the layer,
    // considers every other child.
    coverWindow(layer);
    // Removed again in photoViewDidEndZoom and in dealloc.
    QCoreApplication::instance()->installEventFilter(this);
    // The user's pictures: the session's end closes the viewer at once.
    const QPointer<QxPhotoBrowser> guard(this);
    // The guard is a QPointer, so a session end after the viewer is gone does nothing.
    ZantoPlatform::UserWindows::track(layer, [guard] {
        if (guard)
            guard->photoViewDidEndZoom(nullptr);
    });
}

// The viewer is drawn over the whole window: what lies under it (the screen
// it was opened from, the host's own widgets) leaves the reader's tree as a
// covered screen does, and comes back before the picture shrinks onto it.
void QxPhotoBrowser::coverWindow(QWidget *layer)
{
    QWidget *host = layer->parentWidget();
    if (!host)
        return;
    for (QObject *child : host->children()) {
        if (child == layer)
            break; // the ones raised above it are not covered
        auto *widget = qobject_cast<QWidget *>(child);
        // Only shown, non-window children lying wholly inside the layer are hidden and remembered;
        // partly covered ones stay visible.
        if (widget && !widget->isWindow() && !widget->isHidden() && layer->geometry().contains(widget->geometry())) {
            m_covered.append(widget);
            widget->hide();
        }
    }
}

void QxPhotoBrowser::uncoverWindow()
{
    // std::exchange empties the list first, so later calls (tap, end of zoom, dealloc) show
    // nothing twice; the QPointer skips widgets deleted meanwhile.
    for (const QPointer<QWidget> &widget : std::exchange(m_covered, {})) {
        if (widget)
            widget->show();
    }
}

void QxPhotoBrowser::loadView()
{
    // A black, screen-sized root; photoViewSingleTap later makes it transparent so the screen
    // beneath shows through.
    auto *view = new QWidget; // adopted by setView
    const QSizeF screen = zantoWidgetMainScreenSize();
    view->resize(screen.toSize());
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::black);
    view->setPalette(palette);
    setView(view);
}

void QxPhotoBrowser::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Both read m_photos and m_currentPhotoIndex, so those must be set before the view loads.
    createScrollView();
    createToolbar();
}

void QxPhotoBrowser::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The bar of the wrapping navigation controller is hidden while the viewer shows;
    // viewWillDisappear brings it back.
    if (ZantoPlatform::NavigationController *nav = navigationController())
        nav->setNavigationBarHidden(true, false);
    // Above everything else in the window.
    if (m_window)
        m_window->raise();
    setTitle(QString());
}

void QxPhotoBrowser::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (ZantoPlatform::NavigationController *nav = navigationController())
        nav->setNavigationBarHidden(false, false);
    setTitle(QString());
}

void QxPhotoBrowser::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    QWidget *root = viewIfLoaded();
    if (!root || !m_photoScrollView)
        return;
    // The view took its final size: the slots, the pages and the bar follow.
    const QRect bounds = root->rect();
    // Read before the geometry changes, since resizing may scroll and, through didScroll, rewrite
    // m_currentPhotoIndex.
    const qsizetype index = m_currentPhotoIndex;
    m_photoScrollView->setGeometry(
        QRectF(bounds.x() - kGap, bounds.y(), bounds.width() + 2 * kGap, bounds.height()).toRect());
    const double slot = slotWidth();
    m_photoScrollView->setContentSize(QSizeF(slot * double(m_photos.size()), bounds.height()));
    for (QxPhotoView *page : std::as_const(m_visiblePhotoViews)) {
        const int i = page->tag() - pageTagBase;
        // Each page keeps the full view height and is moved up by the status bar height, as in
        // showPhotoViewAtIndex.
        page->setGeometry(QRectF(slot * i + kGap, -zantoWidgetStatusBarHeight(), slot - 2 * kGap, bounds.height())
                              .toRect());
    }
    // Realigns to the saved page in the new slot width, e.g. index 2 with 395-wide slots is offset
    // 790.
    m_photoScrollView->setContentOffset(QPointF(slot * double(index), 0));
    if (m_toolbar)
        m_toolbar->setGeometry(0, bounds.height() - 44, bounds.width(), 44);
    showPhotos();
}

void QxPhotoBrowser::didReceiveMemoryWarning()
{
    ViewController::didReceiveMemoryWarning();
    // Only the loader's memory cache is cleared; the photos' own images are kept.
    ZantoWebImageManager::sharedManager()->clearMemory();
}

double QxPhotoBrowser::slotWidth() const
{
    // The scroll view's frame width, the view width plus 2*kGap; 0 before the scroll view exists,
    // which makes every offset 0.
    return m_photoScrollView ? double(m_photoScrollView->width()) : 0.0;
}

void QxPhotoBrowser::createScrollView()
{
    QWidget *root = view();
    const QRect bounds = root->rect();
    m_photoScrollView = new ZantoPlatform::ScrollView(root);
    m_photoScrollView->setFrameShape(QFrame::NoFrame);
    m_photoScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_photoScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_photoScrollView->setDragScrollingEnabled(false); // pages by its own drag handling below
    m_photoScrollView->viewport()->setAutoFillBackground(false);
    m_photoScrollView->setGeometry(QRectF(bounds.x() - kGap, bounds.y(), bounds.width() + 2 * kGap, bounds.height())
                                       .toRect());
    const double slot = slotWidth();
    // The content is as high as the view: pages lie inside it.
    m_photoScrollView->setContentSize(QSizeF(slot * double(m_photos.size()), bounds.height()));
    m_photoScrollView->setContentOffset(QPointF(slot * double(m_currentPhotoIndex), 0));
    m_photoScrollView->show();
    // Every scroll, animated or dragged, re-runs page placement and the current index.
    connect(m_photoScrollView, &ZantoPlatform::ScrollView::didScroll, this, [this] { scrollViewDidScroll(); });
    // Run once by hand so the first pages are placed without waiting for a scroll.
    scrollViewDidScroll();
}

void QxPhotoBrowser::createToolbar()
{
    // showPhotoViewAtIndex may already have created the toolbar; that one is kept.
    if (m_toolbar)
        return;
    QWidget *root = view();
    m_toolbar = new QxPhotoToolbar(root);
    m_toolbar->setGeometry(0, root->height() - 44, root->width(), 44);
    m_toolbar->setPhotos(m_photos);
    m_toolbar->show();
    m_toolbar->raise();
    updateTollbarState();
}

void QxPhotoBrowser::scrollViewDidScroll()
{
    showPhotos();
    updateTollbarState();
}

void QxPhotoBrowser::showPhotos()
{
    if (!m_photoScrollView || m_photos.isEmpty())
        return;
    const int count = int(m_photos.size());
    const double width = m_photoScrollView->viewport()->width();
    // Nothing is placed until the viewport has a width.
    if (width <= 0)
        return;
    const double minX = m_photoScrollView->contentOffset().x();
    const double maxX = minX + width;
    // A page counts only if more than 20 pixels of it are in view, e.g. width 395, offset 200:
    // first = floor(220/395) = 0, last = floor(574/395) = 1, so pages 0 and 1; at offset 400 both
    // are 1.
    int first = int(std::floor(float((minX + 20) / width)));
    int last = int(std::floor(float((maxX - 20 - 1) / width)));
    first = std::clamp(first, 0, count - 1);
    last = std::clamp(last, 0, count - 1);

    const QSet<QxPhotoView *> visible = m_visiblePhotoViews;
    for (QxPhotoView *page : visible) {
        const int index = page->tag() - pageTagBase;
        // Pages out of range are hidden and pooled; the subtraction below takes them out of the
        // visible set.
        if (index < first || index > last) {
            m_reusablePhotoViews.insert(page);
            page->hide();
        }
    }
    m_visiblePhotoViews -= m_reusablePhotoViews;
    // The pool never stays above two pages: at three or more it drops to one.
    if (m_reusablePhotoViews.size() >= 3) {
        // Keep one page for reuse, release the others.
        QxPhotoView *kept = *m_reusablePhotoViews.begin();
        const QSet<QxPhotoView *> released = m_reusablePhotoViews - QSet<QxPhotoView *>{kept};
        m_reusablePhotoViews = {kept};
        for (QxPhotoView *page : released)
            page->deleteLater();
    }
    // Only missing indices get a page; pages already shown keep their view and state.
    for (int index = first; index <= last; ++index) {
        if (!isShowingPhotoViewAtIndex(index))
            showPhotoViewAtIndex(index);
    }
}

QxPhotoView *QxPhotoBrowser::dequeueReusablePhotoView()
{
    if (m_reusablePhotoViews.isEmpty())
        return nullptr;
    // Which pooled page comes out is unspecified, as QSet has no order.
    QxPhotoView *page = *m_reusablePhotoViews.begin();
    m_reusablePhotoViews.remove(page);
    // Stays hidden until showPhotoViewAtIndex has given it its photo and frame.
    page->hide();
    return page;
}

void QxPhotoBrowser::showPhotoViewAtIndex(int index)
{
    QxPhotoView *page = dequeueReusablePhotoView();
    // Each page shown trims the photos two away from its index before anything loads.
    deletePhotoScrollViewPhotoView(index);
    if (!page) {
        page = new QxPhotoView(m_photoScrollView->contentView()); // child of the paging view
        page->setPhotoViewDelegate(this);
        // A new page needs the toolbar, so it is created here if layout has not yet done so.
        if (!m_toolbar)
            createToolbar();
        // The save callback holds only a QPointer, so after the viewer is gone it does nothing.
        QPointer<QxPhotoBrowser> self(this);
        page->setSavePhoto([self] {
            if (self)
                self->savePhoto();
        });
        page->setPhotoToolbar(m_toolbar);
    }
    // The tag carries the index, e.g. 1003 for the fourth photo; everything else finds a page's
    // index by subtracting pageTagBase.
    page->setTag(pageTagBase + index);
    // The spoken name carries index + 1 and the count only when there are several photos.
    page->imageView()->setAccessibleName(m_photos.size() > 1
                                             ? u"第 %1 张图片，共 %2 张"_s.arg(index + 1).arg(m_photos.size())
                                             : u"图片"_s);
    const double slot = m_photoScrollView->viewport()->width();
    const double height = m_photoScrollView->viewport()->height();
    // The page sits under the status bar's height above the top (none on a
    // desktop).
    page->setGeometry(QRectF(slot * index + kGap, -zantoWidgetStatusBarHeight(), slot - 2 * kGap, height).toRect());
    // The page gets the same shared QxPhoto as m_photos, so changes to its image are seen here
    // too.
    page->setPhoto(m_photos.at(index));
    m_visiblePhotoViews.insert(page);
    page->show();
    loadImageNearIndex(index);
}

void QxPhotoBrowser::deletePhotoScrollViewPhotoView(int index)
{
    const int count = int(m_photos.size());
    // E.g. showing index 5 clears photos 3 and 7; index 0 clears only 2. A photo with no URL keeps
    // its image, as it has nothing to reload from.
    for (int far : {index - 2, index + 2}) {
        if (far < 0 || far >= count)
            continue;
        QxPhoto &photo = *m_photos[far];
        if (!photo.image.isNull() && !photo.url.isEmpty())
            photo.image = QImage();
    }
    // The loader's memory cache is emptied on every page shown.
    ZantoWebImageManager::sharedManager()->clearMemory();
}

void QxPhotoBrowser::loadImageNearIndex(int index)
{
    // Neighbours are warmed in the loader's caches (web pictures only), at
    // the size their pages will ask for.
    const int count = int(m_photos.size());
    for (int near : {index - 1, index + 1}) {
        if (near < 0 || near >= count)
            continue;
        const QUrl &url = m_photos.at(near)->url;
        // Local files (no host) are skipped.
        if (!url.host().isEmpty())
            ZantoWebImageManager::sharedManager()->downloadWithURL(url, QxPhotoView::decodeSize(), false);
    }
}

bool QxPhotoBrowser::isShowingPhotoViewAtIndex(qsizetype index) const
{
    for (QxPhotoView *page : m_visiblePhotoViews) {
        if (page->tag() - pageTagBase == index)
            return true;
    }
    return false;
}

void QxPhotoBrowser::updateTollbarState()
{
    if (!m_photoScrollView || m_photos.isEmpty())
        return;
    const double width = m_photoScrollView->width();
    const double x = m_photoScrollView->contentOffset().x();
    // The offset divided by the slot width, truncated, e.g. offset 600 over 395 gives 1; a
    // negative offset during overscroll counts as 0.
    qsizetype index = width > 0 && x > 0 ? qsizetype(x / width) : 0;
    // Keeps the index on the last photo when the offset runs past the content.
    index = std::min(index, m_photos.size() - 1);
    m_currentPhotoIndex = index;
    if (m_toolbar)
        m_toolbar->setCurrentPhotoIndex(index);
}

void QxPhotoBrowser::savePhoto()
{
    // Saving goes through the toolbar, which updateTollbarState keeps at the current index.
    if (m_toolbar)
        m_toolbar->saveImage();
}

void QxPhotoBrowser::photoViewImageFinishLoad(QxPhotoView *)
{
    // The index is sent again so the toolbar refreshes once a picture has loaded.
    if (m_toolbar)
        m_toolbar->setCurrentPhotoIndex(m_currentPhotoIndex);
}

void QxPhotoBrowser::photoViewSingleTap(QxPhotoView *)
{
    // The covered widgets return and the root turns transparent, so the screen beneath shows while
    // the page closes; the rest of the teardown is in photoViewDidEndZoom.
    uncoverWindow();
    if (QWidget *root = viewIfLoaded()) {
        QPalette palette = root->palette();
        palette.setColor(QPalette::Window, Qt::transparent);
        root->setPalette(palette);
        root->setAutoFillBackground(false);
    }
    if (m_toolbar) {
        // A focused save button hands the focus to the viewer, which gives it
        // back to where it was once the picture is down.
        if (m_window && m_toolbar->isAncestorOf(QApplication::focusWidget()))
            m_window->setFocus(Qt::OtherFocusReason);
        m_toolbar->hide();
        m_toolbar->deleteLater();
        m_toolbar = nullptr;
    }
}

void QxPhotoBrowser::close()
{
    // As a single tap on the picture: back onto its thumbnail.
    for (QxPhotoView *page : std::as_const(m_visiblePhotoViews)) {
        // The current page is found by its tag; if it is not among the visible ones, the viewer
        // closes at once without animation.
        if (page->tag() == pageTagBase + m_currentPhotoIndex) {
            page->closeAnimated();
            return;
        }
    }
    photoViewDidEndZoom(nullptr);
}

void QxPhotoBrowser::photoViewDidEndZoom(QxPhotoView *)
{
    QCoreApplication::instance()->removeEventFilter(this);
    QxphotoBrowserHide();
    uncoverWindow();
    // Copied and cleared first, so a second call (the session end after a close) finds no layer
    // and stops.
    QPointer<QWidget> layer = m_window;
    m_window = nullptr;
    if (!layer)
        return;
    // Checked before hiding, since hiding the layer moves the focus away from it.
    const bool hadFocus = layer->hasFocus() || layer->isAncestorOf(QApplication::focusWidget());
    layer->hide();
    // Focus goes back only if the viewer held it and the earlier widget still exists and is
    // visible.
    if (hadFocus && m_focusBefore && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    // The layer owns the navigation controller, which owns this viewer:
    // it goes once the current event is over.
    layer->deleteLater();
}

void QxPhotoBrowser::turnPage(int direction)
{
    if (!m_photoScrollView || m_photos.isEmpty())
        return;
    // At the first or last page this scrolls to where it already is; the index follows through
    // didScroll.
    const qsizetype target = std::clamp<qsizetype>(m_currentPhotoIndex + direction, 0, m_photos.size() - 1);
    m_photoScrollView->setContentOffset(QPointF(slotWidth() * double(target), 0), true);
}

QxPhotoView *QxPhotoBrowser::pageUnder(QObject *watched) const
{
    // Walks up the parent chain, so an event on any child of a page finds that page.
    for (QObject *o = watched; o; o = o->parent()) {
        if (auto *page = qobject_cast<QxPhotoView *>(o))
            return page;
    }
    return nullptr;
}

bool QxPhotoBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // Watching the whole application: leave every other event at once.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::Wheel && type != QEvent::MouseButtonPress
        && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return ViewController::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Keys anywhere in the window are the viewer's while it covers it.
    const bool inViewer = m_window && widget
                          && (widget == m_window || m_window->isAncestorOf(widget)
                              || (type == QEvent::KeyPress && widget->window() == m_window->window()));
    // Events outside the viewer, or after the scroll view is forgotten, pass on untouched.
    if (!inViewer || !m_photoScrollView)
        return ViewController::eventFilter(watched, event);
    QxPhotoView *page = pageUnder(watched);
    // A zoomed page keeps the wheel and drags for itself; keys still turn pages.
    const bool zoomed = page && page->isZoomedIn();
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            turnPage(key == Qt::Key_Left ? -1 : 1);
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        // Other keys reach their widget.
        break;
    }
    case QEvent::Wheel: {
        if (zoomed)
            break;
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        const int d = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // A wheel event with no movement is swallowed without a turn.
        if (d == 0)
            return true;
        // One turn per gesture, not one per wheel event.
        if (!lastWheelTurn().isValid() || lastWheelTurn().elapsed() > kWheelPauseMs) {
            // A negative delta (scrolling down or left) gives the next page.
            turnPage(d < 0 ? 1 : -1);
        }
        lastWheelTurn().start();
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Only the left button starts a drag; the press is not consumed, so the page still gets
        // it.
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_paging = false;
            m_dragStart = mouse->globalPosition();
            m_dragStartOffset = m_photoScrollView->contentOffset().x();
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!m_dragging || zoomed)
            break;
        const double dx = static_cast<QMouseEvent *>(event)->globalPosition().x() - m_dragStart.x();
        // Paging starts only past the slop; after that the content follows the pointer from where
        // the drag began.
        if (!m_paging && std::abs(dx) > kDragSlop)
            m_paging = true;
        if (m_paging)
            m_photoScrollView->setContentOffset(QPointF(m_dragStartOffset - dx, 0));
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_dragging)
            break;
        m_dragging = false;
        if (m_paging) {
            m_paging = false;
            const double slot = slotWidth();
            const double dx = static_cast<QMouseEvent *>(event)->globalPosition().x() - m_dragStart.x();
            // The page is taken from where the drag began, rounded, e.g. start 395 with 395-wide
            // slots is page 1; a 70-pixel drag left (more than 59.25) gives page 2, a 40-pixel one
            // returns to 1.
            const qsizetype from = slot > 0 ? qsizetype(std::lround(m_dragStartOffset / slot)) : 0;
            qsizetype target = from;
            if (std::abs(dx) > slot * kTurnFraction)
                target = from + (dx < 0 ? 1 : -1);
            target = std::clamp<qsizetype>(target, 0, m_photos.size() - 1);
            m_photoScrollView->setContentOffset(QPointF(slot * double(target), 0), true);
        }
        break;
    }
    default:
        break;
    }
    // Presses, moves and releases are never consumed, so the pages get them as well.
    return ViewController::eventFilter(watched, event);
}
