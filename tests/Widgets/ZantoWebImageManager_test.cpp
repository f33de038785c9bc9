/*
 * Tests the web picture loader against a local test platform. Requests go through the loader's
 * cache, which answers from memory, then from its disk folder, then from the network. A shared
 * test server counts requests, so each test can show which layer answered and how many downloads
 * happened. The platform starts once per suite, and each test clears the shared manager's memory
 * and the server's request log, so counts start from zero in each test. The tests cover cache
 * folder and file modes, links and pipes in place of cache entries, URL schemes that are refused,
 * failed and undecodable downloads, view fades, and per-size decoding.
 */
#include "Platform/DataRoot.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ImageView.h"
#include "Widgets/ZantoWebImage.h"
#include "Widgets/ZantoWebImageManager.h"
#include "Widgets/internal/ZantoPictureDecoding.h"
#include "WidgetTestHttp.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QGraphicsEffect>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// What one completion handed back, copied out of the callback so a test can inspect it after the
// wait.
struct Result
{
    QImage image;
    QString error;
    // None is what a network answer reports, as opposed to Memory or Disk.
    ZantoImageCacheType type = ZantoImageCacheType::None;
    // How many times the completion ran; tests expect exactly one per request, and zero means the
    // wait timed out.
    int calls = 0;
};

QByteArray pngOf(const QColor &color, const QSize &size)
{
    // An ARGB32 image of one colour, encoded as PNG in memory, gives a small real picture to write
    // to disk or serve.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose header announces `size` and holds next to nothing after it.
QByteArray pngHeaderOnly(const QSize &size)
{
    // The CRC-32 that ends each PNG chunk, computed bit by bit; `0u - (c & 1u)` is all ones when
    // the low bit is set and zero otherwise, so the polynomial is XORed in only then.
    const auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // Big-endian 32-bit encoding, the byte order PNG uses for lengths, sizes and CRCs.
    const auto be32 = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // The header chunk carries the requested width and height, so a decoder that checks the header
    // sees a huge picture before reading any pixel data.
    const QByteArray ihdr = "IHDR" + be32(quint32(size.width())) + be32(quint32(size.height())) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // qCompress prefixes its output with a 4-byte length; mid(4) strips that prefix to leave the
    // bare zlib stream.
    const QByteArray data = qCompress(QByteArray(64, '\0')).mid(4); // a zlib stream, far too short
    const QByteArray idat = "IDAT" + data;
    // Signature, IHDR, IDAT and an empty IEND, each chunk written as length, type plus data, and
    // CRC over type plus data.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc(ihdr)) + be32(quint32(data.size())) + idat
           + be32(crc(idat)) + be32(0) + "IEND" + be32(crc("IEND"));
}

} // namespace

class WebImageTest : public ZantoTestCase
{
protected:
    // One platform serves the whole suite; if it fails to start, every test in the suite is
    // stopped by the fatal assertion.
    static void SetUpTestSuite()
    {
        platform = new LocalPlatform;
        ASSERT_TRUE(platform->start());
    }
    static void TearDownTestSuite()
    {
        delete platform;
        platform = nullptr;
    }
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // The shared manager is a process-wide singleton, and pictures left in its memory by an
        // earlier test would change which layer answers.
        ZantoWebImageManager::sharedManager()->clearMemory();
        // Clears the server's request log so requestCount only sees this test's requests.
        WidgetTestHttp::clearRequests(*platform);
    }

    QUrl url(const QString &path) const { return QUrl(platform->httpBase() + path); }

    // Starts one download and spins the event loop for up to 8 seconds until the completion has
    // run. The Result is held by a shared_ptr that the callback captures, so a late completion
    // after a timeout still writes to live memory. The copy returned has calls == 0 when nothing
    // arrived in time.
    Result load(ZantoWebImageManager &manager, const QUrl &u, ZantoWebImageOptions options = {})
    {
        auto result = std::make_shared<Result>();
        manager.downloadImage(u, options, {},
                              [result](const QImage &image, const QString &error, ZantoImageCacheType type, bool,
                                       const QUrl &) {
                                  result->image = image;
                                  result->error = error;
                                  result->type = type;
                                  ++result->calls;
                              });
        waitUntil([result] { return result->calls > 0; }, 8000);
        return *result;
    }

    static LocalPlatform *platform;
};

LocalPlatform *WebImageTest::platform = nullptr;

// One URL is served three ways: first the network (type None), then memory, and after clearMemory
// the disk. The server sees a single request throughout.
TEST_F(WebImageTest, NetworkThenMemoryThenDisk)
{
    ZantoWebImageManager manager;
    const QUrl png = url(u"/static/sample.png"_s);
    const Result first = load(manager, png);
    ASSERT_EQ(first.calls, 1);
    EXPECT_EQ(first.type, ZantoImageCacheType::None);
    EXPECT_EQ(first.image.size(), QSize(16, 12));
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/static/sample.png"_s), 1);
    // The disk copy is written after the completion, so the test waits for it to appear rather
    // than checking once.
    EXPECT_TRUE(waitUntil([&] { return manager.diskImageExists(png); }));
    // The cache path is resolved under the data root that the test fixture set up.
    EXPECT_TRUE(QFileInfo(manager.cachePathForURL(png)).absoluteFilePath().startsWith(dataRoot()));

    const Result second = load(manager, png);
    EXPECT_EQ(second.type, ZantoImageCacheType::Memory);
    EXPECT_EQ(second.image, first.image);

    manager.clearMemory();
    const Result third = load(manager, png);
    // With memory cleared, only the file written after the first load can answer, so Disk proves
    // that the disk copy was read back.
    EXPECT_EQ(third.type, ZantoImageCacheType::Disk);
    EXPECT_EQ(third.image, first.image);
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/static/sample.png"_s), 1);
}

// The picture cache is the owner's only whatever the umask, and a link in
// its place is replaced, never followed: clearing or filling the cache leaves
// the link's target as it was.
TEST_F(WebImageTest, CacheIsPrivateAndALinkedCacheFolderIsReplaced)
{
    // Under umask 022, new folders would get 0755 and files 0644, so the 0700 and 0600 checked
    // below show that the cache sets its modes itself.
    ScopedUmask umask022(022);
    const QString ownRoot = dataRoot();
    const QUrl png = url(u"/static/sample.png"_s);
    // Three layouts: no link, `caches` linked outside, and `caches/images` linked outside.
    for (const QString &linked : {QString(), u"caches"_s, u"caches/images"_s}) {
        SCOPED_TRACE(linked.toStdString());
        QTemporaryDir base;
        const QString root = base.path() + u"/root"_s;
        const QString outside = base.path() + u"/outside"_s;
        ASSERT_TRUE(QDir().mkpath(root + u"/caches"_s) && QDir().mkpath(outside));
        QFile keep(outside + u"/keep.txt"_s);
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.close();
        // The outside folder is set to 0755 so that a chmod made through the link would show up as
        // a changed mode.
        ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0755), 0);
        if (!linked.isEmpty()) {
            QDir(root + u'/' + linked).removeRecursively();
            ASSERT_TRUE(QFile::link(outside, root + u'/' + linked));
        }
        // Points the data root at this case's temporary tree; the original root is restored at the
        // end of each pass.
        ZantoPlatform::DataRoot::setPath(root);

        ZantoWebImageManager manager;
        // clearDisk runs while the link is still in place, so clearing must not delete through it;
        // keep.txt must survive.
        manager.clearDisk();
        EXPECT_FALSE(load(manager, png).image.isNull());
        ASSERT_TRUE(waitUntil([&] { return manager.diskImageExists(png); }));
        for (const QString &dir : {u"/caches"_s, u"/caches/images"_s}) {
            EXPECT_FALSE(QFileInfo(root + dir).isSymLink()) << dir.toStdString();
            EXPECT_EQ(fileMode(root + dir), 0700u) << dir.toStdString();
        }
        EXPECT_EQ(fileMode(manager.cachePathForURL(png)), 0600u);
        EXPECT_EQ(fileMode(outside), 0755u);
        // Only keep.txt may remain outside: no cache file was written there.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"keep.txt"_s});
        ZantoPlatform::DataRoot::setPath(ownRoot);
    }
}

// All three requests start before any completes, so they overlap in flight; the server counts one
// request, and all three callbacks still run.
TEST_F(WebImageTest, ConcurrentRequestsShareOneDownload)
{
    ZantoWebImageManager manager;
    int calls = 0;
    for (int i = 0; i < 3; ++i) {
        manager.downloadImage(url(u"/static/sample.png"_s), {}, {},
                              [&calls](const QImage &image, const QString &, ZantoImageCacheType, bool, const QUrl &) {
                                  EXPECT_FALSE(image.isNull());
                                  ++calls;
                              });
    }
    ASSERT_TRUE(waitUntil([&] { return calls == 3; }));
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/static/sample.png"_s), 1);
}

TEST_F(WebImageTest, OnlyWebURLsAreFetched)
{
    ZantoWebImageManager manager;
    const QString secret = dataRoot() + u"/secret.png"_s;
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngOf(Qt::red, QSize(4, 4)));
    file.close();
    // Local files (both the bare path and the localhost form), Qt resources, FTP, data URLs and an
    // empty URL are each refused. Each still gets exactly one completion, with a null image.
    for (const QUrl &refused : {QUrl::fromLocalFile(secret), QUrl(u"file://localhost"_s + secret),
                                QUrl(u"qrc:/ZantoSDK/images/icon_head_back.png"_s), QUrl(u"ftp://127.0.0.1/a.png"_s),
                                QUrl(u"data:image/png;base64,AAAA"_s), QUrl()}) {
        const Result result = load(manager, refused);
        EXPECT_EQ(result.calls, 1) << qPrintable(refused.toString());
        EXPECT_TRUE(result.image.isNull()) << qPrintable(refused.toString());
    }
    // The manager's own counter shows no network request was even attempted for any of them.
    EXPECT_EQ(manager.networkRequestCount(), 0);
}

TEST_F(WebImageTest, AFailedURLIsNotAskedAgainWithoutRetry)
{
    ZantoWebImageManager manager;
    const QUrl missing = url(u"/static/missing.png"_s);
    EXPECT_TRUE(load(manager, missing).image.isNull());
    // The second load makes no request, because the failure is remembered; only RetryFailed asks
    // the server again, raising the count from 1 to 2.
    EXPECT_TRUE(load(manager, missing).image.isNull());
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/static/missing.png"_s), 1);
    EXPECT_TRUE(load(manager, missing, ZantoWebImageOption::RetryFailed).image.isNull());
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/static/missing.png"_s), 2);

    // Bytes that are no picture fail too, and are not cached.
    const Result text = load(manager, url(u"/static/sample-utf8.txt"_s));
    EXPECT_TRUE(text.image.isNull());
    // Undecodable bytes come back with an error text, while the missing file above only has its
    // null image checked.
    EXPECT_FALSE(text.error.isEmpty());
    EXPECT_FALSE(manager.diskImageExists(url(u"/static/sample-utf8.txt"_s)));
}

TEST_F(WebImageTest, ADamagedDiskEntryIsFetchedAgain)
{
    ZantoWebImageManager manager;
    const QUrl png = url(u"/static/sample.png"_s);
    // A file that does not decode is planted exactly where the cache would look for this URL.
    QDir().mkpath(manager.diskCacheDirectory());
    QFile damaged(manager.cachePathForURL(png));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a png");
    damaged.close();
    const Result result = load(manager, png);
    // Type None shows that the bad disk entry was passed over and the picture came from the
    // network.
    EXPECT_EQ(result.type, ZantoImageCacheType::None);
    EXPECT_FALSE(result.image.isNull());
}

// A link or a pipe as a cache entry is never read through and never holds a
// worker: the picture comes from the network, a private file of its own
// replaces the entry, and the outside file stays as it was.
TEST_F(WebImageTest, ACacheEntryThatIsALinkOrAPipeIsFetchedAgainAndReplaced)
{
    const QUrl png = url(u"/static/sample.png"_s);
    const QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + u"/picture.png"_s;
    const QByteArray theirs = pngOf(Qt::red, QSize(3, 3));
    // One pass per intruder kind, each with a fresh manager so no state carries over between
    // kinds.
    for (const Intruder kind : kIntruders) {
        SCOPED_TRACE(intruderName(kind));
        ZantoWebImageManager manager;
        const QString path = manager.cachePathForURL(png);
        ASSERT_TRUE(ZantoPlatform::DataRoot::makePrivateDirectory(manager.diskCacheDirectory()));
        ASSERT_TRUE(plantIntruder(kind, path, outside, theirs));
        Result result;
        // rescuedFromFifo returns true when it had to free something left blocked on a pipe, so
        // false means no worker ever opened the pipe and waited on it.
        const bool rescued = rescuedFromFifo(path, [&] {
            result = load(manager, png);
            // The replacement is written on a worker after the delivery.
            waitUntil([&] { return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink(); }, 8000);
        });
        EXPECT_FALSE(rescued) << "a worker waited on the pipe";
        EXPECT_EQ(result.type, ZantoImageCacheType::None);
        ASSERT_FALSE(result.image.isNull());
        // The served picture is 16×12 and the planted one 3×3, so the size tells which was read.
        EXPECT_EQ(result.image.size(), QSize(16, 12)) << "the outside picture was read";
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(fileMode(path), 0600u);
        // Only the link kind has an outside target that could have been overwritten through the
        // link.
        if (kind == Intruder::LinkToOutside) {
            QFile target(outside);
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), theirs);
        }
        // Empties both caches so the next kind starts without this pass's picture.
        manager.clearDisk();
        manager.clearMemory();
    }
}

// A network answer arrives after a delay and fades in through an opacity effect that is removed
// within 2 seconds. A memory answer is set at once, with no effect.
TEST_F(WebImageTest, ImageViewLoadFadesOnlyFromTheNetwork)
{
    ZantoPlatform::ImageView view;
    QImage placeholder(2, 2, QImage::Format_ARGB32);
    placeholder.fill(Qt::blue);
    const QUrl png = url(u"/static/sample.png"_s);
    ZantoWebImage::setImageWithURL(&view, png);
    // The network picture is not there yet when setImageWithURL returns, so the view stays empty.
    EXPECT_TRUE(view.image().isNull());
    ASSERT_TRUE(waitUntil([&] { return !view.image().isNull(); }));
    EXPECT_EQ(view.image().size(), QSize(16, 12));
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect *>(view.graphicsEffect()), nullptr);
    EXPECT_TRUE(waitUntil([&] { return view.graphicsEffect() == nullptr; }, 2000));

    // From memory: at once, no fade.
    ZantoPlatform::ImageView second;
    ZantoWebImage::setImageWithURL(&second, png);
    // From memory the picture is already set when the call returns, with no waiting.
    EXPECT_EQ(second.image().size(), QSize(16, 12));
    EXPECT_EQ(second.graphicsEffect(), nullptr);

    // A placeholder shows until the picture is there; an empty URL keeps it.
    ZantoPlatform::ImageView third;
    // An empty URL never loads, so the placeholder stays.
    ZantoWebImage::setImageWithURL(&third, QUrl(), placeholder);
    EXPECT_EQ(third.image(), placeholder);
}

TEST_F(WebImageTest, ANewLoadOnTheSameViewWins)
{
    // The first answer hangs; the second arrives; the first never lands.
    WidgetTestHttp::setReply(*platform, QJsonObject{{u"path"_s, u"/static/slow.png"_s},
                                                    {u"hang"_s, true},
                                                    {u"seconds"_s, 2}});
    ZantoPlatform::ImageView view;
    int firstCalls = 0;
    ZantoWebImage::setImageWithURL(&view, url(u"/static/slow.png"_s), QImage(), {}, {},
                                   [&](const QImage &, const QString &, ZantoImageCacheType, const QUrl &) {
                                       ++firstCalls;
                                   });
    QImage done;
    ZantoWebImage::setImageWithURL(&view, url(u"/static/sample.png"_s), QImage(), {}, {},
                                   [&](const QImage &image, const QString &, ZantoImageCacheType, const QUrl &) {
                                       done = image;
                                   });
    ASSERT_TRUE(waitUntil([&] { return !done.isNull(); }));
    // 2.5 seconds is longer than the 2-second hang, so the first reply has had time to finish
    // before the checks.
    QTest::qWait(2500);
    // Zero calls shows the first load's completion is dropped, not merely overwritten in the view.
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(view.image().size(), QSize(16, 12));
}

TEST_F(WebImageTest, ButtonImageScaledToTheRatio)
{
    QImage wide(48, 10, QImage::Format_ARGB32);
    wide.fill(Qt::green);
    // 48 pixels into a width of 24 gives a device pixel ratio of 2, so the logical width is 24
    // with the pixels unchanged.
    const QImage scaled = ZantoWebImage::scaledForRatio(wide, 24);
    EXPECT_DOUBLE_EQ(scaled.deviceIndependentSize().width(), 24.0);
    EXPECT_EQ(scaled.size(), wide.size()); // same pixels
    QImage narrow(20, 10, QImage::Format_ARGB32);
    // A picture already no wider than the bound (20 ≤ 24) keeps ratio 1, and a bound of 0 leaves
    // the picture as it is.
    EXPECT_DOUBLE_EQ(ZantoWebImage::scaledForRatio(narrow, 24).deviceIndependentSize().width(), 20.0);
    EXPECT_DOUBLE_EQ(ZantoWebImage::scaledForRatio(wide, 0).deviceIndependentSize().width(), 48.0);

    ZantoPlatform::Button button;
    bool finished = false;
    ZantoWebImage::setImageWithURL(&button, url(u"/static/sample.png"_s), ZantoPlatform::Button::Normal, 8,
                                   [&](const QImage &, const QString &, ZantoImageCacheType, const QUrl &) {
                                       finished = true;
                                   });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // The 16-pixel-wide served picture with bound 8 ends up with logical width 8.
    EXPECT_DOUBLE_EQ(button.image(ZantoPlatform::Button::Normal).deviceIndependentSize().width(), 8.0);
}

// One download of a large picture serves callers that draw it at different
// sizes: each gets it decoded to its own size (covering a row's frame,
// fitting a viewer's page, within the default bound without a size), and
// each size is cached apart. A picture of more pixels than can be decoded
// is refused with a reason, before anything is decoded.
TEST_F(WebImageTest, EachCallerGetsThePictureAtItsOwnSizeFromOneDownload)
{
    // A 3000×2000 picture, served from a reply set on the test server.
    const QByteArray large = pngOf(Qt::darkCyan, QSize(3000, 2000));
    WidgetTestHttp::setReply(*platform, QJsonObject{{u"path"_s, u"/files/large.png"_s},
                                                    {u"bodyBase64"_s, QString::fromLatin1(large.toBase64())},
                                                    {u"contentType"_s, u"image/png"_s}});
    ZantoWebImageManager manager;
    const QUrl png = url(u"/files/large.png"_s);
    struct Case
    {
        const char *name;
        QSize target;
        bool cover;
        QSize expected;
    };
    // Cover scales by the larger factor: max(130/3000, 130/2000) = 0.065, giving 195×130. Fit
    // scales by the smaller: min(750/3000, 1334/2000) = 0.25, giving 750×500. The default bound
    // 2048 gives 2048×1365. A target larger than the picture never upscales it.
    const QList<Case> cases{
        {"a row's frame, covered", QSize(130, 130), true, QSize(195, 130)},
        {"a viewer's page, fitted", QSize(750, 1334), false, QSize(750, 500)},
        {"no size: the default bound", QSize(), false, QSize(2048, 1365)},
        {"larger than the picture: as it is", QSize(4000, 4000), false, QSize(3000, 2000)},
    };
    QList<std::shared_ptr<Result>> results;
    for (const Case &c : cases) {
        auto result = std::make_shared<Result>();
        results.append(result);
        // All four requests for one URL start together, yet the server should see a single
        // download.
        manager.downloadImage(png, c.target, c.cover, {}, {},
                              [result](const QImage &image, const QString &error, ZantoImageCacheType type, bool,
                                       const QUrl &) {
                                  result->image = image;
                                  result->error = error;
                                  result->type = type;
                                  ++result->calls;
                              });
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(results.begin(), results.end(), [](const auto &r) { return r->calls > 0; });
    }, 8000));
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i]->calls, 1);
        EXPECT_EQ(results[i]->image.size(), cases[i].expected);
        // Views size and zoom it by its own size still.
        EXPECT_NEAR(results[i]->image.deviceIndependentSize().width(), 3000, 1);
        // Each target size and fit has its own memory entry.
        EXPECT_EQ(manager.imageFromMemoryCache(png, cases[i].target, cases[i].cover).size(), cases[i].expected);
    }
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/files/large.png"_s), 1);

    // Another size later: from the disk, not the network.
    const Result later = [&] {
        auto result = std::make_shared<Result>();
        // Cover for 60×60 gives a factor of max(60/3000, 60/2000) = 0.03, so 90×60, decoded from
        // the disk copy written earlier.
        manager.downloadImage(png, QSize(60, 60), true, {}, {},
                              [result](const QImage &image, const QString &, ZantoImageCacheType type, bool,
                                       const QUrl &) {
                                  result->image = image;
                                  result->type = type;
                                  ++result->calls;
                              });
        waitUntil([result] { return result->calls > 0; }, 8000);
        return *result;
    }();
    EXPECT_EQ(later.type, ZantoImageCacheType::Disk);
    EXPECT_EQ(later.image.size(), QSize(90, 60));
    EXPECT_EQ(WidgetTestHttp::requestCount(*platform, u"/files/large.png"_s), 1);

    // A picture bomb: its header alone is refused.
    QString error;
    // 20000×20000 is 400 million pixels; decode refuses it from the header alone and reports a
    // reason containing "too large".
    EXPECT_TRUE(ZantoPictureDecoding::decode(pngHeaderOnly(QSize(20000, 20000)), QSize(130, 130),
                                             ZantoPictureDecoding::Fit::Cover, &error)
                    .isNull());
    EXPECT_TRUE(error.contains(u"too large"_s)) << error.toStdString();
    WidgetTestHttp::setReply(*platform,
                             QJsonObject{{u"path"_s, u"/files/bomb.png"_s},
                                         {u"bodyBase64"_s, QString::fromLatin1(pngHeaderOnly(QSize(20000, 20000)).toBase64())},
                                         {u"contentType"_s, u"image/png"_s}});
    const Result bomb = load(manager, url(u"/files/bomb.png"_s));
    EXPECT_TRUE(bomb.image.isNull());
    // The refused picture is not written to disk either.
    EXPECT_FALSE(manager.diskImageExists(url(u"/files/bomb.png"_s)));
}
