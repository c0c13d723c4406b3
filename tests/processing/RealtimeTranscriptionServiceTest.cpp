#include "processing/RealtimeTranscriptionService.h"
#include "support/EventLoopWait.h"
#include "support/FakeRealtimeServer.h"
#include "support/FakeScheduler.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <gtest/gtest.h>

using Script = FakeRealtimeServer::Script;

TEST(RealtimeURL, DerivesTheSocketAddress)
{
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
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(c.url)) << c.base;
    }
}

namespace {

struct Stream {
    FakeScheduler scheduler;
    FakeRealtimeServer server;
    std::unique_ptr<RealtimeTranscriptionService> service;
    std::optional<CloudResult<QString>> result;

    explicit Stream(Script script, QString key = QStringLiteral("sk-rt"), std::optional<QString> language = {},
                    QString model = QStringLiteral(" gpt-rt "))
        : server(script)
    {
        EXPECT_TRUE(server.listen());
        service = std::make_unique<RealtimeTranscriptionService>(
            RealtimeTranscriptionService::Configuration{server.baseURL(), key, model, language}, &scheduler);
    }
    void commit()
    {
        service->commitAndAwaitFinal([this](CloudResult<QString> r) { result = std::move(r); });
    }
    QString failureText() const
    {
        return result && !result->ok() ? result->failure().localizedDescription() : QString();
    }
};

const QByteArray chunk("\x01\x00\x02\x00", 4);

} // namespace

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
        ASSERT_FALSE(s.service->start());
        s.service->appendPCM16(chunk);
        s.service->appendPCM16(QByteArray());
        s.service->appendPCM16(chunk);
        s.commit();
        ASSERT_TRUE(waitFor([&] { return s.result.has_value(); })) << int(c.script);
        EXPECT_EQ(s.result->ok(), c.ok) << int(c.script);
        if (c.ok)
            EXPECT_EQ(s.result->value(), c.text);
        else {
            EXPECT_FALSE(s.result->failure().isCancellation());
            EXPECT_TRUE(s.failureText().contains(c.text)) << s.failureText().toStdString();
        }

        // What the server saw: the session update first, the two chunks, one commit.
        const QList<QJsonObject> frames = s.server.frames();
        ASSERT_EQ(frames.size(), 4) << int(c.script);
        EXPECT_EQ(frames[0].value("type").toString(), "session.update");
        const QJsonObject input =
            frames[0].value("session").toObject().value("audio").toObject().value("input").toObject();
        EXPECT_EQ(frames[0].value("session").toObject().value("type").toString(), "transcription");
        EXPECT_EQ(input.value("format").toObject(), (QJsonObject{{"type", "audio/pcm"}, {"rate", 24000}}));
        EXPECT_EQ(input.value("transcription").toObject(), (QJsonObject{{"model", "gpt-rt"}}));
        EXPECT_TRUE(input.value("turn_detection").isNull());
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

TEST(RealtimeStream, SilentServerEndsTheWaitAtTheDeadlineNotAsACancellation)
{
    Stream s(Script::neverAnswers);
    ASSERT_FALSE(s.service->start());
    ASSERT_TRUE(waitFor([&] { return s.server.connected(); }));
    s.commit();
    ASSERT_TRUE(waitFor([&] { return s.server.framesOfType("input_audio_buffer.commit").size() == 1; }));
    s.scheduler.advance(qint64(RealtimeTranscriptionService::finalTranscriptTimeoutSeconds * 1000) - 1);
    spinFor(20);
    EXPECT_FALSE(s.result);
    s.scheduler.advance(1);
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_FALSE(s.result->ok());
    EXPECT_FALSE(s.result->failure().isCancellation());
    ASSERT_TRUE(waitFor([&] { return s.server.clientGone(); }));
    EXPECT_EQ(s.server.closeCode(), 1000);
}

TEST(RealtimeStream, FramesSentBeforeTheHandshakeGoOutInOrderAfterIt)
{
    Stream s(Script::slowHandshake, QString(), QStringLiteral("ru"), QStringLiteral("  "));
    ASSERT_FALSE(s.service->start());
    s.service->appendPCM16(chunk);
    s.commit();
    spinFor(50);
    EXPECT_TRUE(s.server.frames().isEmpty());
    s.server.releaseHandshake();
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    ASSERT_TRUE(s.result->ok());
    const QList<QJsonObject> frames = s.server.frames();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].value("type").toString(), "session.update");
    EXPECT_EQ(frames[0]["session"]["audio"]["input"]["transcription"].toObject(), (QJsonObject{{"language", "ru"}}));
    EXPECT_EQ(frames[1].value("type").toString(), "input_audio_buffer.append");
    EXPECT_EQ(frames[2].value("type").toString(), "input_audio_buffer.commit");
    EXPECT_FALSE(s.server.authorization().size()); // no key, no header
}

TEST(RealtimeStream, CancelAndMisuse)
{
    {
        Stream s(Script::neverAnswers);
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
        EXPECT_EQ(error->localizedDescription(), "Cannot derive a WebSocket URL from  ftp://h ");
        // The key never travels unencrypted to another computer.
        RealtimeTranscriptionService plain({QStringLiteral("http://192.0.2.1/v1"), QStringLiteral("sk"), {}, {}},
                                           nullptr);
        ASSERT_TRUE(plain.start());
    }
}

namespace {
int sendFailures = 0;
QtMessageHandler previousHandler = nullptr;
void countSendFailures(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("send failed:")))
        ++sendFailures;
    else if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

TEST(RealtimeStream, SendFailureAfterTheSocketClosedIsLoggedOnce)
{
    Stream s(Script::closeBeforeCompleted);
    ASSERT_FALSE(s.service->start());
    s.commit();
    ASSERT_TRUE(waitFor([&] { return s.result.has_value(); }));
    sendFailures = 0;
    previousHandler = qInstallMessageHandler(countSendFailures);
    for (int i = 0; i < 5; ++i)
        s.service->appendPCM16(chunk);
    spinFor(20);
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(sendFailures, 1);
}
