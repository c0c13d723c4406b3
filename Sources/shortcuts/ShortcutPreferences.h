#pragma once

#include "shortcuts/CommandModeStyle.h"
#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/ShortcutRole.h"
#include "shortcuts/StoredShortcuts.h"

#include <QObject>
#include <QString>

#include <optional>

class AppState;
class UserDefaults;

// The shortcut preferences: the two dictation shortcuts and the remembered custom ones,
// how they load, repair and write themselves back, and the rules and queries over them
// (a validated assignment to a role, the edit modifier's collisions with them, which roles
// are on, the status line). Held by AppState, whose edit-mode preferences they are checked
// against and whose monitoring every new binding restarts. Main thread only.
//
// The properties follow AppState's rule: the state's objectWillChange() first, then
// xChanged with the new value while the getter still returns the old one, then the store.
class ShortcutPreferences : public QObject {
    Q_OBJECT

public:
    // The store must outlive the object.
    ShortcutPreferences(AppState& state, UserDefaults& defaults);

    // Every assignment (also of the current value) stores, persists the normalised binding
    // and restarts monitoring.
    const ShortcutBinding& holdShortcut() const { return m_holdShortcut; }
    void setHoldShortcut(const ShortcutBinding& value);
    const ShortcutBinding& toggleShortcut() const { return m_toggleShortcut; }
    void setToggleShortcut(const ShortcutBinding& value);
    // The last custom binding of each role; assignments persist and leave monitoring alone.
    const std::optional<ShortcutBinding>& savedHoldCustomShortcut() const { return m_savedHoldCustomShortcut; }
    void setSavedHoldCustomShortcut(const std::optional<ShortcutBinding>& value);
    const std::optional<ShortcutBinding>& savedToggleCustomShortcut() const { return m_savedToggleCustomShortcut; }
    void setSavedToggleCustomShortcut(const std::optional<ShortcutBinding>& value);

    // The validating entry points of the edit-mode preferences: each assigns the state's
    // property (which persists it and restarts monitoring) and returns the collision message
    // of the edit modifier when edit mode is then on and manual, else none. (The state's
    // plain property setters carry the names setCommandModeStyle and
    // setCommandModeManualModifier.)
    std::optional<QString> setCommandModeEnabled(bool value);
    std::optional<QString> setCommandModeStyleChecked(CommandModeStyle value);
    std::optional<QString> setCommandModeManualModifierChecked(CommandModeManualModifier value);
    // None unless edit mode is on and manual; then the collision of the edit modifier with
    // the current shortcuts.
    std::optional<QString> commandModeManualModifierValidationMessage() const;
    std::optional<QString>
    commandModeManualModifierCollisionMessage(CommandModeManualModifier modifier,
                                              const std::optional<ShortcutBinding>& holdBinding = std::nullopt,
                                              const std::optional<ShortcutBinding>& toggleBinding = std::nullopt) const;

    // Validates (no conflict with the other role) and assigns; the message when refused.
    std::optional<QString> setShortcut(const ShortcutBinding& binding, ShortcutRole role);
    std::optional<ShortcutBinding> savedCustomShortcut(ShortcutRole role) const;
    bool usesFnShortcut() const;
    bool hasEnabledHoldShortcut() const;
    bool hasEnabledToggleShortcut() const;
    // The start delay in whole milliseconds, halves away from zero; none when the stored
    // delay is not finite or its millisecond count does not fit 64 bits.
    std::optional<qint64> shortcutStartDelayMilliseconds() const;
    // One line on what the shortcuts do now ("Hold … or tap … to dictate").
    QString shortcutStatusText() const;

    // Phase 2, step 4 and step 16 of the state's construction: the load takes the stored
    // values (announcing nothing); the write-back stores the records it had to repair.
    void load();
    void writeBackRepairedRecords();

Q_SIGNALS:
    void holdShortcutChanged(const ShortcutBinding& value);
    void toggleShortcutChanged(const ShortcutBinding& value);
    void savedHoldCustomShortcutChanged(const std::optional<ShortcutBinding>& value);
    void savedToggleCustomShortcutChanged(const std::optional<ShortcutBinding>& value);

private:
    // Announce, hand the new value to the change signal, then store it.
    template <typename T, typename Arg>
    void publish(T& storage, const T& value, void (ShortcutPreferences::*changed)(Arg));

    AppState& m_state;
    UserDefaults& m_defaults;
    ShortcutBinding m_holdShortcut = ShortcutBinding::defaultHold();
    ShortcutBinding m_toggleShortcut = ShortcutBinding::defaultToggle();
    std::optional<ShortcutBinding> m_savedHoldCustomShortcut;
    std::optional<ShortcutBinding> m_savedToggleCustomShortcut;
    LoadedShortcutRecords m_loadedShortcutRecords;
};
