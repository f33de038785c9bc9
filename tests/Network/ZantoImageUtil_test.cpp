/*
 * Tests for ZantoImageUtil: fitting pictures into a box by scaling and cropping, scaling them to a
 * width, renaming large and middle picture addresses, redrawing stored bitmaps upright, JPEG
 * quality reduction, and saving and reading pictures under the data root. The fixture makes
 * "qev1001" the current user and empties the log buffer before each test. The path tests rely on
 * that user to decide which directory is the user's own, and the log checks rely on the empty
 * buffer so they only see entries from the call under test.
 */
#include "support/TestSupport.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Network/ZantoImageUtil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtGui/QImageReader>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A solid-colour picture: every pixel is the same, so the tests that use it only compare sizes or
// cache keys.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    return image;
}

class ImageUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoRuntimeState::setQevUserId(u"qev1001"_s);
        ZantoLogTesting::clearBuffer();
    }
};

} // namespace

TEST(ImageUtil, FitIntoABox)
{
    struct Case
    {
        QSize in;
        QSize box;
        QSize out;
    };
    // Each case is an input size, the box and the expected size. In the second case the
    // whole-number quotients are 3024/240 = 12 and 4032/240 = 16, and the larger one governs,
    // giving a width of 3024 * 240 / 4032 = 180. In the "only the width" case, 200 * 240 / 500 =
    // 96.
    const QList<Case> cases{
        {{300, 400}, {240, 240}, {240, 320}},   // equal quotients: the width decides
        {{3024, 4032}, {240, 240}, {180, 240}}, // quotients 12 and 16
        {{4000, 1000}, {240, 240}, {240, 80}},  // panorama: 320 x 80 cut to its left part
        {{100, 1000}, {240, 240}, {80, 240}},   // tall: 80 x 800 cut to its top part
        {{50, 1000}, {240, 240}, {50, 240}},    // tall and narrow enough: cut unscaled
        {{1000, 50}, {240, 240}, {240, 50}},
        {{500, 200}, {240, 240}, {240, 96}},    // only the width too large
        {{200, 500}, {240, 240}, {96, 240}},    // only the height too large
    };
    for (const Case &c : cases) {
        // The size is streamed into the failure message so a failing case shows which input broke.
        const QImage out = ZantoImageUtil::compress(picture(c.in.width(), c.in.height()), c.box.width(), c.box.height());
        EXPECT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
    }
    // 200 x 100 already fits the 240 box, so compress hands back the same image data rather than a
    // copy, and the cache keys stay equal.
    const QImage small = picture(200, 100);
    EXPECT_EQ(ZantoImageUtil::compress(small, 240, 240).cacheKey(), small.cacheKey()); // the same picture
}

// The top half is red and the bottom half blue. 100 x 1000 shrinks to 80 x 800, and then the top
// 240 rows are kept. Output row 230 maps back to about source row 287, which is still inside the
// red half, so both sampled rows must be red.
TEST(ImageUtil, CroppedPartsAreTheTopAndLeftOfThePicture)
{
    QImage tall(100, 1000, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 100; ++x)
            tall.setPixel(x, y, qRgb(255, 0, 0));
    const QImage top = ZantoImageUtil::compress(tall, 240, 240);
    ASSERT_EQ(top.size(), QSize(80, 240));
    EXPECT_EQ(QColor(top.pixel(40, 10)).red(), 255);
    EXPECT_EQ(QColor(top.pixel(40, 230)).red(), 255);
    // The cropped result must not carry a device pixel ratio other than 1.
    EXPECT_EQ(top.devicePixelRatio(), 1.0);
}

// The one-argument form limits only the width, to 852. 800 is under the limit, so the picture
// comes back unchanged. 1704 is halved, giving 852 x 500. A 2000 x 3 strip keeps one row rather
// than none, and a null image stays null.
TEST(ImageUtil, ScaleToWidth)
{
    const QImage narrow = picture(800, 600);
    EXPECT_EQ(ZantoImageUtil::compress(narrow, 852).cacheKey(), narrow.cacheKey());
    EXPECT_EQ(ZantoImageUtil::compress(picture(1704, 1000), 852).size(), QSize(852, 500));
    EXPECT_EQ(ZantoImageUtil::compress(picture(2000, 3), 852).size(), QSize(852, 1));
    EXPECT_TRUE(ZantoImageUtil::compress(QImage(), 852).isNull());
}

// Only the first character of the file name changes ("m" to "l" and back, "abc" to "lbc"). A name
// with no slash, or a path ending in a slash, comes back as given.
TEST(ImageUtil, LargeAndMiddleAddresses)
{
    EXPECT_EQ(ZantoImageUtil::getLargeImage(u"http://h/upload/chat/x/m.jpg"_s), u"http://h/upload/chat/x/l.jpg"_s);
    EXPECT_EQ(ZantoImageUtil::getMiddleImage(u"http://h/upload/chat/x/l.jpg"_s), u"http://h/upload/chat/x/m.jpg"_s);
    EXPECT_EQ(ZantoImageUtil::getLargeImage(u"http://h/a/abc.jpg"_s), u"http://h/a/lbc.jpg"_s);
    EXPECT_EQ(ZantoImageUtil::getLargeImage(u"no-slash.jpg"_s), u"no-slash.jpg"_s);
    EXPECT_EQ(ZantoImageUtil::getLargeImage(u"http://h/dir/"_s), u"http://h/dir/"_s);
}

TEST(ImageUtil, UprightRedraw)
{
    // A 2 x 1 bitmap, red then blue, so every turn or mirror can be told apart by the colour of
    // its first pixel.
    QImage raw(2, 1, QImage::Format_RGB32);
    raw.setPixel(0, 0, qRgb(255, 0, 0));
    raw.setPixel(1, 0, qRgb(0, 0, 255));
    // Up needs no redraw, so the same image data is returned.
    EXPECT_EQ(ZantoImageUtil::fixImageOrientation(raw, ZantoImageOrientation::Up).cacheKey(), raw.cacheKey());

    const QImage right = ZantoImageUtil::fixImageOrientation(raw, ZantoImageOrientation::Right);
    ASSERT_EQ(right.size(), QSize(1, 2));
    EXPECT_EQ(QColor(right.pixel(0, 0)).red(), 255); // turned clockwise: the left pixel on top
    const QImage left = ZantoImageUtil::fixImageOrientation(raw, ZantoImageOrientation::Left);
    EXPECT_EQ(QColor(left.pixel(0, 0)).blue(), 255);
    const QImage mirrored = ZantoImageUtil::fixImageOrientation(raw, ZantoImageOrientation::UpMirrored);
    EXPECT_EQ(QColor(mirrored.pixel(0, 0)).blue(), 255);
    const QImage down = ZantoImageUtil::fixImageOrientation(raw, ZantoImageOrientation::Down);
    EXPECT_EQ(QColor(down.pixel(0, 0)).blue(), 255);
}

// Every orientation, the mirrored ones included, turns the stored bitmap
// back into the upright picture. The stored bitmaps are made here pixel by
// pixel from the upright one, as a camera would store them.
TEST(ImageUtil, EveryOrientationComesOutUpright)
{
    // Each pixel gets its own colour from its coordinates, such as (40, 100, 7) at (1, 1), so any
    // misplaced pixel is caught.
    QImage upright(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            upright.setPixel(x, y, qRgb(40 * x, 100 * y, 7));
    const int w = upright.width();
    const int h = upright.height();
    // stored(x, y) for each orientation, in terms of the upright picture.
    const auto stored = [&](bool turned, const std::function<QPoint(int, int)> &source) {
        QImage out(turned ? h : w, turned ? w : h, QImage::Format_RGB32);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                out.setPixel(x, y, upright.pixel(source(x, y)));
        return out;
    };
    struct Case
    {
        const char *name;
        ZantoImageOrientation orientation;
        QImage bitmap;
    } cases[] = {
        {"up", ZantoImageOrientation::Up, upright},
        {"down", ZantoImageOrientation::Down, stored(false, [&](int x, int y) { return QPoint(w - 1 - x, h - 1 - y); })},
        {"up mirrored", ZantoImageOrientation::UpMirrored, stored(false, [&](int x, int y) { return QPoint(w - 1 - x, y); })},
        {"down mirrored", ZantoImageOrientation::DownMirrored, stored(false, [&](int x, int y) { return QPoint(x, h - 1 - y); })},
        // Left: stored turned a quarter clockwise; Right: a quarter anticlockwise.
        {"left", ZantoImageOrientation::Left, stored(true, [&](int x, int y) { return QPoint(y, h - 1 - x); })},
        {"right", ZantoImageOrientation::Right, stored(true, [&](int x, int y) { return QPoint(w - 1 - y, x); })},
        // The mirrored ones: the same, of the mirrored picture.
        {"left mirrored", ZantoImageOrientation::LeftMirrored, stored(true, [&](int x, int y) { return QPoint(y, x); })},
        {"right mirrored", ZantoImageOrientation::RightMirrored,
         stored(true, [&](int x, int y) { return QPoint(w - 1 - y, h - 1 - x); })},
    };
    // SCOPED_TRACE names the orientation in any failure. The fixed picture must match the upright
    // one in size and in every pixel.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage fixed = ZantoImageUtil::fixImageOrientation(c.bitmap, c.orientation);
        ASSERT_EQ(fixed.size(), upright.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(fixed.pixel(x, y), upright.pixel(x, y)) << x << "," << y;
    }
}

// Pictures are read and written only inside the current user's directory:
// never another user's, the data root's own files or anything outside.
TEST_F(ImageUtilTest, PicturesStayInTheUsersDirectory)
{
    // A path in another user's directory still returns encoded data, but no file may appear there.
    ASSERT_FALSE(ZantoImageUtil::saveImage(picture(8, 8), u"/qev2002/chat/p.jpg"_s).isEmpty());
    EXPECT_FALSE(QFile::exists(dataRoot() + u"/qev2002/chat/p.jpg"_s));
    // A ".." that climbs out of the user's directory must not leave a file in the data root.
    ZantoImageUtil::saveImage(picture(8, 8), u"/qev1001/../p.jpg"_s);
    EXPECT_FALSE(QFile::exists(dataRoot() + u"/p.jpg"_s));

    // Files that exist, outside the user's directory, are not read.
    const QByteArray jpeg = ZantoImageUtil::jpegData(picture(8, 8), 0.7);
    // A real JPEG is planted in another user's directory and in the data root itself. Neither the
    // relative nor the absolute form of the path may read it.
    for (const QString &relative : {u"/qev2002/chat/q.jpg"_s, u"/q.jpg"_s}) {
        SCOPED_TRACE(relative.toStdString());
        QDir().mkpath(QFileInfo(dataRoot() + relative).absolutePath());
        QFile file(dataRoot() + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        file.close();
        EXPECT_TRUE(ZantoImageUtil::imageWithPath(relative).isNull());
        EXPECT_TRUE(ZantoImageUtil::imageWithPath(dataRoot() + relative).isNull());
    }
    EXPECT_TRUE(ZantoImageUtil::imageWithPath(u"/qev1001/../q.jpg"_s).isNull());
}

// A 300 x 200 picture is small enough that one encoding at quality 0.7 is the answer, byte for
// byte. FF D8 is the JPEG start-of-image marker.
TEST_F(ImageUtilTest, SmallPictureIsEncodedOnce)
{
    const QByteArray data = ZantoImageUtil::compressImageQuality(picture(300, 200));
    EXPECT_EQ(data, ZantoImageUtil::jpegData(picture(300, 200), 0.7));
    EXPECT_TRUE(data.startsWith("\xff\xd8"));
    // Both size entries must be logged at DEBUG level, which is why the fixture clears the buffer
    // first.
    const QString log = ZantoLogTesting::allBufferedEntries().join(u'\n');
    EXPECT_TRUE(log.contains(u"[DEBUG] 原图大小:"_s));
    EXPECT_TRUE(log.contains(u"[DEBUG] 压缩后最终图片大小:"_s));
}

TEST_F(ImageUtilTest, LargePictureIsEncodedUntilItFitsOrTheQualityIsGone)
{
    // Random pixels from a fixed seed (42) give the same hard-to-compress picture on every run.
    // OR-ing in 0xff000000 makes every pixel opaque.
    QImage noise(1600, 1600, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = rng.generate() | 0xff000000u;
    }
    // This guards the premise: at 0.7 the noise must exceed kMaxJpegBytes, or the test would only
    // exercise the single-encoding path.
    ASSERT_GT(ZantoImageUtil::jpegData(noise, 0.7).size(), ZantoImageUtil::kMaxJpegBytes);
    const QByteArray data = ZantoImageUtil::compressImageQuality(noise);
    // Encoding either gets under the limit or ends at quality 0.0, whichever comes first. Only the
    // quality drops; the decoded size must stay 1600 x 1600.
    EXPECT_TRUE(data.size() <= ZantoImageUtil::kMaxJpegBytes || data == ZantoImageUtil::jpegData(noise, 0.0));
    QImage back;
    EXPECT_TRUE(back.loadFromData(data, "JPEG"));
    EXPECT_EQ(back.size(), noise.size());
}

TEST_F(ImageUtilTest, SaveAndReadBackUnderTheDataRoot)
{
    // The bytes written to disk must equal the bytes returned, and reading the relative path back
    // gives the 40 x 30 picture. A path with no file gives a null image.
    const QByteArray data = ZantoImageUtil::saveImage(picture(40, 30), u"/qev1001/chat/p/l.jpg"_s);
    ASSERT_FALSE(data.isEmpty());
    QFile f(dataRoot() + u"/qev1001/chat/p/l.jpg"_s);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);
    EXPECT_EQ(ZantoImageUtil::imageWithPath(u"/qev1001/chat/p/l.jpg"_s).size(), QSize(40, 30));
    EXPECT_TRUE(ZantoImageUtil::imageWithPath(u"/qev1001/chat/p/none.jpg"_s).isNull());

    // A write that fails still answers the data and says so in the log.
    ASSERT_TRUE(QDir().mkpath(dataRoot() + u"/qev1001/chat/dir.jpg"_s));
    ZantoLogTesting::clearBuffer();
    EXPECT_FALSE(ZantoImageUtil::saveImage(picture(4, 4), u"/qev1001/chat/dir.jpg"_s).isEmpty());
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().join(u'\n').contains(u"图片保存失败"_s));
}
