#pragma once

#include "app/AppState.h"
#include "platform/Platform.h"
#include "platform/PromptGate.h"
#include "platform/SessionSeams.h"
#include "support/FakeAudioInputDevices.h"
#include "support/FakeClipboard.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeLoginItemService.h"
#include "support/FakePermissions.h"
#include "support/FakeScheduler.h"
#include "support/FakeSecretStore.h"
#include "support/FakeSyntheticKeyboard.h"
#include "support/FakeSystemSounds.h"
#include "support/FakeUserDefaultsStorage.h"
#include "support/TestEnvironment.h"

#include <memory>

// The central state object over fakes, with its files in a fresh temporary home.
// Declare the fixture before anything that holds the state, so the fakes outlive it.
struct AppStateFixture {
    ScopedXdgHome home;
    FakeDefaults defaults;
    FakeSecretStore secrets;
    FakeLoginItemService loginItems;
    FakePermissions permissions;
    FakeAudioInputDevices audioInputs;
    FakeKeyEventSource keyEvents;
    FakeClipboard clipboard;
    FakeClipboard primarySelection;
    FakeSyntheticKeyboard keyboard;
    FakeSystemSounds sounds;
    FakeScheduler scheduler;
    SessionSeams seams; // all unset: the state does its own steps
    QString desktopShortcutProgram; // set: a Wayland session
    DesktopShortcutSource* desktopShortcuts = nullptr; // set: the desktop delivers the shortcuts
    // Closed by the session from a release until its paste.
    PromptGate promptGate;

    Platform platform()
    {
        Platform p;
        p.defaults = defaults.defaults.get();
        p.secrets = &secrets;
        p.loginItems = &loginItems;
        p.permissions = &permissions;
        p.audioInputs = &audioInputs;
        p.keyEvents = &keyEvents;
        p.clipboard = &clipboard;
        p.primarySelection = &primarySelection;
        p.keyboard = &keyboard;
        p.sounds = &sounds;
        p.scheduler = &scheduler;
        p.sessionSeams = &seams;
        p.desktopShortcutProgram = desktopShortcutProgram;
        p.desktopShortcuts = desktopShortcuts;
        p.promptGate = &promptGate;
        return p;
    }

    std::unique_ptr<AppState> makeState() { return std::make_unique<AppState>(platform()); }
};
