// Sign-out against the fake cloud: whatever the service does (answers, fails, refuses the
// connection, never answers), the tokens are cleared, the session ends signed out and the
// first-run window is asked for, the stalled request within the ten-second limit.
#include "settingssheet/AccountSignOut.h"
#include "../cloud/CloudTestSupport.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "settingssheet/AccountSection.h"
#include "settingssheet/SignOutButton.h"
#include "support/EventLoopWait.h"
#include "support/FakeCloudServer.h"
#include "support/FakeScheduler.h"
#include "support/FakeSecretStore.h"
#include "support/Heartbeat.h"
#include "ui/ActivitySpinner.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Response = FakeCloudServer::Response;
using AuthState = CloudSession::AuthState;

// How the service treats the sign-out request: the fake's own reply, a scripted 500, a closed port
// that no request gets through, or a request left open without a reply.
enum class Service { answers, fails, refused, stalls };

// A session with stored tokens and a sign-out ready to start on it. Members are destroyed in
// reverse order, so signOut goes before the session, the session before the api, and all three
// before the server, secrets and scheduler declared above them.
struct SignOutFixture {
    FakeCloudServer server;
    FakeSecretStore secrets;
    // A second store over the same secrets as the one handed to the api. It shows what the secrets
    // really hold, not what the api's store remembers about a sign-out.
    TokenStore tokens{secrets};
    FakeScheduler scheduler;
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AccountSignOut> signOut;
    // Counts how often the sign-out asked for the first-run window.
    int setupShown = 0;
    QList<bool> running;

    explicit SignOutFixture(Service service)
    {
        EXPECT_TRUE(server.listen());
        server.addAccount("anna@example.ru", "correct horse").name = QStringLiteral("Анна");
        CloudAPI::Config config;
        config.baseURL = service == Service::refused
                             ? QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(CloudTestSupport::closedPort()))
                             : server.baseURL();
        api = std::make_unique<CloudAPI>(TokenStore(secrets), config);
        session = std::make_unique<CloudSession>(*api);
        const auto [access, refresh] = server.issueSession("anna@example.ru");
        // The tokens must be stored before bootstrap() runs, because it signs in from them.
        tokens.saveSession(access, refresh, QString("user-1"), QString("anna@example.ru"));
        // With the port closed there is nobody to confirm the tokens, so bootstrap is left out and
        // the sign-out starts from the stored tokens alone.
        if (service != Service::refused) {
            bool done = false;
            session->bootstrap([&done] { done = true; });
            EXPECT_TRUE(waitFor([&] { return done; }));
            EXPECT_EQ(session->authState(), AuthState::signedIn);
        }
        if (service == Service::fails)
            server.scriptNext("POST", "/auth/logout", Response::error(500, "INTERNAL"));
        if (service == Service::stalls)
            server.scriptNext("POST", "/auth/logout", Response::stall());
        // This callback and the connection below capture this, so the fixture has to stay at the
        // address where it was built.
        signOut = std::make_unique<AccountSignOut>(*session, scheduler, [this] { ++setupShown; });
        QObject::connect(signOut.get(), &AccountSignOut::runningChanged, [this](bool r) { running << r; });
    }

    bool tokensCleared() const { return !tokens.refreshToken() && !tokens.accessToken(); }
};

class AccountSignOutTest : public ::testing::TestWithParam<Service> {};

TEST_P(AccountSignOutTest, EndsSignedOutWithTheTokensClearedAndShowsTheFirstRunWindow)
{
    SignOutFixture f(GetParam());
    ASSERT_TRUE(f.signOut->start());
    EXPECT_TRUE(f.signOut->isRunning());
    // The refused call must leave no trace: further down there is still one logout request, one
    // first-run window and one true/false pair in running.
    EXPECT_FALSE(f.signOut->start()) << "a second sign-out while one runs";

    if (GetParam() == Service::stalls) {
        // The request has to be at the server before virtual time moves, so that the limit cuts
        // off a request that is really waiting.
        ASSERT_TRUE(waitFor([&] { return !f.server.requestsTo("POST", "/auth/logout").isEmpty(); }));
        spinFor(100);
        // Real waiting does not move the scheduler; only advance() does. 9900 ms leaves the
        // sign-out running with its tokens in place, and the 100 ms below complete the 10000 ms
        // limit.
        f.scheduler.advance(9900);
        spinFor(50);
        EXPECT_TRUE(f.signOut->isRunning()) << "gave up before the limit";
        EXPECT_FALSE(f.tokensCleared());
        f.scheduler.advance(100);
    }
    ASSERT_TRUE(waitFor([&] { return !f.signOut->isRunning(); }, 8000));
    EXPECT_TRUE(f.tokensCleared());
    EXPECT_EQ(f.session->authState(), AuthState::signedOut);
    EXPECT_FALSE(f.session->user());
    EXPECT_EQ(f.setupShown, 1);
    EXPECT_EQ(f.running, (QList<bool>{true, false}));
    if (GetParam() != Service::refused) {
        EXPECT_EQ(f.server.requestsTo("POST", "/auth/logout").size(), 1);
    }
    // One delay is requested per sign-out, whatever the service does: the limit is set even when
    // the reply or the connection error comes long before it.
    EXPECT_EQ(f.scheduler.requestedDelaysMs(), QList<qint64>{10000});
}

INSTANTIATE_TEST_SUITE_P(Service, AccountSignOutTest,
                         ::testing::Values(Service::answers, Service::fails, Service::refused, Service::stalls),
                         [](const auto& info) {
                             // These strings become part of the test names, which googletest
                             // restricts to letters, digits and underscores and requires to be
                             // unique.
                             switch (info.param) {
                             case Service::answers:
                                 return "Answers200";
                             case Service::fails:
                                 return "Answers500";
                             case Service::refused:
                                 return "ConnectionRefused";
                             case Service::stalls:
                                 return "StallsBeyondTheLimit";
                             }
                             return "";
                         });

TEST(AccountSignOut, ARequestAbortedAtTheLimitCannotClearALaterSession)
{
    SignOutFixture f(Service::answers);
    // The service answers, but only well after the (virtual) limit has passed.
    Response late = Response::json(200, "{}");
    late.delayMs = 1500;
    f.server.scriptNext("POST", "/auth/logout", late);
    ASSERT_TRUE(f.signOut->start());
    ASSERT_TRUE(waitFor([&] { return !f.server.requestsTo("POST", "/auth/logout").isEmpty(); }));
    f.scheduler.advance(10000);
    // The reply is due 1500 ms after the request in real time, while the limit passes at once in
    // virtual time. Ending within 700 real ms therefore shows that the limit ended the sign-out,
    // not the reply.
    ASSERT_TRUE(waitFor([&] { return !f.signOut->isRunning(); }, 700)) << "the request was not aborted at the limit";
    EXPECT_TRUE(f.tokensCleared());
    // The user signs in again at once; nothing of the old request may reach this session.
    const auto [access, refresh] = f.server.issueSession("anna@example.ru");
    // Goes into the same secrets the old sign-out cleared. A late second clear would remove these
    // tokens, and the refreshToken comparison below would notice.
    f.tokens.saveSession(access, refresh, QString("user-1"), QString("anna@example.ru"));
    spinFor(1200);
    EXPECT_EQ(f.tokens.refreshToken(), refresh);
    EXPECT_EQ(f.setupShown, 1);
}

// The keyring refuses to remove the sign-in: the session ends all the same, the user is
// told, and the tokens the keyring kept no longer count as a session.
TEST(AccountSignOut, AKeyringThatKeepsTheTokensStillSignsOutAndSaysSo)
{
    SignOutFixture f(Service::answers);
    // Set only after the fixture has saved its tokens, since saving is a change too and would be
    // refused. Reads still work, which is why the kept tokens stay visible to the fixture's own
    // store.
    f.secrets.refuseChanges = true;
    ASSERT_TRUE(f.signOut->start());
    ASSERT_TRUE(waitFor([&] { return !f.signOut->isRunning(); }));
    EXPECT_EQ(f.session->authState(), AuthState::signedOut);
    EXPECT_EQ(f.setupShown, 1);
    ASSERT_TRUE(f.session->lastError());
    EXPECT_EQ(*f.session->lastError(), QStringLiteral("Ты вышел из аккаунта, но связка ключей не дала удалить данные "
                                                      "входа: refused. ЗербКорвел их больше не использует."));
    EXPECT_FALSE(f.tokensCleared()) << "(the fixture's check reads the keyring itself)";
    // The api's store was the one asked to clear, and it keeps to that although both tokens can
    // still be read from the secrets.
    EXPECT_FALSE(f.api->tokens().isAuthenticated());

    // The next launch does not sign the user back in with them.
    CloudSession nextLaunch(*f.api);
    bool done = false;
    nextLaunch.bootstrap([&done] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // nextLaunch runs on the same api, so it meets the token store that already counts the
    // sign-out. A signed-in result would mean that bootstrap had gone by the items left in the
    // secrets.
    EXPECT_EQ(nextLaunch.authState(), AuthState::signedOut);
    EXPECT_TRUE(f.server.requestsTo("GET", "/me").size() == 1) << "only the fixture's own sign-in asked";
}

// A keyring stuck on its unlock prompt: the main loop keeps answering while the
// sign-out waits for the removals, which end it once they are done.
TEST(AccountSignOut, AStalledKeyringDoesNotFreezeTheSignOut)
{
    SignOutFixture f(Service::answers);
    f.secrets.stallChanges = true;
    Heartbeat heartbeat;
    ASSERT_TRUE(f.signOut->start());
    // One removal for each stored item: two tokens, the user id and the address. All four are
    // pending before any has finished, so they are issued together and not one after another.
    ASSERT_TRUE(waitFor([&] { return f.secrets.stalledCount() == 4; }));
    // The loop answers a few times while the keyring holds on.
    ASSERT_TRUE(waitFor([&] { return heartbeat.ticks() >= 5; }, 10000)) << heartbeat.describe();
    EXPECT_GE(heartbeat.ticks(), heartbeat.expectedAtLeast()) << heartbeat.describe();
    EXPECT_TRUE(f.signOut->isRunning());
    EXPECT_FALSE(f.api->tokens().isAuthenticated()) << "the asked-for sign-out already counts";

    f.secrets.completeStalled();
    ASSERT_TRUE(waitFor([&] { return !f.signOut->isRunning(); }));
    EXPECT_TRUE(f.tokensCleared());
    EXPECT_EQ(f.session->authState(), AuthState::signedOut);
    // The removals succeeded in the end, so the delay alone is not reported. Compare the refusing
    // keyring above, where lastError is set.
    EXPECT_FALSE(f.session->lastError());
    EXPECT_EQ(f.setupShown, 1);
}

// The section only borrows the session and the sign-out, which belong to the fixture. Destroying
// it takes the button and spinner away but must not stop the request or its follow-up.
TEST(AccountSignOut, TheSectionShowsProgressAndTheSignOutOutlivesIt)
{
    SignOutFixture f(Service::stalls);
    auto section = std::make_unique<AccountSection>(f.session.get(), f.signOut.get(), nullptr);
    section->show();
    auto* button = section->findChild<SignOutButton*>("signOutButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(section->findChild<QLabel*>("accountName")->text(), QStringLiteral("Анна"));
    EXPECT_EQ(section->findChild<QLabel*>("accountEmail")->text(), "anna@example.ru");
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked straight after the click with no wait between, so the busy look has to be in place
    // before the service has answered.
    EXPECT_TRUE(button->isBusy());
    EXPECT_EQ(button->text(), QStringLiteral("Выходим…"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_DOUBLE_EQ(button->drawnOpacity(), 1.0) << "not dimmed while signing out";
    ASSERT_TRUE(button->spinner());
    EXPECT_TRUE(button->spinner()->isVisibleTo(button));
    EXPECT_TRUE(button->spinner()->isSpinning()) << "the spinner before \"Выходим…\" turns";
    EXPECT_TRUE(button->rect().contains(button->spinner()->geometry()));

    // The sheet closes (the section goes) while the request still waits.
    section.reset();
    ASSERT_TRUE(waitFor([&] { return !f.server.requestsTo("POST", "/auth/logout").isEmpty(); }));
    // The request is stalled, so only reaching the limit can end it. By now the section is gone,
    // and setupShown is what tells that the sign-out ran to its end.
    f.scheduler.advance(10000);
    ASSERT_TRUE(waitFor([&] { return f.setupShown == 1; }));
    EXPECT_TRUE(f.tokensCleared());
}

TEST(AccountSignOut, AfterSignOutASectionStillOnScreenShowsThePlaceholders)
{
    SignOutFixture f(Service::answers);
    AccountSection section(f.session.get(), f.signOut.get(), nullptr);
    auto* button = section.findChild<SignOutButton*>("signOutButton");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return f.setupShown == 1; }));
    // With no user left, the labels fall back to fixed texts and the free plan's zero usage
    // instead of keeping the name and address of the account that signed out.
    EXPECT_EQ(section.findChild<QLabel*>("accountName")->text(), QStringLiteral("не указано"));
    EXPECT_EQ(section.findChild<QLabel*>("accountEmail")->text(), QStringLiteral("—"));
    EXPECT_EQ(section.findChild<QLabel*>("accountPlan")->text(), QStringLiteral("Free · 10 минут в месяц"));
    EXPECT_EQ(section.findChild<QLabel*>("accountUsage")->text(), QStringLiteral("0.0 из 10 минут"));
    EXPECT_EQ(button->text(), QStringLiteral("Выйти"));
    EXPECT_FALSE(button->isEnabled());
    // The button is disabled both while signing out and afterwards, and opacity tells the two
    // apart: 1.0 while busy, 0.4 once there is nobody to sign out.
    EXPECT_DOUBLE_EQ(button->drawnOpacity(), 0.4);
}

} // namespace
