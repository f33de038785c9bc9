#include "Messages/Voice/AmrPlayer.h"
#include "Messages/Voice/AmrPlayButton.h"
#include "Messages/Voice/AmrRecorder.h"
#include "Messages/Voice/AmrRecorderDelegate.h"
#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Engine/ZantoSoundUtil.h"
#include "Platform/SystemSound.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioCapture.h"
#include "Platform/UIKit/AudioWavFile.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Window.h"
#include "Platform/UIKit/internal/AudioQtCapture.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>
#include <QtTest/QTest>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::AudibleSystemSound;
using ZantoPlatform::SystemSound;

namespace {

constexpr int Rate = 8000;

QVector<qint16> tone(double seconds, double hz, double amplitude = 0.4)
{
    QVector<qint16> out(qsizetype(seconds * Rate));
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = qint16(amplitude * 32767 * std::sin(2 * M_PI * hz * double(i) / Rate));
    return out;
}

double rms(const qint16 *samples, qsizetype count)
{
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / double(count)) : 0;
}

// Goertzel power of one frequency in a block.
double powerAt(const qint16 *samples, qsizetype count, double hz)
{
    const double c = 2 * std::cos(2 * M_PI * hz / Rate);
    double s1 = 0, s2 = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The tones of `frequencies` that follow each other in `samples`, one label
// per run of at least `minFrames` 20-ms frames, with the length of each run.
QList<std::pair<int, int>> toneRuns(const QVector<qint16> &samples, const QList<double> &frequencies,
                                    int minFrames = 4)
{
    QList<std::pair<int, int>> runs;
    constexpr int frame = 160;
    for (qsizetype at = 0; at + frame <= samples.size(); at += frame) {
        int label = -1;
        if (rms(samples.constData() + at, frame) > 600) {
            double best = 0;
            for (int k = 0; k < frequencies.size(); ++k) {
                const double p = powerAt(samples.constData() + at, frame, frequencies[k]);
                if (p > best) {
                    best = p;
                    label = k;
                }
            }
        }
        if (!runs.isEmpty() && runs.last().first == label)
            ++runs.last().second;
        else
            runs.append({label, 1});
    }
    QList<std::pair<int, int>> kept;
    for (const auto &run : runs) {
        if (run.first < 0 || run.second < minFrames)
            continue;
        if (!kept.isEmpty() && kept.last().first == run.first)
            kept.last().second += run.second;
        else
            kept.append(run);
    }
    return kept;
}

// Where the first run of four loud 20-ms frames of `hz` (stronger there
// than at `other`) begins.
std::optional<qsizetype> toneStart(const QVector<qint16> &samples, double hz, double other)
{
    constexpr int frame = 160;
    int run = 0;
    for (qsizetype at = 0; at + frame <= samples.size(); at += frame) {
        const qint16 *block = samples.constData() + at;
        const bool heard = rms(block, frame) > 600 && powerAt(block, frame, hz) > powerAt(block, frame, other);
        run = heard ? run + 1 : 0;
        if (run == 4)
            return at - 3 * frame;
    }
    return std::nullopt;
}

// Every chime the sound service makes, as the monitor hears it (8 kHz):
// one waveform per pitch, found by asking for ids until no new one comes.
QList<QVector<double>> everyChime()
{
    QList<QByteArray> seen;
    QList<QVector<double>> chimes;
    for (SystemSound::SoundId id = 1; id < 200; ++id) {
        const QByteArray wav = AudibleSystemSound::chimeWav(id, QString());
        if (seen.contains(wav))
            continue;
        seen.append(wav);
        const auto pcm = ZantoPlatform::AudioWavFile::decode(wav);
        if (!pcm)
            continue;
        const double step = double(pcm->sampleRate) / Rate;
        QVector<double> heard(qsizetype(double(pcm->samples.size()) / step));
        for (qsizetype i = 0; i < heard.size(); ++i) {
            const double at = double(i) * step;
            const qsizetype k = qsizetype(at);
            const double next = k + 1 < pcm->samples.size() ? pcm->samples[k + 1] : 0;
            heard[i] = pcm->samples[k] + (at - double(k)) * (next - pcm->samples[k]);
        }
        chimes.append(heard);
    }
    return chimes;
}

// Where one of `chimes` starts in `samples`: the places where the opening
// 60 ms of one of them correlates (normalised) above 0.8, one per chime's
// length. Two chimes are two starts however little quiet lies between
// them, and a chime that an underrun under load broke or cut short is still
// one. (A chime's second note, the pitch of another's first, falls within
// its own length.)
QList<qsizetype> chimeStarts(const QVector<qint16> &samples, const QList<QVector<double>> &chimes)
{
    QVector<double> energy(samples.size() + 1, 0.0); // running sum of squares
    for (qsizetype i = 0; i < samples.size(); ++i)
        energy[i + 1] = energy[i] + double(samples[i]) * samples[i];
    QList<std::pair<qsizetype, double>> peaks;
    for (const QVector<double> &whole : chimes) {
        const QVector<double> chime = whole.first(std::min<qsizetype>(whole.size(), Rate * 60 / 1000));
        double norm = 0;
        for (const double v : chime)
            norm += v * v;
        norm = std::sqrt(norm);
        const qsizetype length = chime.size();
        for (qsizetype at = 0; at + length <= samples.size(); ++at) {
            const double window = energy[at + length] - energy[at];
            if (window < 1e6) // quiet: no chime starts here
                continue;
            double dot = 0;
            for (qsizetype k = 0; k < length; ++k)
                dot += samples[at + k] * chime[k];
            const double score = dot / (std::sqrt(window) * norm);
            if (score > 0.8)
                peaks.append({at, score});
        }
    }
    std::sort(peaks.begin(), peaks.end());
    // One start per cluster of close lags: the best of each.
    QList<qsizetype> starts;
    double best = 0;
    for (const auto &[at, score] : peaks) {
        if (starts.isEmpty() || at - starts.last() > AudibleSystemSound::ChimeMs * Rate / 1000) {
            starts.append(at);
            best = score;
        } else if (score > best) {
            starts.last() = at;
            best = score;
        }
    }
    return starts;
}

QByteArray bytesOf(const QVector<qint16> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.constData()), samples.size() * 2);
}

// What reaches the sink, heard through its monitor at 8 kHz mono.
class MonitorTap
{
public:
    bool start()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_bytes += m_process.readAllStandardOutput();
        });
        m_process.start(u"parec"_s, {u"-d"_s, u"zanto_sink.monitor"_s, u"--raw"_s, u"--format=s16le"_s,
                                      u"--rate=8000"_s, u"--channels=1"_s, u"--latency-msec=20"_s});
        // The monitor streams all the time, silence included: its first
        // samples say it is connected.
        return m_process.waitForStarted(3000) && waitUntil([this] { return count() > 400; }, 5000);
    }
    ~MonitorTap()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    qsizetype count() const { return m_bytes.size() / 2; }
    QVector<qint16> samples(qsizetype from = 0) const
    {
        const qsizetype n = std::max<qsizetype>(0, count() - from);
        QVector<qint16> out(n);
        if (n > 0) // an empty vector's data() may be null
            memcpy(out.data(), m_bytes.constData() + from * 2, size_t(n) * 2);
        return out;
    }
    double energy(qsizetype from = 0, qsizetype to = -1) const
    {
        const QVector<qint16> s = samples(from);
        const qsizetype n = to < 0 ? s.size() : std::min<qsizetype>(s.size(), to - from);
        double sum = 0;
        for (qsizetype i = 0; i < n; ++i)
            sum += double(s[i]) * s[i];
        return sum;
    }
    // Waits until `ms` of audio have arrived after `from`.
    bool waitFor(qsizetype from, int ms) const
    {
        return waitUntil([this, from, ms] { return count() >= from + qsizetype(ms) * Rate / 1000; }, 5000 + ms);
    }
    // Waits until the last `ms` heard were quiet.
    bool waitQuiet(int ms) const
    {
        return waitUntil(
            [this, ms] {
                const qsizetype n = qsizetype(ms) * Rate / 1000;
                const QVector<qint16> tail = samples(count() - n);
                return tail.size() == n && rms(tail.constData(), n) < 100;
            },
            5000);
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

// Asks the private server, whose address the process environment holds.
bool pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(u"pactl"_s, arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

struct Recorded : AmrRecorderDelegate
{
    QStringList files;
    void AmrRecorderRecordFinish(const QString &amrPath, const QString &) override { files.append(amrPath); }
};

struct Button : QWidget, AmrPlayButton
{
    QWidget *playButtonWidget() override { return this; }
    int voiceDuration() const override { return 1; }
    void setRemainingSeconds(int) override {}
    void setPlaying(bool) override {}
    void setDownloading(bool) override {}
};

} // namespace

class AudioServerTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        const QByteArray server = qgetenv("ZANTO_AUDIO_SERVER");
        if (server.isEmpty())
            GTEST_SKIP() << "no private sound server: ZANTO_AUDIO_SERVER is unset (scripts/test starts one "
                            "when pulseaudio is installed)";
        // Before anything asks Qt Multimedia for a device in this process.
        qputenv("PULSE_SERVER", server);
        if (QMediaDevices::defaultAudioOutput().isNull() || QMediaDevices::defaultAudioInput().isNull())
            GTEST_SKIP() << "the sound server at " << server.constData() << " offers no devices";
        ZantoRuntimeState::setQevUserId(u"qev2001"_s);
        source.setFileName(qEnvironmentVariable("ZANTO_AUDIO_SOURCE_FIFO"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) << source.errorString().toStdString();
    }
    void TearDown() override
    {
        SystemSound::setInstance(nullptr);
        ZantoTestCase::TearDown();
    }

    // Speaks into the source; what no recording takes is dropped.
    void speak(const QVector<qint16> &samples) { ASSERT_EQ(source.write(bytesOf(samples)), samples.size() * 2); }
    // Speaks quiet 20-ms blocks until the capture takes them: from then on
    // every sample spoken is recorded.
    void untilHeard(ZantoPlatform::AudioQtCapture *capture)
    {
        ASSERT_TRUE(waitUntil([&] {
            speak(QVector<qint16>(160, 0));
            return capture->capturedSamples() > 0;
        }));
    }
    static void setSwitches(bool voice, bool vibrate)
    {
        const QString user = ZantoRuntimeState::qevUserId();
        ZantoConfigUtil::setValue(user + u"ZANTO_CONFIG_ENABLE_VOICE"_s, !voice);
        ZantoConfigUtil::setValue(user + u"ZANTO_CONFIG_ENABLE_VIBRATE"_s, !vibrate);
    }

    QFile source;
};

TEST_F(AudioServerTest, ChimesReachTheSinkAsTheSwitchesSay)
{
    MonitorTap tap;
    ASSERT_TRUE(tap.start());
    SystemSound::setInstance(SystemSound::createAudible());
    const QList<QVector<double>> chimes = everyChime();
    ASSERT_GE(chimes.size(), 2);
    // A low tone after each request, straight to the sink: once the monitor
    // has heard it, it has heard everything the request gave before it.
    QAudioFormat markFormat;
    markFormat.setSampleRate(Rate);
    markFormat.setChannelCount(1);
    markFormat.setSampleFormat(QAudioFormat::Int16);
    const QByteArray mark = bytesOf(tone(0.3, 300));
    enum class Request { General, CurrentChat, GeneralWhileChatOpen };
    struct Case
    {
        bool voice, vibrate;
        Request request;
        int chimes;
    } const cases[] = {
        {true, true, Request::General, 1},
        {false, true, Request::General, 0}, // vibration only
        {true, false, Request::General, 1},
        {false, false, Request::General, 0},
        {true, true, Request::CurrentChat, 1}, // vibration and the conversation's chime
        {true, true, Request::GeneralWhileChatOpen, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "voice " << c.voice << ", vibrate " << c.vibrate << ", request "
                                        << int(c.request));
        setSwitches(c.voice, c.vibrate);
        const qsizetype from = tap.count();
        ZantoSoundUtil util;
        switch (c.request) {
        case Request::General: util.playSystemSound(); break;
        case Request::CurrentChat: util.playChatSound(true); break;
        case Request::GeneralWhileChatOpen:
            util.setStopPlay(true);
            util.playSystemSound();
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return !util.playing(); }));

        QBuffer markBuffer;
        markBuffer.setData(mark);
        ASSERT_TRUE(markBuffer.open(QIODevice::ReadOnly));
        QAudioSink marker(QMediaDevices::defaultAudioOutput(), markFormat);
        marker.start(&markBuffer);
        std::optional<qsizetype> markAt;
        ASSERT_TRUE(waitUntil([&] { return (markAt = toneStart(tap.samples(from), 300, 900)).has_value(); }, 10000))
            << "the marker tone never reached the monitor";
        marker.stop();
        EXPECT_EQ(chimeStarts(tap.samples(from).first(*markAt), chimes).size(), c.chimes);
    }
}

TEST_F(AudioServerTest, AnAlertCompletesWhenItsChimeHasPlayed)
{
    MonitorTap tap;
    ASSERT_TRUE(tap.start());
    AudibleSystemSound sound;
    // The chime starts late: the sink is suspended until well past the
    // chime's own length.
    ASSERT_TRUE(pactl({u"suspend-sink"_s, u"zanto_sink"_s, u"1"_s}));
    std::optional<qsizetype> heardAtCompletion;
    QElapsedTimer late;
    late.start();
    sound.playAlert(SystemSound::NewMailSound, [&] { heardAtCompletion = tap.count(); });
    waitUntil([&] { return heardAtCompletion.has_value() || late.elapsed() > 2 * AudibleSystemSound::ChimeMs; });
    EXPECT_FALSE(heardAtCompletion.has_value()) << "completed before the chime could play";
    ASSERT_TRUE(pactl({u"suspend-sink"_s, u"zanto_sink"_s, u"0"_s}));
    const qsizetype from = tap.count();
    ASSERT_TRUE(waitUntil([&] { return heardAtCompletion.has_value(); }));
    ASSERT_TRUE(tap.waitFor(*heardAtCompletion, 400));
    const double before = tap.energy(from, *heardAtCompletion);
    const double after = tap.energy(*heardAtCompletion);
    EXPECT_GT(before, 1e8) << "the chime was not heard before its completion";
    // The monitor lags the sink by a few blocks: a small rest after the
    // completion is its delay, not the chime's tail.
    EXPECT_LT(after, (before + after) * 0.1) << "before " << before << ", after " << after;
}

TEST_F(AudioServerTest, TheHeldVoiceButtonRecordsWhatIsSpokenInOrderWithItsTail)
{
    ZantoPlatform::Window window;
    window.resize(375, 667);
    auto *button = new ZantoPlatform::Button(&window);
    button->setGeometry(50, 600, 275, 40);
    window.makeKeyAndVisible();
    Recorded delegate;
    AmrRecorder recorder;
    recorder.setManualTiming(true);
    recorder.setMaxDuration(90);
    recorder.setAmrRecorderDelegate(&delegate);
    recorder.initRecorder(button, 1);
    auto *capture = qobject_cast<ZantoPlatform::AudioQtCapture *>(recorder.capture());
    ASSERT_NE(capture, nullptr);

    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(recorder.recording());
    untilHeard(capture);
    const qsizetype lead = capture->capturedSamples();
    speak(tone(0.6, 500));
    speak(tone(0.4, 1000));
    ASSERT_TRUE(waitUntil([&] { return capture->capturedSamples() >= lead + 8000; }));
    for (int i = 0; i < 20; ++i)
        recorder.updateMeters(); // a second held
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    // Released: the tail still records.
    ASSERT_TRUE(recorder.isEndWaitPending());
    speak(tone(0.25, 1500));
    ASSERT_TRUE(waitUntil([&] { return capture->capturedSamples() >= lead + 10000; }));
    recorder.completeEndWait();
    ASSERT_TRUE(waitUntil([&] { return !delegate.files.isEmpty(); }));

    QFile amr(delegate.files.first());
    ASSERT_TRUE(amr.open(QIODevice::ReadOnly));
    const auto decoded = ZantoPlatform::AudioAmrCodec::decode(amr.readAll());
    ASSERT_TRUE(decoded.has_value());
    const auto runs = toneRuns(*decoded, {500, 1000, 1500});
    ASSERT_EQ(runs.size(), 3) << "runs: " << runs.size();
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[1].first, 1);
    EXPECT_EQ(runs[2].first, 2);
    // 30, 20 and 12.5 frames of 20 ms, give or take the codec's edges.
    EXPECT_NEAR(runs[0].second, 30, 3);
    EXPECT_NEAR(runs[1].second, 20, 3);
    EXPECT_NEAR(runs[2].second, 12, 3);
}

TEST_F(AudioServerTest, ARecordedVoicePlaysToTheSink)
{
    MonitorTap tap;
    ASSERT_TRUE(tap.start());
    const QString path = ZantoFileUtil::getAbsoluteDir(u"chat"_s) + u"/played.amr"_s;
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ZantoPlatform::AudioAmrCodec::encode(tone(0.5, 700)));
    ASSERT_TRUE(file.commit());

    Button button;
    AmrPlayer player;
    player.setManualTiming(true);
    const qsizetype from = tap.count();
    std::optional<bool> started;
    player.startPlayByFileName(u"/qev2001/chat/played.amr"_s, &button, [&started](bool playing) { started = playing; });
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started);
    ASSERT_TRUE(waitUntil([&] { return !player.playing(); }));
    ASSERT_TRUE(tap.waitQuiet(100));
    const auto runs = toneRuns(tap.samples(from), {350, 700, 1400}, 10);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].first, 1);
    EXPECT_NEAR(runs[0].second, 25, 4);
}

TEST_F(AudioServerTest, ADeviceOfAnotherRateIsResampledWithoutLosingSamples)
{
    QTemporaryDir dir;
    struct Format
    {
        int rate, channels;
        QAudioFormat::SampleFormat sampleFormat;
    } const formats[] = {{44100, 2, QAudioFormat::Float}, {48000, 1, QAudioFormat::Int16}};
    for (const Format &f : formats) {
        SCOPED_TRACE(testing::Message() << f.rate << " Hz x " << f.channels);
        QAudioFormat format;
        format.setSampleRate(f.rate);
        format.setChannelCount(f.channels);
        format.setSampleFormat(f.sampleFormat);
        ZantoPlatform::AudioQtCapture capture;
        capture.setDeviceFormat(format);
        const QString wav = dir.filePath(u"%1.wav"_s.arg(f.rate));
        QString error;
        ASSERT_TRUE(capture.record(wav, 0, &error)) << error.toStdString();
        untilHeard(&capture);
        const qsizetype lead = capture.capturedSamples();
        speak(tone(1.0, 440));
        ASSERT_TRUE(waitUntil([&] { return capture.capturedSamples() >= lead + 7900; }));
        // Quiet after it, so the resampler's delay lets the tone's end out.
        speak(QVector<qint16>(800, 0));
        ASSERT_TRUE(waitUntil([&] { return capture.capturedSamples() >= lead + 8500; }));
        capture.stop();
        const auto pcm = ZantoPlatform::AudioWavFile::read(wav);
        ASSERT_TRUE(pcm.has_value());
        ASSERT_EQ(pcm->sampleRate, 8000);
        const auto runs = toneRuns(pcm->samples, {220, 440, 880}, 5);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].first, 1);
        EXPECT_NEAR(runs[0].second, 50, 2);
        // A tone with no sample lost has no gap: every frame of it is loud.
        qsizetype loud = 0;
        for (qsizetype at = 0; at + 80 <= pcm->samples.size(); at += 80)
            loud += rms(pcm->samples.constData() + at, 80) > 5000 ? 80 : 0;
        EXPECT_NEAR(double(loud), 8000.0, 240.0);
    }
}
