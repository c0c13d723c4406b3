/*
 * Passes test calls straight through to PostProcessingService and keeps no state of its own. The
 * two message builders take vocabulary as raw text and run it through mergedVocabularyTerms()
 * first, so a test covers that step together with the assembly. Their result can be handed to
 * requestText() to see the request as text, while the sanitizers work on reply content, one for
 * each mode.
 */
#pragma once

#include "processing/PostProcessingService.h"

// Builds services with a short time limit or a transport of their own, and reaches the
// prompt assembly that requests are made of.
class PostProcessingServiceTestAccess {
public:
    using Messages = PostProcessingService::Messages;

    // With only the key and the address given, both model names are empty, the service's own time
    // limit applies and the transport is null. A transport passed here is a raw pointer that this
    // function does not delete.
    static PostProcessingService make(QString apiKey, QString baseURL, QString preferredModel = {},
                                      QString preferredFallbackModel = {},
                                      double timeoutSeconds = PostProcessingService::postProcessingTimeoutSeconds,
                                      LLMAPITransport* transport = nullptr)
    {
        // The returned temporary becomes the caller's object directly, so the service needs no
        // copy or move here. Inside Dependencies the transport comes before the time limit, the
        // reverse of the parameter order above.
        return PostProcessingService(std::move(apiKey), std::move(baseURL), std::move(preferredModel),
                                     std::move(preferredFallbackModel),
                                     PostProcessingService::Dependencies{transport, timeoutSeconds});
    }

    static double timeoutSeconds(const PostProcessingService& s) { return s.m_timeoutSeconds; }
    // Returns a reference into `s`, as baseURL() does, so the result must not be kept after the
    // service is gone, for example when `s` is a temporary from make().
    static const QString& apiKey(const PostProcessingService& s) { return s.m_apiKey; }
    static const QString& baseURL(const PostProcessingService& s) { return s.m_baseURL; }

    static QStringList mergedVocabularyTerms(const QString& raw)
    {
        return PostProcessingService::mergedVocabularyTerms(raw);
    }
    // Takes terms already split, unlike the message builders; raw text goes through
    // mergedVocabularyTerms() first.
    static QString normalizedVocabularyText(const QStringList& terms)
    {
        return PostProcessingService::normalizedVocabularyText(terms);
    }
    static Messages cleanUpMessages(const QString& transcript, const QString& summary, const QString& vocabulary,
                                    const QString& customSystemPrompt, const QString& outputLanguage,
                                    const QString& style)
    {
        return PostProcessingService::cleanUpMessages(transcript, summary, mergedVocabularyTerms(vocabulary),
                                                      customSystemPrompt, outputLanguage, style);
    }
    static Messages commandMessages(const QString& selected, const QString& command, const QString& summary,
                                    const QString& vocabulary, const QString& outputLanguage)
    {
        return PostProcessingService::commandMessages(selected, command, summary, mergedVocabularyTerms(vocabulary),
                                                      outputLanguage);
    }
    // Static like the builders, so a test can inspect request text without constructing a service.
    static QString requestText(const QString& model, const Messages& messages)
    {
        return PostProcessingService::requestText(model, messages);
    }
    static QString sanitizePostProcessedTranscript(const QString& content)
    {
        return PostProcessingService::sanitizePostProcessedTranscript(content);
    }
    static QString sanitizeCommandModeTranscript(const QString& content)
    {
        return PostProcessingService::sanitizeCommandModeTranscript(content);
    }
};
