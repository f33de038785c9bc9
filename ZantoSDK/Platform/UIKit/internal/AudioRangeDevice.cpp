/*
 * Exposes the byte range from offset to offset plus length of a file as a read-only, seekable
 * device. Positions start at 0 at the start of the range, and readData clips every read to the
 * range.
 */
#include "Platform/UIKit/internal/AudioRangeDevice.h"

#include <algorithm>

namespace ZantoPlatform {

AudioRangeDevice::AudioRangeDevice(const QString &path, qint64 offset, qint64 length)
    : m_file(path), m_offset(offset), m_length(std::max<qint64>(0, length))
{
}

AudioRangeDevice::~AudioRangeDevice() = default;

bool AudioRangeDevice::open(OpenMode mode)
{
    // Any mode that carries the write bit, ReadWrite included, is refused.
    if ((mode & WriteOnly) || !m_file.open(QIODevice::ReadOnly) || !m_file.seek(m_offset))
        return false;
    // Unbuffered, so the device's position matches the file's; readData relies on that.
    return QIODevice::open(mode | Unbuffered);
}

void AudioRangeDevice::close()
{
    m_file.close();
    QIODevice::close();
}

bool AudioRangeDevice::seek(qint64 pos)
{
    // Seeking to exactly m_length is allowed and leaves the device at its end.
    if (pos < 0 || pos > m_length || !m_file.seek(m_offset + pos))
        return false;
    return QIODevice::seek(pos);
}

qint64 AudioRangeDevice::readData(char *data, qint64 maxSize)
{
    // With offset 44, length 1000 and the file at 944, 100 bytes remain, so a request for 4096
    // reads 100.
    const qint64 wanted = std::min(maxSize, m_length - (m_file.pos() - m_offset));
    if (wanted <= 0)
        return 0;
    const qint64 got = m_file.read(data, wanted);
    // A file cut short meanwhile ends the stream.
    return got < 0 ? -1 : got;
}

} // namespace ZantoPlatform
