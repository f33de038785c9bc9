/*
 * Picks and holds the process-wide SystemSound implementation and provides two of them: one that
 * only logs and completes later, and one that synthesises chimes and plays them through Qt
 * Multimedia. instance() creates the first implementation on demand; it is audible only when Qt
 * Multimedia is built in and a GUI application runs on a platform that can be heard, and
 * setInstance() replaces it. Each implementation keeps a private QObject as the context of its
 * pending timers and watchers, so destroying an implementation drops the completions still pending
 * in it. Registered ids are handed out in rising order from 0x10000.
 */
#include "Platform/SystemSound.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#if defined(ZANTO_HAVE_MULTIMEDIA)
#include <QtCore/QBuffer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

#include "Platform/internal/AudioSinkRetirement.h"
#endif

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

// The only owner of the current implementation; replacing it destroys the old one.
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
    // Example: a tool with only a QCoreApplication, or one run with QT_QPA_PLATFORM=offscreen,
    // gets the silent implementation.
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
        // Also covers createAudible returning null.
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
    // Assigning destroys the previous implementation together with its context object, which
    // cancels its pending completion timers.
    current() = implementation ? std::move(implementation) : std::make_unique<SilentSystemSound>();
}

struct SilentSystemSound::Private
{
    // Context of the pending completions: they die with the stand-in.
    QObject context;
    QHash<SoundId, QString> registered;
    // Only increases and is never reset, so this implementation does not hand out a disposed id
    // again.
    SoundId nextId = FirstRegisteredId;
};

SilentSystemSound::SilentSystemSound()
    : d(std::make_unique<Private>())
{
}

SilentSystemSound::~SilentSystemSound() = default;

SystemSound::SoundId SilentSystemSound::registerSound(const QString &fileName)
{
    // A blank or whitespace-only name gives 0, the failure value of registerSound.
    if (fileName.trimmed().isEmpty())
        return 0;
    const SoundId id = d->nextId++;
    d->registered.insert(id, fileName);
    ZPLOG_DEBUG(u"registered %1 as %2"_s.arg(fileName).arg(id));
    return id;
}

void SilentSystemSound::disposeSound(SoundId soundId)
{
    // Removing a built-in or unknown id leaves the hash unchanged.
    d->registered.remove(soundId);
}

void SilentSystemSound::play(SoundId soundId, Completion completion)
{
    // An unregistered id logs an empty file name, and its completion still runs.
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
    // An empty completion schedules nothing.
    if (!completion)
        return;
    // Fires after 300 ms in the context object's thread, unless the context, and with it this
    // implementation, is destroyed first.
    QTimer::singleShot(CompletionDelayMs, &d->context, std::move(completion));
}

// ------------------------------------------------------------------ audible

struct AudibleSystemSound::Private
{
    QObject context; // of the pending completions
    QHash<SoundId, QString> registered;
    SoundId nextId = FirstRegisteredId;
    // Holds only the samples: playChime cuts the 44-byte WAV header off before storing them.
    QHash<SoundId, QByteArray> chimes; // 16-bit mono PCM, made on first play

#if defined(ZANTO_HAVE_MULTIMEDIA)
    // Starts the chime on a sink of its own; null when nothing plays.
    QAudioSink *playChime(SoundId id)
    {
        QCoreApplication *app = QCoreApplication::instance();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        // With no application or no default output device, the caller falls back to a timed
        // completion.
        if (!app || device.isNull())
            return nullptr;
        QAudioFormat format;
        format.setSampleRate(ChimeRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // The chime is always 22050 Hz mono Int16, so a device that cannot take that format plays
        // nothing.
        if (!device.isFormatSupported(format))
            return nullptr;
        auto chime = chimes.find(id);
        if (chime == chimes.end())
            chime = chimes.insert(id, chimeWav(id, registered.value(id)).mid(44));
        // Owned by the application: audio objects must not outlive it.
        auto *sink = new QAudioSink(device, format, app);
        // The buffer is the sink's child: completeWhenPlayed finds it with findChild, and it is
        // deleted together with the sink.
        auto *buffer = new QBuffer(sink);
        buffer->setData(*chime);
        buffer->open(QIODevice::ReadOnly);
        sink->setVolume(0.6);
        sink->start(buffer);
        // A sink that fails to start is deleted here, its buffer with it, and the null result
        // makes the caller fall back to the timer.
        if (sink->error() != QAudio::NoError) {
            delete sink;
            return nullptr;
        }
        return sink;
    }

    // The completion follows the chime's own end: a chime that starts late
    // (a busy or suspended device) keeps its tail. The sink turns idle once
    // the device has every sample; what it played is its processed time.
    void completeWhenPlayed(QAudioSink *sink, Completion completion)
    {
        auto *buffer = sink->findChild<QBuffer *>();
        // For the 5733-sample chime the buffer holds 11466 bytes, so lengthUs is 260000.
        const qint64 lengthUs = sink->format().durationForBytes(int(buffer->size()));
        auto *watch = new QObject(&context);
        QPointer<QAudioSink> guard(sink);
        // Several paths below can call done, and each connection holds its own copy of done and of
        // the completion; the shared flag lets only the first call act.
        auto finished = std::make_shared<bool>(false);
        const auto done = [watch, guard, finished, completion = std::move(completion)]() {
            if (*finished)
                return;
            *finished = true;
            // Deleting the watch ends its timers and connections, the backstop timer included.
            watch->deleteLater();
            retireAudioSink(guard);
            if (completion)
                completion();
        };
        // Started once the sink is idle with its buffer read to the end. Idle means the device
        // holds every sample, not that it has played them, so every 20 ms this compares the
        // processed time with the chime length.
        auto *played = new QTimer(watch);
        played->setInterval(20);
        QObject::connect(played, &QTimer::timeout, watch, [guard, lengthUs, done] {
            if (!guard || guard->processedUSecs() >= lengthUs)
                done();
        });
        // StoppedState with an error completes at once; any other state change is ignored.
        QObject::connect(sink, &QAudioSink::stateChanged, watch, [sink, buffer, played, done](QAudio::State state) {
            if (state == QAudio::IdleState && buffer->atEnd())
                played->start();
            else if (state == QAudio::StoppedState && sink->error() != QAudio::NoError)
                done();
        });
        // A sink deleted elsewhere, for example together with the application, still completes.
        QObject::connect(sink, &QObject::destroyed, watch, done);
        // A device that neither plays nor fails.
        QTimer::singleShot(ChimeMs + StalledDeviceMs, watch, done);
    }
#endif

    void completeAfterChime(Completion completion)
    {
        // Waits ChimeMs + 40 = 300 ms, the same delay the silent implementation uses.
        if (completion)
            QTimer::singleShot(ChimeMs + 40, &context, std::move(completion));
    }

    void playAndComplete(SoundId id, Completion completion)
    {
#if defined(ZANTO_HAVE_MULTIMEDIA)
        // A null sink (no device, an unsupported format or a start error) takes the timed path.
        if (QAudioSink *sink = playChime(id)) {
            completeWhenPlayed(sink, std::move(completion));
            return;
        }
#endif
        completeAfterChime(std::move(completion));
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
    d->chimes.remove(soundId);
}

void AudibleSystemSound::play(SoundId soundId, Completion completion)
{
    // Example: 1005 or 4095 completes silently, while 1002, 1003 and registered ids go on; only
    // ids below 0x10000 count as built-in.
    if (soundId == Vibrate || (soundId < FirstRegisteredId && soundId != NewMailSound
                               && soundId != ReceivedMessageSound)) {
        // Nothing to vibrate on a desktop; unknown built-in ids are silent.
        d->completeAfterChime(std::move(completion));
        return;
    }
    // A registered id that was disposed or never issued also completes without sound.
    if (soundId >= FirstRegisteredId && !d->registered.contains(soundId)) {
        d->completeAfterChime(std::move(completion));
        return;
    }
    d->playAndComplete(soundId, std::move(completion));
}

void AudibleSystemSound::playAlert(SoundId soundId, Completion completion)
{
    // Both variants play the same chime; nothing vibrates here.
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
    constexpr int rate = ChimeRate;
    // 22050 * 260 / 1000 = 5733 samples, so the PCM is 11466 bytes.
    const int samples = rate * ChimeMs / 1000;
    // seed % 5 picks the first note among 660, 715, 770, 825 and 880 Hz; the second note is 1.25
    // times it, from 825 to 1100 Hz.
    const uint seed = qHash(fileName) ^ soundId;
    const double first = 660.0 + double(seed % 5) * 55.0;
    const double second = first * 1.25;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double f = i < samples / 2 ? first : second;
        // Time restarts at sample 2866, so the second note gets its own attack.
        const double local = i < samples / 2 ? t : t - double(samples / 2) / rate;
        // Rises linearly to 1 over the first 2.5 ms (local * 400), then decays as exp(-14 t); near
        // the end of the first note, about 0.13 s in, it is about 0.16.
        const double envelope = std::exp(-local * 14.0) * std::min(1.0, local * 400.0);
        // The peak of 9000 stays inside qint16's range of ±32767.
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
    // The RIFF size is the file size minus 8: 36 header bytes plus the data, which makes 11502 for
    // 11466 bytes of PCM.
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);                 // PCM
    u16(1);                 // mono
    u32(rate);
    u32(rate * 2);          // bytes per second
    u16(2);                 // block align
    u16(16);                // bits per sample
    // The header comes to 44 bytes, which playChime strips with mid(44).
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

} // namespace ZantoPlatform
