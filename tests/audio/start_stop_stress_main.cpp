// Start/stop stress of the recorder on the sound server's real default microphone: many
// dictations in a row, each held for a varied time, and a fresh process (so a fresh
// recorder and a fresh sound-server connection of Qt Multimedia) every tenth one, as a
// user who restarts the app would see. Counts the dictations whose file holds audio.
// Run it under scripts/with-test-servers.sh; it is not a unit test and ctest does not
// run it.
//
// audio_start_stop_stress [cycles (default 100)] [seed] [--low-latency-sink]
// Prints one line per dictation and a closing count; exits 1 when any dictation saw no
// audio.
//
// The test microphone is the monitor of a null sink, which renders in two-second blocks
// while no client asks it for less, and takes a lower latency only when its current
// block ends: its first audio then comes up to two seconds after a stream opens, which no
// real microphone does. --low-latency-sink keeps a low-latency reader on that monitor for
// the run (as the recorder's tests do), so the microphone behaves like a real one.
#include "audio/AudioRecorder.h"
#include "platform/pulse/PulseAudioCapture.h"

#include "SignalAnalysis.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <future>
#include <random>
#include <thread>

namespace {

constexpr int cyclesPerProcess = 10;

// Runs the event loop until `done` holds or `ms` have passed.
template <typename Done> bool spinUntil(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One process: `count` dictations numbered from `first`, holds from `seed`.
int runCycles(int first, int count, unsigned seed)
{
    std::mt19937 random(seed + unsigned(first));
    std::uniform_int_distribution<int> holdMs(200, 3000);
    PulseAudioCapture capture("ZerbKorvel stress");
    AudioRecorder recorder(&capture);
    QString failure;
    recorder.setOnRecordingFailure([&](const AudioRecorderError& error) { failure = error.message(); });
    int withAudio = 0;
    for (int i = first; i < first + count; ++i) {
        const int hold = holdMs(random);
        failure.clear();
        QElapsedTimer clock;
        clock.start();
        // The start blocks; the app calls it off the main thread too.
        std::future<std::optional<AudioRecorderError>> start =
            std::async(std::launch::async, [&recorder] { return recorder.startRecording(); });
        spinUntil([&] { return start.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
        const std::optional<AudioRecorderError> startError = start.get();
        const qint64 startedMs = clock.elapsed();
        if (!startError)
            spinFor(hold);
        bool stopped = false;
        std::optional<QString> path;
        recorder.stopRecording([&](const std::optional<QString>& p) {
            stopped = true;
            path = p;
        });
        spinUntil([&] { return stopped; }, 5000);
        double seconds = 0;
        double level = 0;
        if (path) {
            const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(*path);
            if (wav.ok && wav.sampleRate > 0) {
                seconds = double(wav.samples.size()) / wav.sampleRate;
                level = SignalAnalysis::rms(wav.samples);
            }
        }
        const bool audio = seconds > 0 && level > 0;
        withAudio += audio ? 1 : 0;
        std::printf("cycle %3d hold %4d ms start %4lld ms: %s (%.2f s recorded, rms %.4f)%s%s\n", i + 1, hold,
                    static_cast<long long>(startedMs), audio ? "audio" : "NO AUDIO", seconds, level,
                    startError          ? " start failed: "
                    : failure.isEmpty() ? ""
                                        : " failed: ",
                    startError ? qPrintable(startError->message()) : qPrintable(failure));
        std::fflush(stdout);
        recorder.cleanup();
    }
    return withAudio;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("--process")) {
        const int withAudio = runCycles(args[2].toInt(), args[3].toInt(), args[4].toUInt());
        return withAudio == args[3].toInt() ? 0 : 1;
    }
    QStringList positional = args.mid(1);
    const bool lowLatencySink = positional.removeAll(QStringLiteral("--low-latency-sink")) > 0;
    const int cycles = positional.size() > 0 ? positional[0].toInt() : 100;
    const unsigned seed = positional.size() > 1 ? positional[1].toUInt() : 1;
    QProcess keeper;
    if (lowLatencySink) {
        const QString sink = qEnvironmentVariable("ZK_TEST_SINK", QStringLiteral("zk_test_sink"));
        keeper.setStandardOutputFile(QProcess::nullDevice());
        keeper.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                                               QStringLiteral("-d"), sink + QStringLiteral(".monitor")});
        // The sink takes the low latency once its current block is done.
        keeper.waitForStarted(3000);
        spinFor(2500);
    }
    int withAudio = 0;
    for (int first = 0; first < cycles; first += cyclesPerProcess) {
        const int count = std::min(cyclesPerProcess, cycles - first);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {QStringLiteral("--process"), QString::number(first),
                                                QString::number(count), QString::number(seed)});
        child.waitForFinished(count * 20000);
        const QByteArray out = child.readAllStandardOutput();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        withAudio += int(out.count(": audio ("));
        std::fflush(stdout);
    }
    if (lowLatencySink) {
        keeper.kill();
        keeper.waitForFinished(3000);
    }
    std::printf("start/stop stress%s: %d of %d dictations recorded audio\n",
                lowLatencySink ? " (low-latency sink)" : "", withAudio, cycles);
    return withAudio == cycles ? 0 : 1;
}
