#include "Platform/UIKit/internal/AudioQtCapture.h"

#include "Platform/PlatformLog.h"

#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>

#include <algorithm>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

double sampleAt(const char *frame, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return (quint8(*frame) - 128) / 128.0;
    case QAudioFormat::Int16:
        return *reinterpret_cast<const qint16 *>(frame) / 32768.0;
    case QAudioFormat::Int32:
        return *reinterpret_cast<const qint32 *>(frame) / 2147483648.0;
    case QAudioFormat::Float:
        return *reinterpret_cast<const float *>(frame);
    default:
        return 0;
    }
}

} // namespace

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
    m_format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    if (!m_writer.open(wavPath, AudioWavFile::VoiceSampleRate, error))
        return false;
    m_source = std::make_unique<QAudioSource>(device, m_format);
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
        if (state == QAudio::StoppedState && m_recording && m_source && m_source->error() != QAudio::NoError) {
            Q_EMIT errorOccurred(u"audio input stopped (error %1)"_s.arg(int(m_source->error())));
        }
    });
    m_maxSamples = qsizetype(maxDurationMs) * AudioWavFile::VoiceSampleRate / 1000;
    m_resamplePos = 0;
    m_sinceMeter.clear();
    m_recording = true;
    return true;
}

void AudioQtCapture::onReadyRead()
{
    if (!m_recording || !m_input)
        return;
    appendConverted(m_input->readAll());
    if (m_maxSamples > 0 && m_writer.sampleCount() >= m_maxSamples)
        finish(true);
}

void AudioQtCapture::appendConverted(const QByteArray &bytes)
{
    QVector<qint16> out;
    if (m_format.sampleFormat() == QAudioFormat::Int16 && m_format.channelCount() == 1
        && m_format.sampleRate() == AudioWavFile::VoiceSampleRate) {
        out.resize(bytes.size() / 2);
        memcpy(out.data(), bytes.constData(), size_t(out.size()) * 2);
    } else {
        // Channel 0, averaged over each output period (a box filter is
        // enough for speech into an 8 kHz codec).
        const int frameBytes = m_format.bytesPerFrame();
        const double step = double(m_format.sampleRate()) / AudioWavFile::VoiceSampleRate;
        const qsizetype frames = frameBytes > 0 ? bytes.size() / frameBytes : 0;
        double acc = 0;
        int n = 0;
        for (qsizetype i = 0; i < frames; ++i) {
            acc += sampleAt(bytes.constData() + i * frameBytes, m_format.sampleFormat());
            ++n;
            m_resamplePos += 1;
            if (m_resamplePos >= step) {
                m_resamplePos -= step;
                out.append(qint16(std::clamp(acc / n, -1.0, 32767.0 / 32768.0) * 32768.0));
                acc = 0;
                n = 0;
            }
        }
    }
    if (m_maxSamples > 0)
        out.resize(std::min<qsizetype>(out.size(), m_maxSamples - m_writer.sampleCount()));
    m_writer.append(out.constData(), out.size());
    m_sinceMeter.append(out);
}

double AudioQtCapture::averagePower()
{
    const double power = powerOf(m_sinceMeter.constData(), m_sinceMeter.size());
    m_sinceMeter.clear();
    return power;
}

void AudioQtCapture::stop()
{
    if (!m_recording)
        return;
    if (m_input)
        appendConverted(m_input->readAll());
    finish(true);
}

void AudioQtCapture::finish(bool successfully)
{
    m_recording = false;
    if (m_source) {
        m_source->stop();
        m_source.release()->deleteLater();
    }
    const bool complete = m_writer.finish();
    Q_EMIT finished(successfully && complete);
}

} // namespace ZantoPlatform
