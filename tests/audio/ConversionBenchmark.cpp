#include "audio/Pcm16SideFeed.h"
#include "audio/PcmBuffer.h"
#include "audio/RecordingWriter.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double seconds = 60;
constexpr double rate = 48000;
constexpr int channels = 2;
constexpr int framesPerBuffer = 1024; // about what a capture hands over at a time

// 60 s of 48 kHz stereo float speech-band noise-and-tone, cut into capture buffers.
std::vector<PcmBuffer> capture()
{
    const PcmFormat format{PcmFormat::SampleFormat::float32, rate, channels, true};
    const size_t frames = size_t(seconds * rate);
    std::vector<float> samples(frames * channels);
    uint32_t noise = 12345;
    for (size_t f = 0; f < frames; ++f) {
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.1;
        const double v = 0.4 * std::sin(2 * std::numbers::pi * 440 * double(f) / rate) + n;
        samples[f * channels] = float(v);
        samples[f * channels + 1] = float(v * 0.8);
    }
    std::vector<PcmBuffer> buffers;
    const qsizetype bytesPerBuffer = framesPerBuffer * format.bytesPerFrame();
    const QByteArray all(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
    for (qsizetype offset = 0; offset < all.size(); offset += bytesPerBuffer)
        buffers.emplace_back(format, all.mid(offset, bytesPerBuffer));
    return buffers;
}

// The sample path of one recording: every buffer into the 16 kHz WAV file and the 24 kHz
// side feed, then the file finished.
void BM_ConvertSixtySecondsToFileAndFeed(benchmark::State& state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("app.zerbkorvel.*=false"));
    const std::vector<PcmBuffer> buffers = capture();
    QTemporaryDir dir;
    int run = 0;
    qint64 feedBytes = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("run-%1.wav").arg(run++));
        RecordingWriter writer(path);
        Pcm16SideFeed feed;
        for (const PcmBuffer& b : buffers) {
            if (writer.append(b)) {
                state.SkipWithError("append failed");
                return;
            }
            feedBytes += feed.chunk(b).size();
        }
        writer.finish(true);
        benchmark::DoNotOptimize(writer.recordedFrameCount());
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(feedBytes);
    // Seconds of audio per second of work: the multiple of real time.
    state.counters["realtime_multiple"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ConvertSixtySecondsToFileAndFeed)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
