/*
 * Drives the post-processing service against a local fake provider and checks both sides: the
 * requests that arrive and the outcome the caller gets. A test scripts replies, makes a blocking
 * clean-up or edit call, then reads the recorded requests, where one entry per attempt makes a
 * retry visible. Scripted replies are used up in order, so loops over cases clear what an earlier
 * case may have left. The wording of the messages is not judged here; the expected ones are built
 * by the same code through the access class.
 */
#include "processing/PostProcessingService.h"
#include "cloud/CancellationToken.h"
#include "context/AppContext.h"
#include "support/FakeModelProvider.h"
#include "support/PostProcessingServiceTestAccess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Access = PostProcessingServiceTestAccess;
using Reply = FakeModelProvider::Reply;

namespace {

// Both names are written out here, not taken from the service, so that changing a default there
// fails the model test at the end of the file.
const QString kDefault = QStringLiteral("openai/gpt-oss-120b");
const QString kFallback = QStringLiteral("meta-llama/llama-4-maverick-17b-128e-instruct");

// Of the whole context only the activity summary is filled, the text expected in the CONTEXT line
// of the messages.
AppContext contextWithSummary(const QString& summary)
{
    AppContext context;
    context.currentActivity = summary;
    return context;
}

// Each test gets a new fixture object and with it a new provider, so scripts and recorded requests
// do not carry over from test to test.
class PostProcessingServiceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a provider that
    // has no address.
    void SetUp() override { ASSERT_TRUE(provider.listen()); }

    // Empty names leave the choice of models to the service. The limit is in seconds and covers
    // the whole call, retry included.
    PostProcessingService service(QString model = {}, QString fallback = {}, double limit = 20)
    {
        return Access::make(QStringLiteral("sk-test"), provider.baseURL(), model, fallback, limit);
    }
    // Sends no vocabulary and leaves the custom prompt, language and style at their defaults.
    PostProcessingOutcome clean(const PostProcessingService& s, const QString& text = QStringLiteral("raw text"))
    {
        return s.postProcess(text, contextWithSummary(QStringLiteral("Summary")), QString());
    }
    // Gives one model per attempt in the order sent, read from the request bodies, so a list of
    // two means that a retry took place.
    QStringList modelsSent() const
    {
        QStringList models;
        for (const auto& r : provider.completions())
            models.append(r.json().object().value("model").toString());
        return models;
    }
    // Null both for a success and for a failure of another type, so one ASSERT_NE rules out both.
    // Callers keep the outcome in a local while they read through the pointer.
    static const PostProcessingError* error(const PostProcessingOutcome& o)
    {
        return o.ok() ? nullptr : o.failure().as<PostProcessingError>();
    }

    FakeModelProvider provider;
};

} // namespace

TEST_F(PostProcessingServiceTest, WithoutAKeyNothingIsSentAndTheTextComesBack)
{
    // A key of white space alone counts as no key.
    for (const char* key : {"", "   ", "\n\t"}) {
        const PostProcessingService s = Access::make(QString::fromUtf8(key), provider.baseURL());
        for (const QString& text : {QStringLiteral(" raw  text \n"), QString()}) {
            // The text comes back with its spaces and line feed, and a fixed marker stands where
            // the prompt would be.
            const PostProcessingOutcome cleaned = s.postProcess(text, AppContext{}, QStringLiteral("x"));
            ASSERT_TRUE(cleaned.ok());
            EXPECT_EQ(cleaned.value(), (PostProcessingResult{text, QStringLiteral("(cloud cleanup)")}));
            // No input checks either: an empty selection comes back as it is.
            const PostProcessingOutcome edited = s.commandTransform(text, QString(), AppContext{}, QString());
            ASSERT_TRUE(edited.ok());
            EXPECT_EQ(edited.value(),
                      (PostProcessingResult{text, QStringLiteral("(cloud: command-transform pending)")}));
        }
    }
    // Covers all twelve calls: three keys, two texts, two modes.
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(PostProcessingServiceTest, RequestGoesToTheBaseAddressWithKeyAndBody)
{
    // The key keeps its leading space, hence the two spaces after Bearer below.
    const PostProcessingService s = Access::make(QStringLiteral(" sk-raw "), provider.baseURL());
    // The outer spaces of the reply have to be gone from the transcript.
    provider.scriptNext(Reply::content(QStringLiteral("  Cleaned.  ")));
    const PostProcessingOutcome o =
        s.postProcess(QStringLiteral("raw \"text\""), contextWithSummary(QStringLiteral("Writing")),
                      QStringLiteral("Term"), QString(), QString(), QStringLiteral("Style: casual."));
    ASSERT_TRUE(o.ok()) << o.failure().localizedDescription().toStdString();
    EXPECT_EQ(o.value().transcript, "Cleaned.");

    ASSERT_EQ(provider.requests().size(), 1);
    const FakeModelProvider::Request r = provider.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/openai/v1/chat/completions");
    EXPECT_EQ(r.header("Authorization"), "Bearer  sk-raw"); // the key as stored (the server drops the trailing space)
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.hasHeader("Cookie"));

    const auto messages = Access::cleanUpMessages("raw \"text\"", "Writing", "Term", "", "", "Style: casual.");
    // The whole object is compared, so a key added to the body fails the test just as a missing
    // one does.
    const QJsonObject expected{
        {"model", kDefault},
        {"temperature", 0},
        {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", messages.system}},
                                QJsonObject{{"role", "user"}, {"content", messages.user}}}},
        {"max_completion_tokens", 4096},
        {"reasoning_effort", "low"},
        {"include_reasoning", false},
    };
    EXPECT_EQ(r.json().object(), expected);
    // The outcome carries the request text as it was sent, with the name of the model that
    // answered.
    EXPECT_EQ(o.value().prompt, Access::requestText(kDefault, messages));
}

TEST_F(PostProcessingServiceTest, ExtraBodyKeysGoOnlyWithTheDefaultModelAndTheAddressIsJoinedAsText)
{
    struct Case {
        QString model;
        QString basePath;
        QByteArray path;
        qsizetype keys;
    };
    // Six keys are the model, temperature and messages plus the three extras; another model gets
    // the first three alone, even one with a similar name. The path is appended to the address as
    // it stands, so "/v1/" yields a double slash.
    const Case cases[] = {
        {kDefault, "/openai/v1", "/openai/v1/chat/completions", 6},
        {kFallback, "/openai/v1", "/openai/v1/chat/completions", 3},
        {"openai/gpt-oss-20b", "/v1/", "/v1//chat/completions", 3},
    };
    for (const Case& c : cases) {
        // Without this the second case would count two requests and look at the first case's body.
        provider.clearRequests();
        const PostProcessingService s = Access::make("k", provider.urlFor(c.basePath), c.model);
        // No reply is scripted, so the provider's standing answer is used, and it has to count as
        // a success.
        ASSERT_TRUE(clean(s).ok()) << c.model.toStdString();
        ASSERT_EQ(provider.requests().size(), 1);
        EXPECT_EQ(provider.requests().first().path, c.path);
        const QJsonObject body = provider.requests().first().json().object();
        EXPECT_EQ(body.size(), c.keys) << c.model.toStdString();
        EXPECT_EQ(body.value("model").toString(), c.model);
    }
}

TEST_F(PostProcessingServiceTest, RetryRuleAndModelResolution)
{
    // A 429 and a blank answer are the two replies that lead to a second attempt.
    const Reply tooMany = Reply::json(429, R"({"error":{"message":"rate limited"}})");
    const Reply blank = Reply::content(QStringLiteral(" \n "));
    const Reply ok = Reply::content(QStringLiteral("Fine."));
    struct Case {
        const char* name;
        QString model, fallback;
        QList<Reply> replies;
        QStringList models; // sent, in order
        bool succeeds;
    };
    const QString custom = QStringLiteral("custom-model");
    // A retry also needs a second model that differs from the first. The two built-in models stand
    // in for each other, while a custom model has none unless a fallback is given. In the rows
    // without a retry the spare "Fine." would turn a wrong second attempt into a success.
    const Case cases[] = {
        {"429 then the default fallback", {}, {}, {tooMany, ok}, {kDefault, kFallback}, true},
        {"blank then retry", {}, {}, {blank, ok}, {kDefault, kFallback}, true},
        {"a second 429 is final", {}, {}, {tooMany, tooMany}, {kDefault, kFallback}, false},
        {"500 is never retried", {}, {}, {Reply::json(500, "oops"), ok}, {kDefault}, false},
        {"non-JSON is never retried", {}, {}, {Reply::text(200, "<html></html>"), ok}, {kDefault}, false},
        {"missing content is never retried", {}, {}, {Reply::json(200, "{}"), ok}, {kDefault}, false},
        {"EMPTY is a success, not retried", {}, {}, {Reply::content("EMPTY"), ok}, {kDefault}, true},
        {"other model without fallback: no retry", custom, {}, {tooMany, ok}, {custom}, false},
        {"fallback equal to the model: no retry", custom, custom, {tooMany, ok}, {custom}, false},
        {"preferred fallback is used", custom, " other \n", {tooMany, ok}, {custom, "other"}, true},
        {"fallback model first retries the default", kFallback, {}, {tooMany, ok}, {kFallback, kDefault}, true},
        {"trimmed model names", " \t" + kDefault + "\n", {}, {tooMany, ok}, {kDefault, kFallback}, true},
    };
    for (const Case& c : cases) {
        provider.clearRequests();
        // A case without a retry leaves its second reply unused, and that reply would otherwise
        // answer the next case's first request.
        provider.clearScripts();
        for (const Reply& r : c.replies)
            provider.scriptNext(r);
        const PostProcessingOutcome o = clean(service(c.model, c.fallback));
        EXPECT_EQ(o.ok(), c.succeeds) << c.name;
        EXPECT_EQ(modelsSent(), c.models) << c.name;
        if (o.ok()) {
            // The prompt must name the model that gave the answer, which after a retry is the last
            // one sent.
            EXPECT_TRUE(o.value().prompt.startsWith("Model: " + c.models.last() + "\n\n[System]\n")) << c.name;
        }
    }
    // The default model's extra keys follow it into the retry.
    provider.clearRequests();
    // Only the first attempt is scripted; the retry gets the provider's standing answer.
    provider.scriptNext(tooMany);
    ASSERT_TRUE(clean(service(kFallback)).ok());
    const QList<FakeModelProvider::Request> sent = provider.completions();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_FALSE(sent.at(0).json().object().contains("reasoning_effort"));
    EXPECT_EQ(sent.at(1).json().object().value("reasoning_effort").toString(), "low");
    // Six again: the body is built anew for the model of each attempt, not copied from the first
    // one.
    EXPECT_EQ(sent.at(1).json().object().size(), 6);
}

TEST_F(PostProcessingServiceTest, FailuresBecomeTheirErrors)
{
    struct Case {
        const char* name;
        Reply reply;
        PostProcessingError expected;
    };
    // Only status 200 counts as success; any other listed status keeps its number and body in the
    // error, and a body that is not UTF-8 becomes empty text. Valid JSON without a string at the
    // expected place gives the same invalidResponse in all four shapes.
    const Case cases[] = {
        {"500", Reply::json(500, "server down"), PostProcessingError::requestFailed(500, "server down")},
        {"201 is no success", Reply::json(201, R"({"choices":[]})"),
         PostProcessingError::requestFailed(201, R"({"choices":[]})")},
        {"400 with a body that is not UTF-8", Reply::json(400, "\xff\xfe"),
         PostProcessingError::requestFailed(400, "")},
        {"empty choices", Reply::json(200, R"({"choices":[]})"),
         PostProcessingError::invalidResponse("Missing choices[0].message.content")},
        {"null content", Reply::json(200, R"({"choices":[{"message":{"content":null}}]})"),
         PostProcessingError::invalidResponse("Missing choices[0].message.content")},
        {"number content", Reply::json(200, R"({"choices":[{"message":{"content":5}}]})"),
         PostProcessingError::invalidResponse("Missing choices[0].message.content")},
        {"top level array", Reply::json(200, "[1]"),
         PostProcessingError::invalidResponse("Missing choices[0].message.content")},
    };
    // A model without a retry model, so each reply is the final one.
    const PostProcessingService s = service(QStringLiteral("solo"));
    for (const Case& c : cases) {
        provider.scriptNext(c.reply);
        const PostProcessingOutcome o = clean(s);
        // Must be fatal, because the next line dereferences the pointer.
        ASSERT_NE(error(o), nullptr) << c.name;
        EXPECT_EQ(*error(o), c.expected) << c.name;
    }
    EXPECT_EQ(PostProcessingError::requestFailed(500, "server down").errorDescription(),
              "Post-processing failed with status 500: server down");

    // A page that is not JSON at all fails in the parser and arrives as a DecodingError, unlike
    // the JSON of a wrong shape above.
    provider.scriptNext(Reply::text(200, "<html><body>Gateway</body></html>"));
    const PostProcessingOutcome html = clean(s);
    ASSERT_FALSE(html.ok());
    EXPECT_NE(html.failure().as<DecodingError>(), nullptr);
}

TEST(PostProcessingFailureLog, AFailingProvidersBodyIsCutForTheLog)
{
    // 20013 characters, two thirds of a page being irrelevant here: what matters is that they far
    // exceed the log limit. The Cyrillic filler shows that the cut text stays readable.
    const QString page = QStringLiteral("<html>") + QString(20000, u'ж') + QStringLiteral("</html>");
    const PostProcessingFailure failure(PostProcessingError::requestFailed(502, page));
    const QString logged = failure.logDescription();
    EXPECT_TRUE(logged.startsWith(QStringLiteral("Post-processing failed with status 502: <html>жжж")));
    // The 40 leaves room for the closing note, which takes 25 characters with a five-digit count.
    EXPECT_LE(logged.size(), PostProcessingFailure::logDescriptionLimit + 40);
    // The note counts the full description, including the words before the body, not just the
    // body.
    EXPECT_TRUE(logged.endsWith(QStringLiteral("(%1 characters in all)").arg(failure.localizedDescription().size())));
    // The interface still gets the whole text; a short one is logged whole.
    EXPECT_TRUE(failure.localizedDescription().endsWith(QStringLiteral("</html>")));
    const PostProcessingFailure brief(PostProcessingError::requestFailed(500, QStringLiteral("server down")));
    EXPECT_EQ(brief.logDescription(), brief.localizedDescription());
}

TEST_F(PostProcessingServiceTest, OnlyTheFirstChoiceIsRead)
{
    // The last choice has no content, which would be an error if it were read.
    provider.scriptNext(Reply::json(
        200, R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}},{"message":{}}]})"));
    const PostProcessingOutcome o = clean(service());
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.value().transcript, "first");
}

TEST_F(PostProcessingServiceTest, AHangingProviderTimesOutAfterTheLimitWithoutRetry)
{
    // The stall applies to every request, so a wrong retry would hang as well and show up in the
    // count below.
    provider.scriptAlways(Reply::stall());
    const PostProcessingService s = service({}, {}, 0.5);
    const PostProcessingOutcome o = clean(s);
    ASSERT_NE(error(o), nullptr);
    // The error carries the configured limit, not the time measured.
    EXPECT_EQ(*error(o), PostProcessingError::requestTimedOut(0.5));
    EXPECT_EQ(provider.completions().size(), 1); // a time-out is never retried
    // A whole number of seconds is written without decimals.
    EXPECT_EQ(PostProcessingError::requestTimedOut(20).errorDescription(), "Post-processing timed out after 20s");
}

TEST_F(PostProcessingServiceTest, TheLimitCoversBothAttempts)
{
    // Each attempt alone would fit in the limit; together they do not, so the retry is
    // cut off when the shared limit runs out.
    Reply slowTooMany = Reply::json(429, "{}");
    // The 429 arrives after about 0.6 s, which leaves the retry some 0.4 s of the 1.0 s limit,
    // less than the 0.6 s its answer takes.
    slowTooMany.delayMs = 600;
    Reply slowAnswer = Reply::content(QStringLiteral("Too late."));
    slowAnswer.delayMs = 600;
    provider.scriptNext(slowTooMany);
    provider.scriptNext(slowAnswer);
    const PostProcessingOutcome o = clean(service({}, {}, 1.0));
    ASSERT_NE(error(o), nullptr);
    // The reported time is the limit of the whole call, not what was left for the second attempt.
    EXPECT_EQ(*error(o), PostProcessingError::requestTimedOut(1.0));
    // Shows that the retry had been sent, so the time-out did not come from the first attempt.
    EXPECT_EQ(modelsSent(), (QStringList{kDefault, kFallback}));
}

TEST_F(PostProcessingServiceTest, AQuickAnswerDoesNotWaitForTheTimer)
{
    Reply slow = Reply::content(QStringLiteral("Done."));
    // Long enough for the call to be really waiting when the answer comes.
    slow.delayMs = 300;
    provider.scriptNext(slow);
    // A steady clock, so that a change of the system time cannot alter the measured span.
    const auto started = std::chrono::steady_clock::now();
    const PostProcessingOutcome o = clean(service({}, {}, 60));
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.value().transcript, "Done.");
    // Far below the 60 s limit: the call ended with the answer, not with the timer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(PostProcessingServiceTest, CancellationEndsTheCallAtOnce)
{
    provider.scriptAlways(Reply::stall());
    // Passed to the call by address, so it has to outlive the worker; the join below makes sure of
    // that.
    CancellationToken token;
    // The call runs beside the main thread, which cancels it once the provider holds the
    // request: a call under way ends, not one that was never sent. The provider stalls
    // and the call's own limit is 60 s, which would end it as a timeout, not a cancellation.
    std::optional<PostProcessingOutcome> outcome;
    // The main thread polls this flag while the worker runs. The outcome itself is not atomic and
    // is read only after the join.
    std::atomic<bool> ended = false;
    std::thread worker([&] {
        outcome = service({}, {}, 60).postProcess(QStringLiteral("x"), AppContext{}, QString(), {}, {}, {}, &token);
        ended = true;
    });
    // The result is kept, not asserted at once: leaving the test here would destroy a thread that
    // is still joinable, which ends the whole program.
    const bool sent = provider.waitForRequests(1, 30000);
    // Cancels even if the request never arrived, so that the worker can finish and the test can
    // report it.
    token.cancel();
    // Keeps the main thread's events going until the call has ended; a bare join would hold them
    // up.
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    ASSERT_TRUE(sent) << "the request never reached the provider";
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    // Tells a cancellation from a time-out, which would also be a failed outcome.
    EXPECT_TRUE(outcome->failure().isCancellation());

    // An already cancelled token sends nothing.
    provider.clearRequests();
    // The token stays cancelled after its first use, so the same one serves here.
    const PostProcessingOutcome again =
        service().postProcess(QStringLiteral("x"), AppContext{}, QString(), {}, {}, {}, &token);
    EXPECT_TRUE(!again.ok() && again.failure().isCancellation());
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(PostProcessingServiceTest, TheKeyGoesOnlyToSafeAddresses)
{
    struct Case {
        QString baseURL;
        QString key;
    };
    // Each row must be refused before anything is sent. The ftp row names this computer, so the
    // scheme alone is enough for a refusal; the last row has a good address and fails on its key.
    const Case cases[] = {
        {QStringLiteral("http://example.com/v1"), QStringLiteral("k")}, // plain http off this computer
        {QStringLiteral("ftp://127.0.0.1/v1"), QStringLiteral("k")},
        {QStringLiteral("not a url"), QStringLiteral("k")},
        {provider.baseURL(), QStringLiteral("k\r\nX-Injected: 1")}, // would end the header
    };
    for (const Case& c : cases) {
        const PostProcessingService s = Access::make(c.key, c.baseURL);
        const PostProcessingOutcome o = clean(s);
        ASSERT_NE(error(o), nullptr) << c.baseURL.toStdString();
        // Only the kind is compared, which leaves the wording of the message free.
        EXPECT_EQ(error(o)->kind(), PostProcessingError::Kind::invalidInput) << c.baseURL.toStdString();
    }
    // Speaks for the last row, the only one aimed at the fake provider; the others rest on the
    // error kind.
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(PostProcessingServiceTest, EditModeChecksItsInputsWhenAKeyIsStored)
{
    struct Case {
        const char* selected;
        const char* command;
        const char* detail;
    };
    // White space alone counts as empty for both inputs. The second row has both empty and so
    // shows which check comes first.
    const Case cases[] = {
        {"   ", "make it formal", "Selected text must not be empty"},
        {"", "", "Selected text must not be empty"}, // the selection is checked first
        {"text", " \n", "Voice command must not be empty"},
    };
    for (const Case& c : cases) {
        // The service has a key here; without one the same inputs would come back unchecked, as
        // the first test shows.
        const PostProcessingOutcome o =
            service().commandTransform(QString::fromUtf8(c.selected), QString::fromUtf8(c.command), AppContext{}, {});
        ASSERT_NE(error(o), nullptr) << c.selected << "/" << c.command;
        EXPECT_EQ(*error(o), PostProcessingError::invalidInput(QString::fromUtf8(c.detail)));
    }
    EXPECT_EQ(PostProcessingError::invalidInput("Selected text must not be empty").errorDescription(),
              "Invalid post-processing input: Selected text must not be empty");
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(PostProcessingServiceTest, EditModeSendsItsOwnTextsAndKeepsTheReplyAsItIs)
{
    // The blank reply uses up the first attempt, so the second script answers the retry.
    provider.scriptNext(Reply::content(QStringLiteral(" \n ")));
    provider.scriptNext(Reply::content(QStringLiteral("  \"EMPTY\"  ")));
    const PostProcessingOutcome o = service().commandTransform(
        QStringLiteral("  Hello there  "), QStringLiteral("make it formal"), contextWithSummary(QStringLiteral("Mail")),
        QStringLiteral("Ymrel"), QStringLiteral("German"));
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.value().transcript, "\"EMPTY\"");                // only white space is trimmed
    EXPECT_EQ(modelsSent(), (QStringList{kDefault, kFallback})); // the blank reply was retried

    // The selection goes out with its outer spaces, though the check for emptiness ignores them.
    const auto messages = Access::commandMessages("  Hello there  ", "make it formal", "Mail", "Ymrel", "German");
    // Index 1 is the retry, whose body must hold the same messages as a first attempt would.
    const QJsonObject body = provider.completions().at(1).json().object();
    EXPECT_EQ(body.value("messages").toArray(),
              (QJsonArray{QJsonObject{{"role", "system"}, {"content", messages.system}},
                          QJsonObject{{"role", "user"}, {"content", messages.user}}}));
    // The retry goes to the fallback model, so the three extra keys are left out.
    EXPECT_EQ(body.size(), 3);
    EXPECT_EQ(o.value().prompt, Access::requestText(kFallback, messages));
}

TEST_F(PostProcessingServiceTest, EditModeTimesOutLikeTheCleanUp)
{
    provider.scriptAlways(Reply::stall());
    // Edit mode has the same limit and the same rule that a time-out ends the call without a
    // second attempt.
    const PostProcessingOutcome o =
        service({}, {}, 0.4).commandTransform(QStringLiteral("a"), QStringLiteral("b"), AppContext{}, {});
    ASSERT_NE(error(o), nullptr);
    EXPECT_EQ(*error(o), PostProcessingError::requestTimedOut(0.4));
    EXPECT_EQ(provider.completions().size(), 1);
}

TEST(PostProcessingServiceModels, ResolutionFollowsThePreferences)
{
    struct Case {
        QString model, fallback;
        QString primary;
        std::optional<QString> retry;
    };
    const QString d = PostProcessingService::defaultModel;
    const QString f = PostProcessingService::defaultFallbackModel;
    // A fallback given by the user is taken if it differs from the model; one equal to it switches
    // the retry off, even for the default model, which does not then turn to the built-in
    // fallback. Without a given fallback only the two built-in models have a partner.
    const Case cases[] = {
        {{}, {}, d, f},
        {f, {}, f, d},
        {"x", {}, "x", std::nullopt},
        {"x", "x", "x", std::nullopt},
        {"x", "y", "x", "y"},
        {d, d, d, std::nullopt},
        {"OpenAI/GPT-OSS-120B", {}, "OpenAI/GPT-OSS-120B", std::nullopt}, // exact, case included
    };
    for (const Case& c : cases) {
        // The address is never contacted: resolving the models needs only the stored preferences.
        const PostProcessingService s(QStringLiteral("k"), QStringLiteral("https://h/v1"), c.model, c.fallback);
        EXPECT_EQ(PostProcessingService::defaultModel, kDefault);
        EXPECT_EQ(PostProcessingService::defaultFallbackModel, kFallback);
        EXPECT_EQ(s.resolvedPrimaryModel(), c.primary);
        // The retry model depends on the primary one, which is passed in; here it is the expected
        // value, so a wrong primary does not upset this check.
        EXPECT_EQ(s.resolvedRetryModel(c.primary), c.retry) << c.model.toStdString();
    }
    // A service built from a key alone shows the defaults for the limit, in seconds, and for the
    // address.
    EXPECT_EQ(Access::timeoutSeconds(PostProcessingService(QStringLiteral("k"))), 20);
    EXPECT_EQ(Access::baseURL(PostProcessingService(QStringLiteral("k"))), "https://api.groq.com/openai/v1");
}
