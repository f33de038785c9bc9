#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>
#include <optional>

class QFile;

namespace ZantoPlatform {

// Linear PCM WAV files: the voice format of the component is 8000 Hz,
// 16-bit signed, one channel.
class AudioWavFile
{
public:
    static constexpr int VoiceSampleRate = 8000;

    struct Pcm
    {
        int sampleRate = VoiceSampleRate;
        int channels = 1;
        QVector<qint16> samples; // interleaved when channels > 1
    };

    // The 44-byte canonical header for `dataBytes` of 16-bit PCM.
    static QByteArray header(int dataBytes, int sampleRate = VoiceSampleRate, int channels = 1);
    // Whole file in memory.
    static QByteArray encode(const QVector<qint16> &samples, int sampleRate = VoiceSampleRate, int channels = 1);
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
