/*
 * Drives CloudAPI over HTTP against a fake service in the test process and checks both ends of an
 * exchange: the result the caller gets, and the requests, headers and bodies the service recorded.
 * The fixture's token store and the client's are built on the same secret store, so a test can
 * plant a session before a call and read afterwards what the client left there. Tests usually
 * script the next answer for a path, make the call and run the event loop until its completion
 * arrives. The upload tests at the end extend the same fixture with an audio payload and its
 * metadata.
 */
#include "CloudTestSupport.h"
#include "QtPrinters.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudAPI.h"
#include "support/EventLoopWait.h"
#include "support/FakeCloudServer.h"
#include "support/FakeSecretStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <limits>

using namespace CloudTestSupport;
using Response = FakeCloudServer::Response;

namespace {

// A body that is not a JSON object gives an empty object, so a comparison with expected fields
// fails instead of crashing.
QJsonObject jsonOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// Gives a test a listening fake service with one known account, an empty secret store and a client
// pointed at the service. The order of the members matters: tokens is built from secrets and so
// comes after it, and api comes last so that it is destroyed first, while the server and the
// secrets still exist.
class CloudAPIServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // server that is not listening.
        ASSERT_TRUE(server.listen());
        makeClient(server.baseURL());
        server.addAccount("anna@example.ru", "correct horse");
    }

    // Replaces the client, which destroys the earlier one. The session lives in the secret store
    // and not in the client, so a test may sign in before or after this call. Of the two limits
    // the first is for inactivity and the second for the whole exchange.
    void makeClient(const QUrl& base, HttpExchange::Limits limits = {})
    {
        CloudAPI::Config config;
        config.baseURL = base;
        config.limits = limits;
        api = std::make_unique<CloudAPI>(TokenStore(secrets), config);
    }

    // A stored session the fake service knows, as after a login.
    void signIn()
    {
        // The session is written straight to the store without a request, so the request counts in
        // the tests start at zero. Calling this again stores a newly issued session, which the
        // table-driven tests rely on after a case has cleared the old one.
        const auto [access, refresh] = server.issueSession("anna@example.ru");
        tokens.saveSession(access, refresh, QString("user-1"), QString("anna@example.ru"));
    }

    CloudResult<MeResponse> me()
    {
        return await<MeResponse>([&](auto done) { api->me(done); });
    }

    FakeCloudServer server;
    FakeSecretStore secrets;
    TokenStore tokens{secrets};
    std::unique_ptr<CloudAPI> api;
};

// --- the address every request goes to

// A base handed to the constructor gets the rule ZQ_API_BASE gets: one that may not
// receive a secret is never sent anything. Every request of this test is routed through
// a proxy on loopback, so a request that did go out would land there (and nowhere else).
TEST(CloudAPIBaseRule, ABaseThatMayNotReceiveASecretIsSentNothing)
{
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    int reached = 0;
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied to count
        // them one by one.
        while (QTcpSocket* socket = proxy.nextPendingConnection()) {
            ++reached;
            socket->setParent(&proxy);
        }
    });
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.serverPort()));

    FakeSecretStore secrets;
    TokenStore(secrets).saveSession("access-secret", QString("refresh-secret"));
    // Three ways to fail the rule: plain http to a host that is not loopback, a loopback host with
    // a scheme other than http or https, and an address where localhost is merely the user name
    // and the real host is api.example.com.
    for (const char* base :
         {"http://api.example.com/api", "ftp://127.0.0.1/api", "http://localhost@api.example.com/"}) {
        SCOPED_TRACE(base);
        CloudAPI::Config config;
        config.baseURL = QUrl(base);
        // Short limits keep the test from hanging should a request go out after all, since the
        // proxy accepts connections but never answers.
        config.limits = {2000, 3000};
        CloudAPI api(TokenStore(secrets), config);
        const auto login = await<AuthResult>([&](auto done) { api.login("anna@example.ru", "correct horse", done); });
        ASSERT_FALSE(login);
        EXPECT_EQ(login.failure().localizedDescription(), "Адрес сервера не защищён: нужен https");
        const auto profile = await<MeResponse>([&](auto done) { api.me(done); });
        ASSERT_FALSE(profile);
        EXPECT_EQ(profile.failure().localizedDescription(), "Адрес сервера не защищён: нужен https");
        // A connection made during the calls is counted in a slot, so pending events have to run
        // before the count is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(reached, 0) << "a password or token went to an address that may not receive one";
        EXPECT_TRUE(TokenStore(secrets).isAuthenticated()) << "a refused address is no reason to sign out";
    }
    // The application proxy is shared by the whole process; left in place, it would send the
    // requests of later tests to a listener that is gone.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// --- account endpoints

// --- a connection opened ahead of the request

TEST_F(CloudAPIServerTest, AWarmedUpConnectionCarriesTheNextRequest)
{
    signIn();
    // The server counts connections apart from requests. The count must reach 1 while the request
    // list is still empty, and stay at 1 after the request; a second connection would mean that
    // the warmed-up one was not used.
    api->warmUpConnection();
    ASSERT_TRUE(waitFor([&] { return server.connectionsAccepted() == 1; }))
        << "the connection is opened before any request";
    EXPECT_TRUE(server.requests().isEmpty());

    ASSERT_TRUE(me().ok());
    EXPECT_EQ(server.connectionsAccepted(), 1) << "the request went over the connection already open";
}

TEST_F(CloudAPIServerTest, RegisterSendsTheTypedFieldsAndStoresNothing)
{
    const auto result =
        await<RegisterResult>([&](auto done) { api->registerAccount(" New@Example.RU ", "pa ss", done); });
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    EXPECT_EQ(result.value().email, "new@example.ru") << "the service's form of the address";
    EXPECT_TRUE(result.value().needsVerification);

    const auto requests = server.requestsTo("POST", "/auth/register");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    // The spaces and capitals go out as typed, so the tidy address in the result comes from the
    // service and not from the client. Nothing is stored because registering gives no session;
    // that comes with the verified code.
    EXPECT_EQ(jsonOf(requests[0].body), (QJsonObject{{"email", " New@Example.RU "}, {"password", "pa ss"}}));
    EXPECT_TRUE(secrets.items.isEmpty());
}

TEST_F(CloudAPIServerTest, RegisterRefusalCarriesTheCodesText)
{
    // The fixture has already added this account, so the service answers with a conflict.
    const auto result = await<RegisterResult>([&](auto done) { api->registerAccount("anna@example.ru", "x", done); });
    ASSERT_FALSE(result);
    const auto* error = cloudError(result.failure());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 409);
    EXPECT_EQ(error->message(), "Этот email уже зарегистрирован");
}

TEST_F(CloudAPIServerTest, VerifyEmailStoresTheAnswersSessionAndIdentity)
{
    // The last argument adds the account as not yet verified, which is the state a user is in
    // between registering and entering the code.
    server.addAccount("new@example.ru", "pw", false);
    const auto result = await<AuthResult>([&](auto done) { api->verifyEmail("NEW@example.ru", "123456", done); });
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    // Validity is asked of the server, which proves that the stored tokens are the ones it issued
    // and not just some non-empty text.
    EXPECT_TRUE(server.isAccessTokenValid(*tokens.accessToken()));
    EXPECT_TRUE(server.isRefreshTokenValid(*tokens.refreshToken()));
    EXPECT_EQ(tokens.email(), QString("new@example.ru")) << "the user record's address, not the typed one";
    EXPECT_EQ(tokens.userId(), result.value().user.id);
    EXPECT_EQ(jsonOf(server.requests().last().body), (QJsonObject{{"email", "NEW@example.ru"}, {"code", "123456"}}));
}

TEST_F(CloudAPIServerTest, WrongVerificationCodeStoresNothing)
{
    server.addAccount("new@example.ru", "pw", false);
    const auto result = await<AuthResult>([&](auto done) { api->verifyEmail("new@example.ru", "000000", done); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure().localizedDescription(), "Неверный код");
    // The store was empty at the start, so this also shows that no address or user id is kept from
    // a failed attempt.
    EXPECT_TRUE(secrets.items.isEmpty());
}

TEST_F(CloudAPIServerTest, ResendCodeNeedsAJsonAnswer)
{
    server.addAccount("new@example.ru", "pw", false);
    EXPECT_TRUE(await<void>([&](auto done) { api->resendVerificationCode("new@example.ru", done); }));
    EXPECT_EQ(jsonOf(server.requests().last().body), (QJsonObject{{"email", "new@example.ru"}}));

    // The same status with an empty body has to fail: a 200 alone is not taken as success here,
    // unlike in logout, where the answer makes no difference to the outcome.
    server.scriptNext("POST", "/auth/resend-code", Response::empty(200));
    const auto empty = await<void>([&](auto done) { api->resendVerificationCode("new@example.ru", done); });
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.failure().as<DecodingError>());
}

TEST_F(CloudAPIServerTest, LoginStoresTheSession)
{
    const auto result = await<AuthResult>([&](auto done) { api->login("anna@example.ru", "correct horse", done); });
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    EXPECT_EQ(result.value().user.email, "anna@example.ru");
    ASSERT_TRUE(result.value().subscription);
    EXPECT_EQ(result.value().subscription->plan, "FREE");
    EXPECT_EQ(tokens.accessToken(), result.value().accessToken);
    EXPECT_EQ(tokens.refreshToken(), result.value().refreshToken);
    EXPECT_TRUE(tokens.isAuthenticated());
    // The user and the subscription come with the login answer itself, so no second request for
    // the profile follows.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CloudAPIServerTest, WrongPasswordIsOneRequestAndNoRefresh)
{
    signIn(); // a stored refresh token must not tempt the client into a refresh
    const auto result = await<AuthResult>([&](auto done) { api->login("anna@example.ru", "wrong", done); });
    ASSERT_FALSE(result);
    const auto* error = cloudError(result.failure());
    ASSERT_TRUE(error);
    // On other endpoints a 401 means a stale access token and starts a refresh. On login it means
    // wrong credentials, so a refresh and a retry would only repeat the wrong password and hide
    // the service's message.
    EXPECT_EQ(error->status(), 401);
    EXPECT_EQ(error->message(), "Неверный email или пароль");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CloudAPIServerTest, UnverifiedLoginAsksTwiceAndNamesTheAddress)
{
    server.addAccount("late@example.ru", "pw", false);
    // A refused login is posted a second time with the same body, and the second answer tells
    // whether the address still awaits verification. The address is typed in capitals and reported
    // in lower case, which shows that it is taken from the answer.
    const auto result = await<AuthResult>([&](auto done) { api->login("LATE@example.ru", "pw", done); });
    ASSERT_FALSE(result);
    const auto* error = cloudError(result.failure());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CloudAPIError::Kind::needsVerification);
    EXPECT_EQ(error->email(), "late@example.ru");
    EXPECT_EQ(result.failure().localizedDescription(), "Email не подтверждён. Введи код из письма.");
    const auto logins = server.requestsTo("POST", "/auth/login");
    ASSERT_EQ(logins.size(), 2);
    // Both attempts must carry the same bytes, or the second answer would be about a different
    // login.
    EXPECT_EQ(logins[0].body, logins[1].body);
    EXPECT_EQ(logins[1].header("Content-Type"), "application/json");
    EXPECT_FALSE(logins[1].hasHeader("Authorization"));
    EXPECT_TRUE(secrets.items.isEmpty());
}

// The first answer is a bare 403 in each case, and the table varies the second. Verification is
// reported when the second body has the flag set to true together with an address, whatever its
// status, as the 500 shows. Anything else ends as the general 403 text, even a 200 with a complete
// session, and the message of the first answer is not passed on.
TEST_F(CloudAPIServerTest, SecondLoginAnswerDecidesAboutVerification)
{
    const QByteArray session = R"({"accessToken":"a","refreshToken":"r","user":{"id":"u","email":"anna@example.ru"}})";
    const struct {
        const char* name;
        Response second;
        std::optional<QString> pendingEmail; // none: http(403, "Не удалось войти.")
    } cases[] = {
        {"session in a 200", Response::json(200, session), std::nullopt},
        {"flag without address", Response::json(403, R"({"needsVerification":true})"), std::nullopt},
        {"flag false", Response::json(403, R"({"needsVerification":false,"email":"x@y.ru"})"), std::nullopt},
        {"html", Response::html(403), std::nullopt},
        {"flag and address on a 500", Response::json(500, R"({"needsVerification":true,"email":"Anna@example.ru"})"),
         QString("Anna@example.ru")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the cases, so without this the count of two logins below would
        // grow from case to case.
        server.clearRequests();
        // Answers scripted for the same path are used up in order, one for each request, so the
        // first login gets the 403 and the second gets the case's answer.
        server.scriptNext("POST", "/auth/login", Response::error(403, "forbidden", "first answer's message"));
        server.scriptNext("POST", "/auth/login", c.second);
        const auto result = await<AuthResult>([&](auto done) { api->login("anna@example.ru", "correct horse", done); });
        ASSERT_FALSE(result);
        const auto* error = cloudError(result.failure());
        ASSERT_TRUE(error);
        if (c.pendingEmail) {
            EXPECT_EQ(error->kind(), CloudAPIError::Kind::needsVerification);
            EXPECT_EQ(error->email(), *c.pendingEmail);
        } else {
            EXPECT_EQ(*error, CloudAPIError::http(403, "Не удалось войти."));
        }
        EXPECT_EQ(server.requestsTo("POST", "/auth/login").size(), 2);
        EXPECT_TRUE(secrets.items.isEmpty()) << "nothing is stored from the second answer";
    }
}

TEST_F(CloudAPIServerTest, SecondLoginRequestThatCannotReachTheServiceFailsWithThat)
{
    // The stalled second answer runs into the whole-exchange limit of 400, well before the
    // inactivity limit of 5000, which keeps the test short.
    makeClient(server.baseURL(), {5000, 400});
    server.scriptNext("POST", "/auth/login", Response::error(403, "forbidden"));
    server.scriptNext("POST", "/auth/login", Response::stall());
    const auto result = await<AuthResult>([&](auto done) { api->login("anna@example.ru", "correct horse", done); });
    ASSERT_FALSE(result);
    const auto* error = result.failure().as<URLLoadingError>();
    ASSERT_TRUE(error) << result.failure().localizedDescription().toStdString();
    // The first request did get a 403, yet the caller sees the time-out: without a second answer
    // it is unknown whether the address needs verification.
    EXPECT_EQ(error->code(), URLLoadingError::Code::timedOut);
}

TEST_F(CloudAPIServerTest, MeSendsTheBearerToken)
{
    signIn();
    const auto result = me();
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    EXPECT_EQ(result.value().user.email, "anna@example.ru");
    ASSERT_TRUE(result.value().usage);
    // The expected time is given in UTC, so the check does not depend on the time zone of the
    // machine.
    EXPECT_EQ(result.value().usage->periodEnd, QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC));
    const auto requests = server.requestsTo("GET", "/me");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + tokens.accessToken()->toUtf8());
    // A GET has no body here, so it must not announce a type for one.
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
}

TEST_F(CloudAPIServerTest, NoStoredTokenSendsNothing)
{
    // A refresh token alone is stored. The client could trade it for an access token, but it must
    // report the missing sign-in at once, without any request.
    tokens.setRefreshToken(QString("refresh-x"));
    const auto result = me();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.failure().isNotAuthenticated());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(tokens.refreshToken(), QString("refresh-x")) << "nothing is cleared";
}

// --- token refresh

TEST_F(CloudAPIServerTest, ExpiredAccessTokenIsRefreshedOnceAndTheRequestRetried)
{
    signIn();
    const QString oldAccess = *tokens.accessToken();
    const QString refresh = *tokens.refreshToken();
    // The tokens expire on the server's side alone. The stored access token looks the same as
    // before, so the client learns of it from the 401 and has no earlier sign.
    server.expireAccessTokens();

    const auto result = me();
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    const auto& requests = server.requests();
    // The three requests are the refused call, the refresh and the retry, in that order; the
    // indexes below depend on it.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + oldAccess.toUtf8());
    EXPECT_EQ(requests[1].path, "/api/auth/refresh");
    EXPECT_EQ(jsonOf(requests[1].body), (QJsonObject{{"refreshToken", refresh}}));
    // The refresh token in the body is the credential here, so the expired access token is not
    // sent along.
    EXPECT_FALSE(requests[1].hasHeader("Authorization"));
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer " + tokens.accessToken()->toUtf8());
    EXPECT_NE(*tokens.accessToken(), oldAccess);
    EXPECT_TRUE(server.isAccessTokenValid(*tokens.accessToken()));
    EXPECT_EQ(tokens.refreshToken(), refresh) << "the refresh token stays";
}

// A 400, a 401 or a 403 from the refresh endpoint counts as the service's final word on the
// refresh token. Keeping the session would make later calls repeat the same failing refresh, so
// the tokens go together with the user id and the address.
TEST_F(CloudAPIServerTest, RefusedRefreshClearsTheWholeSession)
{
    const struct {
        const char* name;
        std::optional<Response> refreshAnswer; // none: the service's own refusal of a revoked token
    } cases[] = {
        {"revoked", std::nullopt},
        {"400", Response::error(400, "bad_request")},
        {"403", Response::error(403, "forbidden")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has emptied the store, so a new session is needed for this one.
        signIn();
        server.expireAccessTokens();
        if (c.refreshAnswer)
            server.scriptNext("POST", "/auth/refresh", *c.refreshAnswer);
        else
            server.revokeRefreshTokens();
        const auto result = me();
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.failure().isNotAuthenticated()) << result.failure().localizedDescription().toStdString();
        EXPECT_TRUE(secrets.items.isEmpty()) << "all four items removed";
        spinFor(5); // the removals' answers, before the next sign-in
    }
}

// The counterpart of the refusals above: a server error, a gateway page, a time-out or an
// unreadable success says nothing about whether the refresh token is still good. Clearing the
// session then would sign users out because of a passing outage. The caller gets the refresh's own
// failure and not a missing sign-in.
TEST_F(CloudAPIServerTest, RefreshThatFailsForOtherReasonsKeepsTheSession)
{
    const struct {
        const char* name;
        Response refreshAnswer;
        std::function<bool(const CloudFailure&)> expected;
    } cases[] = {
        {"server error", Response::error(500, "internal"),
         [](const CloudFailure& f) { return f.as<CloudAPIError>() && f.as<CloudAPIError>()->isHTTP(500); }},
        {"bad gateway page", Response::html(502),
         [](const CloudFailure& f) { return f.as<CloudAPIError>() && f.as<CloudAPIError>()->isHTTP(502); }},
        {"time-out", Response::stall(),
         [](const CloudFailure& f) {
             return f.as<URLLoadingError>() && f.as<URLLoadingError>()->code() == URLLoadingError::Code::timedOut;
         }},
        {"undecodable success", Response::json(200, R"({"token":"x"})"),
         [](const CloudFailure& f) { return f.as<DecodingError>() != nullptr; }},
    };
    // The time-out case waits for the whole-exchange limit, so 400 keeps it quick; the other cases
    // are answered long before that.
    makeClient(server.baseURL(), {5000, 400});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        // Taken after signing in, so the comparison covers the tokens of this case and not those
        // of the one before.
        const auto before = secrets.items;
        server.expireAccessTokens();
        server.scriptNext("POST", "/auth/refresh", c.refreshAnswer);
        const auto result = me();
        ASSERT_FALSE(result);
        EXPECT_TRUE(c.expected(result.failure())) << result.failure().localizedDescription().toStdString();
        EXPECT_EQ(secrets.items, before) << "the stored session must survive";
    }
}

TEST_F(CloudAPIServerTest, RetryAnswered401AgainClearsTheSession)
{
    signIn();
    // Both attempts are refused by script although the token is valid, and the refresh between
    // them is left to the fake service, which grants it. A 401 on a token just issued cannot be
    // cured by another refresh, so the client must stop and clear the session instead of going
    // round again.
    server.scriptNext("GET", "/me", Response::error(401, "unauthorized"));
    server.scriptNext("GET", "/me", Response::error(401, "unauthorized"));
    const auto result = me();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.failure().isNotAuthenticated());
    EXPECT_TRUE(secrets.items.isEmpty());
    EXPECT_EQ(server.requestsTo("GET", "/me").size(), 2) << "at most two attempts";
    EXPECT_EQ(server.requestsTo("POST", "/auth/refresh").size(), 1) << "one refresh";
}

TEST_F(CloudAPIServerTest, RetryAnswered500KeepsTheNewToken)
{
    signIn();
    // The old token is made invalid as well, so the last check can pass only with the token from
    // the refresh. The failure of the retried call must not undo that refresh, which had already
    // succeeded.
    server.expireAccessTokens();
    server.scriptNext("GET", "/me", Response::error(401, "unauthorized"));
    server.scriptNext("GET", "/me", Response::error(500, "internal", "Что-то сломалось"));
    const auto result = me();
    ASSERT_FALSE(result);
    EXPECT_EQ(*cloudError(result.failure()), CloudAPIError::http(500, "Что-то сломалось"));
    EXPECT_TRUE(server.isAccessTokenValid(*tokens.accessToken())) << "the refreshed token is stored";
}

TEST_F(CloudAPIServerTest, RefreshGivingAnEmptyTokenEndsWithoutARetry)
{
    signIn();
    server.expireAccessTokens();
    // This answer decodes, since the key is there and holds a string, but it is no use as a bearer
    // token. The client therefore does not repeat the call, and the access token reads as absent
    // afterwards.
    server.scriptNext("POST", "/auth/refresh", Response::json(200, R"({"accessToken":""})"));
    const auto result = me();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.failure().isNotAuthenticated());
    EXPECT_EQ(server.requestsTo("GET", "/me").size(), 1);
    EXPECT_FALSE(tokens.accessToken());
    EXPECT_TRUE(tokens.refreshToken()) << "the refresh token stays stored";
}

TEST_F(CloudAPIServerTest, UnauthorizedWithoutRefreshTokenRemovesNothing)
{
    // With no refresh token there is nothing to try after the 401, so one request is made. The
    // stale token stays, unlike after a refused refresh, because the service has not turned down a
    // refresh here.
    tokens.setAccessToken(QString("stale"));
    const auto result = me();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.failure().isNotAuthenticated());
    EXPECT_EQ(tokens.accessToken(), QString("stale"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CloudAPIServerTest, ForbiddenIsAnsweredAtOnceWithoutRefresh)
{
    signIn();
    // A 403 means that the user is known but not allowed, which a new access token would not
    // change. The session is valid in this test, so a refresh would have succeeded and shown up in
    // the request count.
    server.scriptNext("GET", "/me", Response::error(403, "forbidden", "Доступ запрещён"));
    const auto result = me();
    ASSERT_FALSE(result);
    EXPECT_EQ(*cloudError(result.failure()), CloudAPIError::http(403, "Доступ запрещён"));
    EXPECT_EQ(server.requests().size(), 1);
}

// --- logout

TEST_F(CloudAPIServerTest, LogoutSendsOnlyTheRefreshTokenAndClears)
{
    signIn();
    // Copied before the call, because logout removes it from the store and the checks below still
    // need it.
    const QString refresh = *tokens.refreshToken();
    ASSERT_TRUE(awaitDone([&](auto done) { api->logout([done](const Status&) { done(); }); }));
    const auto requests = server.requestsTo("POST", "/auth/logout");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(jsonOf(requests[0].body), (QJsonObject{{"refreshToken", refresh}}));
    EXPECT_FALSE(requests[0].hasHeader("Authorization")) << "the access token is never sent";
    EXPECT_TRUE(secrets.items.isEmpty());
    // The local store being empty is not enough: the token must have been ended at the service
    // too, or a copy of it could still be used.
    EXPECT_FALSE(server.isRefreshTokenValid(refresh));
}

// Signing out must work for the user even when the service is broken, so an error, an empty
// success and a gateway page all have to end with an empty store.
TEST_F(CloudAPIServerTest, LogoutClearsWhateverTheServiceAnswers)
{
    const std::pair<const char*, Response> answers[] = {
        {"500", Response::error(500, "internal")}, {"empty", Response::empty(200)}, {"html", Response::html(502)}};
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        signIn();
        server.scriptNext("POST", "/auth/logout", answer);
        ASSERT_TRUE(awaitDone([&](auto done) { api->logout([done](const Status&) { done(); }); }));
        EXPECT_TRUE(secrets.items.isEmpty());
    }
}

TEST_F(CloudAPIServerTest, LogoutWithoutRefreshTokenOrServiceStillClears)
{
    // Without a refresh token there is nothing to tell the service, so the session is cleared
    // locally and no request is made.
    tokens.setAccessToken(QString("a"));
    ASSERT_TRUE(awaitDone([&](auto done) { api->logout([done](const Status&) { done(); }); }));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(secrets.items.isEmpty());

    // Nothing listens on this port, so the logout request fails to connect; the completion must
    // still come and the store must still be emptied.
    makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort())));
    signIn();
    ASSERT_TRUE(awaitDone([&](auto done) { api->logout([done](const Status&) { done(); }); }));
    EXPECT_TRUE(secrets.items.isEmpty());
}

// --- answers the service should not give

TEST_F(CloudAPIServerTest, HtmlGatewayErrorGetsTheStatusMessage)
{
    signIn();
    server.scriptNext("GET", "/me", Response::html(502));
    const auto result = me();
    ASSERT_FALSE(result);
    // A page of HTML has no message field to show, so the text is made from the status code.
    EXPECT_EQ(*cloudError(result.failure()), CloudAPIError::http(502, "Сервер вернул ошибку (502)"));
}

TEST_F(CloudAPIServerTest, DatesWithFractionalSecondsFailTheWholeAnswer)
{
    signIn();
    // One unreadable date is enough to fail the whole answer; the client does not hand out a
    // profile with a gap in it. The kind says that the value was present but malformed, and the
    // path names the field, which tells this case apart from a missing key.
    server.setMalformedDates(true);
    const auto result = me();
    ASSERT_FALSE(result);
    const auto* error = result.failure().as<DecodingError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error->codingPathText(), "user.createdAt");
}

TEST_F(CloudAPIServerTest, ErrorShapedBodyOnSuccessFailsDecoding)
{
    signIn();
    // The status decides how a body is read. With a 200 it is decoded as a profile, so the error
    // key is ignored and the missing profile fields are what gets reported.
    server.scriptNext("GET", "/me", Response::json(200, R"({"error":"quota_exceeded"})"));
    const auto result = me();
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.failure().as<DecodingError>());
    EXPECT_EQ(result.failure().as<DecodingError>()->kind(), DecodingError::Kind::keyNotFound);
}

// --- transport

TEST_F(CloudAPIServerTest, UnreachableServiceIsALoadingErrorAndKeepsTokens)
{
    // The port is closed, so the connection is refused at once and no time limit has to run out.
    makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort())));
    signIn();
    const auto result = me();
    ASSERT_FALSE(result);
    const auto* error = result.failure().as<URLLoadingError>();
    ASSERT_TRUE(error) << result.failure().localizedDescription().toStdString();
    EXPECT_EQ(error->code(), URLLoadingError::Code::cannotConnectToHost);
    // A network failure says nothing about the session, so being offline must not sign the user
    // out.
    EXPECT_TRUE(tokens.isAuthenticated());
}

TEST_F(CloudAPIServerTest, BothTimeLimitsEndARequest)
{
    // In each half one limit is set to 10000 and the other to 300, so that just one of them can
    // fire. The first answer is due after 3000, ten times the limit for the whole exchange; the
    // second never comes. Both end with the same code, so a caller need not tell them apart.
    signIn();
    // The whole-exchange limit: the answer would come, but too late.
    makeClient(server.baseURL(), {10000, 300});
    Response late = Response::json(200, "{}");
    late.delayMs = 3000;
    server.scriptNext("GET", "/me", late);
    auto result = me();
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.failure().as<URLLoadingError>());
    EXPECT_EQ(result.failure().as<URLLoadingError>()->code(), URLLoadingError::Code::timedOut);

    // The inactivity limit: nothing moves at all.
    makeClient(server.baseURL(), {300, 10000});
    server.scriptNext("GET", "/me", Response::stall());
    result = me();
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.failure().as<URLLoadingError>());
    EXPECT_EQ(result.failure().as<URLLoadingError>()->code(), URLLoadingError::Code::timedOut);
}

TEST_F(CloudAPIServerTest, CredentialsDoNotFollowARedirectToAnotherPort)
{
    // The second server listens on the same host under its own port, which is enough to make it a
    // different origin.
    FakeCloudServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    signIn();
    // HTTP keeps the method and body on 307 and 308, so a followed login would repeat the password
    // there, while a 302 is commonly followed with a GET, where the bearer token is the thing at
    // stake.
    for (int status : {302, 307, 308}) {
        SCOPED_TRACE(status);
        server.scriptNext("GET", "/me", Response::redirect(status, elsewhere.urlFor("/api/me")));
        server.scriptNext("POST", "/auth/login", Response::redirect(status, elsewhere.urlFor("/api/auth/login")));
        const auto profile = me();
        ASSERT_FALSE(profile);
        const auto login = await<AuthResult>([&](auto done) { api->login("anna@example.ru", "correct horse", done); });
        ASSERT_FALSE(login);
        for (const auto* failure : {&profile.failure(), &login.failure()}) {
            const auto* error = failure->as<URLLoadingError>();
            ASSERT_TRUE(error) << failure->localizedDescription().toStdString();
            EXPECT_EQ(error->code(), URLLoadingError::Code::redirectRefused);
        }
    }
    // A request sent by mistake might arrive after the failure was reported, so it gets a moment
    // to show up before the list is checked.
    QTest::qWait(50);
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "neither the token nor the password reached the other origin";
}

TEST_F(CloudAPIServerTest, CompletionIsDroppedWhenTheClientGoesFirst)
{
    signIn();
    server.scriptNext("GET", "/me", Response::stall());
    bool called = false;
    api->me([&](CloudResult<MeResponse>) { called = true; });
    // The client is destroyed only once the request has reached the server, so the exchange is
    // really under way and a completion is outstanding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000));
    api.reset();
    // Time for a late completion to run. In the app such a call could reach objects that went away
    // together with the client.
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

// --- transcription upload

class TranscribeUploadTest : public CloudAPIServerTest {
protected:
    // The Cyrillic fields make the metadata part carry text beyond ASCII, so its encoding is
    // tested along with the layout.
    TranscribeMeta meta{2.5, "LINEAR16_PCM", 16000, "ru-RU", "Пишет письмо", QString("Mail"), "ЗербКорвел", "formal"};
    // The bytes include a line break, two dashes and the beginning of a boundary, so a reader that
    // looks for less than the full delimiter would cut the audio short. The length is given
    // because the data contains a zero byte, at which construction from a plain C string would
    // stop.
    QByteArray audio = QByteArray("\x01\x02\r\n--zerbkorvel-\x00\xff", 18);

    CloudResult<TranscribeResult> transcribe(CancellationToken* cancellation = nullptr)
    {
        return await<TranscribeResult>([&](auto done) { api->transcribe(audio, meta, done, cancellation); });
    }

    // Returns what follows the fixed prefix of the content type. The check is an EXPECT because
    // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    static QString boundaryOf(const FakeCloudServer::Request& r)
    {
        const QByteArray type = r.header("Content-Type");
        EXPECT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.toStdString();
        return QString::fromLatin1(type.mid(QByteArray("multipart/form-data; boundary=").size()));
    }
};

TEST_F(TranscribeUploadTest, UploadIsByteForByteTheMultipartBody)
{
    signIn();
    const auto result = transcribe();
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    EXPECT_EQ(result.value().cleanedTranscript, "Привет, мир.");
    ASSERT_TRUE(result.value().suggestions);
    EXPECT_EQ(result.value().suggestions->value(0).term, "ЗербКорвел");

    const auto uploads = server.requestsTo("POST", "/transcribe");
    ASSERT_EQ(uploads.size(), 1);
    const FakeCloudServer::Request& upload = uploads[0];
    EXPECT_EQ(upload.header("Authorization"), "Bearer " + tokens.accessToken()->toUtf8());
    const QString boundary = boundaryOf(upload);
    // The default boundary is a fixed prefix followed by a UUID in capitals, in groups of 8, 4, 4,
    // 4 and 12 digits.
    EXPECT_TRUE(QRegularExpression("^zerbkorvel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(boundary)
                    .hasMatch())
        << boundary.toStdString();
    // The expected body is built with the boundary read from the header, so this also fails when
    // header and body disagree about it.
    EXPECT_EQ(upload.body, CloudAPI::multipartBody(boundary, audio, "dictation.ogg", meta.encodeJSON().value()));
    // The comparison above uses the client's own body builder and would miss a mistake inside it.
    // Parsing the upload with the fake service's reader checks the layout independently: the audio
    // comes first and the metadata second.
    const auto parts = FakeCloudServer::parseMultipart(upload.header("Content-Type"), upload.body);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2);
    EXPECT_EQ(parts->at(0).data, audio);
    EXPECT_EQ(jsonOf(parts->at(1).data).value("sourceApp").toString(), "Mail");
}

TEST_F(TranscribeUploadTest, BoundaryComesFromTheConfiguredMaker)
{
    CloudAPI::Config config;
    config.baseURL = server.baseURL();
    // A fixed boundary makes the bytes predictable, so the opening and closing delimiters can be
    // compared as literals. The closing one differs by the two dashes after the boundary.
    config.makeBoundary = [] { return QStringLiteral("zerbkorvel-FIXED"); };
    api = std::make_unique<CloudAPI>(TokenStore(secrets), config);
    signIn();
    ASSERT_TRUE(transcribe());
    // Should no upload have arrived, this yields a default request and the checks below fail,
    // where indexing an empty list would be invalid.
    const auto upload = server.requestsTo("POST", "/transcribe").value(0);
    EXPECT_EQ(upload.header("Content-Type"), "multipart/form-data; boundary=zerbkorvel-FIXED");
    EXPECT_TRUE(upload.body.startsWith("--zerbkorvel-FIXED\r\n"));
    EXPECT_TRUE(upload.body.endsWith("\r\n--zerbkorvel-FIXED--\r\n"));
}

TEST_F(TranscribeUploadTest, RetryAfter401CarriesANewBoundaryAndTheSamePayload)
{
    signIn();
    // The first upload is refused only after it was sent in full, so the client must still have
    // the audio and the metadata to build the second one.
    server.expireAccessTokens();
    const auto result = transcribe();
    ASSERT_TRUE(result) << result.failure().localizedDescription().toStdString();
    const auto uploads = server.requestsTo("POST", "/transcribe");
    ASSERT_EQ(uploads.size(), 2);
    const QString first = boundaryOf(uploads[0]);
    const QString second = boundaryOf(uploads[1]);
    EXPECT_NE(first, second);
    EXPECT_TRUE(uploads[1].body.startsWith("--" + second.toLatin1() + "\r\n"));
    // The body is built anew for the retry and not replayed: with the old body under the new
    // header, the service would find no parts. Audio, file name and metadata stay the same.
    EXPECT_EQ(uploads[1].body, CloudAPI::multipartBody(second, audio, "dictation.ogg", meta.encodeJSON().value()));
    EXPECT_NE(uploads[0].header("Authorization"), uploads[1].header("Authorization"));
}

TEST_F(TranscribeUploadTest, QuotaRefusalIsHttp429)
{
    signIn();
    // The session stays valid, so the refusal is about the quota alone and comes back with the
    // status and the text meant for the user.
    server.setQuotaExceeded(true);
    const auto result = transcribe();
    ASSERT_FALSE(result);
    EXPECT_EQ(*cloudError(result.failure()),
              CloudAPIError::http(429, "Закончились минуты аудио в этом месяце. Обнови тариф."));
}

TEST_F(TranscribeUploadTest, NonFiniteDurationSendsNothing)
{
    signIn();
    // JSON has no way to write infinity, so encoding the metadata fails. That happens before
    // anything is sent, which is why the service sees no request at all.
    meta.audioSecondsActual = std::numeric_limits<double>::infinity();
    const auto result = transcribe();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.failure().as<EncodingError>());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TranscribeUploadTest, CancellationAbortsTheUpload)
{
    signIn();
    // The service never answers this upload, so the call can end early only through the
    // cancellation.
    server.scriptNext("POST", "/transcribe", Response::stall());
    CancellationToken token;
    // Cancelling when the service reports the request makes sure that the upload has been sent by
    // then, without a guess at the timing. The token is the receiver, so Qt drops the connection
    // when it is destroyed, while the server lives on in the fixture.
    QObject::connect(&server, &FakeCloudServer::requestReceived, &token, &CancellationToken::cancel);
    const auto result = transcribe(&token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.failure().isCancellation()) << result.failure().localizedDescription().toStdString();
}

} // namespace
