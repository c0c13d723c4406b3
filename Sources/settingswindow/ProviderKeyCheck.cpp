/*
 * Asks the provider whether an API key is valid and stores it only if accepted; the object deletes
 * itself after one answer.
 */
#include "settingswindow/ProviderKeyCheck.h"

#include "app/AppState.h"
#include "cloud/TranscriptionService.h"

ProviderKeyCheck::ProviderKeyCheck(AppState& appState, const QString& key)
    : QObject(&appState), m_appState(appState), m_key(key)
{
}

ProviderKeyCheck* ProviderKeyCheck::start(AppState& appState, const QString& key, const QString& baseURL)
{
    auto* check = new ProviderKeyCheck(appState, key);
    const QString address = baseURL.trimmed().isEmpty() ? AppState::defaultAPIBaseURL() : baseURL;
    TranscriptionService::validateAPIKey(key, address, check, [check](bool accepted) { check->answer(accepted); });
    return check;
}

void ProviderKeyCheck::answer(bool accepted)
{
    // Stored before finished() is emitted, so its receivers already find the new key in AppState.
    if (accepted)
        m_appState.setApiKey(m_key);
    Q_EMIT finished(accepted);
    deleteLater();
}
