/*
 * Tests RzPathCreateWithRoundedRect with per-corner radii from CornerRadiusMake by probing points
 * near each corner of a 100 by 40 rectangle: a rounded corner leaves its extreme point outside the
 * path, and a square corner keeps it inside.
 */
#include "support/TestSupport.h"

#include "Widgets/ZantoCornerRadius.h"

namespace {

TEST(ZantoCornerRadiusTest, ZeroRadiiGiveThePlainRectangle)
{
    const QRectF rect(0, 0, 100, 40);
    const QPainterPath path = RzPathCreateWithRoundedRect(rect, CornerRadiusMake(0, 0, 0, 0));
    EXPECT_EQ(path.boundingRect(), rect);
    for (const QPointF p : {QPointF(0.5, 0.5), QPointF(99.5, 0.5), QPointF(0.5, 39.5), QPointF(99.5, 39.5)})
        EXPECT_TRUE(path.contains(p)) << p.x() << "," << p.y();
}

TEST(ZantoCornerRadiusTest, EachCornerHasItsOwnRadius)
{
    // Rounded on the left by half the height, square on the right: a tab.
    const QRectF rect(0, 0, 100, 40);
    // As these cases show, the second radius is the top-right corner and the first and third are
    // the two left corners.
    const QPainterPath tab = RzPathCreateWithRoundedRect(rect, CornerRadiusMake(20, 0, 20, 0));
    EXPECT_FALSE(tab.contains(QPointF(1, 1)));
    EXPECT_FALSE(tab.contains(QPointF(1, 39)));
    EXPECT_TRUE(tab.contains(QPointF(99.5, 0.5)));
    EXPECT_TRUE(tab.contains(QPointF(99.5, 39.5)));
    // A radius of 20 is half the height of 40, so the two left arcs meet at the middle of the left
    // edge and that point stays inside.
    EXPECT_TRUE(tab.contains(QPointF(1, 20)));

    // One corner only: top right.
    const QPainterPath one = RzPathCreateWithRoundedRect(rect, CornerRadiusMake(0, 10, 0, 0));
    EXPECT_FALSE(one.contains(QPointF(99, 1)));
    EXPECT_TRUE(one.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(one.contains(QPointF(99.5, 39.5)));
    EXPECT_TRUE(one.contains(QPointF(0.5, 39.5)));
    EXPECT_EQ(one.boundingRect(), rect);
}

} // namespace
