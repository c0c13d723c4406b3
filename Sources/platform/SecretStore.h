#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Generic passwords in the desktop's secret store, addressed by service and account.
// Reads block the calling thread until the store answered or its time limit passed (they
// never run a nested event loop), for the few places that need a value at once. Writes
// and removals never wait: they return at once, and their outcome is handed to `done`
// later, on the thread that made the store, exactly once (a store that does not answer
// within its time limit fails them; a late answer after that is not a second outcome).
// A refused, locked or missing store is a failure; implementations never fall back to a
// file.
class SecretStore {
public:
    enum class ReadStatus { Found, NotFound, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::NotFound;
        QByteArray data;
        QString error;
    };
    // The outcome of a write or removal; may be empty when nobody waits for it.
    using Completion = std::function<void(const Status&)>;

    virtual ~SecretStore() = default;

    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // Replaces the item's data, adding the item when there is none.
    virtual void write(const QString& service, const QString& account, const QByteArray& data,
                       Completion done = {}) = 0;
    // Removing an item that does not exist succeeds.
    virtual void remove(const QString& service, const QString& account, Completion done = {}) = 0;

    // The item's data as UTF-8 text; none when absent, unreadable or not valid UTF-8.
    std::optional<QString> readText(const QString& service, const QString& account);
    void writeText(const QString& service, const QString& account, const QString& text, Completion done = {})
    {
        write(service, account, text.toUtf8(), std::move(done));
    }

    // Strict UTF-8 decoding: none for any invalid sequence.
    static std::optional<QString> decodeUtf8(const QByteArray& data);
};
