#pragma once

#include <QtCore/QString>

#include <functional>

namespace ZantoPlatform {

class ViewController;

// What a screen shows beyond its class (a conversation, a page's address):
// two screens of the same class and the same non-empty target are the same
// screen to a navigation controller. A screen's "screenTarget" property (a
// host sets it) wins; else the resolver the component registers answers for
// its own screens.
class ScreenTarget
{
public:
    using Resolver = std::function<QString(const ViewController *screen)>;

    static constexpr const char *propertyName = "screenTarget";

    static QString of(const ViewController *screen);
    static void setResolver(Resolver next);
};

} // namespace ZantoPlatform
