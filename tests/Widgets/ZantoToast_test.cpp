/*
 * Tests ZantoToast's overlays on a 375 by 667 window: short text toasts, the loading overlay and
 * its timeout, the index letter, the download dialog, and a real download from the local test
 * platform. Each test reads the overlays back through ZantoProgressHUD::allHUDsForView and
 * ZantoToast's accessors. It uses waitUntil for work that runs on the event loop or on timers.
 * TearDown clears the loading state and any download dialog before the window is destroyed, then
 * delivers deferred deletes.
 */
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoToast.h"
#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include <QtCore/QFileInfo>

#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

using namespace Qt::Literals::StringLiterals;

namespace {

// Collects the details text of every HUD on the view; a text toast puts its text there, so the
// list shows which toasts are up.
QStringList detailTexts(QWidget *view)
{
    QStringList texts;
    const QList<ZantoProgressHUD *> huds = ZantoProgressHUD::allHUDsForView(view);
    for (ZantoProgressHUD *hud : huds)
        texts.append(hud->detailsLabelText());
    return texts;
}

// Searches the buffered log entries for a piece of text; SetUp clears the buffer, so only this
// test's entries count.
bool logged(const QString &text)
{
    const QStringList entries = ZantoLogTesting::allBufferedEntries();
    for (const QString &entry : entries) {
        if (entry.contains(text))
            return true;
    }
    return false;
}

} // namespace

class ToastTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoLogTesting::clearBuffer();
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // ZantoToast is used through static calls, so its loading and download state outlives a
        // test unless it is cleared here, before the window goes.
        ZantoToast::initLoaded();
        ZantoToast::hideDownloading();
        window.reset();
        // Deletes queued with deleteLater run now, so widgets of the destroyed window do not
        // linger into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoTestCase::TearDown();
    }

    std::unique_ptr<ZantoPlatform::Window> window;
};

TEST_F(ToastTest, ANewToastReplacesThePreviousOne)
{
    ZantoToast::makeText(u"第一条"_s);
    EXPECT_EQ(detailTexts(window.get()), QStringList{u"第一条"_s});
    ZantoToast::makeText(u"第二条"_s);
    EXPECT_EQ(detailTexts(window.get()), QStringList{u"第二条"_s});

    // Blank text shows nothing and leaves the toast alone.
    ZantoToast::makeText(u"  \n\u2006"_s);
    // A null string counts as blank too.
    ZantoToast::makeText(QString());
    EXPECT_EQ(detailTexts(window.get()), QStringList{u"第二条"_s});

    // Toasts let touches through and go by themselves.
    ZantoProgressHUD *hud = ZantoProgressHUD::allHUDsForView(window.get()).first();
    EXPECT_TRUE(hud->testAttribute(Qt::WA_TransparentForMouseEvents));
    QPointer<ZantoProgressHUD> guard(hud);
    // The toast hides by itself; the QPointer becomes null once the HUD is deleted, which must
    // happen within 4 s.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }, 4000));
}

TEST_F(ToastTest, MarkupIsShownAsPlainText)
{
    // The markup must appear literally in a plain-text label rather than render as bold.
    ZantoToast::makeText(window.get(), u"<b>x</b>"_s);
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    bool found = false;
    for (QLabel *label : labels) {
        if (label->text() == u"<b>x</b>"_s) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ToastTest, PositionTable)
{
    struct Row
    {
        int position;
        double screenHeight;
        double offset;
    };
    // Each row gives the position argument, the window height and the expected offset from the
    // centre. At height 667, position 0 sits 50 above the centre, 1 sits 150 below and 2 sits 120
    // above, and the unknown 7 acts like 1. At height 480, position 0 moves up to 120 above.
    const QList<Row> rows{{0, 667, -50}, {1, 667, 150}, {2, 667, -120}, {7, 667, 150}, {0, 480, -120},
                          {1, 480, 150}};
    for (const Row &row : rows) {
        window->resize(375, int(row.screenHeight));
        // Duration 0 gives a short toast, and each new toast replaces the last, so exactly one HUD
        // is expected per row.
        ZantoToast::makeText(window.get(), u"位置"_s, 0, row.position);
        const QList<ZantoProgressHUD *> huds = ZantoProgressHUD::allHUDsForView(window.get());
        ASSERT_EQ(huds.size(), 1);
        EXPECT_DOUBLE_EQ(huds.first()->yOffset(), row.offset) << row.position << " " << row.screenHeight;
        // The box centre is checked as well: at height 667 and position 1 it lies near 333.5 + 150
        // = 483.5.
        EXPECT_NEAR(huds.first()->boxRect().center().y(), row.screenHeight / 2 + row.offset, 1.0);
    }
}

TEST_F(ToastTest, LongDurationStaysLonger)
{
    ZantoToast::makeText(u"短"_s, 0);
    QPointer<ZantoProgressHUD> shortToast = ZantoProgressHUD::allHUDsForView(window.get()).first();
    // A short toast, duration 0, is gone within 3 s.
    EXPECT_TRUE(waitUntil([&] { return shortToast.isNull(); }, 3000));

    ZantoToast::makeText(u"长"_s, 1);
    QPointer<ZantoProgressHUD> longToast = ZantoProgressHUD::allHUDsForView(window.get()).first();
    // A long toast, duration 1, is neither gone nor hiding after 2.2 s, yet is gone within a
    // further 3 s.
    EXPECT_FALSE(waitUntil([&] { return longToast.isNull() || longToast->isHiding(); }, 2200));
    EXPECT_TRUE(waitUntil([&] { return longToast.isNull(); }, 3000));
}

TEST_F(ToastTest, RepeatedLoadingShowsOneOverlayWithTheLastText)
{
    ZantoToast::loading(nullptr, u"第一次"_s);
    ZantoToast::loading(nullptr, u"第二次"_s);
    // Carried out later, on the event loop.
    EXPECT_EQ(ZantoToast::loadingHUDView(), nullptr);
    ASSERT_TRUE(waitUntil([] {
        auto *hud = qobject_cast<ZantoProgressHUD *>(ZantoToast::loadingHUDView());
        return hud && hud->labelText() == u"第二次"_s;
    }));
    // Two loading calls leave one overlay, showing the second text.
    EXPECT_EQ(ZantoProgressHUD::allHUDsForView(window.get()).size(), 1);
    // The loading overlay takes the touches.
    EXPECT_FALSE(ZantoToast::loadingHUDView()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // loaded hides the overlay and clears loadingHUDView by way of the event loop.
    ZantoToast::loaded();
    EXPECT_TRUE(waitUntil([&] {
        return ZantoToast::loadingHUDView() == nullptr && ZantoProgressHUD::allHUDsForView(window.get()).isEmpty();
    }));
    // A second loaded does nothing.
    ZantoToast::loaded();
    // The second loaded call is given a pass of the event loop, in case it queued any work.
    QCoreApplication::processEvents();
    EXPECT_EQ(ZantoToast::loadingHUDView(), nullptr);
}

TEST_F(ToastTest, CallsFromAWorkerThreadKeepTheirOrder)
{
    // The calls are made off the GUI thread; the overlay ends on the last text only if they run
    // there in the order they were made.
    QThread *worker = QThread::create([] {
        ZantoToast::loading(nullptr, u"后台"_s);
        ZantoToast::loaded();
        ZantoToast::loading(nullptr, u"最后"_s);
    });
    worker->start();
    // wait ensures that all three calls were made before the GUI thread starts waiting.
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitUntil([] {
        auto *hud = qobject_cast<ZantoProgressHUD *>(ZantoToast::loadingHUDView());
        return hud && hud->labelText() == u"最后"_s;
    }));
}

TEST_F(ToastTest, LoadingWithoutLoadedEndsAtItsTimeout)
{
    // The third argument is the timeout as text; with "1" the overlay closes by itself about a
    // second later, without loaded.
    ZantoToast::loading(window.get(), u"等待"_s, u"1"_s);
    ASSERT_TRUE(waitUntil([] { return ZantoToast::loadingHUDView() != nullptr; }));
    // The log line about closing the timeout timer is absent before the timeout fires and present
    // after.
    EXPECT_FALSE(logged(u"关闭超时定时器"_s));
    EXPECT_TRUE(waitUntil([] { return ZantoToast::loadingHUDView() == nullptr; }, 3000));
    EXPECT_TRUE(logged(u"关闭超时定时器"_s));
}

TEST_F(ToastTest, RepeatedLoadingRestartsTheTimeout)
{
    ZantoToast::loading(window.get(), u"一"_s, u"1"_s);
    ASSERT_TRUE(waitUntil([] { return ZantoToast::loadingHUDView() != nullptr; }));
    // The second call at 0.7 s restarts the 1-second timeout, so at 1.3 s the overlay is still up,
    // past when the first timeout would have fired.
    QTest::qWait(700);
    ZantoToast::loading(window.get(), u"二"_s, u"1"_s);
    QTest::qWait(600); // 1.3 s after the first call
    EXPECT_NE(ZantoToast::loadingHUDView(), nullptr);
    EXPECT_TRUE(waitUntil([] { return ZantoToast::loadingHUDView() == nullptr; }, 2000));
}

TEST_F(ToastTest, AToastHidesTheLoadingOverlayWhichComesBack)
{
    ZantoToast::loading(window.get(), u"加载"_s);
    ASSERT_TRUE(waitUntil([] { return ZantoToast::loadingHUDView() != nullptr; }));
    QPointer<QWidget> overlay = ZantoToast::loadingHUDView();
    // A text toast hides the loading overlay but keeps it as loadingHUDView; a later loading call
    // shows that same widget again.
    ZantoToast::makeText(window.get(), u"提示"_s);
    EXPECT_EQ(detailTexts(window.get()), QStringList{u"提示"_s});
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(ZantoToast::loadingHUDView(), overlay.data());

    ZantoToast::loading(window.get(), u"再加载"_s);
    ASSERT_TRUE(waitUntil([&] { return overlay && overlay->isVisible(); }));
    EXPECT_EQ(ZantoToast::loadingHUDView(), overlay.data());
}

TEST_F(ToastTest, BadTimeoutTextsMeanThirtySeconds)
{
    // "0" and "abc" would close the overlay at once.
    for (const QString &timeout : {u"0"_s, u"abc"_s, u"-4"_s}) {
        // 100 ms after each call the overlay must still be up, as a 30-second timeout gives.
        ZantoToast::loading(window.get(), u"x"_s, timeout);
        QTest::qWait(100);
        EXPECT_NE(ZantoToast::loadingHUDView(), nullptr) << qPrintable(timeout);
    }
}

TEST_F(ToastTest, IndexLetterIsOneLabelRemovedASecondAfterTheLast)
{
    // Three letters 300 ms apart share one index label, which takes the latest text.
    ZantoToast::showTips(window.get(), u"A"_s);
    QTest::qWait(300);
    ZantoToast::showTips(window.get(), u"B"_s);
    QTest::qWait(300);
    ZantoToast::showTips(window.get(), u"C"_s);
    QList<QLabel *> labels;
    for (QLabel *label : window->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (ZantoToast::tagOf(label) == ZantoToast::indexLabelTag)
            labels.append(label);
    }
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), u"C"_s);
    EXPECT_EQ(labels.first()->textFormat(), Qt::PlainText);
    QPointer<QLabel> label = labels.first();
    QTest::qWait(250);
    // The 50 by 50 label is centred across 375, (375 - 50) / 2 = 162.5, and within 667 less 44 in
    // height, (667 - 44 - 50) / 2 = 286.5, before toRect.
    EXPECT_EQ(label->geometry(), QRectF((375 - 50) / 2.0, (667 - 44 - 50) / 2.0, 50, 50).toRect());
    EXPECT_FALSE(label.isNull()); // 0.55 s after C
    // The label goes about a second after C, here within a further 1.5 s.
    EXPECT_TRUE(waitUntil([&] { return label.isNull(); }, 1500));
}

TEST_F(ToastTest, NetworkCheckOfTheCoreShowsTheToast)
{
    // With the network marked off, the core's check fails and raises a toast on the window.
    ZantoRuntimeState::setNetworkEnabled(false);
    EXPECT_FALSE(ZantoCommonUtil::hasConnected(true));
    EXPECT_EQ(detailTexts(window.get()), QStringList{u"没有网络连接，请连接网络"_s});
}

TEST_F(ToastTest, DownloadDialogLayout)
{
    // The title is given as markup, to check that the dialog shows it as plain text.
    QProgressBar *bar = ZantoToast::showDownloading(u"<i>正在打开文件，请稍候...</i>"_s, {});
    ASSERT_NE(bar, nullptr);
    QWidget *box = ZantoToast::downloadDialog();
    ASSERT_NE(box, nullptr);
    // The dialog is 355 wide with a margin of 10 on each side of the 375 window, and is centred
    // vertically: (667 - 173) / 2 = 247.
    EXPECT_EQ(box->geometry(), QRect(10, (667 - 173) / 2, 355, 173));
    EXPECT_EQ(bar->geometry(), QRect(20, 73, 315, 4));
    auto *title = box->findChild<QLabel *>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), u"<i>正在打开文件，请稍候...</i>"_s);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    auto *cancel = box->findChild<ZantoPlatform::Button *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->title(), u"取消"_s);
    EXPECT_EQ(cancel->geometry(), QRect(0, 114, 355, 59));

    // A second dialog replaces the first.
    ZantoToast::showDownloading(u"二"_s, {});
    QPointer<QWidget> first = box;
    // The replaced dialog is removed with a deferred delete, so delivering those events makes the
    // old one go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ZantoToast::hideDownloading();
    EXPECT_EQ(ZantoToast::downloadDialog(), nullptr);
    ZantoToast::hideDownloading(); // nothing to hide
}

TEST_F(ToastTest, ANewDownloadReplacesTheRunningOneAndCancelEndsQuietly)
{
    LocalPlatform platform;
    ASSERT_TRUE(platform.start());
    ZantoRuntimeState::setNetworkEnabled(true);
    // chunks=10 and size=1000 are query parameters for the local platform's test download
    // endpoint.
    const QString slow = platform.httpBase() + u"/test/download?chunks=10&size=1000"_s;
    QList<std::pair<QString, bool>> completions;
    ZantoToast::download(u"一"_s, slow, dataRoot() + u"/first.bin"_s,
                         [&](bool success) { completions.append({u"first"_s, success}); });
    ASSERT_NE(ZantoToast::downloadDialog(), nullptr);
    EXPECT_TRUE(ZantoToast::isDownloading());
    QTest::qWait(300);
    // A second download started 300 ms later replaces the first: only the second completion runs,
    // its file exists, and the first file is never written.
    ZantoToast::download(u"二"_s, slow + u"&n=2"_s, dataRoot() + u"/second.bin"_s,
                         [&](bool success) { completions.append({u"second"_s, success}); });
    // The progress bar of the new dialog moves.
    auto *bar = ZantoToast::downloadDialog()->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    // The progress bar of the dialog now shown must rise above 0 within 5 s.
    EXPECT_TRUE(waitUntil([&] { return bar->value() > 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !completions.isEmpty(); }, 8000));
    // A further 300 ms after the first completion gives a late first completion time to appear,
    // which the size check of 1 then rules out.
    QTest::qWait(300);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions.first(), std::pair(u"second"_s, true));
    EXPECT_EQ(ZantoToast::downloadDialog(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(dataRoot() + u"/second.bin"_s));
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + u"/first.bin"_s));

    // Cancel: the dialog closes at once and the completion never runs.
    completions.clear();
    ZantoToast::download(u"三"_s, slow + u"&n=3"_s, dataRoot() + u"/third.bin"_s,
                         [&](bool success) { completions.append({u"third"_s, success}); });
    QTest::qWait(300);
    // After cancel, neither the file nor its .tmp partial file may exist 1.5 s later.
    ZantoToast::cancelButtonClick();
    EXPECT_EQ(ZantoToast::downloadDialog(), nullptr);
    QTest::qWait(1500);
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + u"/third.bin"_s));
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + u"/third.bin.tmp"_s));
}

TEST_F(ToastTest, LoadingOverlayShowsASpinningPicture)
{
    ZantoToast::loading(window.get(), u"加载中"_s);
    ASSERT_TRUE(waitUntil([] { return ZantoToast::loadingHUDView() != nullptr; }));
    auto *hud = qobject_cast<ZantoProgressHUD *>(ZantoToast::loadingHUDView());
    ASSERT_NE(hud, nullptr);
    auto *frames = qobject_cast<ZantoPlatform::ImageView *>(hud->customView());
    ASSERT_NE(frames, nullptr);
    // At least two frames, and a frame index that changes within 2 s, show that the picture is
    // animating rather than still.
    ASSERT_GE(frames->animationImages().size(), 2);
    EXPECT_FALSE(frames->size().isEmpty());
    EXPECT_TRUE(frames->isAnimating());
    const int first = frames->currentAnimationFrame();
    EXPECT_TRUE(waitUntil([&] { return frames->currentAnimationFrame() != first; }, 2000));
    ZantoToast::loaded();
    EXPECT_TRUE(waitUntil([] { return ZantoToast::loadingHUDView() == nullptr; }));
}
