#pragma once

#include <QtCore/QFile>
#include <QtCore/QIODevice>

namespace ZantoPlatform {

// Reads one byte range of a file, read as it is played: a sink pulls the
// samples of a WAV file from here without the file being held in memory,
// and stops at the end of the data chunk whatever follows it.
class AudioRangeDevice : public QIODevice
{
public:
    AudioRangeDevice(const QString &path, qint64 offset, qint64 length);
    ~AudioRangeDevice() override;

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 pos) override;
    bool atEnd() const override { return pos() >= m_length; }
    qint64 bytesAvailable() const override { return m_length - pos() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset = 0;
    qint64 m_length = 0;
};

} // namespace ZantoPlatform
