/*
 * Loads a web image into an ImageView or a Button through the shared ZantoWebImageManager, showing
 * the placeholder first and the result when it arrives. Each view keeps its running load in a
 * LoadBinding child object. A new load on the same view therefore cancels the previous one, and
 * destroying the view cancels its load. The shorter overloads forward to the longest one for their
 * target type. Fresh downloads on image views can fade in, and button images can be rescaled to a
 * given width in points.
 */
#include "Widgets/ZantoWebImage.h"

#include "Network/ZantoHttpLogRedactor.h"
#include "Platform/PlatformLogLine.h"
#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/ImageView.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsOpacityEffect>

Q_LOGGING_CATEGORY(lcZantoWebImage, "zanto.webimage")

using namespace Qt::Literals::StringLiterals;

namespace {

// Holds a view's running load; a child of the view, so the load ends with it.
class LoadBinding : public QObject
{
public:
    // Parented to the view, so Qt destroys it with the view, and the destructor then cancels the
    // load.
    explicit LoadBinding(QObject *view)
        : QObject(view)
    {
        // The object name is the key that bindingOf looks up among the view's direct children.
        setObjectName(u"zantoWebImageLoad"_s);
    }
    ~LoadBinding() override { cancel(); }

    void cancel()
    {
        if (operation)
            operation->cancel();
        // Dropping the pointer makes a second cancel, such as the one from the destructor, do
        // nothing.
        operation.reset();
    }

    std::shared_ptr<ZantoWebImageOperation> operation;
};

LoadBinding *bindingOf(QObject *view, bool create)
{
    auto *binding = view->findChild<LoadBinding *>(u"zantoWebImageLoad"_s, Qt::FindDirectChildrenOnly);
    // A binding is created only when the lookup finds none, so a view has at most one.
    if (!binding && create)
        binding = new LoadBinding(view); // child of the view
    return binding;
}

void fadeIn(ZantoPlatform::ImageView *view)
{
    auto *effect = new QGraphicsOpacityEffect(view); // owned by the view once set
    // The view starts fully transparent and rises linearly to opaque over 350 ms.
    effect->setOpacity(0.0);
    view->setGraphicsEffect(effect);
    QPointer<QGraphicsOpacityEffect> guard(effect);
    QPointer<ZantoPlatform::ImageView> viewGuard(view);
    ZantoPlatform::animate(
        view, 350, QEasingCurve(QEasingCurve::Linear),
        [guard](double p) {
            if (guard)
                guard->setOpacity(p);
        },
        [viewGuard, guard] {
            // The effect is removed only while it is still the view's current one, so an effect
            // installed later, for instance by another fade, is left alone.
            if (viewGuard && guard && viewGuard->graphicsEffect() == guard)
                viewGuard->setGraphicsEffect(nullptr);
        });
}

} // namespace

void ZantoWebImage::cancelCurrentImageLoad(QObject *view)
{
    if (!view)
        return;
    if (LoadBinding *binding = bindingOf(view, false))
        binding->cancel();
}

void ZantoWebImage::setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url)
{
    setImageWithURL(view, url, QImage(), {}, true, {}, {});
}

void ZantoWebImage::setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder)
{
    setImageWithURL(view, url, placeholder, {}, false, {}, {});
}

void ZantoWebImage::setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder,
                                    ZantoWebImageOptions options, ZantoWebImageManager::Progress progress,
                                    Completion completed)
{
    setImageWithURL(view, url, placeholder, options, false, std::move(progress), std::move(completed));
}

void ZantoWebImage::setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder,
                                    ZantoWebImageOptions options, bool animation,
                                    ZantoWebImageManager::Progress progress, Completion completed)
{
    setImageWithURL(view, url, placeholder, options, animation, std::move(progress), std::move(completed), QSize(),
                    false);
}

void ZantoWebImage::setImageWithURL(ZantoPlatform::ImageView *view, const QUrl &url, const QImage &placeholder,
                                    ZantoWebImageOptions options, bool animation,
                                    ZantoWebImageManager::Progress progress, Completion completed,
                                    const QSize &pixelSize, bool cover)
{
    if (!view)
        return;
    // The old load is cancelled before the placeholder is set, so a late result for the old URL
    // cannot replace it.
    cancelCurrentImageLoad(view);
    view->setImage(placeholder);
    // An empty URL stops after the placeholder, which in the overloads without one is a null
    // image.
    if (url.isEmpty() || url.toString().isEmpty())
        return;
    // No options at all means RetryFailed.
    if (options == ZantoWebImageOptions())
        options = ZantoWebImageOption::RetryFailed;
    QPointer<ZantoPlatform::ImageView> guard(view);
    auto operation = ZantoWebImageManager::sharedManager()->downloadImage(
        url, pixelSize, cover, options, std::move(progress),
        [guard, animation, completed](const QImage &image, const QString &error, ZantoImageCacheType cacheType,
                                      bool finished, const QUrl &imageUrl) {
            // Logged before the guard check, so a failure is recorded even when the view is
            // already gone.
            if (image.isNull())
                ZCLOG_WARN(lcZantoWebImage) << "image view got no image, URL:"
                                            << ZantoHttpLogRedactor::redactText(imageUrl.toDisplayString());
            if (!guard)
                return;
            if (!image.isNull()) {
                guard->setImage(image);
                guard->update();
                // Only a result that came from no cache fades in; a cached image appears at once.
                if (animation && cacheType == ZantoImageCacheType::None)
                    fadeIn(guard);
            }
            // The callback may run with finished unset, but the caller's completion runs only when
            // finished is set.
            if (completed && finished)
                completed(image, error, cacheType, imageUrl);
        });
    if (operation)
        bindingOf(view, true)->operation = operation;
}

QImage ZantoWebImage::scaledForRatio(const QImage &image, int ratio)
{
    if (image.isNull() || ratio < 1)
        return image;
    const double pointsWide = image.deviceIndependentSize().width();
    // Example: an image 300 points wide with ratio 100 gives 3, so the device pixel ratio triples
    // and the image shows 100 points wide. An image already at or below ratio points is returned
    // unchanged, never enlarged.
    const double quotient = pointsWide / double(ratio);
    if (quotient <= 1.0)
        return image;
    // Same pixels, a larger scale factor: `ratio` points wide on screen.
    QImage copy = image;
    copy.setDevicePixelRatio(image.devicePixelRatio() * quotient);
    return copy;
}

void ZantoWebImage::setImageWithURL(ZantoPlatform::Button *button, const QUrl &url, ZantoPlatform::Button::State state,
                                    const QImage &placeholder, int ratio, ZantoWebImageOptions options,
                                    Completion completed)
{
    if (!button)
        return;
    cancelCurrentImageLoad(button);
    button->setImage(placeholder, state);
    if (url.isEmpty())
        return;
    QPointer<ZantoPlatform::Button> guard(button);
    // Unlike the image view path, options are passed as given, with no RetryFailed default and no
    // progress callback.
    auto operation = ZantoWebImageManager::sharedManager()->downloadImage(
        url, options, {},
        [guard, state, ratio, completed](const QImage &image, const QString &error, ZantoImageCacheType cacheType,
                                         bool finished, const QUrl &imageUrl) {
            if (image.isNull())
                ZCLOG_WARN(lcZantoWebImage) << "button got no image, URL:"
                                            << ZantoHttpLogRedactor::redactText(imageUrl.toDisplayString());
            if (!guard)
                return;
            if (!image.isNull())
                guard->setImage(scaledForRatio(image, ratio), state);
            if (completed && finished)
                completed(image, error, cacheType, imageUrl);
        });
    if (operation)
        bindingOf(button, true)->operation = operation;
}

void ZantoWebImage::setImageWithURL(ZantoPlatform::Button *button, const QUrl &url, ZantoPlatform::Button::State state,
                                    int ratio, Completion completed)
{
    setImageWithURL(button, url, state, QImage(), ratio, {}, std::move(completed));
}
