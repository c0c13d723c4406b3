#pragma once

#include "cloud/AuthResult.h"
#include "cloud/CloudResult.h"
#include "cloud/HttpExchange.h"
#include "cloud/MeResponse.h"
#include "cloud/RegisterResult.h"
#include "cloud/TranscribeMeta.h"
#include "cloud/TranscribeResult.h"
#include "settings/TokenStore.h"

#include <QMap>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class CancellationToken;
class QNetworkAccessManager;

// The HTTP client of the product's cloud service: the account endpoints, the profile
// and the transcription upload, with the bearer token attached from the TokenStore and
// one refresh and retry after a 401.
//
// Threading: lives on the main thread and is called there only. Every operation is
// asynchronous and never blocks: its completion runs later on the main thread, never
// inside the call, and not at all when the client is destroyed first.
//
// Failures: CloudAPIError for what the client decides (an HTTP error status with the
// server's or a Russian message, no HTTP answer, a pending e-mail verification, no
// usable session); URLLoadingError (no connection, time-out, cancellation) and
// DecodingError (an answer that is not the expected record) pass through unchanged.
//
// Nothing is logged: no request, body, answer or token.
class CloudAPI : public QObject {
    Q_OBJECT
public:
    struct Config {
        QUrl baseURL;
        // Inactivity limit of one request, and limit of the whole exchange.
        HttpExchange::Limits limits;
        // Makes the multipart boundary of each upload attempt; empty: "zerbkorvel-" and a
        // new upper-case UUID.
        std::function<QString()> makeBoundary;

        // Reads ZQ_API_BASE now (see resolveBaseURL) with the standard limits.
        static Config fromEnvironment();
    };

    CloudAPI(TokenStore tokens, Config config, QObject* parent = nullptr);
    ~CloudAPI() override;

    // The process-wide client. The start-up code must hand it in with configureShared()
    // before the first use; using it unconfigured is a programming error and aborts.
    static CloudAPI& shared();
    static void configureShared(std::unique_ptr<CloudAPI> api);
    static bool hasShared();

    // The base address: ZQ_API_BASE when it is set and parses as an absolute URL that may
    // carry a secret (https, or http to this computer); anything else set is refused
    // with a log line. Otherwise the build's address ZK_API_BASE_DEFAULT.
    static QUrl resolveBaseURL(const std::optional<QByteArray>& environmentValue);
    static QUrl builtInBaseURL();
    // `path` without its leading and trailing "/" appended to `base` as a path
    // component, with exactly one "/" between.
    static QUrl appendingPath(const QUrl& base, const QString& path);

    QUrl baseURL() const { return m_config.baseURL; }
    TokenStore& tokens() { return m_tokens; }

    void registerAccount(const QString& email, const QString& password, CloudCompletion<RegisterResult> completion);
    // Saves the session on success, before the completion runs; a session the token store
    // refused fails with CloudAPIError::sessionNotStored (nothing of it kept).
    void verifyEmail(const QString& email, const QString& code, CloudCompletion<AuthResult> completion);
    void resendVerificationCode(const QString& email, CloudCompletion<void> completion);
    // Saves the session on success, as verifyEmail does. A 403 is asked about once more: needsVerification
    // when the service says the address waits for its code, else http(403, "Не удалось войти.").
    void login(const QString& email, const QString& password, CloudCompletion<AuthResult> completion);
    // Asks the service to end the session when a refresh token is stored, then removes
    // the stored session in every case. Never fails: the completion says whether the
    // token store removed the session (else it is only ignored from now on, see
    // TokenStore::clear). A cancelled `cancellation` aborts the request (the session is
    // removed all the same), so no late answer outlives the call.
    void logout(std::function<void(const Status& removed)> completion, CancellationToken* cancellation = nullptr);
    void me(CloudCompletion<MeResponse> completion);
    // Opens a connection to the service for a request about to come (the upload at the end
    // of a recording): it then finds the connection open and, over https, past its
    // handshake. Returns at once; nothing for an address that may not carry a secret.
    // Main thread.
    void warmUpConnection();
    // Uploads one recording with its metadata (multipart: "file" then "meta").
    void transcribe(const QByteArray& audio, const TranscribeMeta& meta, CloudCompletion<TranscribeResult> completion,
                    CancellationToken* cancellation = nullptr);

    // The error check of every answer: success for 200-299, else http(status, message)
    // with the error body's message, the Russian text of its code, or the status.
    static CloudResult<void> assertOK(const HttpExchange::Answer& answer);
    static QString humanRu(const QString& code);
    static QByteArray multipartBody(const QString& boundary, const QByteArray& audio, const QString& audioFilename,
                                    const QByteArray& metaJSON);
    static QString newBoundary();

private:
    using Body = CloudCompletion<QByteArray>;
    // One attempt of an authorised operation for the given access token; ends with the
    // answer's body after assertOK.
    using Attempt = std::function<void(const QString& token, Body done)>;

    QNetworkRequest makeRequest(const QString& path) const;
    void post(const QString& path, const QMap<QString, QString>& body, bool requiresAuth, Body done,
              CancellationToken* cancellation = nullptr);
    void get(const QString& path, bool requiresAuth, Body done);
    void sendChecked(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body,
                     CancellationToken* cancellation, Body done);
    void withAuthRetry(Attempt attempt, Body done);
    // Ends with the renewed access token, once the token store answered its write.
    void refreshAccessToken(CloudCompletion<QString> done);
    void storeSession(const AuthResult& auth, CloudCompletion<AuthResult> completion);
    void sendLoginDetailRequest(const QByteArray& jsonBody, CloudCompletion<void> done);
    void failLater(CloudFailure failure, Body done);
    // True (and `done` failed later) when the request's address may not receive a secret.
    bool refusesDestination(const QNetworkRequest& request, Body& done);

    template <typename T> static Body decoding(CloudCompletion<T> completion);

    TokenStore m_tokens;
    Config m_config;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
