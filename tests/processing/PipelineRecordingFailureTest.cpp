// A recording whose microphone disappears mid-way, with the real recorder on the test
// sound server: what was said until then is kept as a failed run that a retry can
// transcribe.
#include "../audio/PulseTestServer.h"
#include "PipelineTestSupport.h"
#include "audio/WavFileWriter.h"
#include "platform/AppPaths.h"
#include "session/RecordingStartError.h"
#include "support/TestAudioCapture.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <cerrno>

using namespace PipelineTestSupport;
using namespace PulseTestServer;

namespace {

bool qtListsSource(const QString& id)
{
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (QString::fromUtf8(device.id()) == id)
            return true;
    return false;
}

// The state with the real recorder on the test microphone.
AppState& withTheRealRecorder(PipelineFixture& f)
{
    f.audioCapture = &testAudioCapture();
    return f.make([&f](AppState& st) {
        f.seams.recorderStarter = nullptr;
        st.setSelectedMicrophoneID(TestEnvironment::testMicrophoneSource());
    });
}

::testing::AssertionResult startsRecording(AppState& s)
{
    s.toggleRecording();
    if (waitFor([&] { return s.statusText() == "Recording..."; }, 5000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << s.statusText().toStdString() << " "
                                         << s.errorMessage().value_or("").toStdString();
}

class RestoreTestMicrophone {
public:
    ~RestoreTestMicrophone()
    {
        if (moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=zk_test_mic")) < 0)
            pactl(QStringList{QStringLiteral("load-module")} + testMicrophoneModuleArguments());
        pactl({QStringLiteral("set-default-source"), QStringLiteral("zk_test_mic")});
        if (!waitFor([] { return qtListsSource(QStringLiteral("zk_test_mic")); }, 5000))
            ADD_FAILURE() << "the test microphone did not come back";
    }
};

TEST(PipelineRecordingFailure, AudioBeforeTheFailureBecomesAFailedRunThatRetries)
{
    if (!TestEnvironment::requirePulseAudio())
        return; // the requirement has recorded the failure
    RestoreTestMicrophone restore;
    LowLatencyKeeper keeper;
    PipelineFixture f;
    AppState& s = withTheRealRecorder(f);
    ASSERT_TRUE(startsRecording(s));
    spin(800);

    const int module = moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=zk_test_mic"));
    ASSERT_GE(module, 0);
    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), QString::number(module)}).ok);
    ASSERT_TRUE(waitFor([&] { return s.statusText() == "Error"; }, 5000)) << "the failure never arrived";

    EXPECT_FALSE(s.isRecording());
    EXPECT_TRUE(s.audioRecorder().recordedFilePath().isEmpty()) << "the recorder's own file stays behind";
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem item = s.pipelineHistory().first();
    EXPECT_EQ(item.postProcessingStatus(), "Error: " + s.errorMessage().value_or(""));
    ASSERT_TRUE(item.audioFileName().has_value());
    const QFileInfo copy(f.audioFolder() + "/" + *item.audioFileName());
    ASSERT_TRUE(copy.exists());
    EXPECT_GT(copy.size(), 44 + 16000) << "less than half a second of audio was kept";

    s.retryTranscription(item);
    ASSERT_TRUE(waitFor([&] { return s.retryingItemIDs().isEmpty(); }));
    ASSERT_EQ(f.uploads().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().debugStatus(), "Retried");
    EXPECT_EQ(s.pipelineHistory().first().postProcessedTranscript(), "Привет, мир.");
}

// A disk that fills up while the user speaks: the private folder the recorder writes to
// refuses every file once it holds half a second, as a full disk does (ENOSPC); the
// folder the recordings are kept in still has room.
class PrivateFolderFillsUp {
public:
    PrivateFolderFillsUp()
    {
        const QString privateFolder = AppPaths::privateTemporaryFolder() + "/";
        WavFileWriter::setWriteRefusalForTesting([privateFolder](const QString& path, qint64 samplesSoFar) {
            return path.startsWith(privateFolder) && samplesSoFar >= 8000 ? ENOSPC : 0;
        });
    }
    ~PrivateFolderFillsUp() { WavFileWriter::setWriteRefusalForTesting({}); }
};

TEST(PipelineRecordingFailure, AFullDiskDuringARecordingStillBringsTheWordsToTheCloud)
{
    if (!TestEnvironment::requirePulseAudio())
        return; // the requirement has recorded the failure
    LowLatencyKeeper keeper;
    PipelineFixture f;
    AppState& s = withTheRealRecorder(f);
    PrivateFolderFillsUp fullDisk;
    ASSERT_TRUE(startsRecording(s));
    ASSERT_TRUE(waitFor([&] { return s.audioRecorder().diskRefusedLastRecording() || !s.isRecording(); }, 5000))
        << "the disk never refused the recording";
    // The user goes on speaking; the recording goes on with them.
    spin(700);
    ASSERT_TRUE(s.isRecording()) << "the recording ended when the disk refused it: "
                                 << s.errorMessage().value_or("").toStdString();
    EXPECT_EQ(s.overlayManager().phase(), RecordingOverlayManager::Phase::recording);
    s.toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }, 10000)) << "the run never ended";
    f.deliver(); // the run's row is stored once its paste is out

    EXPECT_EQ(f.uploads().size(), 1) << "the words never reached the cloud";
    EXPECT_EQ(s.errorMessage(), std::optional<QString>(RecordingStartError::diskFullMessage));
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem item = s.pipelineHistory().first();
    EXPECT_EQ(item.postProcessedTranscript(), "Привет, мир.");
    ASSERT_TRUE(item.audioFileName().has_value());
    const QFileInfo copy(f.audioFolder() + "/" + *item.audioFileName());
    ASSERT_TRUE(copy.exists());
    // Half a second before the refusal, at least 0.7 s after it.
    EXPECT_GT(copy.size(), 44 + 2 * 16000 * 1.1) << "what was said after the refusal is missing";
    EXPECT_TRUE(s.audioRecorder().recordedFilePath().isEmpty()) << "the recorder's own file stays behind";
}

TEST(PipelineRecordingFailure, AQuitDuringARecordingKeepsAFailedRunThatRetries)
{
    if (!TestEnvironment::requirePulseAudio())
        return; // the requirement has recorded the failure
    LowLatencyKeeper keeper;
    PipelineFixture f;
    AppState& s = withTheRealRecorder(f);
    ASSERT_TRUE(startsRecording(s));
    spin(800);

    // The quit's own order: the recorder hears of it first, then the state.
    s.audioRecorder().closeForQuit();
    s.keepRunsUnderWayBeforeQuit();

    ASSERT_EQ(s.pipelineHistory().size(), 1) << "the recording under way was dropped at quit";
    const PipelineHistoryItem item = s.pipelineHistory().first();
    EXPECT_EQ(item.postProcessingStatus(), "Error: " + RecordingStartError::interruptedByQuitMessage);
    ASSERT_TRUE(item.audioFileName().has_value());
    const QFileInfo copy(f.audioFolder() + "/" + *item.audioFileName());
    ASSERT_TRUE(copy.exists());
    EXPECT_GT(copy.size(), 44 + 16000) << "less than half a second of audio was kept";
    EXPECT_TRUE(s.audioRecorder().recordedFilePath().isEmpty()) << "the recorder's own file stays behind";

    s.retryTranscription(item);
    ASSERT_TRUE(waitFor([&] { return s.retryingItemIDs().isEmpty(); }));
    ASSERT_EQ(f.uploads().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().debugStatus(), "Retried");
    EXPECT_EQ(s.pipelineHistory().first().postProcessedTranscript(), "Привет, мир.");
}

} // namespace
