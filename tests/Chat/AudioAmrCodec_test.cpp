#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioCapture.h"
#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/AudioWavFile.h"
#include "Platform/UIKit/internal/AudioDownmixer.h"
#include "Platform/UIKit/internal/AudioRangeDevice.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::AudioAmrCodec;
using ZantoPlatform::AudioWavFile;

namespace {

QVector<qint16> sine(double seconds, double hz, double amplitude)
{
    QVector<qint16> out(qsizetype(seconds * 8000));
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = qint16(amplitude * 32767 * std::sin(2 * M_PI * hz * double(i) / 8000.0));
    return out;
}

double rms(const QVector<qint16> &samples, qsizetype from = 0)
{
    double sum = 0;
    for (qsizetype i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - from));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AudioAmrCodec, FileRoundTripKeepsLengthAndEnergy)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"in.amr.wav"_s);
    const QString amr = dir.filePath(u"in.amr"_s);
    const QString back = amr + u".wav"_s;
    const QVector<qint16> fixture = sine(1.53, 440, 0.3); // 12240 samples: a partial last frame
    ASSERT_TRUE(AudioWavFile::write(wav, fixture));

    ASSERT_TRUE(AudioAmrCodec::wavToAmr(wav, amr));
    const QByteArray bytes = readAll(amr);
    const qsizetype frames = (fixture.size() + 159) / 160;
    ASSERT_EQ(bytes.size(), 6 + 32 * frames);
    EXPECT_TRUE(bytes.startsWith("#!AMR\n"));
    for (qsizetype f = 0; f < frames; ++f)
        ASSERT_EQ(quint8(bytes.at(6 + 32 * f)), 0x3C) << "frame " << f;

    ASSERT_TRUE(AudioAmrCodec::amrToWav(amr, back));
    const auto decoded = AudioWavFile::read(back);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->sampleRate, 8000);
    EXPECT_EQ(decoded->channels, 1);
    EXPECT_LE(std::abs(decoded->samples.size() - fixture.size()), 160);
    // Energy after the codec's start-up frames.
    const double ratio = rms(decoded->samples, 800) / rms(fixture, 800);
    EXPECT_NEAR(ratio, 1.0, 0.2);
}

TEST(AudioAmrCodec, ReservedFrameTypesDecodeAsSilence)
{
    // A peer's file with frames of the reserved types 9 to 14 among others:
    // the decoder read out of its tables on them and crashed.
    const QByteArray amr = QByteArray::fromBase64(
        "IyFBTVIK//////////////////////////////92dnZ2dv///////////////////////////////////////////////////////////////////////////////////1z/////////XFxcXFxcXFz//////////////////////////////////////////////////////////////377//////////9JAHs=");
    const auto pcm = AudioAmrCodec::decode(amr);
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->size() % AudioAmrCodec::SamplesPerFrame, 0);
}

TEST(AudioAmrCodec, BadInputFailsWithoutOutput)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        QByteArray amr;
    };
    const QByteArray good = AudioAmrCodec::encode(sine(0.2, 300, 0.2));
    const QList<Case> amrCases = {
        {"no magic", QByteArray("RIFF....WAVE")},
        {"wide-band magic", QByteArray("#!AMR-WB\n") + good.mid(6)},
        {"empty", QByteArray()},
    };
    for (const Case &c : amrCases) {
        const QString in = dir.filePath(u"bad.amr"_s);
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.amr);
        f.close();
        const QString out = dir.filePath(u"bad.amr.wav"_s);
        EXPECT_FALSE(AudioAmrCodec::amrToWav(in, out)) << c.name;
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }

    // A truncated last frame ends the stream.
    const auto cut = AudioAmrCodec::decode(good.left(good.size() - 5));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), ((good.size() - 6) / 32 - 1) * 160);

    // Only 8 kHz mono PCM becomes voice.
    const QString stereo = dir.filePath(u"stereo.wav"_s);
    QFile s(stereo);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(AudioWavFile::encode(sine(0.1, 300, 0.2), 8000, 2));
    s.close();
    EXPECT_FALSE(AudioAmrCodec::wavToAmr(stereo, dir.filePath(u"stereo.amr"_s)));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"stereo.amr"_s)));
    EXPECT_FALSE(AudioAmrCodec::wavToAmr(dir.filePath(u"missing.wav"_s), dir.filePath(u"m.amr"_s)));
}

TEST(AudioWavFile, SkipsUnknownChunksAndTakesWhatIsThere)
{
    QByteArray bytes = AudioWavFile::encode({1, 2, 3, 4});
    // A LIST chunk before the data, and a data size claiming more than present.
    QByteArray withList = bytes.left(36) + QByteArray("LIST\x04\0\0\0abcd", 12) + bytes.mid(36);
    withList[40 + 12] = char(0xFF);
    const auto pcm = AudioWavFile::decode(withList);
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->samples, (QVector<qint16>{1, 2, 3, 4}));
    EXPECT_FALSE(AudioWavFile::decode(QByteArray("RIFF\0\0\0\0WAVE", 12)).has_value());
}

// The Qt Multimedia backends on a machine without sound devices (CI): they
// refuse cleanly instead of hanging or pretending.
TEST(AudioQtBackends, WithoutDevicesTheyRefuseCleanly)
{
    if (!QMediaDevices::audioInputs().isEmpty() || !QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "this machine has audio devices";
    QTemporaryDir dir;
    auto capture = ZantoPlatform::AudioCapture::create();
    EXPECT_FALSE(capture->isInputAvailable());
    QString error;
    EXPECT_FALSE(capture->record(dir.filePath(u"r.wav"_s), 1000, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(capture->isRecording());

    const QString wav = dir.filePath(u"p.wav"_s);
    ASSERT_TRUE(AudioWavFile::write(wav, QVector<qint16>(800, 0)));
    auto player = ZantoPlatform::AudioPlayer::create();
    error.clear();
    EXPECT_FALSE(player->open(wav, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(player->isPlaying());
}

// Voice files from peers are bounded by the longest voice the product
// records (plus a margin): nothing larger is decoded, however its frames
// are packed.
TEST(AudioAmrCodec, VoiceIsBoundedByTheLongestRecording)
{
    QTemporaryDir dir;
    const QByteArray full = AudioAmrCodec::encode(sine(0.02, 300, 0.2)); // one 12.2 frame
    const QByteArray frame122 = full.mid(6);
    ASSERT_EQ(frame122.size(), AudioAmrCodec::FrameBytes122);
    const QByteArray noData("\x7c", 1); // one byte, decodes to 160 samples
    struct Case
    {
        const char *name;
        QByteArray frame;
        qsizetype frames;
        bool decoded;
    } const cases[] = {
        {"the limit in full frames", frame122, AudioAmrCodec::MaxFrames, true},
        {"one full frame more", frame122, AudioAmrCodec::MaxFrames + 1, false},
        {"one-byte frames past the limit", noData, AudioAmrCodec::MaxFrames + 1, false},
        // 6.8 MB once decoded to 2.2 GB and overflowed the WAV sizes.
        {"the former overflow", noData, 6800000, false},
    };
    for (const Case &c : cases) {
        const QString amr = dir.filePath(u"v.amr"_s);
        QFile f(amr);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AudioAmrCodec::magic() + c.frame.repeated(c.frames));
        f.close();
        const QString wav = amr + u".wav"_s;
        QString error;
        EXPECT_EQ(AudioAmrCodec::amrToWav(amr, wav, &error), c.decoded) << c.name;
        if (c.decoded) {
            const auto pcm = AudioWavFile::read(wav);
            ASSERT_TRUE(pcm.has_value()) << c.name;
            EXPECT_EQ(pcm->samples.size(), c.frames * AudioAmrCodec::SamplesPerFrame) << c.name;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.name;
            EXPECT_FALSE(QFile::exists(wav)) << c.name;
        }
        QFile::remove(wav);
    }
}

// The RIFF sizes are 32-bit fields: data past 2 GiB keeps its size, and
// nothing claims more than 4 GiB.
TEST(AudioWavFile, HeaderSizesPastTwoGigabytes)
{
    struct Case
    {
        qint64 dataBytes;
        quint32 riff, data;
    } const cases[] = {
        {0x7FFFFFF0ll, 0x80000014u, 0x7FFFFFF0u},
        {0x86666600ll, 0x86666624u, 0x86666600u}, // what a 6.8 MB file once decoded to
        {AudioWavFile::MaxDataBytes, 0xFFFFFFFFu, 0xFFFFFFDBu},
        {AudioWavFile::MaxDataBytes + 1000, 0xFFFFFFFFu, 0xFFFFFFDBu},
    };
    for (const Case &c : cases) {
        const QByteArray head = AudioWavFile::header(c.dataBytes);
        ASSERT_EQ(head.size(), 44);
        EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 4), c.riff) << c.dataBytes;
        EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 40), c.data) << c.dataBytes;
    }
}

// Playback streams the samples from the file: the layout is read from the
// chunks, and the stream stops at the end of the data chunk.
TEST(AudioWavFile, LayoutAndRangeStreamOfAFile)
{
    QTemporaryDir dir;
    const QVector<qint16> samples = sine(0.5, 440, 0.3);
    const QByteArray plain = AudioWavFile::encode(samples);
    // A LIST chunk before the data and another after it.
    const QByteArray bytes = plain.left(36) + QByteArray("LIST\x04\0\0\0abcd", 12) + plain.mid(36)
                             + QByteArray("LIST\x02\0\0\0zz", 10);
    const QString path = dir.filePath(u"l.wav"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto layout = AudioWavFile::readLayout(f);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->dataOffset, 44 + 12);
    EXPECT_EQ(layout->dataBytes, samples.size() * 2);
    EXPECT_TRUE(AudioAmrCodec::isUsableWav(path));

    ZantoPlatform::AudioRangeDevice stream(path, layout->dataOffset, layout->dataBytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    QByteArray read;
    char chunk[1000];
    for (qint64 n; (n = stream.read(chunk, sizeof chunk)) > 0;)
        read.append(chunk, n);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(read, plain.mid(44));
}

// The capture fallback for devices that refuse 8 kHz mono: where the device
// cuts its buffers changes nothing in the voice.
TEST(AudioDownmixer, BufferBoundariesChangeNothing)
{
    struct Case
    {
        int rate, channels;
        QAudioFormat::SampleFormat format;
    } const cases[] = {
        {44100, 2, QAudioFormat::Float},
        {48000, 1, QAudioFormat::Int16},
        {8000, 1, QAudioFormat::Int16}, // passes through
        {22050, 2, QAudioFormat::Int32},
    };
    for (const Case &c : cases) {
        QAudioFormat format;
        format.setSampleRate(c.rate);
        format.setChannelCount(c.channels);
        format.setSampleFormat(c.format);
        QByteArray input(format.bytesForDuration(500000), Qt::Uninitialized);
        for (qsizetype i = 0; i < input.size(); ++i)
            input[i] = char((i * 7919) >> 3); // any bytes; NaN floats included are clamped alike
        ZantoPlatform::AudioDownmixer whole(format);
        const QVector<qint16> expected = whole.convert(input);
        EXPECT_NEAR(double(expected.size()), 4000.0, 1.0) << c.rate;
        for (const qsizetype cut : {1, 3, 7, 512, 1001}) {
            ZantoPlatform::AudioDownmixer pieces(format);
            QVector<qint16> got;
            for (qsizetype at = 0; at < input.size(); at += cut)
                got += pieces.convert(input.mid(at, cut));
            EXPECT_EQ(got, expected) << c.rate << " Hz in pieces of " << cut;
        }
    }
}
