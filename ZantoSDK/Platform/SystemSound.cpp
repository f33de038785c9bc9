#include "Platform/SystemSound.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QtEndian>

#if defined(ZANTO_HAVE_MULTIMEDIA)
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QSoundEffect>
#endif

#include <cmath>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

std::unique_ptr<SystemSound> &current()
{
    static std::unique_ptr<SystemSound> implementation;
    return implementation;
}

// Registered ids start well above every built-in id.
constexpr SystemSound::SoundId FirstRegisteredId = 0x10000;

// Where nobody listens, nothing is played: a process without a GUI, the
// offscreen and minimal plug-ins, or on request.
bool audibleWanted()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication") || qEnvironmentVariableIsSet("ZANTO_SILENT_SOUND"))
        return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return !platform.startsWith("offscreen") && !platform.startsWith("minimal");
}

} // namespace

SystemSound::~SystemSound() = default;

SystemSound *SystemSound::instance()
{
    auto &implementation = current();
    if (!implementation) {
        if (hasAudibleBackend() && audibleWanted())
            implementation = createAudible();
        if (!implementation)
            implementation = std::make_unique<SilentSystemSound>();
    }
    return implementation.get();
}

bool SystemSound::hasAudibleBackend()
{
#if defined(ZANTO_HAVE_MULTIMEDIA)
    return true;
#else
    return false;
#endif
}

std::unique_ptr<SystemSound> SystemSound::createAudible()
{
    if (!hasAudibleBackend())
        return nullptr;
    return std::make_unique<AudibleSystemSound>();
}

void SystemSound::setInstance(std::unique_ptr<SystemSound> implementation)
{
    current() = implementation ? std::move(implementation) : std::make_unique<SilentSystemSound>();
}

struct SilentSystemSound::Private
{
    // Context of the pending completions: they die with the stand-in.
    QObject context;
    QHash<SoundId, QString> registered;
    SoundId nextId = FirstRegisteredId;
};

SilentSystemSound::SilentSystemSound()
    : d(std::make_unique<Private>())
{
}

SilentSystemSound::~SilentSystemSound() = default;

SystemSound::SoundId SilentSystemSound::registerSound(const QString &fileName)
{
    if (fileName.trimmed().isEmpty())
        return 0;
    const SoundId id = d->nextId++;
    d->registered.insert(id, fileName);
    ZPLOG_DEBUG(u"registered %1 as %2"_s.arg(fileName).arg(id));
    return id;
}

void SilentSystemSound::disposeSound(SoundId soundId)
{
    d->registered.remove(soundId);
}

void SilentSystemSound::play(SoundId soundId, Completion completion)
{
    ZPLOG_DEBUG(u"play %1 %2 (silent)"_s.arg(soundId).arg(d->registered.value(soundId)));
    completeLater(std::move(completion));
}

void SilentSystemSound::playAlert(SoundId soundId, Completion completion)
{
    ZPLOG_DEBUG(u"alert %1 %2 (silent)"_s.arg(soundId).arg(d->registered.value(soundId)));
    completeLater(std::move(completion));
}

void SilentSystemSound::vibrate(Completion completion)
{
    ZPLOG_DEBUG(u"vibrate (silent)"_s);
    completeLater(std::move(completion));
}

void SilentSystemSound::completeLater(Completion completion)
{
    if (!completion)
        return;
    QTimer::singleShot(CompletionDelayMs, &d->context, std::move(completion));
}

// ------------------------------------------------------------------ audible

struct AudibleSystemSound::Private
{
    QObject context; // of the pending completions and the players
    QHash<SoundId, QString> registered;
    SoundId nextId = FirstRegisteredId;
    // One chime file and player per id, made on first play.
    struct Player
    {
        std::unique_ptr<QTemporaryFile> file;
#if defined(ZANTO_HAVE_MULTIMEDIA)
        // Owned by the application: audio objects must not outlive it.
        QPointer<QSoundEffect> effect;
#endif
    };
    std::map<SoundId, Player> players;

    // The chime's effect once it was started, null when nothing plays.
    QObject *playChime(SoundId id)
    {
#if defined(ZANTO_HAVE_MULTIMEDIA)
        if (!QCoreApplication::instance() || QMediaDevices::defaultAudioOutput().isNull())
            return nullptr;
        Player &player = players[id];
        if (!player.file) {
            player.file = std::make_unique<QTemporaryFile>(QDir::tempPath() + u"/zanto-sound-XXXXXX.wav"_s);
            if (!player.file->open()
                || player.file->write(chimeWav(id, registered.value(id))) <= 0 || !player.file->flush()) {
                ZPLOG_WARN(u"cannot write the alert sound file"_s);
                player.file.reset();
                return nullptr;
            }
            player.effect = new QSoundEffect(QCoreApplication::instance());
            player.effect->setSource(QUrl::fromLocalFile(player.file->fileName()));
            player.effect->setVolume(0.6f);
        }
        if (!player.effect || player.effect->status() == QSoundEffect::Error)
            return nullptr;
        player.effect->play();
        return player.effect;
#else
        Q_UNUSED(id);
        return nullptr;
#endif
    }

    void completeAfterChime(Completion completion)
    {
        if (completion)
            QTimer::singleShot(ChimeMs + 40, &context, std::move(completion));
    }

    // The completion follows the chime's own end: a chime that starts late
    // (a file still loading, a busy device) keeps its tail. A device that
    // never plays it nor reports an error still completes after a while.
    void completeWhenPlayed(QObject *effect, Completion completion)
    {
#if defined(ZANTO_HAVE_MULTIMEDIA)
        auto *sound = qobject_cast<QSoundEffect *>(effect);
        if (!sound) {
            completeAfterChime(std::move(completion));
            return;
        }
        auto *watch = new QObject(&context);
        const auto done = [watch, completion = std::move(completion)]() {
            if (watch->property("done").toBool())
                return;
            watch->setProperty("done", true);
            watch->deleteLater();
            if (completion)
                completion();
        };
        QObject::connect(sound, &QSoundEffect::playingChanged, watch, [sound, done] {
            if (!sound->isPlaying())
                done();
        });
        QObject::connect(sound, &QSoundEffect::statusChanged, watch, [sound, done] {
            if (sound->status() == QSoundEffect::Error)
                done();
        });
        QObject::connect(sound, &QObject::destroyed, watch, done);
        QTimer::singleShot(ChimeMs + StalledDeviceMs, watch, done);
#else
        Q_UNUSED(effect);
        completeAfterChime(std::move(completion));
#endif
    }
};

AudibleSystemSound::AudibleSystemSound()
    : d(std::make_unique<Private>())
{
}

AudibleSystemSound::~AudibleSystemSound() = default;

SystemSound::SoundId AudibleSystemSound::registerSound(const QString &fileName)
{
    if (fileName.trimmed().isEmpty())
        return 0;
    const SoundId id = d->nextId++;
    d->registered.insert(id, fileName);
    return id;
}

void AudibleSystemSound::disposeSound(SoundId soundId)
{
    d->registered.remove(soundId);
    const auto it = d->players.find(soundId);
    if (it == d->players.end())
        return;
#if defined(ZANTO_HAVE_MULTIMEDIA)
    if (it->second.effect)
        it->second.effect->deleteLater();
#endif
    d->players.erase(it);
}

void AudibleSystemSound::play(SoundId soundId, Completion completion)
{
    if (soundId == Vibrate || (soundId < FirstRegisteredId && soundId != NewMailSound
                               && soundId != ReceivedMessageSound)) {
        // Nothing to vibrate on a desktop; unknown built-in ids are silent.
        d->completeAfterChime(std::move(completion));
        return;
    }
    if (soundId >= FirstRegisteredId && !d->registered.contains(soundId)) {
        d->completeAfterChime(std::move(completion));
        return;
    }
    d->completeWhenPlayed(d->playChime(soundId), std::move(completion));
}

void AudibleSystemSound::playAlert(SoundId soundId, Completion completion)
{
    play(soundId, std::move(completion));
}

void AudibleSystemSound::vibrate(Completion completion)
{
    d->completeAfterChime(std::move(completion));
}

QByteArray AudibleSystemSound::chimeWav(SoundId soundId, const QString &fileName)
{
    // Two soft notes; the pitch depends on the sound so that the general
    // alert and the conversation's own sound differ.
    constexpr int rate = 22050;
    const int samples = rate * ChimeMs / 1000;
    const uint seed = qHash(fileName) ^ soundId;
    const double first = 660.0 + double(seed % 5) * 55.0;
    const double second = first * 1.25;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double f = i < samples / 2 ? first : second;
        const double local = i < samples / 2 ? t : t - double(samples / 2) / rate;
        const double envelope = std::exp(-local * 14.0) * std::min(1.0, local * 400.0);
        const auto value = qint16(std::lround(9000.0 * envelope * std::sin(2.0 * M_PI * f * t)));
        qToLittleEndian<qint16>(value, pcm.data() + 2 * i);
    }
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);                 // PCM
    u16(1);                 // mono
    u32(rate);
    u32(rate * 2);          // bytes per second
    u16(2);                 // block align
    u16(16);                // bits per sample
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

} // namespace ZantoPlatform
