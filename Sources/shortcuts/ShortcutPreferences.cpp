/*
 * Holds the two dictation shortcuts and the remembered custom ones in memory, keeps them in step
 * with the defaults store, and checks new bindings before they are taken. load() fills the fields
 * and keeps its results, from which writeBackRepairedRecords() later writes just the records
 * flagged as changed, so it has to follow load(). From then on a change runs through publish() and
 * into the store, and a change of an active binding also restarts monitoring. setShortcut() is the
 * validating way into those setters, which themselves accept whatever they are given.
 */
#include "shortcuts/ShortcutPreferences.h"

#include "app/AppState.h"
#include "platform/KeyEventSource.h"
#include "platform/UserDefaults.h"

#include <cmath>

using StoredShortcuts::holdShortcutStorageKey;
using StoredShortcuts::loadSavedCustomShortcut;
using StoredShortcuts::loadShortcutConfiguration;
using StoredShortcuts::persistOptionalShortcut;
using StoredShortcuts::persistShortcut;
using StoredShortcuts::savedHoldCustomShortcutStorageKey;
using StoredShortcuts::savedToggleCustomShortcutStorageKey;
using StoredShortcuts::toggleShortcutStorageKey;

namespace {

// Whether the source's keyboard has the key: some native key code is that key. Where the
// source tells no native key code at all (it is not listening), it cannot say: yes.
bool keyboardHasKey(const KeyEventSource& keys, VirtualKeyCode code)
{
    // Separates "no native key gives this code" from "no native key gives any code"; the two end
    // in opposite answers.
    bool knowsAny = false;
    // Native codes 0 to 255 are tried in turn, so a key the keyboard lacks costs 256 lookups and a
    // present one stops at its first match.
    for (quint32 native = 0; native < 256; ++native) {
        const std::optional<VirtualKeyCode> known = keys.virtualKeyCodeForNativeKey(native);
        if (known && *known == code)
            return true;
        knowsAny = knowsAny || known.has_value();
    }
    // Reached without a match: false if at least one native key was translated, true if none was,
    // so a source that cannot answer never blocks a choice.
    return !knowsAny;
}

} // namespace

// Only keeps the references; until load() runs, the active bindings are the built-in defaults from
// the member initialisers.
ShortcutPreferences::ShortcutPreferences(AppState& state, UserDefaults& defaults) : m_state(state), m_defaults(defaults)
{
}

// T is the field's type and Arg the signal's parameter type. They are deduced separately because
// the signals take a const reference: T is ShortcutBinding where Arg is const ShortcutBinding&.
template <typename T, typename Arg>
void ShortcutPreferences::publish(T& storage, const T& value, void (ShortcutPreferences::*changed)(Arg))
{
    Q_EMIT m_state.objectWillChange();
    Q_EMIT(this->*changed)(value);
    // Stored last: slots run by direct connection during the two signals above can still read the
    // old value through the getter and compare it with the new one.
    storage = value;
}

// Assigns the fields directly instead of calling the setters, which would signal, write to the
// store and restart monitoring.
void ShortcutPreferences::load()
{
    // The active bindings load first because they serve as fallbacks for the saved custom ones
    // below.
    m_loadedShortcutRecords.shortcuts =
        loadShortcutConfiguration(m_defaults, holdShortcutStorageKey(), toggleShortcutStorageKey());
    // Only a custom active binding may stand in for a missing saved one; for any other binding the
    // fallback is none.
    const auto customOrNone = [](const ShortcutBinding& b) {
        return b.isCustom() ? std::optional<ShortcutBinding>(b) : std::nullopt;
    };
    // Example: the hold shortcut is custom and no saved record exists. The hold binding then
    // becomes the saved one too, and didUpdateStoredValue is set so that it is written later.
    m_loadedShortcutRecords.savedHold = loadSavedCustomShortcut(m_defaults, savedHoldCustomShortcutStorageKey(),
                                                                customOrNone(m_loadedShortcutRecords.shortcuts.hold));
    m_loadedShortcutRecords.savedToggle = loadSavedCustomShortcut(
        m_defaults, savedToggleCustomShortcutStorageKey(), customOrNone(m_loadedShortcutRecords.shortcuts.toggle));
    m_holdShortcut = m_loadedShortcutRecords.shortcuts.hold;
    m_toggleShortcut = m_loadedShortcutRecords.shortcuts.toggle;
    m_savedHoldCustomShortcut = m_loadedShortcutRecords.savedHold.binding;
    m_savedToggleCustomShortcut = m_loadedShortcutRecords.savedToggle.binding;
}

// Writes the values load() found, not the current fields, so it belongs before any setter has run;
// afterwards it could put an older binding back into the store. Without a preceding load() all
// four flags are false and nothing is written.
void ShortcutPreferences::writeBackRepairedRecords()
{
    if (m_loadedShortcutRecords.shortcuts.didUpdateHoldStoredValue)
        persistShortcut(m_defaults, m_loadedShortcutRecords.shortcuts.hold, holdShortcutStorageKey());
    if (m_loadedShortcutRecords.shortcuts.didUpdateToggleStoredValue)
        persistShortcut(m_defaults, m_loadedShortcutRecords.shortcuts.toggle, toggleShortcutStorageKey());
    // The binding can be none here: an undecodable record without a custom fallback is flagged,
    // and persisting none removes its key.
    if (m_loadedShortcutRecords.savedHold.didUpdateStoredValue)
        persistOptionalShortcut(m_defaults, m_loadedShortcutRecords.savedHold.binding,
                                savedHoldCustomShortcutStorageKey());
    if (m_loadedShortcutRecords.savedToggle.didUpdateStoredValue)
        persistOptionalShortcut(m_defaults, m_loadedShortcutRecords.savedToggle.binding,
                                savedToggleCustomShortcutStorageKey());
}

// Does no conflict or keyboard check; setShortcut() does those first. The restart comes last so
// that code reading holdShortcut() during it gets the new binding.
void ShortcutPreferences::setHoldShortcut(const ShortcutBinding& value)
{
    publish(m_holdShortcut, value, &ShortcutPreferences::holdShortcutChanged);
    persistShortcut(m_defaults, m_holdShortcut, holdShortcutStorageKey());
    m_state.shortcutMonitoring().restartHotkeyMonitoring();
}

void ShortcutPreferences::setToggleShortcut(const ShortcutBinding& value)
{
    publish(m_toggleShortcut, value, &ShortcutPreferences::toggleShortcutChanged);
    persistShortcut(m_defaults, m_toggleShortcut, toggleShortcutStorageKey());
    m_state.shortcutMonitoring().restartHotkeyMonitoring();
}

// Passing none forgets the remembered binding and removes its key from the store.
void ShortcutPreferences::setSavedHoldCustomShortcut(const std::optional<ShortcutBinding>& value)
{
    publish(m_savedHoldCustomShortcut, value, &ShortcutPreferences::savedHoldCustomShortcutChanged);
    persistOptionalShortcut(m_defaults, m_savedHoldCustomShortcut, savedHoldCustomShortcutStorageKey());
}

void ShortcutPreferences::setSavedToggleCustomShortcut(const std::optional<ShortcutBinding>& value)
{
    publish(m_savedToggleCustomShortcut, value, &ShortcutPreferences::savedToggleCustomShortcutChanged);
    persistOptionalShortcut(m_defaults, m_savedToggleCustomShortcut, savedToggleCustomShortcutStorageKey());
}

// The value is assigned before the check and stays assigned when a message comes back: the message
// is a warning, not a refusal. setShortcut() differs, as its message means that nothing changed.
std::optional<QString> ShortcutPreferences::setCommandModeEnabled(bool value)
{
    m_state.setIsCommandModeEnabled(value);
    if (value && m_state.commandModeStyle() == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(m_state.commandModeManualModifier());
    return std::nullopt;
}

std::optional<QString> ShortcutPreferences::setCommandModeStyleChecked(CommandModeStyle value)
{
    m_state.setCommandModeStyle(value);
    if (m_state.isCommandModeEnabled() && value == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(m_state.commandModeManualModifier());
    return std::nullopt;
}

// With edit mode off or not manual, the modifier is still assigned but not checked; a collision
// then surfaces when one of the two setters above makes the manual style active.
std::optional<QString> ShortcutPreferences::setCommandModeManualModifierChecked(CommandModeManualModifier value)
{
    m_state.setCommandModeManualModifier(value);
    if (m_state.isCommandModeEnabled() && m_state.commandModeStyle() == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(value);
    return std::nullopt;
}

// Looks for the modifier in both shortcuts and returns the first hit, so a caller sees one message
// even if several apply. Passing bindings lets a caller test candidates before assigning them.
std::optional<QString> ShortcutPreferences::commandModeManualModifierCollisionMessage(
    CommandModeManualModifier modifier, const std::optional<ShortcutBinding>& holdBinding,
    const std::optional<ShortcutBinding>& toggleBinding) const
{
    // An argument left out means the current shortcut of that role.
    const ShortcutBinding hold = holdBinding.value_or(m_holdShortcut);
    const ShortcutBinding toggle = toggleBinding.value_or(m_toggleShortcut);
    const ShortcutModifiers m = CommandModeManualModifiers::shortcutModifier(modifier);
    // A shortcut that is itself a modifier key carries it in keyCode, so looking in its modifiers
    // alone could miss it.
    const auto isLoneModifier = [&m](const ShortcutBinding& b) {
        return !b.isDisabled() && b.kind == ShortcutBindingKind::modifierKey &&
               ShortcutBinding::modifier(b.keyCode) == m;
    };
    // A disabled binding is skipped whatever modifiers it still carries.
    if (!hold.isDisabled() && hold.modifiers.contains(m))
        return QStringLiteral("That modifier is already part of the hold shortcut.");
    if (!toggle.isDisabled() && toggle.modifiers.contains(m))
        return QStringLiteral("That modifier is already part of the tap shortcut.");
    if (isLoneModifier(hold))
        return QStringLiteral("That modifier is already the hold shortcut.");
    if (isLoneModifier(toggle))
        return QStringLiteral("That modifier is already the tap shortcut.");
    return std::nullopt;
}

std::optional<QString> ShortcutPreferences::commandModeManualModifierValidationMessage() const
{
    if (m_state.isCommandModeEnabled() && m_state.commandModeStyle() == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(m_state.commandModeManualModifier());
    return std::nullopt;
}

// Both checks come before the first assignment, so a refusal leaves fields, store and monitoring
// untouched. None as the result means the binding was accepted.
std::optional<QString> ShortcutPreferences::setShortcut(const ShortcutBinding& binding, ShortcutRole role)
{
    const ShortcutBinding normalized = binding.normalizedForStorageMigration();
    // Only the other role is compared; this role's current binding is about to be replaced, so
    // choosing it again is no conflict.
    const ShortcutBinding& other = role == ShortcutRole::hold ? m_toggleShortcut : m_holdShortcut;
    if (normalized.conflicts(other))
        return QStringLiteral("Hold and tap shortcuts must be distinct.");
    // A shortcut whose key the keyboard source never sees would leave that role dead.
    if (const KeyEventSource* keys = m_state.keyEventSource(); keys && !normalized.isDisabled()) {
        // Looks up the main key and the modifiers that are tied to exact key codes. Modifiers
        // given only in the modifier set are not looked up. With two exact modifier codes and a
        // different main key that makes three lookups, and one missing key refuses the whole
        // binding.
        VirtualKeyCodeSet needed = normalized.exactModifierKeyCodes.value_or(VirtualKeyCodeSet{});
        needed.insert(normalized.keyCode);
        for (VirtualKeyCode code : needed) {
            if (!keyboardHasKey(*keys, code))
                return QStringLiteral("Клавишу %1 здесь не отследить: на этой клавиатуре её нет. "
                                      "Выбери другое сочетание.")
                    .arg(normalized.displayName());
        }
    }
    // Remembered before it becomes active, so listeners to the role's change signal already find
    // it through savedCustomShortcut(). A binding that is not custom leaves the remembered one
    // alone, and the user can go back to it.
    if (normalized.isCustom()) {
        if (role == ShortcutRole::hold)
            setSavedHoldCustomShortcut(normalized);
        else
            setSavedToggleCustomShortcut(normalized);
    }
    if (role == ShortcutRole::hold)
        setHoldShortcut(normalized);
    else
        setToggleShortcut(normalized);
    return std::nullopt;
}

std::optional<ShortcutBinding> ShortcutPreferences::savedCustomShortcut(ShortcutRole role) const
{
    return role == ShortcutRole::hold ? m_savedHoldCustomShortcut : m_savedToggleCustomShortcut;
}

bool ShortcutPreferences::usesFnShortcut() const
{
    return m_holdShortcut.usesFnKey() || m_toggleShortcut.usesFnKey();
}

bool ShortcutPreferences::hasEnabledHoldShortcut() const
{
    return !m_holdShortcut.isDisabled();
}

bool ShortcutPreferences::hasEnabledToggleShortcut() const
{
    return !m_toggleShortcut.isDisabled();
}

std::optional<qint64> ShortcutPreferences::shortcutStartDelayMilliseconds() const
{
    // std::round rounds halves away from zero; the range check comes before the cast,
    // which is undefined for a value that does not fit.
    const double milliseconds = std::round(m_state.shortcutStartDelay() * 1000.0);
    // Exactly representable as a double, unlike the largest qint64, 2^63 - 1. The upper bound is
    // therefore excluded and the lower one, -2^63, allowed.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(milliseconds) || milliseconds >= limit || milliseconds < -limit)
        return std::nullopt;
    // Examples: a delay of 0.25 gives 250, and 0.0625 gives 62.5, which rounds to 63. Negative
    // delays in range pass through as negative counts.
    return static_cast<qint64>(milliseconds);
}

// A monitoring error hides the shortcuts altogether, since naming keys that do not respond would
// mislead. Otherwise the text depends on which roles are enabled, with both tested before either
// alone.
QString ShortcutPreferences::shortcutStatusText() const
{
    if (m_state.shortcutMonitoring().hotkeyMonitoringErrorMessage())
        return QStringLiteral("Global shortcuts unavailable");
    const bool hold = hasEnabledHoldShortcut();
    const bool toggle = hasEnabledToggleShortcut();
    if (hold && toggle) {
        return QStringLiteral("Hold ") + m_holdShortcut.displayName() + QStringLiteral(" or tap ") +
               m_toggleShortcut.displayName() + QStringLiteral(" to dictate");
    }
    if (hold)
        return QStringLiteral("Hold ") + m_holdShortcut.displayName() + QStringLiteral(" to dictate");
    if (toggle)
        return QStringLiteral("Tap ") + m_toggleShortcut.displayName() + QStringLiteral(" to dictate");
    return QStringLiteral("No dictation shortcut enabled");
}
