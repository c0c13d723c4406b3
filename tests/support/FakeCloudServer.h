#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A stand-in for the cloud service on 127.0.0.1 with a port of its own, speaking the
// whole contract under the prefix "/api": register, verify-email, resend-code, login,
// refresh, logout, me and the multipart transcribe upload.
//
// It keeps accounts and tokens like the real service: access and refresh tokens are
// issued at verification and login, can be expired or revoked, and a request with a
// stale token gets 401, so refresh-and-retry flows come out of its state. It records
// every request (method, path, headers, raw body). Any endpoint, or any other path,
// can be scripted with a status, body, extra headers and delay, once or always; a
// scripted answer takes the place of the modelled one.
//
// It is as strict as the service about what it reads: the account endpoints take only
// JSON bodies sent as "application/json", and the upload only the two-part form of the
// transcription request; anything else is refused before a scripted answer applies.
//
// Runs on the thread that created it, from the event loop; HTTP/1.1 with one answer
// per connection (Connection: close).
class FakeCloudServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;  // without the query
        QByteArray query; // after "?", empty when none
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Case-insensitive; empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool neverAnswer = false; // keeps the connection open without a byte

        static Response json(int status, const QByteArray& body);
        static Response error(int status, const QByteArray& code, const QByteArray& message = {});
        static Response html(int status);
        static Response empty(int status);
        static Response redirect(int status, const QUrl& location);
        static Response stall();
    };

    struct Account {
        QString id;
        QString email;
        QString password;
        QString name;
        bool verified = true;
        QString verificationCode = QStringLiteral("123456");
        QString plan = QStringLiteral("FREE"); // empty: no subscription
        QString planStatus = QStringLiteral("ACTIVE");
        bool includeUsage = true;
        double audioMinutesUsed = 0;
        qint64 dictationsThisMonth = 0;
    };

    // One part of a multipart/form-data body.
    struct MultipartPart {
        QByteArray name;
        std::optional<QByteArray> filename;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray data;
    };
    // The parts of a multipart body for the boundary named in `contentType`; none when
    // the body is not exactly delimiter, parts, closing delimiter.
    static std::optional<QList<MultipartPart>> parseMultipart(const QByteArray& contentType, const QByteArray& body);
    // What is wrong with a transcription upload's form, as the service reads it: exactly
    // the file part ("file", file name "dictation.ogg", Content-Type "audio/ogg", no other
    // header), then the meta part ("meta", no file name, no other header). None when right.
    static std::optional<QByteArray> uploadFormProblem(const Request& request);

    struct Transcript {
        QString raw = QStringLiteral("привет мир");
        QString cleaned = QStringLiteral("Привет, мир.");
        QByteArray suggestionsJSON = R"([{"term":"ЗербКорвел","source":"transcript"}])"; // empty: key left out
    };

    explicit FakeCloudServer(QObject* parent = nullptr);
    ~FakeCloudServer() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    void close();
    quint16 port() const;
    // http://127.0.0.1:<port>/api
    QUrl baseURL() const;
    // http://127.0.0.1:<port><path>
    QUrl urlFor(const QString& path) const;

    // --- recorded requests
    const QList<Request>& requests() const { return m_requests; }
    // TCP connections accepted so far, used or not.
    int connectionsAccepted() const { return m_connectionsAccepted; }
    // Requests to one endpoint; `path` is relative to the API prefix ("/auth/login").
    QList<Request> requestsTo(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

    // --- scripting; `path` is relative to the API prefix ("/auth/login"; a provider stand-in
    // can live under it too: "/openai/v1/audio/transcriptions")
    void scriptNext(const QByteArray& method, const QByteArray& path, const Response& response);
    void scriptAlways(const QByteArray& method, const QByteArray& path, const Response& response);
    void clearScripts();

    // --- the modelled service
    Account& addAccount(const QString& email, const QString& password, bool verified = true);
    Account* account(const QString& email);
    // New registrations wait for their e-mail code (the default) or are verified at once.
    void setRegistrationsNeedVerification(bool needed) { m_registrationsNeedVerification = needed; }
    // Every new account's code.
    void setVerificationCode(const QString& code) { m_verificationCode = code; }
    // Every upload is refused with 429 "quota_exceeded".
    void setQuotaExceeded(bool exceeded) { m_quotaExceeded = exceeded; }
    // Dates in answers carry fractional seconds ("2024-05-01T10:00:00.123Z").
    void setMalformedDates(bool malformed) { m_malformedDates = malformed; }
    void setTranscript(const Transcript& transcript) { m_transcript = transcript; }

    // Issues a session as a login would, without a request.
    QPair<QString, QString> issueSession(const QString& email);
    // Every access token issued so far is refused from now on (a refresh gives a new one).
    void expireAccessTokens();
    // Every refresh token issued so far is refused from now on.
    void revokeRefreshTokens();
    bool isAccessTokenValid(const QString& token) const;
    bool isRefreshTokenValid(const QString& token) const;

signals:
    void requestReceived();
    // An answer was handed to the kernel; `endpoint` is "METHOD /path" of its request.
    void responseSent(const QByteArray& endpoint, int status);
    // For the stand-alone program, which prints it.
    void verificationCodeSent(const QString& email, const QString& code);

private:
    struct Script {
        QList<Response> once;
        std::optional<Response> always;
    };

    void onNewConnection();
    int m_connectionsAccepted = 0;
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const Request& request);
    // Requests the service refuses whatever is scripted: a JSON endpoint without the JSON
    // Content-Type (415), an upload whose form is not the one described above (400
    // "expected_multipart").
    std::optional<Response> refuseMalformed(const Request& request) const;
    Response answer(const Request& request);
    Response modelled(const Request& request, const QByteArray& endpoint);
    void send(QTcpSocket* socket, const Response& response);

    Response handleRegister(const Request& request);
    Response handleVerify(const Request& request);
    Response handleResend(const Request& request);
    Response handleLogin(const Request& request);
    Response handleRefresh(const Request& request);
    Response handleLogout(const Request& request);
    Response handleMe(const Request& request);
    Response handleTranscribe(const Request& request);

    Account* accountForBearer(const Request& request);
    QByteArray userJSON(const Account& account) const;
    QByteArray subscriptionJSON(const Account& account) const;
    QByteArray authJSON(const Account& account, const QPair<QString, QString>& tokens) const;
    QByteArray date(const char* text) const;
    QString scriptKey(const QByteArray& method, const QByteArray& path) const;

    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
    QMap<QString, Script> m_scripts;
    QList<Account> m_accounts;
    QMap<QString, QString> m_accessTokens;  // token -> e-mail
    QMap<QString, QString> m_refreshTokens; // token -> e-mail
    int m_tokenCounter = 0;
    bool m_registrationsNeedVerification = true;
    QString m_verificationCode = QStringLiteral("123456");
    bool m_quotaExceeded = false;
    bool m_malformedDates = false;
    Transcript m_transcript;
};
