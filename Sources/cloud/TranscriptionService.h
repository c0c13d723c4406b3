#pragma once

#include "cloud/CloudResult.h"
#include "cloud/SuggestedTerm.h"
#include "cloud/TranscribeResult.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class CloudAPI;
class CloudSession;

// Turns the audio file of one dictation into text. One instance serves one dictation.
//
// The road every dictation takes is the product's cloud: the file is read whole,
// prepared (a WAV recording goes up as its bare PCM samples), described by a
// TranscribeMeta and uploaded with CloudAPI::transcribe(); a success starts a
// background profile refresh of the CloudSession so the shown usage follows.
// The class also holds an upload to an OpenAI-compatible provider with its answer
// parsing and hallucination filter, and a provider-key check; no command takes that
// road, but it is built and tested like the rest.
//
// Main thread only. Completions run on the main thread, never inside the call, and not
// at all once the service is destroyed (destroying it also aborts its upload).
class TranscriptionService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Null (the default, value-initialised): the process-wide CloudAPI::shared() /
        // CloudSession::shared().
        CloudAPI* api;
        CloudSession* session;
    };

    // What is uploaded and how it is described.
    struct PreparedAudio {
        QByteArray payload;
        QString encoding; // "LINEAR16_PCM", "MP3" or "OGG_OPUS"
        std::optional<qint64> sampleRateHertz;
        double durationSeconds = 1;
    };
    // The samples of a WAV file's "data" chunk with the format of its "fmt " chunk.
    struct WavPCM {
        QByteArray pcm;
        qint64 sampleRate = 0;
        int channels = 0;
    };
    // A file made for an upload; cleanup() removes it when asked to.
    struct PreparedUploadAudio {
        QString filePath;
        bool deleteOnCleanup = false;
        void cleanup() const;
    };

    static const QString defaultProviderBaseURL;
    static const QString defaultTranscriptionModel;
    static const QString transcriptionResponseFormat;
    static constexpr double transcriptionTimeoutSeconds = 20;
    static const QStringList hallucinationPhrases;
    static constexpr double hallucinationNoSpeechThreshold = 0.1;

    // Fails with TranscriptionError::invalidBaseURL when the provider address does not
    // normalise (even though the cloud road does not use it).
    static CloudResult<std::unique_ptr<TranscriptionService>>
    create(const QString& apiKey, const QString& baseURL = defaultProviderBaseURL,
           const QString& transcriptionModel = defaultTranscriptionModel,
           const std::optional<QString>& language = std::nullopt, Dependencies dependencies = {});
    ~TranscriptionService() override;

    // The cloud road. The result is the cloud's cleaned transcript, or its raw one when the
    // cleaned one is empty; lastSuggestions() is replaced on success only. Failures:
    // TranscriptionError::submissionFailed with the user's text for the cloud's refusals,
    // CloudAPIError::needsVerification, and the file, network and decoding errors unchanged.
    void transcribe(const QString& filePath, const QString& contextSummary, const std::optional<QString>& sourceApp,
                    const QString& customVocabulary, const QString& stylePromptModifier,
                    CloudCompletion<QString> completion);
    // Aborts the running upload (it fails with a cancellation) and makes later calls fail at once.
    void cancel();

    const QList<SuggestedTerm>& lastSuggestions() const { return m_lastSuggestions; }
    void setLastSuggestions(const QList<SuggestedTerm>& suggestions) { m_lastSuggestions = suggestions; }

    const QString& baseURL() const { return m_baseURL; }
    const QString& transcriptionModel() const { return m_transcriptionModel; }
    const std::optional<QString>& language() const { return m_language; }

    // The provider road: POST <base>/audio/transcriptions with the file as multipart.
    // The key is sent only to https, or http on this computer; anything else fails
    // with invalidBaseURL and sends nothing.
    void transcribeAudio(const QString& filePath, CloudCompletion<QString> completion);

    // Trimmed, scheme lower-cased, trailing "/" of the path removed; the host as typed.
    static CloudResult<QString> normalizedBaseURL(const QString& address);
    // The host part of an absolute address as written; none without one.
    static std::optional<QString> hostOf(const QString& urlText);
    // True exactly when GET <base>/models with the key answers 200. Never fails; an empty
    // key or a bad address gives false without a request. `completion` runs on the main
    // thread while `context` exists.
    static void validateAPIKey(const QString& key, const QString& baseURL, QObject* context,
                               std::function<void(bool)> completion);
    static QString friendlyHTTPMessage(int status, const std::optional<QString>& host);

    static PreparedAudio prepareAudioForSpeechKit(const QString& fileName, const QByteArray& bytes);
    static std::optional<WavPCM> parseWavHeader(const QByteArray& bytes);
    static QString audioContentType(const QString& fileName);
    static qint64 fileSizeBytes(const QString& path);
    static QByteArray makeMultipartBody(const QByteArray& audioData, const QString& fileName, const QString& model,
                                        const QString& responseFormat, const std::optional<QString>& language,
                                        const QString& boundary);
    static CloudResult<QString> parseTranscript(const QByteArray& data);
    static bool isHallucination(const QString& text, const nlohmann::json& object);

private:
    TranscriptionService(QString apiKey, QString baseURL, QString transcriptionModel, std::optional<QString> language,
                         Dependencies dependencies);

    void transcribeViaCloud(const QString& filePath, const QString& contextSummary,
                            const std::optional<QString>& sourceApp, const QString& customVocabulary,
                            const QString& stylePromptModifier, CloudCompletion<TranscribeResult> completion);
    void transcribeAudioWithURLSession(const QString& filePath, CloudCompletion<QString> completion);
    CloudResult<QString> validateTranscriptionResponse(int status, const QByteArray& data, const QString& filePath);
    static CloudFailure mapCloudFailure(const CloudFailure& failure);
    void later(std::function<void()> work);
    bool alive() const { return !m_destroying; }

    QString m_apiKey;
    QString m_baseURL;
    QString m_transcriptionModel;
    std::optional<QString> m_language;
    QList<SuggestedTerm> m_lastSuggestions;
    CloudAPI* m_api;
    CloudSession* m_session;
    CancellationToken* m_cancellation;
    bool m_destroying = false;
};
