/*
 * Reads, polls and requests the microphone, accessibility and screen recording permissions for the
 * setup steps. Microphone and accessibility results are written to m_state and followed by
 * refresh(), while the screen recording poll writes to the permission requests held by the app
 * state. The step widgets listen to the view's refreshed signal. The timer callbacks hold a bare
 * this, so they must not outlive the view.
 */
#include "onboarding/SetupView.h"

#include "app/AppState.h"
#include "onboarding/SetupPermissionStep.h"
#include "onboarding/SetupRepeatingTimer.h"
#include "platform/Permissions.h"
#include "session/PermissionTexts.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The permission steps: what they check, poll and ask for.

void SetupView::checkMicPermission()
{
    // Only raises the flag: any other status leaves an earlier grant standing, and the flag is
    // lowered only by the answer handled in requestMicPermission().
    if (m_services.permissions->microphoneAuthorizationStatus() == Permissions::MicrophoneAuthorization::authorized)
        m_state.micPermissionGranted = true;
    refresh();
}

void SetupView::checkAccessibility()
{
    m_state.accessibilityGranted = m_services.permissions->isAccessibilityTrusted();
    refresh();
}

void SetupView::startAccessibilityPolling()
{
    // A repeated start replaces the poll: the old timer is invalidated before its handle is
    // overwritten.
    if (m_state.accessibilityTimer)
        m_state.accessibilityTimer->invalidate();
    m_state.accessibilityTimer =
        SetupRepeatingTimer::everySecond(*m_services.scheduler, [this] { checkAccessibility(); });
}

void SetupView::startScreenRecordingPolling()
{
    if (m_state.screenRecordingTimer)
        m_state.screenRecordingTimer->invalidate();
    // This poll makes no refresh() call of its own and leaves m_state alone; the preflight result
    // goes straight to the shared permission requests.
    m_state.screenRecordingTimer = SetupRepeatingTimer::everySecond(*m_services.scheduler, [this] {
        m_appState.permissionRequests().setHasScreenRecordingPermission(
            m_services.permissions->screenCapturePreflight());
    });
}

void SetupView::stopAccessibilityPolling()
{
    if (m_state.accessibilityTimer)
        m_state.accessibilityTimer->invalidate();
    m_state.accessibilityTimer.reset();
}

void SetupView::stopScreenRecordingPolling()
{
    if (m_state.screenRecordingTimer)
        m_state.screenRecordingTimer->invalidate();
    m_state.screenRecordingTimer.reset();
}

namespace {
// A permission step that redraws whenever the view does.
QWidget* permissionStep(SetupPermissionStep::Kind kind, SetupView& view, QWidget* parent)
{
    auto* step = new SetupPermissionStep(kind, view, parent);
    // With the step as receiver, Qt drops the connection when either the step or the view is
    // destroyed.
    QObject::connect(&view, &SetupView::refreshed, step, &SetupPermissionStep::refreshRow);
    return step;
}
} // namespace

QWidget* SetupView::micPermissionStep(QWidget* parent)
{
    return permissionStep(SetupPermissionStep::Kind::microphone, *this, parent);
}

QWidget* SetupView::accessibilityStep(QWidget* parent)
{
    return permissionStep(SetupPermissionStep::Kind::accessibility, *this, parent);
}

QWidget* SetupView::screenRecordingStep(QWidget* parent)
{
    return permissionStep(SetupPermissionStep::Kind::screenRecording, *this, parent);
}

void SetupView::requestMicPermission()
{
    // The answer may come after the view is gone; the QPointer is null by then and the callback
    // returns untouched.
    QPointer<SetupView> self(this);
    m_appState.permissionRequests().requestMicrophoneAccess([self](bool granted) {
        if (!self)
            return;
        self->m_state.micPermissionGranted = granted;
        // A press that opened nothing (no sound server, no sound settings) still says why.
        self->m_state.micPermissionNote = granted || !self->m_services.permissions
                                              ? std::nullopt
                                              : std::optional<QString>(PermissionTexts::microphoneRefusalNote(
                                                    self->m_services.permissions->microphoneAuthorizationStatus()));
        self->refresh();
    });
}

void SetupView::openAccessibilitySettings()
{
    m_appState.permissionRequests().openAccessibilitySettings();
}

void SetupView::requestScreenRecording()
{
    // The answer is picked up by the one-second re-check.
    m_services.permissions->requestScreenCaptureAccess({});
}
