// Between a shortcut's release and the paste, the keys the app sends belong to the window
// the user was typing in: a prompt of the app (the keyring's unlock prompt) waits until the
// keys are out, and a paste whose focus was taken meanwhile by the keyring's prompt or a
// window of the app is not sent, its text left on the clipboard.
#include "PipelineTestSupport.h"

#include "platform/PromptGate.h"
#include "platform/VirtualKeyCode.h"
#include "session/ResultDelivery.h"

#include <QCoreApplication>

using namespace PipelineTestSupport;

namespace {

// Each test plays one run through PipelineFixture and reads the result off the fake keyboard,
// clipboard and prompt gate. The order of calls carries the meaning: recordAndStop returns a
// hand-off, the test then lets something happen (a prompt falls due, or the focus moves), and only
// then stopCompletion carries the run on. Once isTranscribing turns false the cloud's part is
// over, and the delivery, a separate call, sends the keys or holds them back. The first suite
// counts the keys sent when the prompt shows; the second checks which change of focus stops the
// paste.
struct PromptCase {
    const char* name;
    QString spoken;
    bool uploadFails = false;
    // Counts entries of keyboard.sent: 1 for the paste, 2 with the Return after it, 0 for a failed
    // upload, which has nothing to paste.
    qsizetype keysBeforePrompt = 0; // sent when the prompt came up
};

void PrintTo(const PromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipelinePromptDuringDelivery : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PipelinePromptDuringDelivery, ComesUpOnlyOnceTheKeysAreOut)
{
    const PromptCase& c = GetParam();
    PipelineFixture f;
    FakeCloudServer::Transcript transcript;
    transcript.raw = c.spoken;
    transcript.cleaned = c.spoken;
    f.server.setTranscript(transcript);
    f.server.setQuotaExceeded(c.uploadFails);
    AppState& s = f.make();

    const AppState::RecordingHandOff handOff = f.recordAndStop();
    EXPECT_FALSE(f.promptGate.isOpen()) << "prompts may come up between the release and the paste";
    // A prompt falls due while the run is under way (a token write met a locked keyring).
    QObject promptOwner;
    // Kept optional so that "never shown" differs from "shown before any key", which is the
    // expected 0 of the failed run.
    std::optional<qsizetype> keysWhenShown;
    f.promptGate.whenOpen(&promptOwner, [&] { keysWhenShown = f.keyboard.sent.size(); });
    PipelineFixture::Access::stopCompletion(s, handOff);
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }, 10000)) << "the run never ended";
    // Lets events already queued run, so a prompt let through at the end of the transcription
    // would be seen by the check below.
    QCoreApplication::processEvents();
    // A failed run has no paste to wait for, so its prompt may be up already; only a run with text
    // must still hold it back here.
    if (!c.uploadFails) {
        EXPECT_FALSE(keysWhenShown.has_value()) << "the prompt came up before the paste";
    }
    f.deliver();
    ASSERT_TRUE(waitFor([&] { return keysWhenShown.has_value(); }, 5000)) << "the prompt never came up";
    EXPECT_EQ(*keysWhenShown, c.keysBeforePrompt);
    EXPECT_TRUE(f.promptGate.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Pipeline, PipelinePromptDuringDelivery,
                         ::testing::Values(PromptCase{"AfterThePaste", QStringLiteral("Привет мир"), false, 1},
                                           PromptCase{"AfterThePasteAndReturn",
                                                      QStringLiteral("Привет мир, press enter"), false, 2},
                                           PromptCase{"AfterAFailedRun", QStringLiteral("Привет мир"), true, 0}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

struct FocusCase {
    const char* name;
    std::optional<FocusedWindow> atRelease; // the fake's default (gedit) when unset
    // Assigned as it is, so an empty value means that no window is known; an empty atRelease
    // instead leaves the fake's default in place.
    std::optional<FocusedWindow> atPaste;
    bool pasted;
};

void PrintTo(const FocusCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipelineFocusAtThePaste : public ::testing::TestWithParam<FocusCase> {};

// Constants of one file are initialised in the order they are written, so this has to stand above
// ownSettings, which takes its pid from here.
const qint64 ownPid = QCoreApplication::applicationPid();

TEST_P(PipelineFocusAtThePaste, APromptThatTookTheFocusGetsNoKeys)
{
    const FocusCase& c = GetParam();
    PipelineFixture f;
    FakeCloudServer::Transcript transcript;
    // The spoken command adds a Return to the paste: a run that delivers sends two entries, and a
    // taken focus has to hold back both.
    transcript.raw = QStringLiteral("секрет, press enter");
    transcript.cleaned = transcript.raw;
    f.server.setTranscript(transcript);
    AppState& s = f.make();
    // The check for "earlier" below rests on this setting being on from the start; without it
    // nothing would bring the old clipboard back.
    ASSERT_TRUE(s.preserveClipboard());
    f.clipboard.copyFromOtherProgram({{{QStringLiteral("text/plain"), QByteArray("earlier")}}});
    if (c.atRelease)
        f.keyboard.focused = c.atRelease;

    const AppState::RecordingHandOff handOff = f.recordAndStop();
    f.keyboard.focused = c.atPaste; // the focus moves while the run is under way
    PipelineFixture::Access::stopCompletion(s, handOff);
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }, 10000)) << "the run never ended";
    f.runDelivery();

    if (c.pasted) {
        ASSERT_EQ(f.keyboard.sent.size(), 2);
        EXPECT_EQ(f.clipboard.text(), "earlier") << "the clipboard came back after the paste";
        EXPECT_NE(s.statusText(), ResultDelivery::focusTakenStatus);
        return;
    }
    EXPECT_TRUE(f.keyboard.sent.isEmpty()) << "keys went to the window that took the focus";
    EXPECT_TRUE(f.clipboard.text().startsWith(QStringLiteral("секрет"))) << "the text must stay on the clipboard";
    EXPECT_EQ(s.statusText(), ResultDelivery::focusTakenStatus);
    // A quit puts back clipboards still awaiting their restore. After a paste held back, "earlier"
    // must not return, or the user would lose the dictated text.
    s.delivery().restoreClipboardsBeforeQuit();
    EXPECT_TRUE(f.clipboard.text().startsWith(QStringLiteral("секрет"))) << "a quit took the text away";
    ASSERT_EQ(s.pipelineHistory().size(), 1) << "the run is stored all the same";
    // The gate has to open although no key was sent, or prompts waiting on it would stay hidden.
    EXPECT_TRUE(f.promptGate.isOpen());
}

const FocusedWindow gedit{1, QStringLiteral("gedit"), QStringLiteral("Gedit"), 4242};
const FocusedWindow kate{2, QStringLiteral("kate"), QStringLiteral("kate"), 4343};
const FocusedWindow keyringPrompt{3, QStringLiteral("gcr-prompter"), QStringLiteral("Gcr-prompter"), 4444};
const FocusedWindow kwallet{4, QStringLiteral("kwalletd6"), QStringLiteral("kwalletd6"), 4545};
const FocusedWindow ownSettings{5, QStringLiteral("zerbkorvel"), QStringLiteral("ZerbKorvel"), ownPid};

// A change of focus alone does not stop the paste: gedit to kate still gets both keys. The app's
// own window stops it only when it was not focused at the release, hence false for OwnWindow and
// true for OwnWindowAlreadyFocused.
INSTANTIATE_TEST_SUITE_P(Pipeline, PipelineFocusAtThePaste,
                         ::testing::Values(FocusCase{"KeyringPrompt", std::nullopt, keyringPrompt, false},
                                           FocusCase{"KWalletPrompt", std::nullopt, kwallet, false},
                                           FocusCase{"OwnWindow", std::nullopt, ownSettings, false},
                                           FocusCase{"SameWindow", std::nullopt, gedit, true},
                                           FocusCase{"AnotherProgramsWindow", std::nullopt, kate, true},
                                           FocusCase{"OwnWindowAlreadyFocused", ownSettings, ownSettings, true},
                                           FocusCase{"NoWindowKnown", std::nullopt, std::nullopt, true}),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

} // namespace
