#pragma once

#include "Platform/UIKit/MediaPicker.h"

namespace ZantoPlatform {

// The desktop pickers: file dialogs, and a small capture dialog on the
// first camera when the system has one.
class MediaDialogPicker : public MediaPicker
{
public:
    void pickImages(QWidget *parent, int maxCount, QObject *context, ImagesPicked completion) override;
    void captureImage(QWidget *parent, QObject *context, ImagePicked completion) override;
    void pickDocument(QWidget *parent, QObject *context, DocumentPicked completion) override;
};

} // namespace ZantoPlatform
