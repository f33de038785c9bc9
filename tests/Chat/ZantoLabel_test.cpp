/*
 * Tests that a ZantoLabel paints the layout held by shared ZantoRichData without laying it out
 * again, centres that layout vertically on request, and lets a press on plain text pass to its
 * parent. The helpers lay text out before any label sees it, count dark opaque pixels of a grabbed
 * widget, and count the presses that reach a parent.
 */
#include "Messages/Rows/ZantoLabel.h"

#include "support/TestSupport.h"

#include "Widgets/ZantoRichData.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Width 200 with a height of 1e7 lets the text wrap only at the width, and the layout exists
// before any label is given the data.
std::shared_ptr<ZantoRichData> laidOut(const QString &text)
{
    auto data = std::make_shared<ZantoRichData>();
    data->setBoundsSize(QSizeF(200, 1e7));
    data->setTextColor(Qt::black);
    data->layoutWithText(text);
    return data;
}

// Counts pixels that are not fully transparent and have a gray level below 128, that is dark ink
// on the white background; zero means nothing was drawn.
int inkPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0 && qGray(image.pixel(x, y)) < 128)
                ++count;
    return count;
}

class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

class ZantoLabelTest : public ZantoTestCase
{
};

// The label draws the layout its data already holds: one layout shared by
// two labels, none made by assigning or painting.
TEST_F(ZantoLabelTest, DrawsThePreparedLayoutWithoutLayingOut)
{
    QWidget host;
    // Lets show() realise the widgets for grab() without putting a window on screen.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.resize(220, 100);
    host.setStyleSheet(u"background: white"_s);
    ZantoLabel one(QRectF(0, 0, 200, 40), false, &host);
    ZantoLabel two(QRectF(0, 50, 200, 40), false, &host);
    host.show();

    const auto data = laidOut(u"你好 hello"_s);
    const auto layout = data->layout();
    ASSERT_TRUE(layout);
    one.setRichData(data);
    two.setRichData(data);
    EXPECT_EQ(one.textLayout(), layout);
    EXPECT_EQ(two.textLayout(), layout);
    EXPECT_EQ(one.richData(), data);

    EXPECT_GT(inkPixels(&one), 0);
    // Both labels have the same size and the same layout, so equal ink counts show that both drew
    // it.
    EXPECT_EQ(inkPixels(&one), inkPixels(&two));
    EXPECT_EQ(data->layout(), layout); // painting laid nothing out

    one.setRichData(nullptr);
    EXPECT_FALSE(one.richData());
    EXPECT_EQ(inkPixels(&one), 0);
    EXPECT_FALSE(one.longPressEnable());
}

TEST_F(ZantoLabelTest, CentresVertically)
{
    ZantoLabel label(QRectF(0, 0, 200, 60), false);
    const auto data = laidOut(u"x"_s);
    label.setRichData(data);
    EXPECT_EQ(label.layoutOrigin(), QPointF(0, 0));
    label.setVerticallyCentered(true);
    const double textHeight = data->layout()->textBoundingSize().height();
    // Centring puts the top at (60 - h) / 2, so a text height of 20 gives 20; the 1.0 tolerance
    // allows for rounding.
    EXPECT_NEAR(label.layoutOrigin().y(), (60 - textHeight) / 2, 1.0);
}

// A press on plain text goes on to the row under the label (its long press
// opens the row's menu).
TEST_F(ZantoLabelTest, PressOnPlainTextReachesTheParent)
{
    PressCounter parent;
    parent.setAttribute(Qt::WA_DontShowOnScreen);
    parent.resize(220, 60);
    ZantoLabel label(QRectF(0, 0, 200, 40), false, &parent);
    label.setRichData(laidOut(u"plain text here"_s));
    parent.show();
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(parent.presses, 1);
}
