/*
 * Offers images, a camera photo or a document through Qt dialogs that open without blocking. Each
 * result reaches a completion callback later, and the callback is skipped once the context object
 * has been destroyed. With no camera, capturing falls back to choosing one picture file.
 */
#include "Platform/UIKit/internal/MediaDialogPicker.h"

#include "Platform/PlatformLog.h"
#include "Platform/UIKit/FileChooser.h"
#include "Platform/UIKit/UserWindows.h"

#include <QtCore/QPointer>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QImageCapture>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimediaWidgets/QVideoWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

QFileDialog *makeDialog(QWidget *parent, QFileDialog::FileMode mode, FileChooser::Kind kind)
{
    auto *dialog = new QFileDialog(parent); // deletes itself when closed
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(mode);
    FileChooser::prepare(dialog, kind, parent ? parent->window() : nullptr);
    return dialog;
}

} // namespace

void MediaDialogPicker::pickImages(QWidget *parent, int maxCount, QObject *context, ImagesPicked completion)
{
    QFileDialog *dialog = makeDialog(parent, QFileDialog::ExistingFiles, FileChooser::Kind::Pictures);
    // The QPointer becomes null when the context is destroyed, so a late selection never calls
    // into a destroyed receiver.
    QPointer<QObject> guard(context);
    // The dialog is the connection's context, so the connection ends when the dialog deletes
    // itself.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [guard, maxCount, completion](const QStringList &files) {
                         if (!guard || !completion)
                             return;
                         // A file dialog cannot cap the count: the first ones are taken.
                         QList<QImage> images;
                         for (const QString &file : files) {
                             // The cap counts only images actually read. A file that reads as null
                             // is skipped without using up a place, and a maxCount of 0 or less
                             // yields nothing.
                             if (images.size() >= maxCount)
                                 break;
                             const QImage image = readUpright(file);
                             if (!image.isNull())
                                 images.append(image);
                         }
                         // An empty result calls no completion.
                         if (!images.isEmpty())
                             completion(images);
                     });
    dialog->open();
}

void MediaDialogPicker::captureImage(QWidget *parent, QObject *context, ImagePicked completion)
{
    QPointer<QObject> guard(context);
    // With no video input, one picture file is chosen instead, and it goes to the same completion.
    if (QMediaDevices::videoInputs().isEmpty()) {
        QFileDialog *dialog = makeDialog(parent, QFileDialog::ExistingFile, FileChooser::Kind::Pictures);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [guard, completion](const QString &file) {
            const QImage image = readUpright(file);
            // A null image, such as from an unreadable file, is dropped without notice.
            if (guard && completion && !image.isNull())
                completion(image);
        });
        dialog->open();
        return;
    }
    auto *dialog = new QDialog(parent); // deletes itself when closed
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *video = new QVideoWidget(dialog);
    auto *shoot = new QPushButton(u"拍照"_s, dialog);
    layout->addWidget(video, 1);
    layout->addWidget(shoot);
    // The session, camera and capture are parented to the dialog, so they are deleted when it
    // closes.
    auto *session = new QMediaCaptureSession(dialog);
    auto *camera = new QCamera(QMediaDevices::defaultVideoInput(), dialog);
    auto *capture = new QImageCapture(dialog);
    session->setCamera(camera);
    session->setImageCapture(capture);
    session->setVideoOutput(video);
    QObject::connect(shoot, &QPushButton::clicked, capture, [capture] { capture->capture(); });
    QObject::connect(capture, &QImageCapture::imageCaptured, dialog,
                     [dialog, guard, completion](int, const QImage &image) {
                         if (guard && completion && !image.isNull())
                             completion(image);
                         // The dialog closes after the first captured image, whether or not that
                         // image was delivered.
                         dialog->close();
                     });
    QObject::connect(camera, &QCamera::errorOccurred, dialog, [dialog](QCamera::Error, const QString &text) {
        ZPLOG_WARN(u"camera error: "_s + text);
        // A camera error is logged and closes the dialog without calling the completion.
        dialog->close();
    });
    camera->start();
    dialog->resize(480, 640);
    UserWindows::track(dialog);
    // open shows the dialog window-modal and returns at once. The camera was started before this.
    dialog->open();
}

void MediaDialogPicker::pickDocument(QWidget *parent, QObject *context, DocumentPicked completion)
{
    QFileDialog *dialog = makeDialog(parent, QFileDialog::ExistingFile, FileChooser::Kind::Files);
    QPointer<QObject> guard(context);
    // Qt's own dialog reports local files only (urlSelected comes from the
    // native ones alone).
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [guard, completion](const QString &file) {
        // An empty selection is ignored; the path is handed on as a local file URL.
        if (guard && completion && !file.isEmpty())
            completion(QUrl::fromLocalFile(file));
    });
    dialog->open();
}

} // namespace ZantoPlatform
