#pragma once

#include "Messages/Voice/AmrPlayButton.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace ZantoPlatform {
class ActivityIndicator;
class Button;
} // namespace ZantoPlatform

// A message row's voice button (a plain Button styled by
// ZantoStyleUtil::setChatPlayButtonStyle) seen as the player wants it. The
// adapter lives as a child of its button, so it goes away with it.
class AmrButtonAdapter : public QObject, public AmrPlayButton
{
    Q_OBJECT
public:
    // The voice's full length in seconds, kept apart from the title (which
    // counts down) and from the value the row may rewrite while playing.
    static constexpr const char *DurationProperty = "zantoVoiceDuration";

    // The button's adapter, made on first use; null for a null button.
    static AmrButtonAdapter *forButton(ZantoPlatform::Button *button);

    QWidget *playButtonWidget() override;
    int voiceDuration() const override;
    void setRemainingSeconds(int seconds) override;
    void setPlaying(bool playing) override;
    void setDownloading(bool downloading) override;

private:
    explicit AmrButtonAdapter(ZantoPlatform::Button *button);

    QPointer<ZantoPlatform::Button> m_button;
    QPointer<ZantoPlatform::ActivityIndicator> m_spinner;
};
