// The three widget helpers the rich-text sources call, without the rest of
// the widget layer (which reaches the engine and the store).

#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/BundleImage.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

QColor zantoWidgetColorWithString(const QString &text)
{
    return zanto_colorWithString(text);
}

QImage zantoWidgetBundleImage(const QString &name)
{
    return ZantoPlatform::BundleImage::named(name);
}

void zantoWidgetPostNotification(const QString &name, const QVariant &object)
{
    ZantoPlatform::NotificationCenter::defaultCenter().post(name, object);
}
