/*
 * Looks up PNG images by plain name in two resource roots, the component's own first and then the
 * host application's. Within each root it tries the 2x or 1x file first, depending on the scale.
 * named() sanitises the name, picks the scale, and consults a mutex-guarded process-wide cache
 * keyed by name and scale class. Only successful loads are cached, so a missing name repeats its
 * file checks on every call.
 */
#include "Platform/UIKit/BundleImage.h"

#include "Platform/MainQueue.h"
#include "Platform/UIKit/Application.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtGui/QGuiApplication>

namespace ZantoPlatform {

namespace {

QString plainName(const QString &name)
{
    // Separators or ".." anywhere reject the name outright. "icon.PNG" becomes "icon", since the
    // suffix check ignores case.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral("..")))
        return QString();
    return name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

struct Cache
{
    QMutex mutex;
    QHash<QString, QImage> images; // key: name + "@" + scale class
};

Cache &cache()
{
    static Cache c;
    return c;
}

QImage load(const QString &base, bool preferDouble)
{
    const QStringList roots{BundleImage::resourcePrefix(), QStringLiteral(":/images/")};
    for (const QString &root : roots) {
        const QString one = root + base + QStringLiteral(".png");
        const QString two = root + base + QStringLiteral("@2x.png");
        const QStringList order = preferDouble ? QStringList{two, one} : QStringList{one, two};
        for (const QString &path : order) {
            if (!QFile::exists(path))
                continue;
            QImage image(path);
            if (image.isNull())
                continue;
            // Marking 2x files with a device pixel ratio of 2 keeps their logical size equal to
            // the 1x file.
            image.setDevicePixelRatio(path.endsWith(QStringLiteral("@2x.png")) ? 2.0 : 1.0);
            return image;
        }
    }
    return QImage();
}

} // namespace

QImage BundleImage::named(const QString &name, double scale)
{
    const QString base = plainName(name);
    if (base.isEmpty())
        return QImage();
    if (scale <= 0) {
        // The application's scale is consulted only on the main thread of a GUI application;
        // anywhere else the scale falls back to 1.0.
        scale = MainQueue::isMainThread() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                    ? Application::shared()->scale()
                    : 1.0;
    }
    // Any scale above 1.25 counts as double. 1.0 and 1.25 share the "@1" cache entry, while 1.5
    // and 3.0 share "@2".
    const bool preferDouble = scale > 1.25;
    const QString key = base + (preferDouble ? QStringLiteral("@2") : QStringLiteral("@1"));
    Cache &c = cache();
    {
        QMutexLocker lock(&c.mutex);
        auto it = c.images.constFind(key);
        if (it != c.images.constEnd())
            return *it;
    }
    // The lock is released while loading, so two threads may load the same image at once. Both
    // loads give the same result, and the later insert simply replaces the earlier one.
    const QImage image = load(base, preferDouble);
    if (!image.isNull()) {
        QMutexLocker lock(&c.mutex);
        c.images.insert(key, image);
    }
    return image;
}

bool BundleImage::exists(const QString &name)
{
    return !named(name, 1.0).isNull();
}

} // namespace ZantoPlatform
