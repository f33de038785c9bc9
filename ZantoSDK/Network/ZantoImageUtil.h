#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

// How a picture's bitmap is to be turned to stand upright (the camera's
// orientation tag).
enum class ZantoImageOrientation {
    Up,
    Down,
    Left,
    Right,
    UpMirrored,
    DownMirrored,
    LeftMirrored,
    RightMirrored,
};

// Pictures for sending and display: scaling to a width, fitting into a box
// (cropping very tall or wide pictures), JPEG with falling quality until it
// fits 400 KB, saving under the data root, upright redraw, and the large and
// middle variants of an uploaded picture's address. Class methods only; safe
// from any thread (QImage, never QPixmap), so callers may run the encoding
// off the GUI thread.
//
// Sizes are whole numbers of points; a picture's own width and height are
// its device-independent size cut to whole numbers.
class ZantoImageUtil
{
public:
    static constexpr qsizetype kMaxJpegBytes = 409600;

    // Narrower than `newWidth`: the picture itself; else redrawn at newWidth
    // by h * newWidth / w.
    static QImage compress(const QImage &image, int newWidth);
    // A new image of that size at the source's scale, the whole source drawn
    // stretched into it.
    static QImage drawInRect(const QImage &image, int width, int height);
    // Fits the picture into the box; very tall (ratio > 3) or very wide
    // (ratio < 1/3) pictures are scaled to a third of the box and cropped to
    // their top or left part.
    static QImage compress(const QImage &image, int newWidth, int newHeight);

    // The picture in the file at the stored path (relative paths lie under
    // the data root); a null image when there is none or the file is not in
    // the current user's directory.
    static QImage imageWithPath(const QString &path);
    // Encodes with compressImageQuality() and writes the data atomically to
    // the resolved path, creating its directories; nothing is written outside
    // the current user's directory. Answers the data also when the write
    // failed (the failure is logged).
    static QByteArray saveImage(const QImage &image, const QString &path);
    // JPEG at 0.7, then 0.6 ... 0.1 and finally 0 while larger than 400 KB.
    static QByteArray compressImageQuality(const QImage &image);
    // Upright copy (scale 1); an upright picture comes back as it is.
    static QImage fixImageOrientation(const QImage &image, ZantoImageOrientation orientation);

    static QString getLargeImage(const QString &url);
    static QString getMiddleImage(const QString &url);
    // The one character after the last "/" replaced by `fileName`; an
    // address without a character there comes back unchanged.
    static QString getImageUrl(const QString &url, const QString &fileName);

    // The JPEG of one quality step (0.0 ... 1.0).
    static QByteArray jpegData(const QImage &image, double quality);
};
