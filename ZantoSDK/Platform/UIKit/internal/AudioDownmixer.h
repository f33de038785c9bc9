#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVector>
#include <QtMultimedia/QAudioFormat>

namespace ZantoPlatform {

// Turns a capture device's own format into 8 kHz mono 16-bit voice:
// channel 0, averaged over each output period (a box filter is enough for
// speech into an 8 kHz codec). The state carries over from one buffer to
// the next, so where the device cuts its buffers changes nothing.
class AudioDownmixer
{
public:
    explicit AudioDownmixer(const QAudioFormat &input = {});

    // Whether the input is voice already and passes through unchanged.
    bool isPassThrough() const;
    QVector<qint16> convert(const QByteArray &bytes);

private:
    QAudioFormat m_input;
    QByteArray m_partialFrame;
    double m_position = 0;
    double m_sum = 0;
    int m_count = 0;
};

} // namespace ZantoPlatform
