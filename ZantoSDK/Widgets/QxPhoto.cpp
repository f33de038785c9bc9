/*
 * Empties every field of a photo except firstShow.
 */
#include "Widgets/QxPhoto.h"

void QxPhoto::removeAllQxphoto()
{
    url = QUrl();
    image = QImage();
    chatSrcImageView = nullptr;
    info.clear();
}
