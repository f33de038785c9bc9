/*
 * Saves pictures as new PNG files in an album folder: the configured folder, or a subfolder of the
 * user's pictures location. save and saveFile both go through writeOnWorker. writeOnWorker fixes
 * the folder and a time-stamped name on the calling thread, then encodes and writes on the global
 * thread pool. It posts the outcome to the main queue for the completion, where an empty error
 * text means success.
 */
#include "Widgets/ZantoPhotoAlbum.h"

#include "Platform/DataRoot.h"
#include "Platform/MainQueue.h"
#include "Widgets/internal/ZantoPictureDecoding.h"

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

// The mutex guards the configured folder between setDirectory and directory.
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
    // The result is empty on success and otherwise an error text. A folder-creation failure passes
    // on the system's own message.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return QString::fromStdString(error.message());
    // Names are tried in order, the stem alone and then the stem with _1 up to _999, skipping any
    // name that already exists rather than replacing it.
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
        // Checking the stream after close catches write errors that only appear when the buffer is
        // flushed.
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
    // Without a pictures location the result is empty, so callers report an error instead of
    // writing to a folder at the root.
    return pictures.isEmpty() ? QString() : pictures + u"/ZantoSDK"_s;
}

bool ZantoPhotoAlbum::makeDirectory()
{
    const QString dir = directory();
    // mkpath also succeeds when the folder already exists.
    return !dir.isEmpty() && QDir().mkpath(dir);
}

void ZantoPhotoAlbum::setDirectory(const QString &directory)
{
    QMutexLocker locker(&lock());
    configured() = directory;
}

namespace {

// Pictures saved from files are no larger than the picture cache holds.
constexpr qint64 kMaxSourceBytes = 64 * 1024 * 1024;

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty array stands for failure, whether from a null image or a failed encode.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        bytes.clear();
    return bytes;
}

// Encodes and writes on a worker; answers on the GUI thread while
// `context` (when given) lives.
void writeOnWorker(std::function<QImage()> picture, QObject *context, std::function<void(const QString &error)> completion)
{
    // The guard only matters when a context was given. With a null context, the completion runs
    // regardless.
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    // The folder is fixed now, so a setDirectory made after this call does not redirect the save.
    const QString folder = ZantoPhotoAlbum::directory();
    const auto answer = [guard, hadContext, completion](const QString &error) {
        // Every outcome, the missing-folder case included, is posted to the main queue rather than
        // answered inside the worker.
        ZantoPlatform::MainQueue::async(nullptr, [guard, hadContext, completion, error] {
            if ((!hadContext || guard) && completion)
                completion(error);
        });
    };
    if (folder.isEmpty()) {
        answer(u"no pictures folder"_s);
        return;
    }
    const std::filesystem::path dir(folder.toStdU16String());
    // The stem carries the time to the millisecond, and writeNew adds a number when that name is
    // already taken.
    const QString stem = u"IMG_"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd_HHmmss_zzz"_s);
    QThreadPool::globalInstance()->start([dir, stem, picture = std::move(picture), answer] {
        // The picture function runs on the worker, so for saveFile the reading and decoding also
        // happen off the calling thread.
        const QByteArray bytes = encodePng(picture());
        answer(bytes.isEmpty() ? u"cannot encode the picture"_s : writeNew(dir, stem, bytes));
    });
}

} // namespace

void ZantoPhotoAlbum::save(const QImage &image, QObject *context, std::function<void(const QString &error)> completion)
{
    // The image is wrapped in a function so that both entry points share writeOnWorker.
    writeOnWorker([image] { return image; }, context, std::move(completion));
}

void ZantoPhotoAlbum::saveFile(const QString &path, bool autoTransform, const QImage &shown, QObject *context,
                               std::function<void(const QString &error)> completion)
{
    writeOnWorker(
        [path, autoTransform, shown] {
            QByteArray bytes;
            QImage whole;
            // The file is read whole, up to kMaxSourceBytes, and decoded at full size. The shown
            // image is the fallback when reading or decoding fails.
            if (ZantoPlatform::DataRoot::readPrivateFile(path, &bytes, kMaxSourceBytes)
                == ZantoPlatform::DataRoot::ReadResult::Read)
                whole = ZantoPictureDecoding::decodeWhole(bytes, autoTransform);
            if (whole.isNull())
                return shown;
            // The decoded picture is given ratio 1, since it holds the file's full pixels.
            whole.setDevicePixelRatio(1);
            return whole;
        },
        context, std::move(completion));
}
