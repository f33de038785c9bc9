#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>

class QObject;

// Where saved pictures go: a desktop has no photo album, so a directory
// (default: the user's pictures directory, "ZantoSDK" inside it) takes
// its place. Files get unique names and are never overwritten.
class ZantoPhotoAlbum
{
public:
    // Empty when the system names no pictures folder.
    static QString directory();
    // Empty restores the default.
    static void setDirectory(const QString &directory);
    // Makes the folder when it is missing; false when there is none to be
    // had (no pictures folder, or it cannot be made).
    static bool makeDirectory();

    // Writes the picture off the GUI thread; `completion` runs on the GUI
    // thread with an empty text on success or the reason of the failure.
    // Nothing runs when `context` is gone.
    static void save(const QImage &image, QObject *context, std::function<void(const QString &error)> completion);
    // The same for the picture in `path` (a plain file of the component's,
    // read and decoded whole on the worker: what is shown may be a smaller
    // decode of it); `shown` when the file cannot be read as a picture.
    static void saveFile(const QString &path, bool autoTransform, const QImage &shown, QObject *context,
                         std::function<void(const QString &error)> completion);
};
