/*
 * Loads, saves and removes values by account, sending the key accounts to the secret store and the
 * others to a JSON file. A file change reads the whole file, alters the map of strings and has
 * writeSettings() put it back together with the members that are not strings. A key still found in
 * the file is served from there while it is handed to the secret store, and is dropped once
 * accepted. The store answers later, so its callbacks first check that this object is alive and
 * then read the file afresh instead of using an earlier copy.
 */
#include "settings/AppSettingsStorage.h"

#include "platform/AppName.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/PrivateFile.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {
bool isBlank(const QString& s)
{
    return s.trimmed().isEmpty();
}

// The settings file as read; a missing or unreadable file reads as empty.
AppSettingsStorage::FileContent readSettingsFile(const QString& path)
{
    // A missing file gives empty content that is not marked undecodable, so the next write simply
    // creates it.
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    return AppSettingsStorage::decodeSettings(file.readAll());
}
} // namespace

// An empty folder name selects the application's display name.
AppSettingsStorage::AppSettingsStorage(SecretStore& secrets, QString keychainService, QString folderName)
    : m_keychain(secrets, std::move(keychainService)),
      m_folderName(folderName.isEmpty() ? AppName::displayName() : std::move(folderName))
{
}

bool AppSettingsStorage::isKeychainAccount(const QString& account)
{
    return keychainAccounts().contains(account);
}

QStringList AppSettingsStorage::keychainAccounts()
{
    return {QStringLiteral("groq_api_key"), QStringLiteral("transcription_api_key")};
}

QString AppSettingsStorage::storageDirectory() const
{
    return AppPaths::ensurePrivateFolder(AppPaths::applicationSupportBase() + QLatin1Char('/') + m_folderName);
}

QString AppSettingsStorage::settingsFilePath() const
{
    return storageDirectory() + QStringLiteral("/.settings");
}

std::optional<QString> AppSettingsStorage::load(const QString& account)
{
    if (isKeychainAccount(account)) {
        // This only starts the move: a key that is not blank is still in the file for the read
        // below, while a blank one has been deleted by now.
        migrateToKeychainIfNeeded(account);
        // A key the secret store refused is still served from the file until it moves.
        const QMap<QString, QString> settings = loadSettings();
        const auto it = settings.constFind(account);
        // The file's copy wins over the secret store's; a blank one counts as none.
        if (it != settings.constEnd() && !isBlank(*it))
            return *it;
        const SecretStore::ReadResult stored = m_keychain.loadResult(account);
        if (stored.status == SecretStore::ReadStatus::Failed) {
            // Remembered so that remove() refuses this account until a later read or save
            // succeeds.
            m_unreadableKeys.insert(account);
            qCWarning(lcPlatform, "Settings: %s could not be read from the secret store; it is kept there as it is",
                      qPrintable(account));
            return std::nullopt;
        }
        // Finding no key is a definite answer as well, so it lifts the refusal just as a value
        // does.
        m_unreadableKeys.remove(account);
        if (stored.status == SecretStore::ReadStatus::NotFound)
            return std::nullopt;
        return SecretStore::decodeUtf8(stored.data);
    }
    const QMap<QString, QString> settings = loadSettings();
    const auto it = settings.constFind(account);
    if (it == settings.constEnd())
        return std::nullopt;
    return *it;
}

namespace {
// The outcome of a file change, handed over the way the secret store hands over its own.
void reportLater(const SecretStore::Completion& done, const Status& status)
{
    // Queued on the event loop; the callback holds its own copies and does not need the storage to
    // exist any more.
    if (done)
        QTimer::singleShot(0, QCoreApplication::instance(), [done, status] { done(status); });
}
} // namespace

void AppSettingsStorage::save(const QString& value, const QString& account, SecretStore::Completion done)
{
    if (isKeychainAccount(account)) {
        // Only a weak reference is captured, because the answer may come after this object is
        // gone; it is tested before any member is used.
        std::weak_ptr<int> alive = m_alive;
        m_keychain.save(value, account, [this, alive, account, done = std::move(done)](const Status& stored) {
            if (stored && alive.lock()) {
                m_unreadableKeys.remove(account);
                QMap<QString, QString> settings = loadSettings();
                // load() prefers the file's copy, so an old one left there would hide the key just
                // saved.
                if (settings.remove(account) > 0)
                    writeSettings(settings);
            }
            // Outside the check above, so the caller hears of a failure too, and also when this
            // storage no longer exists.
            if (done)
                done(stored);
        });
        return;
    }
    QMap<QString, QString> settings = loadSettings();
    settings.insert(account, value);
    reportLater(done, writeSettings(settings));
}

void AppSettingsStorage::remove(const QString& account, SecretStore::Completion done)
{
    if (isKeychainAccount(account)) {
        // Filled by load() when the secret store failed to answer.
        if (m_unreadableKeys.contains(account)) {
            qCWarning(lcPlatform, "Settings: %s was not removed: it could not be read, so no one saw it",
                      qPrintable(account));
            reportLater(done, Status::failure(QStringLiteral("the stored key could not be read")));
        } else {
            m_keychain.remove(account, std::move(done));
        }
        // So that a deleted key cannot come back from the file.
        QMap<QString, QString> settings = loadSettings();
        if (settings.remove(account) > 0)
            writeSettings(settings);
        return;
    }
    QMap<QString, QString> settings = loadSettings();
    // Removing an account that is not there still rewrites the file and reports how the write
    // went.
    settings.remove(account);
    reportLater(done, writeSettings(settings));
}

void AppSettingsStorage::migrateToKeychainIfNeeded(const QString& account)
{
    QMap<QString, QString> settings = loadSettings();
    const auto it = settings.constFind(account);
    if (it == settings.constEnd())
        return;
    // A blank member is dropped without being handed on, so it cannot overwrite a real key in the
    // secret store.
    if (isBlank(*it)) {
        settings.remove(account);
        writeSettings(settings);
        return;
    }
    // Served from the file until the store took it; tried again at the next load if not.
    const QString value = *it;
    std::weak_ptr<int> alive = m_alive;
    // The value is captured to tell later whether the file still holds what the store accepted.
    m_keychain.save(value, account, [this, alive, account, value](const Status& stored) {
        if (stored && alive.lock())
            dropMigratedMember(account, value);
    });
}

void AppSettingsStorage::dropMigratedMember(const QString& account, const QString& value)
{
    QMap<QString, QString> settings = loadSettings();
    const auto it = settings.constFind(account);
    // A member that changed in the meantime stays, and the next load hands the new value over.
    if (it == settings.constEnd() || *it != value)
        return;
    settings.remove(account);
    writeSettings(settings);
}

QMap<QString, QString> AppSettingsStorage::loadSettings() const
{
    return readSettingsFile(settingsFilePath()).values;
}

Status AppSettingsStorage::writeSettings(const QMap<QString, QString>& settings)
{
    const QString path = settingsFilePath();
    // Read again because the map carries only strings; the members of other kinds come from here
    // and would be lost without it.
    const FileContent current = readSettingsFile(path);
    if (current.undecodable) {
        // The user's file is kept for them rather than replaced by this one change.
        const QString aside = path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        // The rename fails if the target exists, so an earlier file set aside is not overwritten.
        // After it succeeds the new file holds only the given strings, since undecodable content
        // yields no other members.
        if (!QFile::rename(path, aside)) {
            qCWarning(lcPlatform, "Settings file %s cannot be decoded nor moved aside; it is left as it is",
                      qPrintable(path));
            return Status::failure(QStringLiteral("the settings file cannot be decoded nor moved aside"));
        }
        qCWarning(lcPlatform, "Settings file %s cannot be decoded; moved aside to %s", qPrintable(path),
                  qPrintable(aside));
    }
    const Status written = PrivateFile::writeAtomically(path, encodeSettings(settings, current.others));
    if (!written) {
        qCWarning(lcPlatform, "Settings file %s cannot be written: %s", qPrintable(path), qPrintable(written.error()));
        // A file left by an earlier version may be wider than the user alone.
        if (QFile::exists(path))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return written;
}

AppSettingsStorage::FileContent AppSettingsStorage::decodeSettings(const QByteArray& contents)
{
    FileContent content;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(contents, &error);
    // Valid JSON that is not an object, such as an array, counts as undecodable, and so does a
    // file of zero length.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        content.undecodable = true;
        return content;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isString()) {
            content.values.insert(it.key(), it.value().toString());
        } else {
            qCWarning(lcPlatform, "Settings: ignoring the member %s, which is not a string", qPrintable(it.key()));
            content.others.insert(it.key(), it.value());
        }
    }
    return content;
}

QByteArray AppSettingsStorage::encodeSettings(const QMap<QString, QString>& settings, const QJsonObject& others)
{
    // The strings go in last, so they win under a shared name: with a number 1 kept under "x" and
    // the string "2" set for "x", the result holds "2".
    QJsonObject o = others;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
