/*
 * Keeps the single registered router in a function-local shared pointer; shared() returns its raw
 * pointer, which is null until setShared is called.
 */
#include "Widgets/ZantoScreenRoutes.h"

namespace {

std::shared_ptr<ZantoScreenRoutes> &registered()
{
    static std::shared_ptr<ZantoScreenRoutes> routes;
    return routes;
}

} // namespace

void ZantoScreenRoutes::setShared(std::shared_ptr<ZantoScreenRoutes> routes)
{
    // Passing nullptr clears the registration, after which shared() returns null.
    registered() = std::move(routes);
}

ZantoScreenRoutes *ZantoScreenRoutes::shared()
{
    // Returns a raw pointer; it stays valid only while the registered router is not replaced.
    return registered().get();
}
