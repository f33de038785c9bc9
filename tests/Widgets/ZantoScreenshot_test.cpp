/*
 * Renders a two-screen navigation stack built from a small sample screen into a window. It saves
 * PNG screenshots under the build directory, one of the settled stack and one of a drag-back
 * stopped half-way, and checks that each picture is not blank. SampleScreen fills its view in
 * createViews with a wrapping label, a styled blue button, a divider line and a chat play button.
 * The fixture resets the application testing state before and after each test, and drains pending
 * UI work before that reset.
 */
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QDir>
#include <QtCore/QSet>

using namespace ZantoPlatform;

namespace {

// A screen with a little content, so that a screenshot shows something.
class SampleScreen : public ZantoBaseViewController
{
    Q_OBJECT
public:
    // The title goes to the base controller through setTitle; the body is held until createViews
    // builds the label from it.
    SampleScreen(QString title, QString body) : m_body(std::move(body)) { setTitle(title); }

    void createViews() override
    {
        auto *label = new Label(m_body, view());
        label->setFont(systemFont(16));
        label->setTextColor(zanto_colorWithString(QStringLiteral("#333333")));
        // Zero lines lets the body wrap over as many lines as the 60-point-high frame set next
        // allows.
        label->setNumberOfLines(0);
        label->setGeometry(20, 30, 335, 60);
        auto *button = new Button(view());
        button->setTitle(QStringLiteral("发送消息"));
        button->setGeometry(40, 120, 295, 44);
        // The style helper takes a list of buttons, so a single button is passed as a one-element
        // list.
        ZantoStyleUtil::setBlueButtonStyle({button});
        // A 0.5-point-high divider across the full 375-point width, below the blue button at y 120
        // to 164.
        ZantoStyleUtil::drawLine(view(), QRectF(0, 200, 375, 0.5));
        auto *play = new Button(view());
        play->setGeometry(40, 230, 120, 40);
        play->setBackgroundColor(zanto_colorWithString(QStringLiteral("#20abfe")));
        play->setCornerRadius(8);
        ZantoStyleUtil::setChatPlayButtonStyle(play, true);
    }

private:
    QString m_body;
};

class ZantoScreenshotTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // Reset after the base SetUp so that application state left by an earlier test does not
        // change this one's layout.
        ZantoPlatform::ApplicationTesting::reset();
    }
    void TearDown() override
    {
        // Drain pending UI events before the reset, so deferred work queued by the test runs
        // against the state it was queued under.
        UiTest::drain();
        ZantoPlatform::ApplicationTesting::reset();
        ZantoTestCase::TearDown();
    }

    static QString outputDir()
    {
        // ZANTO_BINARY_DIR is a build-time macro; mkpath creates missing parents and also succeeds
        // when the directory already exists.
        const QString dir = QStringLiteral(ZANTO_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        return dir;
    }

    // Not blank: many colours, and a good share of pixels off the most
    // common one.
    static void expectNotBlank(const QImage &image)
    {
        // Every second pixel in each direction is counted, a quarter of the image: at a device
        // pixel ratio of 1, 375 by 667 gives 188 * 334 = 62792 samples.
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                ++counts[image.pixel(x, y)];
        int top = 0, total = 0;
        for (int c : std::as_const(counts)) {
            top = std::max(top, c);
            total += c;
        }
        // More than 20 distinct colours, and the most common one under 97% of samples: of 62792
        // samples, at most 60908 may share a colour.
        EXPECT_GT(counts.size(), 20);
        EXPECT_LT(top, total * 0.97);
    }
};

TEST_F(ZantoScreenshotTest, NavigationStackOfTwoBaseScreensRenders)
{
    Window window;
    // release gives up the owning pointer that make returns, so the raw screen can be passed as
    // the root of the navigation controller.
    auto *nav = new ZantoBaseNavigationController(
        ViewController::make<SampleScreen>(QStringLiteral("会话列表"), QStringLiteral("第一个页面：会话列表"))
            .release());
    ZantoStyleUtil::setNavigationBarStyle(nav->navigationBar());
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // The push is made with its animation flag false, and the drain that follows lets pending
    // layout run before the grab.
    nav->pushViewController(
        ViewController::make<SampleScreen>(QStringLiteral("聊天设置"), QStringLiteral("第二个页面，左上角是返回按钮。"))
            .release(),
        false);
    UiTest::drain();

    const QImage shot = window.grab().toImage();
    // Comparing the device-independent size keeps the check at 375 by 667 points whatever the
    // device pixel ratio of the grab.
    ASSERT_EQ(shot.deviceIndependentSize().toSize(), QSize(375, 667));
    const QString path = outputDir() + QStringLiteral("/base_navigation_stack.png");
    // On failure the streamed path tells where the save was attempted.
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    expectNotBlank(shot);
    // The bar is white and the screens' title is dark.
    EXPECT_EQ(QColor(shot.pixel(370, 5)), QColor(Qt::white));

    // Half-way through a drag-back: the previous screen under its mask.
    UiTest::press(&window, QPointF(20, 400), 1);
    // The press at x 20 starts near the left edge, and a first small move of 12 points begins the
    // drag before the long move.
    UiTest::move(&window, QPointF(32, 400), 2);
    // Moving to x 200 leaves the top screen partway across the 375-point width, so the grab shows
    // both screens.
    UiTest::move(&window, QPointF(200, 400), 20);
    const QImage dragging = window.grab().toImage();
    ASSERT_TRUE(dragging.save(outputDir() + QStringLiteral("/base_navigation_drag.png")));
    expectNotBlank(dragging);
    // Left of the moved screen lies the darkened previous screen.
    EXPECT_LT(QColor(dragging.pixel(20, 300)).lightness(), 250);
    // Waiting up to 3000 ms for isMoving to clear lets the finishing movement end before the
    // window is destroyed at the end of the test.
    UiTest::release(&window, QPointF(200, 400), 2000);
    ASSERT_TRUE(waitUntil([&] { return !nav->isMoving(); }, 3000));
}

} // namespace

#include "ZantoScreenshot_test.moc"
