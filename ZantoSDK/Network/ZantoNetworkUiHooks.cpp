/*
 * Keeps one process-wide set of UI callbacks in a function-local static. The setters store
 * handlers, and each forwarding call invokes its handler only when one is set, so with nothing
 * registered every call does nothing and returns.
 */
#include "Network/ZantoNetworkUiHooks.h"

namespace {

struct Hooks
{
    ZantoNetworkUiHooks::Toast toast;
    ZantoNetworkUiHooks::Overlay show;
    ZantoNetworkUiHooks::Overlay hide;
    ZantoNetworkUiHooks::RoleNames roleNames;
};

// GUI thread only, like every caller.
Hooks &hooks()
{
    static Hooks h;
    return h;
}

} // namespace

void ZantoNetworkUiHooks::setToastHandler(Toast handler)
{
    hooks().toast = std::move(handler);
}

void ZantoNetworkUiHooks::setLoadingHandlers(Overlay show, Overlay hide)
{
    hooks().show = std::move(show);
    hooks().hide = std::move(hide);
}

void ZantoNetworkUiHooks::setGroupRoleNamesHandler(RoleNames handler)
{
    hooks().roleNames = std::move(handler);
}

void ZantoNetworkUiHooks::toast(const QString &text)
{
    if (hooks().toast)
        hooks().toast(text);
}

void ZantoNetworkUiHooks::showLoading()
{
    if (hooks().show)
        hooks().show();
}

void ZantoNetworkUiHooks::hideLoading()
{
    if (hooks().hide)
        hooks().hide();
}

void ZantoNetworkUiHooks::addGroupRoleNames(const QVariantMap &roleIdToName)
{
    if (hooks().roleNames)
        hooks().roleNames(roleIdToName);
}

void ZantoNetworkUiHooks::reset()
{
    // Assigning a default Hooks clears all four handlers at once, including both overlay handlers.
    hooks() = Hooks();
}
