#pragma once

namespace ZantoPlatform {
class Button;
}

// A per-button tap throttle: with an interval above 0, a tap that passes
// makes the button unavailable for that many seconds and taps meanwhile are
// dropped. It applies only to the component's own buttons that are given an
// interval (the bar buttons use 1.0 s), never to other buttons. All actions
// of one tap pass or drop together.
double zanto_eventInterval(const ZantoPlatform::Button *button);
void zanto_setEventInterval(ZantoPlatform::Button *button, double seconds);
bool zanto_eventUnavailable(const ZantoPlatform::Button *button);
void zanto_setEventUnavailable(ZantoPlatform::Button *button, bool unavailable);
// Makes the button available again.
void zanto_resetState(ZantoPlatform::Button *button);
