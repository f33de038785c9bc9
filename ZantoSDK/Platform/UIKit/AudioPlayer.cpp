/*
 * Creates players through a replaceable process-wide factory, falling back to the Qt Multimedia
 * player when none is set.
 */
#include "Platform/UIKit/AudioPlayer.h"

#include "Platform/UIKit/internal/AudioQtPlayer.h"

namespace ZantoPlatform {

namespace {

// A function-local static, so an empty value means no factory has been set.
AudioPlayer::Factory &factorySlot()
{
    static AudioPlayer::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create()
{
    if (const auto &factory = factorySlot())
        return factory();
    return std::make_unique<AudioQtPlayer>();
}

void AudioPlayer::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

AudioPlayer::AudioPlayer(QObject *parent)
    : QObject(parent)
{
}

AudioPlayer::~AudioPlayer() = default;

} // namespace ZantoPlatform
