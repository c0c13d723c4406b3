/*
 * Builds the surroundings a settings window needs, so that a test can open one without a network
 * service or system dialogs. The fixture extends the application state harness with recording
 * links, scripted alerts and a loopback server, then hands them to the window as one environment.
 * A test first makes the state with the inherited harness, then calls environment() and builds the
 * window from both. The free functions run the event loop, look up widgets by object name and give
 * a window the focus. The window borrows pointers into the fixture, so the fixture has to outlive
 * it.
 */
#pragma once

#include "onboarding/GitHubMetadataCache.h"
#include "settingswindow/RepositoryCard.h"
#include "settingswindow/SettingsLinks.h"
#include "settingswindow/SettingsWindowEnvironment.h"
#include "support/AppStateHarness.h"
#include "support/FakeGitHubServer.h"
#include "support/FakeSystemAudioStatus.h"
#include "updates/ScriptedUpdateAlerts.h"
#include "updates/UpdateManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Records what the window asked to open.
class RecordingLinks final : public SettingsLinks {
public:
    // Reports success without opening anything, so the caller takes its normal path while the test
    // reads the recorded addresses in call order.
    bool openWebPage(const QUrl& url) override
    {
        webPages.append(url);
        return true;
    }
    bool openLoginItemsSettings() override
    {
        ++loginItemsOpened;
        return true;
    }
    QList<QUrl> webPages;
    int loginItemsOpened = 0;
};

// The central state over fakes plus what the settings window reads besides it.
struct SettingsWindowFixture : AppStateHarness {
    FakeSystemAudioStatus audioStatus;
    RecordingLinks links;
    ScriptedUpdateAlerts alerts;
    // Members are built in the order they are declared and after the base class, so the scheduler
    // and the alerts exist before this manager receives pointers to them. Keep alerts above it.
    UpdateManager updates{UpdateManager::Environment{defaults.defaults.get(), &scheduler, &alerts}};
    BundleInfo bundle{QVariantMap{{QStringLiteral("CFBundleDisplayName"), QStringLiteral("ЗербКорвел")},
                                  {QStringLiteral("CFBundleName"), QStringLiteral("ZerbKorvel")},
                                  {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.2")},
                                  {QStringLiteral("CFBundleVersion"), QStringLiteral("57")}}};

    // The repository's metadata and avatars come from a loopback stand-in for the service.
    FakeGitHubServer github{QStringLiteral("zerbkorvel"), QStringLiteral("zerbkorvel")};
    // Filled in the constructor body, because its configuration needs the base URL of a server
    // that is already listening.
    std::unique_ptr<GitHubMetadataCache> githubCache;

    explicit SettingsWindowFixture(QVariantMap storedDefaults = {}) : AppStateHarness(std::move(storedDefaults))
    {
        // ASSERT macros return from the function and do not compile in a constructor, so a failed
        // listen is recorded and construction goes on.
        if (!github.listen())
            ADD_FAILURE() << "the fake code-hosting server cannot listen";
        github.setServesAvatars(true);
        GitHubMetadataCache::Config config;
        config.apiBase = github.baseURL();
        config.owner = github.owner();
        config.name = github.name();
        config.transferTimeoutMs = 5000;
        githubCache = std::make_unique<GitHubMetadataCache>(config);
    }

    // Gathers borrowed pointers, apart from the bundle and the avatar address, which are assigned
    // as they stand now. A test that replaces the bundle has to do so before this call.
    SettingsWindowEnvironment environment()
    {
        SettingsWindowEnvironment environment;
        environment.defaults = defaults.defaults.get();
        environment.loginItems = &loginItems;
        environment.permissions = &permissions;
        environment.audioStatus = &audioStatus;
        environment.clipboard = &clipboard;
        environment.scheduler = &scheduler;
        environment.links = &links;
        environment.updates = &updates;
        environment.githubCache = githubCache.get();
        environment.repositoryOwnerAvatar = github.ownerAvatarURL();
        environment.bundle = bundle;
        return environment;
    }
};

// Lets queued redraws run.
inline void settle()
{
    // Handling one event can post another, such as a layout request followed by a repaint, so a
    // single pass may leave work queued. Three passes keep the wait bounded.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Searches the whole tree below the parent, not just its direct children, and requires both the
// name and the type to match.
template <typename T = QWidget> T* child(const QObject* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    // A function that returns a value cannot use ASSERT, so the missing name is recorded as a
    // failure and null goes back to the caller.
    if (!found)
        ADD_FAILURE() << "no child named " << name.toStdString();
    return found;
}

// Shown on screen (offscreen) and active, so fields can take the keyboard focus.
inline void showActive(QWidget& window)
{
    window.resize(820, 900);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}
