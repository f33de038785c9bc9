/*
 * Converts raw capture bytes into 16-bit voice samples at VoiceSampleRate. A partial frame and a
 * running average are kept between calls, so successive buffers join without gaps. Input that is
 * already in voice format is copied straight through.
 */
#include "Platform/UIKit/internal/AudioDownmixer.h"

#include "Platform/UIKit/AudioWavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZantoPlatform {

namespace {

// Reads only the first sample of a frame, which is channel 0, scaled so that full scale is about
// ±1. Formats it does not know read as silence.
double sampleAt(const char *frame, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return (quint8(*frame) - 128) / 128.0;
    case QAudioFormat::Int16: {
        qint16 v;
        memcpy(&v, frame, sizeof v);
        return v / 32768.0;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        memcpy(&v, frame, sizeof v);
        return v / 2147483648.0;
    }
    case QAudioFormat::Float: {
        float v;
        memcpy(&v, frame, sizeof v);
        // A NaN or an infinity would spoil the running sum, so it reads as silence.
        return std::isfinite(v) ? double(v) : 0.0;
    }
    default:
        return 0;
    }
}

} // namespace

AudioDownmixer::AudioDownmixer(const QAudioFormat &input)
    : m_input(input)
{
}

bool AudioDownmixer::isPassThrough() const
{
    return m_input.sampleFormat() == QAudioFormat::Int16 && m_input.channelCount() == 1
           && m_input.sampleRate() == AudioWavFile::VoiceSampleRate;
}

QVector<qint16> AudioDownmixer::convert(const QByteArray &bytes)
{
    const int frameBytes = m_input.bytesPerFrame();
    // With no frame size or no rate, no step can be computed: nothing is produced and no state
    // changes.
    if (frameBytes <= 0 || m_input.sampleRate() <= 0)
        return {};
    // A frame split between two buffers is completed with the next one.
    QByteArray data = m_partialFrame + bytes;
    const qsizetype frames = data.size() / frameBytes;
    // For example, with frameBytes 4 and 10 bytes in, 2 frames are used and 2 bytes are kept for
    // the next call.
    m_partialFrame = data.mid(frames * frameBytes);
    QVector<qint16> out;
    if (isPassThrough()) {
        // No whole frame yet: an empty vector's data() is null, and memcpy
        // must not be given one.
        if (frames > 0) {
            out.resize(frames);
            memcpy(out.data(), data.constData(), size_t(frames) * 2);
        }
        return out;
    }
    // A 48000 Hz input gives a step of 6, so six input frames are averaged into one output sample.
    // A fractional step, such as 5.5125 for 44100 Hz, carries its remainder in m_position.
    const double step = double(m_input.sampleRate()) / AudioWavFile::VoiceSampleRate;
    out.reserve(qsizetype(double(frames) / step) + 1);
    for (qsizetype i = 0; i < frames; ++i) {
        m_sum += sampleAt(data.constData() + i * frameBytes, m_input.sampleFormat());
        ++m_count;
        m_position += 1;
        if (m_position >= step) {
            m_position -= step;
            // The clamp makes a full-scale positive average map to 32767 instead of overflowing
            // qint16 at 32768.
            out.append(qint16(std::clamp(m_sum / m_count, -1.0, 32767.0 / 32768.0) * 32768.0));
            m_sum = 0;
            m_count = 0;
        }
    }
    return out;
}

} // namespace ZantoPlatform
