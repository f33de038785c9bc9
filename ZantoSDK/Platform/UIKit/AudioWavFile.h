#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>
#include <optional>

class QFile;
class QIODevice;

namespace ZantoPlatform {

// Linear PCM WAV files: the voice format of the component is 8000 Hz,
// 16-bit signed, one channel.
class AudioWavFile
{
public:
    static constexpr int VoiceSampleRate = 8000;
    // The RIFF sizes are 32-bit: the most audio bytes one file can hold.
    static constexpr qint64 MaxDataBytes = 0xFFFFFFFFll - 36;

    struct Pcm
    {
        int sampleRate = VoiceSampleRate;
        int channels = 1;
        QVector<qint16> samples; // interleaved when channels > 1
    };

    // Where the samples of a file lie, read from its chunks alone.
    struct Layout
    {
        int sampleRate = VoiceSampleRate;
        int channels = 1;
        qint64 dataOffset = 0;
        qint64 dataBytes = 0; // whole samples present, never past the end
    };

    // The 44-byte canonical header for `dataBytes` (at most MaxDataBytes)
    // of 16-bit PCM.
    static QByteArray header(qint64 dataBytes, int sampleRate = VoiceSampleRate, int channels = 1);
    // Whole file in memory; empty when the samples exceed MaxDataBytes.
    static QByteArray encode(const QVector<qint16> &samples, int sampleRate = VoiceSampleRate, int channels = 1);
    // Walks the RIFF chunks of a random-access device without reading the
    // samples; only 16-bit PCM is accepted.
    static std::optional<Layout> readLayout(QIODevice &device, QString *error = nullptr);
    // Walks the RIFF chunks; only 16-bit PCM is accepted. Nothing on any
    // other layout, with `error` saying why.
    static std::optional<Pcm> decode(const QByteArray &bytes, QString *error = nullptr);
    static std::optional<Pcm> read(const QString &path, QString *error = nullptr);
    // Writes through a temporary file renamed on success, so a failure
    // never leaves a partial file at `path`.
    static bool write(const QString &path, const QVector<qint16> &samples, int sampleRate = VoiceSampleRate,
                      QString *error = nullptr);
};

// A WAV file written while it grows (a recording): samples are appended and
// the sizes in the header are patched on finish().
class AudioWavWriter
{
public:
    AudioWavWriter();
    ~AudioWavWriter();

    bool open(const QString &path, int sampleRate = AudioWavFile::VoiceSampleRate, QString *error = nullptr);
    bool append(const qint16 *samples, qsizetype count);
    // Patches the header and closes; false when the file could not be completed.
    bool finish();
    bool isOpen() const;
    qsizetype sampleCount() const { return m_samples; }
    QString path() const { return m_path; }

private:
    std::unique_ptr<QFile> m_file;
    QString m_path;
    int m_sampleRate = AudioWavFile::VoiceSampleRate;
    qsizetype m_samples = 0;
    bool m_failed = false;
};

} // namespace ZantoPlatform
