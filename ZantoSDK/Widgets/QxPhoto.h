#pragma once

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

// One picture of the full-screen image viewer. The caller sets the fields;
// the viewer and its pages update `image` and `firstShow`. A URL with a host
// is loaded from the web; one without is a local file (its path).
struct QxPhoto
{
    QUrl url;
    // The full picture once loaded; dropped again for pictures two or more
    // pages away.
    QImage image;
    // The thumbnail the picture was opened from: the opening and closing
    // animations run from and to it. May be null.
    QPointer<QWidget> chatSrcImageView;
    // Caller data ("smallPicUrl", "picsTip"); the viewer does not read it.
    QVariantMap info;
    // Set on the photo shown first; its page runs the opening animation.
    bool firstShow = false;

    void removeAllQxphoto();
};

using QxPhotoList = QList<std::shared_ptr<QxPhoto>>;
