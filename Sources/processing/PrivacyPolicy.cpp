/*
 * Turns two stored switches into yes-or-no answers and narrows what a read of the frontmost
 * application passes on.
 */
#include "processing/PrivacyPolicy.h"

#include "platform/UserDefaults.h"

QString PrivacyPolicy::privacyModeKey()
{
    return QStringLiteral("privacy_mode");
}

QString PrivacyPolicy::contextAwarenessKey()
{
    return QStringLiteral("context_awareness");
}

bool PrivacyPolicy::privacyMode() const
{
    return m_defaults.hasObject(privacyModeKey()) && m_defaults.boolValue(privacyModeKey());
}

bool PrivacyPolicy::contextAwareness() const
{
    // Only a stored false switches this off; a missing key counts as on, the reverse of
    // privacyMode().
    return !m_defaults.hasObject(contextAwarenessKey()) || m_defaults.boolValue(contextAwarenessKey());
}

AppSelectionSnapshot PrivacyPolicy::selectionSnapshot(const std::function<AppSelectionSnapshot()>& read,
                                                      bool explicitCommand) const
{
    if (!read)
        return {};
    if (readsActiveWindow())
        return read();
    if (!explicitCommand)
        return {};
    AppSelectionSnapshot selectionOnly;
    // `read` runs in full here; fields other than the selection keep their defaults.
    selectionOnly.selectedText = read().selectedText;
    return selectionOnly;
}
