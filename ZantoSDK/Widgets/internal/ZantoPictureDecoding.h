#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

// Pictures from outside (a peer's, a web page's) decoded no larger than
// they are drawn: a JPEG is scaled while it is decoded; any other format is
// decoded whole and scaled at once, so the whole picture exists only for
// the moment of the decode, off the GUI thread. A decoded picture keeps its own size as its
// device-independent size (its pixel ratio says how much smaller it was
// decoded), so views that size and zoom by it behave as with the whole.
namespace ZantoPictureDecoding {

enum class Fit {
    Cover,  // covers the target (an aspect-filled frame)
    Inside, // fits inside the target (a viewer page)
};

// Without a target, the longest side decoded.
inline constexpr int kDefaultMaxSide = 2048;
// A decode that holds more pixels at once is refused before it starts (as
// large a picture as Qt decodes in 32 bits at all); only a JPEG decodes a
// larger picture scaled down.
inline constexpr qint64 kMaxSourcePixels = 64LL * 1024 * 1024;

// `target` in device pixels; empty for the default bound. A null image when
// the bytes hold no picture or too large a one; `error` then says why.
// decode() turns the picture as its file says only with `autoTransform`;
// decodeFile() always does.
QImage decode(const QByteArray &bytes, const QSize &target, Fit fit, QString *error = nullptr,
              bool autoTransform = false);
QImage decodeFile(const QString &path, const QSize &target, Fit fit, QString *error = nullptr);
// The whole picture, as large as it is (within kMaxSourcePixels).
QImage decodeWhole(const QByteArray &bytes, bool autoTransform, QString *error = nullptr);

} // namespace ZantoPictureDecoding
