#pragma once

#include <QObject>
#include <QString>

class AppState;

// One check of a provider key against the provider's model list. It belongs to the
// central state, not to the page that asked: a page that goes away while the check runs
// never receives its answer, while an accepted key is still stored. Deletes itself once
// it has answered; dies unanswered with the state.
class ProviderKeyCheck final : public QObject {
    Q_OBJECT
public:
    // Checks `key` (already trimmed) against `baseURL`, or the default provider address
    // when that is blank. On acceptance the key is assigned to AppState::apiKey, and
    // finished() waits until the key store answered. Main thread; returns at once.
    static ProviderKeyCheck* start(AppState& appState, const QString& key, const QString& baseURL);
    // What a page shows for an accepted key the key store refused with `storeError`.
    static QString storeRefusalText(const QString& storeError);

Q_SIGNALS:
    // `storeError`: empty when the key is kept in the key store (or was not accepted),
    // else why the store refused it (the key then holds only until the app quits).
    void finished(bool accepted, const QString& storeError);

private:
    ProviderKeyCheck(AppState& appState, const QString& key);
    void answer(bool accepted);
    void finish(bool accepted, const QString& storeError);

    AppState& m_appState;
    QString m_key;
};
