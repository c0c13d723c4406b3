/*
 * Keeps two permission flags in step with the platform's answers and leads the user to a settings
 * page when a permission is missing. Fresh answers reach the flags through the two setters, which
 * notify before they store; only the values from construction bypass them. Poll and request
 * callbacks that touch the state hold a weak pointer to it and come back through
 * permissionRequests(), not through a bare this. The settings openers meet in
 * openPrivacySettingsPane(), which turns an anchor into a pane.
 */
#include "session/PermissionRequests.h"

#include "app/AppState.h"
#include "platform/AppName.h"
#include "platform/DesktopPlaces.h"
#include "platform/Logging.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/PostToOwner.h"
#include "platform/Scheduler.h"
#include "session/PermissionTexts.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

PermissionRequests::PermissionRequests(AppState& state, const Platform& platform, Scheduler& scheduler)
    : m_state(state), m_platform(platform), m_scheduler(scheduler)
{
}

// Nothing is compared with the old value, so every call notifies, including a poll that finds no
// change.
void PermissionRequests::setHasAccessibility(bool value)
{
    Q_EMIT m_state.objectWillChange();
    Q_EMIT hasAccessibilityChanged(value);
    m_hasAccessibility = value;
}

void PermissionRequests::setHasScreenRecordingPermission(bool value)
{
    Q_EMIT m_state.objectWillChange();
    Q_EMIT hasScreenRecordingPermissionChanged(value);
    m_hasScreenRecordingPermission = value;
}

// Writes the fields directly, because the setters would emit objectWillChange() on a state still
// being constructed.
void PermissionRequests::setInitialFlags(bool accessibility, bool screenRecording)
{
    m_hasAccessibility = accessibility;
    m_hasScreenRecordingPermission = screenRecording;
}

void PermissionRequests::startAccessibilityPolling()
{
    // A second start replaces the timer, so two polls never run side by side.
    delete m_accessibilityTimer;
    m_accessibilityTimer = nullptr;
    // Read at once, since the timer's first timeout comes only after a full interval and may never
    // come when it stays idle.
    setHasAccessibility(m_platform.permissions->isAccessibilityTrusted());
    setHasScreenRecordingPermission(m_platform.permissions->screenCapturePreflight());

    m_accessibilityTimer = new QTimer(&m_state);
    m_accessibilityTimer->setInterval(2000);
    QPointer<AppState> self(&m_state);
    Permissions* permissions = m_platform.permissions;
    connect(m_accessibilityTimer, &QTimer::timeout, &m_state, [self, permissions] {
        // The posted function uses self unchecked and so relies on postToOwner to run it only
        // while the state lives.
        postToOwner(self, [self, permissions] {
            self->permissionRequests().setHasAccessibility(permissions->isAccessibilityTrusted());
            self->permissionRequests().setHasScreenRecordingPermission(permissions->screenCapturePreflight());
        });
    });
    // Answers that cannot change need no poll: the timer stays idle, so polling is on
    // without waking the process every two seconds.
    if (m_platform.permissions->accessibilityAndScreenCaptureCanChange())
        m_accessibilityTimer->start();
}

void PermissionRequests::stopAccessibilityPolling()
{
    delete m_accessibilityTimer;
    // Must be cleared, because isAccessibilityPolling() tests only this pointer. It also makes a
    // second stop harmless, as deleting null does nothing.
    m_accessibilityTimer = nullptr;
}

void PermissionRequests::showAccessibilityAlert()
{
    const QString name = AppName::displayName();
    QMessageBox alert;
    alert.setIconPixmap(QPixmap::fromImage(
        SymbolIcons::image(SymbolNames::exclamationmarkTriangleFill, 48, ZerbKorvelTheme::warning())));
    // By default Qt guesses whether a text is rich text; the plain format shows any markup
    // characters as they are.
    alert.setTextFormat(Qt::PlainText);
    // Named as the first-run window and the settings name it on Linux.
    alert.setText(QStringLiteral("Ввод клавиш (XTest) Permission Required"));
    alert.setInformativeText(PermissionTexts::accessibilityAlertText(name));
    // No desktop has a page that grants it: the X server does.
    alert.addButton(QStringLiteral("Dismiss"), QMessageBox::RejectRole);
    // exec() blocks the caller but runs its own event loop, so timers and posted calls still run
    // while the alert is open.
    alert.exec();
}

void PermissionRequests::openAccessibilitySettings()
{
    if (m_platform.permissions->isAccessibilityTrusted())
        return;
    // X11 grants synthetic keys and global key events to every client of the display;
    // the platform opens a page only where a desktop has one that matters.
    openPrivacySettingsPane(QStringLiteral("Privacy_Accessibility"));
}

// Asks the platform each time instead of returning the stored flag, which can be one poll interval
// old, and leaves that flag as it is.
bool PermissionRequests::hasScreenCapturePermission()
{
    return m_platform.permissions->screenCapturePreflight();
}

void PermissionRequests::openPrivacySettingsPane(const QString& anchor)
{
    std::optional<Permissions::SettingsPane> pane;
    // The match is exact and case-sensitive: "privacy_microphone" would leave the pane empty and
    // open nothing.
    if (anchor == QLatin1String("Privacy_Accessibility"))
        pane = Permissions::SettingsPane::accessibility;
    else if (anchor == QLatin1String("Privacy_Microphone"))
        pane = Permissions::SettingsPane::microphone;
    else if (anchor == QLatin1String("Privacy_ScreenCapture"))
        pane = Permissions::SettingsPane::screenCapture;
    if (!pane)
        return;
    m_platform.permissions->openSettingsPane(*pane);
}

void PermissionRequests::openMicrophoneSettings()
{
    openPrivacySettingsPane(QStringLiteral("Privacy_Microphone"));
}

void PermissionRequests::openScreenCaptureSettings()
{
    openPrivacySettingsPane(QStringLiteral("Privacy_ScreenCapture"));
}

// The completion is handed on once on each path: through the scheduler when the answer is already
// known, or from the platform's callback when the user has still to decide. A refusal given in
// that callback only reports false; the settings open only if access was already denied or
// restricted at the time of the call.
void PermissionRequests::requestMicrophoneAccess(std::function<void(bool granted)> completion)
{
    // Moves the completion out through a reference, so it may be called once, and only before this
    // method returns.
    auto post = [this, &completion](bool granted) {
        // Scheduled even with no delay, so that the caller gets control back before its completion
        // runs. The null context ties the call to no object's lifetime.
        m_scheduler.schedule(0, nullptr, [completion = std::move(completion), granted] {
            if (completion)
                completion(granted);
        });
    };
    switch (m_platform.permissions->microphoneAuthorizationStatus()) {
    case Permissions::MicrophoneAuthorization::authorized:
        m_state.refreshAvailableMicrophones();
        post(true);
        return;
    case Permissions::MicrophoneAuthorization::notDetermined: {
        QPointer<AppState> self(&m_state);
        m_platform.permissions->requestMicrophoneAccess([self, completion = std::move(completion)](bool granted) {
            // Only the microphone reload needs the state; the completion is still told the outcome
            // when the state is gone.
            if (granted && self)
                self->refreshAvailableMicrophones();
            if (completion)
                completion(granted);
        });
        return;
    }
    case Permissions::MicrophoneAuthorization::denied:
    case Permissions::MicrophoneAuthorization::restricted:
        break;
    }
    openMicrophoneSettings();
    post(false);
}

void PermissionRequests::requestScreenCapturePermission()
{
    QPointer<AppState> self(&m_state);
    Permissions* permissions = m_platform.permissions;
    permissions->requestScreenCaptureAccess([self, permissions] {
        // The permission is read again once the request is answered, as the callback is given no
        // result.
        const bool granted = permissions->screenCapturePreflight();
        if (!self)
            return;
        self->permissionRequests().setHasScreenRecordingPermission(granted);
        if (!granted)
            self->permissionRequests().openScreenCaptureSettings();
    });
    // This refresh does not open the settings when the permission is missing, because the user may
    // not have answered yet; the callback above decides that.
    setHasScreenRecordingPermission(permissions->screenCapturePreflight());
}

namespace {

// The permission alerts: a critical alert with the two buttons, true when the first was chosen.
// An empty open title leaves that button out.
bool runPermissionAlert(const QString& symbol, const QString& message, const QString& informative,
                        const QString& openTitle)
{
    QMessageBox alert;
    alert.setIcon(QMessageBox::Critical);
    // Has to follow setIcon(), which would otherwise put the standard icon back in place of this
    // pixmap.
    alert.setIconPixmap(QPixmap::fromImage(SymbolIcons::image(symbol, 48, ZerbKorvelTheme::warning())));
    alert.setTextFormat(Qt::PlainText);
    alert.setText(message);
    alert.setInformativeText(informative);
    QPushButton* open = openTitle.isEmpty() ? nullptr : alert.addButton(openTitle, QMessageBox::AcceptRole);
    QPushButton* dismiss = alert.addButton(QStringLiteral("Dismiss"), QMessageBox::RejectRole);
    // Enter chooses the button that opens the settings when there is one, else Dismiss.
    alert.setDefaultButton(open ? open : dismiss);
    alert.exec();
    // The null test matters when the open button was left out: clickedButton() can be null too,
    // and two null pointers would compare equal.
    return open && alert.clickedButton() == open;
}

} // namespace

// The text depends on the authorization status read at this moment, so a denied and a restricted
// microphone can be explained differently.
void PermissionRequests::showMicrophonePermissionAlert()
{
    const QString name = AppName::displayName();
    const bool open =
        runPermissionAlert(SymbolNames::micFill, QStringLiteral("Микрофон Permission Required"),
                           PermissionTexts::microphoneAlertText(m_platform.permissions->microphoneAuthorizationStatus(),
                                                                name, DesktopPlaces::soundSettings()),
                           PermissionTexts::microphoneAlertButton());
    // Reached only after the modal alert has closed, so the settings page does not open behind it.
    if (open)
        openMicrophoneSettings();
}

// The caller's message is worked into the informative text, not the title, and the call returns
// only once the alert is closed.
void PermissionRequests::showScreenshotPermissionAlert(const QString& message)
{
    const QString name = AppName::displayName();
    const bool open =
        runPermissionAlert(SymbolNames::cameraViewfinder, QStringLiteral("Запись экрана Permission Required"),
                           PermissionTexts::screenCaptureAlertText(message, name), QString());
    if (open)
        openScreenCaptureSettings();
}
