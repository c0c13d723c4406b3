/*
 * Pairs the path of an unreadable audio file with a reason; the message names the file without its
 * directories, while path() keeps the whole path.
 */
#pragma once

#include <QFileInfo>
#include <QString>

// An audio file that could not be read.
class FileReadError {
public:
    FileReadError(QString path, QString reason) : m_path(std::move(path)), m_reason(std::move(reason)) {}

    const QString& path() const { return m_path; }
    QString errorDescription() const
    {
        return QStringLiteral("The file \"%1\" could not be read: %2").arg(QFileInfo(m_path).fileName(), m_reason);
    }

    bool operator==(const FileReadError&) const = default;

private:
    QString m_path;
    QString m_reason;
};
