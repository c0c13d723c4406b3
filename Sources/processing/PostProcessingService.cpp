/*
 * Sends a dictation or an edit-mode selection to a chat-completions endpoint and turns the reply
 * into a result or a failure. Both public calls test for a key first, then hand a message builder
 * to a shared retry step, which runs one exchange for the primary model and at most one more for
 * the retry model. An exchange checks cancellation, time, address and key before it sends, and
 * passes a 200 body on to be decoded and cleaned. The calls change no member; the attempts share
 * one deadline fixed before the first.
 */
#include "processing/PostProcessingService.h"

#include "cloud/CancellationToken.h"
#include "cloud/LLMAPITransport.h"
#include "cloud/SecretDestination.h"
#include "cloud/TranscriptionService.h"
#include "context/AppContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>

// The name has a second role: requestBody() compares the model with it to decide whether to add
// the reasoning options.
const QString PostProcessingService::defaultModel = QStringLiteral("openai/gpt-oss-120b");
const QString PostProcessingService::defaultFallbackModel =
    QStringLiteral("meta-llama/llama-4-maverick-17b-128e-instruct");
const QString PostProcessingService::defaultModelReasoningEffort = QStringLiteral("low");

namespace {

// Stored in the result's prompt field in place of a request text when there is no key.
const QString kCloudCleanupMarker = QStringLiteral("(cloud cleanup)");
const QString kCommandPendingMarker = QStringLiteral("(cloud: command-transform pending)");

// Only a 429 or a blank reply earns a second attempt. A 500, a transport error, a cancellation, a
// time-out or unreadable JSON is final.
bool isRetryable(const PostProcessingOutcome& outcome)
{
    if (outcome.ok())
        return false;
    // Null for transport and JSON errors, which are other alternatives of the failure.
    const auto* error = outcome.failure().as<PostProcessingError>();
    if (!error)
        return false;
    return (error->kind() == PostProcessingError::Kind::requestFailed && error->status() == 429) ||
           error->kind() == PostProcessingError::Kind::emptyOutput;
}

// The reply body as text; "" when it is not valid UTF-8.
QString bodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder returns a proxy and does its work on conversion to QString, so hasError() means
    // something only after this line; with auto the decoding would not have run yet.
    QString text = decoder(body);
    return decoder.hasError() ? QString() : text;
}

// A header value cannot carry line breaks: a key holding one would end the header.
bool canGoInHeader(const QString& value)
{
    for (const QChar c : value)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    return true;
}

} // namespace

// Read at call time, so the value does not depend on the order in which different source files
// initialise their statics.
QString PostProcessingService::defaultBaseURL()
{
    return TranscriptionService::defaultProviderBaseURL;
}

// The null transport stands for the shared one, which exchange() looks up when it sends.
PostProcessingService::PostProcessingService(QString apiKey, QString baseURL, QString preferredModel,
                                             QString preferredFallbackModel)
    : PostProcessingService(std::move(apiKey), std::move(baseURL), std::move(preferredModel),
                            std::move(preferredFallbackModel), Dependencies{nullptr, postProcessingTimeoutSeconds})
{
}

// Trimming the model names here lets the resolve methods use a plain isEmpty() test. The transport
// is a borrowed pointer that must stay valid while calls run.
PostProcessingService::PostProcessingService(QString apiKey, QString baseURL, QString preferredModel,
                                             QString preferredFallbackModel, Dependencies dependencies)
    : m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL)), m_preferredModel(preferredModel.trimmed()),
      m_preferredFallbackModel(preferredFallbackModel.trimmed()), m_transport(dependencies.transport),
      m_timeoutSeconds(dependencies.timeoutSeconds)
{
}

QString PostProcessingService::resolvedPrimaryModel() const
{
    return m_preferredModel.isEmpty() ? defaultModel : m_preferredModel;
}

// A configured fallback decides alone: if it equals the primary there is no retry, since the same
// model would just be asked again. Without one, the two default models stand in for each other,
// and any other primary gets no retry.
std::optional<QString> PostProcessingService::resolvedRetryModel(const QString& primary) const
{
    if (!m_preferredFallbackModel.isEmpty()) {
        if (m_preferredFallbackModel == primary)
            return std::nullopt;
        return m_preferredFallbackModel;
    }
    if (primary == defaultModel)
        return defaultFallbackModel;
    if (primary == defaultFallbackModel)
        return defaultModel;
    return std::nullopt;
}

PostProcessingOutcome PostProcessingService::postProcess(const QString& transcript, const AppContext& context,
                                                         const QString& customVocabulary,
                                                         const QString& customSystemPrompt,
                                                         const QString& outputLanguage,
                                                         const QString& stylePromptModifier,
                                                         const CancellationToken* cancellation) const
{
    // A missing key is a success with the input unchanged, so the run can go on without a
    // provider.
    if (m_apiKey.trimmed().isEmpty())
        return PostProcessingResult{transcript, kCloudCleanupMarker};
    const QStringList terms = mergedVocabularyTerms(customVocabulary);
    const QString summary = context.contextSummary();
    // The builder ignores the model name, so both attempts send the same texts. Its captures by
    // reference hold because runWithFallback() calls it before returning.
    return runWithFallback(
        [&](const QString&) {
            return cleanUpMessages(transcript, summary, terms, customSystemPrompt, outputLanguage, stylePromptModifier);
        },
        Sanitizer::cleanUp, cancellation);
}

PostProcessingOutcome PostProcessingService::commandTransform(const QString& selectedText, const QString& voiceCommand,
                                                              const AppContext& context,
                                                              const QString& customVocabulary,
                                                              const QString& outputLanguage,
                                                              const CancellationToken* cancellation) const
{
    // This test precedes the input checks: without a key even a blank selection comes back as a
    // success.
    if (m_apiKey.trimmed().isEmpty())
        return PostProcessingResult{selectedText, kCommandPendingMarker};
    const QStringList terms = mergedVocabularyTerms(customVocabulary);
    if (selectedText.trimmed().isEmpty())
        return PostProcessingError::invalidInput(QStringLiteral("Selected text must not be empty"));
    if (voiceCommand.trimmed().isEmpty())
        return PostProcessingError::invalidInput(QStringLiteral("Voice command must not be empty"));
    const QString summary = context.contextSummary();
    return runWithFallback(
        [&](const QString&) { return commandMessages(selectedText, voiceCommand, summary, terms, outputLanguage); },
        Sanitizer::commandMode, cancellation);
}

// The race of the request against the time limit is a deadline that every wait of both
// attempts honours: the limit covers the retry too, and a time-out is never retried.
template <typename MakeMessages>
PostProcessingOutcome PostProcessingService::runWithFallback(MakeMessages makeMessages, Sanitizer sanitizer,
                                                             const CancellationToken* cancellation) const
{
    // The steady clock is not moved by changes of the system time. The cast is needed because
    // fractional seconds do not convert implicitly to the clock's whole ticks. With 20 seconds, a
    // 429 after 15 leaves 5 for the retry.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(m_timeoutSeconds));
    const QString primary = resolvedPrimaryModel();
    const std::optional<QString> retry = resolvedRetryModel(primary);
    PostProcessingOutcome first = exchange(primary, makeMessages(primary), sanitizer, cancellation, deadline);
    // Without a retry model the first failure is returned as it is.
    if (first.ok() || !isRetryable(first) || !retry)
        return first;
    // The second outcome is final, even another 429, and replaces the first error.
    return exchange(*retry, makeMessages(*retry), sanitizer, cancellation, deadline);
}

PostProcessingOutcome PostProcessingService::exchange(const QString& model, const Messages& messages,
                                                      Sanitizer sanitizer, const CancellationToken* cancellation,
                                                      std::chrono::steady_clock::time_point deadline) const
{
    // Tested before the deadline, so a call that is both cancelled and late reports the
    // cancellation. This also catches a cancellation between the two attempts.
    if (cancellation && cancellation->isCancelled())
        return URLLoadingError(URLLoadingError::Code::cancelled);
    if (std::chrono::steady_clock::now() >= deadline)
        return PostProcessingError::requestTimedOut(m_timeoutSeconds);

    // Joined as text: no slash added or removed.
    const QUrl url(m_baseURL + QStringLiteral("/chat/completions"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return PostProcessingError::invalidInput(QStringLiteral("Provider URL is malformed."));
    // The key goes only where it cannot be read on the way.
    if (!SecretDestination::isAllowed(url))
        return PostProcessingError::invalidInput(
            QStringLiteral("Provider URL must use https (plain http only to this computer)."));
    if (!canGoInHeader(m_apiKey))
        return PostProcessingError::invalidInput(QStringLiteral("Provider key must not contain line breaks."));

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + m_apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");

    // Built for each attempt, so after a retry the record names the model that gave the answer.
    const QString prompt = requestText(model, messages);
    LLMAPITransport& transport = m_transport ? *m_transport : LLMAPITransport::shared();
    const std::optional<HttpExchange::Outcome> sent =
        transport.data(request, "POST", requestBody(model, messages), cancellation, deadline);
    // No value means that the deadline passed. The error carries the whole limit, not the time
    // this attempt had.
    if (!sent)
        return PostProcessingError::requestTimedOut(m_timeoutSeconds);
    if (const auto* failure = std::get_if<URLLoadingError>(&*sent))
        return *failure;
    const HttpExchange::Answer& answer = std::get<HttpExchange::Answer>(*sent);
    if (!answer.isHTTP())
        return PostProcessingError::invalidResponse(QStringLiteral("No HTTP response"));
    // Any other status fails, including 201 and 204. The body goes into the error as text, or as
    // "" when it is not UTF-8.
    if (answer.status != 200)
        return PostProcessingError::requestFailed(answer.status, bodyText(answer.body));
    return decodeAnswer(answer.body, sanitizer, prompt);
}

PostProcessingOutcome PostProcessingService::decodeAnswer(const QByteArray& body, Sanitizer sanitizer,
                                                          const QString& prompt)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Only text that is not JSON gives a DecodingError; valid JSON of the wrong shape gives
    // invalidResponse below.
    if (parseError.error != QJsonParseError::NoError)
        return DecodingError(DecodingError::Kind::dataCorrupted, {}, parseError.errorString());

    const auto missing = [] {
        return PostProcessingError::invalidResponse(QStringLiteral("Missing choices[0].message.content"));
    };
    if (!document.isObject())
        return missing();
    // value() returns an undefined value for an absent key, so absent keys and wrong types fail
    // the same tests.
    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        return missing();
    const QJsonValue message = choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!message.isObject())
        return missing();
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    // A null content stops here as an invalid response, which is not retried, whereas an empty
    // string goes on to emptyOutput, which is.
    if (!content.isString())
        return missing();
    const QString text = content.toString();
    // Tested before the cleaning, so a clean-up reply of EMPTY is a success with an empty
    // transcript and causes no retry.
    if (text.trimmed().isEmpty())
        return PostProcessingError::emptyOutput();
    const QString sanitized =
        sanitizer == Sanitizer::cleanUp ? sanitizePostProcessedTranscript(text) : sanitizeCommandModeTranscript(text);
    return PostProcessingResult{sanitized, prompt};
}

QByteArray PostProcessingService::requestBody(const QString& model, const Messages& messages)
{
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("temperature"), 0},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                         {QStringLiteral("content"), messages.system}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), messages.user}},
         }},
    };
    // Other models get just the model, temperature and messages. The match is by exact name,
    // whether the default was chosen or typed in.
    if (model == defaultModel) {
        body.insert(QStringLiteral("max_completion_tokens"), postProcessingMaxCompletionTokens);
        body.insert(QStringLiteral("reasoning_effort"), defaultModelReasoningEffort);
        body.insert(QStringLiteral("include_reasoning"), false);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The order matters: quotes come off before the marker test, so a reply of "EMPTY" in quotes also
// gives an empty text.
QString PostProcessingService::sanitizePostProcessedTranscript(const QString& content)
{
    QString text = content.trimmed();
    if (text.isEmpty())
        return {};
    // A lone quote character both starts and ends the text; the size test keeps it from being
    // stripped to nothing. Only one outer pair is removed.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2).trimmed();
    // Case matters: "Empty" is kept as dictated text.
    if (text == QLatin1String("EMPTY"))
        return {};
    return text;
}

// Outer quotes stay, unlike in the clean-up, because they may belong to the rewritten selection.
QString PostProcessingService::sanitizeCommandModeTranscript(const QString& content)
{
    return content.trimmed();
}
