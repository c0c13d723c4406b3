#include "settings/LaunchAtLogin.h"

#include "platform/Logging.h"
#include "platform/LoginItemService.h"

LaunchAtLogin::LaunchAtLogin(LoginItemService* loginItems, std::function<void()> willChange, QObject* parent)
    : QObject(parent), m_loginItems(loginItems), m_willChange(std::move(willChange))
{
}

bool LaunchAtLogin::isEnabled() const
{
    return m_loginItems->status() == LoginItemService::ItemStatus::Enabled;
}

void LaunchAtLogin::loadStatus()
{
    m_launchAtLogin = isEnabled();
}

void LaunchAtLogin::setLaunchAtLogin(bool value)
{
    m_willChange();
    Q_EMIT launchAtLoginChanged(value);
    m_launchAtLogin = value;
    applyLaunchAtLogin(m_launchAtLogin);
}

void LaunchAtLogin::refreshLaunchAtLoginStatus()
{
    const bool enabled = isEnabled();
    if (m_launchAtLogin != enabled)
        setLaunchAtLogin(enabled);
}

void LaunchAtLogin::applyLaunchAtLogin(bool enabled)
{
    const Status changed = enabled ? m_loginItems->registerItem() : m_loginItems->unregisterItem();
    if (changed)
        return;
    // The failure itself is not shown; the property follows what the system now reports.
    const bool actual = isEnabled();
    if (m_launchAtLogin == actual)
        return;
    if (m_correctingLaunchAtLogin) {
        // One correction per assignment: a status that flips with every call would
        // otherwise correct itself for ever.
        qCWarning(lcApp, "Login item status does not settle; launch at login stays %s", m_launchAtLogin ? "on" : "off");
        return;
    }
    m_correctingLaunchAtLogin = true;
    setLaunchAtLogin(actual);
    m_correctingLaunchAtLogin = false;
}
