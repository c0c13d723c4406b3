/*
 * Parses HTTP requests from raw socket bytes and answers them from scripts or from a small
 * in-memory account service. Bytes gather per socket in onReadyRead() until one request is
 * complete; handle() then records it, answer() picks the response and send() writes it and closes
 * the connection. answer() first refuses malformed requests, then looks at the scripts, and falls
 * back to the modelled handlers last. Those handlers share the account list, the two token maps
 * and one token counter, so a login, an expiry and a refresh affect the requests that follow.
 */
#include "support/FakeCloudServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QByteArray apiPrefix = "/api";

// A status not listed here still gets a valid status line, with the generic word "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Applied both when an account or token is stored and when one is looked up, so letter case and
// outer spaces never make two accounts out of one address.
QString normalizedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

// None for an empty body, for a syntax error and for valid JSON whose top level is an array.
std::optional<QJsonObject> jsonObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A missing member and one of another type both come back as a null string, so a number sent as
// the password fails the same check as no password.
QString stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The text goes through a one-element array because a JSON document needs an array or object at
// its top level. For a"b the compact form is ["a\"b"], and cutting the first and last byte leaves
// "a\"b" with its quotes and escapes.
QByteArray quoted(const QString& text)
{
    // A JSON string literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

// --- Request / Response

QByteArray FakeCloudServer::Request::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated. An absent header and one with an empty value
    // look the same here; hasHeader() tells them apart.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool FakeCloudServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

FakeCloudServer::Response FakeCloudServer::Response::json(int status, const QByteArray& body)
{
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

// Empty arguments leave their key out: a code alone gives {"error":"not_found"}, and neither gives
// {}. Both texts are read as UTF-8, so the Cyrillic messages below survive.
FakeCloudServer::Response FakeCloudServer::Response::error(int status, const QByteArray& code,
                                                           const QByteArray& message)
{
    QJsonObject object;
    if (!code.isEmpty())
        object.insert(QStringLiteral("error"), QString::fromUtf8(code));
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), QString::fromUtf8(message));
    return json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// An error page as a proxy in front of the service would send it, for clients that must cope with
// an error body that is not JSON.
FakeCloudServer::Response FakeCloudServer::Response::html(int status)
{
    Response r;
    r.status = status;
    r.contentType = "text/html";
    r.body = "<html><head><title>" + QByteArray::number(status) + " " + reasonPhrase(status) +
             "</title></head><body><center><h1>" + QByteArray::number(status) + " " + reasonPhrase(status) +
             "</h1></center><hr><center>nginx</center></body></html>\n";
    return r;
}

FakeCloudServer::Response FakeCloudServer::Response::empty(int status)
{
    Response r;
    r.status = status;
    // send() leaves the Content-Type line out when this is empty; Content-Length: 0 is still sent.
    r.contentType.clear();
    return r;
}

FakeCloudServer::Response FakeCloudServer::Response::redirect(int status, const QUrl& location)
{
    Response r = empty(status);
    r.headers.append({"Location", location.toEncoded()});
    return r;
}

FakeCloudServer::Response FakeCloudServer::Response::stall()
{
    Response r;
    r.neverAnswer = true;
    return r;
}

// --- server

FakeCloudServer::FakeCloudServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeCloudServer::onNewConnection);
}

FakeCloudServer::~FakeCloudServer() = default;

// Returns false when the address or port can't be bound. Port 0 lets the system choose a free one,
// which port() then reports.
bool FakeCloudServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

// Stops new connections only; sockets already accepted belong to this object and carry on.
void FakeCloudServer::close()
{
    m_server->close();
}

// Zero until listen() has succeeded, so baseURL() and urlFor() give usable addresses only after
// that.
quint16 FakeCloudServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeCloudServer::baseURL() const
{
    return urlFor(QString::fromLatin1(apiPrefix));
}

QUrl FakeCloudServer::urlFor(const QString& path) const
{
    // The path is put in last, so a percent escape in it, such as %20, is not taken for a
    // placeholder.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

// Must give the same form that answer() builds from a received request: "POST" and "/auth/login"
// become "POST /api/auth/login". The match is exact, letter case included.
QString FakeCloudServer::scriptKey(const QByteArray& method, const QByteArray& path) const
{
    return QString::fromLatin1(method + ' ' + apiPrefix + path);
}

// In order of arrival, with the query ignored. Requests refused as malformed are included, since
// handle() records before answer() decides.
QList<FakeCloudServer::Request> FakeCloudServer::requestsTo(const QByteArray& method, const QByteArray& path) const
{
    QList<Request> matching;
    for (const Request& r : m_requests) {
        if (r.method == method && r.path == apiPrefix + path)
            matching.append(r);
    }
    return matching;
}

// Calls queue up: after two of these and one scriptAlways() for the same endpoint, the first two
// requests take the queued answers in order and later ones get the standing answer.
void FakeCloudServer::scriptNext(const QByteArray& method, const QByteArray& path, const Response& response)
{
    m_scripts[scriptKey(method, path)].once.append(response);
}

// Replaces an earlier standing answer but leaves queued ones in place, and those still go first.
void FakeCloudServer::scriptAlways(const QByteArray& method, const QByteArray& path, const Response& response)
{
    m_scripts[scriptKey(method, path)].always = response;
}

void FakeCloudServer::clearScripts()
{
    m_scripts.clear();
}

void FakeCloudServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is drained each time.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionsAccepted;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The entry goes before the socket does, so the map never keeps a deleted socket as a
            // key. deleteLater() is needed because this runs inside the socket's own signal.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Runs for every chunk that arrives and parses from the start of the buffer each time. Nothing is
// kept from an incomplete attempt except the bytes themselves and the "continued" property.
void FakeCloudServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return at the end of each line; trimmed()
    // removes it.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Method, target and version are expected. Such a request never reaches handle(), so it is not
    // recorded.
    if (requestLine.size() < 3) {
        send(socket, Response::error(400, "bad_request"));
        return;
    }
    Request request;
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    // "/api/me?x=1" gives the path "/api/me" and the query "x=1". Scripts and handlers match on
    // the path alone.
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    // Stays zero without a Content-Length header, and the body is then taken as empty.
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With headerEnd at 100 and a body of 50 bytes, the
    // request is complete once 154 bytes are in.
    if (buffer.size() < headerEnd + 4 + contentLength) {
        // curl asks before sending a large body; Qt never does.
        if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
            !socket->property("continued").toBool()) {
            // This branch can run for many chunks of one body; the property keeps the interim
            // answer to one per connection.
            socket->setProperty("continued", true);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return; // the rest of the body is still on its way
    }
    request.body = buffer.mid(headerEnd + 4, contentLength);
    // The request holds its own copies by now. Answering may close the socket at once, and the
    // disconnected slot then removes the map entry behind this reference, so it must not be used
    // after handle().
    buffer.clear();
    // One request per connection: whatever the client sends later, even while a delayed answer is
    // pending, starts no second one.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    handle(socket, request);
}

void FakeCloudServer::handle(QTcpSocket* socket, const Request& request)
{
    // Recorded before the signal, so a slot finds the request in requests(). The answer is chosen
    // after the signal, so a directly connected slot can still script the reply to this very
    // request.
    m_requests.append(request);
    // Kept on the socket because send() may run much later, without the request, and needs the
    // endpoint for responseSent(). The path here includes the "/api" prefix.
    socket->setProperty("zkEndpoint", QByteArray(request.method + ' ' + request.path));
    emit requestReceived();
    const Response response = answer(request);
    // Checked before the delay, so a stalled response ignores delayMs. The socket stays open until
    // the client gives up or the server is destroyed.
    if (response.neverAnswer)
        return;
    if (response.delayMs <= 0) {
        send(socket, response);
        return;
    }
    // The client may hang up during the delay, which deletes the socket; the guarded pointer is
    // then null and the answer is dropped. With this object as the timer's context, nothing fires
    // after the server is gone.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(response.delayMs, this, [this, guarded, response] {
        if (guarded)
            send(guarded, response);
    });
}

// Content-Length is computed from the body, and extra headers are added as they stand. The body is
// written even for statuses that normally carry none, so such responses should be built with
// empty().
void FakeCloudServer::send(QTcpSocket* socket, const Response& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    // Flushing first pushes the bytes towards the kernel before responseSent() announces them.
    // disconnectFromHost() waits for anything still unwritten before it closes.
    socket->flush();
    emit responseSent(socket->property("zkEndpoint").toByteArray(), response.status);
    socket->disconnectFromHost();
}

namespace {

// The endpoints whose request body is a JSON object.
bool takesJSONBody(const QByteArray& endpoint)
{
    static const QList<QByteArray> endpoints{"POST /auth/register", "POST /auth/verify-email", "POST /auth/resend-code",
                                             "POST /auth/login",    "POST /auth/refresh",      "POST /auth/logout"};
    return endpoints.contains(endpoint);
}

// "application/json", with parameters allowed as HTTP allows them.
bool isJSONContentType(const QByteArray& contentType)
{
    // Only the part before the first semicolon counts, in any letter case: "Application/JSON;
    // charset=utf-8" passes. A missing header gives an empty type and fails.
    const QByteArray mediaType = contentType.split(';').value(0).trimmed().toLower();
    return mediaType == "application/json";
}

} // namespace

// Returns a readable description of the first mismatch, which refuseMalformed() sends as the
// message of its 400, so a failing test shows what was wrong with the form.
std::optional<QByteArray> FakeCloudServer::uploadFormProblem(const Request& request)
{
    const auto parts = parseMultipart(request.header("Content-Type"), request.body);
    if (!parts)
        return QByteArray("the body is not multipart/form-data with the boundary of its Content-Type");
    // The loop below indexes exactly two parts and relies on this check.
    if (parts->size() != 2)
        return "expected two parts, got " + QByteArray::number(parts->size());
    struct Expected {
        QByteArray disposition;
        QList<QPair<QByteArray, QByteArray>> otherHeaders;
    };
    const Expected expected[] = {
        {R"(form-data; name="file"; filename="dictation.ogg")", {{"Content-Type", "audio/ogg"}}},
        {R"(form-data; name="meta")", {}},
    };
    for (qsizetype i = 0; i < 2; ++i) {
        const MultipartPart& part = parts->at(i);
        const Expected& want = expected[i];
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Disposition", want.disposition}};
        headers += want.otherHeaders;
        // The header counts are compared first, which keeps the index below in range and rejects
        // extra headers. Names match in any letter case; values and their order must match
        // exactly, Content-Disposition first.
        bool same = part.headers.size() == headers.size();
        for (qsizetype h = 0; same && h < headers.size(); ++h) {
            same = part.headers.at(h).first.compare(headers.at(h).first, Qt::CaseInsensitive) == 0 &&
                   part.headers.at(h).second == headers.at(h).second;
        }
        if (!same) {
            QByteArray got;
            for (const auto& [name, value] : part.headers)
                got += name + ": " + value + "; ";
            return "part " + QByteArray::number(i + 1) + " has the headers " + got;
        }
    }
    return std::nullopt;
}

std::optional<FakeCloudServer::Response> FakeCloudServer::refuseMalformed(const Request& request) const
{
    // The slash matters: a path such as "/apix" only shares the letters of the prefix and is not
    // part of the API.
    if (!request.path.startsWith(apiPrefix + '/'))
        return std::nullopt;
    const QByteArray endpoint = request.method + ' ' + request.path.mid(apiPrefix.size());
    if (takesJSONBody(endpoint) && !isJSONContentType(request.header("Content-Type")))
        return Response::error(415, "unsupported_media_type", "Content-Type must be application/json");
    if (endpoint == "POST /transcribe") {
        if (const auto problem = uploadFormProblem(request))
            return Response::error(400, "expected_multipart", *problem);
    }
    return std::nullopt;
}

// A request refused here uses up no scripted answer; a queued one stays for the next well-formed
// request. Scripts come before the prefix check and the handlers, so a scripted endpoint leaves
// accounts, tokens and usage untouched.
FakeCloudServer::Response FakeCloudServer::answer(const Request& request)
{
    // The service reads the request before it decides anything, scripted answers included.
    if (const auto refused = refuseMalformed(request))
        return *refused;
    const QString key = QString::fromLatin1(request.method + ' ' + request.path);
    auto it = m_scripts.find(key);
    if (it != m_scripts.end()) {
        if (!it->once.isEmpty())
            return it->once.takeFirst();
        // Reached only when no queued answer is left. An entry with neither kind falls through to
        // the modelled service.
        if (it->always)
            return *it->always;
    }
    if (!request.path.startsWith(apiPrefix + '/'))
        return Response::error(404, "not_found");
    return modelled(request, request.method + ' ' + request.path.mid(apiPrefix.size()));
}

// Takes the endpoint without its prefix, "POST /auth/login". A known path with another method gets
// 404 like an unknown one.
FakeCloudServer::Response FakeCloudServer::modelled(const Request& request, const QByteArray& endpoint)
{
    if (endpoint == "POST /auth/register")
        return handleRegister(request);
    if (endpoint == "POST /auth/verify-email")
        return handleVerify(request);
    if (endpoint == "POST /auth/resend-code")
        return handleResend(request);
    if (endpoint == "POST /auth/login")
        return handleLogin(request);
    if (endpoint == "POST /auth/refresh")
        return handleRefresh(request);
    if (endpoint == "POST /auth/logout")
        return handleLogout(request);
    if (endpoint == "GET /me")
        return handleMe(request);
    if (endpoint == "POST /transcribe")
        return handleTranscribe(request);
    return Response::error(404, "not_found");
}

// --- the modelled service

FakeCloudServer::Account& FakeCloudServer::addAccount(const QString& email, const QString& password, bool verified)
{
    Account account;
    // Ids count from one: the first account is "user-1".
    account.id = QStringLiteral("user-%1").arg(m_accounts.size() + 1);
    account.email = normalizedEmail(email);
    account.password = password;
    account.verified = verified;
    account.verificationCode = m_verificationCode;
    m_accounts.append(account);
    return m_accounts.last();
}

// Null when there is none. The pointer goes into the list and lasts only until an account is
// added.
FakeCloudServer::Account* FakeCloudServer::account(const QString& email)
{
    const QString wanted = normalizedEmail(email);
    for (Account& a : m_accounts) {
        if (a.email == wanted)
            return &a;
    }
    return nullptr;
}

// Both tokens share one number, and handleRefresh() draws on the same counter, so no token
// repeats: a login gives access-1 and refresh-1, a refresh access-2, the next login access-3 and
// refresh-3. The account need not exist; a request with such a token then gets 401.
QPair<QString, QString> FakeCloudServer::issueSession(const QString& email)
{
    ++m_tokenCounter;
    const QString access = QStringLiteral("access-%1").arg(m_tokenCounter);
    const QString refresh = QStringLiteral("refresh-%1").arg(m_tokenCounter);
    m_accessTokens.insert(access, normalizedEmail(email));
    m_refreshTokens.insert(refresh, normalizedEmail(email));
    return {access, refresh};
}

// Refresh tokens stay, so a client gets 401 and can recover through a refresh.
void FakeCloudServer::expireAccessTokens()
{
    m_accessTokens.clear();
}

void FakeCloudServer::revokeRefreshTokens()
{
    m_refreshTokens.clear();
}

bool FakeCloudServer::isAccessTokenValid(const QString& token) const
{
    return m_accessTokens.contains(token);
}

bool FakeCloudServer::isRefreshTokenValid(const QString& token) const
{
    return m_refreshTokens.contains(token);
}

// Null without the "Bearer " scheme (seven characters, exact case), for a token that is unknown or
// expired, and for one whose e-mail has no account. Callers turn each of these into the same 401.
FakeCloudServer::Account* FakeCloudServer::accountForBearer(const Request& request)
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return nullptr;
    const QString token = QString::fromUtf8(authorization.mid(7));
    const auto it = m_accessTokens.constFind(token);
    return it == m_accessTokens.constEnd() ? nullptr : account(*it);
}

// Returns the text with its JSON quotes. The fraction is put in by replacing the Z, so each date
// passed in must end in one.
QByteArray FakeCloudServer::date(const char* text) const
{
    QByteArray d(text);
    if (m_malformedDates)
        d.replace("Z", ".123Z");
    return '"' + d + '"';
}

// The name is left out when empty, as it is for newly registered accounts, so clients meet a user
// object without that key.
QByteArray FakeCloudServer::userJSON(const Account& account) const
{
    QByteArray json = "{\"id\":" + quoted(account.id) + ",\"email\":" + quoted(account.email);
    if (!account.name.isEmpty())
        json += ",\"name\":" + quoted(account.name);
    json += ",\"createdAt\":" + date("2024-04-01T09:30:00Z") + ",\"isAdmin\":false}";
    return json;
}

QByteArray FakeCloudServer::subscriptionJSON(const Account& account) const
{
    return "{\"plan\":" + quoted(account.plan) + ",\"status\":" + quoted(account.planStatus) +
           ",\"currentPeriodStart\":" + date("2024-05-01T00:00:00Z") +
           ",\"currentPeriodEnd\":" + date("2024-06-01T00:00:00Z") + ",\"cancelAtPeriodEnd\":false}";
}

// Callers pass a fresh pair from issueSession(). An account with an empty plan gets no
// subscription key at all, not a null one.
QByteArray FakeCloudServer::authJSON(const Account& account, const QPair<QString, QString>& tokens) const
{
    QByteArray json = "{\"accessToken\":" + quoted(tokens.first) + ",\"refreshToken\":" + quoted(tokens.second) +
                      ",\"user\":" + userJSON(account);
    if (!account.plan.isEmpty())
        json += ",\"subscription\":" + subscriptionJSON(account);
    return json + '}';
}

FakeCloudServer::Response FakeCloudServer::handleRegister(const Request& request)
{
    const auto body = jsonObject(request.body);
    if (!body)
        return Response::error(400, "validation_error");
    const QString email = normalizedEmail(stringMember(*body, "email"));
    const QString password = stringMember(*body, "password");
    if (!email.contains(QLatin1Char('@')) || password.isEmpty())
        return Response::error(400, "validation_error");
    // Checked after validation, so a bad e-mail or an empty password gets 400 and never 409.
    if (account(email))
        return Response::error(409, "email_taken");
    // An account that needs no code is verified from the start, but no session is issued either
    // way; tokens come from verification or login.
    Account& created = addAccount(email, password, !m_registrationsNeedVerification);
    if (!created.verified)
        emit verificationCodeSent(created.email, created.verificationCode);
    return Response::json(201, "{\"needsVerification\":" + QByteArray(created.verified ? "false" : "true") +
                                   ",\"email\":" + quoted(created.email) + '}');
}

// A wrong code changes nothing and can be tried again. The right one also works for an account
// already verified and issues another session.
FakeCloudServer::Response FakeCloudServer::handleVerify(const Request& request)
{
    const auto body = jsonObject(request.body);
    if (!body)
        return Response::error(400, "validation_error");
    Account* a = account(stringMember(*body, "email"));
    if (!a)
        return Response::error(404, "user_not_found", "Аккаунт не найден");
    if (stringMember(*body, "code") != a->verificationCode)
        return Response::error(400, "invalid_code", "Неверный код");
    a->verified = true;
    return Response::json(200, authJSON(*a, issueSession(a->email)));
}

FakeCloudServer::Response FakeCloudServer::handleResend(const Request& request)
{
    const auto body = jsonObject(request.body);
    if (!body)
        return Response::error(400, "validation_error");
    Account* a = account(stringMember(*body, "email"));
    if (!a)
        return Response::error(404, "user_not_found", "Аккаунт не найден");
    // An account already verified gets the same answer, but no code is announced.
    if (!a->verified)
        emit verificationCodeSent(a->email, a->verificationCode);
    return Response::json(200, "{\"ok\":true}");
}

FakeCloudServer::Response FakeCloudServer::handleLogin(const Request& request)
{
    const auto body = jsonObject(request.body);
    if (!body)
        return Response::error(400, "validation_error");
    Account* a = account(stringMember(*body, "email"));
    // An unknown e-mail and a wrong password give the same answer. The unverified state is
    // reported only after the password has matched.
    if (!a || a->password != stringMember(*body, "password"))
        return Response::error(401, "invalid_credentials");
    if (!a->verified) {
        return Response::json(403, "{\"error\":\"email_not_verified\",\"message\":\"Email не подтверждён\","
                                   "\"needsVerification\":true,\"email\":" +
                                       quoted(a->email) + '}');
    }
    return Response::json(200, authJSON(*a, issueSession(a->email)));
}

// An unreadable body, a missing token and a revoked one all get 401, not 400. The refresh token is
// neither replaced nor used up, so it serves again until logout or revokeRefreshTokens().
FakeCloudServer::Response FakeCloudServer::handleRefresh(const Request& request)
{
    const auto body = jsonObject(request.body);
    const QString token = body ? stringMember(*body, "refreshToken") : QString();
    const auto it = m_refreshTokens.constFind(token);
    if (token.isEmpty() || it == m_refreshTokens.constEnd())
        return Response::error(401, "invalid_refresh_token");
    ++m_tokenCounter;
    const QString access = QStringLiteral("access-%1").arg(m_tokenCounter);
    m_accessTokens.insert(access, *it);
    return Response::json(200, "{\"accessToken\":" + quoted(access) + '}');
}

FakeCloudServer::Response FakeCloudServer::handleLogout(const Request& request)
{
    const auto body = jsonObject(request.body);
    // Removing an unknown token does nothing, and the answer is 200 either way. Access tokens are
    // not touched.
    if (body)
        m_refreshTokens.remove(stringMember(*body, "refreshToken"));
    return Response::json(200, "{}");
}

FakeCloudServer::Response FakeCloudServer::handleMe(const Request& request)
{
    const Account* a = accountForBearer(request);
    if (!a)
        return Response::error(401, "unauthorized");
    QByteArray json = "{\"user\":" + userJSON(*a);
    if (!a->plan.isEmpty())
        json += ",\"subscription\":" + subscriptionJSON(*a);
    if (a->includeUsage) {
        // Twelve significant digits: 90 seconds of audio show as 1.5 minutes, 20 seconds as
        // 0.333333333333.
        json += ",\"usage\":{\"audioMinutesUsed\":" + QByteArray::number(a->audioMinutesUsed, 'g', 12) +
                ",\"dictationsThisMonth\":" + QByteArray::number(a->dictationsThisMonth) +
                ",\"periodStart\":" + date("2024-05-01T00:00:00Z") + ",\"periodEnd\":" + date("2024-06-01T00:00:00Z") +
                ",\"monthStart\":" + date("2024-05-01T00:00:00Z") + '}';
    }
    return Response::json(200, json + '}');
}

std::optional<QList<FakeCloudServer::MultipartPart>> FakeCloudServer::parseMultipart(const QByteArray& contentType,
                                                                                     const QByteArray& body)
{
    // The boundary is everything after this exact prefix, so quotes or further parameters would
    // count as part of it.
    const QByteArray prefix = "multipart/form-data; boundary=";
    if (!contentType.startsWith(prefix))
        return std::nullopt;
    const QByteArray boundary = contentType.mid(prefix.size());
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith("\r\n" + delimiter + "--\r\n"))
        return std::nullopt;

    QList<MultipartPart> parts;
    // Just past the first delimiter and its line break. For boundary "B" the delimiter is "--B",
    // so the first part's headers start at 5.
    qsizetype pos = delimiter.size() + 2;
    while (true) {
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return std::nullopt;
        MultipartPart part;
        for (const QByteArray& line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            // One line without a name before its colon rejects the whole body.
            if (colon <= 0)
                return std::nullopt;
            part.headers.append({trimmed.left(colon), trimmed.mid(colon + 1).trimmed()});
        }
        for (const auto& [name, value] : part.headers) {
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) != 0)
                continue;
            for (const QByteArray& attribute : value.split(';')) {
                const QByteArray a = attribute.trimmed();
                if (a.startsWith("name=\""))
                    part.name = a.mid(6, a.size() - 7);
                else if (a.startsWith("filename=\""))
                    part.filename = a.mid(10, a.size() - 11);
            }
        }
        const qsizetype dataStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so it is not part of the
        // data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            return std::nullopt;
        part.data = body.mid(dataStart, next - dataStart);
        parts.append(part);
        pos = next + 2 + delimiter.size();
        // The closing delimiter must end the body. Otherwise a line break has to follow, opening
        // the next part; any other byte there means failure.
        if (body.mid(pos, 4) == "--\r\n" && pos + 4 == body.size())
            return parts;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
    }
}

// Checks run in a fixed order: token, form, meta, quota. Usage is counted only after all of them
// pass, so a refused upload leaves the account as it was.
FakeCloudServer::Response FakeCloudServer::handleTranscribe(const Request& request)
{
    Account* a = accountForBearer(request);
    if (!a)
        return Response::error(401, "unauthorized");
    // The form itself was checked on arrival: the file part, then the meta part.
    const auto parts = parseMultipart(request.header("Content-Type"), request.body);
    if (!parts || parts->size() != 2)
        return Response::error(400, "expected_multipart");
    const auto metaObject = jsonObject(parts->at(1).data);
    if (!metaObject)
        return Response::error(400, "validation_error", "meta is not a JSON object");
    // Each key must be present and a string, though it may be empty; a missing key yields an
    // undefined value, which is not a string.
    for (const char* key :
         {"audioEncoding", "languageCode", "contextSummary", "customVocabulary", "stylePromptModifier"}) {
        if (!metaObject->value(QLatin1String(key)).isString())
            return Response::error(400, "validation_error", QByteArray("meta.") + key + " must be a string");
    }
    const QJsonValue seconds = metaObject->value(QLatin1String("audioSecondsActual"));
    if (!seconds.isDouble())
        return Response::error(400, "validation_error", "meta.audioSecondsActual must be a number");
    if (m_quotaExceeded)
        return Response::error(429, "quota_exceeded");

    // A recording of 90 seconds adds 1.5 minutes; the next GET /me shows the new totals.
    a->audioMinutesUsed += seconds.toDouble() / 60.0;
    a->dictationsThisMonth += 1;
    QByteArray json =
        "{\"rawTranscript\":" + quoted(m_transcript.raw) + ",\"cleanedTranscript\":" + quoted(m_transcript.cleaned);
    // Inserted as raw JSON without quoting, so a test must supply a valid JSON value.
    if (!m_transcript.suggestionsJSON.isEmpty())
        json += ",\"suggestions\":" + m_transcript.suggestionsJSON;
    return Response::json(200, json + '}');
}
