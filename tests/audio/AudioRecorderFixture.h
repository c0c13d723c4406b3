/*
 * Drives a real AudioRecorder and gathers what its callbacks and signals report in m_seen. One
 * latency keeper serves the whole suite; SetUp waits for the sound server, the keeper and the
 * microphone before it creates the recorder. A test then starts recording, ends with stopAndWait
 * and can give the resulting path to expectToneFile. TearDown cleans the recorder up before
 * destroying it.
 */
#pragma once

// What the recorder's tests share: a recorder on the test microphone of the test sound
// server, with what it told its owner, and access to its failure report.
#include "audio/AudioRecorder.h"
#include "platform/AppPaths.h"
#include "support/TestAudioCapture.h"
#include "support/TestEnvironment.h"

#include "PulseTestServer.h"
#include "SignalAnalysis.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <memory>
#include <mutex>
#include <optional>

// Reaches the failure report as the recorder's own paths do, with a chosen recording.
class AudioRecorderTestAccess {
public:
    // The generation counter serves as the recording's number. Passing it to reportFailure reports
    // on the current recording; another number stands for a different one.
    static quint64 currentRecording(const AudioRecorder& recorder) { return recorder.m_generation.load(); }
    static void reportFailure(AudioRecorder& recorder, const AudioRecorderError& error, quint64 recording)
    {
        recorder.reportRecordingFailure(error, recording);
    }
};

inline constexpr double toneHz = 440;

inline bool qtListsSource(const QString& uid)
{
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(d.id()) == uid)
            return true;
    }
    return false;
}

// The count is exact only because SetUpTestSuite gives this process a runtime folder of its own.
inline QStringList wavFilesInPrivateFolder()
{
    return QDir(AppPaths::privateTemporaryFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files);
}

// What one recording told its owner.
struct Observed {
    int ready = 0;
    int failures = 0;
    std::optional<AudioRecorderError> failure;
    // This and the level below start at values a test would not expect after a failure, so a check
    // on them cannot pass when the failure callback never ran.
    bool recordingWhenFailed = true;
    float levelWhenFailed = -1;
    float maxLevel = 0;
    QList<bool> recordingChanges;
    std::mutex feedMutex;
    QByteArray feed;
};

class AudioRecorderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Other test processes run beside this one and record into their own private
        // folders; a runtime folder of this process's own keeps its file counts exact.
        static QTemporaryDir runtime;
        // The folder object is static because the variable goes on naming its path after this
        // function returns; a local one would delete the folder here.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        s_keeper = new PulseTestServer::LowLatencyKeeper;
    }
    static void TearDownTestSuite()
    {
        delete s_keeper;
        s_keeper = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(TestEnvironment::requirePulseAudio());
        ASSERT_TRUE(s_keeper && s_keeper->ready()) << "the test sink never reached a low latency";
        ASSERT_TRUE(QTest::qWaitFor([] { return qtListsSource(TestEnvironment::testMicrophoneSource()); }, 5000))
            << "Qt Multimedia does not list the test microphone";
        m_recorder = std::make_unique<AudioRecorder>(&testAudioCapture());
        AudioRecorder* r = m_recorder.get();
        r->setOnRecordingReady([this] { ++m_seen.ready; });
        // Reads the recorder's state inside the callback, so m_seen holds what the owner sees at
        // the moment of failure, not what it settles to later.
        r->setOnRecordingFailure([this, r](const AudioRecorderError& error) {
            ++m_seen.failures;
            m_seen.failure = error;
            m_seen.recordingWhenFailed = r->isRecording();
            m_seen.levelWhenFailed = r->audioLevel();
        });
        QObject::connect(r, &AudioRecorder::audioLevelChanged, r,
                         [this](float level) { m_seen.maxLevel = std::max(m_seen.maxLevel, level); });
        QObject::connect(r, &AudioRecorder::isRecordingChanged, r,
                         [this](bool recording) { m_seen.recordingChanges.append(recording); });
    }

    void TearDown() override
    {
        // gtest calls TearDown even when an ASSERT in SetUp failed, and then the recorder may not
        // exist yet.
        if (m_recorder)
            m_recorder->cleanup();
        m_recorder.reset();
    }

    // Stops and waits for the completion; what it handed out.
    std::optional<QString> stopAndWait()
    {
        bool done = false;
        // Starts at the wrong answers, so the checks below fail if the completion never runs. The
        // returned path is empty both then and when the completion hands out no file.
        bool recordingAtCompletion = true;
        float levelAtCompletion = -1;
        std::optional<QString> path;
        m_recorder->stopRecording([&](const std::optional<QString>& p) {
            done = true;
            path = p;
            recordingAtCompletion = m_recorder->isRecording();
            levelAtCompletion = m_recorder->audioLevel();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
        EXPECT_FALSE(recordingAtCompletion);
        EXPECT_EQ(levelAtCompletion, 0.0f);
        return path;
    }

    // The ASSERT leaves only this helper, not the calling test, which carries on after an
    // unreadable file.
    static void expectToneFile(const QString& path, double minSeconds, double maxSeconds)
    {
        const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(path);
        ASSERT_TRUE(wav.ok) << wav.error.toStdString();
        EXPECT_EQ(wav.sampleRate, 16000);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // The file is mono at 16000 samples a second, so 24000 samples make 1.5 seconds.
        const double seconds = double(wav.samples.size()) / 16000;
        EXPECT_GE(seconds, minSeconds);
        EXPECT_LE(seconds, maxSeconds);
        EXPECT_NEAR(SignalAnalysis::zeroCrossingFrequency(wav.samples, 16000, 320), toneHz, 3);
        // Crossing zero at the right rate says nothing about loudness, so the level is checked
        // separately.
        EXPECT_GT(SignalAnalysis::rms(wav.samples, 320), 0.01);
    }

    inline static PulseTestServer::LowLatencyKeeper* s_keeper = nullptr;
    std::unique_ptr<AudioRecorder> m_recorder;
    Observed m_seen;
};

// Resumes the test microphone however the test ends.
class ResumeTestMicrophone {
public:
    ~ResumeTestMicrophone()
    {
        // The final 0 resumes the source; 1 would suspend it. Create the object before suspending,
        // so that an ASSERT returning early still runs this.
        PulseTestServer::pactl({QStringLiteral("suspend-source"), QStringLiteral("zk_test_mic"), QStringLiteral("0")});
    }
};
