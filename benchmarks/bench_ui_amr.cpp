// Voice codec speed: 60 s of 8 kHz speech-like PCM encoded to AMR-NB
// 12.2 kbit/s and decoded back, in memory and through the files the
// recorder and the player use. Counter realtime_ratio = processing time /
// audio length (it must stay well below 0.05 so a 90-s recording converts
// without a visible stall).
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioWavFile.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using ZantoPlatform::AudioAmrCodec;
using ZantoPlatform::AudioWavFile;

namespace {

constexpr double seconds = 60;

QVector<qint16> speechLike()
{
    // Two tones with a slow envelope and a little noise.
    QVector<qint16> pcm(qsizetype(seconds * 8000));
    quint32 seed = 12345;
    for (qsizetype i = 0; i < pcm.size(); ++i) {
        const double t = double(i) / 8000.0;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double(seed >> 16) / 65536.0 - 0.5) * 0.05;
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        const double v = env * (0.3 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 1300 * t)) + noise;
        pcm[i] = qint16(std::clamp(v, -1.0, 1.0) * 32767);
    }
    return pcm;
}

void BM_AmrEncodeDecodeMemory(benchmark::State &state)
{
    const QVector<qint16> pcm = speechLike();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QByteArray amr = AudioAmrCodec::encode(pcm);
        const auto back = AudioAmrCodec::decode(amr);
        benchmark::DoNotOptimize(back);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["realtime_ratio"] = total / double(state.iterations()) / seconds;
}
BENCHMARK(BM_AmrEncodeDecodeMemory)->Unit(benchmark::kMillisecond);

void BM_AmrEncodeDecodeFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("rec.amr.wav"));
    const QString amr = dir.filePath(QStringLiteral("rec.amr"));
    const QString back = amr + QStringLiteral(".wav");
    AudioWavFile::write(wav, speechLike());
    double encode = 0, decode = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!AudioAmrCodec::wavToAmr(wav, amr))
            state.SkipWithError("encode failed");
        const auto t1 = std::chrono::steady_clock::now();
        if (!AudioAmrCodec::amrToWav(amr, back))
            state.SkipWithError("decode failed");
        const auto t2 = std::chrono::steady_clock::now();
        encode += std::chrono::duration<double>(t1 - t0).count();
        decode += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["encode_ratio"] = encode / n / seconds;
    state.counters["decode_ratio"] = decode / n / seconds;
    state.counters["realtime_ratio"] = (encode + decode) / n / seconds;
}
BENCHMARK(BM_AmrEncodeDecodeFiles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
