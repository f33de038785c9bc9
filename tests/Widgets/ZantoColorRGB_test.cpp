#include "support/TestSupport.h"

#include "Widgets/ZantoColorRGB.h"

#include <QtGui/QColor>

namespace {

class ZantoColorRGBTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        zanto_clearColorCaches();
    }
};

// Gradient end pixels sit half a pixel inside the ends.
::testing::AssertionResult near(const QColor &a, const QColor &b, int tolerance = 4)
{
    if (std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.name().toStdString() << " vs " << b.name().toStdString();
}

struct ColorCase
{
    const char *text;
    int r, g, b;
    bool cached;
};

TEST_F(ZantoColorRGBTest, ColorTextsParseOrGiveWhite)
{
    const ColorCase cases[] = {
        {"#333333", 0x33, 0x33, 0x33, true},
        {"#20abfe", 0x20, 0xab, 0xfe, true},
        {"#20ABFE", 0x20, 0xab, 0xfe, true},
        // Digits are read up to the first character that is not hexadecimal.
        {"#12zzzz", 0x00, 0x00, 0x12, true},
        {"#zzzzzz", 0x00, 0x00, 0x00, true},
        // Anything but "#" and six characters: white, never cached.
        {"#333", 0xff, 0xff, 0xff, false},
        {"333333", 0xff, 0xff, 0xff, false},
        {"#3333333", 0xff, 0xff, 0xff, false},
        {"red", 0xff, 0xff, 0xff, false},
        {"", 0xff, 0xff, 0xff, false},
    };
    for (const ColorCase &c : cases) {
        SCOPED_TRACE(c.text);
        zanto_clearColorCaches();
        const QColor color = zanto_colorWithString(QString::fromLatin1(c.text));
        EXPECT_EQ(color, QColor(c.r, c.g, c.b)) << color.name().toStdString();
        EXPECT_EQ(zanto_colorCacheCount(), c.cached ? 1 : 0);
    }
    zanto_clearColorCaches();
    EXPECT_EQ(zanto_colorWithString(QString()), QColor(Qt::white));
    EXPECT_EQ(zanto_colorCacheCount(), 0);
}

TEST_F(ZantoColorRGBTest, CaseAndAlphaMakeSeparateCacheEntries)
{
    EXPECT_EQ(zanto_colorWithString(QStringLiteral("#abcdef")), zanto_colorWithString(QStringLiteral("#ABCDEF")));
    EXPECT_EQ(zanto_colorCacheCount(), 2);
    const QColor half = zanto_colorWithString(QStringLiteral("#abcdef"), 0.5);
    EXPECT_NEAR(half.alphaF(), 0.5, 0.01);
    EXPECT_EQ(zanto_colorCacheCount(), 3);
    // An alpha of -1 is "not given": the same entry as 1.
    zanto_colorWithString(QStringLiteral("#abcdef"), 1.0);
    EXPECT_EQ(zanto_colorCacheCount(), 3);
}

TEST_F(ZantoColorRGBTest, SolidImagesAreOnePointAndCached)
{
    const QImage first = zanto_imageWithString(QStringLiteral("#ffffff"));
    ASSERT_EQ(first.size(), QSize(1, 1));
    EXPECT_EQ(QColor(first.pixel(0, 0)), QColor(Qt::white));
    const QImage second = zanto_imageWithString(QStringLiteral("#ffffff"));
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(zanto_imageCacheCount(), 1);
    // A size makes a new image each time.
    const QImage sized = zanto_imageWithString(QStringLiteral("#ff0000"), QSizeF(4, 3));
    EXPECT_EQ(sized.size(), QSize(4, 3));
    EXPECT_EQ(QColor(sized.pixel(3, 2)), QColor(Qt::red));
    EXPECT_EQ(zanto_imageCacheCount(), 1);
    // Colour images: not cached (no text).
    zanto_imageWithColor(QColor(Qt::blue));
    EXPECT_EQ(zanto_imageCacheCount(), 1);
}

TEST_F(ZantoColorRGBTest, GradientsFromBarSeparatedTexts)
{
    // One colour without "|": no gradient.
    EXPECT_TRUE(drawzanto_imageWithString(QStringLiteral("#ff0000"), QSizeF(10, 10)).isNull());
    // "#ffffff|": two parts, the second white: white to white.
    const QImage white = zanto_imageWithColor(QStringLiteral("#ffffff|"), -1, QColor(), QSizeF(10, 2));
    ASSERT_FALSE(white.isNull());
    EXPECT_EQ(QColor(white.pixel(0, 0)), QColor(Qt::white));
    EXPECT_EQ(QColor(white.pixel(9, 1)), QColor(Qt::white));

    // Left to right.
    const QImage h = zanto_imageWithString(QStringLiteral("#ff0000|#0000ff"), QSizeF(100, 4));
    ASSERT_EQ(h.size(), QSize(100, 4));
    EXPECT_GT(QColor(h.pixel(0, 2)).red(), 240);
    EXPECT_GT(QColor(h.pixel(99, 2)).blue(), 240);
    EXPECT_EQ(QColor(h.pixel(50, 0)), QColor(h.pixel(50, 3)));

    // "#1#…": top to bottom.
    const QImage v = zanto_imageWithString(QStringLiteral("#1#ff0000|#0000ff"), QSizeF(4, 100));
    EXPECT_GT(QColor(v.pixel(2, 0)).red(), 240);
    EXPECT_GT(QColor(v.pixel(2, 99)).blue(), 240);
    EXPECT_EQ(QColor(v.pixel(0, 50)), QColor(v.pixel(3, 50)));

    // A first colour beginning with "1" stays a horizontal gradient of its
    // own colours.
    const QImage one = zanto_imageWithString(QStringLiteral("#1A2B3C|#ffffff"), QSizeF(100, 4));
    EXPECT_TRUE(near(QColor(one.pixel(0, 0)), QColor(0x1a, 0x2b, 0x3c)));
    EXPECT_TRUE(near(QColor(one.pixel(99, 0)), QColor(Qt::white)));

    // Three colours at 0, 0.5 and 1; a bad part is white.
    const QImage three = zanto_imageWithString(QStringLiteral("#000000|bad|#000000"), QSizeF(101, 1));
    EXPECT_TRUE(near(QColor(three.pixel(0, 0)), QColor(Qt::black)));
    EXPECT_GT(QColor(three.pixel(50, 0)).red(), 240);
}

TEST_F(ZantoColorRGBTest, ZeroSizeGradientTextIsCachedOnlyWhenDrawn)
{
    // "#" and not seven long, no "|": no gradient, nothing stored.
    EXPECT_TRUE(zanto_imageWithString(QStringLiteral("#12345")).isNull());
    EXPECT_EQ(zanto_imageCacheCount(), 0);
    EXPECT_FALSE(zanto_imageWithString(QStringLiteral("#000000|#ffffff")).isNull());
    EXPECT_EQ(zanto_imageCacheCount(), 1);
}

} // namespace
