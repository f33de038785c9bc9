#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <functional>
#include <optional>

class QObject;

namespace ZantoPlatform {

// AMR narrow-band in the single-channel storage format ("#!AMR\n", then one
// frame per 20 ms of 8 kHz audio). Voice is written at 12.2 kbit/s without
// discontinuous transmission: 32 bytes a frame, header byte 0x3C.
class AudioAmrCodec
{
public:
    static constexpr int SamplesPerFrame = 160;
    static constexpr int FrameBytes122 = 32;
    static QByteArray magic() { return QByteArrayLiteral("#!AMR\n"); }
    // A voice message is at most 90 s long (the recorder's limit); files
    // from peers get 10 s of margin and nothing more. One frame is 20 ms.
    static constexpr qsizetype MaxFrames = (90 + 10) * 50;
    // No frame is longer than 32 bytes, so a larger file holds too many.
    static constexpr qint64 MaxFileBytes = 6 + MaxFrames * FrameBytes122;

    // 8 kHz mono samples; a final partial frame is padded with silence.
    static QByteArray encode(const QVector<qint16> &samples);
    // Any frame type; a truncated last frame ends the stream. Nothing when
    // the magic is missing or the stream has more than MaxFrames frames.
    static std::optional<QVector<qint16>> decode(const QByteArray &amr, QString *error = nullptr);

    // File converters. Each writes through a temporary file renamed on
    // success, so a failure leaves no partial output.
    static bool wavToAmr(const QString &wavPath, const QString &amrPath, QString *error = nullptr);
    static bool amrToWav(const QString &amrPath, const QString &wavPath, QString *error = nullptr);
    // amrToWav() on a worker thread; `done` runs on the GUI thread unless
    // `context` is gone by then.
    using Done = std::function<void(bool converted, const QString &error)>;
    static void amrToWavAsync(const QString &amrPath, const QString &wavPath, const QObject *context, Done done);

    // Whether `path` holds a readable WAV file with some audio (an earlier
    // conversion that can be reused).
    static bool isUsableWav(const QString &path);
};

} // namespace ZantoPlatform
