/*
 * Builds a SetupView over local fakes, so that a test runs a CloudSession, a CloudAPI and a
 * GitHubMetadataCache against servers it controls. SetUp starts both servers, reads their
 * addresses into the configurations and then makes the app state; makeView passes pointers to
 * these parts on to the view. A test usually sets permissions or preferences first, then calls
 * makeView and jumps between steps through SetupViewTestAccess. TearDown destroys the view before
 * the objects it was given.
 */
#pragma once

#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "onboarding/GitHubMetadataCache.h"
#include "onboarding/SetupLiveTest.h"
#include "onboarding/SetupView.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"
#include "support/FakeCloudServer.h"
#include "support/FakeGitHubServer.h"
#include "support/FakeSecretStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

// Reaches the flow's state from tests, for the set-ups a user would need many steps for.
class SetupViewTestAccess {
public:
    static SetupView::State& state(SetupView& view) { return view.m_state; }
    // Enters a step without performing what leads up to it. Redraws may still be queued
    // afterwards, so run settle() before looking at the widgets.
    static void setStep(SetupView& view, SetupView::SetupStep step) { view.setCurrentStep(step); }
    static QWidget* stepWidget(SetupView& view) { return view.m_stepWidget; }
    // Rebuilds the live test over other recorders or another transcription service.
    static void setLiveTestDependencies(SetupView& view, SetupLiveTest::Dependencies dependencies)
    {
        // The callback holds the view by reference, which works because the view owns the live
        // test.
        view.m_liveTest = std::make_unique<SetupLiveTest>(view.m_appState, view.m_state, *view.m_testHotkeyHarness,
                                                          std::move(dependencies), [&view] { view.scheduleRefresh(); });
    }
};

// A first-run view over fake platform services, a fake cloud service with one verified
// account and a fake code-hosting API.
class SetupViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both servers must listen before their base URLs are read below.
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(github.listen());
        server.addAccount(QStringLiteral("anna@example.ru"), QStringLiteral("correct horse"));
        CloudAPI::Config config;
        config.baseURL = server.baseURL();
        api = std::make_unique<CloudAPI>(TokenStore(cloudSecrets), config);
        session = std::make_unique<CloudSession>(*api);
        GitHubMetadataCache::Config cacheConfig;
        cacheConfig.apiBase = github.baseURL();
        cacheConfig.owner = github.owner();
        cacheConfig.name = github.name();
        cache = std::make_unique<GitHubMetadataCache>(cacheConfig);
        harness.make();
    }

    void TearDown() override
    {
        // The view goes first because it was given a raw pointer to the session; the session in
        // turn goes before the api it refers to.
        view.reset();
        session.reset();
    }

    AppState& appState() { return *harness.state; }

    SetupView& makeView(bool show = true)
    {
        SetupView::Services services;
        services.cloudSession = session.get();
        services.permissions = &harness.permissions;
        services.defaults = harness.defaults.defaults.get();
        services.scheduler = &harness.scheduler;
        services.githubCache = cache.get();
        // On a second call the new view is built while the old one still exists; call view.reset()
        // first where the two must not overlap.
        view = std::make_unique<SetupView>([this] { ++completions; }, appState(), services);
        view->resize(580, 860);
        if (show)
            view->show();
        return *view;
    }

    void signIn()
    {
        bool done = false;
        session->login(QStringLiteral("anna@example.ru"), QStringLiteral("correct horse"),
                       [&done](CloudResult<void>) { done = true; });
        ASSERT_TRUE(waitFor([&done] { return done; }));
        ASSERT_EQ(session->authState(), CloudSession::AuthState::signedIn);
        settle();
    }

    // Lets queued redraws run.
    static void settle() { spinFor(5); }

    SetupView::State& state() { return SetupViewTestAccess::state(*view); }
    SetupView::SetupStep step() const { return view->state().currentStep; }

    // Returns null when no descendant of that type has the name, so assert the result before using
    // it.
    template <typename W = QWidget> W* child(const QString& name) const { return view->findChild<W*>(name); }
    QAbstractButton* primary() const { return child<QAbstractButton>(QStringLiteral("primaryButton")); }

    // Members are destroyed in reverse order, so the harness outlives the servers, the session and
    // the view.
    AppStateHarness harness;
    FakeCloudServer server;
    FakeGitHubServer github{QStringLiteral("acme"), QStringLiteral("dictation")};
    FakeSecretStore cloudSecrets;
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<GitHubMetadataCache> cache;
    std::unique_ptr<SetupView> view;
    // Counts completions across all views of one test; makeView does not reset it.
    int completions = 0;
};
