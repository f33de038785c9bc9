/*
 * Throttles taps by keeping two dynamic properties on the button itself: the interval in seconds
 * and an unavailable flag. Setting an interval installs an action filter that runs passTap on each
 * tap. A tap that passes sets the flag and starts a single-shot timer owned by the button, and the
 * timer clears the flag through zanto_resetState once the interval is over.
 */
#include "Widgets/ZantoButtonEventInterval.h"

#include "Platform/UIKit/Button.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

namespace {
const char *const kInterval = "zanto_eventInterval";
const char *const kUnavailable = "zanto_eventUnavailable";

bool passTap(ZantoPlatform::Button *button)
{
    const double interval = zanto_eventInterval(button);
    // The interval is read afresh on each tap, so after setting it back to 0 the filter stays
    // installed but lets every tap through.
    if (interval <= 0)
        return true;
    if (zanto_eventUnavailable(button))
        return false;
    zanto_setEventUnavailable(button, true);
    // The timer's context is the button, so it is dropped if the button goes first. An interval of
    // 0.25 s becomes 250 ms; fractions of a millisecond are truncated, so 0.0004 s fires after 0
    // ms.
    QTimer::singleShot(std::max(0, int(interval * 1000)), button, [button] { zanto_resetState(button); });
    return true;
}
} // namespace

double zanto_eventInterval(const ZantoPlatform::Button *button)
{
    return button ? button->property(kInterval).toDouble() : 0;
}

void zanto_setEventInterval(ZantoPlatform::Button *button, double seconds)
{
    if (!button)
        return;
    button->setProperty(kInterval, seconds);
    button->setActionFilter([button] { return passTap(button); });
}

bool zanto_eventUnavailable(const ZantoPlatform::Button *button)
{
    return button && button->property(kUnavailable).toBool();
}

void zanto_setEventUnavailable(ZantoPlatform::Button *button, bool unavailable)
{
    if (button)
        button->setProperty(kUnavailable, unavailable);
}

void zanto_resetState(ZantoPlatform::Button *button)
{
    zanto_setEventUnavailable(button, false);
}
