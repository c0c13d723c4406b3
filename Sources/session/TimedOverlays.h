#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

class AppState;
class QTimer;
class Scheduler;

// The overlay's timed states: the failure indicator and the update reminder, which dismiss
// themselves after a while, and the previews the debug settings show (a recording with
// made-up levels, the update notice). Held by AppState, whose overlay it drives. Main
// thread only.
//
// The two properties follow AppState's rule: the state's objectWillChange() first, then
// xChanged with the new value while the getter still returns the old one, then the store.
class TimedOverlays : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDebugOverlayActive READ isDebugOverlayActive WRITE setIsDebugOverlayActive NOTIFY
                   isDebugOverlayActiveChanged)

public:
    static constexpr double postTranscriptionUpdateReminderDuration = 7.0;

    // The scheduler must outlive the object.
    TimedOverlays(AppState& state, Scheduler& scheduler);

    bool isDebugOverlayActive() const { return m_isDebugOverlayActive; }
    void setIsDebugOverlayActive(bool value);
    bool debugShowsUpdateReminderAfterDictation() const { return m_debugShowsUpdateReminderAfterDictation; }
    void setDebugShowsUpdateReminderAfterDictation(bool value);

    void scheduleOverlayDismissAfterFailureIndicator(double seconds);
    bool showPostTranscriptionUpdateReminderIfNeeded();
    void toggleDebugOverlay();
    void startDebugOverlay();
    void stopDebugOverlay();
    void showDebugUpdateAvailableOverlay();
    void toggleDebugPanel();
    // Voids the overlay dismissal scheduled earlier, so it does nothing when it fires.
    void clearPendingOverlayDismissToken() { m_pendingOverlayDismissToken.reset(); }

Q_SIGNALS:
    void isDebugOverlayActiveChanged(bool value);
    void debugShowsUpdateReminderAfterDictationChanged(bool value);

private:
    // Announce, hand the new value to the change signal, then store it.
    template <typename T, typename Arg> void publish(T& storage, const T& value, void (TimedOverlays::*changed)(Arg));
    void scheduleTokenGuardedDismiss(const QUuid& token, double seconds);

    AppState& m_state;
    Scheduler& m_scheduler;
    bool m_isDebugOverlayActive = false;
    bool m_debugShowsUpdateReminderAfterDictation = false;
    std::optional<QUuid> m_pendingOverlayDismissToken;
    QTimer* m_debugOverlayTimer = nullptr;
    double m_debugOverlayPhase = 0;

    friend class AppStateTestAccess;
    friend class AppStateSessionTestAccess;
};
