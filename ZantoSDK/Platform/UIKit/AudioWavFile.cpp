#include "Platform/UIKit/AudioWavFile.h"

#include "Platform/DataRoot.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

void putLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QByteArray AudioWavFile::header(int dataBytes, int sampleRate, int channels)
{
    QByteArray out;
    out.reserve(44);
    out.append("RIFF", 4);
    putLe32(out, quint32(36 + dataBytes));
    out.append("WAVEfmt ", 8);
    putLe32(out, 16);
    putLe16(out, 1); // PCM
    putLe16(out, quint16(channels));
    putLe32(out, quint32(sampleRate));
    putLe32(out, quint32(sampleRate * channels * 2));
    putLe16(out, quint16(channels * 2));
    putLe16(out, 16);
    out.append("data", 4);
    putLe32(out, quint32(dataBytes));
    return out;
}

QByteArray AudioWavFile::encode(const QVector<qint16> &samples, int sampleRate, int channels)
{
    const int dataBytes = int(samples.size() * 2);
    QByteArray out = header(dataBytes, sampleRate, channels);
    const qsizetype at = out.size();
    out.resize(at + dataBytes);
    qToLittleEndian<qint16>(samples.constData(), samples.size(), out.data() + at);
    return out;
}

std::optional<AudioWavFile::Pcm> AudioWavFile::decode(const QByteArray &bytes, QString *error)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        setError(error, u"not a RIFF/WAVE file"_s);
        return std::nullopt;
    }
    Pcm pcm;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        const qsizetype available = bytes.size() - body;
        if (id == "fmt ") {
            if (size < 16 || available < 16) {
                setError(error, u"short format chunk"_s);
                return std::nullopt;
            }
            const quint16 format = qFromLittleEndian<quint16>(bytes.constData() + body);
            pcm.channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            pcm.sampleRate = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
            const quint16 bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            if (format != 1 || bits != 16 || pcm.channels < 1 || pcm.sampleRate <= 0) {
                setError(error, u"not 16-bit linear PCM"_s);
                return std::nullopt;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                setError(error, u"data before format"_s);
                return std::nullopt;
            }
            // A recording cut short may claim more than it holds: take what is there.
            const qsizetype length = std::min<qsizetype>(qsizetype(size), available) / 2;
            pcm.samples.resize(length);
            qFromLittleEndian<qint16>(bytes.constData() + body, length, pcm.samples.data());
            return pcm;
        }
        at = body + qsizetype(size) + (size & 1);
    }
    setError(error, u"no data chunk"_s);
    return std::nullopt;
}

std::optional<AudioWavFile::Pcm> AudioWavFile::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    return decode(file.readAll(), error);
}

bool AudioWavFile::write(const QString &path, const QVector<qint16> &samples, int sampleRate, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ZantoPlatform::DataRoot::PrivateFile)) {
        setError(error, file.errorString());
        return false;
    }
    const QByteArray bytes = encode(samples, sampleRate);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

AudioWavWriter::AudioWavWriter() = default;
AudioWavWriter::~AudioWavWriter()
{
    if (isOpen())
        finish();
}

bool AudioWavWriter::open(const QString &path, int sampleRate, QString *error)
{
    m_file = std::make_unique<QFile>(path);
    m_path = path;
    m_sampleRate = sampleRate;
    m_samples = 0;
    m_failed = false;
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate, ZantoPlatform::DataRoot::PrivateFile)) {
        setError(error, m_file->errorString());
        m_file.reset();
        return false;
    }
    const QByteArray head = AudioWavFile::header(0, sampleRate);
    if (m_file->write(head) != head.size()) {
        setError(error, m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

bool AudioWavWriter::append(const qint16 *samples, qsizetype count)
{
    if (!isOpen() || count <= 0)
        return isOpen();
    QByteArray bytes(count * 2, Qt::Uninitialized);
    qToLittleEndian<qint16>(samples, count, bytes.data());
    if (m_file->write(bytes) != bytes.size()) {
        m_failed = true;
        return false;
    }
    m_samples += count;
    return true;
}

bool AudioWavWriter::finish()
{
    if (!isOpen())
        return false;
    const QByteArray head = AudioWavFile::header(int(m_samples * 2), m_sampleRate);
    const bool ok = !m_failed && m_file->seek(0) && m_file->write(head) == head.size() && m_file->flush();
    m_file->close();
    m_file.reset();
    return ok;
}

bool AudioWavWriter::isOpen() const
{
    return m_file && m_file->isOpen();
}

} // namespace ZantoPlatform
