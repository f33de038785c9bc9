#pragma once

#include <QtCore/QCache>
#include <QtCore/QFlags>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;

// Where a delivered image came from.
enum class ZantoImageCacheType {
    None,   // downloaded now
    Disk,
    Memory,
};

enum class ZantoWebImageOption {
    RetryFailed = 0x1,  // ask again for a URL that failed before
    LowPriority = 0x2,
};
Q_DECLARE_FLAGS(ZantoWebImageOptions, ZantoWebImageOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ZantoWebImageOptions)

// One request of a caller; cancelling it means its callbacks never run.
class ZantoWebImageOperation
{
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

// Asynchronous web-image loader with a memory cache (cost in bytes) and a
// disk cache (one file per URL, MD5-named). Only http and https URLs are
// fetched: QNetworkAccessManager would read file: and qrc: URLs too, and
// image URLs come from message data. Concurrent requests for one URL share
// one download; images are decoded off the GUI thread, no larger than the
// caller draws them (ZantoPictureDecoding: a row's picture at the row's
// size, a viewer's at the viewer's; without a size, bounded), and cached
// per size. Callbacks run on the GUI thread: a memory hit at once,
// everything else later.
class ZantoWebImageManager : public QObject
{
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 received, qint64 expected)>;
    using Completion = std::function<void(const QImage &image, const QString &error, ZantoImageCacheType cacheType,
                                          bool finished, const QUrl &url)>;

    static ZantoWebImageManager *sharedManager();

    explicit ZantoWebImageManager(QObject *parent = nullptr);
    ~ZantoWebImageManager() override;

    // The caller's operation, or null when the completion has already run
    // (memory hit, refused URL).
    std::shared_ptr<ZantoWebImageOperation> downloadImage(const QUrl &url, ZantoWebImageOptions options,
                                                          Progress progress, Completion completion);
    // The same, decoded to `pixelSize` (device pixels): covering it when
    // `cover` (an aspect-filled frame), else fitting inside it.
    std::shared_ptr<ZantoWebImageOperation> downloadImage(const QUrl &url, const QSize &pixelSize, bool cover,
                                                          ZantoWebImageOptions options, Progress progress,
                                                          Completion completion);
    // Warms the caches: retry-failed and low priority, nothing reported.
    void downloadWithURL(const QUrl &url);
    void downloadWithURL(const QUrl &url, const QSize &pixelSize, bool cover);

    QImage imageFromMemoryCache(const QUrl &url) const;
    QImage imageFromMemoryCache(const QUrl &url, const QSize &pixelSize, bool cover) const;
    bool diskImageExists(const QUrl &url) const;
    void clearMemory();
    void clearDisk();

    // Default: "<data root>/caches/images", read at each use.
    QString diskCacheDirectory() const;
    void setDiskCacheDirectory(const QString &directory);
    QString cachePathForURL(const QUrl &url) const;

    // Largest body accepted (default 32 MiB).
    void setMaximumDownloadSize(qint64 bytes) { m_maximumDownloadSize = bytes; }
    // Number of network requests started so far (tests).
    int networkRequestCount() const { return m_networkRequests; }

private:
    // How large a caller draws a picture.
    struct Shape
    {
        QSize size; // device pixels; empty: the default bound
        bool cover = false;
        QString key() const;
        bool operator==(const Shape &other) const = default;
    };
    struct Subscriber
    {
        std::shared_ptr<ZantoWebImageOperation> operation;
        Progress progress;
        Completion completion;
        Shape shape;
    };
    struct Pending
    {
        QUrl url;
        QNetworkReply *reply = nullptr; // owned by the access manager
        QList<Subscriber> subscribers;
        ZantoWebImageOptions options;
    };
    struct Decoded
    {
        Shape shape;
        QImage image;
    };

    static QString keyFor(const QUrl &url);
    static QString memoryKey(const QString &key, const Shape &shape);
    QList<Shape> shapesWaiting(const QString &key) const;
    void startDisk(const QString &key);
    void startNetwork(const QString &key, const QUrl &url);
    void finishNetwork(const QString &key, QNetworkReply *reply);
    void decoded(const QString &key, const QList<Decoded> &images, ZantoImageCacheType type);
    void deliver(const QString &key, const QImage &image, const QString &error, ZantoImageCacheType type);
    void storeInMemory(const QString &key, const QImage &image);
    void pruneCancelled(const QString &key);

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QThreadPool> m_workers;
    QCache<QString, QImage> m_memory;
    QHash<QString, Pending> m_pending;
    QSet<QString> m_failed;
    QString m_diskDirectory;
    qint64 m_maximumDownloadSize = 32 * 1024 * 1024;
    int m_networkRequests = 0;
};
