// The ready application left alone: signed in, set up, its main window closed, so it
// lives in the tray. Nothing should wake it then but checks hours apart. The timers are
// read from the event dispatcher, not measured.
#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "app/ZerbKorvelApp.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "onboarding/GitHubMetadataCache.h"
#include "settings/TokenStore.h"
#include "support/ActiveTimers.h"
#include "support/AppStateFixture.h"
#include "support/FakeCloudServer.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The limit is exclusive: a repeating timer of exactly 3600000 ms passes as hourly, while one of
// 3599999 ms counts as a waker.
constexpr int anHourMs = 3600 * 1000;

struct Case {
    const char* name;
    // Copied into the fake permissions before the AppState is made, so the state never sees
    // another answer.
    bool permissionAnswersCanChange;
    QStringList expectedWakers; // owners of repeating timers under an hour apart
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class AppIdleTimers : public ::testing::TestWithParam<Case> {};

// Both cases run the same start and close, and differ only in whether the permission answers can
// change. A new repeating timer in the delegate, state, tray or update manager fails this test
// unless its interval is an hour or more.
TEST_P(AppIdleTimers, OnlyThePermissionPollOfAPlatformWhoseAnswersChangeWakesTheIdleApp)
{
    const Case& c = GetParam();
    AppStateFixture fixture;
    fixture.permissions.answersCanChange = c.permissionAnswersCanChange;
    FakeCloudServer server;
    ASSERT_TRUE(server.listen());
    server.addAccount(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
    const auto [access, refresh] = server.issueSession(QStringLiteral("a@b.ru"));
    // The session and the setup flag are stored before CloudSession and AppDelegate exist, so the
    // start finds a user who is signed in and set up. With either one absent the main window
    // expected below might not be what opens.
    TokenStore(fixture.secrets).saveSession(access, refresh, QStringLiteral("user-1"), QStringLiteral("a@b.ru"));
    fixture.defaults.defaults->setBool("hasCompletedSetup", true);

    GitHubMetadataCache::Config github;
    // A loopback address keeps the metadata cache away from the public service, so the result does
    // not depend on the network.
    github.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
    github.owner = QStringLiteral("o");
    github.name = QStringLiteral("n");
    GitHubMetadataCache metadata(github);
    CloudAPI::Config config;
    config.baseURL = server.baseURL();
    CloudAPI api(TokenStore(fixture.secrets), config);
    CloudSession session(api);
    AppDelegate delegate(fixture.makeState(), session, fixture.permissions, *fixture.defaults.defaults, nullptr,
                         &metadata);
    ZerbKorvelApp tray(delegate, *fixture.defaults.defaults, fixture.clipboard);
    QSignalSpy routed(&delegate, &AppDelegate::routed);
    delegate.applicationDidFinishLaunching();
    // Routing may finish inside applicationDidFinishLaunching. The count is checked first because
    // wait() looks for a further emission and would then run into its 3000 ms limit.
    ASSERT_TRUE(routed.count() > 0 || routed.wait(3000)) << "routing never finished";
    ASSERT_NE(delegate.mainWindow(), nullptr) << "the signed-in start opens the main window";
    // With the window open the poll runs in both cases. Without this check, the empty list
    // expected for FixedAnswers could merely mean that polling never began.
    ASSERT_TRUE(delegate.appState().permissionRequests().isAccessibilityPolling());
    delegate.mainWindow()->close();
    // Work posted by the close has to run before the timers are read, or those of a window on its
    // way out could be counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(delegate.mainWindow(), nullptr);

    QStringList wakers;
    for (const ActiveTimer& timer : activeTimers({&delegate, &delegate.appState(), &tray, &UpdateManager::shared()}))
        if (timer.repeating && timer.intervalMs < anHourMs)
            wakers << timer.owner + QStringLiteral(" every ") + QString::number(timer.intervalMs) +
                          QStringLiteral(" ms");
    // Joining makes order and duplicates count, and gives an empty string when nothing wakes the
    // app. The owner text is compared literally, including the two spaces in "QTimer  in
    // AppState".
    EXPECT_EQ(wakers.join(QStringLiteral("; ")).toStdString(),
              c.expectedWakers.join(QStringLiteral("; ")).toStdString());
    EXPECT_TRUE(delegate.appState().permissionRequests().hasAccessibility())
        << "the flags are read also without a poll";
    EXPECT_TRUE(delegate.appState().permissionRequests().hasScreenRecordingPermission());
}

INSTANTIATE_TEST_SUITE_P(App, AppIdleTimers,
                         ::testing::Values(Case{"FixedAnswers", false, {}},
                                           Case{"ChangingAnswers", true, {"QTimer  in AppState every 2000 ms"}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
