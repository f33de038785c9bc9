/*
 * Reads and writes 16-bit linear PCM WAV data. header() builds the 44-byte canonical header, and
 * encode() and write() put it in front of the samples to make a whole file. readLayout() walks the
 * RIFF chunks of a device to find the format and the sample bytes, and decode() and read() then
 * copy those samples out. AudioWavWriter streams a recording: open() writes a header with zero
 * sizes, append() adds samples, and finish() seeks back and rewrites the header with the real
 * sizes. Every size is kept at or below MaxDataBytes, so that 36 plus the data size still fits in
 * the 32-bit RIFF field.
 */
#include "Platform/UIKit/AudioWavFile.h"

#include "Platform/DataRoot.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QtEndian>

#include <algorithm>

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

QByteArray AudioWavFile::header(qint64 dataBytes, int sampleRate, int channels)
{
    // Clamping keeps both 32-bit size fields from wrapping. A negative count becomes 0.
    dataBytes = std::clamp<qint64>(dataBytes, 0, MaxDataBytes);
    QByteArray out;
    out.reserve(44);
    out.append("RIFF", 4);
    // The RIFF size counts everything after its own field: the 36 header bytes that follow it,
    // plus the data. For example, one second of 8000 Hz mono is 16000 data bytes, which gives
    // 16036 here.
    putLe32(out, quint32(36 + dataBytes));
    out.append("WAVEfmt ", 8);
    putLe32(out, 16);
    putLe16(out, 1); // PCM
    putLe16(out, quint16(channels));
    putLe32(out, quint32(sampleRate));
    // Byte rate is rate × channels × 2 bytes per sample, so 8000 Hz mono gives 16000. The next
    // field, the block align, is 2 for mono.
    putLe32(out, quint32(sampleRate * channels * 2));
    putLe16(out, quint16(channels * 2));
    putLe16(out, 16);
    out.append("data", 4);
    putLe32(out, quint32(dataBytes));
    return out;
}

QByteArray AudioWavFile::encode(const QVector<qint16> &samples, int sampleRate, int channels)
{
    const qint64 dataBytes = qint64(samples.size()) * 2;
    // An empty array is the failure signal; no partial header is produced.
    if (dataBytes > MaxDataBytes)
        return {};
    QByteArray out = header(dataBytes, sampleRate, channels);
    const qsizetype at = out.size();
    out.resize(at + qsizetype(dataBytes));
    // The samples are swapped straight into the tail that resize() opened after the header.
    qToLittleEndian<qint16>(samples.constData(), samples.size(), out.data() + at);
    return out;
}

std::optional<AudioWavFile::Layout> AudioWavFile::readLayout(QIODevice &device, QString *error)
{
    const qint64 total = device.size();
    // The first 12 bytes must be "RIFF", a size, then "WAVE". The RIFF size itself is not checked;
    // the walk below is bounded by the device size instead.
    const QByteArray riff = device.seek(0) ? device.read(12) : QByteArray();
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        setError(error, u"not a RIFF/WAVE file"_s);
        return std::nullopt;
    }
    Layout layout;
    bool haveFormat = false;
    qint64 at = 12;
    // A chunk needs an 8-byte head: a 4-byte id and a 32-bit little-endian size. Unknown chunks
    // are skipped, and any trailing partial head ends the walk.
    while (at + 8 <= total) {
        if (!device.seek(at))
            break;
        const QByteArray head = device.read(8);
        if (head.size() != 8)
            break;
        const QByteArray id = head.left(4);
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + 4);
        const qint64 body = at + 8;
        const qint64 available = total - body;
        if (id == "fmt ") {
            // Only the first 16 bytes of the format chunk are read. Any extension bytes are
            // skipped by the advance at the bottom of the loop.
            const QByteArray fmt = size >= 16 ? device.read(16) : QByteArray();
            if (fmt.size() < 16) {
                setError(error, u"short format chunk"_s);
                return std::nullopt;
            }
            const quint16 format = qFromLittleEndian<quint16>(fmt.constData());
            layout.channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            const quint32 rate = qFromLittleEndian<quint32>(fmt.constData() + 4);
            const quint16 bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
            // Format tag 1 is plain PCM. The rate must lie in 1..384000, and at least one channel
            // is required.
            if (format != 1 || bits != 16 || layout.channels < 1 || rate == 0 || rate > 384000) {
                setError(error, u"not 16-bit linear PCM"_s);
                return std::nullopt;
            }
            layout.sampleRate = int(rate);
            haveFormat = true;
        } else if (id == "data") {
            // The format must come before the data, or the samples could not be interpreted.
            if (!haveFormat) {
                setError(error, u"data before format"_s);
                return std::nullopt;
            }
            // A recording cut short may claim more than it holds: take what is there.
            layout.dataOffset = body;
            // The size is capped at the bytes actually left, then rounded down to an even count so
            // only whole 16-bit samples remain. For example, a claim of 1000 bytes with 601
            // present gives 600.
            layout.dataBytes = std::min<qint64>(size, available) & ~qint64(1);
            return layout;
        }
        // Chunks are padded to even lengths. A 7-byte chunk at offset 12 puts the next head at 12
        // + 8 + 7 + 1 = 28.
        at = body + qint64(size) + (size & 1);
    }
    setError(error, u"no data chunk"_s);
    return std::nullopt;
}

std::optional<AudioWavFile::Pcm> AudioWavFile::decode(const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // readLayout caps dataBytes at what follows dataOffset, so the copy below stays inside
    // `bytes`.
    const auto layout = readLayout(buffer, error);
    if (!layout)
        return std::nullopt;
    Pcm pcm;
    pcm.sampleRate = layout->sampleRate;
    pcm.channels = layout->channels;
    const qsizetype length = qsizetype(layout->dataBytes / 2);
    pcm.samples.resize(length);
    qFromLittleEndian<qint16>(bytes.constData() + layout->dataOffset, length, pcm.samples.data());
    return pcm;
}

std::optional<AudioWavFile::Pcm> AudioWavFile::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    // The whole file is loaded into memory before parsing.
    return decode(file.readAll(), error);
}

bool AudioWavFile::write(const QString &path, const QVector<qint16> &samples, int sampleRate, QString *error)
{
    QSaveFile file(path);
    // Permissions are set on the file before any audio is written to it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ZantoPlatform::DataRoot::PrivateFile)) {
        setError(error, file.errorString());
        return false;
    }
    // This duplicates encode()'s own limit, so that the caller gets a specific message instead of
    // an empty write.
    if (qint64(samples.size()) * 2 > MaxDataBytes) {
        setError(error, u"too much audio for one WAV file"_s);
        return false;
    }
    const QByteArray bytes = encode(samples, sampleRate);
    // A short write skips commit(). QSaveFile discards its temporary file when it is destroyed
    // uncommitted, so `path` is left as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

AudioWavWriter::AudioWavWriter() = default;
// Finishing on destruction makes sure the header sizes get patched even if the owner never calls
// finish().
AudioWavWriter::~AudioWavWriter()
{
    if (isOpen())
        finish();
}

bool AudioWavWriter::open(const QString &path, int sampleRate, QString *error)
{
    // Each open() starts fresh: the sample count and the failure flag are reset.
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
    // This placeholder header claims zero data. finish() overwrites it in place, at the same 44
    // bytes.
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
    // An empty append is a no-op that only reports whether the writer is open.
    if (!isOpen() || count <= 0)
        return isOpen();
    // Going past MaxDataBytes would overflow the 32-bit sizes, so the append is refused and the
    // failure is remembered.
    if ((qint64(m_samples) + count) * 2 > AudioWavFile::MaxDataBytes) {
        // The flag is sticky: finish() will then report false even though later appends may
        // succeed.
        m_failed = true;
        return false;
    }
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
    const QByteArray head = AudioWavFile::header(qint64(m_samples) * 2, m_sampleRate);
    // The steps short-circuit: after any failure the header is not rewritten. The file is closed
    // either way.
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
