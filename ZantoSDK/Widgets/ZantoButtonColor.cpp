/*
 * Sets a solid colour for one button state through a one-colour background image; a null button is
 * ignored.
 */
#include "Widgets/ZantoButtonColor.h"

#include "Widgets/ZantoColorRGB.h"

void zanto_setBackgroundColor(ZantoPlatform::Button *button, const QColor &color, ZantoPlatform::Button::State state)
{
    if (!button)
        return;
    button->setBackgroundImage(zanto_imageWithColor(color), state);
}
