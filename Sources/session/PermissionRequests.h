#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AppState;
class QTimer;
class Scheduler;
struct Platform;

// The accessibility and screen-capture flags, the poll that keeps them current and the
// permission requests: asking for the microphone and the screen capture, the alerts about
// a missing permission and the desktop settings pages that grant one. Held by AppState,
// whose microphone list it reloads once the microphone is granted. Main thread only.
//
// The two flags follow AppState's rule: the state's objectWillChange() first, then the
// change signal with the new value while the getter still returns the old one, then the
// store.
class PermissionRequests : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAccessibility READ hasAccessibility WRITE setHasAccessibility NOTIFY hasAccessibilityChanged)
    Q_PROPERTY(bool hasScreenRecordingPermission READ hasScreenRecordingPermission WRITE setHasScreenRecordingPermission
                   NOTIFY hasScreenRecordingPermissionChanged)

public:
    // The platform services and the scheduler must outlive the object.
    PermissionRequests(AppState& state, const Platform& platform, Scheduler& scheduler);

    bool hasAccessibility() const { return m_hasAccessibility; }
    void setHasAccessibility(bool value);
    bool hasScreenRecordingPermission() const { return m_hasScreenRecordingPermission; }
    void setHasScreenRecordingPermission(bool value);
    // The flags read during the state's construction, taken without an announcement.
    void setInitialFlags(bool accessibility, bool screenRecording);

    // The screen-capture permission now, without any prompt.
    bool hasScreenCapturePermission();
    // Opens the desktop settings page that a privacy anchor ("Privacy_Accessibility",
    // "Privacy_Microphone", "Privacy_ScreenCapture") names; any other anchor opens nothing.
    void openPrivacySettingsPane(const QString& anchor);
    void openMicrophoneSettings();
    void openScreenCaptureSettings();
    // Asks for the microphone (authorised: reloads the microphone list; denied or
    // restricted: opens the settings); the completion always runs later on the main
    // thread with the outcome.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion);
    // Asks for the screen-capture permission, refreshes the flag at once and again when
    // answered, and opens the settings when it is still missing then.
    void requestScreenCapturePermission();
    void showMicrophonePermissionAlert();
    void showScreenshotPermissionAlert(const QString& message);

    // Reads both permission flags now and then every 2 s, replacing a running poll; the
    // 2 s reads are left out where the platform's answers cannot change.
    void startAccessibilityPolling();
    // Stops the poll; the two flags keep their last values.
    void stopAccessibilityPolling();
    bool isAccessibilityPolling() const { return m_accessibilityTimer != nullptr; }
    // The modal alert about the missing accessibility permission.
    void showAccessibilityAlert();
    // Opens the desktop's accessibility settings when the process is not trusted.
    void openAccessibilitySettings();

Q_SIGNALS:
    void hasAccessibilityChanged(bool value);
    void hasScreenRecordingPermissionChanged(bool value);

private:
    AppState& m_state;
    const Platform& m_platform;
    Scheduler& m_scheduler;
    bool m_hasAccessibility = false;
    bool m_hasScreenRecordingPermission = false;
    // A child of the state object.
    QTimer* m_accessibilityTimer = nullptr;
};
