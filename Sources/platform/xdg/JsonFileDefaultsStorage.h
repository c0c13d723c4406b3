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
// anything is written; when even that fails, nothing is written in this run.
class JsonFileDefaultsStorage : public UserDefaultsStorage {
public:
    explicit JsonFileDefaultsStorage(QString filePath);

    QVariantMap load() override;
    bool save(const QVariantMap& values) override;

    const QString& filePath() const { return m_filePath; }

    // The file's contents and back, without touching the disk. decode gives none for a
    // damaged file (why, in *damage); values of unknown or wrong kinds are left out.
    static std::optional<QVariantMap> decode(const QByteArray& contents, QString* damage = nullptr);
    static QByteArray encode(const QVariantMap& values);

    // The default location: $XDG_CONFIG_HOME/<bundle name>/preferences.json.
    static QString defaultFilePath(const QString& bundleName);

private:
    void keepAside(const QString& reason);

    QString m_filePath;
    bool m_refusesWrites = false;
};
