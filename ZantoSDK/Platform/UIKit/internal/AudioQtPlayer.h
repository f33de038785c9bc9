#pragma once

#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/AudioWavFile.h"

#include <memory>

class QAudioSink;

namespace ZantoPlatform {

class AudioRangeDevice;

// Plays through Qt Multimedia: 16-bit PCM WAV files (the component's own
// voice copies) streamed from the file straight to an audio sink. Nothing
// else is played: no file reaches a media plugin's decoders.
class AudioQtPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    AudioQtPlayer();
    ~AudioQtPlayer() override;

    bool open(const QString &path, QString *error) override;
    bool play() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double currentTime() const override;
    double duration() const override { return m_duration; }

private:
    void release();

    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<AudioRangeDevice> m_stream;
    QString m_path;
    AudioWavFile::Layout m_layout;
    double m_duration = 0;
    bool m_playing = false;
};

} // namespace ZantoPlatform
