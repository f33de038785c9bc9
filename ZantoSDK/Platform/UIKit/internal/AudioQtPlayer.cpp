/*
 * Plays 16-bit PCM WAV files on the default output. open checks the device and the file, then
 * builds a sink in the file's own format. play streams the data chunk through a fresh
 * AudioRangeDevice. The sink's state changes become finished or interrupted, and failures are
 * recorded through setFailure as well as in the error text.
 */
#include "Platform/UIKit/internal/AudioQtPlayer.h"

#include "Platform/UIKit/AudioWavFile.h"
#include "Platform/UIKit/internal/AudioRangeDevice.h"
#include "Platform/internal/AudioSinkRetirement.h"

#include <QtCore/QFile>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

AudioQtPlayer::AudioQtPlayer() = default;

AudioQtPlayer::~AudioQtPlayer()
{
    release();
}

void AudioQtPlayer::release()
{
    retireAudioSink(m_sink.release());
    m_stream.reset();
    m_playing = false;
}

bool AudioQtPlayer::open(const QString &path, QString *error)
{
    // Reopening first drops the previous sink and stream, and clears any earlier failure.
    release();
    setFailure(Failure::None);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || QMediaDevices::audioOutputs().isEmpty()) {
        setFailure(Failure::NoOutput);
        if (error)
            *error = u"no audio output device"_s;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setFailure(Failure::Unplayable);
        if (error)
            *error = file.errorString();
        return false;
    }
    // Only 16-bit PCM WAV, through our own reader: no file reaches a media
    // backend's decoders. Only the chunk layout is read here; the samples
    // are read as they play.
    const auto layout = AudioWavFile::readLayout(file, error);
    if (!layout) {
        setFailure(Failure::Unplayable);
        return false;
    }
    m_path = path;
    m_layout = *layout;
    // Divides the bytes by two per sample, then by channels, then by rate: 16000 bytes of mono
    // 8000 Hz audio is 1.0 s.
    m_duration = double(m_layout.dataBytes) / 2 / m_layout.channels / m_layout.sampleRate;
    QAudioFormat format;
    format.setSampleRate(m_layout.sampleRate);
    format.setChannelCount(m_layout.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    // The file is not converted, so a device that refuses its rate or channel count cannot play
    // it.
    if (!device.isFormatSupported(format)) {
        setFailure(Failure::Unplayable);
        if (error)
            *error = u"audio output does not take %1 Hz x %2"_s.arg(m_layout.sampleRate).arg(m_layout.channels);
        return false;
    }
    m_sink = std::make_unique<QAudioSink>(device, format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // stop clears m_playing before it stops the sink, so the StoppedState that follows is
        // ignored instead of being reported as an interruption.
        if (!m_playing || !m_sink)
            return;
        // An idle state on its own can mean a starved device; only idle with the stream at its end
        // counts as finished.
        if (state == QAudio::IdleState && m_stream && m_stream->atEnd()) {
            // Not stopped here: the device still plays what it holds.
            m_playing = false;
            Q_EMIT finished(true);
        } else if (state == QAudio::SuspendedState
                   || (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError)) {
            // A suspension without an error is still reported as an interruption, but leaves the
            // failure unset.
            if (m_sink->error() != QAudio::NoError)
                setFailure(Failure::NoOutput);
            Q_EMIT interrupted();
        }
    });
    return true;
}

bool AudioQtPlayer::play()
{
    if (m_sink) {
        // WAV samples are little-endian, as this machine's.
        m_sink->stop();
        // A new stream is made each time, so every play starts from the first sample of the data
        // chunk.
        m_stream = std::make_unique<AudioRangeDevice>(m_path, m_layout.dataOffset, m_layout.dataBytes);
        if (!m_stream->open(QIODevice::ReadOnly))
            return false;
        m_sink->start(m_stream.get());
        m_playing = m_sink->error() == QAudio::NoError;
        if (!m_playing)
            setFailure(Failure::NoOutput); // the device would not open
        return m_playing;
    }
    return false;
}

void AudioQtPlayer::stop()
{
    m_playing = false;
    if (m_sink)
        m_sink->stop();
}

double AudioQtPlayer::currentTime() const
{
    // processedUSecs counts microseconds played, so 1500000 gives 1.5 s. With no sink the time is
    // 0.
    return m_sink ? m_sink->processedUSecs() / 1e6 : 0;
}

} // namespace ZantoPlatform
