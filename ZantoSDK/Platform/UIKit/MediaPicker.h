#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QWidget;

namespace ZantoPlatform {

// The system pickers the composing bar opens: photos from the picture
// library, a still from the camera, a document. The desktop ones are Qt file
// dialogs, and the camera where one exists; tests replace the whole picker
// with setInstance().
//
// Contract: GUI thread only; each completion runs at most once, later, and
// only while `context` lives; a cancelled picker never calls it.
class MediaPicker
{
public:
    using ImagesPicked = std::function<void(const QList<QImage> &images)>;
    using ImagePicked = std::function<void(const QImage &image)>;
    using DocumentPicked = std::function<void(const QUrl &url)>;

    virtual ~MediaPicker();

    // Up to `maxCount` pictures in the order chosen, each turned upright.
    virtual void pickImages(QWidget *parent, int maxCount, QObject *context, ImagesPicked completion) = 0;
    // One photo from the camera (upright); the picture file dialog where the
    // system has no camera.
    virtual void captureImage(QWidget *parent, QObject *context, ImagePicked completion) = 0;
    // Any one file.
    virtual void pickDocument(QWidget *parent, QObject *context, DocumentPicked completion) = 0;

    static MediaPicker *instance();
    // Null restores the dialogs.
    static void setInstance(std::unique_ptr<MediaPicker> picker);

    // Reads a picture turned upright by its orientation tag.
    static QImage readUpright(const QString &path);
};

} // namespace ZantoPlatform
