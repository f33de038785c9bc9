/*
 * Keeps one shared loader for the application, made on first use and again if it was destroyed. A
 * load looks in the byte-bounded cache first, then joins a decode already running for the same
 * path and size, and otherwise starts one on a two-thread pool; the decode posts its image back
 * through the event queue to finished(), which caches it and calls each waiter whose context still
 * lives.
 */
#include "Messages/Rows/ZantoChatLocalImageLoader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

using namespace Qt::StringLiterals;

namespace {

// Thumbnails of a few screens of rows; a row re-reads what fell out.
constexpr qint64 kDefaultCost = 24LL * 1024 * 1024;

// Reads a picture no larger than needed: the reader scales while decoding,
// so a camera photo never exists at full size in memory.
QImage decode(const QString &path, const QSize &pixelSize)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // A size the reader cannot tell without decoding, or an empty target, leaves the picture at
    // full size.
    if (original.isValid() && !pixelSize.isEmpty()
        && (original.width() > pixelSize.width() || original.height() > pixelSize.height())) {
        // Cover the shown size (aspect fill), never enlarge.
        QSize scaled = original.scaled(pixelSize, Qt::KeepAspectRatioByExpanding);
        // A 4000x3000 photo for 400x400 becomes 533x400, which covers the target; the read scales
        // only if both sides shrink.
        if (scaled.width() < original.width() && scaled.height() < original.height())
            reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    // Any other format is converted once here to a 32-bit format, premultiplied when the picture
    // has alpha.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied
        && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return image;
}

} // namespace

ZantoChatLocalImageLoader *ZantoChatLocalImageLoader::sharedLoader()
{
    static QPointer<ZantoChatLocalImageLoader> shared;
    if (!shared)
        shared = new ZantoChatLocalImageLoader(QCoreApplication::instance());
    return shared;
}

ZantoChatLocalImageLoader::ZantoChatLocalImageLoader(QObject *parent)
    : QObject(parent)
    , m_pool(std::make_unique<QThreadPool>())
{
    m_cache.setMaxCost(kDefaultCost);
    m_pool->setMaxThreadCount(2);
}

ZantoChatLocalImageLoader::~ZantoChatLocalImageLoader()
{
    // Running decodes post back to this object: let them finish first.
    m_pool->waitForDone();
}

QString ZantoChatLocalImageLoader::keyOf(const QString &path, const QSize &size)
{
    // One file shown at two sizes gets two entries, such as "400x400|/a.jpg" and "200x200|/a.jpg".
    return u"%1x%2|"_s.arg(size.width()).arg(size.height()) + path;
}

QImage ZantoChatLocalImageLoader::cachedImage(const QString &absolutePath, const QSize &pixelSize) const
{
    const QImage *image = m_cache.object(keyOf(absolutePath, pixelSize));
    return image ? *image : QImage();
}

void ZantoChatLocalImageLoader::load(const QString &absolutePath, const QSize &pixelSize, QObject *context,
                                     Completion completion)
{
    const QString key = keyOf(absolutePath, pixelSize);
    if (const QImage *hit = m_cache.object(key)) {
        if (completion)
            completion(*hit);
        return;
    }
    auto waiting = m_waiting.find(key);
    if (waiting != m_waiting.end()) {
        waiting->append(Waiter{context, std::move(completion)});
        return;
    }
    m_waiting.insert(key, {Waiter{context, std::move(completion)}});
    ++m_decodes;
    // The worker only decodes; the queued call runs finished() on the loader's thread, so the
    // cache and the waiting lists are touched only there.
    m_pool->start([this, key, absolutePath, pixelSize] {
        const QImage image = decode(absolutePath, pixelSize);
        QMetaObject::invokeMethod(this, [this, key, image] { finished(key, image); }, Qt::QueuedConnection);
    });
}

void ZantoChatLocalImageLoader::finished(const QString &key, const QImage &image)
{
    if (!image.isNull()) {
        // A zero-byte cost is raised to 1, and an image costlier than the whole cache is not
        // inserted; a null image is never cached, so the next load reads the file again.
        const qint64 cost = qMax<qint64>(1, image.sizeInBytes());
        if (cost <= m_cache.maxCost())
            m_cache.insert(key, new QImage(image), cost);
    }
    // The waiters are taken out before any completion runs, so a completion that loads the same
    // key starts a fresh decode.
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &waiter : waiters) {
        if (waiter.context && waiter.completion)
            waiter.completion(image);
    }
}

void ZantoChatLocalImageLoader::setMaximumCost(qint64 bytes)
{
    m_cache.setMaxCost(bytes);
}

void ZantoChatLocalImageLoader::clear()
{
    m_cache.clear();
}
