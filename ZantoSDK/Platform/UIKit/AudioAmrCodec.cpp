/*
 * Converts between 8 kHz mono 16-bit PCM and AMR narrow-band bytes through the opencore encoder
 * and decoder. encode() and decode() work in memory. wavToAmr() and amrToWav() add WAV reading or
 * writing and a file size limit, and amrToWavAsync() runs amrToWav() on the global thread pool and
 * passes the result back through the application's event loop. Each encoder or decoder state lives
 * for one call only and is released by the deleters below.
 */
#include "Platform/UIKit/AudioAmrCodec.h"

#include "Platform/DataRoot.h"
#include "Platform/UIKit/AudioWavFile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QThreadPool>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

// Payload bytes after the header byte, by frame type (RFC 4867 storage).
constexpr int payloadBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};

// Lets std::unique_ptr free the opaque opencore states on every return path, including early
// errors.
struct EncoderDeleter
{
    void operator()(void *state) const { Encoder_Interface_exit(state); }
};
struct DecoderDeleter
{
    void operator()(void *state) const { Decoder_Interface_exit(state); }
};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// QSaveFile writes to a temporary file and renames it only in commit(). If any step fails, the
// uncommitted temporary file is discarded and any existing file at `path` is left as it was.
// Permissions are set before the bytes are written.
bool saveAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ZantoPlatform::DataRoot::PrivateFile)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QByteArray AudioAmrCodec::encode(const QVector<qint16> &samples)
{
    // The 0 turns discontinuous transmission off, so every 20 ms gets a full frame.
    std::unique_ptr<void, EncoderDeleter> state(Encoder_Interface_init(0));
    // Rounds up so trailing samples still get a frame. For example, 161 samples give (161 + 159) /
    // 160 = 2 frames, and the second one is the last sample followed by 159 zeros.
    const qsizetype frames = (samples.size() + SamplesPerFrame - 1) / SamplesPerFrame;
    QByteArray out = magic();
    out.reserve(out.size() + frames * FrameBytes122);
    short frame[SamplesPerFrame];
    unsigned char coded[64];
    for (qsizetype f = 0; f < frames; ++f) {
        const qsizetype at = f * SamplesPerFrame;
        const qsizetype count = std::min<qsizetype>(SamplesPerFrame, samples.size() - at);
        std::copy_n(samples.constData() + at, count, frame);
        std::fill(frame + count, frame + SamplesPerFrame, short(0));
        const int written = Encoder_Interface_Encode(state.get(), MR122, frame, coded, 0);
        // A frame the encoder reports as empty or failed is dropped, not written.
        if (written > 0)
            out.append(reinterpret_cast<const char *>(coded), written);
    }
    return out;
}

std::optional<QVector<qint16>> AudioAmrCodec::decode(const QByteArray &amr, QString *error)
{
    if (!amr.startsWith(magic())) {
        setError(error, u"no AMR-NB magic"_s);
        return std::nullopt;
    }
    // Counted before anything is decoded: a frame can be one byte and
    // decodes to 320.
    qsizetype frames = 0;
    // Only frames that fit completely are counted; a frame is counted after its length is added.
    // Exactly MaxFrames frames are accepted, and one more complete frame is an error. Because the
    // truncation check comes first, a short tail after MaxFrames frames still passes. Example: the
    // magic, two complete frames and a 5-byte tail whose header asks for more give frames = 2 and
    // 320 samples.
    for (qsizetype at = magic().size(); at < amr.size(); ++frames) {
        const int length = 1 + payloadBytes[(quint8(amr.at(at)) >> 3) & 0x0F];
        if (at + length > amr.size())
            break; // truncated last frame
        if (frames == MaxFrames) {
            setError(error, u"voice longer than %1 frames"_s.arg(MaxFrames));
            return std::nullopt;
        }
        at += length;
    }
    // No bounds checks are needed from here on, because the first pass proved that each counted
    // frame lies inside `amr`.
    std::unique_ptr<void, DecoderDeleter> state(Decoder_Interface_init());
    QVector<qint16> out;
    out.reserve(frames * SamplesPerFrame);
    qsizetype at = magic().size();
    short pcm[SamplesPerFrame];
    for (qsizetype f = 0; f < frames; ++f) {
        const int type = (quint8(amr.at(at)) >> 3) & 0x0F;
        const int length = 1 + payloadBytes[type];
        // Types 9 to 14 are reserved: the decoder reads out of its tables on
        // them, so a peer's file gets silence there.
        if (type >= 9 && type <= 14)
            std::fill(pcm, pcm + SamplesPerFrame, short(0));
        else
            Decoder_Interface_Decode(state.get(), reinterpret_cast<const unsigned char *>(amr.constData() + at), pcm, 0);
        // Each frame adds exactly SamplesPerFrame samples, silent or decoded, so the output length
        // is always frames * 160.
        const qsizetype end = out.size();
        out.resize(end + SamplesPerFrame);
        std::copy_n(pcm, SamplesPerFrame, out.data() + end);
        at += length;
    }
    return out;
}

bool AudioAmrCodec::wavToAmr(const QString &wavPath, const QString &amrPath, QString *error)
{
    const auto pcm = AudioWavFile::read(wavPath, error);
    if (!pcm)
        return false;
    // encode() assumes 8 kHz mono, so other layouts are rejected rather than resampled.
    if (pcm->sampleRate != AudioWavFile::VoiceSampleRate || pcm->channels != 1) {
        setError(error, u"voice must be 8000 Hz mono, got %1 Hz x %2"_s.arg(pcm->sampleRate).arg(pcm->channels));
        return false;
    }
    return saveAtomically(amrPath, encode(pcm->samples), error);
}

bool AudioAmrCodec::amrToWav(const QString &amrPath, const QString &wavPath, QString *error)
{
    QFile file(amrPath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.size() > MaxFileBytes) {
        setError(error, u"voice file of %1 bytes is too large"_s.arg(file.size()));
        return false;
    }
    // The size check above makes this one read cover the whole file.
    const auto pcm = decode(file.read(MaxFileBytes), error);
    if (!pcm)
        return false;
    return AudioWavFile::write(wavPath, *pcm, AudioWavFile::VoiceSampleRate, error);
}

void AudioAmrCodec::amrToWavAsync(const QString &amrPath, const QString &wavPath, const QObject *context, Done done)
{
    // The QPointer is read later on the GUI thread. If `context` is destroyed before the result
    // arrives, `done` is skipped.
    QPointer<const QObject> guard(context);
    QThreadPool::globalInstance()->start([amrPath, wavPath, guard, done = std::move(done)]() {
        QString error;
        const bool converted = amrToWav(amrPath, wavPath, &error);
        // Queuing to the application object brings the result back to the GUI thread. `done` and
        // the error text are copied into this second lambda.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, converted, error]() {
                if (guard && done)
                    done(converted, error);
            },
            Qt::QueuedConnection);
    });
}

bool AudioAmrCodec::isUsableWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto layout = AudioWavFile::readLayout(file);
    return layout && layout->dataBytes > 0;
}

} // namespace ZantoPlatform
