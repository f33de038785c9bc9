/*
 * Loads web images for callers, keeping decoded pictures in a size-keyed memory cache and raw
 * files in a disk cache. downloadImage answers at once from refusal, the failed set or memory;
 * otherwise it adds a subscriber to the pending entry for that URL, and a new entry starts a disk
 * read or a network fetch. Both paths decode on a two-thread worker pool, one decode per distinct
 * shape waiting, then post the results back as a queued call to decoded. decoded fills the memory
 * cache and splits subscribers into those whose shape was made and those still waiting. Waiting
 * subscribers go through another disk decode. deliver ends an entry with one shared result, such
 * as an error.
 */
#include "Widgets/ZantoWebImageManager.h"

#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Platform/DataRoot.h"
#include "Widgets/internal/ZantoPictureDecoding.h"

#include <ZantoSDK/ZantoSDKVersion.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The memory cache counts cost in KiB, so this bounds it at 64 MiB of image data.
constexpr int kMemoryCostLimitKiB = 64 * 1024;

// Every picture costs at least 1. A 500-byte image costs 1, and a 4 MiB image costs 4096.
int costOf(const QImage &image)
{
    return int(qMax<qsizetype>(1, image.sizeInBytes() / 1024));
}

// The scheme is lowercased before comparing, so "HTTPS" passes. A URL with an empty host is
// refused even with a web scheme.
bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}

// A cached picture is never larger than this; a bigger file is no entry of ours.
constexpr qint64 kMaxCachedPictureBytes = 64 * 1024 * 1024;

// Worker-thread file access without QObjects. Never through a link and
// never waiting for a pipe: anything but a plain file reads as nothing, so
// it is dropped and fetched again, and the new file replaces it.
QByteArray readWholeFile(const QString &path)
{
    // Anything other than a complete read, including a file over 64 MiB, gives empty bytes.
    QByteArray bytes;
    if (ZantoPlatform::DataRoot::readPrivateFile(path, &bytes, kMaxCachedPictureBytes)
        != ZantoPlatform::DataRoot::ReadResult::Read)
        return {};
    return bytes;
}

} // namespace

// The QPointer turns null if the application deletes the manager, and the next call then builds a
// new one.
ZantoWebImageManager *ZantoWebImageManager::sharedManager()
{
    static QPointer<ZantoWebImageManager> shared;
    if (!shared)
        shared = new ZantoWebImageManager(QCoreApplication::instance()); // owned by the application
    return shared;
}

// The access manager and pool are owned here through unique_ptr, not through QObject parenting.
ZantoWebImageManager::ZantoWebImageManager(QObject *parent)
    : QObject(parent)
    , m_network(std::make_unique<QNetworkAccessManager>())
    , m_workers(std::make_unique<QThreadPool>())
{
    // The unit matches costOf. A single image costing more than this is not kept by QCache at all.
    m_memory.setMaxCost(kMemoryCostLimitKiB);
    // At most two reads or decodes run at once.
    m_workers->setMaxThreadCount(2);
}

// Before aborting, finished is disconnected, so finishNetwork never runs on a manager being
// destroyed.
ZantoWebImageManager::~ZantoWebImageManager()
{
    // Workers post their results to this object: none may still run.
    m_workers->waitForDone();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->reply) {
            QObject::disconnect(it->reply, nullptr, this, nullptr);
            it->reply->abort();
        }
    }
}

// This one string is the key for m_pending, m_failed, the memory cache and, through MD5, the disk
// file name.
QString ZantoWebImageManager::keyFor(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// For example, 300×200 with cover gives "300x200c" and without it "300x200i". An empty size gives
// "-" whatever cover is.
QString ZantoWebImageManager::Shape::key() const
{
    if (size.isEmpty())
        return u"-"_s;
    return u"%1x%2%3"_s.arg(size.width()).arg(size.height()).arg(cover ? u'c' : u'i');
}

QString ZantoWebImageManager::memoryKey(const QString &key, const Shape &shape)
{
    return shape.key() + u'|' + key;
}

// Cancelled subscribers are skipped and duplicates removed, so a worker decodes each shape once.
QList<ZantoWebImageManager::Shape> ZantoWebImageManager::shapesWaiting(const QString &key) const
{
    QList<Shape> shapes;
    const auto it = m_pending.constFind(key);
    if (it == m_pending.constEnd())
        return shapes;
    for (const Subscriber &subscriber : it->subscribers) {
        if (!subscriber.operation->isCancelled() && !shapes.contains(subscriber.shape))
            shapes.append(subscriber.shape);
    }
    return shapes;
}

// The data root path is read on every call, so a change to it applies to later cache paths.
QString ZantoWebImageManager::diskCacheDirectory() const
{
    if (!m_diskDirectory.isEmpty())
        return m_diskDirectory;
    return ZantoPlatform::DataRoot::path() + u"/caches/images"_s;
}

void ZantoWebImageManager::setDiskCacheDirectory(const QString &directory)
{
    m_diskDirectory = directory;
}

// The file name is the 32 hex digits of the MD5 of the full URL key.
QString ZantoWebImageManager::cachePathForURL(const QUrl &url) const
{
    const QByteArray digest = QCryptographicHash::hash(keyFor(url).toUtf8(), QCryptographicHash::Md5).toHex();
    return diskCacheDirectory() + u'/' + QString::fromLatin1(digest);
}

// Only the default-bound decode is found here, under the "-" shape key.
QImage ZantoWebImageManager::imageFromMemoryCache(const QUrl &url) const
{
    return imageFromMemoryCache(url, QSize(), false);
}

// Cover is dropped for an empty size, the same way downloadImage builds shapes, so both look up
// the same key.
QImage ZantoWebImageManager::imageFromMemoryCache(const QUrl &url, const QSize &pixelSize, bool cover) const
{
    const QImage *image = m_memory.object(memoryKey(keyFor(url), Shape{pixelSize, cover && !pixelSize.isEmpty()}));
    return image ? *image : QImage();
}

// This reports only that a file exists, not that it still decodes.
bool ZantoWebImageManager::diskImageExists(const QUrl &url) const
{
    return QFileInfo::exists(cachePathForURL(url));
}

void ZantoWebImageManager::clearMemory()
{
    m_memory.clear();
}

void ZantoWebImageManager::clearDisk()
{
    // A link in the cache folder's place goes first: its target is not ours.
    const QString directory = diskCacheDirectory();
    ZantoPlatform::DataRoot::makePrivateDirectory(directory);
    QDir(directory).removeRecursively();
}

// Null images are never cached, so a failed shape is not remembered in memory.
void ZantoWebImageManager::storeInMemory(const QString &key, const QImage &image)
{
    if (!image.isNull())
        m_memory.insert(key, new QImage(image), costOf(image)); // QCache owns the entry
}

std::shared_ptr<ZantoWebImageOperation> ZantoWebImageManager::downloadImage(const QUrl &url,
                                                                           ZantoWebImageOptions options,
                                                                           Progress progress,
                                                                           Completion completion)
{
    return downloadImage(url, QSize(), false, options, std::move(progress), std::move(completion));
}

// The checks run in this order: refused scheme, earlier failure, memory hit. Each calls the
// completion synchronously and returns null. Only a request that joins or starts a pending entry
// gets an operation back.
std::shared_ptr<ZantoWebImageOperation> ZantoWebImageManager::downloadImage(const QUrl &url, const QSize &pixelSize,
                                                                           bool cover, ZantoWebImageOptions options,
                                                                           Progress progress,
                                                                           Completion completion)
{
    if (!isWebURL(url)) {
        ZLOG_WARN(u"refused image URL (only http and https): "_s
                  + ZantoHttpLogRedactor::redactText(url.toDisplayString()));
        if (completion)
            completion(QImage(), u"unsupported URL"_s, ZantoImageCacheType::None, true, url);
        return nullptr;
    }
    const QString key = keyFor(url);
    // Without RetryFailed, a URL in m_failed is answered from the set without any network request.
    if (!(options & ZantoWebImageOption::RetryFailed) && m_failed.contains(key)) {
        if (completion)
            completion(QImage(), u"failed before"_s, ZantoImageCacheType::None, true, url);
        return nullptr;
    }
    // Any empty size, such as 0×100, becomes QSize() without cover. This lets shape equality match
    // in shapesWaiting and decoded.
    const Shape shape{pixelSize.isEmpty() ? QSize() : pixelSize, cover && !pixelSize.isEmpty()};
    if (const QImage *cached = m_memory.object(memoryKey(key, shape))) {
        const QImage image = *cached;
        if (completion)
            completion(image, QString(), ZantoImageCacheType::Memory, true, url);
        return nullptr;
    }

    auto operation = std::make_shared<ZantoWebImageOperation>();
    Subscriber subscriber{operation, std::move(progress), std::move(completion), shape};
    // A second request for a URL already pending joins it and starts no new read or fetch.
    auto existing = m_pending.find(key);
    if (existing != m_pending.end()) {
        // One download; a size the decode under way does not make is made
        // from the disk once it is done.
        existing->subscribers.append(std::move(subscriber));
        // A caller without LowPriority clears that flag from the entry's stored options while a
        // reply exists.
        if (existing->reply && !(options & ZantoWebImageOption::LowPriority))
            existing->options &= ~ZantoWebImageOptions(ZantoWebImageOption::LowPriority);
        return operation;
    }

    Pending pending;
    pending.url = url;
    pending.options = options;
    pending.subscribers.append(std::move(subscriber));
    m_pending.insert(key, pending);

    // The entry is inserted before either path starts, because both look the key up again.
    if (!QFileInfo::exists(cachePathForURL(url))) {
        startNetwork(key, url);
        return operation;
    }
    startDisk(key);
    return operation;
}

// The shapes are taken now. A subscriber joining with another shape during the decode is served
// later, through the waiting path in decoded.
void ZantoWebImageManager::startDisk(const QString &key)
{
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    const QString path = cachePathForURL(it->url);
    const QList<Shape> shapes = shapesWaiting(key);
    // Read and decode on a worker, deliver on this thread.
    m_workers->start([this, key, path, shapes] {
        const QByteArray bytes = readWholeFile(path);
        QList<Decoded> images;
        for (const Shape &shape : shapes) {
            const auto fit = shape.cover ? ZantoPictureDecoding::Fit::Cover : ZantoPictureDecoding::Fit::Inside;
            images.append(Decoded{shape, ZantoPictureDecoding::decode(bytes, shape.size, fit)});
        }
        // A queued call with this as context runs decoded on the manager's thread.
        QMetaObject::invokeMethod(
            this, [this, key, images] { decoded(key, images, ZantoImageCacheType::Disk); }, Qt::QueuedConnection);
    });
}

void ZantoWebImageManager::downloadWithURL(const QUrl &url)
{
    downloadWithURL(url, QSize(), false);
}

// The empty completion is non-null, so the result still fills the caches.
void ZantoWebImageManager::downloadWithURL(const QUrl &url, const QSize &pixelSize, bool cover)
{
    downloadImage(url, pixelSize, cover, ZantoWebImageOption::RetryFailed | ZantoWebImageOption::LowPriority, {},
                  [](const QImage &, const QString &, ZantoImageCacheType, bool, const QUrl &) {});
}

// The key must already be in m_pending: operator[] here would otherwise insert an empty entry.
void ZantoWebImageManager::startNetwork(const QString &key, const QUrl &url)
{
    QNetworkRequest request(url);
    // The redirect policy refuses https-to-http hops, and the chain is capped at five redirects. A
    // transfer stalled for 60 s times out.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setHeader(QNetworkRequest::UserAgentHeader, u"ZantoSDK/" ZANTOSDK_VERSION_STRING ""_s);
    request.setTransferTimeout(60000);
    if (m_pending[key].options & ZantoWebImageOption::LowPriority)
        request.setPriority(QNetworkRequest::LowPriority);
    QNetworkReply *reply = m_network->get(request);
    ++m_networkRequests;
    m_pending[key].reply = reply;
    // abort ends the reply with OperationCanceledError, so finishNetwork does not mark the URL as
    // failed.
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl &target) {
        // Only web URLs, also after a redirect.
        if (!isWebURL(target))
            reply->abort();
    });
    // A stale reply whose entry was replaced or pruned is ignored.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, key, reply](qint64 received, qint64 total) {
        auto it = m_pending.find(key);
        if (it == m_pending.end() || it->reply != reply)
            return;
        // The expected total is -1 when unknown, so only the received count can trip the limit
        // then.
        if (received > m_maximumDownloadSize || total > m_maximumDownloadSize) {
            ZLOG_WARN(u"image too large, dropped: "_s
                      + ZantoHttpLogRedactor::redactText(it->url.toDisplayString()));
            reply->abort();
            return;
        }
        bool anyone = false;
        // The list is a copy because a progress callback may start other downloads and change
        // m_pending.
        const QList<Subscriber> subscribers = it->subscribers;
        for (const Subscriber &subscriber : subscribers) {
            if (subscriber.operation->isCancelled())
                continue;
            anyone = true;
            if (subscriber.progress)
                subscriber.progress(received, total);
        }
        if (!anyone)
            pruneCancelled(key);
    });
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] { finishNetwork(key, reply); });
}

// This does nothing while any subscriber is still live.
void ZantoWebImageManager::pruneCancelled(const QString &key)
{
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    for (const Subscriber &subscriber : std::as_const(it->subscribers)) {
        if (!subscriber.operation->isCancelled())
            return;
    }
    // Nobody waits any more: stop the transfer.
    QNetworkReply *reply = it->reply;
    m_pending.erase(it);
    if (reply) {
        // Since finished is disconnected, finishNetwork will not delete the reply, so it is
        // deleted here.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void ZantoWebImageManager::finishNetwork(const QString &key, QNetworkReply *reply)
{
    // deleteLater comes first, so the reply is freed on every exit below, including a stale one.
    reply->deleteLater();
    auto it = m_pending.find(key);
    if (it == m_pending.end() || it->reply != reply)
        return;
    it->reply = nullptr;
    // The status is 0 when the reply carries none. Only 400 and above count as an HTTP failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        const QString error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                       : u"HTTP status %1"_s.arg(status);
        // Cancellations, from a redirect or size limit, are not remembered, so the next request
        // tries again.
        if (reply->error() != QNetworkReply::OperationCanceledError)
            m_failed.insert(key);
        deliver(key, QImage(), error, ZantoImageCacheType::None);
        return;
    }
    const QByteArray bytes = reply->readAll();
    const QString path = cachePathForURL(it->url);
    QList<Shape> shapes = shapesWaiting(key);
    // Nobody waits any more: still checked and kept for the next time.
    if (shapes.isEmpty())
        shapes.append(Shape{});
    // The file is written only when at least one shape decodes, so bytes that are not a picture
    // never reach the disk cache.
    m_workers->start([this, key, path, bytes, shapes] {
        QList<Decoded> images;
        QString error;
        bool any = false;
        for (const Shape &shape : shapes) {
            const auto fit = shape.cover ? ZantoPictureDecoding::Fit::Cover : ZantoPictureDecoding::Fit::Inside;
            images.append(Decoded{shape, ZantoPictureDecoding::decode(bytes, shape.size, fit, &error)});
            any = any || !images.last().image.isNull();
        }
        if (!any)
            ZLOG_WARN(u"not a picture we show (%1), dropped"_s.arg(error));
        if (any && !ZantoPlatform::DataRoot::writePrivateFile(path, bytes))
            ZLOG_WARN(u"cannot write the picture cache file "_s + path);
        QMetaObject::invokeMethod(
            this, [this, key, images] { decoded(key, images, ZantoImageCacheType::None); }, Qt::QueuedConnection);
    });
}

// The entry may have been pruned or ended meanwhile, and the result is then dropped.
void ZantoWebImageManager::decoded(const QString &key, const QList<Decoded> &images, ZantoImageCacheType type)
{
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    const bool any = std::any_of(images.begin(), images.end(), [](const Decoded &d) { return !d.image.isNull(); });
    // An empty list, from a disk read when no live shapes were waiting, passes through as a
    // success with nothing to store.
    if (!any && !images.isEmpty()) {
        if (type == ZantoImageCacheType::Disk) {
            // A damaged cache file: drop it and fetch again.
            QFile::remove(cachePathForURL(it->url));
            startNetwork(key, it->url);
            return;
        }
        m_failed.insert(key);
        deliver(key, QImage(), u"not an image"_s, ZantoImageCacheType::None);
        return;
    }
    // A fresh download clears an earlier failure. Disk and memory results leave m_failed
    // untouched.
    if (type == ZantoImageCacheType::None)
        m_failed.remove(key);
    for (const Decoded &d : images)
        storeInMemory(memoryKey(key, d.shape), d.image);

    // Each subscriber gets its own size; one whose size came in meanwhile
    // waits for a decode of its own.
    const QUrl url = it->url;
    QList<Subscriber> done;
    QList<Subscriber> waiting;
    for (const Subscriber &subscriber : std::as_const(it->subscribers)) {
        if (subscriber.operation->isCancelled())
            continue;
        const auto match = std::find_if(images.begin(), images.end(),
                                        [&](const Decoded &d) { return d.shape == subscriber.shape; });
        (match != images.end() ? done : waiting).append(subscriber);
    }
    // m_pending is updated before any completion runs. A completion that asks for the same URL
    // then meets the current state.
    if (waiting.isEmpty())
        m_pending.erase(it);
    else
        it->subscribers = waiting;
    for (const Subscriber &subscriber : std::as_const(done)) {
        if (subscriber.operation->isCancelled() || !subscriber.completion)
            continue;
        const auto match = std::find_if(images.begin(), images.end(),
                                        [&](const Decoded &d) { return d.shape == subscriber.shape; });
        // One shape may decode to null while another succeeds. That subscriber gets a null image
        // with "not an image".
        subscriber.completion(match->image, match->image.isNull() ? u"not an image"_s : QString(), type, true, url);
    }
    if (waiting.isEmpty())
        return;
    // Without a cache file, for example when writing it failed, the waiting subscribers get "not
    // cached".
    if (QFileInfo::exists(cachePathForURL(url)))
        startDisk(key);
    else
        deliver(key, QImage(), u"not cached"_s, ZantoImageCacheType::None);
}

void ZantoWebImageManager::deliver(const QString &key, const QImage &image, const QString &error,
                                   ZantoImageCacheType type)
{
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    // The entry is copied and erased before any completion runs. A completion that asks for the
    // URL again starts a new entry instead of joining this ended one.
    const Pending pending = it.value();
    m_pending.erase(it);
    for (const Subscriber &subscriber : pending.subscribers) {
        if (subscriber.operation->isCancelled() || !subscriber.completion)
            continue;
        subscriber.completion(image, error, type, true, pending.url);
    }
}
