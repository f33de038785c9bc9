/*
 * Returns a screen's target from its declared property first, else from one process-wide resolver
 * held in a function-local static that setResolver replaces.
 */
#include "Platform/UIKit/ScreenTarget.h"

#include "Platform/UIKit/ViewController.h"

#include <QtCore/QVariant>

namespace ZantoPlatform {

namespace {
ScreenTarget::Resolver &resolver()
{
    static ScreenTarget::Resolver instance;
    return instance;
}
} // namespace

QString ScreenTarget::of(const ViewController *screen)
{
    if (!screen)
        return {};
    const QVariant declared = screen->property(propertyName);
    if (declared.isValid())
        return declared.toString();
    // A null screen, or a screen with no property while no resolver is set, yields an empty
    // string.
    return resolver() ? resolver()(screen) : QString();
}

void ScreenTarget::setResolver(Resolver next)
{
    resolver() = std::move(next);
}

} // namespace ZantoPlatform
