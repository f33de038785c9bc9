/*
 * Tests the chat's local image loader. Decoding runs off the calling stack, and each callback
 * arrives on its context object's thread. Concurrent requests for the same path and size share one
 * decode, and later requests are answered at once from a cache bounded by cost. A callback whose
 * context object is destroyed is dropped, and an unreadable path reports a null image.
 */
#include "Messages/Rows/ZantoChatLocalImageLoader.h"

#include "support/TestSupport.h"

#include <QtCore/QThread>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

class ZantoChatLocalImageLoaderTest : public ZantoTestCase
{
protected:
    // Writes a solid blue w by h RGB32 image as a PNG under the test's data root and returns its
    // path; a failed save fails the test, but the path is still returned.
    QString picture(const QString &name, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = dataRoot() + u"/"_s + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(ZantoChatLocalImageLoaderTest, DecodesOffTheGuiThreadOnceAtTheShownSize)
{
    ZantoChatLocalImageLoader loader;
    QObject context;
    const QString path = picture(u"big.png"_s, 2000, 1000);
    QImage first;
    QImage second;
    loader.load(path, QSize(260, 260), &context, [&](const QImage &image) {
        EXPECT_EQ(QThread::currentThread(), context.thread());
        first = image;
    });
    // Issued before the first request completes, so the decodeCount of 1 checked below shows that
    // both requests shared one decode.
    loader.load(path, QSize(260, 260), &context, [&](const QImage &image) { second = image; });
    EXPECT_TRUE(first.isNull()); // never decoded on the caller's stack
    ASSERT_TRUE(waitUntil([&] { return !first.isNull() && !second.isNull(); }));
    EXPECT_EQ(loader.decodeCount(), 1);
    // Covers 260 x 260 (aspect fill), no larger.
    EXPECT_EQ(first.height(), 260);
    // 2000x1000 scaled by the larger of 260/2000 and 260/1000, which is 0.26, gives 520x260: the
    // smallest size that covers the box.
    EXPECT_EQ(first.width(), 520);

    // A hit completes at once, without decoding again.
    bool hit = false;
    loader.load(path, QSize(260, 260), &context, [&](const QImage &image) { hit = !image.isNull(); });
    EXPECT_TRUE(hit);
    EXPECT_EQ(loader.decodeCount(), 1);
}

TEST_F(ZantoChatLocalImageLoaderTest, CacheStaysWithinItsBoundAndDropsGoneCallers)
{
    ZantoChatLocalImageLoader loader;
    loader.setMaximumCost(300 * 1024);
    QObject context;
    int done = 0;
    for (int i = 0; i < 6; ++i) {
        loader.load(picture(u"p%1.png"_s.arg(i), 200, 200), QSize(), &context, [&](const QImage &) { ++done; });
    }
    ASSERT_TRUE(waitUntil([&] { return done == 6; }));
    EXPECT_LE(loader.totalCost(), loader.maximumCost());
    EXPECT_GT(loader.totalCost(), 0);

    bool called = false;
    {
        QObject gone;
        // The context object dies before the decode finishes, so the image still reaches the cache
        // but the callback must not run.
        loader.load(picture(u"late.png"_s, 50, 50), QSize(), &gone, [&](const QImage &) { called = true; });
    }
    ASSERT_TRUE(waitUntil([&] { return !loader.cachedImage(dataRoot() + u"/late.png"_s, QSize()).isNull(); }));
    EXPECT_FALSE(called);

    bool missing = false;
    loader.load(dataRoot() + u"/none.png"_s, QSize(), &context, [&](const QImage &image) { missing = image.isNull(); });
    EXPECT_TRUE(waitUntil([&] { return missing; }));
}
