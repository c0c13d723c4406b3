#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A term proposed for the user's personal dictionary.
struct VocabularySuggestion {
    QString term;
    QString source;
    QDateTime createdAt;

    // Entries of a list are told apart by the lower-cased term; equality compares all
    // three fields, so two suggestions may share an id without being equal.
    QString id() const { return term.toLower(); }
    bool operator==(const VocabularySuggestion& other) const
    {
        return term == other.term && source == other.source && createdAt == other.createdAt;
    }

    // The stored list: a JSON array of {"term", "source", "createdAt"} objects,
    // createdAt as seconds since 2001-01-01 00:00:00 UTC. Every member is required with
    // its type; otherwise the whole list is unreadable.
    static QByteArray encodeList(const QList<VocabularySuggestion>& suggestions);
    static std::optional<QList<VocabularySuggestion>> decodeList(const QByteArray& json);

    // Seconds since 2001-01-01 00:00:00 UTC, the reference date of the stored records.
    static double referenceDateSeconds(const QDateTime& time);
    static QDateTime fromReferenceDateSeconds(double seconds);
};
