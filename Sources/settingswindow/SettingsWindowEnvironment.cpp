/*
 * Collects the platform's services for the settings pages and resolves the optional ones. The
 * effective accessors test their pointer on each call, so a service set later is picked up, and
 * fall back to a process-wide instance when it is null.
 */
#include "settingswindow/SettingsWindowEnvironment.h"

#include "onboarding/GitHubMetadataCache.h"
#include "platform/Platform.h"
#include "platform/TimerScheduler.h"
#include "settingswindow/SettingsLinks.h"
#include "updates/UpdateManager.h"

SettingsWindowEnvironment SettingsWindowEnvironment::fromPlatform(const Platform& platform)
{
    // Links, updates and the metadata cache are not taken from the platform; they stay null, so
    // their accessors return the shared instances. The bundle keeps its default.
    SettingsWindowEnvironment environment;
    environment.defaults = platform.defaults;
    environment.loginItems = platform.loginItems;
    environment.permissions = platform.permissions;
    environment.audioStatus = platform.audioStatus;
    environment.clipboard = platform.clipboard;
    environment.scheduler = platform.scheduler;
    environment.windowContext = platform.windowContext;
    return environment;
}

Scheduler& SettingsWindowEnvironment::effectiveScheduler() const
{
    return scheduler ? *scheduler : static_cast<Scheduler&>(TimerScheduler::shared());
}

SettingsLinks& SettingsWindowEnvironment::effectiveLinks() const
{
    return links ? *links : static_cast<SettingsLinks&>(DesktopSettingsLinks::shared());
}

UpdateManager& SettingsWindowEnvironment::effectiveUpdates() const
{
    return updates ? *updates : UpdateManager::shared();
}

GitHubMetadataCache& SettingsWindowEnvironment::effectiveGitHubCache() const
{
    return githubCache ? *githubCache : GitHubMetadataCache::shared();
}
