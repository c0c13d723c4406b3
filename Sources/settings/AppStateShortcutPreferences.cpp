// AppState's shortcut preferences: the two dictation shortcuts, the remembered custom
// shortcuts and the edit-mode settings, how they load, repair and write themselves back,
// and the one switch of system-wide monitoring.
#include "app/AppState.h"

#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "platform/ProcessIdentity.h"
#include "platform/UserDefaults.h"

#include <QTimer>

using StoredShortcuts::holdShortcutStorageKey;
using StoredShortcuts::loadSavedCustomShortcut;
using StoredShortcuts::loadShortcutConfiguration;
using StoredShortcuts::savedHoldCustomShortcutStorageKey;
using StoredShortcuts::savedToggleCustomShortcutStorageKey;
using StoredShortcuts::toggleShortcutStorageKey;

// Records are kept whole because writeBackRepairedShortcutRecords() later needs their update
// flags. The members are assigned directly rather than through the setters, so loading announces
// nothing, writes nothing and starts no monitoring.
void AppState::loadShortcutPreferences()
{
    // The two active shortcuts come first because the loads of the remembered ones take them as
    // input.
    m_loadedShortcutRecords.shortcuts =
        loadShortcutConfiguration(m_defaults, holdShortcutStorageKey(), toggleShortcutStorageKey());
    const auto customOrNone = [](const ShortcutBinding& b) {
        return b.isCustom() ? std::optional<ShortcutBinding>(b) : std::nullopt;
    };
    m_loadedShortcutRecords.savedHold = loadSavedCustomShortcut(m_defaults, savedHoldCustomShortcutStorageKey(),
                                                                customOrNone(m_loadedShortcutRecords.shortcuts.hold));
    m_loadedShortcutRecords.savedToggle = loadSavedCustomShortcut(
        m_defaults, savedToggleCustomShortcutStorageKey(), customOrNone(m_loadedShortcutRecords.shortcuts.toggle));
    m_holdShortcut = m_loadedShortcutRecords.shortcuts.hold;
    m_toggleShortcut = m_loadedShortcutRecords.shortcuts.toggle;
    m_savedHoldCustomShortcut = m_loadedShortcutRecords.savedHold.binding;
    m_savedToggleCustomShortcut = m_loadedShortcutRecords.savedToggle.binding;

    // Escape is worth grabbing only while a transcription or a toggle session could take it.
    // The change signals fire before the value is stored, so look again on the next turn.
    const auto later = [this] { postToOwner(this, [this] { updateEscapeKeyCapture(); }); };
    connect(this, &AppState::isTranscribingChanged, this, later);
    connect(this, &AppState::isRecordingChanged, this, later);
}

// Run after loadShortcutPreferences() and before any setter. It writes the loaded values, not the
// current members, so a shortcut set in between would be overwritten in the defaults wherever its
// flag is set.
void AppState::writeBackRepairedShortcutRecords()
{
    if (m_loadedShortcutRecords.shortcuts.didUpdateHoldStoredValue)
        persistShortcut(m_loadedShortcutRecords.shortcuts.hold, holdShortcutStorageKey());
    if (m_loadedShortcutRecords.shortcuts.didUpdateToggleStoredValue)
        persistShortcut(m_loadedShortcutRecords.shortcuts.toggle, toggleShortcutStorageKey());
    // A remembered shortcut may have been repaired to none, in which case its key is removed.
    if (m_loadedShortcutRecords.savedHold.didUpdateStoredValue)
        persistOptionalShortcut(m_loadedShortcutRecords.savedHold.binding, savedHoldCustomShortcutStorageKey());
    if (m_loadedShortcutRecords.savedToggle.didUpdateStoredValue)
        persistOptionalShortcut(m_loadedShortcutRecords.savedToggle.binding, savedToggleCustomShortcutStorageKey());
}

// Only the stored copy is normalized; the binding in memory keeps the form it was given.
void AppState::persistShortcut(const ShortcutBinding& binding, const QString& key)
{
    m_defaults.setData(key, binding.normalizedForStorageMigration().toJson());
}

// None is stored as an absent key, so an earlier value cannot come back at the next load.
void AppState::persistOptionalShortcut(const std::optional<ShortcutBinding>& binding, const QString& key)
{
    if (binding)
        persistShortcut(*binding, key);
    else
        m_defaults.remove(key);
}

// The order matters: the write reads the member, so publish() must have stored the value by then,
// and monitoring restarts last, on the new binding.
void AppState::setHoldShortcut(const ShortcutBinding& value)
{
    publish(m_holdShortcut, value, &AppState::holdShortcutChanged);
    persistShortcut(m_holdShortcut, holdShortcutStorageKey());
    restartHotkeyMonitoring();
}

void AppState::setToggleShortcut(const ShortcutBinding& value)
{
    publish(m_toggleShortcut, value, &AppState::toggleShortcutChanged);
    persistShortcut(m_toggleShortcut, toggleShortcutStorageKey());
    restartHotkeyMonitoring();
}

// Only the remembered binding changes, not the active one, so monitoring is not restarted.
void AppState::setSavedHoldCustomShortcut(const std::optional<ShortcutBinding>& value)
{
    publish(m_savedHoldCustomShortcut, value, &AppState::savedHoldCustomShortcutChanged);
    persistOptionalShortcut(m_savedHoldCustomShortcut, savedHoldCustomShortcutStorageKey());
}

void AppState::setSavedToggleCustomShortcut(const std::optional<ShortcutBinding>& value)
{
    publish(m_savedToggleCustomShortcut, value, &AppState::savedToggleCustomShortcutChanged);
    persistOptionalShortcut(m_savedToggleCustomShortcut, savedToggleCustomShortcutStorageKey());
}

// The setting is applied even when a message comes back: the result reports a collision and does
// not refuse the change. Switching off, or any style but manual, gives none.
std::optional<QString> AppState::setCommandModeEnabled(bool value)
{
    setIsCommandModeEnabled(value);
    if (value && m_commandModeStyle == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(m_commandModeManualModifier);
    return std::nullopt;
}

std::optional<QString> AppState::setCommandModeStyleChecked(CommandModeStyle value)
{
    setCommandModeStyle(value);
    if (m_isCommandModeEnabled && value == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(m_commandModeManualModifier);
    return std::nullopt;
}

// While edit mode is off or its style is not manual, a colliding modifier is stored without a
// message; the collision is then reported when setCommandModeEnabled() or
// setCommandModeStyleChecked() makes it matter.
std::optional<QString> AppState::setCommandModeManualModifierChecked(CommandModeManualModifier value)
{
    setCommandModeManualModifier(value);
    if (m_isCommandModeEnabled && m_commandModeStyle == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(value);
    return std::nullopt;
}

// A caller can pass bindings that are not set yet to test them first; one left out is replaced by
// the current shortcut. The first match wins, so a modifier found in both shortcuts is reported
// for the hold shortcut only.
std::optional<QString>
AppState::commandModeManualModifierCollisionMessage(CommandModeManualModifier modifier,
                                                    const std::optional<ShortcutBinding>& holdBinding,
                                                    const std::optional<ShortcutBinding>& toggleBinding) const
{
    const ShortcutBinding hold = holdBinding.value_or(m_holdShortcut);
    const ShortcutBinding toggle = toggleBinding.value_or(m_toggleShortcut);
    const ShortcutModifiers m = CommandModeManualModifiers::shortcutModifier(modifier);
    // A shortcut that is a single modifier key names it in keyCode, so looking through its
    // modifiers is not enough to find it.
    const auto isLoneModifier = [&m](const ShortcutBinding& b) {
        return !b.isDisabled() && b.kind == ShortcutBindingKind::modifierKey &&
               ShortcutBinding::modifier(b.keyCode) == m;
    };
    // A disabled shortcut cannot collide, whatever modifiers it still carries.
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

// Checks the settings as they stand and changes nothing.
std::optional<QString> AppState::commandModeManualModifierValidationMessage() const
{
    if (m_isCommandModeEnabled && m_commandModeStyle == CommandModeStyle::manual)
        return commandModeManualModifierCollisionMessage(m_commandModeManualModifier);
    return std::nullopt;
}

// Brings monitoring in line with the current state: it starts when monitoring is wanted and no
// shortcut capture, microphone prompt or setup test is under way, and stops otherwise. Call it
// after changing any of those flags or a shortcut.
void AppState::restartHotkeyMonitoring()
{
    // A retry of an earlier start is dropped: this start decides.
    ++m_monitoring.grabRetryGeneration;
    if (m_monitoring.shouldMonitorHotkeys && !m_monitoring.isCapturingShortcut &&
        !m_monitoring.isAwaitingMicrophonePermission && !m_monitoring.isRunningSetupTest) {
        // While a retry is pending, the early return leaves the error message and the retry clock
        // untouched, so a passing conflict is not reported as a failure.
        const auto error = m_hotkeyManager->start(activeShortcutConfiguration());
        if (error && *error == GlobalShortcutBackendError::shortcutKeyTaken && retryGrabForReplacedProcess())
            return;
        // The attempt has its final answer, so the next conflict measures its time from zero.
        m_monitoring.grabRetrySince.invalidate();
        if (error) {
            const QString description = GlobalShortcutBackendErrors::description(*error);
            setHotkeyMonitoringErrorMessage(description);
            qCCritical(lcRecording, "Hotkey monitoring failed to start: %s", qUtf8Printable(description));
        } else {
            setHotkeyMonitoringErrorMessage(std::nullopt);
            qCDebug(lcRecording, "Hotkey monitoring is on");
        }
        // A failed start settles too, so whoever waits for the signal is not left waiting by an
        // error.
        settleHotkeyMonitoring();
        return;
    }
    m_monitoring.grabRetrySince.invalidate();
    m_hotkeyManager->stop();
}

// True means another attempt is scheduled and the caller must leave the outcome open; false means
// the error stands. If the replaced copy quits 10 seconds after the first failure, attempts go on
// about every 100 ms until roughly second 13, then stop.
bool AppState::retryGrabForReplacedProcess()
{
    // How long the keys are asked for again while the replaced copy runs, and after it ended
    // (the X server frees its grabs as its connection closes).
    constexpr qint64 whileItRunsMs = 60000;
    constexpr qint64 afterItEndedMs = 3000;
    constexpr qint64 settleAfterMs = 3000;
    constexpr int retryMs = 100;
    if (!m_monitoring.replacedProcess)
        return false;
    // Started by the first failure only. Restarting it on each attempt would keep the elapsed time
    // near 100 ms and the limit would never be reached.
    if (!m_monitoring.grabRetrySince.isValid())
        m_monitoring.grabRetrySince.start();
    // An empty identity is taken to mean that the process has ended.
    const bool runs = !processIdentity(*m_monitoring.replacedProcess).isEmpty();
    if (runs) {
        if (m_monitoring.grabRetrySince.elapsed() > whileItRunsMs)
            return false;
        // An older copy keeps its keys until it quits, and it quits once this one is up.
        if (m_monitoring.grabRetrySince.elapsed() > settleAfterMs)
            settleHotkeyMonitoring();
    } else {
        // Counts from the first check that finds the process gone, not from the first failure, so
        // a copy that ran for 59 seconds still gets its full 3 seconds afterwards.
        if (!m_monitoring.replacedProcessEndedSince.isValid())
            m_monitoring.replacedProcessEndedSince.start();
        if (m_monitoring.replacedProcessEndedSince.elapsed() > afterItEndedMs)
            return false;
    }
    qCInfo(lcRecording, "A shortcut key is still held by the replaced copy; asking again");
    // Any restart within the next 100 ms raises the generation and turns this timer into a no-op,
    // so two chains of retries cannot run side by side.
    const quint64 generation = m_monitoring.grabRetryGeneration;
    QTimer::singleShot(retryMs, this, [this, generation] {
        if (generation == m_monitoring.grabRetryGeneration)
            restartHotkeyMonitoring();
    });
    return true;
}

// Emits at most once. The flag is set before the signal, so a slot that restarts monitoring cannot
// cause a second one.
void AppState::settleHotkeyMonitoring()
{
    if (m_monitoring.hotkeyMonitoringSettled)
        return;
    m_monitoring.hotkeyMonitoringSettled = true;
    Q_EMIT hotkeyMonitoringSettled();
}
