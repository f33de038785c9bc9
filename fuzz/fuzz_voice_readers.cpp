// The readers of voice files that peers send: AMR frames and WAV chunks.
// Byte 0 picks the reader (even: AMR, odd: WAV); the rest is the file.
//
// Checks: AMR decoding stops at the frame limit and gives whole frames;
// the WAV layout never points past the file, and the in-memory decoding
// agrees with it.

#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioWavFile.h"

#include <QtCore/QBuffer>

#include <cstdint>
#include <cstdlib>

using ZantoPlatform::AudioAmrCodec;
using ZantoPlatform::AudioWavFile;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    if (data[0] % 2 == 0) {
        const auto pcm = AudioAmrCodec::decode(bytes);
        if (pcm) {
            check(pcm->size() % AudioAmrCodec::SamplesPerFrame == 0);
            check(pcm->size() <= AudioAmrCodec::MaxFrames * AudioAmrCodec::SamplesPerFrame);
        }
        return 0;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto layout = AudioWavFile::readLayout(buffer);
    const auto pcm = AudioWavFile::decode(bytes);
    check(layout.has_value() == pcm.has_value());
    if (layout) {
        check(layout->dataOffset >= 12 && layout->dataBytes >= 0);
        check(layout->dataOffset + layout->dataBytes <= bytes.size());
        check(qint64(pcm->samples.size()) * 2 == layout->dataBytes);
        check(pcm->channels >= 1 && pcm->sampleRate > 0);
    }
    return 0;
}
