/*
 * Tests the layout and style helpers of ZantoStyleUtil on real widgets. It covers picture tips
 * turned into display sizes, frame setters, text measuring, navigation bar buttons, backgrounds
 * and styles, blue and chat play buttons, the empty-list cell, table insets, and the colours of
 * lines and labels inside a scroll view. Each test builds its own widgets on the stack and reads
 * back geometry, fonts, colours and images. The fixture resets the application testing state so
 * that a value a test sets, such as the status bar height, starts fresh in the next test.
 */
#include "support/TestSupport.h"

#include "Core/ZantoParamConfig.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Widgets/ZantoButtonEventInterval.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QFontInfo>
#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

using namespace ZantoPlatform;

namespace {

class ZantoStyleUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoPlatform::ApplicationTesting::reset();
    }
};

// One row: a picture tip in "width,height" form and the display width and height expected for a
// maximum side of 150.
struct SizeCase
{
    const char *tip;
    double w, h;
};

TEST_F(ZantoStyleUtilTest, PictureTipsGiveDisplaySizes)
{
    // Traced: "300,600" is taller than wide, so the height fills 150 and the width scales to 300 *
    // 150 / 600 = 75. For "90,900" the width would scale to 15, yet 50 is expected, so a narrow
    // side is held at 50. "40,20" fits under 150 and stays as given. A tip that is not two
    // positive numbers gives the square 150 by 150.
    const SizeCase cases[] = {
        {"300,600", 75, 150}, {"600,300", 150, 75}, {"90,900", 50, 150}, {"100,100", 100, 100},
        {"40,20", 40, 20},    {"", 150, 150},       {"300", 150, 150},   {"1,2,3", 150, 150},
        // A peer's tip with a zero or unreadable side must not divide by 0.
        {"0,0", 150, 150},    {"0,300", 150, 150},  {"abc,def", 150, 150}, {"-5,40", 150, 150},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.tip);
        const QSizeF s = ZantoStyleUtil::getImageViewSizeByPicsTip(QString::fromLatin1(c.tip), 150);
        EXPECT_DOUBLE_EQ(s.width(), c.w);
        EXPECT_DOUBLE_EQ(s.height(), c.h);
    }
}

TEST_F(ZantoStyleUtilTest, FrameSettersKeepValuesGivenAsMinusOne)
{
    QWidget w;
    w.setGeometry(10, 20, 30, 40);
    // -1 in any place keeps the current value, so passing -1 for all four changes nothing.
    ZantoStyleUtil::setViewFrame(&w, -1, -1, -1, -1);
    EXPECT_EQ(w.geometry(), QRect(10, 20, 30, 40));
    ZantoStyleUtil::setViewLeft(&w, 5);
    ZantoStyleUtil::setViewHeight(&w, 50);
    EXPECT_EQ(w.geometry(), QRect(5, 20, 30, 50));
    // setViewH takes the width and then the left edge, and setViewV takes the height and then the
    // top, as the expected rectangle (1, 2, 70, 8) shows.
    ZantoStyleUtil::setViewH(&w, 70, 1);
    ZantoStyleUtil::setViewV(&w, 8, 2);
    EXPECT_EQ(w.geometry(), QRect(1, 2, 70, 8));
    ZantoStyleUtil::setViewOrigin(&w, 0, 0);
    // -1 for the height keeps the 8 from before while the width becomes 3.
    ZantoStyleUtil::setViewSize(&w, 3, -1);
    EXPECT_EQ(w.geometry(), QRect(0, 0, 3, 8));
}

TEST_F(ZantoStyleUtilTest, TextSizeMeasuresWithinTheMaximum)
{
    // An empty string measures as zero by zero, with not even one line height.
    EXPECT_EQ(ZantoStyleUtil::getTextSize(QString(), systemFont(15)), QSizeF(0, 0));
    const QFont font = systemFont(15);
    const QSizeF one = ZantoStyleUtil::getTextSize(QStringLiteral("Hello"), font, QSizeF(200, 30));
    QFontMetricsF fm(font);
    // Within 1 point of the advance from the font metrics, to allow for rounding in the helper.
    EXPECT_NEAR(one.width(), fm.horizontalAdvance(QStringLiteral("Hello")), 1.0);
    EXPECT_GT(one.height(), 0);
    // Long text wraps inside the width.
    const QString long_ = QStringLiteral("word ").repeated(40);
    // 40 repeats of "word " cannot fit on one 100-point-wide line, so more than three lines of
    // height are expected.
    const QSizeF wrapped = ZantoStyleUtil::getTextSize(long_, font, QSizeF(100, 1000));
    EXPECT_LE(wrapped.width(), 100);
    EXPECT_GT(wrapped.height(), 3 * one.height());
    // The height never passes the maximum.
    EXPECT_LE(ZantoStyleUtil::getTextSize(long_, font, QSizeF(100, 40)).height(), 40);
    // A zero maximum is the screen less the bar; without a font 17 points.
    const QSizeF defaults = ZantoStyleUtil::getTextSize(long_, std::nullopt);
    // With no maximum and no font given, only the bound of the width by the default screen width
    // is checked.
    EXPECT_LE(defaults.width(), Application::defaultScreenSize().width());
}

TEST_F(ZantoStyleUtilTest, BarButtonsByTitleOrImage)
{
    QObject target;
    int taps = 0;
    // The three-dot title gets an 18-pixel font, a 30-point height, right alignment, the blue
    // title colour and a 1-second event interval.
    auto dots = ZantoStyleUtil::getBarButton(&target, QStringLiteral("\u00B7\u00B7\u00B7"), QString(),
                                             [&](QObject *) { ++taps; }, 1);
    auto *dotsButton = qobject_cast<Button *>(dots->customView());
    ASSERT_TRUE(dotsButton);
    EXPECT_EQ(QFontInfo(dotsButton->font()).pixelSize(), 18);
    EXPECT_EQ(dotsButton->height(), 30);
    EXPECT_EQ(dotsButton->contentHorizontalAlignment(), Button::HorizontalAlignment::Right);
    EXPECT_EQ(dotsButton->titleColor(Button::Normal), zanto_colorWithString(QStringLiteral("#20abfe")));
    EXPECT_DOUBLE_EQ(zanto_eventInterval(dotsButton), 1.0);
    // Two clicks in a row count as one tap, because the second falls inside the 1-second interval.
    dotsButton->click();
    dotsButton->click();
    EXPECT_EQ(taps, 1);

    // A plain title gets a 15-pixel font, centred content and a width of at most 200.
    auto title = ZantoStyleUtil::getBarButton(&target, QStringLiteral("完成"), QString(), {}, 0);
    auto *titleButton = qobject_cast<Button *>(title->customView());
    EXPECT_EQ(QFontInfo(titleButton->font()).pixelSize(), 15);
    EXPECT_LE(titleButton->width(), 200);
    EXPECT_EQ(titleButton->contentHorizontalAlignment(), Button::HorizontalAlignment::Center);

    // A picture given as a web address leaves the normal image null right after creation, on a 30
    // by 30 button.
    auto web = ZantoStyleUtil::getBarButton(&target, QString(), QStringLiteral("https://example.org/a.png"), {}, 1);
    auto *webButton = qobject_cast<Button *>(web->customView());
    EXPECT_EQ(webButton->size(), QSize(30, 30));
    EXPECT_TRUE(webButton->image(Button::Normal).isNull());

    auto back = ZantoStyleUtil::getBackButton(&target, {});
    auto *backButton = qobject_cast<Button *>(back->customView());
    EXPECT_FALSE(backButton->image(Button::Normal).isNull());
    // The back picture is pulled 6 points to the left through the left image edge inset.
    EXPECT_EQ(backButton->imageEdgeInsets(), EdgeInsets(0, -6, 0, 0));
    EXPECT_EQ(backButton->size(), QSize(30, 30));
}

TEST_F(ZantoStyleUtilTest, BarBackgroundDecision)
{
    NavigationBar bar;
    // A single colour becomes a 1 by 1 image, with cap insets of 2 on each side.
    ZantoStyleUtil::setNavigationBarBackground(&bar, QStringLiteral("#ff0000"));
    EXPECT_EQ(bar.backgroundImage().size(), QSize(1, 1));
    EXPECT_EQ(bar.backgroundCapInsets(), EdgeInsets(2, 2, 2, 2));

    // Two colours joined by '|' give an image of the full 375 by 44 instead of a single pixel.
    ZantoStyleUtil::setNavigationBarBackground(&bar, QStringLiteral("#ff0000|#0000ff"));
    EXPECT_EQ(bar.backgroundImage().size(), QSize(375, 44));

    // Unchanged: a colour with a digit missing, a missing bundle image, none.
    const qint64 key = bar.backgroundImage().cacheKey();
    ZantoStyleUtil::setNavigationBarBackground(&bar, QStringLiteral("#ff000"));
    ZantoStyleUtil::setNavigationBarBackground(&bar, QStringLiteral("no_such_picture"));
    ZantoStyleUtil::setNavigationBarBackground(&bar, QString());
    EXPECT_EQ(bar.backgroundImage().cacheKey(), key);

    // A name found among the bundled pictures does replace it.
    ZantoStyleUtil::setNavigationBarBackground(&bar, QStringLiteral("icon_head_back"));
    EXPECT_NE(bar.backgroundImage().cacheKey(), key);
}

TEST_F(ZantoStyleUtilTest, BarStylesSetTheirMarker)
{
    NavigationBar bar;
    // The common style clears the marker, turns translucency off, sets a shadow of radius 6.5
    // lifted by 1.5 and an empty shadow image, and also sets the application's status bar style,
    // so the call reaches beyond the bar.
    ZantoStyleUtil::setNavigationBarStyle(&bar);
    EXPECT_EQ(bar.styleMarker(), QString());
    EXPECT_FALSE(bar.isTranslucent());
    EXPECT_EQ(bar.barStyle(), 1);
    EXPECT_DOUBLE_EQ(bar.shadowRadius(), 6.5);
    EXPECT_EQ(bar.shadowOffset(), QPointF(0, -1.5));
    EXPECT_TRUE(bar.hasShadowImage());
    EXPECT_TRUE(bar.shadowImage().isNull());
    EXPECT_EQ(QFontInfo(bar.titleTextAttributes().font).pixelSize(), 18);
    EXPECT_EQ(Application::shared()->statusBarStyle(), 3);

    // The white style records "#ffffff" both as the marker and as the accessible description and
    // drops the shadow radius to 0; the common style then clears the marker again.
    ZantoStyleUtil::setNavigationBarStyleWhite(&bar);
    EXPECT_EQ(bar.styleMarker(), QStringLiteral("#ffffff"));
    EXPECT_EQ(bar.accessibleDescription(), QStringLiteral("#ffffff"));
    EXPECT_DOUBLE_EQ(bar.shadowRadius(), 0);
    ZantoStyleUtil::setNavigationBarStyleCommon(&bar);
    EXPECT_EQ(bar.styleMarker(), QString());
}

TEST_F(ZantoStyleUtilTest, BlueButtonsShareTheFirstButtonsShape)
{
    Button first, second;
    // Both buttons end with a corner radius of 22, half of the second button's 44, although the
    // first one is 0 high.
    first.resize(100, 0);
    second.resize(80, 44);
    ZantoStyleUtil::setBlueButtonStyle({&first, &second});
    EXPECT_DOUBLE_EQ(first.cornerRadius(), 22);
    EXPECT_DOUBLE_EQ(second.cornerRadius(), 22);
    EXPECT_TRUE(second.clipsToBounds());
    EXPECT_EQ(QFontInfo(second.font()).pixelSize(), 18);
    EXPECT_FALSE(second.backgroundImage(Button::Highlighted).isNull());

    // A single 50-high button gets half its height, 25, as its radius.
    Button tall;
    tall.resize(200, 50);
    ZantoStyleUtil::setBlueButtonStyle({&tall});
    EXPECT_DOUBLE_EQ(tall.cornerRadius(), 25);
    const QImage normal = tall.backgroundImage(Button::Normal);
    // The normal background is drawn at the button's full 200 by 50, and its left and right pixels
    // on the middle row differ, so it is not one flat colour.
    EXPECT_EQ(normal.size(), QSize(200, 50));
    EXPECT_NE(QColor(normal.pixel(0, 25)), QColor(normal.pixel(199, 25)));
    ZantoStyleUtil::setBlueButtonStyle({nullptr, &tall}); // nothing
}

TEST_F(ZantoStyleUtilTest, EmptyCellLaysOutPictureAndTitle)
{
    TableView table;
    ZantoParamConfig config;
    config.emptyImage = QImage(60, 40, QImage::Format_ARGB32);
    config.emptyImageSize = QSizeF(60, 40);
    config.emptyTitle = QStringLiteral("暂无消息");
    config.emptyTitleFont = systemFont(15);
    config.emptyOffsetY = -10;
    // The cell height is 400, and the expected frames below are worked from it and from the
    // config.
    TableViewCell *cell = ZantoStyleUtil::getEmptyTableCell(&table, 400, 15, config);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->selectionStyle(), TableViewCell::SelectionStyle::None);
    auto *image = cell->contentView()->findChild<QWidget *>(QStringLiteral("emptyImageView"));
    auto *label = cell->contentView()->findChild<QWidget *>(QStringLiteral("emptyTitleLabel"));
    ASSERT_TRUE(image && label);
    const double s = Application::shared()->mainScreenSize().width();
    const double th =
        ZantoStyleUtil::getTextSize(config.emptyTitle, config.emptyTitleFont, QSizeF(s - 30, 100)).height();
    // The label is at least 20 high, and a taller text gets 5 extra. The picture and label block
    // is centred in 400 and moved by emptyOffsetY: with lh 20, top = (400 - 40 - 15 - 20 - 15) / 2
    // - 10 = 145, and the label starts at 145 + 40 + 15 = 200.
    const double lh = th > 20 ? th + 5 : 20;
    const double top = (400 - 40 - 15 - lh - 15) / 2 - 10;
    EXPECT_EQ(image->geometry(), QRectF((s - 60) / 2, top, 60, 40).toRect());
    EXPECT_EQ(label->geometry(), QRectF(15, top + 40 + 15, s - 30, lh).toRect());
}

TEST_F(ZantoStyleUtilTest, HomeIndicatorInsetsFollowTheStatusBar)
{
    TableView table;
    // With the status bar height from the reset, no bottom inset is added.
    ZantoStyleUtil::setTableViewStyle(&table);
    EXPECT_DOUBLE_EQ(table.contentInset().bottom, 0);
    // A 44-point status bar makes the helper add a 34-point bottom inset, applied alike to the
    // scroll indicators, with the separator inset left empty.
    ZantoPlatform::ApplicationTesting::setStatusBarHeight(44);
    ZantoStyleUtil::setTableViewStyle(&table);
    EXPECT_DOUBLE_EQ(table.contentInset().bottom, 34);
    EXPECT_EQ(table.scrollIndicatorInsets(), table.contentInset());
    EXPECT_EQ(table.separatorInset(), EdgeInsets());
}

TEST_F(ZantoStyleUtilTest, ChatPlayButtonGetsFramesAndTexts)
{
    Button sent;
    sent.resize(120, 40);
    // The sent style gives three animation frames over 0.6 s, a title of 12'' in white, and a
    // title moved 15 to the right by its edge insets.
    ZantoStyleUtil::setChatPlayButtonStyle(&sent, true);
    EXPECT_EQ(sent.animationImages().size(), 3);
    EXPECT_DOUBLE_EQ(sent.animationDuration(), 0.6);
    EXPECT_EQ(sent.title(Button::Normal), QStringLiteral("12''"));
    EXPECT_EQ(sent.titleColor(Button::Normal), QColor(Qt::white));
    EXPECT_EQ(sent.titleEdgeInsets(), EdgeInsets(0, 15, 0, -15));
    // The playing style starts the frame animation and the stop style ends it.
    ZantoStyleUtil::setPlayingButtonStyle(&sent);
    EXPECT_TRUE(sent.isAnimating());
    ZantoStyleUtil::setStopButtonStyle(&sent);
    EXPECT_FALSE(sent.isAnimating());

    Button received;
    received.resize(120, 40);
    // A received button uses #333333 title text and a first frame different from the sent
    // button's.
    ZantoStyleUtil::setChatPlayButtonStyle(&received, false);
    EXPECT_EQ(received.titleColor(Button::Normal), zanto_colorWithString(QStringLiteral("#333333")));
    EXPECT_NE(received.animationImages().first(), sent.animationImages().first());
}

} // namespace

TEST_F(ZantoStyleUtilTest, LinesAndLabelsInAListKeepTheirColours)
{
    // Inside a scroll view the inherited roles are Base and Text.
    ZantoPlatform::ScrollView list;
    // Content taller than the 200-point view makes the list scroll; the line and label sit in its
    // content view, where they would otherwise take the inherited colours.
    list.resize(375, 200);
    list.setContentSize(QSizeF(375, 400));
    QWidget *line = ZantoStyleUtil::drawLine(list.contentView(), QRectF(0, 50, 375, 2), QColor(255, 0, 0));
    auto *label = new QLabel(QStringLiteral("MMMM"), list.contentView());
    // Blue text, a bold 24 font, left alignment and a green background are passed in this order,
    // as the checks below read them back.
    ZantoStyleUtil::setLabel(label, QColor(0, 0, 255), ZantoPlatform::boldSystemFont(24), Qt::AlignLeft,
                             QColor(0, 255, 0));
    label->setGeometry(0, 100, 200, 40);
    label->show();
    list.show();
    // One pass of event processing lets the shown widgets polish and lay out before they are
    // grabbed.
    QCoreApplication::processEvents();
    // The 2-point red line is sampled at (10, 1), inside its height.
    EXPECT_EQ(line->grab().toImage().pixelColor(10, 1), QColor(255, 0, 0));
    const QImage shot = label->grab().toImage();
    // The top-left pixel is background, so it must be the green given to setLabel rather than the
    // inherited Base colour.
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 255, 0));
    // Counting strongly blue, low-green pixels shows that the glyphs of MMMM were drawn in the
    // given blue rather than the inherited Text colour; more than 20 such pixels are required.
    int blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            blue += shot.pixelColor(x, y).blue() > 200 && shot.pixelColor(x, y).green() < 80 ? 1 : 0;
    EXPECT_GT(blue, 20);
}
