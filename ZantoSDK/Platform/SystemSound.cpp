#include "Platform/SystemSound.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QTimer>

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

} // namespace

SystemSound::~SystemSound() = default;

SystemSound *SystemSound::instance()
{
    auto &implementation = current();
    if (!implementation)
        implementation = std::make_unique<SilentSystemSound>();
    return implementation.get();
}

void SystemSound::setInstance(std::unique_ptr<SystemSound> implementation)
{
    current() = std::move(implementation);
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

} // namespace ZantoPlatform
