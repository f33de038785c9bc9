/*
 * Drives an AmrRecorder through a button's touch signals, with a fixture capture device that plays
 * a generated sine instead of a microphone. Each test gets a fresh window, button and recorder
 * with manual timing and a 90 s maximum, plus a delegate that logs start and finish and keeps the
 * AMR path. Time moves only through the helpers. hold advances the capture before each meter tick,
 * and releaseInside emits the release, records the end-wait tail and only then completes the wait.
 * Checks cover button titles, HUD text and level, audio session history, the files left in the
 * chat directory, and the decoded audio.
 */
#include "Messages/Voice/AmrRecorder.h"
#include "Messages/Voice/AmrRecorderDelegate.h"
#include "Messages/Voice/ZantoVoiceHud.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioFixtureCapture.h"
#include "Platform/UIKit/AudioSession.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoToast.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::AudioFixtureCapture;

namespace {

// Uses one sample per 1/8000 s: 100 s gives 800000 samples, and an amplitude of 0.3 peaks near
// 9830.
QVector<qint16> sine(double seconds, double hz, double amplitude)
{
    QVector<qint16> out(qsizetype(seconds * 8000));
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = qint16(amplitude * 32767 * std::sin(2 * M_PI * hz * double(i) / 8000.0));
    return out;
}

// Works over the half-open range [from, to), so from must be below to or the mean divides by zero.
double rms(const QVector<qint16> &samples, qsizetype from, qsizetype to)
{
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

struct Delegate : AmrRecorderDelegate
{
    QStringList events;
    QString path;
    void AmrRecorderRecordFinish(const QString &amrPath, const QString &fileName) override
    {
        events.append(u"finish"_s);
        path = amrPath;
        // The recorder is expected to pass the same string for both arguments.
        EXPECT_EQ(amrPath, fileName);
    }
    void startRecordAmr() override { events.append(u"start"_s); }
};

} // namespace

class AmrRecorderTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // chatFiles resolves under this user, so the id must be set before anything is recorded.
        ZantoRuntimeState::setQevUserId(u"qev2001"_s);
        // One hundred seconds covers the 95 s hold of the maximum-duration test.
        fixture = sine(100, 300, 0.3);
        // The lambda captures this, so TearDown clears the factory before the fixture is
        // destroyed.
        ZantoPlatform::AudioCapture::setFactory(
            [this] { return std::make_unique<AudioFixtureCapture>(fixture); });
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        button = new ZantoPlatform::Button(window.get());
        button->setGeometry(50, 600, 275, 40);
        window->makeKeyAndVisible();
        recorder = std::make_unique<AmrRecorder>();
        // With manual timing, nothing advances except through hold, advance and completeEndWait.
        recorder->setManualTiming(true);
        recorder->setMaxDuration(90);
        recorder->setAmrRecorderDelegate(&delegate);
        recorder->initRecorder(button, 1);
        // Clears earlier entries so the history assertion sees only the presses made by the test.
        ZantoPlatform::AudioSession::sharedInstance()->clearHistory();
    }
    void TearDown() override
    {
        // The recorder goes first, while the button it was given, a child of the window, still
        // exists.
        recorder.reset();
        window.reset();
        ZantoPlatform::AudioCapture::setFactory({});
        ZantoToast::initLoaded();
        // Flushes HUDs and toasts queued for deferred deletion so none leak into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoTestCase::TearDown();
    }

    // The cast holds because the factory installed in SetUp only ever creates AudioFixtureCapture.
    AudioFixtureCapture *capture() const { return static_cast<AudioFixtureCapture *>(recorder->capture()); }
    // `ms` of holding: the device captures and the meter ticks every 50 ms.
    void hold(int ms)
    {
        // Steps are whole 50 ms ticks, so a length that is not a multiple of 50 rounds up:
        // hold(2000) is 40 ticks, hold(1) is one.
        for (int t = 0; t < ms; t += 50) {
            capture()->advance(50);
            recorder->updateMeters();
        }
    }
    void releaseInside()
    {
        Q_EMIT button->touchUpInside();
        capture()->advance(AmrRecorder::EndWaitMs); // the tail still records
        recorder->completeEndWait();
    }
    QStringList chatFiles() const
    {
        return QDir(ZantoFileUtil::getAbsoluteDir(u"chat"_s)).entryList(QDir::Files);
    }
    QStringList toasts() const
    {
        QStringList texts;
        const QList<ZantoProgressHUD *> huds = ZantoProgressHUD::allHUDsForView(window.get());
        for (ZantoProgressHUD *hud : huds)
            texts.append(hud->detailsLabelText());
        return texts;
    }

    QVector<qint16> fixture;
    Delegate delegate;
    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoPlatform::Button *button = nullptr;
    std::unique_ptr<AmrRecorder> recorder;
};

TEST_F(AmrRecorderTest, ReleaseInsideHandsOverAnAmrFileThatDecodesToTheFixture)
{
    Q_EMIT button->touchDown();
    ASSERT_TRUE(recorder->recording());
    EXPECT_EQ(button->currentTitle(), u"松开   发送"_s);
    ASSERT_TRUE(recorder->hud()->isShown());
    EXPECT_EQ(recorder->hud()->text(), u"手指上滑，取消发送"_s);
    hold(2000);
    EXPECT_GT(recorder->hud()->progress(), 0.2f); // the sine is loud
    // The capture's record count stays at 1 because this press is ignored.
    Q_EMIT button->touchDown(); // a second press while recording is ignored
    EXPECT_EQ(capture()->recordCount(), 1);
    releaseInside();

    EXPECT_EQ(delegate.events, (QStringList{u"start"_s, u"finish"_s}));
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(recorder->duration(), 2);
    EXPECT_FALSE(recorder->hud()->isShown());
    EXPECT_EQ(button->currentTitle(), u"按住   说话"_s);
    // <user>/chat/<32 hex>.amr stays; the WAV is gone.
    EXPECT_EQ(chatFiles(), QStringList{QFileInfo(delegate.path).fileName()});
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}\\.amr$"_s).match(QFileInfo(delegate.path).fileName()).hasMatch());
    EXPECT_EQ(ZantoPlatform::AudioSession::sharedInstance()->history(),
              (QStringList{u"category:playAndRecord"_s, u"active"_s, u"inactive+notify"_s}));

    QFile amr(delegate.path);
    ASSERT_TRUE(amr.open(QIODevice::ReadOnly));
    const auto decoded = ZantoPlatform::AudioAmrCodec::decode(amr.readAll());
    ASSERT_TRUE(decoded.has_value());
    const qsizetype recorded = capture()->recordedSamples();
    // The 2000 ms hold plus the end-wait tail gives 2300 ms of samples at 8 per millisecond.
    EXPECT_EQ(recorded, 2300 * 8);
    // Allows up to one 160-sample AMR frame of difference in length.
    EXPECT_LE(std::abs(decoded->size() - recorded), 160);
    // Skips the first 800 samples, where the codec is still starting up.
    EXPECT_NEAR(rms(*decoded, 800, recorded) / rms(fixture, 800, recorded), 1.0, 0.2);
}

TEST_F(AmrRecorderTest, ShortPressesAndTheRoundingOfTheDuration)
{
    struct Case
    {
        int heldMs;
        int seconds; // 0: refused
    };
    // The expected seconds follow the hold rounded half up: 1400 ms gives 1 and 1500 ms gives 2.
    // At 400 ms the press is refused as too short.
    const Case cases[] = {{400, 0}, {600, 1}, {1400, 1}, {1500, 2}};
    for (const Case &c : cases) {
        // Each case starts with an empty event log, so last() and filter() see only this press.
        delegate = Delegate();
        Q_EMIT button->touchDown();
        hold(c.heldMs);
        releaseInside();
        if (c.seconds == 0) {
            EXPECT_TRUE(delegate.events.filter(u"finish"_s).isEmpty()) << c.heldMs;
            EXPECT_TRUE(toasts().contains(u"说话时间太短"_s)) << c.heldMs;
        } else {
            EXPECT_EQ(delegate.events.last(), u"finish"_s) << c.heldMs;
            EXPECT_EQ(recorder->duration(), c.seconds) << c.heldMs;
            // Removes the handed-over AMR so that the empty-directory check below holds.
            QFile::remove(delegate.path);
        }
        // No temporary WAV is left after any finish.
        EXPECT_TRUE(chatFiles().isEmpty()) << c.heldMs << chatFiles().join(u',').toStdString();
    }
}

TEST_F(AmrRecorderTest, DraggingOutShowsTheCancelStripAndReleasingOutsideSendsNothing)
{
    Q_EMIT button->touchDown();
    hold(1500);
    ZantoVoiceHud *hud = recorder->hud();
    Q_EMIT button->touchDragExit();
    EXPECT_TRUE(hud->isCancelShown());
    EXPECT_EQ(hud->text(), u"松开手指，取消发送"_s);
    Q_EMIT button->touchDragEnter();
    EXPECT_FALSE(hud->isCancelShown());
    EXPECT_EQ(hud->text(), u"手指上滑，取消发送"_s);
    Q_EMIT button->touchDragExit();
    hold(500);
    Q_EMIT button->touchUpOutside();

    EXPECT_EQ(delegate.events, QStringList{u"start"_s});
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(hud->isShown());
    EXPECT_TRUE(chatFiles().isEmpty());
    EXPECT_EQ(button->currentTitle(), u"按住   说话"_s);
}

TEST_F(AmrRecorderTest, TheMaximumStopsWhileHeldWithACountdown)
{
    Q_EMIT button->touchDown();
    // After 80 s, 10 s remain before the 90 s maximum, so the countdown reads 10, and 9 one second
    // later.
    hold(80000);
    EXPECT_EQ(recorder->hud()->countdown(), 10);
    hold(1000);
    EXPECT_EQ(recorder->hud()->countdown(), 9);
    // Capture stops at 90 s although the hold continues, so exactly 720000 samples are recorded.
    hold(14000); // 95 s held in all
    ASSERT_EQ(delegate.events, (QStringList{u"start"_s, u"finish"_s}));
    EXPECT_EQ(recorder->duration(), 90);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(capture()->recordedSamples(), 90 * 8000);
    // Still held: the button keeps its pressed look until released; the
    // release hands nothing over again.
    EXPECT_EQ(button->currentTitle(), u"松开   发送"_s);
    Q_EMIT button->touchUpInside();
    // The capture is not advanced here because recording has already stopped.
    recorder->completeEndWait();
    EXPECT_EQ(delegate.events.size(), 2);
    EXPECT_EQ(button->currentTitle(), u"按住   说话"_s);
    QFile amr(delegate.path);
    // A 6-byte header plus a 32-byte frame every 20 ms: 6 + 32 × 4500 = 144006 bytes.
    EXPECT_EQ(amr.size(), 6 + 32 * 90 * 50);
}

TEST_F(AmrRecorderTest, AFailedStartReturnsToIdleAndTheNextPressRecords)
{
    // Makes only the next start fail, so the second press records normally.
    capture()->setFailNextStart(true);
    Q_EMIT button->touchDown();
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(recorder->hud()->isShown());
    EXPECT_EQ(button->currentTitle(), u"按住   说话"_s);
    EXPECT_TRUE(chatFiles().isEmpty());

    Q_EMIT button->touchDown();
    EXPECT_TRUE(recorder->recording());
    hold(1000);
    capture()->failNow(u"device lost"_s); // an encoding error mid-way cleans up too
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(recorder->hud()->isShown());
    EXPECT_TRUE(chatFiles().isEmpty());
    EXPECT_EQ(delegate.events.filter(u"finish"_s).size(), 0);
}

TEST_F(AmrRecorderTest, MeterLevelOfSilence)
{
    capture()->setSamples(QVector<qint16>(8000, 0));
    Q_EMIT button->touchDown();
    hold(50);
    // All-zero input is expected to give a meter progress of 10^-3.2, about 0.00063.
    EXPECT_NEAR(recorder->hud()->progress(), std::pow(10.0, -3.2), 1e-6);
    // Releasing outside ends the recording without handing a file over.
    Q_EMIT button->touchUpOutside();
}
