/*
 * Records the default microphone into a WAV file. record opens the device and the writer. Each
 * readyRead sends the bytes through the downmixer into the writer and the meter buffer. finish
 * stops the source and completes the file, either on stop or once the length cap is reached.
 */
#include "Platform/UIKit/internal/AudioQtCapture.h"

#include "Platform/PlatformLog.h"

#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

AudioQtCapture::AudioQtCapture() = default;

AudioQtCapture::~AudioQtCapture()
{
    if (m_source)
        m_source->stop();
}

bool AudioQtCapture::isInputAvailable() const
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

bool AudioQtCapture::record(const QString &wavPath, int maxDurationMs, QString *error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        if (error)
            *error = u"no audio input device"_s;
        return false;
    }
    QAudioFormat wanted;
    wanted.setSampleRate(AudioWavFile::VoiceSampleRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    // Voice format is used when the device accepts it; otherwise the device's preferred format is
    // used and the downmixer converts it.
    QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    if (m_forcedFormat.isValid())
        format = m_forcedFormat;
    // A fresh downmixer, so no partial frame or average carries over from an earlier recording.
    m_downmixer = AudioDownmixer(format);
    if (!m_writer.open(wavPath, AudioWavFile::VoiceSampleRate, error))
        return false;
    m_source = std::make_unique<QAudioSource>(device, format);
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        if (error)
            *error = u"audio input failed to open (error %1)"_s.arg(int(m_source->error()));
        m_source.reset();
        m_writer.finish();
        return false;
    }
    connect(m_input, &QIODevice::readyRead, this, &AudioQtCapture::onReadyRead);
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        // Only a stop with an error during recording is reported. finish clears m_recording before
        // it stops the source, so its own stop raises nothing.
        if (state == QAudio::StoppedState && m_recording && m_source && m_source->error() != QAudio::NoError) {
            Q_EMIT errorOccurred(u"audio input stopped (error %1)"_s.arg(int(m_source->error())));
        }
    });
    // For example, 3000 ms at 8000 Hz caps the file at 24000 samples; a value of 0 or less leaves
    // it uncapped.
    m_maxSamples = qsizetype(maxDurationMs) * AudioWavFile::VoiceSampleRate / 1000;
    m_sinceMeter.clear();
    m_recording = true;
    return true;
}

void AudioQtCapture::onReadyRead()
{
    if (!m_recording || !m_input)
        return;
    appendConverted(m_input->readAll());
    // The cap is checked after each buffer. appendConverted has already trimmed the last buffer,
    // so the file holds exactly the cap.
    if (m_maxSamples > 0 && m_writer.sampleCount() >= m_maxSamples)
        finish(true);
}

void AudioQtCapture::appendConverted(const QByteArray &bytes)
{
    QVector<qint16> out = m_downmixer.convert(bytes);
    if (m_maxSamples > 0)
        out.resize(std::min<qsizetype>(out.size(), m_maxSamples - m_writer.sampleCount()));
    m_writer.append(out.constData(), out.size());
    m_sinceMeter.append(out);
}

double AudioQtCapture::averagePower()
{
    const double power = powerOf(m_sinceMeter.constData(), m_sinceMeter.size());
    // Clearing the buffer makes each call measure only the samples since the previous call.
    m_sinceMeter.clear();
    return power;
}

void AudioQtCapture::stop()
{
    if (!m_recording)
        return;
    // Drains whatever the device still holds before the file is completed.
    if (m_input)
        appendConverted(m_input->readAll());
    finish(true);
}

void AudioQtCapture::finish(bool successfully)
{
    m_recording = false;
    if (m_source) {
        m_source->stop();
        // The source is released and deleted later instead of destroyed here, because finish can
        // run inside onReadyRead, a slot called from the source's own device.
        m_source.release()->deleteLater();
    }
    const bool complete = m_writer.finish();
    // Reports success only when the writer also completed the file.
    Q_EMIT finished(successfully && complete);
}

} // namespace ZantoPlatform
