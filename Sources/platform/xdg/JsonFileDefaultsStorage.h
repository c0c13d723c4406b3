#pragma once

#include "platform/UserDefaultsStorage.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The user defaults as one JSON file. Each value is stored with its kind, so that a
// value of the wrong kind is recognised on reading:
//   {"format": 1, "values": {"key": {"type": "bool", "value": true}, ...}}
// Types: bool, integer, float, double, string, data (Base64), date (seconds since
// 1970, UTC), array, dictionary. Written atomically, created 0600, in a 0700 folder.
// A file that is damaged or cannot be read is moved aside (".corrupt-<ms>") before
// anything is written; when even that fails, nothing is written in this run. A file read
// only in part (values of unknown or wrong kinds, a format other than 1, as a newer copy
// may write) is copied aside (".partial-<ms>") before the first write, which would lose
// what was not read; while the copy cannot be made, nothing is written.
class JsonFileDefaultsStorage : public UserDefaultsStorage {
public:
    explicit JsonFileDefaultsStorage(QString filePath);

    QVariantMap load() override;
    bool save(const QVariantMap& values) override;

    const QString& filePath() const { return m_filePath; }

    // The file's contents and back, without touching the disk. decode gives none for a
    // damaged file (why, in *damage); values of unknown or wrong kinds are left out, and
    // *unread then says what was left out (empty when everything was read).
    static std::optional<QVariantMap> decode(const QByteArray& contents, QString* damage = nullptr,
                                             QString* unread = nullptr);
    static QByteArray encode(const QVariantMap& values);

    // The default location: $XDG_CONFIG_HOME/<bundle name>/preferences.json.
    static QString defaultFilePath(const QString& bundleName);

private:
    void keepAside(const QString& reason);
    bool copyAsideBeforeWrite();

    QString m_filePath;
    bool m_refusesWrites = false;
    // Why the file as read holds more than was loaded; empty once it is copied aside.
    QString m_partlyRead;
};
