/*
 * Creates a recorder through a replaceable process-wide factory, and computes the dBFS level of
 * 16-bit samples.
 */
#include "Platform/UIKit/AudioCapture.h"

#include "Platform/UIKit/internal/AudioQtCapture.h"

#include <cmath>

namespace ZantoPlatform {

namespace {

// A function-local static, so it is built on first use, and an empty value means no factory was
// set.
AudioCapture::Factory &factorySlot()
{
    static AudioCapture::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<AudioCapture> AudioCapture::create()
{
    if (const auto &factory = factorySlot())
        return factory();
    return std::make_unique<AudioQtCapture>();
}

void AudioCapture::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

AudioCapture::AudioCapture(QObject *parent)
    : QObject(parent)
{
}

AudioCapture::~AudioCapture() = default;

double AudioCapture::powerOf(const qint16 *samples, qsizetype count)
{
    if (count <= 0)
        return SilencePower;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Scales to the range -1 to below 1. A constant 3277 gives about 0.1 and -20 dBFS; a
        // constant -32768 gives 1 and 0 dBFS.
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / double(count));
    // Avoids log10(0). 1e-8 is exactly where 20 * log10 reaches -160.
    if (rms <= 1e-8)
        return SilencePower;
    return std::max(SilencePower, 20.0 * std::log10(rms));
}

} // namespace ZantoPlatform
