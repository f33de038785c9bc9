#pragma once

#include "Platform/UIKit/Button.h"

#include <QtGui/QColor>

// The button's background image for `state` becomes the 1 x 1 image of
// `color`, stretched over the button.
void zanto_setBackgroundColor(ZantoPlatform::Button *button, const QColor &color,
                              ZantoPlatform::Button::State state = ZantoPlatform::Button::Normal);
