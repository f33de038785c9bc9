#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioCapture.h"
#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/AudioWavFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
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
