/*
 * Keeps the process-wide registrations the session service reads: a local-notification presenter,
 * the link-tap screens and the page openers. Each setter replaces its entry whole, each getter
 * hands back what is stored, and reset() returns all three to empty.
 */
#include "Engine/ZantoSessionUiHooks.h"

#include "Engine/ZantoPageOpeners.h"

namespace {

struct Hooks
{
    ZantoSessionUiHooks::LocalNotificationPresenter presenter;
    std::shared_ptr<ZantoLinkTapScreens> linkTapScreens;
    std::shared_ptr<ZantoPageOpeners> pageOpeners;
};

Hooks &hooks()
{
    // A function-local static, built on first use: one instance for the process.
    static Hooks h;
    return h;
}

} // namespace

void ZantoSessionUiHooks::setLocalNotificationPresenter(LocalNotificationPresenter presenter)
{
    hooks().presenter = std::move(presenter);
}

bool ZantoSessionUiHooks::presentLocalNotification(const QString &title, const QString &body,
                                                   const QVariantMap &userInfo)
{
    // A copy: the presenter may replace itself.
    const LocalNotificationPresenter presenter = hooks().presenter;
    if (!presenter)
        return false;
    presenter(title, body, userInfo);
    return true;
}

void ZantoSessionUiHooks::setLinkTapScreens(std::shared_ptr<ZantoLinkTapScreens> screens)
{
    hooks().linkTapScreens = std::move(screens);
}

std::shared_ptr<ZantoLinkTapScreens> ZantoSessionUiHooks::linkTapScreens()
{
    return hooks().linkTapScreens;
}

void ZantoSessionUiHooks::setPageOpeners(std::shared_ptr<ZantoPageOpeners> openers)
{
    hooks().pageOpeners = std::move(openers);
}

std::shared_ptr<ZantoPageOpeners> ZantoSessionUiHooks::pageOpeners()
{
    return hooks().pageOpeners;
}

void ZantoSessionUiHooks::reset()
{
    // Assigning a default Hooks empties the presenter and drops this module's shared references to
    // the screens and openers.
    hooks() = Hooks();
}
