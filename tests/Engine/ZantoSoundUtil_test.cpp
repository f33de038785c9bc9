/*
 * Tests ZantoSoundUtil against a fake SystemSound installed as the platform instance. The fake
 * logs each play, alert and vibration and holds their completions until the test runs them. The
 * voice and vibrate switches are stored per user in ZantoConfigUtil in inverted form. The utility
 * reads them once, when it is created, and from them picks a built-in sound, a registered file or
 * a vibration. Only one signal plays at a time: any request made while a completion is pending is
 * dropped. Other tests cover file registration and disposal, stopped playback, failed
 * registration, and running with no sound backend, where completions still arrive.
 */
#include "Engine/ZantoSoundUtil.h"

#include "Core/ZantoConfigUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/SystemSound.h"
#include "support/TestSupport.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::SystemSound;

namespace {

// Records what would be heard or felt and completes each request only when
// the test says so.
class FakeSystemSound : public SystemSound
{
public:
    // Returns 0 when failure is switched on, and the utility treats that as an unavailable file.
    // Otherwise the first call gets 0x20001 and each later call one more; failed calls also count.
    SoundId registerSound(const QString &fileName) override
    {
        registrations.append(fileName);
        if (failRegistration)
            return 0;
        const SoundId id = 0x20000 + SoundId(registrations.size());
        files.insert(id, fileName);
        return id;
    }
    // Logged by label, so a built-in id appears as its number.
    void disposeSound(SoundId soundId) override { disposed.append(label(soundId)); }
    void play(SoundId soundId, Completion completion) override
    {
        record(u"play "_s + label(soundId), std::move(completion));
    }
    void playAlert(SoundId soundId, Completion completion) override
    {
        record(u"alert "_s + label(soundId), std::move(completion));
    }
    void vibrate(Completion completion) override { record(u"vibrate"_s, std::move(completion)); }

    // Completes the oldest request still waiting; false when none waits.
    bool completeNext()
    {
        // Null completions are skipped, so a request that passed none cannot count as finished.
        while (!pending.isEmpty()) {
            Completion completion = pending.takeFirst();
            if (completion) {
                completion();
                return true;
            }
        }
        return false;
    }

    // Registered ids show their file name. Any other id, such as the built-in sound, shows its
    // decimal number, which is why expectations read "play 1002".
    QString label(SoundId id) const { return files.contains(id) ? files.value(id) : QString::number(id); }

    QStringList heard;         // what played, in order
    QStringList registrations; // file names asked for
    QStringList disposed;
    QHash<SoundId, QString> files;
    // Kept in request order; completeNext always takes from the front.
    QList<Completion> pending;
    bool failRegistration = false;

private:
    void record(const QString &what, Completion completion)
    {
        heard.append(what);
        pending.append(std::move(completion));
    }
};

class ZantoSoundUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        // The fixture keeps only a raw pointer; the SystemSound instance owns the fake until
        // TearDown installs null.
        auto fake = std::make_unique<FakeSystemSound>();
        sound = fake.get();
        SystemSound::setInstance(std::move(fake));
        // The switch keys are prefixed with this user id.
        ZantoRuntimeState::setQevUserId(u"user-a"_s);
    }
    void TearDown() override
    {
        SystemSound::setInstance(nullptr);
        ZantoTestCase::TearDown();
    }

    // The stored switches are inverted: true means "off".
    static void setSwitches(bool voice, bool vibrate)
    {
        const QString user = ZantoRuntimeState::qevUserId();
        // For example, voice on stores false under "user-aZANTO_CONFIG_ENABLE_VOICE".
        ZantoConfigUtil::setValue(user + u"ZANTO_CONFIG_ENABLE_VOICE"_s, !voice);
        ZantoConfigUtil::setValue(user + u"ZANTO_CONFIG_ENABLE_VIBRATE"_s, !vibrate);
    }

    FakeSystemSound *sound = nullptr;
};

enum class Request { General, OtherChat, CurrentChat };

struct Choice
{
    bool voice;
    bool vibrate;
    Request request;
    QStringList expected;
};

TEST_F(ZantoSoundUtilTest, SwitchesChooseTheSignal)
{
    const QString general = u"sms-received1.caf"_s;
    const QString chat = u"ReceivedMessage.caf"_s;
    // Both switches on: general requests and other chats play the built-in sound, and the current
    // chat vibrates and then plays the chat file. Vibrate only always vibrates. Voice only plays
    // the general file, or the chat file for the current chat. Both off is silent.
    const Choice choices[] = {
        {true, true, Request::General, {u"play 1002"_s}},
        {true, true, Request::OtherChat, {u"play 1002"_s}},
        {true, true, Request::CurrentChat, {u"vibrate"_s, u"play "_s + chat}},
        {false, true, Request::General, {u"vibrate"_s}},
        {false, true, Request::OtherChat, {u"vibrate"_s}},
        {false, true, Request::CurrentChat, {u"vibrate"_s}},
        {true, false, Request::General, {u"play "_s + general}},
        {true, false, Request::OtherChat, {u"play "_s + general}},
        {true, false, Request::CurrentChat, {u"play "_s + chat}},
        {false, false, Request::General, {}},
        {false, false, Request::OtherChat, {}},
        {false, false, Request::CurrentChat, {}},
    };
    for (const Choice &choice : choices) {
        SCOPED_TRACE(testing::Message() << "voice " << choice.voice << ", vibrate " << choice.vibrate
                                        << ", request " << int(choice.request));
        setSwitches(choice.voice, choice.vibrate);
        sound->heard.clear();
        // Created after the switches change, because it reads them only at construction.
        ZantoSoundUtil util;
        switch (choice.request) {
        case Request::General: util.playSystemSound(); break;
        case Request::OtherChat: util.playChatSound(false); break;
        case Request::CurrentChat: util.playChatSound(true); break;
        }
        EXPECT_EQ(sound->heard, choice.expected);
        // Something waits for its completion exactly when something played.
        EXPECT_EQ(util.playing(), !choice.expected.isEmpty());
        // Runs every pending completion, including both halves of a vibrate-then-play pair.
        while (sound->completeNext()) {
        }
        EXPECT_FALSE(util.playing());
    }
}

TEST_F(ZantoSoundUtilTest, OneSignalAtATime)
{
    ZantoSoundUtil util;
    util.playSystemSound();
    // The four requests after the first are dropped, whatever their kind, while its completion is
    // pending.
    util.playSystemSound();
    util.playChatSound(true);
    util.playChatSound(false);
    util.playAlertSound();
    EXPECT_EQ(sound->heard, QStringList{u"play 1002"_s});
    EXPECT_TRUE(util.playing());

    // Running the one pending completion lets the next request play.
    ASSERT_TRUE(sound->completeNext());
    EXPECT_FALSE(util.playing());
    util.playSystemSound();
    EXPECT_EQ(sound->heard, (QStringList{u"play 1002"_s, u"play 1002"_s}));

    // The chat sound waits for the general one as well.
    util.playChatSound(false);
    // Still two: the chat request was dropped while the general sound played.
    EXPECT_EQ(sound->heard.size(), 2);
    ASSERT_TRUE(sound->completeNext());
    util.playChatSound(true);
    EXPECT_EQ(sound->heard.mid(2), (QStringList{u"vibrate"_s, u"play ReceivedMessage.caf"_s}));
}

TEST_F(ZantoSoundUtilTest, StoppedPlaybackSilencesOnlyTheGeneralSound)
{
    ZantoSoundUtil util;
    // Stopping drops general and alert requests without starting a wait.
    util.setStopPlay(true);
    EXPECT_TRUE(util.isStopPlay());
    util.playSystemSound();
    util.playAlertSound();
    EXPECT_TRUE(sound->heard.isEmpty());
    EXPECT_FALSE(util.playing());

    // The conversation screen's own sound still plays.
    util.playChatSound(false);
    // With both switches on, a chat that is not current plays the built-in sound even while
    // stopped.
    EXPECT_EQ(sound->heard, QStringList{u"play 1002"_s});
    ASSERT_TRUE(sound->completeNext());

    util.setStopPlay(false);
    util.playSystemSound();
    EXPECT_EQ(sound->heard, (QStringList{u"play 1002"_s, u"play 1002"_s}));
}

TEST_F(ZantoSoundUtilTest, SwitchesAreReadOnceAndBelongToTheCurrentUser)
{
    // user-a stores vibrate only; user-b, made current next, stores voice only.
    setSwitches(false, true);
    ZantoRuntimeState::setQevUserId(u"user-b"_s);
    setSwitches(true, false);

    ZantoSoundUtil util;
    util.playSystemSound();
    // The utility took user-b's voice-only switches when it was created.
    EXPECT_EQ(sound->heard, QStringList{u"play sms-received1.caf"_s});
    ASSERT_TRUE(sound->completeNext());

    // A later change of the switches, or of the user, keeps the first choice.
    ZantoRuntimeState::setQevUserId(u"user-a"_s);
    // Switching back to user-a leaves this utility's earlier choice unchanged.
    util.playSystemSound();
    EXPECT_EQ(sound->heard.last(), u"play sms-received1.caf"_s);
    ASSERT_TRUE(sound->completeNext());

    // A new utility reads user-a's vibrate-only switches.
    ZantoSoundUtil fresh;
    fresh.playSystemSound();
    EXPECT_EQ(sound->heard.last(), u"vibrate"_s);
}

TEST_F(ZantoSoundUtilTest, BothSwitchesOffNeverPlaysAndNeverWaits)
{
    setSwitches(false, false);
    ZantoSoundUtil util;
    for (int i = 0; i < 3; ++i) {
        util.playSystemSound();
        util.playChatSound(true);
        util.playChatSound(false);
        util.playAlertSound();
    }
    EXPECT_TRUE(sound->heard.isEmpty());
    EXPECT_FALSE(util.playing());
    // With both switches off, neither sound id is ever chosen or registered.
    EXPECT_EQ(util.soundId(), ZantoSoundUtil::SoundNone);
    EXPECT_EQ(util.chatSoundId(), ZantoSoundUtil::SoundNone);
}

TEST_F(ZantoSoundUtilTest, FilesRegisterOnceAndOnlyBuiltInSoundsAreReleased)
{
    ZantoSoundUtil util;
    for (int i = 0; i < 3; ++i) {
        util.playChatSound(true);
        ASSERT_TRUE(sound->completeNext());
        util.playSystemSound();
        ASSERT_TRUE(sound->completeNext());
    }
    // The chat file is registered once and its id reused for all three plays.
    EXPECT_EQ(sound->registrations, QStringList{u"ReceivedMessage.caf"_s});
    // The built-in sound is disposed once per play, while the registered file is kept.
    EXPECT_EQ(sound->disposed, (QStringList{u"1002"_s, u"1002"_s, u"1002"_s}));

    setSwitches(true, false);
    ZantoSoundUtil voiceOnly;
    sound->registrations.clear();
    sound->disposed.clear();
    for (int i = 0; i < 2; ++i) {
        voiceOnly.playSystemSound();
        ASSERT_TRUE(sound->completeNext());
        voiceOnly.playChatSound(true);
        ASSERT_TRUE(sound->completeNext());
    }
    // With voice only, each file is registered on first use and neither is ever disposed.
    EXPECT_EQ(sound->registrations, (QStringList{u"sms-received1.caf"_s, u"ReceivedMessage.caf"_s}));
    EXPECT_TRUE(sound->disposed.isEmpty());
}

TEST_F(ZantoSoundUtilTest, UnavailableFilesPlayNothingAndAreTriedAgain)
{
    setSwitches(true, false);
    // Registration fails, so nothing plays and no wait starts.
    sound->failRegistration = true;
    ZantoSoundUtil util;
    util.playSystemSound();
    EXPECT_TRUE(sound->heard.isEmpty());
    EXPECT_FALSE(util.playing());

    sound->failRegistration = false;
    // The failed result was not kept, so this request registers the file again and plays it.
    util.playSystemSound();
    EXPECT_EQ(sound->heard, QStringList{u"play sms-received1.caf"_s});
}

TEST_F(ZantoSoundUtilTest, AlertPlaysTheBuiltInSoundWithoutChangingTheChoice)
{
    setSwitches(false, true);
    ZantoSoundUtil util;
    // Alerts play the built-in sound even with vibrate-only switches, and this path disposes
    // nothing.
    util.playAlertSound();
    EXPECT_EQ(sound->heard, QStringList{u"alert 1002"_s});
    ASSERT_TRUE(sound->completeNext());
    EXPECT_FALSE(util.playing());
    EXPECT_TRUE(sound->disposed.isEmpty());

    // The alert left the vibrate choice in place.
    util.playSystemSound();
    EXPECT_EQ(sound->heard.last(), u"vibrate"_s);
}

TEST_F(ZantoSoundUtilTest, CompletionAfterTheUtilityIsGoneIsHarmless)
{
    {
        ZantoSoundUtil util;
        util.playSystemSound();
        EXPECT_TRUE(util.playing());
    }
    // The completion outlives the utility; running it must not touch the destroyed object, and
    // nothing is disposed.
    EXPECT_TRUE(sound->completeNext());
    EXPECT_TRUE(sound->disposed.isEmpty());
}

TEST_F(ZantoSoundUtilTest, PlayFinishedAllowsTheNextSignal)
{
    ZantoSoundUtil util;
    util.playSystemSound();
    // Clears the playing state directly, with no completion from the platform.
    util.playFinished();
    EXPECT_FALSE(util.playing());
    util.playSystemSound();
    EXPECT_EQ(sound->heard.size(), 2);
}

TEST_F(ZantoSoundUtilTest, SharedInstanceIsOne)
{
    EXPECT_EQ(ZantoSoundUtil::sharedInstance(), ZantoSoundUtil::sharedInstance());
}

// Without an audio backend the stand-in still completes every signal, so the
// next message is heard again.
class ZantoSoundUtilSilentTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        SystemSound::setInstance(nullptr);
    }
};

TEST_F(ZantoSoundUtilSilentTest, DefaultPlatformCompletesEverySignal)
{
    ZantoSoundUtil util;
    for (int i = 0; i < 2; ++i) {
        util.playSystemSound();
        EXPECT_TRUE(util.playing());
        // Waits up to three seconds for the default backend to complete before the next request.
        EXPECT_TRUE(waitUntil([&] { return !util.playing(); }, 3000));
    }
    util.playChatSound(true);
    EXPECT_TRUE(util.playing());
    EXPECT_TRUE(waitUntil([&] { return !util.playing(); }, 3000));
}

} // namespace
