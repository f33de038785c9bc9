/*
 * Tests the photo browser and its single page widget by driving them the way a user would. The
 * fixture builds a 375x667 key window, writes small PNG pictures under the test data root, opens a
 * browser on them and finds its pages by tag. Browser tests move pages by setting the scroll
 * view's content offset, tap with synthetic mouse events, and save through savePhoto or the
 * toolbar button. Web pictures come from a local HTTP platform whose replies each test sets.
 * Loading, animations and deletions finish later in the event loop, so most checks poll with
 * waitUntil instead of asserting at once.
 */
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/UiTestSupport.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoLoadingView.h"
#include "Widgets/QxPhotoProgressView.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/QxPhotoView.h"
#include "Widgets/ZantoPermissions.h"
#include "Widgets/ZantoPhotoAlbum.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoWebImageManager.h"
#include "WidgetTestHttp.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// Permission provider that reports the photo library as denied; tests install it through
// ZantoPermissions::setProvider to reach the refusal paths, and TearDown resets the provider to
// nullptr so it never leaks into the next test.
class DeniedPhotos : public ZantoPermissionProvider
{
public:
    ZantoPermissionStatus photoLibraryStatus() const override { return ZantoPermissionStatus::Denied; }
};

// Delivers one left-button mouse event synchronously at the fixed local point (150, 300), with the
// global position mapped from it so both agree; a release carries NoButton as held buttons, and a
// press or double click carries LeftButton, so a press-release pair reads as a real click.
void send(QWidget *target, QEvent::Type type)
{
    const QPointF at(150, 300);
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Gathers the label of every HUD shown for the view, so a check finds its message however many
// HUDs are stacked.
QStringList hudTexts(QWidget *view)
{
    QStringList texts;
    for (ZantoProgressHUD *hud : ZantoProgressHUD::allHUDsForView(view))
        texts.append(hud->labelText());
    return texts;
}

} // namespace

// Fixture for browser tests: gives each test a fresh key window, an album folder inside the data
// root, and helpers to make pictures, open a browser and find its pages.
class PhotoBrowserTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // Dropping cached images makes each test decode and load its own pictures instead of
        // reusing one from an earlier test.
        ZantoWebImageManager::sharedManager()->clearMemory();
        // Saves land in this folder, which the saving tests count files in.
        ZantoPhotoAlbum::setDirectory(dataRoot() + u"/album"_s);
        window = std::make_unique<ZantoPlatform::Window>();
        // The geometry numbers in the tests (toolbar at y 623, page height 667, slot 395) all
        // follow from this size.
        window->resize(375, 667);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Alerts are re-queried on each pass because dismissing one changes the list; this leaves
        // none open for the next test.
        while (!ZantoPlatform::AlertController::visibleAlerts().isEmpty())
            ZantoPlatform::AlertController::visibleAlerts().first()->dismiss();
        ZantoPermissions::setProvider(nullptr);
        ZantoPhotoAlbum::setDirectory(QString());
        window.reset();
        // The window's reset may leave widgets scheduled with deleteLater; flushing deferred
        // deletes destroys them before the base teardown runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoTestCase::TearDown();
    }

    // `count` local pictures inside the data root, each its own size.
    QxPhotoList localPhotos(int count, const QSize &size = QSize(300, 200))
    {
        QxPhotoList photos;
        // Every picture sits in the same chat folder under the data root, which the loader accepts
        // as local.
        QDir().mkpath(dataRoot() + u"/u1/chat"_s);
        for (int i = 0; i < count; ++i) {
            const QString path = dataRoot() + u"/u1/chat/p%1.png"_s.arg(i);
            QImage image(size, QImage::Format_RGB32);
            // Each picture gets its own red level, 20 * i: picture 0 is (0, 100, 200), picture 1
            // is (20, 100, 200), so pages can be told apart by pixel.
            image.fill(QColor(20 * i, 100, 200));
            image.save(path);
            auto photo = std::make_shared<QxPhoto>();
            photo->url = QUrl(path); // no host: a local file
            photo->info = {{u"smallPicUrl"_s, path}};
            photos.append(photo);
        }
        return photos;
    }

    // Opens a browser on the photos at the index, setting both before show. Ownership is released
    // from the smart pointer so the browser governs its own lifetime; the returned QPointer turns
    // null once the browser is deleted, which tests poll for.
    QPointer<QxPhotoBrowser> open(const QxPhotoList &photos, qsizetype index)
    {
        auto browser = ViewController::make<QxPhotoBrowser>();
        browser->setPhotos(photos);
        browser->setCurrentPhotoIndex(index);
        QPointer<QxPhotoBrowser> guard = browser.get();
        browser.release()->show();
        return guard;
    }

    // Finds the visible page for an index by its tag, pageTagBase + index; returns nullptr when
    // that page is not currently in view.
    QxPhotoView *page(QxPhotoBrowser *browser, int index)
    {
        for (QxPhotoView *p : browser->visiblePhotoViews()) {
            if (p->tag() == QxPhotoBrowser::pageTagBase + index)
                return p;
        }
        return nullptr;
    }

    // The widget returned by the browser's window(); the first test expects it tagged with
    // windowTag and parented to the fixture window, and deleting it removes the viewer.
    QWidget *layer(QxPhotoBrowser *browser) { return browser->window(); }

    std::unique_ptr<ZantoPlatform::Window> window;
};

// A single photo gets no index label; the toolbar is 44 high at the bottom (667 - 44 = 623) and
// the save button sits 20 in from the left.
TEST_F(PhotoBrowserTest, OnePhotoHasOnlyTheSaveButton)
{
    QPointer<QxPhotoBrowser> browser = open(localPhotos(1), 0);
    ASSERT_FALSE(browser.isNull());
    QxPhotoToolbar *toolbar = browser->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->indexLabel(), nullptr);
    ASSERT_NE(toolbar->saveImageBtn(), nullptr);
    EXPECT_EQ(toolbar->geometry(), QRect(0, 667 - 44, 375, 44));
    EXPECT_EQ(toolbar->saveImageBtn()->geometry(), QRect(20, 0, 44, 44));
    EXPECT_TRUE(toolbar->saveImageBtn()->isEnabled()); // the local picture is there
    EXPECT_EQ(layer(browser)->property("zantoTag").toInt(), QxPhotoBrowser::windowTag);
    EXPECT_EQ(layer(browser)->parentWidget(), window.get());
}

// Each slot is the page width plus a 20 gap, 395; page 3 sits at 3 * 395 + 10 = 1195 with width
// 375, and the label counts from 1, so index 3 reads 4 / 7.
TEST_F(PhotoBrowserTest, OpensAtTheGivenPageAndFollowsTheScroll)
{
    const QxPhotoList photos = localPhotos(7);
    QPointer<QxPhotoBrowser> browser = open(photos, 3);
    ZantoPlatform::ScrollView *paging = browser->photoScrollView();
    const double slot = paging->width();
    EXPECT_EQ(slot, 375 + 20);
    EXPECT_DOUBLE_EQ(paging->contentOffset().x(), 3 * slot);
    EXPECT_EQ(browser->toolbar()->indexLabel()->text(), u"4 / 7"_s);
    ASSERT_EQ(browser->visiblePhotoViews().size(), 1);
    QxPhotoView *shown = page(browser, 3);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->geometry(), QRect(int(3 * slot + 10), 0, int(slot - 20), 667));
    EXPECT_FALSE(photos[3]->image.isNull());

    // Half way: both pages in view; the position follows every scroll.
    paging->setContentOffset(QPointF(3.5 * slot, 0));
    // At 3.5 slots pages 3 and 4 both overlap the viewport, so two page views are live.
    EXPECT_EQ(browser->visiblePhotoViews().size(), 2);
    paging->setContentOffset(QPointF(4 * slot, 0));
    EXPECT_EQ(browser->toolbar()->indexLabel()->text(), u"5 / 7"_s);
    paging->setContentOffset(QPointF(5 * slot, 0));
    EXPECT_EQ(browser->toolbar()->indexLabel()->text(), u"6 / 7"_s);
    EXPECT_EQ(browser->currentPhotoIndex(), 5);
    EXPECT_EQ(browser->visiblePhotoViews().size(), 1);
    // Pages that scroll out are kept for reuse, and the pool stays at two or fewer.
    EXPECT_LE(browser->reusablePhotoViewCount(), 2);
    // Two pages back the picture was dropped; it comes back when revisited.
    EXPECT_TRUE(photos[3]->image.isNull());
    paging->setContentOffset(QPointF(3 * slot, 0));
    EXPECT_FALSE(photos[3]->image.isNull());
    EXPECT_EQ(browser->toolbar()->indexLabel()->text(), u"4 / 7"_s);

    // A desktop turns pages with the keys too.
    browser->turnPage(1);
    EXPECT_TRUE(waitUntil([&] { return browser->currentPhotoIndex() == 4; }, 2000));
}

// Out-of-range indexes are clamped into the list, 10 to 2 and -4 to 0, and only the photo at the
// clamped index is marked firstShow.
TEST_F(PhotoBrowserTest, IndexIsClampedAndAnEmptyListShowsNothing)
{
    const QxPhotoList photos = localPhotos(3);
    auto browser = ViewController::make<QxPhotoBrowser>();
    browser->setPhotos(photos);
    browser->setCurrentPhotoIndex(10);
    EXPECT_EQ(browser->currentPhotoIndex(), 2);
    EXPECT_TRUE(photos[2]->firstShow);
    EXPECT_FALSE(photos[0]->firstShow);
    browser->setCurrentPhotoIndex(-4);
    EXPECT_EQ(browser->currentPhotoIndex(), 0);
    EXPECT_TRUE(photos[0]->firstShow);

    QPointer<QxPhotoBrowser> opened = open(photos, 99);
    EXPECT_EQ(opened->currentPhotoIndex(), 2);
    EXPECT_EQ(opened->toolbar()->indexLabel()->text(), u"3 / 3"_s);

    // A browser opened on an empty list closes itself; the guard turning null shows it was
    // deleted.
    QPointer<QxPhotoBrowser> empty = open({}, 0);
    EXPECT_TRUE(waitUntil([&] { return empty.isNull(); }));
}

// A single click closes the viewer only after a delay, so a following double click can zoom
// instead.
TEST_F(PhotoBrowserTest, SingleTapClosesDoubleTapKeepsOpen)
{
    QPointer<QxPhotoBrowser> browser = open(localPhotos(2), 0);
    QxPhotoView *first = page(browser, 0);
    ASSERT_NE(first, nullptr);
    const double min = first->zoomScale();

    // A double click within 0.2 s of the click zooms and keeps the viewer:
    // press, release, double click, release.
    QWidget *viewport = first->viewport();
    send(viewport, QEvent::MouseButtonPress);
    send(viewport, QEvent::MouseButtonRelease);
    send(viewport, QEvent::MouseButtonDblClick);
    send(viewport, QEvent::MouseButtonRelease);
    // The double click zooms the page straight to its maximum scale.
    EXPECT_DOUBLE_EQ(first->zoomScale(), first->maximumZoomScale());
    // Waiting past the single-click delay shows the first click did not close the viewer once a
    // double click followed it.
    QTest::qWait(700);
    ASSERT_FALSE(browser.isNull());
    // A second double tap while zoomed in returns the scale to its minimum, which is reached
    // through an animation.
    first->handleDoubleTap(QPointF(150, 300));
    EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(first->zoomScale(), min); }, 1000));

    // One click: 0.2 s, then 0.35 s of animation, then the viewer is gone.
    QPointer<QWidget> layerGuard = layer(browser);
    send(viewport, QEvent::MouseButtonPress);
    send(viewport, QEvent::MouseButtonRelease);
    // At 100 ms the click is still inside its delay, so the browser must still exist.
    QTest::qWait(100);
    EXPECT_FALSE(browser.isNull());
    // Both the browser and its layer must be deleted after the delay and the closing animation.
    EXPECT_TRUE(waitUntil([&] { return browser.isNull() && layerGuard.isNull(); }, 3000));
}

TEST_F(PhotoBrowserTest, SavingTheCurrentPicture)
{
    const QxPhotoList photos = localPhotos(2);
    QPointer<QxPhotoBrowser> browser = open(photos, 1);
    QWidget *viewerLayer = layer(browser);
    browser->savePhoto();
    // Saving is asynchronous; the success HUD on the viewer's layer marks it done.
    ASSERT_TRUE(waitUntil([&] { return hudTexts(viewerLayer).contains(u"成功保存到相册"_s); }));
    const QStringList saved = QDir(dataRoot() + u"/album"_s).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    // Picture 1 is filled with (20, 100, 200), so its top-left pixel in the saved file must match
    // the page's.
    EXPECT_EQ(QImage(dataRoot() + u"/album/"_s + saved.first()).pixel(0, 0), photos[1]->image.pixel(0, 0));

    // No picture: reported, nothing written.
    photos[1]->image = QImage();
    // With no picture the failure HUD appears at once, without any wait.
    browser->savePhoto();
    EXPECT_TRUE(hudTexts(viewerLayer).contains(u"保存失败:没有找到图片"_s));

    // Photo library refused: the check's alert, nothing written.
    ZantoPermissions::setProvider(std::make_shared<DeniedPhotos>());
    photos[1]->image = QImage(4, 4, QImage::Format_RGB32);
    browser->savePhoto();
    // A refused library shows exactly one alert, and after a short wait the album still holds only
    // the first save.
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    QTest::qWait(100);
    EXPECT_EQ(QDir(dataRoot() + u"/album"_s).entryList(QDir::Files).size(), 1);
}

// A page holds its picture decoded no larger than it shows it; saving
// stores the whole picture, read again from its file, for a local picture
// and for one from the web alike.
TEST_F(PhotoBrowserTest, SavingStoresTheWholePictureThatThePageHoldsSmaller)
{
    // Local HTTP platform whose reply for the path is set below; the body goes base64-encoded with
    // an image content type.
    LocalPlatform platform;
    ASSERT_TRUE(platform.start());
    const QSize whole(2400, 1800);
    QImage picture(whole, QImage::Format_RGB32);
    picture.fill(QColor(0, 100, 200));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    WidgetTestHttp::setReply(platform, QJsonObject{{u"path"_s, u"/files/whole.png"_s},
                                                   {u"bodyBase64"_s, QString::fromLatin1(png.toBase64())},
                                                   {u"contentType"_s, u"image/png"_s}});
    auto web = std::make_shared<QxPhoto>();
    web->url = QUrl(platform.httpBase() + u"/files/whole.png"_s);
    // The same checks run for a picture read from the data root and one downloaded from the
    // platform.
    const QList<std::pair<const char *, std::shared_ptr<QxPhoto>>> cases{{"local", localPhotos(1, whole).first()},
                                                                         {"web", web}};
    int saved = 0;
    for (const auto &[name, photo] : cases) {
        SCOPED_TRACE(name);
        QPointer<QxPhotoBrowser> browser = open({photo}, 0);
        ASSERT_TRUE(waitUntil([&] { return !photo->image.isNull(); }));
        // The page holds a smaller decode than the 2400-wide original.
        EXPECT_LT(photo->image.width(), whole.width());
        QWidget *viewerLayer = layer(browser);
        browser->savePhoto();
        ASSERT_TRUE(waitUntil([&] { return hudTexts(viewerLayer).contains(u"成功保存到相册"_s); }));
        const QStringList all = QDir(dataRoot() + u"/album"_s).entryList(QDir::Files);
        // The album accumulates across cases, so it holds one file after the local case and two
        // after the web one.
        ASSERT_EQ(all.size(), ++saved);
        bool found = false;
        // File names are not known, so any file at the original 2400x1800 size counts as the whole
        // picture.
        for (const QString &file : all)
            found = found || QImage(dataRoot() + u"/album/"_s + file).size() == whole;
        EXPECT_TRUE(found);
        browser->close();
        // close schedules deletion, so deferred deletes are flushed inside the poll until the
        // guard is null.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return browser.isNull();
        }));
    }
}

TEST_F(PhotoBrowserTest, TheSaveButtonSaysWhyNothingIsSaved)
{
    // A regular file where the album's folder would have to be made.
    QFile blocker(dataRoot() + u"/not-a-folder"_s);
    // An empty regular file; an album path beneath it cannot be created as a folder, which makes
    // the second case fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case
    {
        const char *name;
        bool refused;
        QString album;
        QString alert;
    };
    const QList<Case> cases{
        {"photo library refused", true, dataRoot() + u"/album"_s,
         u"请在iPhone的“设置-隐私-照片”选项中，允许本应用访问你的手机相册。"_s},
        {"no pictures folder to be had", false, blocker.fileName() + u"/album"_s, u"未找到可用的图片文件夹"_s},
    };
    QPointer<QxPhotoBrowser> browser = open(localPhotos(1), 0);
    ZantoPlatform::Button *save = browser->toolbar()->saveImageBtn();
    // The button is enabled only once the picture has loaded, so tapping waits for that.
    ASSERT_TRUE(waitUntil([save] { return save->isEnabled(); }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second case passes nullptr to drop the refusing provider, so only the unusable
        // folder blocks the save.
        ZantoPermissions::setProvider(c.refused ? std::make_shared<DeniedPhotos>() : nullptr);
        ZantoPhotoAlbum::setDirectory(c.album);
        UiTest::tapAt(save);
        const QList<ZantoPlatform::AlertController *> alerts = ZantoPlatform::AlertController::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->message(), c.alert);
        // Each alert is dismissed through its button so the next case starts with none visible.
        EXPECT_TRUE(alerts.first()->tapButton(u"知道了"_s));
    }
    // Neither refusal may create the album folder, even at the default path the first case uses.
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + u"/album"_s)) << "nothing saved";
}

TEST_F(PhotoBrowserTest, LongPressOffersSavingAndCancel)
{
    QPointer<QxPhotoBrowser> browser = open(localPhotos(1), 0);
    QxPhotoView *shown = page(browser, 0);
    int saves = 0;
    // The page's save callback is replaced by a counter, so the sheet's buttons can be checked
    // without writing files.
    shown->setSavePhoto([&] { ++saves; });
    shown->handleLongPress();
    // A long press shows one untitled action sheet with a save button and a cancel button.
    QList<ZantoPlatform::AlertController *> sheets = ZantoPlatform::AlertController::visibleAlerts();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets.first()->style(), ZantoPlatform::AlertController::Style::ActionSheet);
    EXPECT_EQ(sheets.first()->buttonTitles(), (QStringList{u"保存图片"_s, u"取消"_s}));
    EXPECT_TRUE(sheets.first()->title().isEmpty());
    // Cancel closes the sheet without calling save; a second long press and the save button call
    // it exactly once.
    sheets.first()->tapButton(u"取消"_s);
    EXPECT_EQ(saves, 0);
    shown->handleLongPress();
    ZantoPlatform::AlertController::visibleAlerts().first()->tapButton(u"保存图片"_s);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(shown->buttonTitle(1), QString());
}

TEST_F(PhotoBrowserTest, WebPicturesLoadWithTheRingOrFail)
{
    LocalPlatform platform;
    ASSERT_TRUE(platform.start());
    auto good = std::make_shared<QxPhoto>();
    good->url = QUrl(platform.httpBase() + u"/static/sample.png"_s);
    auto bad = std::make_shared<QxPhoto>();
    bad->url = QUrl(platform.httpBase() + u"/static/none.png"_s);
    QPointer<QxPhotoBrowser> browser = open({good, bad}, 0);
    QxPhotoView *first = page(browser, 0);
    ASSERT_NE(first, nullptr);
    // Saving stays disabled while the web picture is still loading.
    EXPECT_FALSE(browser->toolbar()->saveImageBtn()->isEnabled()); // loading
    ASSERT_TRUE(waitUntil([&] { return !good->image.isNull(); }));
    EXPECT_TRUE(first->loadingView()->isHidden());
    EXPECT_TRUE(browser->toolbar()->saveImageBtn()->isEnabled());
    // The neighbour was asked for in advance.
    EXPECT_TRUE(waitUntil([&] { return WidgetTestHttp::requestCount(platform, u"/static/none.png"_s) >= 1; }));

    // Scrolling one slot shows page 1, whose URL the server does not have.
    browser->photoScrollView()->setContentOffset(QPointF(browser->photoScrollView()->width(), 0));
    QxPhotoView *second = page(browser, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return second->loadingView()->failureLabel() && second->loadingView()->failureLabel()->isVisible();
    }));
    EXPECT_EQ(second->loadingView()->failureLabel()->text(), u"网络不给力，图片下载失败"_s);
    // After a failed load the button is enabled again, and savePhoto then reports that no picture
    // was found.
    EXPECT_TRUE(browser->toolbar()->saveImageBtn()->isEnabled());
    browser->savePhoto();
    EXPECT_TRUE(hudTexts(layer(browser)).contains(u"保存失败:没有找到图片"_s));
}

// A picture outside the data root is never read: the image stays null and the failure label shows
// at once.
TEST_F(PhotoBrowserTest, LocalPicturesOutsideTheDataRootAreNotRead)
{
    QTemporaryDir outside;
    const QString path = outside.path() + u"/private.png"_s;
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    auto photo = std::make_shared<QxPhoto>();
    photo->url = QUrl(path);
    QPointer<QxPhotoBrowser> browser = open({photo}, 0);
    QxPhotoView *shown = page(browser, 0);
    EXPECT_TRUE(photo->image.isNull());
    ASSERT_NE(shown->loadingView()->failureLabel(), nullptr);
    EXPECT_TRUE(shown->loadingView()->failureLabel()->isVisible());
}

// Fitting on a lone page. A 100x50 picture is stretched to width 375 at zoom 1, 187.5 high, drawn
// 188 high at y = floor((667 - 187.5) / 2) = 239. 750x500 at zoom 0.5 is 375x250 at y 208.
// 375x2000 at zoom 667 / 2000 is about 125 wide, centred at x 124.
TEST(PhotoPage, FittingTable)
{
    struct Row
    {
        QSize picture;
        double minZoom;
        QRect frame;
    };
    // Page 375 x 667 on a screen of scale 1 (largest zoom 2).
    const QList<Row> rows{
        {QSize(100, 50), 1.0, QRect(0, int(std::floor((667 - 187.5) / 2)), 375, 188)},   // narrower: stretched
        {QSize(750, 500), 0.5, QRect(0, int(std::floor((667 - 250.0) / 2)), 375, 250)},  // wider: fits the width
        {QSize(375, 2000), 667.0 / 2000, QRect(124, 0, 125, 667)},                         // taller: fitted whole
    };
    for (const Row &row : rows) {
        QxPhotoView page;
        page.resize(375, 667);
        QImage picture(row.picture, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        auto photo = std::make_shared<QxPhoto>();
        photo->image = picture;
        page.setPhoto(photo);
        EXPECT_DOUBLE_EQ(page.minimumZoomScale(), row.minZoom) << row.picture.width();
        EXPECT_DOUBLE_EQ(page.maximumZoomScale(), 2.0);
        EXPECT_DOUBLE_EQ(page.zoomScale(), row.minZoom);
        EXPECT_EQ(page.imageView()->geometry(), row.frame) << row.picture.width();
    }
}

TEST(PhotoPage, LoadingRing)
{
    // The ring starts at a small nonzero progress, is 60x60, and hides once progress reaches 1.
    QxPhotoLoadingView loading;
    loading.showLoading();
    ASSERT_NE(loading.progressView(), nullptr);
    EXPECT_FLOAT_EQ(loading.progressView()->progress(), 0.0001f);
    EXPECT_EQ(loading.progressView()->size(), QSize(60, 60));
    loading.setProgress(0.5f);
    EXPECT_TRUE(loading.progressView()->isVisibleTo(&loading));
    loading.setProgress(1.0f);
    EXPECT_FALSE(loading.progressView()->isVisibleTo(&loading));
    loading.showFailure();
    // The failure label uses plain text, so its message is never read as rich text.
    EXPECT_EQ(loading.failureLabel()->textFormat(), Qt::PlainText);
    // Drawing at any progress works, also past the ends.
    for (float p : {0.0001f, 0.3f, 1.0f, 7.0f}) {
        loading.progressView()->setProgress(p);
        loading.progressView()->grab();
    }
}

TEST(PhotoPage, PicturesOfAnyHeightAreFullyVisible)
{
    // True only for a nearly pure red, opaque pixel, the colour the pictures are filled with.
    const auto isPicture = [](const QImage &shot, int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    // Pictures range from wide to very tall: 600x400 fits the width as 375x250, while 300x3000
    // fits the height as about 67x667.
    for (const QSize size : {QSize(600, 400), QSize(600, 600), QSize(600, 1200), QSize(300, 3000)}) {
        QxPhotoView page;
        page.resize(375, 667);
        page.show();
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        auto photo = std::make_shared<QxPhoto>();
        photo->image = picture;
        page.setPhoto(photo);
        QCoreApplication::processEvents();
        const QRect frame = page.imageView()->geometry();
        // Whole on the page, as wide as the page or as high.
        EXPECT_TRUE(page.rect().contains(frame)) << size.height();
        EXPECT_TRUE(frame.width() == 375 || frame.height() == 667) << size.height();
        EXPECT_NEAR(double(frame.width()) / frame.height(), double(size.width()) / size.height(), 0.01);
        // The content view must reach the picture's last row, or its bottom could not be scrolled
        // into view.
        EXPECT_GE(page.contentView()->height(), frame.bottom() + 1) << size.height();

        const QImage shot = page.grab().toImage();
        const int x = frame.center().x();
        EXPECT_TRUE(isPicture(shot, x, frame.top() + 2)) << size.height();
        EXPECT_TRUE(isPicture(shot, x, frame.bottom() - 2)) << size.height();
        // Just outside the frame the page must not be red, showing the picture is drawn only
        // within its frame.
        if (frame.bottom() < 665)
            EXPECT_FALSE(isPicture(shot, x, frame.bottom() + 3));
        if (frame.top() > 2)
            EXPECT_FALSE(isPicture(shot, x, frame.top() - 3));
    }
}

// The opening animation starts at 78x120; after the resize the 600x400 picture must end as 375x250
// centred at y (667 - 250) / 2 = 208.5, drawn at 208.
TEST(PhotoPage, OpeningPictureEndsAtTheFrameOfThePagesFinalSize)
{
    // The opening animation starts while the page still has its first,
    // small size; the page then takes the screen's size.
    QxPhotoView page;
    page.resize(78, 120);
    page.show();
    QImage picture(QSize(600, 400), QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto photo = std::make_shared<QxPhoto>();
    photo->image = picture;
    photo->firstShow = true;
    page.setPhoto(photo);
    QCoreApplication::processEvents();
    page.resize(375, 667);
    ASSERT_TRUE(waitUntil([&] {
        // Finished means no QVariantAnimation child of the page is still running.
        const auto running = page.findChildren<QVariantAnimation *>();
        return std::none_of(running.begin(), running.end(),
                            [](QVariantAnimation *a) { return a->state() == QAbstractAnimation::Running; });
    }));
    const QRect frame = page.imageView()->geometry();
    EXPECT_EQ(frame, QRect(0, 208, 375, 250))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}

// A landscape or a portrait picture is shown whole at a phone's width and
// in a wide desktop window, opened there or after the window was resized:
// no part of it is cut until the user zooms.
TEST_F(PhotoBrowserTest, PicturesShownWholeAtEveryWidth)
{
    struct Case
    {
        const char *name;
        int openWidth;
        int shownWidth;
    };
    const Case cases[] = {{"320", 320, 320}, {"375", 375, 375}, {"1000", 1000, 1000}, {"375 widened to 1000", 375, 1000},
                          {"1000 narrowed to 320", 1000, 320}};
    // A landscape 1200x900 and a portrait 600x900 picture; in a 1000x667 window the first becomes
    // about 889x667 and the second about 445x667, while at width 320 the landscape one becomes
    // 320x240.
    for (const QSize size : {QSize(1200, 900), QSize(600, 900)}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (size.width() > size.height() ? ", landscape" : ", portrait"));
            // Opening at one width and resizing afterwards checks that the page refits after the
            // resize.
            window->resize(c.openWidth, 667);
            QCoreApplication::processEvents();
            QPointer<QxPhotoBrowser> browser = open(localPhotos(1, size), 0);
            ASSERT_FALSE(browser.isNull());
            window->resize(c.shownWidth, 667);
            QxPhotoView *shown = nullptr;
            // The page must have taken the new width and finished every animation before its frame
            // is measured.
            ASSERT_TRUE(waitUntil([&] {
                shown = page(browser, 0);
                if (!shown || shown->width() != c.shownWidth)
                    return false;
                const auto running = shown->findChildren<QVariantAnimation *>();
                return std::none_of(running.begin(), running.end(),
                                    [](QVariantAnimation *a) { return a->state() == QAbstractAnimation::Running; });
            }));
            QCoreApplication::processEvents();
            QWidget *image = shown->imageView();
            // Mapping into window coordinates lets the frame be compared with the window's
            // rectangle and with its screenshot.
            const QRect frame(image->mapTo(window.get(), QPoint()), image->size());
            EXPECT_TRUE(window->rect().contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            // The whole picture, fitted: as wide as the window or as high.
            EXPECT_TRUE(frame.width() == c.shownWidth || frame.height() == 667)
                << frame.width() << "x" << frame.height();
            EXPECT_NEAR(double(frame.width()) / frame.height(), double(size.width()) / size.height(), 0.01);
            // Its edges are on the screen.
            const QImage shot = window->grab().toImage();
            // localPhotos fills picture 0 with (0, 100, 200), the colour expected at each edge.
            const QColor picture(0, 100, 200);
            for (const QPoint at : {frame.topLeft() + QPoint(2, 2), frame.bottomRight() - QPoint(2, 2),
                                    QPoint(frame.center().x(), frame.bottom() - 2)})
                EXPECT_EQ(shot.pixelColor(at), picture) << at.x() << "," << at.y();
            // Deleting the layer removes the viewer; the guard shows when deletion has been
            // flushed.
            layer(browser)->deleteLater();
            ASSERT_TRUE(waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return browser.isNull();
            }));
        }
    }
}

// Esc closes the viewer, also with the picture zoomed in by a double click,
// and the focus goes back where it was (the field the user typed in).
TEST_F(PhotoBrowserTest, EscClosesTheViewerAndGivesTheFocusBack)
{
    // The window owns the field, so the fixture's window reset deletes it.
    auto *field = new QLineEdit(window.get());
    field->setGeometry(10, 600, 200, 30);
    field->show();
    window->activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
    for (const bool zoomed : {false, true}) {
        SCOPED_TRACE(zoomed ? "zoomed in" : "fitted");
        QPointer<QxPhotoBrowser> browser = open(localPhotos(1, QSize(600, 400)), 0);
        QxPhotoView *shown = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (shown = page(browser, 0)) && !shown->imageView()->image().isNull(); }));
        if (zoomed) {
            // The double click goes through the window handle at the page's centre, as a user's
            // would.
            QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                               shown->mapTo(window.get(), shown->rect().center()));
            ASSERT_TRUE(waitUntil([&] { return shown->isZoomedIn(); }));
        }
        // Esc must close the viewer zoomed in too, not only zoom it back out.
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return browser.isNull();
        }));
        // After the viewer is gone the focus must return to the field the user typed in.
        EXPECT_TRUE(waitUntil([field] { return field->hasFocus(); })) << "the field has the focus again";
    }
}

// What a screen reader finds in the shown window while the viewer is up:
// the viewer, its picture, the save button and a failure, each named.
TEST_F(PhotoBrowserTest, AReaderFindsTheViewerItsPictureItsSaveButtonAndAFailureByName)
{
    LocalPlatform platform;
    ASSERT_TRUE(platform.start());
    QxPhotoList photos = localPhotos(1);
    auto bad = std::make_shared<QxPhoto>();
    bad->url = QUrl(platform.httpBase() + u"/static/none.png"_s);
    photos.append(bad);
    // The second photo points at a missing URL, so turning to it produces a failure label to look
    // up.
    QPointer<QxPhotoBrowser> browser = open(photos, 0);
    ASSERT_TRUE(waitUntil([&] { return page(browser, 0) && !photos[0]->image.isNull(); }));
    QCoreApplication::processEvents();

    // The viewer is one named dialog, and the picture's name gives its page position and the photo
    // count.
    EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::Dialog, u"查看图片"_s).size(), 1);
    EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::Graphic, u"第 1 张图片，共 2 张"_s).size(), 1);
    const QList<QAccessibleInterface *> save = AccessibleTree::find(window.get(), QAccessible::Button, u"保存图片"_s);
    ASSERT_EQ(save.size(), 1);
    // The button the reader finds must be the toolbar's save button itself.
    EXPECT_EQ(save.first()->object(), browser->toolbar()->saveImageBtn());
    // Every control in the window needs an accessible name; on failure the message lists the ones
    // without.
    EXPECT_TRUE(AccessibleTree::namelessControls(window.get()).isEmpty())
        << AccessibleTree::namelessControls(window.get()).join(u"; "_s).toStdString();

    browser->turnPage(1);
    ASSERT_TRUE(waitUntil([&] {
        QxPhotoView *second = page(browser, 1);
        return second && second->loadingView()->failureLabel() && second->loadingView()->failureLabel()->isVisible();
    }));
    // The failure message must reach the reader as static text on the second page's loading view.
    const QList<QAccessibleInterface *> failure =
        AccessibleTree::find(window.get(), QAccessible::StaticText, u"网络不给力，图片下载失败"_s);
    ASSERT_EQ(failure.size(), 1);
    EXPECT_EQ(failure.first()->object(), page(browser, 1)->loadingView()->failureLabel());
    EXPECT_EQ(AccessibleTree::find(window.get(), QAccessible::Graphic, u"第 2 张图片，共 2 张"_s).size(), 1);
    EXPECT_TRUE(AccessibleTree::namelessControls(window.get()).isEmpty())
        << AccessibleTree::namelessControls(window.get()).join(u"; "_s).toStdString();
}
