/*
 * Shows the overlay's short-lived notices and runs the debug previews. Each notice stores a fresh
 * token, shows itself and schedules a dismissal carrying the same token, which acts only while
 * that token is still the stored one. A newer notice, or a cleared token, therefore cancels an
 * older dismissal without touching its timer. The recording preview runs on a repeating timer and
 * stays up until it is stopped.
 */
#include "session/TimedOverlays.h"

#include "app/AppState.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "updates/UpdateManager.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cmath>

TimedOverlays::TimedOverlays(AppState& state, Scheduler& scheduler) : m_state(state), m_scheduler(scheduler) {}

// Signals on each call, also when the value equals the stored one.
template <typename T, typename Arg>
void TimedOverlays::publish(T& storage, const T& value, void (TimedOverlays::*changed)(Arg))
{
    Q_EMIT m_state.objectWillChange();
    Q_EMIT(this->*changed)(value);
    storage = value;
}

void TimedOverlays::setIsDebugOverlayActive(bool value)
{
    publish(m_isDebugOverlayActive, value, &TimedOverlays::isDebugOverlayActiveChanged);
}

void TimedOverlays::setDebugShowsUpdateReminderAfterDictation(bool value)
{
    publish(m_debugShowsUpdateReminderAfterDictation, value,
            &TimedOverlays::debugShowsUpdateReminderAfterDictationChanged);
}

void TimedOverlays::scheduleTokenGuardedDismiss(const QUuid& token, double seconds)
{
    // The state object is the context: a dismissal dies with it.
    m_scheduler.schedule(seconds, &m_state, [this, token] {
        // If a failure indicator is followed one second later by the reminder, the first dismissal
        // finds the reminder's token here and leaves it up for its full 7 seconds.
        if (m_pendingOverlayDismissToken != token)
            return;
        m_pendingOverlayDismissToken.reset();
        m_state.overlayManager().dismiss();
    });
}

void TimedOverlays::scheduleOverlayDismissAfterFailureIndicator(double seconds)
{
    const QUuid token = QUuid::createUuid();
    m_pendingOverlayDismissToken = token;
    m_state.overlayManager().showFailureIndicator();
    scheduleTokenGuardedDismiss(token, seconds);
}

bool TimedOverlays::showPostTranscriptionUpdateReminderIfNeeded()
{
    // The debug switch comes before the update manager's own answer, and its preview does not mark
    // the reminder as shown.
    if (m_debugShowsUpdateReminderAfterDictation) {
        showDebugUpdateAvailableOverlay();
        return true;
    }
    UpdateManager& updates = UpdateManager::shared();
    if (!updates.shouldShowPostTranscriptionReminder())
        return false;
    const QUuid token = QUuid::createUuid();
    m_pendingOverlayDismissToken = token;
    m_state.overlayManager().showUpdateAvailable(updates.latestReleaseVersion());
    scheduleTokenGuardedDismiss(token, postTranscriptionUpdateReminderDuration);
    updates.markPostTranscriptionReminderShown();
    return true;
}

void TimedOverlays::toggleDebugOverlay()
{
    if (m_isDebugOverlayActive)
        stopDebugOverlay();
    else
        startDebugOverlay();
}

void TimedOverlays::startDebugOverlay()
{
    setIsDebugOverlayActive(true);
    clearPendingOverlayDismissToken();
    m_state.overlayManager().showRecording();
    // A second start replaces the running timer, so two never feed levels at once; deleting null
    // does nothing.
    delete m_debugOverlayTimer;
    m_debugOverlayPhase = 0;
    // A child of the state object, like every timer the state runs.
    m_debugOverlayTimer = new QTimer(&m_state);
    m_debugOverlayTimer->setInterval(50);
    connect(m_debugOverlayTimer, &QTimer::timeout, this, [this] {
        m_debugOverlayPhase += 0.15;
        const float noise = float(QRandomGenerator::global()->bounded(0.30) - 0.15);
        // The sine part runs from 0.1 to 0.5 and the noise from -0.15 to 0.15, so the sum can dip
        // to about -0.05 and needs the lower bound.
        float level = float(std::sin(m_debugOverlayPhase) * 0.2 + 0.3) + noise;
        level = std::min(std::max(level, 0.0f), 1.0f);
        m_state.overlayManager().updateAudioLevel(level);
    });
    m_debugOverlayTimer->start();
}

void TimedOverlays::stopDebugOverlay()
{
    delete m_debugOverlayTimer;
    m_debugOverlayTimer = nullptr;
    setIsDebugOverlayActive(false);
    clearPendingOverlayDismissToken();
    m_state.overlayManager().dismiss();
}

void TimedOverlays::showDebugUpdateAvailableOverlay()
{
    const QString& known = UpdateManager::shared().latestReleaseVersion();
    const QString version = known.isEmpty() ? QStringLiteral("9.9.9") : known;
    const QUuid token = QUuid::createUuid();
    // Stopping clears the pending token, so it has to come before the new one is stored; otherwise
    // the dismissal would find no token and the notice would stay up.
    if (m_isDebugOverlayActive || m_debugOverlayTimer)
        stopDebugOverlay();
    m_pendingOverlayDismissToken = token;
    m_state.overlayManager().showUpdateAvailable(version);
    scheduleTokenGuardedDismiss(token, postTranscriptionUpdateReminderDuration);
}

void TimedOverlays::toggleDebugPanel()
{
    // The tab is chosen first, so it is already set when the settings are asked to show.
    m_state.setSelectedSettingsTab(SettingsTab::runLog);
    NotificationCenter::defaultCenter().post(QStringLiteral("showSettings"));
}
