#include "Widgets/ZantoPhotoAlbum.h"

#include "Platform/MainQueue.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>

#include <filesystem>
#include <fstream>

using namespace Qt::Literals::StringLiterals;

namespace {

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

QString &configured()
{
    static QString directory;
    return directory;
}

// Creates the file only when no file of that name exists.
QString writeNew(const std::filesystem::path &dir, const QString &stem, const QByteArray &bytes)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return QString::fromStdString(error.message());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = attempt == 0 ? stem + u".png"_s : stem + u"_%1.png"_s.arg(attempt);
        const std::filesystem::path target = dir / name.toStdU16String();
        if (std::filesystem::exists(target, error))
            continue;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out)
            return u"cannot create the file"_s;
        out.write(bytes.constData(), std::streamsize(bytes.size()));
        out.close();
        if (!out)
            return u"cannot write the file"_s;
        return QString();
    }
    return u"no free file name"_s;
}

} // namespace

QString ZantoPhotoAlbum::directory()
{
    QMutexLocker locker(&lock());
    if (!configured().isEmpty())
        return configured();
    // Never a folder at the file system's root for a missing location.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QString() : pictures + u"/ZantoSDK"_s;
}

bool ZantoPhotoAlbum::makeDirectory()
{
    const QString dir = directory();
    return !dir.isEmpty() && QDir().mkpath(dir);
}

void ZantoPhotoAlbum::setDirectory(const QString &directory)
{
    QMutexLocker locker(&lock());
    configured() = directory;
}

void ZantoPhotoAlbum::save(const QImage &image, QObject *context, std::function<void(const QString &error)> completion)
{
    // Encoded here (the buffer is a QObject), written on a worker.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            bytes.clear();
    }
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    const QString folder = directory();
    const QString refused = bytes.isEmpty()     ? u"cannot encode the picture"_s
                            : folder.isEmpty() ? u"no pictures folder"_s
                                               : QString();
    if (!refused.isEmpty()) {
        ZantoPlatform::MainQueue::async(nullptr, [guard, hadContext, completion, refused] {
            if ((!hadContext || guard) && completion)
                completion(refused);
        });
        return;
    }
    const std::filesystem::path dir(folder.toStdU16String());
    const QString stem = u"IMG_"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd_HHmmss_zzz"_s);
    QThreadPool::globalInstance()->start([dir, stem, bytes, guard, hadContext, completion] {
        const QString error = writeNew(dir, stem, bytes);
        ZantoPlatform::MainQueue::async(nullptr, [guard, hadContext, completion, error] {
            if ((!hadContext || guard) && completion)
                completion(error);
        });
    });
}
