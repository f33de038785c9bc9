#pragma once

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QThreadPool;

// Pictures of message rows read from the user's own files: decoded off the
// GUI thread, scaled down to the size they are shown at, and kept in a
// memory cache bounded in bytes. Requests for one picture at one size
// share one decode. Results arrive on the GUI thread.
class ZantoChatLocalImageLoader : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const QImage &image)>;

    static ZantoChatLocalImageLoader *sharedLoader();

    explicit ZantoChatLocalImageLoader(QObject *parent = nullptr);
    ~ZantoChatLocalImageLoader() override;

    // `absolutePath` is a checked local file; `pixelSize` the largest size
    // the picture is shown at (device pixels), empty for the file's own.
    // A cache hit completes at once; otherwise later, unless `context` is
    // gone by then. A file that cannot be read completes with a null image.
    void load(const QString &absolutePath, const QSize &pixelSize, QObject *context, Completion completion);
    QImage cachedImage(const QString &absolutePath, const QSize &pixelSize) const;

    void setMaximumCost(qint64 bytes);
    qint64 maximumCost() const { return m_cache.maxCost(); }
    qint64 totalCost() const { return m_cache.totalCost(); }
    void clear();
    // Number of decodes started (tests).
    int decodeCount() const { return m_decodes; }

private:
    struct Waiter
    {
        QPointer<QObject> context;
        Completion completion;
    };
    static QString keyOf(const QString &path, const QSize &size);
    void finished(const QString &key, const QImage &image);

    QCache<QString, QImage> m_cache;
    QHash<QString, QList<Waiter>> m_waiting;
    std::unique_ptr<QThreadPool> m_pool;
    int m_decodes = 0;
};
