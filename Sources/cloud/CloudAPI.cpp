/*
 * Sends account and transcription requests over HTTP and hands each outcome to a completion
 * callback. On the usual path post() or get() builds the request, sendChecked() sends it,
 * assertOK() judges the status and decoding() makes the typed result. Calls that need a session go
 * through withAuthRetry(), which puts in the stored access token and renews it once after a 401.
 * The tokens live in m_tokens, written by storeSession() and refreshAccessToken() and cleared on
 * sign-out or refusal. Requests must start on the client's own thread, and configureShared() must
 * come before shared().
 */
#include "cloud/CloudAPI.h"

#include "cloud/BackendError.h"
#include "cloud/CancellationToken.h"
#include "cloud/EmptyResponse.h"
#include "cloud/JsonReader.h"
#include "cloud/LoginErrorDetail.h"
#include "cloud/RefreshResponse.h"
#include "cloud/SecretDestination.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace {

std::unique_ptr<CloudAPI>& sharedSlot()
{
    static std::unique_ptr<CloudAPI> slot;
    return slot;
}

// The account endpoints send flat objects of texts; nlohmann writes them compact.
QByteArray serialize(const QMap<QString, QString>& body)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = body.cbegin(); it != body.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    // The replace handler swaps bytes that are not valid UTF-8 for U+FFFD; the default handler
    // would throw from here.
    return QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool hasText(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

// What a request to an address that may not receive a secret fails with, unsent.
CloudAPIError refusedDestination()
{
    return CloudAPIError::transport(QStringLiteral("Адрес сервера не защищён: нужен https"));
}

// What a request fails with while the keyring has not answered for the session's tokens.
CloudAPIError keyringUnavailable()
{
    return CloudAPIError::transport(QStringLiteral("Связка ключей пока не отвечает"));
}

} // namespace

CloudAPI::Config CloudAPI::Config::fromEnvironment()
{
    Config config;
    config.baseURL = resolveBaseURL(
        qEnvironmentVariableIsSet("ZQ_API_BASE") ? std::optional<QByteArray>(qgetenv("ZQ_API_BASE")) : std::nullopt);
    return config;
}

CloudAPI::CloudAPI(TokenStore tokens, Config config, QObject* parent)
    : QObject(parent), m_tokens(tokens), m_config(std::move(config)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    // QUrl reports an empty address as invalid too, so a Config without one ends up on the
    // built-in address. The destination check comes after this and so sees the final value.
    if (!m_config.baseURL.isValid())
        m_config.baseURL = builtInBaseURL();
    // Every request may carry a password or token: a base that may not receive one is
    // kept (so the failure is visible) but nothing is ever sent to it.
    if (!SecretDestination::isAllowed(m_config.baseURL))
        qCWarning(lcApp).noquote() << "Cloud address refused:" << SecretDestination::describe(m_config.baseURL)
                                   << "is neither https nor http to this computer; no request will be sent";
}

// Returns true when it has refused. By then `done` has been moved into the scheduled failure, so
// the caller must return without touching it. On false `done` is untouched and the caller still
// has to serve it.
bool CloudAPI::refusesDestination(const QNetworkRequest& request, Body& done)
{
    if (SecretDestination::isAllowed(request.url()))
        return false;
    failLater(refusedDestination(), std::move(done));
    return true;
}

CloudAPI::~CloudAPI() = default;

// Connects ahead of the first request, which can then skip the TCP handshake and, for https, the
// TLS one. No token is sent and no result is reported. A port named in the address is used, so
// 8443 stays 8443; otherwise it is 443 or 80.
void CloudAPI::warmUpConnection()
{
    const QUrl& base = m_config.baseURL;
    if (!SecretDestination::isAllowed(base))
        return;
    if (base.scheme() == QLatin1String("https"))
        m_network->connectToHostEncrypted(base.host(), quint16(base.port(443)));
    else
        m_network->connectToHost(base.host(), quint16(base.port(80)));
}

CloudAPI& CloudAPI::shared()
{
    if (!sharedSlot())
        qFatal("CloudAPI::shared() used before CloudAPI::configureShared()");
    return *sharedSlot();
}

void CloudAPI::configureShared(std::unique_ptr<CloudAPI> api)
{
    static bool cleanupRegistered = false;
    // Destroys an earlier client, so references obtained from shared() before this call are no
    // longer valid.
    sharedSlot() = std::move(api);
    // One routine is enough however often the client is replaced: it empties the slot and so
    // destroys whichever client is there at exit.
    if (!cleanupRegistered) {
        // Destroyed while the application object still exists, not after it.
        qAddPostRoutine([] { sharedSlot().reset(); });
        cleanupRegistered = true;
    }
}

bool CloudAPI::hasShared()
{
    return sharedSlot() != nullptr;
}

QUrl CloudAPI::builtInBaseURL()
{
    return QUrl(QStringLiteral(ZK_API_BASE_DEFAULT));
}

// An unset or empty value falls back without a word, while a malformed, relative or refused one
// also logs a warning. A value such as "api/v1" has no scheme, counts as relative and gives the
// built-in address.
QUrl CloudAPI::resolveBaseURL(const std::optional<QByteArray>& environmentValue)
{
    if (!environmentValue || environmentValue->isEmpty())
        return builtInBaseURL();
    const QUrl url(QString::fromUtf8(*environmentValue), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        qCWarning(lcApp) << "ZQ_API_BASE is not an absolute URL; using the built-in cloud address";
        return builtInBaseURL();
    }
    if (!SecretDestination::isAllowed(url)) {
        qCWarning(lcApp).noquote() << "ZQ_API_BASE refused:" << SecretDestination::describe(url)
                                   << "is neither https nor http to this computer; using the built-in cloud address";
        return builtInBaseURL();
    }
    return url;
}

// Joins the two with exactly one slash: base path "/v1" and "/auth/login/" give "/v1/auth/login",
// and a base without a path gives "/auth/login". The other parts of the base, such as its port,
// are kept.
QUrl CloudAPI::appendingPath(const QUrl& base, const QString& path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const QString component = path.mid(start, end - start);

    QString basePath = base.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    QUrl url = base;
    // The component is percent-encoded except for its slashes, so a space becomes %20 and a
    // question mark stays in the path as %3F. The base path was read in encoded form and goes back
    // as such, so a %20 in it is not encoded twice.
    url.setPath(basePath + QString::fromLatin1(QUrl::toPercentEncoding(component, "/")), QUrl::StrictMode);
    return url;
}

QNetworkRequest CloudAPI::makeRequest(const QString& path) const
{
    return QNetworkRequest(appendingPath(m_config.baseURL, path));
}

// Reports a failure from the event loop, so the calling code has returned before `done` runs. With
// `this` as the timer's context, the callback is dropped if the client is destroyed first.
void CloudAPI::failLater(CloudFailure failure, Body done)
{
    QTimer::singleShot(0, this, [failure = std::move(failure), done = std::move(done)] { done(failure); });
}

template <typename T> CloudAPI::Body CloudAPI::decoding(CloudCompletion<T> completion)
{
    // A failure passes through unchanged. Only a success body is decoded, and one that does not
    // decode reaches the completion as a failure as well.
    return [completion = std::move(completion)](CloudResult<QByteArray> body) {
        if (!body)
            completion(body.failure());
        else
            completion(JsonReader::decode<T>(body.value()));
    };
}

// The sending path shared by post(), get() and transcribe(). `done` gets the raw body for a status
// from 200 to 299 and a failure otherwise, be it a refused address, a request without an answer or
// another status. The QNetworkAccessManager belongs to the client's thread, hence the assertion,
// which is checked in debug builds.
void CloudAPI::sendChecked(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body,
                           CancellationToken* cancellation, Body done)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (refusesDestination(request, done))
        return;
    HttpExchange::send(*m_network, request, method, body, m_config.limits, cancellation, this,
                       [done = std::move(done)](HttpExchange::Outcome outcome) {
                           if (auto* error = std::get_if<URLLoadingError>(&outcome)) {
                               done(*error);
                               return;
                           }
                           const auto& answer = std::get<HttpExchange::Answer>(outcome);
                           const CloudResult<void> checked = assertOK(answer);
                           if (!checked)
                               done(checked.failure());
                           else
                               done(answer.body);
                       });
}

void CloudAPI::post(const QString& path, const QMap<QString, QString>& body, bool requiresAuth, Body done,
                    CancellationToken* cancellation)
{
    const QByteArray json = serialize(body);
    // The JSON is made once but the request anew for each attempt, because the retry after a
    // refresh carries another token in its header.
    auto build = [this, path](const std::optional<QString>& token) {
        QNetworkRequest request = makeRequest(path);
        request.setRawHeader("Content-Type", "application/json");
        if (token)
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        return request;
    };
    if (!requiresAuth) {
        sendChecked(build(std::nullopt), "POST", json, cancellation, std::move(done));
        return;
    }
    withAuthRetry(
        [this, build, json, cancellation](const QString& token, Body attemptDone) {
            sendChecked(build(token), "POST", json, cancellation, std::move(attemptDone));
        },
        std::move(done));
}

void CloudAPI::get(const QString& path, bool requiresAuth, Body done)
{
    auto build = [this, path](const std::optional<QString>& token) {
        QNetworkRequest request = makeRequest(path);
        if (token)
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        return request;
    };
    if (!requiresAuth) {
        sendChecked(build(std::nullopt), "GET", {}, nullptr, std::move(done));
        return;
    }
    withAuthRetry(
        [this, build](const QString& token, Body attemptDone) {
            sendChecked(build(token), "GET", {}, nullptr, std::move(attemptDone));
        },
        std::move(done));
}

CloudResult<void> CloudAPI::assertOK(const HttpExchange::Answer& answer)
{
    if (!answer.isHTTP())
        return CloudAPIError::transport(QStringLiteral("Не получили HTTP-ответ"));
    if (answer.status >= 200 && answer.status <= 299)
        return CloudResult<void>::success();

    // An error body that does not decode counts as no error body at all.
    const CloudResult<BackendError> body = JsonReader::decode<BackendError>(answer.body);
    // The text is picked in order: the server's message, then its error code through humanRu(),
    // then the bare status. With status 409, a body holding only the error "email_taken" gives the
    // table's sentence, and a body that is not JSON gives the general text with 409 in
    // parentheses.
    QString message;
    if (body && body.value().message)
        message = *body.value().message;
    else if (body && body.value().error)
        message = humanRu(*body.value().error);
    else
        message = QStringLiteral("Сервер вернул ошибку (") + QString::number(answer.status) + QLatin1Char(')');
    return CloudAPIError::http(answer.status, message);
}

QString CloudAPI::humanRu(const QString& code)
{
    static const QMap<QString, QString> table = {
        {QStringLiteral("email_taken"), QStringLiteral("Этот email уже зарегистрирован")},
        {QStringLiteral("invalid_credentials"), QStringLiteral("Неверный email или пароль")},
        {QStringLiteral("validation_error"), QStringLiteral("Проверьте поля формы")},
        {QStringLiteral("quota_exceeded"), QStringLiteral("Закончились минуты аудио в этом месяце. Обнови тариф.")},
        {QStringLiteral("stt_failed"), QStringLiteral("Сервис распознавания недоступен. Попробуй ещё раз.")},
        {QStringLiteral("audio_too_large"), QStringLiteral("Файл слишком большой")},
        {QStringLiteral("expected_multipart"), QStringLiteral("Внутренняя ошибка: неверный формат запроса")},
    };
    // An unknown code is shown behind a general prefix, so a code missing from the table still
    // reaches the user.
    const auto it = table.constFind(code);
    return it != table.constEnd() ? *it : QStringLiteral("Ошибка сервера: ") + code;
}

// Runs `attempt` at most twice, with at most one refresh in between. With an expired token the
// sequence is attempt, 401, refreshAccessToken(), attempt with the renewed token. `attempt` must
// therefore be repeatable, and it must call the callback it is given, since that is how `done` is
// reached.
void CloudAPI::withAuthRetry(Attempt attempt, Body done)
{
    const TokenStore::Lookup token = m_tokens.lookupAccessToken();
    // A keyring that has not answered (locked, busy, still writing a token elsewhere) knows
    // nothing of a sign-out: the request fails as a local hitch, tried again later.
    if (token.unavailable) {
        failLater(keyringUnavailable(), std::move(done));
        return;
    }
    if (!hasText(token.value)) {
        failLater(CloudAPIError::notAuthenticated(), std::move(done));
        return;
    }
    // Every step below runs only while this client exists: the exchanges are guarded by it.
    attempt(*token.value, [this, attempt, done](CloudResult<QByteArray> first) {
        const auto* error = first.ok() ? nullptr : first.failure().as<CloudAPIError>();
        // Only a 401 starts a refresh. Success and every other failure, a 403 or a lost connection
        // included, go to the caller as they are.
        if (!error || !error->isHTTP(401)) {
            done(std::move(first));
            return;
        }
        refreshAccessToken([this, attempt, done](CloudResult<QString> refreshed) {
            if (!refreshed) {
                done(refreshed.failure());
                return;
            }
            const QString renewed = refreshed.value();
            if (renewed.isEmpty()) {
                done(CloudAPIError::notAuthenticated());
                return;
            }
            attempt(renewed, [this, done](CloudResult<QByteArray> second) {
                const auto* secondError = second.ok() ? nullptr : second.failure().as<CloudAPIError>();
                // A renewed token that is refused as well ends the session: the stored tokens are
                // removed and there is no third attempt.
                if (secondError && secondError->isHTTP(401)) {
                    m_tokens.clear();
                    done(CloudAPIError::notAuthenticated());
                    return;
                }
                done(std::move(second));
            });
        });
    });
}

// Trades the stored refresh token for a new access token. The request goes out without
// requiresAuth: sent through withAuthRetry(), a 401 from the refresh endpoint would start another
// refresh, and so on without end.
void CloudAPI::refreshAccessToken(CloudCompletion<QString> done)
{
    const TokenStore::Lookup refreshToken = m_tokens.lookupRefreshToken();
    if (refreshToken.unavailable || !hasText(refreshToken.value)) {
        const CloudAPIError failure =
            refreshToken.unavailable ? keyringUnavailable() : CloudAPIError::notAuthenticated();
        // failLater() takes a callback for raw bodies, so this QString completion needs its own
        // timer, with the same effect.
        QTimer::singleShot(0, this, [done = std::move(done), failure] { done(failure); });
        return;
    }
    post(QStringLiteral("/auth/refresh"), {{QStringLiteral("refreshToken"), *refreshToken.value}}, false,
         [this, done = std::move(done)](CloudResult<QByteArray> answer) {
             if (!answer) {
                 // Only the refresh endpoint refusing the token ends the session. A network
                 // failure, a time-out or a server error keeps it for the next try.
                 const auto* error = answer.failure().as<CloudAPIError>();
                 const bool refused = error && (error->isHTTP(400) || error->isHTTP(401) || error->isHTTP(403));
                 if (refused) {
                     m_tokens.clear();
                     done(CloudAPIError::notAuthenticated());
                 } else {
                     done(answer.failure());
                 }
                 return;
             }
             const CloudResult<RefreshResponse> refreshed = JsonReader::decode<RefreshResponse>(answer.value());
             if (!refreshed) {
                 done(refreshed.failure());
                 return;
             }
             // The renewed token serves the retry whatever the store says; a refused write
             // only costs another refresh at the next start. Later reads wait for it.
             const QString token = refreshed.value().accessToken;
             // The store may answer after the client is gone, and `done` leads back to code in
             // withAuthRetry() that uses a raw pointer to the client, so it is called only while
             // self is set.
             QPointer<CloudAPI> self(this);
             m_tokens.setAccessToken(token, [self, token, done](const Status&) {
                 if (self)
                     done(token);
             });
         });
}

void CloudAPI::registerAccount(const QString& email, const QString& password,
                               CloudCompletion<RegisterResult> completion)
{
    post(QStringLiteral("/auth/register"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}},
         false, decoding<RegisterResult>(std::move(completion)));
}

void CloudAPI::verifyEmail(const QString& email, const QString& code, CloudCompletion<AuthResult> completion)
{
    // Success is reported only after storeSession() has saved the tokens, so the caller can go on
    // at once with calls that need them.
    post(QStringLiteral("/auth/verify-email"), {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}},
         false, decoding<AuthResult>([this, completion = std::move(completion)](CloudResult<AuthResult> result) {
             if (!result) {
                 completion(std::move(result));
                 return;
             }
             storeSession(result.value(), std::move(completion));
         }));
}

void CloudAPI::storeSession(const AuthResult& auth, CloudCompletion<AuthResult> completion)
{
    QPointer<CloudAPI> self(this);
    m_tokens.saveSession(auth.accessToken, auth.refreshToken, auth.user.id, auth.user.email,
                         [self, auth, completion = std::move(completion)](const Status& stored) {
                             if (!self)
                                 return;
                             if (stored) {
                                 completion(auth);
                                 return;
                             }
                             // Half a session is no session: what did get stored goes too.
                             self->m_tokens.clear();
                             completion(CloudAPIError::sessionNotStored(stored.error()));
                         });
}

void CloudAPI::resendVerificationCode(const QString& email, CloudCompletion<void> completion)
{
    post(QStringLiteral("/auth/resend-code"), {{QStringLiteral("email"), email}}, false,
         decoding<EmptyResponse>([completion = std::move(completion)](CloudResult<EmptyResponse> result) {
             if (!result)
                 completion(result.failure());
             else
                 completion(CloudResult<void>::success());
         }));
}

// Signs in and stores the session. After a 403 the same credentials are sent a second time through
// sendLoginDetailRequest(), because assertOK() has reduced the first answer to a status and a
// message and the body with the reason is gone. Other failures, such as a 401, go straight back.
void CloudAPI::login(const QString& email, const QString& password, CloudCompletion<AuthResult> completion)
{
    const QMap<QString, QString> body = {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    post(QStringLiteral("/auth/login"), body, false,
         [this, body, completion = std::move(completion)](CloudResult<QByteArray> answer) {
             if (answer) {
                 CloudResult<AuthResult> auth = JsonReader::decode<AuthResult>(answer.value());
                 if (!auth) {
                     completion(std::move(auth));
                     return;
                 }
                 storeSession(auth.value(), std::move(completion));
                 return;
             }
             const auto* error = answer.failure().as<CloudAPIError>();
             if (!error || !error->isHTTP(403)) {
                 completion(answer.failure());
                 return;
             }
             sendLoginDetailRequest(serialize(body), [completion](CloudResult<void> detail) {
                 // Success of the detail request only means that no special reason was found, so
                 // it ends in a failure too, the general 403. This branch never yields a session.
                 if (!detail)
                     completion(detail.failure());
                 else
                     completion(CloudAPIError::http(403, QStringLiteral("Не удалось войти.")));
             });
         });
}

// Asks the login endpoint why it refused. It bypasses sendChecked(), whose assertOK() would
// discard the body of an error status, and so has to check the destination itself. It fails with
// needsVerification when the body sets that flag and names an email; an answer with anything else,
// even one that does not decode, counts as success.
void CloudAPI::sendLoginDetailRequest(const QByteArray& jsonBody, CloudCompletion<void> done)
{
    QNetworkRequest request(appendingPath(m_config.baseURL, QStringLiteral("auth/login")));
    request.setRawHeader("Content-Type", "application/json");
    if (!SecretDestination::isAllowed(request.url())) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(refusedDestination()); });
        return;
    }
    HttpExchange::send(*m_network, request, "POST", jsonBody, m_config.limits, nullptr, this,
                       [done = std::move(done)](HttpExchange::Outcome outcome) {
                           if (auto* error = std::get_if<URLLoadingError>(&outcome)) {
                               done(*error);
                               return;
                           }
                           // Whatever the status, the body says why the login was refused.
                           const auto& answer = std::get<HttpExchange::Answer>(outcome);
                           const CloudResult<LoginErrorDetail> detail =
                               JsonReader::decode<LoginErrorDetail>(answer.body);
                           if (detail && detail.value().needsVerification.value_or(false) && detail.value().email)
                               done(CloudAPIError::needsVerification(*detail.value().email));
                           else
                               done(CloudResult<void>::success());
                       });
}

// Tells the service of the sign-out and then removes the stored tokens whatever it answered. The
// refresh token is read first because the request needs it; with none stored, no request is sent.
// `completion` may be empty, and it gets the outcome of the local removal, not the service's
// answer.
void CloudAPI::logout(std::function<void(const Status&)> completion, CancellationToken* cancellation)
{
    const std::optional<QString> refreshToken = m_tokens.refreshToken();
    QPointer<CloudAPI> self(this);
    auto clearStored = [self, completion = std::move(completion)] {
        if (!self)
            return;
        self->m_tokens.clear([self, completion](const Status& removed) {
            if (self && completion)
                completion(removed);
        });
    };
    if (!hasText(refreshToken)) {
        clearStored();
        return;
    }
    post(
        QStringLiteral("/auth/logout"), {{QStringLiteral("refreshToken"), *refreshToken}}, false,
        [clearStored](CloudResult<QByteArray>) {
            // Whatever the service answered, the session is gone here.
            clearStored();
        },
        cancellation);
}

void CloudAPI::me(CloudCompletion<MeResponse> completion)
{
    get(QStringLiteral("/me"), true, decoding<MeResponse>(std::move(completion)));
}

QString CloudAPI::newBoundary()
{
    // The random UUID makes it practically certain that the delimiter does not occur in the audio
    // bytes, where it would cut the part short.
    return QStringLiteral("zerbkorvel-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Lays out two parts, "file" and "meta". In each a blank line ends the headers, and the line break
// after the content belongs to the next delimiter, so it is not part of the audio. `audioFilename`
// goes between quotes as it is and must hold neither a quote nor a line break.
QByteArray CloudAPI::multipartBody(const QString& boundary, const QByteArray& audio, const QString& audioFilename,
                                   const QByteArray& metaJSON)
{
    const QByteArray delimiter = "--" + boundary.toUtf8() + "\r\n";
    QByteArray body;
    body.reserve(audio.size() + metaJSON.size() + 256);
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + audioFilename.toUtf8() + "\"\r\n";
    body += "Content-Type: audio/ogg\r\n\r\n";
    body += audio;
    body += "\r\n";
    body += delimiter;
    body += "Content-Disposition: form-data; name=\"meta\"\r\n\r\n";
    body += metaJSON;
    body += "\r\n";
    body += "--" + boundary.toUtf8() + "--\r\n";
    return body;
}

void CloudAPI::transcribe(const QByteArray& audio, const TranscribeMeta& meta,
                          CloudCompletion<TranscribeResult> completion, CancellationToken* cancellation)
{
    const QUrl url = appendingPath(m_config.baseURL, QStringLiteral("transcribe"));
    // The retry may start long after the call, once a refresh has gone through. If the token
    // object has been destroyed by then, the QPointer yields null and the request goes out without
    // cancellation, as get() does.
    QPointer<CancellationToken> cancel(cancellation);
    withAuthRetry(
        [this, url, audio, meta, cancel](const QString& token, Body done) {
            QNetworkRequest request(url);
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            // A new boundary for every attempt, the retry included.
            const QString boundary = m_config.makeBoundary ? m_config.makeBoundary() : newBoundary();
            request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
            const CloudResult<QByteArray> metaJSON = meta.encodeJSON();
            if (!metaJSON) {
                // An encoding failure is not a 401, so withAuthRetry() passes it on without a
                // refresh.
                failLater(metaJSON.failure(), std::move(done));
                return;
            }
            const QByteArray body = multipartBody(boundary, audio, QStringLiteral("dictation.ogg"), metaJSON.value());
            sendChecked(request, "POST", body, cancel.data(), std::move(done));
        },
        decoding<TranscribeResult>(std::move(completion)));
}
