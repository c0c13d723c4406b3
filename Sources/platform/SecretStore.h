#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Generic passwords in the desktop's secret store, addressed by service and account.
// Every call blocks the calling thread until the store answered (it never runs a
// nested event loop), so it may be used from the main thread. A refused, locked or
// missing store is a failure; implementations never fall back to a file.
class SecretStore {
public:
    enum class ReadStatus { Found, NotFound, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::NotFound;
        QByteArray data;
        QString error;
    };

    virtual ~SecretStore() = default;

    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // Replaces the item's data, adding the item when there is none.
    virtual Status write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Removing an item that does not exist succeeds.
    virtual Status remove(const QString& service, const QString& account) = 0;

    // The item's data as UTF-8 text; none when absent, unreadable or not valid UTF-8.
    std::optional<QString> readText(const QString& service, const QString& account);
    Status writeText(const QString& service, const QString& account, const QString& text)
    {
        return write(service, account, text.toUtf8());
    }

    // Strict UTF-8 decoding: none for any invalid sequence.
    static std::optional<QString> decodeUtf8(const QByteArray& data);
};
