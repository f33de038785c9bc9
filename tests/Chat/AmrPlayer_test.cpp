/*
 * Tests AmrPlayer against a local platform whose HTTP server returns canned replies and records
 * the requests it gets. SetUp installs an AudioPlayer factory that builds an AudioFixturePlayer
 * and keeps the newest one in `last`, so a test can advance its clock, fail its output or
 * interrupt it. With manual timing, the countdown moves only when a test calls updateVoice or
 * advances the player. serve() registers a reply, gets() counts the requests made for a path, and
 * play() starts a voice and waits for its callback or a toast. Each test starts from empty request
 * and reply lists.
 */
#include "Messages/Voice/AmrButtonAdapter.h"
#include "Messages/Voice/AmrPlayButton.h"
#include "Messages/Voice/AmrPlayer.h"
#include "Messages/Voice/AmrPlayerDelegate.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/UIKit/ActivityIndicator.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/AudioFixturePlayer.h"
#include "Platform/UIKit/AudioSession.h"
#include "Platform/UIKit/AudioWavFile.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoToast.h"
#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QWidget>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::AudioFixturePlayer;

namespace {

// A 440 Hz sine at 8 kHz with amplitude 8000, passed through the AMR encoder; for example, 3
// seconds gives 24000 samples.
QByteArray amrOf(double seconds)
{
    QVector<qint16> pcm(qsizetype(seconds * 8000));
    for (qsizetype i = 0; i < pcm.size(); ++i)
        pcm[i] = qint16(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000.0));
    return ZantoPlatform::AudioAmrCodec::encode(pcm);
}

// Records what the player last told it. `shown` starts equal to `seconds`, so a test can check
// that the countdown returns to the full length at the end.
struct FakeButton : QWidget, AmrPlayButton
{
    int seconds = 3;
    int shown = 3;
    bool playing = false;
    bool downloading = false;
    QWidget *playButtonWidget() override { return this; }
    int voiceDuration() const override { return seconds; }
    void setRemainingSeconds(int s) override { shown = s; }
    void setPlaying(bool p) override { playing = p; }
    void setDownloading(bool d) override { downloading = d; }
};

// Each finish notice adds one path, so the list size counts notices.
struct Delegate : AmrPlayerDelegate
{
    QStringList finished;
    void AmrPlayerPlayFinish(const QString &amrPath) override { finished.append(amrPath); }
};

// Blocks on the event loop until the reply finishes, then returns its body; the reply is freed
// later through deleteLater.
QByteArray http(const QByteArray &verb, const QString &url, const QByteArray &body = {})
{
    QNetworkAccessManager net;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    QNetworkReply *reply = net.sendCustomRequest(request, verb, body);
    waitUntil([reply] { return reply->isFinished(); });
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

} // namespace

class AmrPlayerTest : public ZantoTestCase
{
protected:
    // The platform is shared by the whole suite and started once; a failed start fails the suite's
    // setup.
    static void SetUpTestSuite()
    {
        platform = new LocalPlatform;
        ASSERT_TRUE(platform->start());
    }
    static void TearDownTestSuite()
    {
        delete platform;
        platform = nullptr;
    }

    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoRuntimeState::setQevUserId(u"qev2001"_s);
        ZantoRuntimeState::setNetworkEnabled(true);
        // The lambda captures the fixture, so every player AmrPlayer creates becomes `last`; tests
        // always act on the newest one.
        ZantoPlatform::AudioPlayer::setFactory([this] {
            auto p = std::make_unique<AudioFixturePlayer>();
            last = p.get();
            return p;
        });
        // The list of opened paths outlives single players, so it is emptied for each test.
        AudioFixturePlayer::openedPaths().clear();
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        window->makeKeyAndVisible();
        button = new FakeButton;
        button->setParent(window.get());
        other = new FakeButton;
        other->setParent(window.get());
        player = std::make_unique<AmrPlayer>();
        player->setManualTiming(true);
        player->setAmrPlayerDelegate(&delegate);
        // Clears the recorded requests so gets() counts only this test's downloads, and clears
        // canned replies so one left by an earlier test cannot answer.
        http("POST", platform->httpBase() + u"/test/clearRequests"_s, "{}");
        http("POST", platform->httpBase() + u"/test/clearCanned"_s, "{}");
    }
    void TearDown() override
    {
        // The player goes first, while the window that owns the buttons it may point at still
        // exists. The factory is then cleared because its lambda captures this fixture.
        player.reset();
        window.reset();
        ZantoPlatform::AudioPlayer::setFactory({});
        ZantoToast::initLoaded();
        // Runs pending deferred deletions, such as the replies that http() left for deleteLater,
        // before the base teardown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZantoTestCase::TearDown();
    }

    // `times` is how many requests this reply answers. The body travels base64-encoded inside the
    // JSON.
    void serve(const QString &path, const QByteArray &body, int status = 200,
               const QString &type = u"audio/amr"_s, int times = 1)
    {
        const QJsonObject reply{{u"path"_s, path},
                                {u"status"_s, status},
                                {u"contentType"_s, type},
                                {u"times"_s, times},
                                {u"bodyBase64"_s, QString::fromLatin1(body.toBase64())}};
        http("POST", platform->httpBase() + u"/test/setReply"_s, QJsonDocument(reply).toJson());
    }
    int gets(const QString &path)
    {
        // The platform answers with a JSON array of the matching requests; its length is the
        // count.
        return int(QJsonDocument::fromJson(http("GET", platform->httpBase() + u"/test/requests?path="_s + path))
                       .array()
                       .size());
    }
    // Plays and waits for the completion.
    std::optional<bool> play(const QString &location, FakeButton *b)
    {
        std::optional<bool> result;
        player->startPlayByFileName(location, b, [&result](bool playing) { result = playing; });
        // A refused play may show a toast and never call back, so a toast also ends the wait. If
        // neither happens in time, the result is empty.
        waitUntil([&] { return result.has_value() || !toasts().isEmpty(); }, kGenerousWaitMs);
        return result;
    }
    QStringList toasts() const
    {
        QStringList texts;
        // The detail texts of every HUD on the window, which is how the tests read toasts.
        const QList<ZantoProgressHUD *> huds = ZantoProgressHUD::allHUDsForView(window.get());
        for (ZantoProgressHUD *hud : huds)
            texts.append(hud->detailsLabelText());
        return texts;
    }

    static inline LocalPlatform *platform = nullptr;
    AudioFixturePlayer *last = nullptr;
    Delegate delegate;
    std::unique_ptr<ZantoPlatform::Window> window;
    FakeButton *button = nullptr;
    FakeButton *other = nullptr;
    std::unique_ptr<AmrPlayer> player;
};

TEST_F(AmrPlayerTest, ARemoteVoiceDownloadsConvertsOnceAndCountsDown)
{
    // Up to five answers are allowed, so the later check of exactly one GET shows the replay
    // reused the file and did not download it again.
    serve(u"/voice/0a1b.amr"_s, amrOf(3), 200, u"audio/amr"_s, 5);
    const QString url = platform->httpBase() + u"/voice/0a1b.amr"_s;
    ASSERT_EQ(play(url, button), std::optional<bool>(true));
    // The download is stored in the "other" folder under the URL's last segment; the player opens
    // the WAV conversion next to it, named with ".wav" appended.
    const QString local = ZantoFileUtil::getAbsoluteDir(u"other"_s) + u"/0a1b.amr"_s;
    EXPECT_TRUE(QFileInfo::exists(local));
    EXPECT_EQ(AudioFixturePlayer::openedPaths(), QStringList{local + u".wav"_s});
    EXPECT_TRUE(button->playing);
    EXPECT_EQ(ZantoPlatform::AudioSession::sharedInstance()->category(),
              ZantoPlatform::AudioSession::Category::Playback);

    // 3'' -> 2'' -> 1'', then back to 3'' at the end.
    last->advance(1000);
    // One second played of three: the button shows 3 - 1 = 2.
    player->updateVoice();
    EXPECT_EQ(button->shown, 2);
    last->advance(1000);
    player->updateVoice();
    EXPECT_EQ(button->shown, 1);
    // The third second reaches the end, which stops playback without an updateVoice call and
    // resets the button to its full length.
    last->advance(1000);
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(button->shown, 3);
    EXPECT_FALSE(button->playing);
    EXPECT_EQ(delegate.finished, QStringList{local});
    EXPECT_FALSE(ZantoPlatform::AudioSession::sharedInstance()->isActive());

    // Played again: no download, no conversion, the same WAV copy.
    const QDateTime converted = QFileInfo(local + u".wav"_s).lastModified();
    // The WAV's unchanged modification time below shows the conversion was not redone.
    ASSERT_EQ(play(url, button), std::optional<bool>(true));
    EXPECT_EQ(gets(u"/voice/0a1b.amr"_s), 1);
    EXPECT_EQ(player->downloadCount(), 1);
    EXPECT_EQ(player->conversionCount(), 1);
    EXPECT_EQ(QFileInfo(local + u".wav"_s).lastModified(), converted);
    EXPECT_EQ(AudioFixturePlayer::openedPaths().size(), 2);

    // A tap on the playing button stops it and does not start it again.
    player->startPlayByFileName(url, button, [](bool) { ADD_FAILURE() << "restarted"; });
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(delegate.finished.size(), 2);
}

TEST_F(AmrPlayerTest, AnotherVoiceStopsTheFirstAndBadFilesAreRefused)
{
    const QString chat = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    QSaveFile a(chat + u"/a.amr"_s);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(amrOf(2));
    ASSERT_TRUE(a.commit());
    // A copy an earlier failure left empty is made again.
    QFile empty(chat + u"/a.amr.wav"_s);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    ASSERT_EQ(play(u"/qev2001/chat/a.amr"_s, button), std::optional<bool>(true));
    EXPECT_EQ(player->conversionCount(), 1);
    EXPECT_EQ(last->duration(), 2.0);
    // The same file on a second button stops the first one, which the delegate hears about once.
    ASSERT_EQ(play(u"/qev2001/chat/a.amr"_s, other), std::optional<bool>(true));
    EXPECT_EQ(delegate.finished.size(), 1); // the first was told
    EXPECT_FALSE(button->playing);
    EXPECT_TRUE(other->playing);
    player->stopPlay();

    // A path from a message that leaves the user's folder is not read.
    EXPECT_EQ(play(u"/qev2001/chat/../../../etc/passwd.amr"_s, button), std::optional<bool>(false));
    // A path that climbs out of the user's folder is answered with the same toast as a missing
    // file.
    EXPECT_TRUE(toasts().contains(u"音频文件不存在"_s));
}

TEST_F(AmrPlayerTest, DownloadFailuresAndUnsafeNames)
{
    // An error answer in place of the file, whatever its status, is a failed
    // download: nothing plays.
    serve(u"/voice/gone.amr"_s, "{\"success\":0}", 200, u"application/json"_s);
    serve(u"/voice/err.amr"_s, "oops", 500, u"text/plain"_s);
    // A JSON body with status 200 and a 500 error are both treated as failed downloads, and
    // neither may call the callback.
    for (const QString &path : {u"/voice/gone.amr"_s, u"/voice/err.amr"_s}) {
        // Old HUDs are removed so a toast from the previous path cannot satisfy this wait.
        qDeleteAll(ZantoProgressHUD::allHUDsForView(window.get()));
        player->startPlayByFileName(platform->httpBase() + path, button,
                                    [](bool) { ADD_FAILURE() << "a failed download played"; });
        EXPECT_TRUE(waitUntil([&] { return toasts().contains(u"音频文件下载失败"_s); })) << path.toStdString();
        EXPECT_FALSE(button->downloading);
    }

    const QString dir = ZantoFileUtil::getAbsoluteDir(u"other"_s);
    // The local name is the URL's last path segment, placed in the "other" folder.
    EXPECT_EQ(AmrPlayer::localPathForUrl(u"https://x.test/upload/chat/1.amr"_s), dir + u"/1.amr"_s);
    // A last segment that is "..", empty, or ".." in percent-encoded form still maps to a file
    // directly inside that folder, ending in ".amr".
    for (const QString &bad : {u"https://x.test/a/.."_s, u"https://x.test/a/"_s, u"https://x.test/a/%2E%2E"_s}) {
        const QString path = AmrPlayer::localPathForUrl(bad);
        EXPECT_EQ(QFileInfo(path).absolutePath(), dir) << bad.toStdString();
        EXPECT_TRUE(path.endsWith(u".amr"_s)) << bad.toStdString();
    }
}

TEST_F(AmrPlayerTest, ARowButtonThroughItsAdapter)
{
    auto *row = new ZantoPlatform::Button(window.get());
    row->resize(56, 21);
    row->setProperty("zantoAccessibilityValue", u"7"_s);
    // Asking again for the same button returns the same adapter.
    AmrButtonAdapter *adapter = AmrButtonAdapter::forButton(row);
    EXPECT_EQ(AmrButtonAdapter::forButton(row), adapter);
    EXPECT_EQ(adapter->voiceDuration(), 7);
    // The full length wins over a value the row rewrote while playing.
    row->setProperty(AmrButtonAdapter::DurationProperty, 9);
    row->setProperty("zantoAccessibilityValue", u"3"_s);
    EXPECT_EQ(adapter->voiceDuration(), 9);
    adapter->setRemainingSeconds(4);
    // Remaining seconds are shown as the title, with two apostrophes after the number.
    EXPECT_EQ(row->currentTitle(), u"4''"_s);
    adapter->setDownloading(true);
    auto *spinner = row->findChild<ZantoPlatform::ActivityIndicator *>();
    ASSERT_NE(spinner, nullptr);
    // In the 56x21 row, the 17-pixel spinner sits at x 8 and is centred vertically: (21 - 17) / 2
    // = 2.
    EXPECT_EQ(spinner->geometry(), QRect(8, 2, 17, 17));
    adapter->setDownloading(false);
    EXPECT_FALSE(spinner->isVisible());
}

// A peer's voice file is decoded away from the screen, up to the longest
// voice the product records; a larger one is refused with the toast.
TEST_F(AmrPlayerTest, PeerVoiceIsDecodedOffTheScreenAndBounded)
{
    const QString chat = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    // 0.02 s is 160 samples, which is one frame. The first six bytes are dropped because store()
    // writes the codec's magic in front of every body.
    const QByteArray frame = amrOf(0.02).mid(6);
    const auto store = [&](const QString &name, const QByteArray &body) {
        QSaveFile f(chat + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ZantoPlatform::AudioAmrCodec::magic() + body);
        EXPECT_TRUE(f.commit());
    };
    // Exactly MaxFrames frames, so its length is MaxFrames / 50 seconds, since a frame is 20 ms.
    store(u"long.amr"_s, frame.repeated(ZantoPlatform::AudioAmrCodec::MaxFrames));
    // 6.8 MB of one-byte frames: once 2.2 GB of samples and a heap overflow.
    store(u"huge.amr"_s, QByteArray(6800000, '\x7c'));

    // The event loop runs while the near-limit file is decoded.
    int ticks = 0;
    // A zero-interval timer counts event-loop turns; a count above zero when the callback runs
    // shows the loop kept turning during the decode.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start(0);
    std::optional<bool> result;
    int ticksAtResult = -1;
    player->startPlayByFileName(u"/qev2001/chat/long.amr"_s, button, [&](bool playing) {
        result = playing;
        ticksAtResult = ticks;
    });
    // The callback must not run before startPlayByFileName returns.
    EXPECT_FALSE(result.has_value()) << "decoded on the GUI thread";
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, kGenerousWaitMs));
    EXPECT_TRUE(*result);
    EXPECT_GT(ticksAtResult, 0);
    EXPECT_EQ(last->duration(), double(ZantoPlatform::AudioAmrCodec::MaxFrames) / 50);
    player->stopPlay();

    // The oversized file is refused with the can't-play toast, not the missing-file toast, and
    // leaves no WAV behind.
    EXPECT_EQ(play(u"/qev2001/chat/huge.amr"_s, other), std::optional<bool>(false));
    EXPECT_TRUE(toasts().contains(u"音频文件无法播放"_s)) << toasts().join(u' ').toStdString();
    EXPECT_FALSE(toasts().contains(u"音频文件不存在"_s));
    EXPECT_FALSE(QFileInfo::exists(chat + u"/huge.amr.wav"_s));
    EXPECT_FALSE(other->playing);

    // A second tap while it still decodes stops it; nothing plays later.
    QFile::remove(chat + u"/long.amr.wav"_s);
    bool called = false;
    // The second tap on the same button arrives while the first is still decoding and cancels it.
    player->startPlayByFileName(u"/qev2001/chat/long.amr"_s, button, [&called](bool) { called = true; });
    player->startPlayByFileName(u"/qev2001/chat/long.amr"_s, button, [&called](bool) { called = true; });
    EXPECT_FALSE(player->playing());
    // Waits for the worker thread, then delivers its queued result. The WAV is written anyway, but
    // nothing plays and no callback runs.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(chat + u"/long.amr.wav"_s));
    EXPECT_FALSE(called);
    EXPECT_FALSE(player->playing());
}

// A peer's voice that is neither AMR nor PCM WAV, whatever its name says, is
// refused before any player (and so the media backend) sees it.
TEST_F(AmrPlayerTest, APeersVoiceOfNoKnownFormatNeverReachesThePlayer)
{
    // 4000 bytes from a xorshift generator with a fixed seed, so the noise is the same on every
    // run.
    QByteArray noise(4000, Qt::Uninitialized);
    quint32 seed = 2463534242u;
    for (char &byte : noise) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = char(seed);
    }
    // One name claims WAV and the other MP3; the content decides, and in both cases no player
    // opens the file.
    for (const QString &name : {u"x.wav"_s, u"x.mp3"_s}) {
        SCOPED_TRACE(name.toStdString());
        qDeleteAll(ZantoProgressHUD::allHUDsForView(window.get()));
        serve(u"/voice/"_s + name, noise, 200, u"application/octet-stream"_s);
        EXPECT_EQ(play(platform->httpBase() + u"/voice/"_s + name, button), std::optional<bool>(false));
        // It was downloaded: it is there, and cannot be played.
        EXPECT_TRUE(toasts().contains(u"音频文件无法播放"_s)) << toasts().join(u' ').toStdString();
        EXPECT_FALSE(toasts().contains(u"音频文件不存在"_s));
        EXPECT_TRUE(AudioFixturePlayer::openedPaths().isEmpty()) << AudioFixturePlayer::openedPaths().join(u' ').toStdString();
        EXPECT_FALSE(player->playing());
        EXPECT_FALSE(button->playing);
    }
}

// Without a sound output a valid voice says why it does not play, whether the
// output is missing when it starts or fails while it plays; the button comes
// back to rest and the delegate is told.
TEST_F(AmrPlayerTest, WithoutSoundOutputAValidVoiceSaysWhy)
{
    const QString chat = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    QFile amr(chat + u"/ok.amr"_s);
    ASSERT_TRUE(amr.open(QIODevice::WriteOnly));
    amr.write(amrOf(2));
    amr.close();
    const QString noOutput = u"没有可用的声音输出设备，无法播放语音"_s;

    struct Case
    {
        const char *name;
        bool missingAtStart;
    };
    // The output is missing either when the player is created or partway through playback. Both
    // cases must end with the same toast, a button back at rest and one finish notice.
    for (const Case c : {Case{"missing at start", true}, Case{"failing while playing", false}}) {
        SCOPED_TRACE(c.name);
        qDeleteAll(ZantoProgressHUD::allHUDsForView(window.get()));
        delegate.finished.clear();
        // Each case installs a factory whose players start with or without an output, as the case
        // says.
        ZantoPlatform::AudioPlayer::setFactory([this, c] {
            auto p = std::make_unique<AudioFixturePlayer>();
            p->setNoOutput(c.missingAtStart);
            last = p.get();
            return p;
        });
        const std::optional<bool> started = play(u"/qev2001/chat/ok.amr"_s, button);
        ASSERT_TRUE(started.has_value());
        // With the output missing at the start, the callback reports false. Otherwise playback
        // starts, and failOutput breaks it afterwards.
        EXPECT_EQ(*started, !c.missingAtStart);
        if (!c.missingAtStart) {
            EXPECT_TRUE(button->playing);
            EXPECT_FALSE(toasts().contains(noOutput));
            last->failOutput();
        }
        EXPECT_TRUE(waitUntil([&] { return toasts().contains(noOutput); })) << toasts().join(u' ').toStdString();
        EXPECT_FALSE(toasts().contains(u"音频文件不存在"_s));
        EXPECT_FALSE(player->playing());
        EXPECT_FALSE(button->playing);
        EXPECT_EQ(button->shown, button->seconds);
        EXPECT_EQ(delegate.finished.size(), 1);
    }

    // A pause by the system stops the voice without a word.
    qDeleteAll(ZantoProgressHUD::allHUDsForView(window.get()));
    // A plain factory again, so the interruption case starts with a working output.
    ZantoPlatform::AudioPlayer::setFactory([this] {
        auto p = std::make_unique<AudioFixturePlayer>();
        last = p.get();
        return p;
    });
    ASSERT_EQ(play(u"/qev2001/chat/ok.amr"_s, button), std::optional<bool>(true));
    // A system interruption stops playback without showing any toast.
    last->interrupt();
    EXPECT_FALSE(player->playing());
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(u' ').toStdString();
}
