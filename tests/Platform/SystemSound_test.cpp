/*
 * Checks that the global sound instance falls back to the silent one on null and can hold an
 * audible one. Checks that the generated chime is a well-formed WAV that differs per sound. Checks
 * that play, alert, play with an unknown id and vibrate each complete once, and never inside the
 * call. TearDown sets the instance back to null so no case leaves an audible one behind.
 */
#include "Platform/SystemSound.h"
#include "support/TestSupport.h"

#include <QtCore/QtEndian>

using ZantoPlatform::AudibleSystemSound;
using ZantoPlatform::SilentSystemSound;
using ZantoPlatform::SystemSound;

class SystemSoundTest : public ZantoTestCase
{
protected:
    void TearDown() override
    {
        SystemSound::setInstance(nullptr);
        ZantoTestCase::TearDown();
    }
};

TEST_F(SystemSoundTest, NullRestoresTheSilentStandInAndAnAudibleOneCanBeSet)
{
    SystemSound::setInstance(nullptr);
    EXPECT_NE(dynamic_cast<SilentSystemSound *>(SystemSound::instance()), nullptr);
    SystemSound::setInstance(std::make_unique<AudibleSystemSound>());
    EXPECT_NE(dynamic_cast<AudibleSystemSound *>(SystemSound::instance()), nullptr);
    SystemSound::setInstance(nullptr);
    EXPECT_NE(dynamic_cast<SilentSystemSound *>(SystemSound::instance()), nullptr);
}

TEST_F(SystemSoundTest, ChimeIsAPlayableWaveAndEveryPlayCompletesOnceWithOrWithoutADevice)
{
    const QByteArray wav = AudibleSystemSound::chimeWav(SystemSound::NewMailSound, QString());
    ASSERT_GT(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // The RIFF size at offset 4 counts everything after its own eight bytes, and the data size at
    // offset 40 everything after the 44-byte header; a 1044-byte wave would hold 1036 and 1000.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
    EXPECT_NE(AudibleSystemSound::chimeWav(SystemSound::NewMailSound, QString()),
              AudibleSystemSound::chimeWav(SystemSound::ReceivedMessageSound, QString()));

    if (!SystemSound::hasAudibleBackend())
        GTEST_SKIP() << "built without Qt Multimedia";
    AudibleSystemSound sound;
    const SystemSound::SoundId registered = sound.registerSound(QStringLiteral("sms-received1.caf"));
    EXPECT_NE(registered, 0u);
    EXPECT_EQ(sound.registerSound(QStringLiteral(" ")), 0u);
    int done = 0;
    sound.play(SystemSound::NewMailSound, [&done] { ++done; });
    sound.playAlert(registered, [&done] { ++done; });
    sound.play(12345678, [&done] { ++done; }); // unknown: silent, still completes
    sound.vibrate([&done] { ++done; });
    EXPECT_EQ(done, 0);
    ASSERT_TRUE(waitUntil([&done] { return done == 4; }, 3000));
    // Waiting one more chime length on a condition that never holds gives any second completion of
    // a callback time to arrive before the count is checked again.
    waitUntil([] { return false; }, AudibleSystemSound::ChimeMs);
    EXPECT_EQ(done, 4);
}
