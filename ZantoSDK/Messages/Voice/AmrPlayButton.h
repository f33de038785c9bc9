#pragma once

#include <QtCore/QRect>

class QWidget;

// What the voice player needs of a message row's voice button: the voice's
// full length, the "%d''" title, the playing and resting marks, and the
// download spinner. The row's button implements it.
class AmrPlayButton
{
public:
    virtual ~AmrPlayButton() = default;

    // The widget itself, so the player notices when it goes away.
    virtual QWidget *playButtonWidget() = 0;
    // The voice's full length in whole seconds.
    virtual int voiceDuration() const = 0;
    // Shows "%d''" with `seconds`.
    virtual void setRemainingSeconds(int seconds) = 0;
    // Playing mark and animation on, or the resting mark.
    virtual void setPlaying(bool playing) = 0;
    virtual void setDownloading(bool downloading) = 0;

    // Where the spinner sits in a button `buttonWidth` wide.
    static QRect indicatorFrame(int buttonWidth)
    {
        return buttonWidth == 56 ? QRect(8, 2, 17, 17) : QRect(10, 1, 27, 27);
    }
};
