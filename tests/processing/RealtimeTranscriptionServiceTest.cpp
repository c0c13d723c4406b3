/*
 * Drives the realtime transcription client through its public calls against a fake server in the
 * same process. A test starts the service, appends audio, commits and waits for one result, then
 * checks that result and the frames, headers and close code the server recorded. Network steps run
 * on the event loop, so a check that something arrives waits for it, while a check that nothing
 * arrives first lets the loop spin for a moment. Deadlines run on a fake scheduler that moves only
 * when a test advances it. The server follows a fixed script or, in the later tests, sends just
 * the events a test hands it.
 */
#include "processing/RealtimeTranscriptionService.h"
#include "support/EventLoopWait.h"
#include "support/FakeRealtimeServer.h"
#include "support/FakeScheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <gtest/gtest.h>

using Script = FakeRealtimeServer::Script;

TEST(RealtimeURL, DerivesTheSocketAddress)
{
    // Each row is a configured base address and the socket address expected from it. The rows fix
    // these rules: outer spaces are trimmed, https becomes wss and http becomes ws, one trailing
    // slash is dropped, and "/v1" is added unless the path already ends in exactly that. So
    // "/v1//" loses one slash, becomes "/v1/", does not end in "/v1" and yields
    // "/v1//v1/realtime". The match is case sensitive, which is why "/V1" also gets a second part.
    // An intent already in the query is kept, otherwise one is appended.
    struct Case {
        const char* base;
        const char* url; // "" for none
    };
    const Case cases[] = {
        {"https://api.example.com", "wss://api.example.com/v1/realtime?intent=transcription"},
        {"  https://api.example.com/  ", "wss://api.example.com/v1/realtime?intent=transcription"},
        {"HTTPS://api.example.com/v1", "wss://api.example.com/v1/realtime?intent=transcription"},
        {"http://127.0.0.1:8080/v1/", "ws://127.0.0.1:8080/v1/realtime?intent=transcription"},
        {"https://h/openai/v1", "wss://h/openai/v1/realtime?intent=transcription"},
        {"https://h/api", "wss://h/api/v1/realtime?intent=transcription"},
        {"https://h/v1//", "wss://h/v1//v1/realtime?intent=transcription"},
        {"https://h/V1", "wss://h/V1/v1/realtime?intent=transcription"},
        {"wss://h/v1", "wss://h/v1/realtime?intent=transcription"},
        {"ws://h", "ws://h/v1/realtime?intent=transcription"},
        {"https://h/v1?a=1&intent=other", "wss://h/v1/realtime?a=1&intent=other"},
        {"https://h/v1?a=1", "wss://h/v1/realtime?a=1&intent=transcription"},
        {"ftp://h/v1", ""},
        {"h/v1", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = RealtimeTranscriptionService::deriveWebSocketURL(QString::fromUtf8(c.base));
        // A refused address becomes a null QString, which Qt compares equal to the empty string in
        // the table.
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(c.url)) << c.base;
    }
}

namespace {

// One service wired to its own fake server and scheduler. The service holds a pointer to the
// scheduler, so it is declared after it: members are destroyed in reverse order, and the service
// goes first.
struct Stream {
    FakeScheduler scheduler;
    FakeRealtimeServer server;
    std::unique_ptr<RealtimeTranscriptionService> service;
    // Empty until the commit callback has run, which lets a test tell "no answer yet" from a
    // failure.
    std::optional<CloudResult<QString>> result;

    // The default model has spaces around it on purpose; the script table expects it to arrive as
    // "gpt-rt".
    explicit Stream(Script script, QString key = QStringLiteral("sk-rt"), std::optional<QString> language = {},
                    QString model = QStringLiteral(" gpt-rt "))
        : server(script)
    {
        // EXPECT instead of ASSERT, because the fatal macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(server.listen());
        // Built only after listen(), since the configuration takes its base address from the
        // running server.
        service = std::make_unique<RealtimeTranscriptionService>(
            RealtimeTranscriptionService::Configuration{server.baseURL(), key, model, language}, &scheduler);
    }
    // The callback writes into this object, so the stream has to stay alive and in place until the
    // answer has come. A later commit overwrites the earlier result.
    void commit()
    {
        service->commitAndAwaitFinal([this](CloudResult<QString> r) { result = std::move(r); });
    }
    // Gives an empty string both when there is no result yet and when the result is a success, so
    // a check on part of the message fails cleanly instead of reading a failure that does not
    // exist.
    QString failureText() const
    {
        return result && !result->ok() ? result->failure().localizedDescription() : QString();
    }
};

// The length is given because the data contains zero bytes; without it the array would end after
// the first byte.
const QByteArray chunk("\x01\x00\x02\x00", 4);

} // namespace

// Runs the same calls against each script. The outcome differs from row to row, but the frames the
// client sends must be the same four whether the server answers, reports an error or hangs up.
TEST(RealtimeStream, ScriptTable)
{
    struct Case {
        Script script;
        bool ok;
        QString text; // the final text, or a part of the failure's text
    };
    const QList<Case> cases{
        {Script::completedOnCommit, true, QStringLiteral("Final words.")},
        {Script::deltasAroundCommit, true, QStringLiteral("Final words.")},
        {Script::errorEvent, false, QStringLiteral("Realtime server error [invalid_model]: No such model")},
        {Script::closeBeforeCompleted, false,
         QStringLiteral("Realtime socket closed before emitting the final transcript")},
    };
    for (const Case& c : cases) {
        Stream s(c.script);
        // start() returns an optional error, so false means that it was accepted. It does not mean
        // that the connection is already up.
        ASSERT_FALSE(s.service->start());
        s.service->appendPCM16(chunk);
        // An empty chunk must not become a frame. If it did, the count below would be 5 instead of
        // 4.
        s.service->appendPCM16(QByteArray());
        s.service->appendPCM16(chunk);
        s.commit();
        ASSERT_TRUE(waitFor([&] { return s.result.has_value(); })) << int(c.script);
        EXPECT_EQ(s.result->ok(), c.ok) << int(c.script);
        if (c.ok)
            EXPECT_EQ(s.result->value(), c.text);
        else {
            // A failure caused by the server must stay distinguishable from the user's own cancel.
            EXPECT_FALSE(s.result->failure().isCancellation());
            EXPECT_TRUE(s.failureText().contains(c.text)) << s.failureText().toStdString();
        }

        // What the server saw: the session update first, the two chunks, one commit.
        const QList<QJsonObject> frames = s.server.frames();
        // Fatal, because the lines below index into the list.
        ASSERT_EQ(frames.size(), 4) << int(c.script);
        EXPECT_EQ(frames[0].value("type").toString(), "session.update");
        const QJsonObject input =
            frames[0].value("session").toObject().value("audio").toObject().value("input").toObject();
        EXPECT_EQ(frames[0].value("session").toObject().value("type").toString(), "transcription");
        EXPECT_EQ(input.value("format").toObject(), (QJsonObject{{"type", "audio/pcm"}, {"rate", 24000}}));
        EXPECT_EQ(input.value("transcription").toObject(), (QJsonObject{{"model", "gpt-rt"}}));
        // The key has to be present with an explicit null. A missing key would read as undefined,
        // for which isNull() is false.
        EXPECT_TRUE(input.value("turn_detection").isNull());
        // The four bytes 01 00 02 00 in base64.
        EXPECT_EQ(frames[1].value("audio").toString(), "AQACAA==");
        EXPECT_EQ(s.server.framesOfType("input_audio_buffer.commit").size(), 1);
        EXPECT_EQ(s.server.requestPath(), "/openai/v1/realtime?intent=transcription");
        EXPECT_EQ(s.server.authorization(), "Bearer sk-rt");
        if (c.ok) {
            // The service closes the socket itself after the final text, normally.
            ASSERT_TRUE(waitFor([&] { return s.server.clientGone(); }));
            EXPECT_EQ(s.server.closeCode(), 1000);
        }
    }
}

// Checks both sides of the deadline, one millisecond apart, on the fake clock. No audio is
// appended, so the shortest wait applies.
TEST(RealtimeStream, SilentServerEndsTheWaitAtTheDeadlineNotAsACancellation)
{
    Stream s(Script::neverAnswers);
    ASSERT_FALSE(s.service->start());
    ASSERT_TRUE(waitFor([&] { return s.server.connected(); }));
    s.commit();
    ASSERT_TRUE(waitFor([&] { return s.server.framesOfType("input_audio_buffer.commit").size() == 1; }));
    // With a timeout of 10 s this moves the clock to 9999 ms, the last moment at which the wait
    // must still be open.
    s.scheduler.advance(qint64(RealtimeTranscriptionService::finalTranscriptTimeoutSeconds * 1000) - 1);
    // Lets the event loop deliver a result that came too early; without this the next check could
    // pass simply because nothing had run yet.
    spinFor(20);
    EXPECT_FALSE(s.result);
    s.scheduler.advance(1);
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_FALSE(s.result->ok());
    EXPECT_FALSE(s.result->failure().isCancellation());
    EXPECT_TRUE(s.failureText().contains(QStringLiteral("Realtime socket sent no final transcript within 10 s")))
        << s.failureText().toStdString();
    ASSERT_TRUE(waitFor([&] { return s.server.clientGone(); }));
    EXPECT_EQ(s.server.closeCode(), 1000);
}

// Audio and commit are handed over while the server is still holding back the handshake. The
// service has to queue them and send them behind the session update once the socket opens. The
// stream also has no key, a blank model and a language, to show how optional settings appear on
// the wire.
TEST(RealtimeStream, FramesSentBeforeTheHandshakeGoOutInOrderAfterIt)
{
    Stream s(Script::slowHandshake, QString(), QStringLiteral("ru"), QStringLiteral("  "));
    ASSERT_FALSE(s.service->start());
    s.service->appendPCM16(chunk);
    s.commit();
    spinFor(50);
    // The pause before this gives wrongly early frames time to show up.
    EXPECT_TRUE(s.server.frames().isEmpty());
    s.server.releaseHandshake();
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_TRUE(s.result->ok());
    const QList<QJsonObject> frames = s.server.frames();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].value("type").toString(), "session.update");
    // The whole object is compared, so this also proves that a blank model is left out and not
    // sent as an empty string.
    EXPECT_EQ(frames[0]["session"]["audio"]["input"]["transcription"].toObject(), (QJsonObject{{"language", "ru"}}));
    EXPECT_EQ(frames[1].value("type").toString(), "input_audio_buffer.append");
    EXPECT_EQ(frames[2].value("type").toString(), "input_audio_buffer.commit");
    EXPECT_FALSE(s.server.authorization().size()); // no key, no header
}

// Each block builds its own stream, so nothing carries over from one case to the next.
TEST(RealtimeStream, CancelAndMisuse)
{
    {
        Stream s(Script::neverAnswers);
        // The callback has to run even though there is no socket; a caller waiting for an answer
        // would otherwise hang.
        s.commit(); // before start
        ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
        EXPECT_TRUE(s.failureText().contains("Realtime transcription socket is not connected"))
            << s.failureText().toStdString();
    }
    {
        Stream s(Script::neverAnswers);
        ASSERT_FALSE(s.service->start());
        ASSERT_TRUE(waitFor([&] { return s.server.connected(); }));
        s.commit();
        s.service->cancel();
        // A repeated cancel must be harmless: the result is still a cancellation and the socket
        // still closes with the normal code.
        s.service->cancel();
        ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
        EXPECT_TRUE(s.result->failure().isCancellation());
        ASSERT_TRUE(waitFor([&] { return s.server.clientGone(); }));
        EXPECT_EQ(s.server.closeCode(), 1000);
    }
    {
        Stream s(Script::completedOnCommit);
        ASSERT_FALSE(s.service->start());
        s.commit();
        ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
        ASSERT_TRUE(s.result->ok());
        // Without the reset the wait below would be satisfied at once by the first commit's
        // result.
        s.result.reset();
        s.commit(); // a second commit sends nothing more and fails at once
        ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
        EXPECT_TRUE(s.failureText().contains("Realtime socket closed before emitting the final transcript"))
            << s.failureText().toStdString();
        EXPECT_EQ(s.server.framesOfType("input_audio_buffer.commit").size(), 1);
    }
    {
        RealtimeTranscriptionService bad({QStringLiteral(" ftp://h "), {}, {}, {}}, nullptr);
        const std::optional<RealtimeTranscriptionError> error = bad.start();
        ASSERT_TRUE(error);
        // The message quotes the address as configured, untrimmed: one of the two spaces after
        // "from" belongs to the message, the other to the address.
        EXPECT_EQ(error->localizedDescription(), "Cannot derive a WebSocket URL from  ftp://h ");
        // The key never travels unencrypted to another computer.
        RealtimeTranscriptionService plain({QStringLiteral("http://192.0.2.1/v1"), QStringLiteral("sk"), {}, {}},
                                           nullptr);
        ASSERT_TRUE(plain.start());
    }
}

namespace {
// Qt's message handler is a plain function pointer and cannot carry state, so the counter and the
// handler to restore live at namespace scope.
int sendFailures = 0;
QtMessageHandler previousHandler = nullptr;
// Counts the messages of interest and passes the others on, so unrelated warnings still appear.
// The null check covers a message that arrives after the handler is installed but before
// previousHandler has been assigned.
void countSendFailures(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("send failed:")))
        ++sendFailures;
    else if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

// Audio may keep coming after the socket has gone. Five failed sends must give one log line, not
// one per chunk.
TEST(RealtimeStream, SendFailureAfterTheSocketClosedIsLoggedOnce)
{
    Stream s(Script::closeBeforeCompleted);
    ASSERT_FALSE(s.service->start());
    s.commit();
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    // Reset only now, after the closed socket has produced its result, so that messages from the
    // connection phase do not count.
    sendFailures = 0;
    previousHandler = qInstallMessageHandler(countSendFailures);
    for (int i = 0; i < 5; ++i)
        s.service->appendPCM16(chunk);
    spinFor(20);
    // Put back before the check. Nothing since the installation can leave the test early, so later
    // tests never run with the counting handler.
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(sendFailures, 1);
}

namespace {

// Without a value the "transcript" key is left out altogether, which the service treats
// differently from a transcript that is present but blank.
QJsonObject completedEvent(const std::optional<QString>& transcript)
{
    QJsonObject e{{"type", "conversation.item.input_audio_transcription.completed"}};
    if (transcript)
        e.insert("transcript", *transcript);
    return e;
}

QJsonObject deltaEvent(const QString& delta)
{
    return {{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", delta}};
}

// A stream on a server that only says what the test makes it say, with the partial
// reports recorded (the last one shows that an event has been handled).
struct DrivenStream : Stream {
    QStringList reports;
    DrivenStream() : Stream(Script::neverAnswers)
    {
        // Set before start(), so that no report can be missed.
        service->setOnPartialUpdate([this](const QString& text) { reports.append(text); });
        EXPECT_FALSE(service->start());
        EXPECT_TRUE(waitFor([&] { return server.connected(); }));
    }
    // Looks only at the newest report, so it must be asked for the text expected after the last
    // event sent. Once it returns true, that event has been processed and the next step can rely
    // on it.
    bool reported(const QString& text)
    {
        return waitFor([&] { return !reports.isEmpty() && reports.last() == text; });
    }
    // Committed once the server has the commit, so what it sends next comes after it.
    void commitAndWaitForTheServer()
    {
        commit();
        EXPECT_TRUE(waitFor([&] { return server.framesOfType("input_audio_buffer.commit").size() == 1; }));
    }
};

} // namespace

// Only a completion that follows the commit may end the wait. An earlier one belongs to a previous
// stretch of speech: its text is trimmed and kept, and the later one is joined to it with a single
// space.
TEST(RealtimeEvents, ACompletionBeforeTheCommitJoinsTheTextButDoesNotEndTheWait)
{
    DrivenStream s;
    s.server.sendEvent(completedEvent(QStringLiteral("  Before.  ")));
    ASSERT_TRUE(s.reported(QStringLiteral("Before.")));
    s.commitAndWaitForTheServer();
    // Time for a wrong early result to appear before the check.
    spinFor(50);
    EXPECT_FALSE(s.result) << "a completion received before the commit ended the wait";

    s.server.sendEvent(completedEvent(QStringLiteral("After.")));
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_TRUE(s.result->ok());
    EXPECT_EQ(s.result->value(), QStringLiteral("Before. After."));
}

// A blank completion adds no text, yet it still answers the commit. The result is a success with
// whatever was completed before, even if that is nothing.
TEST(RealtimeEvents, ACompletionOfOnlySpacesAfterTheCommitEndsTheWaitWithTheTextSoFar)
{
    struct Case {
        const char* what;
        std::optional<QString> earlier; // a completion before the commit
        QString expected;
    };
    const Case cases[] = {
        {"nothing before", std::nullopt, QString()},
        {"a sentence before", QStringLiteral("One."), QStringLiteral("One.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrivenStream s;
        if (c.earlier) {
            s.server.sendEvent(completedEvent(c.earlier));
            ASSERT_TRUE(s.reported(*c.earlier));
        }
        s.server.sendEvent(deltaEvent(QStringLiteral(" pending")));
        // Reports show the completed text followed by the raw delta: " pending" in the first row,
        // "One. pending" in the second.
        ASSERT_TRUE(s.reported(c.expected + QStringLiteral(" pending")));
        s.commitAndWaitForTheServer();
        s.server.sendEvent(completedEvent(QStringLiteral(" \t\n ")));
        ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
        ASSERT_TRUE(s.result->ok()) << s.failureText().toStdString();
        EXPECT_EQ(s.result->value(), c.expected);
        EXPECT_EQ(s.reports.last(), c.expected) << "the pending delta is cleared";
        ASSERT_TRUE(waitFor([&] { return s.server.clientGone(); }));
        EXPECT_EQ(s.server.closeCode(), 1000);
    }
}

// A completion was seen after the commit, but a delta is still open, so the service keeps waiting.
// When the socket then ends, this counts as a success with the completed text, unlike a close with
// no completion after the commit. The unfinished delta is not part of the result.
TEST(RealtimeEvents, TheSocketEndingAfterAPostCommitCompletionDeliversTheFinalText)
{
    DrivenStream s;
    s.server.sendEvent(completedEvent(QStringLiteral("Kept.")));
    ASSERT_TRUE(s.reported(QStringLiteral("Kept.")));
    s.server.sendEvent(deltaEvent(QStringLiteral(" dropped")));
    ASSERT_TRUE(s.reported(QStringLiteral("Kept. dropped")));
    s.commitAndWaitForTheServer();
    // A completion without a transcript marks the commit's completion; the delta still waits.
    s.server.sendEvent(completedEvent(std::nullopt));
    s.server.sendEvent(QJsonObject{{"type", "input_audio_buffer.committed"}});
    spinFor(50);
    EXPECT_FALSE(s.result) << "resumed while a delta was pending";

    s.server.closeConnection();
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_TRUE(s.result->ok()) << s.failureText().toStdString();
    EXPECT_EQ(s.result->value(), QStringLiteral("Kept."));
}

// An error that arrives before the commit has no callback to go to. It is remembered and handed to
// the next commit, even though a proper completion came in between.
TEST(RealtimeEvents, AnErrorWhileNobodyWaitsFailsTheLaterCommitAndKeepsTheSocketOpen)
{
    DrivenStream s;
    // An "error" member that is not an object: code and message fall back.
    s.server.sendEvent(QJsonObject{{"type", "error"}, {"error", "boom"}});
    s.server.sendEvent(completedEvent(QStringLiteral("Later.")));
    // Events arrive in order, so seeing this text also proves that the error before it has been
    // handled.
    ASSERT_TRUE(s.reported(QStringLiteral("Later."))) << "events after the error still extend the text";
    EXPECT_FALSE(s.server.clientGone()) << "the service closed the socket on the error";

    s.commit();
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_FALSE(s.result->ok());
    EXPECT_FALSE(s.result->failure().isCancellation());
    EXPECT_TRUE(s.failureText().contains(QStringLiteral("Realtime server error [unknown]: unknown realtime error")))
        << s.failureText().toStdString();
}

// Bad frames are mixed in before and after the commit. Each must be skipped whole, without a
// report, an error or an end to the wait; good events in binary frames must work like text ones.
TEST(RealtimeEvents, FramesThatAreNoEventsChangeNothingAndBinaryTextCountsAsText)
{
    DrivenStream s;
    // In turn: no JSON, JSON that is not an object, a type that is not a string, no type at all,
    // and an empty frame.
    for (const char* junk : {"not json", "[1,2]", "{\"type\":5}", "{\"delta\":\"x\"}", ""})
        s.server.sendText(QString::fromUtf8(junk));
    // The bytes ff and fe never occur in UTF-8, so the frame is dropped although readable JSON
    // follows. Taken as an error event, it would make the commit below fail. The length is 2 bytes
    // plus 16 of JSON.
    s.server.sendBinary(QByteArray("\xff\xfe{\"type\":\"error\"}", 18));
    // An event followed by the first byte of a character that never comes is no UTF-8.
    s.server.sendBinary(QJsonDocument(completedEvent(QStringLiteral("Обрезано."))).toJson() + "\xd0");
    const QByteArray binary = QJsonDocument(completedEvent(QStringLiteral("Бинарный."))).toJson();
    s.server.sendBinary(binary);
    ASSERT_TRUE(s.reported(QStringLiteral("Бинарный.")));
    // One report for everything sent so far, so neither the junk nor the cut-off event reached the
    // text.
    ASSERT_EQ(s.reports.size(), 1);

    s.commitAndWaitForTheServer();
    s.server.sendText(QStringLiteral("{\"type\":"));
    // c3 opens a two-byte character, but 28 cannot continue it.
    s.server.sendBinary(QByteArray("\xc3\x28", 2));
    s.server.sendBinary(QJsonDocument(completedEvent(QStringLiteral("Конец."))).toJson());
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_TRUE(s.result->ok()) << s.failureText().toStdString();
    EXPECT_EQ(s.result->value(), QStringLiteral("Бинарный. Конец."));
}

TEST(RealtimeEvents, TheWaitAfterTheCommitGrowsWithTheRecording)
{
    using S = RealtimeTranscriptionService;
    // These values fit 10 s plus a fifth of the recording's length, with a ceiling of 120 s: 300 s
    // gives 10 + 60 = 70, while four hours would give 2890 and is capped.
    EXPECT_DOUBLE_EQ(S::finalTranscriptTimeoutFor(0), 10.0);
    EXPECT_DOUBLE_EQ(S::finalTranscriptTimeoutFor(300), 70.0);
    EXPECT_DOUBLE_EQ(S::finalTranscriptTimeoutFor(4 * 3600), 120.0);

    // Thirty seconds of audio: a 16 s wait.
    DrivenStream s;
    // One second is 24000 samples of 2 bytes, so 48000 bytes. The fake clock stands still
    // meanwhile, so the longer wait can come only from the amount of audio.
    for (int second = 0; second < 30; ++second)
        s.service->appendPCM16(QByteArray(48000, '\0'));
    s.commitAndWaitForTheServer();
    // One millisecond short of 10 + 30 / 5 = 16 s, and well past the 10 s of an empty recording.
    s.scheduler.advance(15999);
    spinFor(20);
    EXPECT_FALSE(s.result) << "ended at the wait of a short recording";
    s.scheduler.advance(1);
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_FALSE(s.result->ok());
    EXPECT_TRUE(s.failureText().contains(QStringLiteral("within 16 s"))) << s.failureText().toStdString();
}
