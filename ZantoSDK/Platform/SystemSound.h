#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/qglobal.h>

#include <functional>
#include <memory>

namespace ZantoPlatform {

// Short alert sounds and vibration, the way the phone's system-sound service
// offers them: built-in sounds by number, the system's own alert files
// registered once and played by the id they get, and a completion for every
// play. The whole component goes through instance(), so tests (and a real
// audio backend) can replace it with setInstance().
//
// Contract of every implementation:
// - called on the GUI thread only;
// - a completion given to play(), playAlert() or vibrate() runs exactly once,
//   later, on the GUI thread, also when nothing could be played (an unknown
//   id, no audio device); an empty completion is allowed;
// - ids from registerSound() never collide with the built-in ids.
class SystemSound
{
public:
    using SoundId = quint32;
    using Completion = std::function<void()>;

    // Built-in ids that the component plays.
    static constexpr SoundId NewMailSound = 1002;
    static constexpr SoundId ReceivedMessageSound = 1003;
    static constexpr SoundId Vibrate = 4095;

    virtual ~SystemSound();

    // Registers one of the system's own alert files by its file name
    // ("sms-received1.caf"); 0 when it cannot be used.
    virtual SoundId registerSound(const QString &fileName) = 0;
    // Releases a registered sound; built-in and unknown ids are ignored.
    virtual void disposeSound(SoundId soundId) = 0;

    virtual void play(SoundId soundId, Completion completion) = 0;
    // The alert variant: also vibrates where the device is set to.
    virtual void playAlert(SoundId soundId, Completion completion) = 0;
    virtual void vibrate(Completion completion) = 0;

    // The implementation in use until one is set: the audible one when the
    // component was built with Qt Multimedia, except where nobody listens
    // (no GUI application object, the offscreen or minimal platform plug-in,
    // or ZANTO_SILENT_SOUND set in the environment); the silent one otherwise.
    static SystemSound *instance();
    // Replaces the implementation; null restores the silent stand-in.
    // Completions still pending in the replaced one are dropped.
    static void setInstance(std::unique_ptr<SystemSound> implementation);
    // Whether an audible implementation was built in.
    static bool hasAudibleBackend();
    // The audible implementation (null without Qt Multimedia).
    static std::unique_ptr<SystemSound> createAudible();
};

// The stand-in used when no audio backend is set: plays nothing audible,
// logs what it would play and completes each request after a short delay.
class SilentSystemSound : public SystemSound
{
public:
    static constexpr int CompletionDelayMs = 300;

    SilentSystemSound();
    ~SilentSystemSound() override;

    SoundId registerSound(const QString &fileName) override;
    void disposeSound(SoundId soundId) override;
    void play(SoundId soundId, Completion completion) override;
    void playAlert(SoundId soundId, Completion completion) override;
    void vibrate(Completion completion) override;

private:
    void completeLater(Completion completion);

    struct Private;
    std::unique_ptr<Private> d;
};

// The sounds played through Qt Multimedia: short chimes made in memory (the
// phone's own alert files do not exist here), one per built-in id and one
// per registered file name, each play on an audio sink of its own;
// vibration is a no-op. A completion runs when the
// chime has played to its end; without a device, once its length has passed.
class AudibleSystemSound : public SystemSound
{
public:
    AudibleSystemSound();
    ~AudibleSystemSound() override;

    SoundId registerSound(const QString &fileName) override;
    void disposeSound(SoundId soundId) override;
    void play(SoundId soundId, Completion completion) override;
    void playAlert(SoundId soundId, Completion completion) override;
    void vibrate(Completion completion) override;

    // The WAV bytes (16-bit mono PCM) of the chime played for a sound id.
    static QByteArray chimeWav(SoundId soundId, const QString &fileName);
    static constexpr int ChimeMs = 260;
    static constexpr int ChimeRate = 22050;
    // How long past the chime's length a device that neither plays nor
    // fails is waited for.
    static constexpr int StalledDeviceMs = 3000;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
