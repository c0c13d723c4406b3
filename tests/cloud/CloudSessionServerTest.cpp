/*
 * Drives a CloudSession through launch, registration, sign-in, sign-out and profile refreshes
 * against a loopback fake server and a fake secret store. The fixture wires the session to a
 * CloudAPI, and both that API and the test's own TokenStore work on the same secrets, so a test
 * can plant tokens before a call and inspect what is left after it. Asynchronous calls go through
 * await or awaitDone, which spin the event loop until the completion has run. Tests then compare
 * the session's state, the recorded state transitions and the requests that reached the server.
 */
#include "CloudTestSupport.h"
#include "QtPrinters.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "support/FakeCloudServer.h"
#include "support/FakeSecretStore.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace CloudTestSupport;
using Response = FakeCloudServer::Response;
using AuthState = CloudSession::AuthState;

namespace {

// Each test gets a fresh server, secret store and session. The session starts in the unknown
// state, and nothing is sent until a test calls it.
class CloudSessionTest : public ::testing::Test {
protected:
    // A server that can't listen ends the test here, before its body runs. The account name is
    // padded with blanks on purpose: the launch test expects the display name without them.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.addAccount("anna@example.ru", "correct horse").name = QStringLiteral("  Анна  ");
        useService(server.baseURL());
    }

    // Builds a new API and session for the given address. SetUp calls it once, and a test may call
    // it again to point the session elsewhere; the secrets are shared, so stored tokens survive
    // the swap.
    void useService(const QUrl& base)
    {
        // The old session was built on *api, so it has to go before the assignment below destroys
        // that API.
        session.reset();
        CloudAPI::Config config;
        config.baseURL = base;
        api = std::make_unique<CloudAPI>(TokenStore(secrets), config);
        session = std::make_unique<CloudSession>(*api);
        // Records the state as it reads at the moment of the signal, so the list shows the order
        // of states and not just the last one.
        QObject::connect(session.get(), &CloudSession::authStateChanged,
                         [this] { transitions.append(session->authState()); });
    }

    // Puts tokens the server will accept straight into the secret store. The session isn't told:
    // it learns of them only when a test starts an operation on it.
    void storeSession()
    {
        const auto [access, refresh] = server.issueSession("anna@example.ru");
        tokens.saveSession(access, refresh, QString("user-1"), QString("anna@example.ru"));
    }

    // Brings the session to signedIn the way a launch with stored tokens does, then empties the
    // transitions and the request log. What a test counts afterwards is therefore its own doing,
    // without the GET /me of the launch.
    void signInThroughBootstrap()
    {
        storeSession();
        ASSERT_TRUE(awaitDone([&](auto done) { session->bootstrap(done); }));
        ASSERT_EQ(session->authState(), AuthState::signedIn);
        transitions.clear();
        server.clearRequests();
    }

    // Returns true as soon as the request has arrived, at most 5 seconds later. The answer may not
    // have been applied to the session yet.
    bool waitForProfileRequest()
    {
        return QTest::qWaitFor([&] { return !server.requestsTo("GET", "/me").isEmpty(); }, 5000);
    }

    // Members are destroyed in reverse order: the session goes before the API it was built on, and
    // both go before the secrets and the server.
    FakeCloudServer server;
    FakeSecretStore secrets;
    // A second store over the same secrets as the one inside the API, used to write and check
    // tokens without going through the session.
    TokenStore tokens{secrets};
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    QList<AuthState> transitions;
};

// --- launch

TEST_F(CloudSessionTest, LaunchWithoutTokensIsSignedOutWithoutARequest)
{
    // A missing token is settled without the server, so the state goes from unknown directly to
    // signedOut and bootstrapping never appears in the list.
    EXPECT_EQ(session->authState(), AuthState::unknown);
    ASSERT_TRUE(awaitDone([&](auto done) { session->bootstrap(done); }));
    EXPECT_EQ(transitions, (QList<AuthState>{AuthState::signedOut}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CloudSessionTest, LaunchWithTokensLoadsTheProfile)
{
    storeSession();
    // Read inside the completion to prove that the state is final by the time the caller is told,
    // not some time later.
    AuthState stateAtCompletion = AuthState::unknown;
    ASSERT_TRUE(awaitDone([&](auto done) {
        // done is copied because it is a parameter of the outer lambda, which has returned by the
        // time the completion runs.
        session->bootstrap([&, done] {
            stateAtCompletion = session->authState();
            done();
        });
        // Runs after bootstrap has returned but before the event loop spins, so the change to
        // bootstrapping must happen within the call.
        EXPECT_EQ(session->authState(), AuthState::bootstrapping);
    }));
    EXPECT_EQ(stateAtCompletion, AuthState::signedIn);
    EXPECT_EQ(transitions, (QList<AuthState>{AuthState::bootstrapping, AuthState::signedIn}));
    ASSERT_TRUE(session->user());
    EXPECT_EQ(session->user()->email, "anna@example.ru");
    // Bootstrap completes with usage already loaded, unlike login and verifyEmail, which leave it
    // to a later refresh.
    ASSERT_TRUE(session->usage());
    EXPECT_EQ(session->planName(), "FREE");
    EXPECT_EQ(session->userDisplayName(), QString("Анна"));
}

TEST_F(CloudSessionTest, LaunchWhileTheServiceIsUnreachableKeepsTheTokensForNextTime)
{
    // Replaces the session with one whose service address has no listener. The tokens still come
    // from the fake server object, which is never contacted here.
    useService(QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort())));
    storeSession();
    ASSERT_TRUE(awaitDone([&](auto done) { session->bootstrap(done); }));
    EXPECT_EQ(transitions, (QList<AuthState>{AuthState::bootstrapping, AuthState::signedOut}));
    // The user sees a plain signed-out state with no error, yet the tokens remain, so a later
    // launch can try them again.
    EXPECT_FALSE(session->user());
    EXPECT_FALSE(session->lastError());
    EXPECT_TRUE(tokens.isAuthenticated());
}

TEST_F(CloudSessionTest, LaunchWithRefusedTokensSignsOutAndForgetsThem)
{
    // The server issued neither token, so the access token is refused and the refresh token can't
    // replace it. That is a definite answer, unlike an unreachable service, and the stored secrets
    // are erased.
    tokens.saveSession("unknown-access", QString("unknown-refresh"));
    ASSERT_TRUE(awaitDone([&](auto done) { session->bootstrap(done); }));
    EXPECT_EQ(session->authState(), AuthState::signedOut);
    EXPECT_TRUE(secrets.items.isEmpty());
}

// --- registration and verification

TEST_F(CloudSessionTest, RegisterThenVerifyTheEmailCode)
{
    // The address goes in with blanks and capitals, and the pending one is compared with the
    // normalised form. Registration alone stores no tokens and leaves the state at unknown.
    ASSERT_TRUE(await<void>([&](auto done) { session->registerAccount(" New@Example.RU ", "pw-12345", done); }));
    EXPECT_EQ(session->pendingVerificationEmail(), QString("new@example.ru")) << "as the service wrote it";
    EXPECT_EQ(session->authState(), AuthState::unknown);
    EXPECT_TRUE(secrets.items.isEmpty());

    // A wrong code must keep the pending address, since the second attempt below passes only a
    // code and relies on the session for the email.
    const auto wrong = await<void>([&](auto done) { session->verifyEmail("000000", done); });
    ASSERT_FALSE(wrong);
    EXPECT_EQ(session->lastError(), QString("Неверный код"));
    EXPECT_EQ(session->pendingVerificationEmail(), QString("new@example.ru"));
    EXPECT_EQ(session->authState(), AuthState::unknown);

    ASSERT_TRUE(await<void>([&](auto done) { session->verifyEmail("123456", done); }));
    EXPECT_EQ(session->authState(), AuthState::signedIn);
    EXPECT_FALSE(session->pendingVerificationEmail());
    EXPECT_FALSE(session->lastError());
    EXPECT_EQ(session->user()->email, "new@example.ru");
    // This holds because no events are processed between the completion and this check, so the
    // follow-up answer can't have been applied.
    EXPECT_FALSE(session->usage()) << "filled by the follow-up refresh only";
    EXPECT_TRUE(tokens.isAuthenticated());

    ASSERT_TRUE(QTest::qWaitFor([&] { return session->usage().has_value(); }, 5000));
    // Exactly one profile request: verification itself doesn't load the profile that way, and the
    // follow-up isn't repeated.
    EXPECT_EQ(server.requestsTo("GET", "/me").size(), 1);
}

TEST_F(CloudSessionTest, FailedRegistrationSetsTheErrorAndKeepsThePendingAddress)
{
    // The last argument creates an account whose email isn't verified; its address still counts as
    // taken.
    server.addAccount("first@example.ru", "pw", false);
    ASSERT_TRUE(await<void>([&](auto done) { session->registerAccount("first2@example.ru", "pw", done); }));
    const auto taken = await<void>([&](auto done) { session->registerAccount("first@example.ru", "pw", done); });
    ASSERT_FALSE(taken);
    EXPECT_EQ(session->lastError(), QString("Этот email уже зарегистрирован"));
    EXPECT_EQ(session->pendingVerificationEmail(), QString("first2@example.ru"));
}

TEST_F(CloudSessionTest, CodeStepsWithoutAPendingAddressSendNothing)
{
    const auto verify = await<void>([&](auto done) { session->verifyEmail("123456", done); });
    const auto resend = await<void>([&](auto done) { session->resendVerificationCode(done); });
    // Both calls are refused locally in the same way: the caller gets a not-authenticated failure,
    // while lastError stays empty and no request is made.
    for (const auto* result : {&verify, &resend}) {
        ASSERT_FALSE(*result);
        EXPECT_TRUE(result->failure().isNotAuthenticated());
    }
    EXPECT_FALSE(session->lastError());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CloudSessionTest, ResendAndCancelThePendingVerification)
{
    server.addAccount("late@example.ru", "pw", false);
    QStringList codesSent;
    QObject::connect(&server, &FakeCloudServer::verificationCodeSent,
                     [&](const QString& email, const QString&) { codesSent.append(email); });
    // The refused login is what makes the address pending, which the resend needs because it takes
    // no email. The listener is already connected, so the single entry expected below also shows
    // that login alone sends no code.
    ASSERT_FALSE(await<void>([&](auto done) { session->login("late@example.ru", "pw", done); }));
    ASSERT_TRUE(await<void>([&](auto done) { session->resendVerificationCode(done); }));
    EXPECT_EQ(codesSent, QStringList{"late@example.ru"});
    session->cancelPendingVerification();
    EXPECT_FALSE(session->pendingVerificationEmail());
}

// --- sign-in and sign-out

TEST_F(CloudSessionTest, LoginSignsInAndTheFollowUpRefreshFillsUsage)
{
    ASSERT_TRUE(await<void>([&](auto done) { session->login("anna@example.ru", "correct horse", done); }));
    EXPECT_EQ(session->authState(), AuthState::signedIn);
    // The login answer brings the subscription but no usage. Until the follow-up refresh arrives,
    // the usage getters report zero instead of failing.
    EXPECT_TRUE(session->subscription());
    EXPECT_FALSE(session->usage());
    EXPECT_EQ(session->usedMinutes(), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->usage().has_value(); }, 5000));
    EXPECT_EQ(session->monthlyDictationCount(), 0);
}

TEST_F(CloudSessionTest, UnverifiedLoginLeavesTheAddressPending)
{
    server.addAccount("late@example.ru", "pw", false);
    // A wrong password is reported as such even for an unverified account, and it leaves a
    // lastError for the next attempt to clear.
    ASSERT_FALSE(await<void>([&](auto done) { session->login("late@example.ru", "wrong", done); }));
    EXPECT_EQ(session->lastError(), QString("Неверный email или пароль"));

    // Typed in capitals, the address still matches the account, and both the error and the pending
    // address carry the server's lower-case spelling.
    const auto result = await<void>([&](auto done) { session->login("LATE@example.ru", "pw", done); });
    ASSERT_FALSE(result);
    const auto* error = cloudError(result.failure());
    // The pointer is null when the failure is of another type, so the test must stop before
    // reading it.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CloudAPIError::Kind::needsVerification);
    EXPECT_EQ(error->email(), "late@example.ru");
    EXPECT_EQ(session->pendingVerificationEmail(), QString("late@example.ru"));
    EXPECT_FALSE(session->lastError()) << "cleared by the refusal for verification";
    EXPECT_EQ(session->authState(), AuthState::unknown);
}

TEST_F(CloudSessionTest, LogoutSignsOutButKeepsAPendingAddress)
{
    signInThroughBootstrap();
    // Registering another address while signed in sets it as pending without ending the current
    // session, so logout has both to deal with and must drop only the session.
    ASSERT_TRUE(await<void>([&](auto done) { session->registerAccount("other@example.ru", "pw", done); }));
    ASSERT_TRUE(awaitDone([&](auto done) { session->logout(done); }));
    EXPECT_EQ(session->authState(), AuthState::signedOut);
    EXPECT_FALSE(session->user());
    EXPECT_FALSE(session->usage());
    EXPECT_EQ(session->pendingVerificationEmail(), QString("other@example.ru"));
    EXPECT_TRUE(secrets.items.isEmpty());
    EXPECT_EQ(server.requestsTo("POST", "/auth/logout").size(), 1);
}

TEST_F(CloudSessionTest, MarkSignedOutForgetsEverythingWithoutARequest)
{
    signInThroughBootstrap();
    session->markSignedOut();
    EXPECT_EQ(session->authState(), AuthState::signedOut);
    EXPECT_FALSE(session->subscription());
    EXPECT_TRUE(secrets.items.isEmpty());
    // Gives a request that was only queued time to reach the server, so the empty log means none
    // was sent.
    QTest::qWait(20);
    EXPECT_TRUE(server.requests().isEmpty());
}

// --- profile refreshes

TEST_F(CloudSessionTest, RefreshOutsideSignedInSendsNothing)
{
    // Valid tokens are present, so it is the unknown state, not a lack of tokens, that stops the
    // refresh. The completion still runs.
    storeSession();
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CloudSessionTest, ExpiredSessionSignsOutButANetworkFailureKeepsTheProfile)
{
    signInThroughBootstrap();
    const auto profile = session->user();

    // A server error says nothing about whether the session is valid, so the state and the loaded
    // profile stay.
    server.scriptNext("GET", "/me", Response::error(500, "internal"));
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_EQ(session->authState(), AuthState::signedIn);
    EXPECT_EQ(session->user(), profile);

    // Both are needed for a real end of the session: the access token is refused, and the refresh
    // token can't obtain a new one.
    server.expireAccessTokens();
    server.revokeRefreshTokens();
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_EQ(session->authState(), AuthState::signedOut);
    EXPECT_FALSE(session->user());
    EXPECT_FALSE(session->lastError());
}

// A keyring that has not answered for the tokens (locked, busy with another write) knows
// nothing of a sign-out: the refresh fails quietly, nothing is sent, the user stays signed
// in, and the tokens serve the next refresh once the keyring answers again.
TEST_F(CloudSessionTest, AKeyringThatDoesNotAnswerNeverSignsOut)
{
    signInThroughBootstrap();
    const auto profile = session->user();

    secrets.refuseReads = true;
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_EQ(session->authState(), AuthState::signedIn);
    EXPECT_EQ(session->user(), profile);
    EXPECT_TRUE(server.requestsTo("GET", "/me").isEmpty()) << "a request went out without a token";
    EXPECT_TRUE(transitions.isEmpty());

    secrets.refuseReads = false;
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_EQ(session->authState(), AuthState::signedIn);
    // The log isn't cleared between the two refreshes, so a total of one belongs to the second
    // alone.
    EXPECT_EQ(server.requestsTo("GET", "/me").size(), 1);
}

TEST_F(CloudSessionTest, BecomingActiveReloadsTheProfile)
{
    signInThroughBootstrap();
    // The cast fails under a plain QCoreApplication, which lacks this signal. The signal is
    // emitted by hand, so the test needs no window or real focus change.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    emit app->applicationStateChanged(Qt::ApplicationInactive);
    QTest::qWait(20);
    EXPECT_TRUE(server.requests().isEmpty()) << "only becoming active counts";
    emit app->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitForProfileRequest());
}

TEST_F(CloudSessionTest, DisplayValuesFollowTheProfile)
{
    signInThroughBootstrap();
    // This answer carries used minutes but no allowance and no period end, so the 1500 minutes
    // expected below follow from the plan and the period end from monthStart.
    server.scriptNext("GET", "/me",
                      Response::json(200, R"({"user":{"id":"u","email":"e","name":"   "},)"
                                          R"("subscription":{"plan":"pro_plus","status":"ACTIVE"},)"
                                          R"("usage":{"audioMinutesUsed":12,"dictationsThisMonth":7,)"
                                          R"("monthStart":"2024-05-01T00:00:00Z"}})"));
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_EQ(session->planName(), "pro_plus");
    EXPECT_EQ(session->monthlyAudioMinutes(), 1500);
    EXPECT_DOUBLE_EQ(session->usedMinutes(), 12.0);
    EXPECT_EQ(session->monthlyDictationCount(), 7);
    EXPECT_EQ(session->periodEnd(), QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)) << "falls back to monthStart";
    EXPECT_FALSE(session->userDisplayName()) << "a name of blanks is no name";

    // Leaves out the subscription, the used minutes and monthStart. Each value must return to its
    // default, FREE with 10 minutes and 0 used, and not keep the 1500 and 12 of the previous
    // answer.
    server.scriptNext("GET", "/me",
                      Response::json(200, R"({"user":{"id":"u","email":"e"},"usage":{"dictationsThisMonth":1}})"));
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_FALSE(session->subscription()) << "absent from the answer clears it";
    EXPECT_EQ(session->planName(), "FREE");
    EXPECT_EQ(session->monthlyAudioMinutes(), 10);
    EXPECT_EQ(session->usedMinutes(), 0.0);
    EXPECT_FALSE(session->periodEnd());

    ASSERT_TRUE(awaitDone([&](auto done) { session->logout(done); }));
    EXPECT_EQ(session->planName(), "FREE");
    EXPECT_EQ(session->monthlyDictationCount(), 0);
    EXPECT_FALSE(session->periodEnd());
    EXPECT_FALSE(session->userDisplayName());
}

TEST_F(CloudSessionTest, ChangesAreAnnouncedOncePerChange)
{
    // The spies are attached before the launch so that they see its changes; clearing transitions
    // in the helper doesn't reset them.
    QSignalSpy state(session.get(), &CloudSession::stateChanged);
    QSignalSpy users(session.get(), &CloudSession::userChanged);
    signInThroughBootstrap();
    EXPECT_EQ(users.count(), 1);
    // Compared with the count so far, because the launch announces several state changes and their
    // number isn't what is tested.
    const int before = state.count();
    ASSERT_TRUE(awaitDone([&](auto done) { session->refreshProfile(done); }));
    EXPECT_EQ(state.count(), before) << "the same profile again changes nothing";
}

} // namespace
