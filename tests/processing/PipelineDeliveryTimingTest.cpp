// When the end of a run does its bookkeeping relative to the wait before the paste: the
// wait must start as the result arrives, so that the clipboard snapshot runs inside it
// instead of adding to the time between the cloud's answer and the paste chord, while it
// still comes before the chord. The history write (which may wait for the disk) and a
// view's redraw come after the keys: they would hold the chord up.
#include "PipelineTestSupport.h"

#include "platform/VirtualKeyCode.h"
#include "ui/QueuedRefresh.h"

using namespace PipelineTestSupport;

namespace {

struct Case {
    const char* name;
    QString spoken;
    QStringList events; // in the order they must happen
    QList<bool> keys;   // the keys sent in order: true the paste chord, false Return
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class PipelineDeliveryTiming : public ::testing::TestWithParam<Case> {};

TEST_P(PipelineDeliveryTiming, TheBookkeepingRunsInsideTheWaitAndBeforeTheKeys)
{
    const Case& c = GetParam();
    PipelineFixture f;
    FakeCloudServer::Transcript transcript;
    transcript.raw = c.spoken;
    transcript.cleaned = c.spoken;
    f.server.setTranscript(transcript);
    AppState& s = f.make();
    f.clipboard.copyFromOtherProgram({{{QStringLiteral("text/plain"), QByteArray("earlier")}}});

    // The waits asked for before the result arrives; each later event says whether the
    // wait of this delivery had been asked for by then.
    const qint64 waitMs = qint64(ResultDelivery::pasteAfterShortcutReleaseDelay * 1000);
    const auto waitsAskedFor = [&] { return f.scheduler.requestedDelaysMs().count(waitMs); };
    qsizetype waitsBeforeResult = -1;
    QObject::connect(&s.runInspection(), &RunInspection::debugStatusMessageChanged, [&](const QString& stage) {
        if (stage == QLatin1String("Running post-processing"))
            waitsBeforeResult = waitsAskedFor();
    });
    QStringList events;
    const auto relativeToWait = [&](const char* what) {
        events << QString::fromLatin1(what) + (waitsAskedFor() > waitsBeforeResult
                                                   ? QStringLiteral(" in the wait")
                                                   : QStringLiteral(" before the wait"));
    };
    QObject::connect(&s, &AppState::pipelineHistoryChanged,
                     [&] { events << QStringLiteral("history after %1 key(s)").arg(f.keyboard.sent.size()); });
    QObject::connect(&f.clipboard, &Clipboard::changed, [&] {
        if (f.clipboard.text() != QLatin1String("earlier"))
            relativeToWait("clipboard");
    });
    f.keyboard.onPaste = [&] { events << QStringLiteral("paste"); };
    // A view as the windows have them: it redraws on the turn after any change.
    QObject view;
    bool redrawnAfterAnswer = false;
    QueuedRefresh redraw(&view, [&] {
        if (waitsBeforeResult < 0 || redrawnAfterAnswer)
            return;
        redrawnAfterAnswer = true;
        events << QStringLiteral("view after %1 key(s)").arg(f.keyboard.sent.size());
    });
    redraw.setGate(&s.viewRefreshGate());
    QObject::connect(&s, &AppState::objectWillChange, &view, [&] { redraw.request(); });

    f.dictate();
    ASSERT_GE(waitsBeforeResult, 0) << "the run never reached its processing stage";
    f.runDelivery();

    EXPECT_EQ(events, c.events);
    EXPECT_FALSE(s.holdsViewsForDelivery());
    QList<bool> keys;
    for (const FakeSyntheticKeyboard::Sent& sent : f.keyboard.sent) {
        keys.append(sent.paste);
        if (!sent.paste) {
            EXPECT_EQ(sent.key, VirtualKey::returnKey);
        }
    }
    EXPECT_EQ(keys, c.keys);
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().debugStatus(), "Running post-processing")
        << "the record keeps the stage the run was in before it was done";
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, PipelineDeliveryTiming,
    ::testing::Values(
        Case{"Text",
             QStringLiteral("Привет мир."),
             {"clipboard in the wait", "paste", "history after 1 key(s)", "view after 1 key(s)"},
             {true}},
        Case{"TextAndReturn",
             QStringLiteral("Привет мир, press enter"),
             {"clipboard in the wait", "paste", "view after 1 key(s)", "history after 2 key(s)"},
             {true, false}},
        Case{"OnlyReturn", QStringLiteral("press enter"), {"history after 1 key(s)", "view after 1 key(s)"}, {false}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
