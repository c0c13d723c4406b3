// A recording whose microphone disappears mid-way, with the real recorder on the test
// sound server: what was said until then is kept as a failed run that a retry can
// transcribe.
#include "../audio/PulseTestServer.h"
#include "PipelineTestSupport.h"
#include "support/TestAudioCapture.h"

#include <QAudioDevice>
#include <QMediaDevices>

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
    f.audioCapture = &testAudioCapture();
    AppState& s = f.make([&f](AppState& st) {
        f.seams.recorderStarter = nullptr; // the real recorder
        st.setSelectedMicrophoneID(TestEnvironment::testMicrophoneSource());
    });
    s.toggleRecording();
    ASSERT_TRUE(waitFor([&] { return s.statusText() == "Recording..."; }, 5000))
        << s.statusText().toStdString() << " " << s.errorMessage().value_or("").toStdString();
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

} // namespace
