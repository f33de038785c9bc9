#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

// Colours and images from colour texts ("#" and six hexadecimal digits,
// such as "#333333"). Any other text gives white; texts joined by "|" give
// gradient images. An alpha of -1 means "not given" and counts as 1.
// Results are cached for the life of the process: GUI thread only.

// Never invalid. White (not cached) for anything but "#" + 6 characters;
// the hexadecimal digits are read up to the first other character.
QColor zanto_colorWithString(const QString &text, double alpha = -1);

QImage zanto_imageWithString(const QString &text);
QImage zanto_imageWithString(const QString &text, double alpha);
QImage zanto_imageWithString(const QString &text, const QSizeF &size);
QImage zanto_imageWithString(const QString &text, double alpha, const QSizeF &size);
QImage zanto_imageWithColor(const QColor &color);
QImage zanto_imageWithColor(const QColor &color, const QSizeF &size);
// The root of the image calls: `text` (may be null) or `color` (may be
// invalid). Cached when a text is given and the size is zero. A "#" text of
// another length than 7 is a gradient; otherwise a solid image, 1 x 1 for
// a zero size.
QImage zanto_imageWithColor(const QString &text, double alpha, const QColor &color, const QSizeF &size);

// A new image of `size` filled with `color`.
QImage drawzanto_imageWithColor(const QColor &color, const QSizeF &size);
// A gradient of the "|"-separated colour texts at evenly spaced stops, left
// to right, or top to bottom with the prefix "#1" directly followed by "#"
// (as in "#1#01D2FF|#109DFF"). Null with fewer than two parts.
QImage drawzanto_imageWithString(const QString &text, const QSizeF &size);

// Cache sizes and reset, for tests.
int zanto_colorCacheCount();
int zanto_imageCacheCount();
void zanto_clearColorCaches();
