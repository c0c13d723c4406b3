// The two privacy switches of the settings sheet, observed in whole dictation runs: privacy
// mode leaves no record, audio copy or style sample behind but still delivers the text;
// with context awareness off the run uses the fixed text-only context and reads no
// selection for a plain dictation.
#include "../processing/PipelineTestSupport.h"

#include "processing/PrivacyPolicy.h"
#include "processing/StyleLearningService.h"
#include "support/StyleLearningServiceTestAccess.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace PipelineTestSupport;

namespace {

// The upload's metadata and the run inspection are both compared with this sentence word for word,
// so a change of its wording in the app has to be made here too.
const QString fallbackSummary =
    QStringLiteral("Could not refresh app context at stop time; using text-only post-processing.");

// Waits for the style learning service to go idle before counting, since a signal still on its way
// would be missed. The service is shared by the whole process and may hold signals of earlier
// runs, so callers compare two readings instead of expecting a fixed number.
int styleSignals()
{
    StyleLearningServiceTestAccess::waitUntilIdle(StyleLearningService::shared());
    return StyleLearningService::shared().signalCount();
}

TEST(PrivacyMode, NothingOfTheDictationStaysBehindButItsTextIsDelivered)
{
    // All four combinations run. The ones without privacy are the control: they show that a run
    // does leave a row, a recording and a signal, so the zeros under privacy mean something.
    const struct {
        bool privacy;
        bool cloudFails;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "privacy " << c.privacy << ", cloud fails " << c.cloudFails);
        PipelineFixture f;
        AppState& s = f.make();
        PipelineFixture::useProvider(s, f.provider);
        s.setStyleLearningEnabled(true);
        // Switched the way the sheet does it, while the app runs.
        f.defaults.defaults->setBool(PrivacyPolicy::privacyModeKey(), c.privacy);
        // Scripted for the next POST to /transcribe, so it has to be queued before dictate() sends
        // the upload.
        if (c.cloudFails)
            f.server.scriptNext("POST", "/transcribe", FakeCloudServer::Response::error(500, "INTERNAL"));
        const int signalsBefore = styleSignals();
        f.dictate();
        f.deliver(); // a delivered run's row is stored once its paste is out

        // Checked before the failure branch because both counts hold for a failed run as well:
        // without privacy it still leaves one row and one recording, with privacy neither.
        EXPECT_EQ(s.pipelineHistory().size(), c.privacy ? 0 : 1);
        EXPECT_EQ(f.savedRecordings().size(), c.privacy ? 0 : 1);
        // A failed run has no text to look at, so the checks on transcript, upload and style
        // signal apply only to the successful cases.
        if (c.cloudFails) {
            EXPECT_EQ(s.statusText(), "Error");
            continue;
        }
        EXPECT_FALSE(s.lastTranscript().isEmpty()) << "the text is still delivered";
        EXPECT_EQ(f.uploads().size(), 1);
        EXPECT_EQ(styleSignals() - signalsBefore, c.privacy ? 0 : 1);
    }
}

// The cloud's vocabulary suggestions are words of the dictation: privacy mode keeps none.
TEST(PrivacyMode, TheUploadsVocabularySuggestionsAreNotKept)
{
    const QString key = QStringLiteral("vocab_suggestions_v1");
    for (bool privacy : {false, true}) {
        SCOPED_TRACE(testing::Message() << "privacy " << privacy);
        PipelineFixture f;
        FakeCloudServer::Transcript t;
        t.suggestionsJSON = R"([{"term":"Kubernetes","source":"transcript"}])";
        f.server.setTranscript(t);
        AppState& s = f.make();
        f.defaults.defaults->setBool(PrivacyPolicy::privacyModeKey(), privacy);
        // Taken after the app is made and before the dictation, so that whatever is stored at
        // start counts as unchanged. With nothing stored both readings are invalid variants, which
        // compare equal.
        const QVariant before = f.defaults.storage->stored.value(key);
        f.dictate();
        ASSERT_FALSE(s.lastTranscript().isEmpty());
        if (privacy) {
            EXPECT_EQ(f.defaults.storage->stored.value(key), before);
            EXPECT_TRUE(s.vocabularySuggestions().isEmpty());
        } else {
            EXPECT_NE(f.defaults.storage->stored.value(key), before)
                << "the case without privacy proves the upload suggested";
            EXPECT_EQ(s.vocabularySuggestions().size(), 1);
        }
    }
}

TEST(ContextAwareness, OffTheRunUsesTheFixedContextWithoutWindowOrScreenshot)
{
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(testing::Message() << "context awareness " << allowed);
        PipelineFixture f;
        // The window in front is Terminal, while the context put into the hand-off below belongs
        // to Mail. The two names tell which source reached the upload.
        f.frontmost.appName = "Terminal";
        f.frontmost.bundleIdentifier = "xterm";
        f.frontmost.windowTitle = "build";
        AppState& s = f.make();
        f.defaults.defaults->setBool(PrivacyPolicy::contextAwarenessKey(), allowed);
        // The collected context is put into the hand-off in both cases. With awareness off it is
        // therefore present and has to be dropped, not merely absent.
        f.dictate([](AppState::RecordingHandOff& h) { h.capturedContext = collectedContext(); });
        f.deliver(); // the run's row is stored once its paste is out

        ASSERT_EQ(f.uploads().size(), 1);
        const QJsonObject meta = uploadMeta(f.uploads().first());
        ASSERT_EQ(s.pipelineHistory().size(), 1);
        const PipelineHistoryItem& item = s.pipelineHistory().first();
        if (allowed) {
            EXPECT_EQ(meta.value("sourceApp").toString(), "Mail");
            EXPECT_EQ(item.contextScreenshotDataURL(), "data:image/jpeg;base64,AAAA");
            continue;
        }
        EXPECT_EQ(meta.value("contextSummary").toString(), fallbackSummary);
        EXPECT_TRUE(meta.value("sourceApp").toString().isEmpty());
        // The history row holds no value at all for these fields, whereas the run inspection
        // further down reports the missing app name as an empty string.
        EXPECT_EQ(item.contextAppName(), std::nullopt);
        EXPECT_EQ(item.contextWindowTitle(), std::nullopt);
        EXPECT_EQ(item.capturedSelection(), std::nullopt);
        EXPECT_EQ(item.contextScreenshotDataURL(), std::nullopt);
        EXPECT_TRUE(s.runInspection().lastContextAppName().isEmpty());
        EXPECT_EQ(s.runInspection().lastContextSummary(), fallbackSummary);
    }
}

TEST(ContextAwareness, OffAPlainStartReadsNoSelectionSoAutomaticEditModeStaysDictation)
{
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(testing::Message() << "context awareness " << allowed);
        PipelineFixture f;
        f.frontmost.appName = "Editor";
        f.frontmost.selectedText = "draft text";
        AppState& s = f.make();
        int reads = 0;
        // Replaces the selection reader with one that counts its calls, so the test sees whether
        // the window was read and not only what came of it.
        f.seams.selectionSnapshotProvider = [&] {
            ++reads;
            return f.frontmost;
        };
        s.setIsCommandModeEnabled(true); // automatic: a selection makes the start an edit command
        f.defaults.defaults->setBool(PrivacyPolicy::contextAwarenessKey(), allowed);
        const AppState::RecordingHandOff h = f.recordAndStop();
        // The expected value is the switch itself: when the selection "draft text" may be read,
        // the start turns into an edit command; when it may not, the same start stays a dictation.
        EXPECT_EQ(h.intent.isCommandMode(), allowed);
        if (!allowed) {
            EXPECT_EQ(reads, 0) << "the window was read";
        }
        // The stop is completed by hand and waited for, up to ten seconds, because the context
        // could also be read at this later point. The counter is therefore checked a second time
        // afterwards.
        AppStatePipelineTestAccess::stopCompletion(s, h);
        ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }, 10000));
        if (!allowed) {
            EXPECT_EQ(reads, 0) << "the window was read at stop";
        }
    }
}

} // namespace
