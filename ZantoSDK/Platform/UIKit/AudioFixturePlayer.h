#pragma once

#include "Platform/UIKit/AudioPlayer.h"

#include <QtCore/QStringList>

namespace ZantoPlatform {

// A player that plays nothing audible and is driven step by step:
// advance(ms) moves the play position and finishes at the file's end. Reads
// the length of WAV files; other files last `fallbackDuration` seconds.
class AudioFixturePlayer : public AudioPlayer
{
    Q_OBJECT
public:
    AudioFixturePlayer();
    ~AudioFixturePlayer() override;

    bool open(const QString &path, QString *error) override;
    bool play() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double currentTime() const override { return m_position; }
    double duration() const override { return m_duration; }

    void advance(int ms);
    void interrupt();
    void setFailOpen(bool fail) { m_failOpen = fail; }
    // As a machine without sound output: open() fails for that reason.
    void setNoOutput(bool none) { m_noOutput = none; }
    // The sound output fails while playing.
    void failOutput();
    void setFallbackDuration(double seconds) { m_fallbackDuration = seconds; }
    QString path() const { return m_path; }

    // Every path opened by any fixture player, oldest first (tests).
    static QStringList &openedPaths();

private:
    QString m_path;
    double m_duration = 0;
    double m_position = 0;
    double m_fallbackDuration = 1;
    bool m_playing = false;
    bool m_failOpen = false;
    bool m_noOutput = false;
};

} // namespace ZantoPlatform
