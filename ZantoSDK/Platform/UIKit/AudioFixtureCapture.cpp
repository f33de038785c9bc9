/*
 * Plays the part of a microphone. record() opens a WAV writer, and each advance() writes the next
 * slice of the fixture, padded with zeros. The recording ends with finished() from stop() or at
 * the limit, or with errorOccurred() from failNow().
 */
#include "Platform/UIKit/AudioFixtureCapture.h"

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

AudioFixtureCapture::AudioFixtureCapture(QVector<qint16> samples)
    : m_samples(std::move(samples))
{
}

AudioFixtureCapture::~AudioFixtureCapture() = default;

bool AudioFixtureCapture::record(const QString &wavPath, int maxDurationMs, QString *error)
{
    // A pending forced failure is used up by this call, even when the input is also unavailable.
    if (!m_available || m_failNextStart) {
        m_failNextStart = false;
        if (error)
            *error = u"audio input failed to open"_s;
        return false;
    }
    if (!m_writer.open(wavPath, AudioWavFile::VoiceSampleRate, error))
        return false;
    ++m_recordCount;
    m_position = 0;
    m_sinceMeter.clear();
    // Converts to a sample budget: 60000 ms gives 480000 samples. 0 leaves it at 0, which
    // advance() reads as no limit.
    m_maxSamples = qsizetype(maxDurationMs) * AudioWavFile::VoiceSampleRate / 1000;
    m_recording = true;
    return true;
}

void AudioFixtureCapture::advance(int ms)
{
    if (!m_recording)
        return;
    // 20 ms gives 160 samples. The count is clipped to what the budget has left.
    qsizetype count = qsizetype(ms) * AudioWavFile::VoiceSampleRate / 1000;
    if (m_maxSamples > 0)
        count = std::min(count, m_maxSamples - m_writer.sampleCount());
    // The chunk starts as zeros, so reading past the end of the fixture records silence while
    // m_position keeps moving.
    QVector<qint16> chunk(count, 0);
    for (qsizetype i = 0; i < count && m_position + i < m_samples.size(); ++i)
        chunk[i] = m_samples[m_position + i];
    m_position += count;
    m_writer.append(chunk.constData(), chunk.size());
    m_sinceMeter.append(chunk);
    // Reaching the limit ends the recording here and emits finished() before advance() returns.
    if (m_maxSamples > 0 && m_writer.sampleCount() >= m_maxSamples)
        finish(true);
}

void AudioFixtureCapture::failNow(const QString &message)
{
    if (!m_recording)
        return;
    // The writer is closed, but only errorOccurred() is emitted, never finished().
    m_recording = false;
    m_writer.finish();
    Q_EMIT errorOccurred(message);
}

double AudioFixtureCapture::averagePower()
{
    const double power = powerOf(m_sinceMeter.constData(), m_sinceMeter.size());
    // Cleared so each call covers only the samples since the previous one.
    m_sinceMeter.clear();
    return power;
}

void AudioFixtureCapture::stop()
{
    // The check keeps finished() to one emission per record().
    if (m_recording)
        finish(true);
}

void AudioFixtureCapture::finish(bool successfully)
{
    m_recording = false;
    const bool complete = m_writer.finish();
    // Success needs both the caller's flag and a completed WAV file.
    Q_EMIT finished(successfully && complete);
}

} // namespace ZantoPlatform
