/*
 * Validates a key, hands an accepted one to AppState for storing, and reports the outcome once
 * through finished() before deleting itself.
 */
#include "onboarding/ProviderKeyCheck.h"

#include "app/AppState.h"
#include "cloud/TranscriptionService.h"
#include "platform/AppName.h"

#include <QPointer>

// As a child of the state, the check cannot outlive the reference it holds.
ProviderKeyCheck::ProviderKeyCheck(AppState& appState, const QString& key)
    : QObject(&appState), m_appState(appState), m_key(key)
{
}

ProviderKeyCheck* ProviderKeyCheck::start(AppState& appState, const QString& key, const QString& baseURL)
{
    auto* check = new ProviderKeyCheck(appState, key);
    const QString address = baseURL.trimmed().isEmpty() ? PreferenceDefaults::defaultAPIBaseURL() : baseURL;
    TranscriptionService::validateAPIKey(key, address, check, [check](bool accepted) { check->answer(accepted); });
    return check;
}

QString ProviderKeyCheck::storeRefusalText(const QString& storeError)
{
    return QStringLiteral("Ключ принят, но связка ключей не сохранила его: ") + storeError +
           QStringLiteral(". До выхода из ") + AppName::displayName() +
           QStringLiteral(" он работает, потом его придётся ввести снова.");
}

void ProviderKeyCheck::answer(bool accepted)
{
    if (!accepted) {
        finish(false, QString());
        return;
    }
    // The store's answer may arrive after this object was destroyed together with the state; the
    // guarded pointer then turns it into a no-op.
    QPointer<ProviderKeyCheck> self(this);
    m_appState.setApiKey(m_key, [self](const Status& stored) {
        if (!self)
            return;
        // An empty error text would read as success to the receiver, so a refusal without a text
        // is reported as "refused".
        self->finish(true,
                     stored ? QString() : (stored.error().isEmpty() ? QStringLiteral("refused") : stored.error()));
    });
}

void ProviderKeyCheck::finish(bool accepted, const QString& storeError)
{
    Q_EMIT finished(accepted, storeError);
    // Deletion waits for the event loop, because callers further up the stack may still be using
    // this object.
    deleteLater();
}
