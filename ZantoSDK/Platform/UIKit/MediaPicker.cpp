/*
 * Keeps the process-wide picker and creates the dialog-based one on first use. setInstance
 * destroys the current one, and a null replacement makes the next instance() call create dialogs
 * again.
 */
#include "Platform/UIKit/MediaPicker.h"

#include "Platform/UIKit/internal/MediaDialogPicker.h"

#include <QtGui/QImageReader>

namespace ZantoPlatform {

namespace {

std::unique_ptr<MediaPicker> &slot()
{
    static std::unique_ptr<MediaPicker> picker;
    return picker;
}

} // namespace

MediaPicker::~MediaPicker() = default;

MediaPicker *MediaPicker::instance()
{
    auto &picker = slot();
    if (!picker)
        picker = std::make_unique<MediaDialogPicker>();
    return picker.get();
}

void MediaPicker::setInstance(std::unique_ptr<MediaPicker> picker)
{
    slot() = std::move(picker);
}

QImage MediaPicker::readUpright(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace ZantoPlatform
