#pragma once

#include "settings/KeychainStorage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class SecretStore;

// The model provider's values, named by account: the two keys ("groq_api_key",
// "transcription_api_key") in the secret store, every other account (the addresses) in
// the private settings file ".settings" of the application's data folder, a JSON object
// of strings created 0600. A key an earlier version left in the file is moved to the
// secret store at its next load and removed from the file once the store accepted it;
// a key is never written to the file. Nothing is cached; main thread. Loads read
// failures as none; saves and removals leave the stores as they were on failure and
// tell the optional `done` later (a key: once the secret store answered; never inside
// the call), so a caller can say whether a key is really kept.
// A key the secret store could not be asked for (locked, refused, no answer in time) is
// not known to be absent: removing it is refused until it was read or saved again, so
// clearing the empty field it showed as never deletes the stored key.
class AppSettingsStorage {
public:
    // folderName: the data folder under the user's data directory (the display name).
    explicit AppSettingsStorage(SecretStore& secrets, QString keychainService = KeychainStorage::defaultService(),
                                QString folderName = QString());

    std::optional<QString> load(const QString& account);
    void save(const QString& value, const QString& account, SecretStore::Completion done = {});
    void remove(const QString& account, SecretStore::Completion done = {});

    static bool isKeychainAccount(const QString& account);
    // The two keys' accounts, in the order they are loaded.
    static QStringList keychainAccounts();

    // The data folder (created 0700 when missing) and the settings file in it.
    QString storageDirectory() const;
    QString settingsFilePath() const;

    // The settings file as read: its string members, the members of other kinds (kept as
    // they are, so that a rewrite loses nothing), and whether it cannot be decoded at all.
    struct FileContent {
        QMap<QString, QString> values;
        QJsonObject others;
        bool undecodable = false;
    };
    // The settings file's contents and back, without touching the disk.
    static FileContent decodeSettings(const QByteArray& contents);
    static QByteArray encodeSettings(const QMap<QString, QString>& settings, const QJsonObject& others = {});

private:
    QMap<QString, QString> loadSettings() const;
    Status writeSettings(const QMap<QString, QString>& settings);
    // Removes the file's member of a key the secret store took, unless it changed since.
    void dropMigratedMember(const QString& account, const QString& value);
    void migrateToKeychainIfNeeded(const QString& account);

    KeychainStorage m_keychain;
    QString m_folderName;
    QSet<QString> m_unreadableKeys;
    // Answers of the secret store that arrive after this storage is gone find it expired.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
