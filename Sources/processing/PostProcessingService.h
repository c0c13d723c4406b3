#pragma once

#include "processing/PostProcessingOutcome.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class CancellationToken;
class LLMAPITransport;
struct AppContext;

// The optional second clean-up of a dictation by an OpenAI-compatible model provider,
// and the edit-mode transform. Without a provider key nothing is sent: the text (or the
// selection) comes back unchanged as a success. With a key, one chat-completions
// request is raced against a 20-second limit, and repeated once with the retry model
// after a 429 or a blank reply; the limit covers both attempts.
//
// One service serves one dictation and is immutable, so it can be shared between
// threads. postProcess() and commandTransform() block their calling thread until the
// result is known (at most the time limit): call them from the pipeline's worker
// thread, never from the main thread. A cancelled `cancellation` (which must outlive
// the call) ends the call at once with URLLoadingError::cancelled.
class PostProcessingService {
public:
    static const QString defaultModel;                // "openai/gpt-oss-120b"
    static const QString defaultFallbackModel;        // "meta-llama/llama-4-maverick-17b-128e-instruct"
    static const QString defaultModelReasoningEffort; // "low"
    static constexpr int postProcessingMaxCompletionTokens = 4096;
    static constexpr double postProcessingTimeoutSeconds = 20;

    // The built-in clean-up prompt, its version stamp and the edit-mode prompt.
    static const QString defaultSystemPrompt;
    static const QString defaultSystemPromptDate;
    static const QString commandModeSystemPrompt;
    // The built-in clean-up prompt when the custom one is blank, else the custom one as is.
    static QString resolvedSystemPrompt(const QString& customSystemPrompt);
    // The prompt, two line feeds and the sentence that asks for the output in `language`
    // (inserted as given; callers trim it).
    static QString applyOutputLanguage(const QString& systemPrompt, const QString& language);
    // The provider's default OpenAI-compatible root.
    static QString defaultBaseURL();

    // Key and address are kept exactly as given; the model names trimmed.
    explicit PostProcessingService(QString apiKey, QString baseURL = defaultBaseURL(), QString preferredModel = {},
                                   QString preferredFallbackModel = {});

    // The clean-up of a dictation. Only the context's summary is read. Empty strings mean
    // the built-in prompt, no translation and no style block. Blocking; worker thread.
    PostProcessingOutcome postProcess(const QString& transcript, const AppContext& context,
                                      const QString& customVocabulary, const QString& customSystemPrompt = {},
                                      const QString& outputLanguage = {}, const QString& stylePromptModifier = {},
                                      const CancellationToken* cancellation = nullptr) const;

    // The edit-mode transform: rewrites the selection as the spoken command asks. Fails
    // with invalidInput for a blank selection or a blank command (when a key is stored).
    // Blocking; worker thread.
    PostProcessingOutcome commandTransform(const QString& selectedText, const QString& voiceCommand,
                                           const AppContext& context, const QString& customVocabulary,
                                           const QString& outputLanguage = {},
                                           const CancellationToken* cancellation = nullptr) const;

    // Whether postProcess() and commandTransform() ask the provider (and so block while its
    // request runs); without a key they answer at once.
    bool asksProvider() const { return !m_apiKey.trimmed().isEmpty(); }

    QString resolvedPrimaryModel() const;
    std::optional<QString> resolvedRetryModel(const QString& primary) const;

    // How an answer's content is cleaned: the clean-up's rules or the edit mode's.
    enum class Sanitizer { cleanUp, commandMode };
    // The body of a 200 answer to a chat-completions request: choices[0].message.content,
    // cleaned, with `prompt` as the request's record. Pure; any thread.
    static PostProcessingOutcome decodeAnswer(const QByteArray& body, Sanitizer sanitizer, const QString& prompt);

private:
    struct Dependencies {
        LLMAPITransport* transport; // null: LLMAPITransport::shared()
        double timeoutSeconds;
    };
    PostProcessingService(QString apiKey, QString baseURL, QString preferredModel, QString preferredFallbackModel,
                          Dependencies dependencies);
    friend class PostProcessingServiceTestAccess;

    // The texts of one request.
    struct Messages {
        QString system;
        QString user;
    };

    static QStringList mergedVocabularyTerms(const QString& rawVocabulary);
    static QString normalizedVocabularyText(const QStringList& terms);
    static QString vocabularyBlock(const QStringList& terms);
    static Messages cleanUpMessages(const QString& transcript, const QString& contextSummary,
                                    const QStringList& vocabulary, const QString& customSystemPrompt,
                                    const QString& outputLanguage, const QString& stylePromptModifier);
    static Messages commandMessages(const QString& selectedText, const QString& voiceCommand,
                                    const QString& contextSummary, const QStringList& vocabulary,
                                    const QString& outputLanguage);
    static QString requestText(const QString& model, const Messages& messages);
    static QByteArray requestBody(const QString& model, const Messages& messages);
    static QString sanitizePostProcessedTranscript(const QString& content);
    static QString sanitizeCommandModeTranscript(const QString& content);

    // The retry rule around one exchange per model, under the race's deadline.
    template <typename MakeMessages>
    PostProcessingOutcome runWithFallback(MakeMessages makeMessages, Sanitizer sanitizer,
                                          const CancellationToken* cancellation) const;
    PostProcessingOutcome exchange(const QString& model, const Messages& messages, Sanitizer sanitizer,
                                   const CancellationToken* cancellation,
                                   std::chrono::steady_clock::time_point deadline) const;

    QString m_apiKey;
    QString m_baseURL;
    QString m_preferredModel;
    QString m_preferredFallbackModel;
    LLMAPITransport* m_transport;
    double m_timeoutSeconds;
};
