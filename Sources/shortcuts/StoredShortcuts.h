#pragma once

#include "shortcuts/ShortcutBinding.h"

#include <QString>

#include <optional>

class UserDefaults;

// What the loaders found under a key.
struct StoredShortcutLoadResult {
    std::optional<ShortcutBinding> binding; // decoded and normalised; none when nothing usable
    bool hadStoredValue = false;            // a data value was present, decodable or not
    bool didNormalize = false;              // normalising changed the decoded binding
};
struct StoredShortcutConfiguration {
    ShortcutBinding hold;
    ShortcutBinding toggle;
    bool didUpdateHoldStoredValue = false;
    bool didUpdateToggleStoredValue = false;
};
struct StoredOptionalShortcut {
    std::optional<ShortcutBinding> binding;
    bool didUpdateStoredValue = false;
};
// All that loading found, kept for the write-back of repaired records near the end of
// AppState's construction.
struct LoadedShortcutRecords {
    StoredShortcutConfiguration shortcuts;
    StoredOptionalShortcut savedHold;
    StoredOptionalShortcut savedToggle;
};

// The stored dictation shortcuts and the remembered custom shortcuts: their keys, how they
// load and how they are written. Main thread (the store is).
namespace StoredShortcuts {

QString holdShortcutStorageKey();
QString toggleShortcutStorageKey();
QString savedHoldCustomShortcutStorageKey();
QString savedToggleCustomShortcutStorageKey();

StoredShortcutLoadResult loadShortcut(const UserDefaults& defaults, const QString& key);
// A missing binding becomes what the preset choice of earlier versions gives.
StoredShortcutConfiguration loadShortcutConfiguration(const UserDefaults& defaults, const QString& holdKey,
                                                      const QString& toggleKey);
StoredOptionalShortcut loadSavedCustomShortcut(const UserDefaults& defaults, const QString& key,
                                               const std::optional<ShortcutBinding>& fallback);
// Stores the binding in its normalised form; a remembered binding of none removes the key.
void persistShortcut(UserDefaults& defaults, const ShortcutBinding& binding, const QString& key);
void persistOptionalShortcut(UserDefaults& defaults, const std::optional<ShortcutBinding>& binding, const QString& key);

} // namespace StoredShortcuts
