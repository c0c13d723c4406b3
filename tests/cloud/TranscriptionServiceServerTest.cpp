/*
 * Runs TranscriptionService over real HTTP against a fake server on this machine. The fixture
 * starts the server, points a CloudAPI and a CloudSession at it, and keeps tokens in a fake secret
 * store that they share. Cloud tests call signIn() first, script an answer where they need a
 * special one, run transcribe() and then compare the result with the requests the server recorded.
 * Provider tests use transcribeAudio() or validateAPIKey() against a path on the same server and
 * need no signed-in account. Asynchronous calls are turned into plain results by await, which the
 * fixture's transcribe() wraps.
 */
#include "CloudTestSupport.h"
#include "QtPrinters.h"
#include "WavFixture.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/TranscriptionService.h"
#include "support/FakeCloudServer.h"
#include "support/FakeSecretStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace CloudTestSupport;
using Response = FakeCloudServer::Response;

namespace {

// Collects log lines so a test can check that no secret reached them.
class LogCapture {
public:
    // Qt takes a plain function as message handler, so the handler reaches the list through static
    // pointers. Only one capture may exist at a time: a second would overwrite both pointers, and
    // its end would cut off the first.
    LogCapture()
    {
        s_lines = &m_lines;
        s_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        // The previous handler goes back before the pointer is cleared, so that new messages no
        // longer arrive here once the list is gone.
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    QString all() const { return m_lines.join('\n'); }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        // Captured lines are not passed on to the previous handler, so they do not show in the
        // test output; that is why the log checks print the whole log when they fail.
        if (s_lines)
            s_lines->append(message);
    }
    QStringList m_lines;
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

class TranscriptionServiceTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder or server. The server listens before its address is copied into the config, and the
    // API is built only after that.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.listen());
        server.addAccount("anna@example.ru", "correct horse");
        CloudAPI::Config config;
        config.baseURL = server.baseURL();
        // This TokenStore and the fixture's own tokens member work on the same secrets. What
        // signIn() saves, or a test clears, through tokens is therefore what the API finds.
        api = std::make_unique<CloudAPI>(TokenStore(secrets), config);
        session = std::make_unique<CloudSession>(*api);
    }

    void signIn()
    {
        // The session is created on the server first and its tokens are then stored locally, so
        // bootstrap() finds an account already signed in and no password is needed.
        const auto [access, refresh] = server.issueSession("anna@example.ru");
        tokens.saveSession(access, refresh, QString("user-1"), QString("anna@example.ru"));
        ASSERT_TRUE(awaitDone([&](auto done) { session->bootstrap(done); }));
        ASSERT_EQ(session->authState(), CloudSession::AuthState::signedIn);
        // Requests made while signing in are forgotten, so tests can take the first recorded
        // request as their own and can check that nothing was sent.
        server.clearRequests();
    }

    // Uses EXPECT because ASSERT works only in functions that return void. The file is closed, and
    // its bytes written out, when the QFile goes out of scope, before the service opens the path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    std::unique_ptr<TranscriptionService>
    makeService(const std::optional<QString>& language = std::nullopt,
                const QString& providerBase = TranscriptionService::defaultProviderBaseURL,
                const QString& key = "provider-key")
    {
        // The service gets plain pointers to the fixture's api and session, so it must not outlive
        // the test. When creation fails the test is marked failed and the caller gets null.
        auto created = TranscriptionService::create(key, providerBase, "whisper-large-v3", language,
                                                    TranscriptionService::Dependencies{api.get(), session.get()});
        EXPECT_TRUE(created);
        return created ? std::move(created.value()) : nullptr;
    }

    CloudResult<QString> transcribe(TranscriptionService& service, const QString& path)
    {
        // The context, app name, vocabulary and style given here are the values that the metadata
        // check of the first cloud test expects; change them together.
        return await<QString>([&](auto done) {
            service.transcribe(path, "Пишет письмо", QString("Mail"), "ЗербКорвел, Qt", "formal", done);
        });
    }

    QJsonObject uploadedMeta() const
    {
        // Reads the first upload since the last clearRequests(), even when a later one exists.
        // Part 0 holds the audio and part 1 the JSON metadata. Without a parsable upload the
        // result is an empty object and a failed expectation.
        const auto upload = server.requestsTo("POST", "/transcribe").value(0);
        const auto parts = FakeCloudServer::parseMultipart(upload.header("Content-Type"), upload.body);
        EXPECT_TRUE(parts);
        return parts ? QJsonDocument::fromJson(parts->value(1).data).object() : QJsonObject();
    }

    QTemporaryDir folder;
    FakeCloudServer server;
    FakeSecretStore secrets;
    TokenStore tokens{secrets};
    // session is declared after api because it is built on it; members are destroyed in reverse
    // order, so the session goes first.
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
};

// --- the cloud road

TEST_F(TranscriptionServiceTest, RecordingGoesUpAsBarePcmAndTheProfileFollows)
{
    signIn();
    const QByteArray pcm = WavFixture::samples(48000);
    const QString path = writeFile("4F1C-REC.wav", WavFixture::recording(pcm));
    auto service = makeService();

    const auto result = transcribe(*service, path);
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    EXPECT_EQ(result.value(), "Привет, мир.");
    ASSERT_EQ(service->lastSuggestions().size(), 1);
    EXPECT_EQ(service->lastSuggestions()[0], (SuggestedTerm{"ЗербКорвел", "transcript"}));

    const auto upload = server.requestsTo("POST", "/transcribe").value(0);
    const auto parts = FakeCloudServer::parseMultipart(upload.header("Content-Type"), upload.body);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->value(0).data, pcm) << "the samples only, no header";
    // The whole object is compared, so an unexpected extra field fails as well as a missing one.
    // 48000 samples at 16000 Hz give the 3.0 seconds, and a service built without a language sends
    // ru-RU.
    EXPECT_EQ(uploadedMeta(), (QJsonObject{{"audioSecondsActual", 3.0},
                                           {"audioEncoding", "LINEAR16_PCM"},
                                           {"sampleRateHertz", 16000},
                                           {"languageCode", "ru-RU"},
                                           {"contextSummary", "Пишет письмо"},
                                           {"sourceApp", "Mail"},
                                           {"customVocabulary", "ЗербКорвел, Qt"},
                                           {"stylePromptModifier", "formal"}}));

    // The profile refresh runs in the background after the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->monthlyDictationCount() == 1; }, 5000));
    EXPECT_EQ(server.requests().last().path, "/api/me");
    // The three seconds just uploaded count as 3 / 60 = 0.05 minutes; the figure reaches the
    // session only through the profile refresh, hence the wait above.
    EXPECT_NEAR(session->usedMinutes(), 3.0 / 60.0, 1e-9);
}

TEST_F(TranscriptionServiceTest, RawTranscriptWhenTheCleanedOneIsEmpty)
{
    signIn();
    // The raw text comes first and the cleaned one second. An empty cleaned text makes the service
    // return the raw one; the second half of the test shows that three blanks do not.
    server.setTranscript({"сырой текст", "", {}});
    auto service = makeService(QString("  en-US "));
    // An old suggestion is planted so that the check below proves that a successful answer
    // replaces the list, even with an empty one.
    service->setLastSuggestions({{"old", "x"}});
    const auto result = transcribe(*service, writeFile("a.wav", WavFixture::recording(WavFixture::samples(100))));
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), "сырой текст");
    EXPECT_TRUE(service->lastSuggestions().isEmpty()) << "no suggestions in the answer: an empty list";
    EXPECT_EQ(uploadedMeta().value("languageCode").toString(), "en-US");

    server.setTranscript({"raw", "   ", "[]"});
    const auto blanks = transcribe(*service, writeFile("b.wav", WavFixture::recording({})));
    ASSERT_TRUE(blanks);
    EXPECT_EQ(blanks.value(), "   ") << "a cleaned text of blanks is not empty";
}

TEST_F(TranscriptionServiceTest, OtherFilesGoUpWholeWithTheirLabel)
{
    signIn();
    const QByteArray mp3(32000, 'm');
    auto service = makeService();
    ASSERT_TRUE(transcribe(*service, writeFile("Memo.MP3", mp3)));
    const QJsonObject meta = uploadedMeta();
    EXPECT_EQ(meta.value("audioEncoding").toString(), "MP3");
    // No rate is known for a file that is not parsed WAV, so the field is left out altogether and
    // not sent as zero. The 2.0 seconds come from 32000 bytes at 16000 a second.
    EXPECT_FALSE(meta.contains("sampleRateHertz"));
    EXPECT_DOUBLE_EQ(meta.value("audioSecondsActual").toDouble(), 2.0);
}

TEST_F(TranscriptionServiceTest, CloudRefusalsBecomeTheUsersTexts)
{
    signIn();
    // The order matters. The signed-out case clears the stored tokens for good, so it has to stay
    // last; any case placed after it would fail for want of an account. A message sent by the
    // server is shown as it is, and a bare code gets a text chosen for it.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* description;
    } cases[] = {
        {"quota", [&] { server.setQuotaExceeded(true); },
         "Submission failed: Закончились минуты диктовки в этом месяце. Обнови тариф. (Закончились минуты аудио в "
         "этом месяце. Обнови тариф.)"},
        {"server message",
         [&] { server.scriptNext("POST", "/transcribe", Response::error(500, "stt_failed", "Распознавание упало")); },
         "Submission failed: Распознавание упало"},
        {"code only", [&] { server.scriptNext("POST", "/transcribe", Response::error(502, "stt_failed")); },
         "Submission failed: Сервис распознавания недоступен. Попробуй ещё раз."},
        {"signed out", [&] { tokens.clear(); }, "Submission failed: Войди в аккаунт ЗербКорвел в настройках."},
    };
    const QString path = writeFile("r.wav", WavFixture::recording(WavFixture::samples(10)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        server.clearRequests();
        auto service = makeService();
        service->setLastSuggestions({{"kept", "x"}});
        const auto result = transcribe(*service, path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.failure().localizedDescription(), QString::fromUtf8(c.description));
        EXPECT_EQ(service->lastSuggestions().size(), 1) << "kept after a failure";
        // Something that must not happen can only be checked after giving it time: the refresh
        // runs in the background, and qWait keeps the event loop turning.
        QTest::qWait(30);
        EXPECT_TRUE(server.requestsTo("GET", "/me").isEmpty()) << "no profile refresh after a failure";
        // The quota switch stays on until it is reset, unlike a scripted answer, which serves one
        // request; left on, it would decide the next case too.
        server.setQuotaExceeded(false);
    }
}

TEST_F(TranscriptionServiceTest, NetworkAndFileFailuresPassUnchanged)
{
    signIn();
    auto service = makeService();
    // The file is read before anything is sent, so a missing one fails without a request, and the
    // error names the file.
    const auto missing = transcribe(*service, folder.filePath("nothing-here.wav"));
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.failure().as<FileReadError>()) << missing.failure().localizedDescription().toStdString();
    EXPECT_TRUE(missing.failure().localizedDescription().contains("nothing-here.wav"));
    EXPECT_TRUE(server.requests().isEmpty());

    // The answer has status 200 but lacks the other fields, and that must fail as a decoding error
    // and not pass as a transcript.
    server.scriptNext("POST", "/transcribe", Response::json(200, R"({"rawTranscript":"x"})"));
    const auto undecodable = transcribe(*service, writeFile("r.wav", WavFixture::recording({})));
    ASSERT_FALSE(undecodable);
    EXPECT_TRUE(undecodable.failure().as<DecodingError>());

    server.close();
    CloudAPI::Config config;
    config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort()));
    // A second API points at a port where nothing listens, while the session stays the fixture's.
    // It is declared before the service that holds a pointer to it, so it is destroyed after it.
    // The connection error must arrive with its own type, not wrapped as a failed submission.
    CloudAPI offline(TokenStore(secrets), config);
    auto offlineService = TranscriptionService::create("k", TranscriptionService::defaultProviderBaseURL, "m",
                                                       std::nullopt, {&offline, session.get()});
    ASSERT_TRUE(offlineService);
    const auto unreachable = transcribe(*offlineService.value(), writeFile("s.wav", WavFixture::recording({})));
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.failure().as<URLLoadingError>());
}

TEST_F(TranscriptionServiceTest, CancellationBeforeAndDuringTheUpload)
{
    signIn();
    const QString path = writeFile("r.wav", WavFixture::recording(WavFixture::samples(10)));
    auto before = makeService();
    // Cancelling is remembered by the service: a transcription started afterwards ends as
    // cancelled without sending a request. The second half therefore needs a new service.
    before->cancel();
    const auto early = transcribe(*before, path);
    ASSERT_FALSE(early);
    EXPECT_TRUE(early.failure().isCancellation());
    EXPECT_TRUE(server.requests().isEmpty());

    auto during = makeService();
    server.scriptNext("POST", "/transcribe", Response::stall());
    // The cancel is tied to the server's signal, so it comes when the upload has reached the
    // server and not after a guessed delay. The stalled answer leaves the cancel to end the call.
    QObject::connect(&server, &FakeCloudServer::requestReceived, during.get(), &TranscriptionService::cancel);
    const auto late = transcribe(*during, path);
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.failure().isCancellation());
}

TEST_F(TranscriptionServiceTest, DestroyingTheServiceMidUploadDropsItsCompletion)
{
    signIn();
    server.scriptNext("POST", "/transcribe", Response::stall());
    auto service = makeService();
    bool called = false;
    service->transcribe(writeFile("r.wav", WavFixture::recording({})), "", std::nullopt, "", "",
                        [&](CloudResult<QString>) { called = true; });
    // Waiting for the request makes sure the upload is under way when the service is destroyed.
    // The wait after the reset gives a late completion the chance to show itself; a real caller's
    // callback may refer to objects that are already gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000));
    service.reset();
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

// --- the provider road (no command takes it; built and checked all the same)

class ProviderRoadTest : public TranscriptionServiceTest {
protected:
    // The slash at the end is deliberate: normalisation has to remove it, or the joined path would
    // hold a double slash and miss the scripted one.
    QString providerBase() const { return server.baseURL().toString() + "/openai/v1/"; }
    const QByteArray uploadPath = "/openai/v1/audio/transcriptions";
};

TEST_F(ProviderRoadTest, UploadsTheFileAndReadsTheText)
{
    server.scriptNext("POST", uploadPath,
                      Response::json(200, R"({"text":"Hello there","segments":[{"no_speech_prob":0.01}]})"));
    auto service = makeService(QString("en"), providerBase(), "sk-test-key");
    const QByteArray wav = WavFixture::recording(WavFixture::samples(20));
    const QString path = writeFile("Rec.WAV", wav);
    const auto result = await<QString>([&](auto done) { service->transcribeAudio(path, done); });
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    EXPECT_EQ(result.value(), "Hello there");

    const auto upload = server.requestsTo("POST", uploadPath).value(0);
    EXPECT_EQ(upload.header("Authorization"), "Bearer sk-test-key");
    const QByteArray type = upload.header("Content-Type");
    // The boundary differs from upload to upload, so it is taken from the header the server
    // received, checked to be an upper-case UUID without braces, and then used to build the
    // expected body.
    const QString boundary = QString::fromLatin1(type.mid(QByteArray("multipart/form-data; boundary=").size()));
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(boundary).hasMatch())
        << type.toStdString();
    EXPECT_EQ(upload.body, TranscriptionService::makeMultipartBody(wav, "Rec.WAV", "whisper-large-v3", "verbose_json",
                                                                   QString("en"), boundary));
}

TEST_F(ProviderRoadTest, RefusalsAreExplainedAndTheKeyStaysOutOfTheLog)
{
    // The provider's message repeats the key, as real ones may. The user must see the fixed text
    // for 401 instead, and the message must not be copied into the log either.
    server.scriptNext("POST", uploadPath,
                      Response::json(401, R"({"error":{"message":"Incorrect API key provided: sk-secret-123"}})"));
    auto service = makeService(std::nullopt, providerBase(), "sk-secret-123");
    const QString path = writeFile("a.wav", WavFixture::recording({}));
    LogCapture log;
    const auto result = await<QString>([&](auto done) { service->transcribeAudio(path, done); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure().localizedDescription(),
              "Submission failed: Invalid API key for 127.0.0.1. Open Settings to fix it.");
    // These two checks also prove that the capture was working; without them an empty log would
    // pass the check for the key.
    EXPECT_TRUE(log.all().contains("URLSession upload returned HTTP 401 for a.wav")) << log.all().toStdString();
    EXPECT_TRUE(log.all().contains("URLSession upload failed for a.wav")) << log.all().toStdString();
    EXPECT_FALSE(log.all().contains("sk-secret-123")) << log.all().toStdString();
}

TEST_F(ProviderRoadTest, HallucinatedSilenceBecomesEmptyText)
{
    // The probability 0.6 is above the filter's limit of 0.1 and the blanks around the phrase do
    // not matter, so the call succeeds with empty text. The file holds just "x": this road uploads
    // it without parsing it as audio.
    server.scriptNext("POST", uploadPath,
                      Response::json(200, R"({"text":" Thank you. ","segments":[{"no_speech_prob":0.6}]})"));
    auto service = makeService(std::nullopt, providerBase());
    const auto result = await<QString>([&](auto done) { service->transcribeAudio(writeFile("a.wav", "x"), done); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), "");
}

TEST_F(ProviderRoadTest, KeyIsNotSentToPlainHttpElsewhere)
{
    auto service = makeService(std::nullopt, "http://provider.example.com/v1", "sk-secret");
    const auto result = await<QString>([&](auto done) { service->transcribeAudio(writeFile("a.wav", "x"), done); });
    ASSERT_FALSE(result);
    const auto* error = result.failure().as<TranscriptionError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TranscriptionError::Kind::invalidBaseURL);
}

TEST_F(ProviderRoadTest, KeyCheckAgainstTheModelList)
{
    QObject context;
    auto check = [&](const QString& key, const QString& base) {
        // The optional tells "no answer yet" from "not valid". It is shared with the callback
        // because the callback could still run after the wait has timed out and check() has
        // returned.
        auto valid = std::make_shared<std::optional<bool>>();
        TranscriptionService::validateAPIKey(key, base, &context, [valid](bool ok) { *valid = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return valid->has_value(); }, 5000));
        return valid->value_or(false);
    };
    // Only the status decides: a 200 with an unreadable body still means a valid key. The key is
    // trimmed before it goes into the header, where a line break must not appear.
    server.scriptNext("GET", "/openai/v1/models", Response::json(200, "not even json"));
    EXPECT_TRUE(check("  sk-good \n", providerBase()));
    const auto request = server.requestsTo("GET", "/openai/v1/models").value(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-good");

    server.scriptNext("GET", "/openai/v1/models", Response::error(401, "invalid_api_key"));
    EXPECT_FALSE(check("sk-bad", providerBase()));
    server.scriptNext("GET", "/openai/v1/models", Response::error(403, "forbidden"));
    EXPECT_FALSE(check("sk-bad", providerBase()));

    // A blank key or an unusable address is answered with false without a request. The callback
    // still runs in these cases, as the wait inside check() would fail otherwise.
    server.clearRequests();
    EXPECT_FALSE(check("   ", providerBase()));
    EXPECT_FALSE(check("sk", "ftp://x"));
    EXPECT_FALSE(check("sk", "http://provider.example.com/v1"));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
