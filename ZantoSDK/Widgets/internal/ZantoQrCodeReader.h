#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

// The text of the first QR code found in a picture; null when there is none
// (or the picture is null).
QString zantoReadQrCode(const QImage &image);
