#include "shortcuts/ShortcutMonitoring.h"

#include "app/AppState.h"
#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "platform/ProcessIdentity.h"
#include "shortcuts/CommandModeStyle.h"
#include "shortcuts/DesktopShortcutRequests.h"
#include "shortcuts/ShortcutPreferences.h"

#include <QPointer>
#include <QTimer>

ShortcutMonitoring::ShortcutMonitoring(AppState& state, KeyEventSource* keyEvents,
                                       DesktopShortcutSource* desktopShortcuts)
    : m_state(state), m_desktopShortcuts(desktopShortcuts),
      m_hotkeyManager(std::make_unique<HotkeyManager>(keyEvents, desktopShortcuts))
{
    if (!m_desktopShortcuts)
        return;
    connect(m_desktopShortcuts, &DesktopShortcutSource::bindingsChanged, this, [this] {
        Q_EMIT m_state.objectWillChange();
        Q_EMIT desktopShortcutsChanged();
    });
    // The state's preferences are made after this object: they are read on the first turn.
    QTimer::singleShot(0, this, [this] {
        const ShortcutPreferences& preferences = m_state.shortcutPreferences();
        // The change signals come before the new value is stored: look once it is.
        connect(&preferences, &ShortcutPreferences::holdShortcutChanged, this,
                &ShortcutMonitoring::bindDesktopShortcuts, Qt::QueuedConnection);
        connect(&preferences, &ShortcutPreferences::toggleShortcutChanged, this,
                &ShortcutMonitoring::bindDesktopShortcuts, Qt::QueuedConnection);
        bindDesktopShortcuts();
    });
}

void ShortcutMonitoring::bindDesktopShortcuts()
{
    const ShortcutPreferences& shortcuts = m_state.shortcutPreferences();
    m_desktopShortcuts->bind(
        DesktopShortcutRequests::of({shortcuts.holdShortcut(), shortcuts.toggleShortcut(), ShortcutModifiers()}));
}

void ShortcutMonitoring::setHotkeyMonitoringErrorMessage(const std::optional<QString>& value)
{
    Q_EMIT m_state.objectWillChange();
    Q_EMIT hotkeyMonitoringErrorMessageChanged(value);
    m_hotkeyMonitoringErrorMessage = value;
}

ShortcutConfiguration ShortcutMonitoring::activeShortcutConfiguration() const
{
    ShortcutModifiers permitted;
    if (m_state.isCommandModeEnabled() && m_state.commandModeStyle() == CommandModeStyle::manual)
        permitted = CommandModeManualModifiers::shortcutModifier(m_state.commandModeManualModifier());
    const ShortcutPreferences& shortcuts = m_state.shortcutPreferences();
    return {shortcuts.holdShortcut(), shortcuts.toggleShortcut(), permitted};
}

void ShortcutMonitoring::startHotkeyMonitoring()
{
    m_monitoring.shouldMonitorHotkeys = true;
    const QPointer<AppState> self(&m_state);
    // Role events arrive inside key handling; the work happens on a later turn, in order.
    m_hotkeyManager->onShortcutEvent = [self](ShortcutEvent event) {
        postToOwner(self, [self, event] { self->handleShortcutEvent(event); });
    };
    // Escape must be answered at once: the keyboard waits for it.
    m_hotkeyManager->onEscapeKeyPressed = [self] { return self ? self->handleEscapeKeyPress() : false; };
    m_state.updateEscapeKeyCapture();
    restartHotkeyMonitoring();
}

void ShortcutMonitoring::stopHotkeyMonitoring()
{
    m_monitoring.shouldMonitorHotkeys = false;
    setHotkeyMonitoringErrorMessage(std::nullopt);
    // The deactivations that stopping publishes reach nobody.
    m_hotkeyManager->onShortcutEvent = nullptr;
    m_hotkeyManager->onEscapeKeyPressed = nullptr;
    m_hotkeyManager->stop();
}

void ShortcutMonitoring::suspendHotkeyMonitoringForShortcutCapture()
{
    m_monitoring.isCapturingShortcut = true;
    restartHotkeyMonitoring();
}

void ShortcutMonitoring::resumeHotkeyMonitoringAfterShortcutCapture()
{
    m_monitoring.isCapturingShortcut = false;
    restartHotkeyMonitoring();
}

void ShortcutMonitoring::suspendHotkeyMonitoringForMicrophonePrompt()
{
    m_monitoring.isAwaitingMicrophonePermission = true;
    m_hotkeyManager->stop();
}

void ShortcutMonitoring::resumeHotkeyMonitoringAfterMicrophonePrompt()
{
    m_monitoring.isAwaitingMicrophonePermission = false;
    restartHotkeyMonitoring();
}

void ShortcutMonitoring::suspendHotkeyMonitoringForSetupTest()
{
    m_monitoring.isRunningSetupTest = true;
    restartHotkeyMonitoring();
}

void ShortcutMonitoring::resumeHotkeyMonitoringAfterSetupTest()
{
    m_monitoring.isRunningSetupTest = false;
    restartHotkeyMonitoring();
}

void ShortcutMonitoring::restartHotkeyMonitoring()
{
    // A retry of an earlier start is dropped: this start decides.
    ++m_monitoring.grabRetryGeneration;
    if (m_monitoring.shouldMonitorHotkeys && !m_monitoring.isCapturingShortcut &&
        !m_monitoring.isAwaitingMicrophonePermission && !m_monitoring.isRunningSetupTest) {
        const auto error = m_hotkeyManager->start(activeShortcutConfiguration());
        if (error && *error == GlobalShortcutBackendError::shortcutKeyTaken && retryGrabForReplacedProcess())
            return;
        m_monitoring.grabRetrySince.invalidate();
        if (error) {
            const QString description = GlobalShortcutBackendErrors::description(*error);
            setHotkeyMonitoringErrorMessage(description);
            qCCritical(lcRecording, "Hotkey monitoring failed to start: %s", qUtf8Printable(description));
        } else {
            setHotkeyMonitoringErrorMessage(std::nullopt);
            qCDebug(lcRecording, "Hotkey monitoring is on");
        }
        settleHotkeyMonitoring();
        return;
    }
    m_monitoring.grabRetrySince.invalidate();
    m_hotkeyManager->stop();
}

bool ShortcutMonitoring::retryGrabForReplacedProcess()
{
    // How long the keys are asked for again while the replaced copy runs, and after it ended
    // (the X server frees its grabs as its connection closes).
    constexpr qint64 whileItRunsMs = 60000;
    constexpr qint64 afterItEndedMs = 3000;
    constexpr qint64 settleAfterMs = 3000;
    constexpr int retryMs = 100;
    if (!m_monitoring.replacedProcess)
        return false;
    if (!m_monitoring.grabRetrySince.isValid())
        m_monitoring.grabRetrySince.start();
    const bool runs = !processIdentity(*m_monitoring.replacedProcess).isEmpty();
    if (runs) {
        if (m_monitoring.grabRetrySince.elapsed() > whileItRunsMs)
            return false;
        // An older copy keeps its keys until it quits, and it quits once this one is up.
        if (m_monitoring.grabRetrySince.elapsed() > settleAfterMs)
            settleHotkeyMonitoring();
    } else {
        if (!m_monitoring.replacedProcessEndedSince.isValid())
            m_monitoring.replacedProcessEndedSince.start();
        if (m_monitoring.replacedProcessEndedSince.elapsed() > afterItEndedMs)
            return false;
    }
    qCInfo(lcRecording, "A shortcut key is still held by the replaced copy; asking again");
    const quint64 generation = m_monitoring.grabRetryGeneration;
    // The state object is the timer's context: the retry dies with it (and with this member).
    QTimer::singleShot(retryMs, &m_state, [this, generation] {
        if (generation == m_monitoring.grabRetryGeneration)
            restartHotkeyMonitoring();
    });
    return true;
}

void ShortcutMonitoring::settleHotkeyMonitoring()
{
    if (m_monitoring.hotkeyMonitoringSettled)
        return;
    m_monitoring.hotkeyMonitoringSettled = true;
    Q_EMIT hotkeyMonitoringSettled();
}
