/*
 * Looks up an image by name through the platform's bundle images and logs a warning when none is
 * found.
 */
#include "Widgets/ZantoImageBundle.h"

#include "Core/ZantoLog.h"
#include "Platform/UIKit/BundleImage.h"

QImage zanto_imageNamedBundle(const QString &name)
{
    const QImage image = ZantoPlatform::BundleImage::named(name);
    if (image.isNull())
        ZLOG_WARN(QStringLiteral("zanto_imageNamedBundle: no image named \"%1\"").arg(name));
    return image;
}
