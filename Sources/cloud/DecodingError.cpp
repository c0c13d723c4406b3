/*
 * Turns a decoding failure into text: the key path is joined into one string, which then fills a
 * sentence chosen by the failure's kind.
 */
#include "cloud/DecodingError.h"

QString DecodingError::codingPathText() const
{
    QString text;
    for (const QString& component : m_codingPath) {
        // A list position attaches without a dot, and nothing precedes the first component:
        // "items", "[2]", "id" become "items[2].id".
        if (component.startsWith(QLatin1Char('[')) || text.isEmpty())
            text += component;
        else
            text += QLatin1Char('.') + component;
    }
    return text;
}

QString DecodingError::errorDescription() const
{
    const QString where = codingPathText();
    const QString prefix = QStringLiteral("The server's answer could not be read: ");
    switch (m_kind) {
    case Kind::keyNotFound:
        return prefix + QStringLiteral("the key \"%1\" is missing.").arg(where);
    case Kind::valueNotFound:
        return prefix + QStringLiteral("\"%1\" is null.").arg(where);
    case Kind::typeMismatch:
        // An empty path means the body itself is at fault, so the sentence names the body.
        return prefix + (where.isEmpty() ? QStringLiteral("the body is not %1.").arg(m_detail)
                                         : QStringLiteral("\"%1\" is not %2.").arg(where, m_detail));
    case Kind::dataCorrupted:
        return prefix +
               (where.isEmpty() ? m_detail + QLatin1Char('.') : QStringLiteral("\"%1\": %2.").arg(where, m_detail));
    }
    return prefix;
}
