// The recorder against a sound server of the test's own, which the test can take down,
// bring back and set up with a stereo microphone. Each test runs in a process of its own
// (the server's address must be set before the sound libraries first connect).
#include "audio/AudioRecorder.h"
#include "platform/Logging.h"
#include "support/ChildProcesses.h"
#include "support/TestAudioCapture.h"

#include "SignalAnalysis.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A PulseAudio server on a socket of its own: a null sink with a test tone, and a
// microphone remapped from the sink's monitor, with `channels` channels.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(int channels) : m_channels(channels)
    {
        m_socket = m_dir.path() + QStringLiteral("/native");
        QFile script(m_dir.path() + QStringLiteral("/server.pa"));
        if (script.open(QIODevice::WriteOnly)) {
            const QString ch = QString::number(channels);
            script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                        "load-module module-null-sink sink_name=rs_sink channels=%2 "
                                        "sink_properties=device.description=RsSink\n"
                                        "load-module module-sine sink=rs_sink frequency=440\n"
                                        "load-module module-remap-source master=rs_sink.monitor source_name=rs_mic "
                                        "channels=%2 source_properties=device.description=RsMicrophone\n"
                                        "set-default-source rs_mic\n")
                             .arg(m_socket, ch)
                             .toUtf8());
        }
        qputenv("PULSE_SERVER", "unix:" + m_socket.toUtf8());
    }
    ~PrivatePulseServer()
    {
        stopKeeper();
        stop();
    }

    // Starts the server and waits until it answers, with a reader on the sink's monitor
    // that keeps the microphone real-time (a null sink alone renders 2-second blocks).
    bool start()
    {
        m_server = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path() + QStringLiteral("/runtime"));
        // The test command's own server holds PulseAudio's name on the session bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus"));
        env.remove(QStringLiteral("DISPLAY"));
        m_server->setProcessEnvironment(env);
        m_server->setStandardOutputFile(QProcess::nullDevice());
        m_server->setStandardErrorFile(m_dir.path() + QStringLiteral("/server.log"), QIODevice::Append);
        ChildProcesses::endWithThisProcess(*m_server);
        m_server->start(QStringLiteral("pulseaudio"),
                        {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                         QStringLiteral("-F"), m_dir.path() + QStringLiteral("/server.pa"),
                         QStringLiteral("--use-pid-file=no")});
        if (!m_server->waitForStarted(5000))
            return false;
        if (!QTest::qWaitFor([] { return pactl({QStringLiteral("info")}); }, 10000)) {
            QFile log(m_dir.path() + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            ADD_FAILURE() << "the sound server did not start: " << log.readAll().toStdString();
            return false;
        }
        m_keeper = std::make_unique<QProcess>();
        m_keeper->setStandardOutputFile(QProcess::nullDevice());
        m_keeper->setStandardErrorFile(QProcess::nullDevice());
        ChildProcesses::endWithThisProcess(*m_keeper);
        m_keeper->start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                                                  QStringLiteral("-d"), QStringLiteral("rs_sink.monitor")});
        if (!m_keeper->waitForStarted(5000))
            return false;
        // The sink takes the low latency once its current block is done.
        return QTest::qWaitFor([] { return sinkLatencyUs() >= 0 && sinkLatencyUs() < 50000; }, 10000);
    }

    // The test sink's current latency; -1 when it cannot be read.
    static int sinkLatencyUs()
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")});
        if (!process.waitForFinished(5000))
            return -1;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("Latency: "));
        if (at < 0)
            return -1;
        bool ok = false;
        const int us = out.mid(at + 9).section(QLatin1Char(' '), 0, 0).toInt(&ok);
        return ok ? us : -1;
    }

    // Takes the server down hard, as a crash or a restart by the session does.
    void kill()
    {
        stopKeeper();
        stop();
    }

    static bool pactl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    void stop()
    {
        if (m_server) {
            m_server->kill();
            m_server->waitForFinished(5000);
            m_server.reset();
        }
    }
    void stopKeeper()
    {
        if (m_keeper) {
            m_keeper->kill();
            m_keeper->waitForFinished(5000);
            m_keeper.reset();
        }
    }

    int m_channels;
    QTemporaryDir m_dir;
    QString m_socket;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_keeper;
};

// The recorder's log lines, to see the format it captured in.
std::mutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;
void keepLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        std::lock_guard lock(g_logMutex);
        g_log.append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class AudioServerRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QLoggingCategory::setFilterRules(QStringLiteral("app.zerbkorvel.Recording.info=true"));
        g_previousHandler = qInstallMessageHandler(keepLog);
    }
    void TearDown() override
    {
        if (m_recorder)
            m_recorder->cleanup();
        m_recorder.reset();
        qInstallMessageHandler(g_previousHandler);
    }

    void makeRecorder()
    {
        m_recorder = std::make_unique<AudioRecorder>(&testAudioCapture());
        m_recorder->setOnRecordingReady([this] { ++m_ready; });
        m_recorder->setOnRecordingFailure([this](const AudioRecorderError& error) { m_failure = error.message(); });
    }

    // One dictation from the default microphone: started, ready (audio arrived), stopped;
    // the kept file's samples, or a message saying what went wrong.
    std::optional<std::vector<int16_t>> dictate(QString& why, const QString& microphone = QStringLiteral("default"))
    {
        const int readyBefore = m_ready;
        std::optional<AudioRecorderError> startError;
        bool started = false;
        std::thread starter([&] {
            startError = m_recorder->startRecording(microphone);
            started = true;
        });
        const bool returned = QTest::qWaitFor([&] { return started; }, 15000);
        starter.join();
        if (!returned || startError) {
            why = startError ? startError->message() : QStringLiteral("the start did not return");
            return std::nullopt;
        }
        if (!QTest::qWaitFor([&] { return m_ready > readyBefore || !m_failure.isEmpty(); }, 10000) ||
            !m_failure.isEmpty()) {
            why = m_failure.isEmpty() ? QStringLiteral("no audio arrived") : m_failure;
            return std::nullopt;
        }
        QTest::qWait(600); // some audio to check, past the resampler's start
        std::optional<QString> path;
        bool stopped = false;
        m_recorder->stopRecording([&](const std::optional<QString>& p) {
            path = p;
            stopped = true;
        });
        if (!QTest::qWaitFor([&] { return stopped; }, 10000) || !path) {
            why = QStringLiteral("the stop kept no file");
            return std::nullopt;
        }
        const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(*path);
        m_recorder->cleanup();
        if (!wav.ok || wav.samples.empty()) {
            why = QStringLiteral("the file has no audio: ") + wav.error;
            return std::nullopt;
        }
        return wav.samples;
    }

    std::unique_ptr<AudioRecorder> m_recorder;
    int m_ready = 0;
    QString m_failure;
};

TEST_F(AudioServerRestartTest, recordsAgainAfterTheSoundServerRestartedBetweenTwoDictations)
{
    PrivatePulseServer server(1);
    ASSERT_TRUE(server.start());
    makeRecorder();
    QString why;
    ASSERT_TRUE(dictate(why)) << why.toStdString();

    server.kill();
    // While no server answers, a start fails and says so, and nothing is left running.
    EXPECT_FALSE(dictate(why));
    EXPECT_FALSE(m_recorder->isCapturing());

    ASSERT_TRUE(server.start());
    // The first dictation once the server answers again records, from the microphone
    // the user chose, found anew on the new server.
    const std::optional<std::vector<int16_t>> samples = dictate(why, QStringLiteral("rs_mic"));
    ASSERT_TRUE(samples) << "after the restart: " << why.toStdString();
    EXPECT_GT(SignalAnalysis::rms(*samples, 800), 0.05);
    EXPECT_NEAR(SignalAnalysis::zeroCrossingFrequency(*samples, 16000, 800), 440, 10);
    // And so does the one after it.
    EXPECT_TRUE(dictate(why)) << why.toStdString();
}

TEST_F(AudioServerRestartTest, serverGoingAwayMidRecordingEndsItAndKeepsWhatWasRecorded)
{
    PrivatePulseServer server(1);
    ASSERT_TRUE(server.start());
    makeRecorder();
    std::optional<AudioRecorderError> startError = AudioRecorderError::missingInputDevice();
    std::thread starter([&] { startError = m_recorder->startRecording(QString()); });
    starter.join();
    ASSERT_FALSE(startError) << startError->message().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_ready > 0; }, 10000));
    QTest::qWait(300);

    server.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_failure.isEmpty(); }, 10000)) << "the lost server went unnoticed";
    EXPECT_EQ(m_failure.toStdString(),
              "Could not start the capture session: The connection to the sound server was lost.");
    EXPECT_FALSE(m_recorder->isCapturing());
    const SignalAnalysis::WavContents kept = SignalAnalysis::readWav(m_recorder->recordedFilePath());
    ASSERT_TRUE(kept.ok) << kept.error.toStdString();
    EXPECT_GT(kept.samples.size(), size_t(16000 / 10));
}

TEST_F(AudioServerRestartTest, stereoMicrophoneIsTakenInItsOwnChannelsAndKeepsItsLevel)
{
    PrivatePulseServer server(2);
    ASSERT_TRUE(server.start());
    makeRecorder();
    QString why;
    const std::optional<std::vector<int16_t>> samples = dictate(why);
    ASSERT_TRUE(samples) << why.toStdString();

    // The source's own two channels reach the app, which mixes them down itself: a
    // server's downmix may add gain (PipeWire's adds 3 dB and clips a loud source).
    bool stereoCaptured = false;
    {
        std::lock_guard lock(g_logMutex);
        for (const QString& line : g_log)
            stereoCaptured |= line.startsWith(QStringLiteral("capture audio format")) &&
                              line.contains(QStringLiteral(" 2 ch interleaved=true target="));
    }
    EXPECT_TRUE(stereoCaptured) << g_log.join(QLatin1Char('\n')).toStdString();

    // Both channels carry the same tone: their average is the tone itself, not louder,
    // and never clipped.
    const std::vector<int16_t> settled(samples->begin() + 800, samples->end());
    const int peak = std::abs(int(*std::max_element(
        settled.begin(), settled.end(), [](int16_t a, int16_t b) { return std::abs(int(a)) < std::abs(int(b)); })));
    const auto atFullScale =
        std::count_if(settled.begin(), settled.end(), [](int16_t s) { return s >= 32767 || s <= -32767; });
    EXPECT_EQ(atFullScale, 0);
    const double rms = SignalAnalysis::rms(settled);
    // A sine's peak is its rms times the square root of two.
    EXPECT_NEAR(peak / 32768.0, rms * std::sqrt(2.0), 0.05);
}

} // namespace
