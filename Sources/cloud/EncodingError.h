#pragma once

#include <QString>

// A value that cannot be written as JSON, such as a number that is not finite.
class EncodingError {
public:
    EncodingError(QString key, QString detail) : m_key(std::move(key)), m_detail(std::move(detail)) {}

    const QString& key() const { return m_key; }
    QString errorDescription() const
    {
        return QStringLiteral("The request could not be written as JSON: \"%1\" %2.").arg(m_key, m_detail);
    }

    bool operator==(const EncodingError&) const = default;

private:
    QString m_key;
    QString m_detail;
};
