// The commands a test driver sends the running application on its standard input.
#include "PipelineTestSupport.h"

#include "app/DriverCommandInput.h"
#include "processing/AudioStorage.h"

#include <unistd.h>

using namespace PipelineTestSupport;

namespace {

// Writes command lines into a pipe that DriverCommandInput reads and checks what they do to an
// AppState's history. Each test seeds the history with failed runs, sends bytes, and then looks at
// the uploads and at each row's status text. A complete "retry latest" line must retry one run,
// the newest that still has saved audio; other lines must leave everything as it was. The history
// lists the newest run first, so first() and last() tell the two seeded rows apart.
QString savedRecording(PipelineFixture& f)
{
    const std::optional<SavedAudioFile> saved = AudioStorage::saveAudioFile(f.writeRecording());
    EXPECT_TRUE(saved.has_value());
    return saved ? saved->fileName : QString();
}

void record(AppState& s, const QString& raw, const std::optional<QString>& audio)
{
    s.recordPipelineHistoryEntry(raw, raw, QString(), "sys", AppContext{}, "Error: upload failed",
                                 SessionIntent::dictation(), audio);
}

// The command arrives through a pipe, in pieces, as a driver's writes may.
struct PipedInput {
    // -1 marks an end that was never opened; the destructor skips it, so a failed pipe() closes
    // nothing.
    int fds[2] = {-1, -1};
    PipedInput() { EXPECT_EQ(::pipe(fds), 0); }
    ~PipedInput()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void write(const QByteArray& bytes)
    {
        EXPECT_EQ(::write(fds[1], bytes.constData(), size_t(bytes.size())), bytes.size());
    }
};

TEST(DriverCommandInput, RetryLatestRetriesTheNewestRunThatKeptItsAudio)
{
    PipelineFixture f;
    AppState& s = f.make();
    record(s, "older", savedRecording(f));
    const QUuid withAudio = s.pipelineHistory().first().id();
    record(s, "newest, no audio", std::nullopt);
    ASSERT_EQ(s.pipelineHistory().first().rawTranscript(), "newest, no audio");
    const QString untouched = s.pipelineHistory().first().debugStatus();

    PipedInput input;
    // Declared after the pipe, so it is destroyed first, while the descriptor it was given is
    // still open.
    DriverCommandInput commands(s, input.fds[0]);
    input.write("retry la");
    spin(50);
    EXPECT_TRUE(f.uploads().isEmpty()) << "half a line ran";
    input.write("test\n");
    ASSERT_TRUE(waitFor([&] { return s.pipelineHistory().last().debugStatus() == "Retried"; }));
    EXPECT_EQ(s.pipelineHistory().last().id(), withAudio);
    EXPECT_EQ(f.uploads().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().debugStatus(), untouched) << "the run without audio was touched";
}

TEST(DriverCommandInput, OtherLinesRetryNothing)
{
    // A shortened command, one with an extra word, and an unrelated word: the whole line has to
    // match.
    for (const QByteArray& line : {QByteArray("retry"), QByteArray("retry latest now"), QByteArray("quit")}) {
        PipelineFixture f;
        AppState& s = f.make();
        record(s, "kept", savedRecording(f));
        const QString untouched = s.pipelineHistory().first().debugStatus();
        PipedInput input;
        DriverCommandInput commands(s, input.fds[0]);
        input.write(line + '\n');
        // A refused line gives no signal to wait for, so the test allows a fixed time for a wrong
        // retry to show.
        spin(100);
        EXPECT_TRUE(s.retryingItemIDs().isEmpty()) << line.constData();
        EXPECT_TRUE(f.uploads().isEmpty()) << line.constData();
        EXPECT_EQ(s.pipelineHistory().first().debugStatus(), untouched) << line.constData();
    }
}

} // namespace
