#pragma once

#include "Platform/UIKit/Button.h"
#include "Widgets/ZantoWebImageManager.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>

namespace ZantoPlatform {
class ImageView;
}

// Web-image loads of image views and buttons through the shared loader.
// A view keeps one load: a new load (or the view's end) cancels the one
// before, whose result is then dropped. Every image-view load goes through
// the root form; only setImageWithURL(view, url) fades a downloaded image in.
class ZantoWebImage
{
public:
    using Completion =
        std::function<void(const QImage &image, const QString &error, ZantoImageCacheType cacheType, const QUrl &url)>;

    // Fade-in on, no placeholder, default options.
    static void setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url);
    static void setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder);
    static void setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder,
                                ZantoWebImageOptions options, ZantoWebImageManager::Progress progress,
                                Completion completed);
    // The root: options 0 mean retry-failed. With `animation`, an image that
    // came from no cache fades in over 0.35 s.
    static void setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder,
                                ZantoWebImageOptions options, bool animation, ZantoWebImageManager::Progress progress,
                                Completion completed);
    // The root with the size the view draws the picture at (device pixels):
    // decoded no larger, covering it when `cover` (an aspect-filled frame),
    // else fitting inside it. An empty size: the loader's default bound.
    static void setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder,
                                ZantoWebImageOptions options, bool animation, ZantoWebImageManager::Progress progress,
                                Completion completed, const QSize &pixelSize, bool cover);

    // The button's image for `state`; with a ratio of 1 or more and an image
    // wider than `ratio` points, the image is scaled to `ratio` points wide.
    static void setImageWithURL(ZantoPlatform::Button *button, const QUrl &url, ZantoPlatform::Button::State state,
                                const QImage &placeholder, int ratio, ZantoWebImageOptions options,
                                Completion completed);
    static void setImageWithURL(ZantoPlatform::Button *button, const QUrl &url, ZantoPlatform::Button::State state,
                                int ratio, Completion completed);

    // Stops the view's load; its result is dropped.
    static void cancelCurrentImageLoad(QObject *view);
    // The image a button load with `ratio` sets (see above).
    static QImage scaledForRatio(const QImage &image, int ratio);
};
