#pragma once

#include <QObject>

#include <functional>

class LoginItemService;

// Whether the app starts at login, kept as the login item the platform registers. Held
// by AppState. Main thread only.
//
// The property follows AppState's rule: an assignment announces itself first (the
// `willChange` given at construction: the state's objectWillChange()), then emits the
// change signal with the new value while the getter still returns the old one, then
// stores the value and runs its change handler.
class LaunchAtLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    // The login-item service must outlive the object.
    LaunchAtLogin(LoginItemService* loginItems, std::function<void()> willChange, QObject* parent = nullptr);

    // Every assignment registers (true) or unregisters (false) the login item; when that
    // fails, the property is brought back to the re-read login-item status once.
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool value);
    // Brings launchAtLogin to the login item's current status when the two differ (the
    // assignment then registers or unregisters again); a change made outside the app
    // reaches the property only here or at the next start.
    void refreshLaunchAtLoginStatus();
    // Takes the login item's status as the value, announcing nothing and touching no
    // login item (the state's construction).
    void loadStatus();

Q_SIGNALS:
    void launchAtLoginChanged(bool value);

private:
    bool isEnabled() const;
    void applyLaunchAtLogin(bool enabled);

    LoginItemService* const m_loginItems;
    const std::function<void()> m_willChange;
    bool m_launchAtLogin = false;
    // Set while the property's own correction runs, so a login-item status that keeps
    // flipping cannot start a second correction.
    bool m_correctingLaunchAtLogin = false;
};
