/*
 * Turns stored data into shortcut bindings and back, normalising in both directions.
 * loadShortcut() reports what a key held, and the two loaders built on it fill gaps and flag the
 * records that should be rewritten. Loading takes the store as const and writes nothing; the
 * caller acts on the flags later through the persist functions.
 */
#include "shortcuts/StoredShortcuts.h"

#include "platform/UserDefaults.h"
#include "settings/PreferenceTable.h"

namespace StoredShortcuts {

QString holdShortcutStorageKey()
{
    return PreferenceTable::holdShortcutKey;
}

QString toggleShortcutStorageKey()
{
    return PreferenceTable::toggleShortcutKey;
}

QString savedHoldCustomShortcutStorageKey()
{
    return PreferenceTable::savedHoldCustomShortcutKey;
}

QString savedToggleCustomShortcutStorageKey()
{
    return PreferenceTable::savedToggleCustomShortcutKey;
}

// Tells three cases apart: no data, data that does not decode, and a usable binding. Only the last
// carries a binding, and its final flag says whether normalising changed it.
StoredShortcutLoadResult loadShortcut(const UserDefaults& defaults, const QString& key)
{
    const std::optional<QByteArray> data = defaults.data(key);
    if (!data)
        return {std::nullopt, false, false};
    const Result<ShortcutBinding> decoded = ShortcutBinding::fromJson(*data);
    if (!decoded)
        return {std::nullopt, true, false};
    const ShortcutBinding normalized = decoded.value().normalizedForStorageMigration();
    return {normalized, true, normalized != decoded.value()};
}

StoredShortcutConfiguration loadShortcutConfiguration(const UserDefaults& defaults, const QString& holdKey,
                                                      const QString& toggleKey)
{
    // Earlier versions stored one preset choice; it still decides what a missing binding becomes.
    const QString legacy = defaults.string(PreferenceTable::legacyHotkeyOptionKey)
                               .value_or(ShortcutPresets::rawValue(ShortcutPresets::allCases().first()));
    // A stored choice that matches no preset ends as fnKey, as does a missing one, whose default
    // is "fn".
    const ShortcutPreset preset = ShortcutPresets::fromRawValue(legacy).value_or(ShortcutPreset::fnKey);
    const ShortcutBinding legacyHold = ShortcutBinding::presetBinding(preset);
    // The added modifier keeps the two fallbacks apart. Example: a stored "f5" with neither
    // binding present gives F5 for hold and F5 with the command modifier for toggle, both flagged
    // for writing.
    const ShortcutBinding legacyToggle = legacyHold.withAddedModifiers(ShortcutModifiers::command());

    const StoredShortcutLoadResult hold = loadShortcut(defaults, holdKey);
    const StoredShortcutLoadResult toggle = loadShortcut(defaults, toggleKey);
    // A record is flagged when it was missing, undecodable or changed by normalising; one that was
    // already in normal form is left as it is.
    return {hold.binding.value_or(legacyHold), toggle.binding.value_or(legacyToggle),
            !hold.binding || hold.didNormalize, !toggle.binding || toggle.didNormalize};
}

StoredOptionalShortcut loadSavedCustomShortcut(const UserDefaults& defaults, const QString& key,
                                               const std::optional<ShortcutBinding>& fallback)
{
    const StoredShortcutLoadResult loaded = loadShortcut(defaults, key);
    if (loaded.binding)
        return {loaded.binding, loaded.didNormalize};
    // With no record and no fallback there is nothing to write, so the flag is false. An
    // undecodable record sets it even without a fallback, and writing back none then removes that
    // record.
    return {fallback, loaded.hadStoredValue || fallback.has_value()};
}

// Normalises here as well, since the plain setters can pass a binding that has not been through
// setShortcut().
void persistShortcut(UserDefaults& defaults, const ShortcutBinding& binding, const QString& key)
{
    defaults.setData(key, binding.normalizedForStorageMigration().toJson());
}

// Removing the key makes the next load see no stored value, instead of data that must be decoded.
void persistOptionalShortcut(UserDefaults& defaults, const std::optional<ShortcutBinding>& binding, const QString& key)
{
    if (binding)
        persistShortcut(defaults, *binding, key);
    else
        defaults.remove(key);
}

} // namespace StoredShortcuts
