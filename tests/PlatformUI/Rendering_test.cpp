// What the foundation controls look like once rendered offscreen: colours
// that survive the container, boxes laid out at the window's size, content
// that is not clipped, colour emoji and the bar's shadow.
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Platform/UIKit/TextView.h"

#include <QtCore/QPointer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <functional>

using namespace ZantoPlatform;

namespace {

// Puts a label into a container of some kind inside `root`; returns the
// label's parent.
using Placement = std::function<QWidget *(QWidget *root, Label *label)>;

// A one-section, one-row model that hosts the test's label in its only cell. It lets the colour
// test check a label inside a table cell. cellForRow builds a new cell on every call instead of
// dequeuing one. It moves the same label into that cell's content view, so label must be set
// before the table asks for a row.
class OneRow : public TableViewDataSource, public TableViewDelegate
{
public:
    // Set by the TableCell placement before the reload. Each cellForRow call moves this one label
    // into the newest cell.
    Label *label = nullptr;
    int numberOfSections(TableView *) override { return 1; }
    int numberOfRows(TableView *, int) override { return 1; }
    TableViewCell *cellForRow(TableView *table, const IndexPath &) override
    {
        auto *cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("row"), table);
        label->setParent(cell->contentView());
        label->setGeometry(10, 10, 200, 50);
        label->show();
        return cell;
    }
    // The row is 80 high, so the label placed at y 10 with height 50 ends at 60, inside its row.
    double heightForRow(TableView *, const IndexPath &) override { return 80; }
};

// One instance of the colour test: a name used for printing and for the instance's suffix, and the
// placement that builds the container.
struct ColourCase
{
    const char *name;
    Placement place;
};

// googletest finds PrintTo by argument-dependent lookup. It uses it to print the parameter as its
// name rather than as the raw bytes of the struct, which holds a std::function.
void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << c.name;
}

// Compares only red, green and blue, not alpha. Each channel may differ by up to tolerance, so
// with the default of 8, (250, 4, 0) counts as near (255, 0, 0).
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Visits every pixel row by row and calls test once for each, so a 200x50 grab costs 10000 calls.
int countPixels(const QImage &image, const std::function<bool(const QColor &)> &test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

} // namespace

class LabelColourTable : public ZantoTestCase, public ::testing::WithParamInterface<ColourCase>
{
};

// The label is grabbed on its own, so pixel (1, 1) lies in its blue background, clear of the
// glyphs. red counts pixels of the red text colour. dark must stay 0: any near-black pixel means
// the background or the text lost its colour inside the container.
TEST_P(LabelColourTable, PaintsTheColoursItWasGiven)
{
    QWidget root;
    root.resize(300, 200);
    auto *label = new Label(QStringLiteral("MMMM"));
    label->setFont(boldSystemFont(30));
    label->setTextColor(QColor(255, 0, 0));
    label->setBackgroundColor(QColor(0, 0, 255));
    // The placement builds the container inside root. A null result means the label never got a
    // parent; in the table case, that means no cell was made.
    QWidget *parent = GetParam().place(&root, label);
    ASSERT_NE(parent, nullptr);
    root.show();
    UiTest::drain();
    ASSERT_TRUE(label->isVisible());

    const QImage image = label->grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(1, 1), QColor(0, 0, 255))) << qPrintable(image.pixelColor(1, 1).name());
    // red > 200 with green < 60 keeps solid text pixels. Edge pixels blended toward the blue
    // background, such as (128, 0, 128), fail the red test and are not counted.
    const int red = countPixels(image, [](const QColor &c) { return c.red() > 200 && c.green() < 60; });
    const int dark = countPixels(image, [](const QColor &c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; });
    EXPECT_GT(red, 30);
    EXPECT_EQ(dark, 0);
}

// The last argument names each instance after its ColourCase, giving suffixes such as /PlainView
// and /TableCell in the test names.
INSTANTIATE_TEST_SUITE_P(
    Containers, LabelColourTable,
    ::testing::Values(
        ColourCase{"PlainView",
                   [](QWidget *root, Label *label) {
                       auto *view = new QWidget(root);
                       view->setGeometry(root->rect());
                       label->setParent(view);
                       label->setGeometry(10, 10, 200, 50);
                       return view;
                   }},
        ColourCase{"ScrollView",
                   [](QWidget *root, Label *label) {
                       auto *scroll = new ScrollView(root);
                       scroll->setGeometry(root->rect());
                       // The content is taller than the 200-high root, so the label sits in a
                       // content view that really scrolls.
                       scroll->setContentSize(QSizeF(300, 600));
                       label->setParent(scroll->contentView());
                       label->setGeometry(10, 10, 200, 50);
                       return scroll->contentView();
                   }},
        ColourCase{"TableCell",
                   [](QWidget *root, Label *label) -> QWidget * {
                       auto *table = new TableView(root);
                       // The table is handed a pointer to this model, so the model is static and
                       // outlives the lambda. Every run of this case shares it, and the label
                       // pointer is overwritten each time.
                       static OneRow rows;
                       OneRow *model = &rows;
                       model->label = label;
                       table->setGeometry(root->rect());
                       table->setDataSource(model);
                       table->setDelegate(model);
                       table->show();
                       root->show(); // a table loads its rows once shown
                       table->reloadData();
                       // The label's parent is the cell's content view once cellForRow has run. If
                       // the reload made no cell, the label still has no parent and null is
                       // returned, which fails the ASSERT_NE in the test.
                       return label->parentWidget();
                   }},
        ColourCase{"TextView",
                   [](QWidget *root, Label *label) {
                       auto *text = new TextView(root);
                       text->setGeometry(root->rect());
                       label->setParent(text->viewport());
                       label->setGeometry(10, 10, 200, 50);
                       // The label goes into the text view's viewport, the widget that actually
                       // paints the text area.
                       return text->viewport();
                   }}),
    [](const ::testing::TestParamInfo<ColourCase> &info) { return std::string(info.param.name); });

class RenderingTest : public ZantoTestCase
{
};

// Each style gets its own window at 375x667. QPointer becomes null if the controller is deleted,
// so ASSERT_TRUE(alert) checks that it survives presenting. The alert box must be 270 wide and
// centred within 1 point: 375 / 2 is integer division, giving 187. The sheet must span the width
// less 8 on each side, 375 - 16 = 359, and sit in the lower half above its cancel box.
TEST_F(RenderingTest, AlertAndSheetAreLaidOutAtTheWindowSize)
{
    for (const auto style : {AlertController::Style::Alert, AlertController::Style::ActionSheet}) {
        QWidget window;
        window.resize(375, 667);
        window.show();
        UiTest::drain();
        // The message is long enough to wrap, so the box height has to grow beyond a single line
        // of text.
        QPointer<AlertController> alert = new AlertController(&window, QStringLiteral("标题"),
                                                              QStringLiteral("一段较长的说明文字，会折成两行显示在框里"), style);
        alert->addAction(QStringLiteral("取消"), AlertAction::Style::Cancel);
        alert->addAction(QStringLiteral("确定"));
        alert->addAction(QStringLiteral("删除"), AlertAction::Style::Destructive);
        alert->present();
        UiTest::drain();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->geometry(), window.rect());
        QWidget *box = alert->findChild<QWidget *>(QStringLiteral("alertBox"));
        ASSERT_NE(box, nullptr);
        const QRect r = box->geometry();
        EXPECT_TRUE(alert->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        // Every button is inside its box, none cut off.
        for (QWidget *button : box->findChildren<QWidget *>()) {
            // findChildren searches recursively, so every visible descendant of the box is
            // checked, not only direct buttons. Hidden children are skipped through isVisibleTo.
            if (button->isVisibleTo(box))
                EXPECT_TRUE(box->rect().contains(button->geometry()));
        }
        if (style == AlertController::Style::Alert) {
            EXPECT_EQ(r.width(), 270);
            EXPECT_NEAR(r.center().x(), 375 / 2, 1);
            EXPECT_NEAR(r.center().y(), 667 / 2, 1);
            EXPECT_GT(r.height(), 3 * 44);
        } else {
            EXPECT_EQ(r.width(), 375 - 16);
            QWidget *cancel = alert->findChild<QWidget *>(QStringLiteral("alertCancelBox"));
            ASSERT_NE(cancel, nullptr);
            // QRect::bottom is top + height - 1. A cancel box ending 8 points above the window's
            // edge therefore has bottom 667 - 8 - 1 = 658.
            EXPECT_EQ(cancel->geometry().bottom(), 667 - 8 - 1);
            EXPECT_LT(r.bottom(), cancel->geometry().top());
            EXPECT_GT(r.top(), 667 / 2);
        }
        alert->dismiss();
        UiTest::drain();
    }
}

// The content size of 250 is shorter than the 667-high viewport. The content view must still reach
// the viewport's height so children below 250 stay visible. A taller size of 2000 must then be
// taken exactly.
TEST_F(RenderingTest, ShortContentIsNotClippedByTheContentView)
{
    ScrollView scroll;
    scroll.resize(375, 667);
    scroll.setContentSize(QSizeF(375, 250));
    scroll.show();
    UiTest::drain();
    // A child placed lower than the content's height, as a centred picture.
    EXPECT_GE(scroll.contentView()->width(), 375);
    EXPECT_GE(scroll.contentView()->height(), scroll.viewport()->height());
    scroll.setContentSize(QSizeF(375, 2000));
    EXPECT_EQ(scroll.contentView()->height(), 2000);
}

// Skips unless the emoji font is installed. The component's family list must name the CJK family
// first and the colour emoji family second, so emoji fall through to the colour font.
TEST_F(RenderingTest, FaceEmojiRendersInColour)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font is not installed";
    const QStringList families = componentFontFamilies();
    ASSERT_GE(families.size(), 2);
    EXPECT_EQ(families.at(0), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(families.at(1), QStringLiteral("Noto Color Emoji"));

    Label label(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x82"));
    label.setFont(systemFont(40));
    label.setTextColor(Qt::black);
    label.setBackgroundColor(Qt::white);
    label.resize(200, 60);
    const QImage image = label.grab().toImage();
    // A yellow face: saturated pixels, which black-and-white glyphs lack.
    const int coloured = countPixels(image, [](const QColor &c) { return c.saturation() > 120 && c.value() > 120; });
    EXPECT_GT(coloured, 100);
}

// A white container makes any shadow show as a drop in lightness below the bar. The shadow view
// must follow the bar's moves. It must go away when the bar is hidden, and not come back after
// show if the opacity is 0.
TEST_F(RenderingTest, BarShadowIsDrawnBelowTheBar)
{
    QWidget container;
    container.resize(375, 300);
    QPalette pal = container.palette();
    pal.setColor(QPalette::Window, Qt::white);
    container.setPalette(pal);
    container.setAutoFillBackground(true);
    auto *bar = new NavigationBar(&container);
    bar->setGeometry(0, 0, 375, NavigationBar::defaultHeight);
    // The common style's layer shadow.
    bar->setShadowColor(QColor(0xE2, 0xE0, 0xE0, 128));
    bar->setShadowOpacity(1);
    bar->setShadowRadius(6.5);
    bar->setShadowOffset(QPointF(0, -1.5));
    bar->setShadowImage(QImage());
    container.show();
    UiTest::drain();

    ASSERT_NE(bar->shadowView(), nullptr);
    const QImage image = container.grab().toImage();
    // The bar covers rows 0 to defaultHeight - 1, so row defaultHeight is the first row under it.
    // Row +4 must be no darker, showing the fade, and row +20 must be pure white again.
    const QColor under = image.pixelColor(100, NavigationBar::defaultHeight);
    const QColor further = image.pixelColor(100, NavigationBar::defaultHeight + 4);
    const QColor away = image.pixelColor(100, NavigationBar::defaultHeight + 20);
    EXPECT_LT(under.lightness(), 250) << qPrintable(under.name());
    EXPECT_GE(further.lightness(), under.lightness());
    EXPECT_EQ(away, QColor(Qt::white));

    // It follows the bar and goes with it.
    bar->move(0, 20);
    // After moving the bar down 20, its shadow view starts right at the bar's new bottom edge.
    EXPECT_EQ(bar->shadowView()->y(), 20 + NavigationBar::defaultHeight);
    bar->hide();
    EXPECT_EQ(bar->shadowView(), nullptr);
    bar->show();
    bar->setShadowOpacity(0);
    EXPECT_EQ(bar->shadowView(), nullptr);
}

// The desktop's font setting (its font dpi) sizes the component's text as it
// sizes every other application's: twice the dpi, twice the text; at the
// standard 96 dpi a point of the screens is a pixel, as before.
TEST(FontSize, TheComponentsTextFollowsTheDesktopsFontDpi)
{
    // 96 / 0.0254 gives about 3779.5 dots per metre, which rounds to 3780. Read back, that is
    // about 96.01 dpi, and 192 dpi gives double. QFontMetricsF and QFont built with a paint device
    // use that device's dpi.
    for (const double points : {12.0, 15.0, 17.0}) {
        SCOPED_TRACE(points);
        const QFont font = systemFont(points);
        QImage standard(10, 10, QImage::Format_ARGB32);
        QImage doubled(10, 10, QImage::Format_ARGB32);
        standard.setDotsPerMeterX(qRound(96 / 0.0254));
        standard.setDotsPerMeterY(qRound(96 / 0.0254));
        doubled.setDotsPerMeterX(qRound(192 / 0.0254));
        doubled.setDotsPerMeterY(qRound(192 / 0.0254));
        const QFontMetricsF atStandard(font, &standard);
        const QFontMetricsF atDoubled(font, &doubled);
        // At 96 dpi the resolved pixel size must equal the requested points within 0.5, so
        // systemFont(12) comes out 12 pixels tall.
        EXPECT_NEAR(QFontInfo(QFont(font, &standard)).pixelSize(), points, 0.5);
        // Height and advance ratios only need to be within 0.15 of 2. Hinting and rounding keep
        // the doubled metrics from being exact.
        EXPECT_NEAR(atDoubled.height() / atStandard.height(), 2.0, 0.15);
        const QString text = QStringLiteral("消息 message");
        EXPECT_NEAR(atDoubled.horizontalAdvance(text) / atStandard.horizontalAdvance(text), 2.0, 0.15);
    }
}
