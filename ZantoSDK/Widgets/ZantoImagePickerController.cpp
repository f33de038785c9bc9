/*
 * Provides a picture-choosing screen built around an embedded file dialog. loadView places the
 * dialog in the screen's view and routes a chosen file to pickFile and a cancel to cancel. Both of
 * those look up the delegate. If there is one, they hand it the decoded picture or the
 * cancellation. If there is none, they dismiss the screen themselves.
 */
#include "Widgets/ZantoImagePickerController.h"

#include "Core/ZantoLog.h"
#include "Platform/UIKit/FileChooser.h"

#include <QtGui/QImageReader>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

ZantoImagePickerDelegate::~ZantoImagePickerDelegate() = default;

ZantoImagePickerController::ZantoImagePickerController() = default;

ZantoImagePickerController::~ZantoImagePickerController() = default;

void ZantoImagePickerController::loadView()
{
    auto *view = new QWidget; // adopted by setView
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog is a child of the screen's view, so it goes away with the view. The Qt::Widget
    // flag embeds it as a plain widget instead of a separate window.
    auto *dialog = new QFileDialog(view);
    dialog->setWindowFlags(Qt::Widget);
    // Laid out in this screen: only its folder and the folder it remembers.
    ZantoPlatform::FileChooser::prepare(dialog, ZantoPlatform::FileChooser::Kind::Pictures, nullptr);
    dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    layout->addWidget(dialog);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { pickFile(path); });
    connect(dialog, &QFileDialog::rejected, this, [this] { cancel(); });
    m_dialog = dialog;
    setView(view);
}

ZantoImagePickerDelegate *ZantoImagePickerController::delegateInterface() const
{
    // This is null when no delegate is set, when the weakly held delegate has been destroyed, or
    // when the object does not implement the interface.
    return dynamic_cast<ZantoImagePickerDelegate *>(m_delegate.data());
}

void ZantoImagePickerController::pickFile(const QString &path)
{
    QImageReader reader(path);
    // Auto-transform applies the file's stored orientation, so the picture handed on is upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // A file that does not decode is only logged. The delegate is not told and the screen stays
    // open.
    if (image.isNull()) {
        ZLOG_WARN(u"not a picture: "_s + path + u" ("_s + reader.errorString() + u')');
        return;
    }
    QVariantMap info;
    info.insert(u"originalImage"_s, image);
    info.insert(u"filePath"_s, path);
    if (ZantoImagePickerDelegate *delegate = delegateInterface())
        delegate->imagePickerControllerDidFinishPicking(this, info);
    else
        dismissViewController(true);
}

void ZantoImagePickerController::cancel()
{
    if (ZantoImagePickerDelegate *delegate = delegateInterface())
        delegate->imagePickerControllerDidCancel(this);
    else
        dismissViewController(true);
}
