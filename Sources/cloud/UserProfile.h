/*
 * A plain account record whose equality covers every field, so the same id with another name
 * compares unequal.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonReader;

// The signed-in account; its identity is `id`.
struct UserProfile {
    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<QDateTime> createdAt;
    std::optional<bool> isAdmin;

    static UserProfile decode(const JsonReader& reader);
    bool operator==(const UserProfile&) const = default;
};
