#pragma once

#include "Platform/UIKit/ViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>
#include <QtWidgets/QFileDialog>

class ZantoImagePickerController;

// What a screen that opens the picker implements (on a QObject). The
// delegate closes the picker, as a phone's picker delegate does.
class ZantoImagePickerDelegate
{
public:
    virtual ~ZantoImagePickerDelegate();
    // info: "originalImage" (QImage), "filePath" (text).
    virtual void imagePickerControllerDidFinishPicking(ZantoImagePickerController *picker, const QVariantMap &info) = 0;
    virtual void imagePickerControllerDidCancel(ZantoImagePickerController *picker) = 0;
};

// The image picker screen: a chooser of picture files (the desktop's photo
// library, saved album and camera roll alike), presented full screen.
class ZantoImagePickerController : public ZantoPlatform::ViewController
{
    Q_OBJECT
public:
    ZantoImagePickerController();
    ~ZantoImagePickerController() override;

    int sourceType() const { return m_sourceType; }
    void setSourceType(int sourceType) { m_sourceType = sourceType; }
    // A QObject implementing ZantoImagePickerDelegate; held weakly.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    QImage backIndicatorImage() const { return m_backIndicator; }
    void setBackIndicatorImage(const QImage &image) { m_backIndicator = image; }

    // As if the user chose `path` / cancelled (tests, and the chooser).
    void pickFile(const QString &path);
    void cancel();

    QFileDialog *fileDialog() const { return m_dialog; }

protected:
    void loadView() override;

private:
    ZantoImagePickerDelegate *delegateInterface() const;

    int m_sourceType = 0;
    QPointer<QObject> m_delegate;
    bool m_allowsEditing = false;
    QImage m_backIndicator;
    QPointer<QFileDialog> m_dialog;
};
