#pragma once

#include <QtGui/QImage>

// The picture in colour up to a fraction `percentage` (0..1) and gray (or
// transparent) beyond it: from the bottom up when `vertical`, else from the
// left. Same pixel size and scale as the source; null for a null source.
// A changed pixel's gray level is 0.3 B + 0.59 G + 0.11 R of its
// premultiplied components, truncated.
QImage partialImageWithPercentage(const QImage &image, float percentage, bool vertical, bool grayscaleRest);
