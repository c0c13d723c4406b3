#pragma once

#include <QString>
#include <QStringList>

// An answer body that does not decode as the expected record. It names the failing
// key by its path from the top of the body ("user.email", "suggestions[0].source").
class DecodingError {
public:
    enum class Kind {
        typeMismatch,  // a value of another JSON type
        keyNotFound,   // a required key is missing
        valueNotFound, // a required key is null
        dataCorrupted, // not JSON at all, or a malformed value such as a date
    };

    DecodingError(Kind kind, QStringList codingPath, QString detail)
        : m_kind(kind), m_codingPath(std::move(codingPath)), m_detail(std::move(detail))
    {
    }

    Kind kind() const { return m_kind; }
    const QStringList& codingPath() const { return m_codingPath; }
    // The path as one text: keys joined with ".", list positions as "[n]".
    QString codingPathText() const;
    // What was expected or what was wrong, in a few words.
    const QString& detail() const { return m_detail; }
    QString errorDescription() const;

    bool operator==(const DecodingError&) const = default;

private:
    Kind m_kind;
    QStringList m_codingPath;
    QString m_detail;
};
