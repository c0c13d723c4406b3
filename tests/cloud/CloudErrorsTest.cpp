/*
 * Pins down how cloud calls turn into errors, texts for the user, addresses and upload bytes. Two
 * parameterized suites run tables of cases through CloudAPI::assertOK and
 * CloudAPI::resolveBaseURL, while plain tests cover the error classes, path joining and the
 * multipart body. Failures are looked at in two ways: as<CloudAPIError>() reaches the concrete
 * error with its kind and status, and localizedDescription() gives the text as seen from outside.
 * Inputs are literals built in place, so the tests share no state and can run in any order.
 */
#include "QtPrinters.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudFailure.h"
#include "cloud/TranscriptionError.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The name becomes part of the generated test name, so it must be unique within the table and made
// of letters, digits or underscores; gtest refuses others.
struct StatusCase {
    const char* name;
    int status;
    QByteArray body;
    // An empty QString is not the same as none: "EmptyMessageStillCounts" expects a failure whose
    // text is empty.
    std::optional<QString> message; // none: success
};

class AssertOK : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AssertOK, StatusDecidesAndTheBodyGivesTheMessage)
{
    const StatusCase& c = GetParam();
    HttpExchange::Answer answer;
    answer.status = c.status;
    answer.body = c.body;
    const CloudResult<void> result = CloudAPI::assertOK(answer);
    // The message, not the status, tells which outcome a row expects. The early return keeps the
    // failure checks below away from a successful result.
    if (!c.message) {
        // The streamed part runs only when the expectation fails, so failure() is not called on a
        // success here.
        EXPECT_TRUE(result) << result.failure().localizedDescription().toStdString();
        return;
    }
    // ASSERT rather than EXPECT, because the following lines read failure() and then go through
    // the pointer from the cast; carrying on after a miss would crash the test program instead of
    // failing one case.
    ASSERT_FALSE(result);
    const auto* error = result.failure().as<CloudAPIError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CloudAPIError::Kind::http);
    EXPECT_EQ(error->status(), c.status);
    EXPECT_EQ(error->message(), *c.message);
    // For http errors the text reaches the user unchanged: no status or prefix is added around the
    // message.
    EXPECT_EQ(result.failure().localizedDescription(), *c.message);
}

// Rows fix the order in which a text is chosen: a "message" wins, even an empty one; then a known
// "error" code gives its own sentence; an unlisted code is quoted, as with "teapot_overflow"; with
// neither, the status is quoted, as in "(502)". Success depends on status alone: 299 with HTML
// passes and 200 with an error-shaped body passes, but 304 fails. With "error":42 the body as a
// whole counts as unreadable, so its valid message is lost too and the text falls back to "(400)".
INSTANTIATE_TEST_SUITE_P(
    ErrorBodies, AssertOK,
    ::testing::Values(
        StatusCase{"Ok200", 200, "", std::nullopt}, StatusCase{"Ok299", 299, "<html>", std::nullopt},
        StatusCase{"ErrorShapedBodyOn200", 200, R"({"error":"quota_exceeded"})", std::nullopt},
        StatusCase{"MessageWinsOverCode", 429, R"({"error":"quota_exceeded","message":"Лимит исчерпан"})",
                   QString("Лимит исчерпан")},
        StatusCase{"EmptyMessageStillCounts", 400, R"({"error":"quota_exceeded","message":""})", QString("")},
        StatusCase{"QuotaCodeAlone", 429, R"({"error":"quota_exceeded"})",
                   QString("Закончились минуты аудио в этом месяце. Обнови тариф.")},
        StatusCase{"EmailTaken", 409, R"({"error":"email_taken"})", QString("Этот email уже зарегистрирован")},
        StatusCase{"InvalidCredentials", 401, R"({"error":"invalid_credentials"})",
                   QString("Неверный email или пароль")},
        StatusCase{"Validation", 400, R"({"error":"validation_error"})", QString("Проверьте поля формы")},
        StatusCase{"SttFailed", 502, R"({"error":"stt_failed"})",
                   QString("Сервис распознавания недоступен. Попробуй ещё раз.")},
        StatusCase{"TooLarge", 413, R"({"error":"audio_too_large"})", QString("Файл слишком большой")},
        StatusCase{"ExpectedMultipart", 400, R"({"error":"expected_multipart"})",
                   QString("Внутренняя ошибка: неверный формат запроса")},
        StatusCase{"UnlistedCode", 418, R"({"error":"teapot_overflow"})", QString("Ошибка сервера: teapot_overflow")},
        StatusCase{"CodeCaseSensitive", 409, R"({"error":"EMAIL_TAKEN"})", QString("Ошибка сервера: EMAIL_TAKEN")},
        StatusCase{"Html502", 502, "<html><body>Bad Gateway</body></html>", QString("Сервер вернул ошибку (502)")},
        StatusCase{"EmptyBody500", 500, "", QString("Сервер вернул ошибку (500)")},
        StatusCase{"CodeNotTextDropsMessageToo", 400, R"({"error":42,"message":"видно не будет"})",
                   QString("Сервер вернул ошибку (400)")},
        StatusCase{"Redirect304", 304, "", QString("Сервер вернул ошибку (304)")}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// An Answer whose status was never set must come out as kind transport with a text of its own, not
// as an http error that quotes a status number.
TEST(AssertOKTransport, AnswerWithoutHTTPStatusIsATransportFailure)
{
    const CloudResult<void> result = CloudAPI::assertOK(HttpExchange::Answer{});
    ASSERT_FALSE(result);
    const auto* error = result.failure().as<CloudAPIError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CloudAPIError::Kind::transport);
    EXPECT_EQ(result.failure().localizedDescription(), "Не получили HTTP-ответ");
}

TEST(CloudErrorTexts, EveryCaseHasItsMessage)
{
    // The address passed in does not appear in the text, while transport() below hands its
    // argument through untouched.
    EXPECT_EQ(CloudAPIError::needsVerification("a@b.ru").errorDescription(),
              "Email не подтверждён. Введи код из письма.");
    EXPECT_EQ(CloudAPIError::notAuthenticated().errorDescription(), "Нужно войти в аккаунт ЗербКорвел");
    EXPECT_EQ(CloudAPIError::transport("x").errorDescription(), "x");

    // Timeouts are cut to whole seconds, not rounded: 20.9 gives "20s" and 0.4 gives "0s". The
    // other rows put a fixed prefix before the detail they were given.
    const struct {
        TranscriptionError error;
        const char* text;
    } cases[] = {
        {TranscriptionError::invalidBaseURL("m"), "Invalid provider URL: m"},
        {TranscriptionError::uploadFailed("m"), "Upload failed: m"},
        {TranscriptionError::submissionFailed("m"), "Submission failed: m"},
        {TranscriptionError::transcriptionFailed("m"), "Transcription failed: m"},
        {TranscriptionError::transcriptionTimedOut(20.9), "Transcription timed out after 20s"},
        {TranscriptionError::transcriptionTimedOut(0.4), "Transcription timed out after 0s"},
        {TranscriptionError::pollFailed("Invalid response"), "Polling failed: Invalid response"},
        {TranscriptionError::audioPreparationFailed("m"), "Audio preparation failed: m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
}

TEST(CloudErrorTexts, DecodingAndLoadingFailuresSayWhatWentWrong)
{
    // Path parts are joined with a dot before a key but none before an index, so "suggestions",
    // "[1]", "source" reads as "suggestions[1].source".
    const DecodingError missing(DecodingError::Kind::keyNotFound, {"suggestions", "[1]", "source"}, {});
    EXPECT_EQ(missing.codingPathText(), "suggestions[1].source");
    EXPECT_TRUE(missing.errorDescription().contains("\"suggestions[1].source\" is missing"));
    EXPECT_EQ(CloudFailure(URLLoadingError(URLLoadingError::Code::timedOut)).localizedDescription(),
              "Превышено время ожидания запроса.");
    // Every failure the tray may show is in Russian; an unknown one gives Qt's own text.
    using Code = URLLoadingError::Code;
    // Texts are kept as plain UTF-8 literals and converted with fromUtf8 in the loop, so this
    // source must stay saved as UTF-8.
    const struct {
        Code code;
        const char* text;
    } texts[] = {
        {Code::cannotConnectToHost, "Не удалось подключиться к серверу."},
        {Code::cannotFindHost, "Не удалось найти сервер с указанным именем."},
        {Code::networkConnectionLost, "Сетевое соединение было потеряно."},
        {Code::secureConnectionFailed, "Не удалось установить защищённое соединение с сервером."},
        {Code::badServerResponse, "Не удалось разобрать ответ сервера."},
        {Code::unknown, "Произошла неизвестная ошибка сети."},
    };
    for (const auto& t : texts)
        EXPECT_EQ(URLLoadingError(t.code).errorDescription(), QString::fromUtf8(t.text));
    // A text given along with the unknown code replaces the general sentence from the table above.
    EXPECT_EQ(URLLoadingError(Code::unknown, QStringLiteral("Отказано в соединении")).errorDescription(),
              QStringLiteral("Отказано в соединении"));
    // Cancelling and timing out both end a request without an answer, yet just the first counts as
    // cancellation.
    EXPECT_TRUE(CloudFailure(URLLoadingError(URLLoadingError::Code::cancelled)).isCancellation());
    EXPECT_FALSE(CloudFailure(URLLoadingError(URLLoadingError::Code::timedOut)).isCancellation());
}

// Unset (none) and set but empty are separate inputs, and both must lead to the built-in address.
struct BaseCase {
    const char* name;
    std::optional<QByteArray> environment;
    QString expected; // empty: the built-in address
};

class BaseAddress : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseAddress, EnvironmentReplacesTheBuiltInBaseOnlyWhenItMayCarryATokenTo)
{
    const BaseCase& c = GetParam();
    const QUrl resolved = CloudAPI::resolveBaseURL(c.environment);
    // Compared with builtInBaseURL() instead of a literal, so the built-in address can change
    // without touching the table.
    if (c.expected.isEmpty())
        EXPECT_EQ(resolved, CloudAPI::builtInBaseURL()) << resolved.toString().toStdString();
    else
        EXPECT_EQ(resolved.toString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, BaseAddress,
    ::testing::Values(BaseCase{"Unset", std::nullopt, ""}, BaseCase{"Empty", QByteArray(""), ""},
                      BaseCase{"NotAURL", QByteArray("http://exa mple.com"), ""},
                      BaseCase{"LeadingBlankNotTrimmed", QByteArray(" https://api.example.com"), ""},
                      BaseCase{"Relative", QByteArray("api/v1"), ""},
                      BaseCase{"Https", QByteArray("https://staging.example.com/api"),
                               "https://staging.example.com/api"},
                      BaseCase{"HttpLoopback", QByteArray("http://127.0.0.1:8787/api"), "http://127.0.0.1:8787/api"},
                      BaseCase{"HttpLocalhost", QByteArray("http://localhost:8787/api"), "http://localhost:8787/api"},
                      BaseCase{"HttpIpv6Loopback", QByteArray("http://[::1]:8787/api"), "http://[::1]:8787/api"},
                      BaseCase{"HttpRemoteRefused", QByteArray("http://api.example.com/api"), ""},
                      BaseCase{"HttpLookalikeRefused", QByteArray("http://127.0.0.1.example.com/api"), ""},
                      BaseCase{"FtpRefused", QByteArray("ftp://127.0.0.1/api"), ""}),
    [](const ::testing::TestParamInfo<BaseCase>& info) { return info.param.name; });

// Two bases times four paths give eight pairs that must all produce the same address: slashes at
// the ends are dropped, however many, and one is put between base and path. Slashes inside the
// path stay, as "/auth/verify-email/" shows.
TEST(RequestPaths, SlashesAtBothEndsOfThePathAreDropped)
{
    for (const QString& base : {QString("https://x.example/api"), QString("https://x.example/api/")}) {
        for (const QString& path : {QString("/me"), QString("me"), QString("me/"), QString("//me//")})
            EXPECT_EQ(CloudAPI::appendingPath(QUrl(base), path).toString(), "https://x.example/api/me")
                << base.toStdString() << " + " << path.toStdString();
    }
    EXPECT_EQ(CloudAPI::appendingPath(QUrl("https://x.example/api"), "/auth/verify-email/").toString(),
              "https://x.example/api/auth/verify-email");
    EXPECT_EQ(CloudAPI::appendingPath(QUrl("https://x.example"), "auth/register").toString(),
              "https://x.example/auth/register");
}

TEST(TranscriptionUploadBody, BytesAreExactlyTheTwoParts)
{
    // The explicit length is needed because the data starts with a zero byte; without it the
    // constructor would stop there and give an empty array. The 0xff byte and the line break check
    // that audio goes through unencoded.
    const QByteArray audio("\x00\x01\xff\r\n", 5);
    const QByteArray body = CloudAPI::multipartBody("zerbkorvel-B0UND", audio, "dictation.ogg", R"({"a":1})");
    // Each delimiter line is the boundary with two hyphens in front, and the last one has two more
    // behind. The line break before a delimiter belongs to the delimiter, so this audio, which
    // ends in its own \r\n, is followed by a second one.
    const QByteArray expected =
        QByteArray("--zerbkorvel-B0UND\r\n"
                   "Content-Disposition: form-data; name=\"file\"; filename=\"dictation.ogg\"\r\n"
                   "Content-Type: audio/ogg\r\n"
                   "\r\n") +
        audio +
        "\r\n"
        "--zerbkorvel-B0UND\r\n"
        "Content-Disposition: form-data; name=\"meta\"\r\n"
        "\r\n"
        "{\"a\":1}\r\n"
        "--zerbkorvel-B0UND--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(TranscriptionUploadBody, EmptyAudioLeavesTheFilePartEmpty)
{
    const QByteArray body = CloudAPI::multipartBody("b", {}, "dictation.ogg", "{}");
    // Three line breaks in a row: the end of the header line, the blank line closing the headers,
    // and the one before the next delimiter, with zero audio bytes between the last two.
    EXPECT_TRUE(body.contains("Content-Type: audio/ogg\r\n\r\n\r\n--b\r\n"));
}

// Two calls in a row must differ, and the pattern admits upper-case hex digits only, grouped
// 8-4-4-4-12.
TEST(TranscriptionUploadBody, BoundaryIsPrefixedUpperCaseUuidAndNewEachTime)
{
    const QString a = CloudAPI::newBoundary();
    const QString b = CloudAPI::newBoundary();
    EXPECT_NE(a, b);
    EXPECT_TRUE(QRegularExpression("^zerbkorvel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(a)
                    .hasMatch())
        << a.toStdString();
}

} // namespace
