#pragma once

#include "platform/BundleInfo.h"

#include <QUrl>

class Clipboard;
class GitHubMetadataCache;
class LoginItemService;
class Permissions;
class Scheduler;
class SettingsLinks;
class SystemAudioStatus;
class UpdateManager;
class UserDefaults;
class WindowContextReader;
struct Platform;

// What the settings window's pages need besides the central state: the platform
// services they read directly and the application's information list. The pointers are
// not owned; a missing one is treated as a service that knows nothing (no stored value,
// no login item, not muted, nothing copied).
struct SettingsWindowEnvironment {
    UserDefaults* defaults = nullptr;       // "show_menu_bar_icon", "use_compact_overlay"
    LoginItemService* loginItems = nullptr; // the approval warning
    Permissions* permissions = nullptr;     // the microphone authorisation, read without a prompt
    SystemAudioStatus* audioStatus = nullptr;
    Clipboard* clipboard = nullptr;
    Scheduler* scheduler = nullptr;   // none: Qt's timers
    SettingsLinks* links = nullptr;   // none: the desktop's browser and settings
    UpdateManager* updates = nullptr; // none: the process-wide updater
    // The repository's public metadata; none: the process-wide cache the first-run window shares.
    GitHubMetadataCache* githubCache = nullptr;
    QUrl repositoryOwnerAvatar; // none: the owner's avatar on the service's avatar host
    // The frontmost window for the context prompt's test; none: nothing is known.
    WindowContextReader* windowContext = nullptr;
    BundleInfo bundle = BundleInfo::main();

    static SettingsWindowEnvironment fromPlatform(const Platform& platform);

    Scheduler& effectiveScheduler() const;
    SettingsLinks& effectiveLinks() const;
    UpdateManager& effectiveUpdates() const;
    GitHubMetadataCache& effectiveGitHubCache() const;
};
