#include "processing/AudioStorage.h"

#include "app/AppName.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "settings/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

namespace AudioStorage {

QString audioStorageDirectory()
{
    const QString appFolder = AppPaths::applicationSupportBase() + QLatin1Char('/') + AppName::displayName();
    AppPaths::ensurePrivateFolder(appFolder);
    return AppPaths::ensurePrivateFolder(appFolder + QStringLiteral("/audio"));
}

std::optional<SavedAudioFile> saveAudioFile(const QString& sourcePath)
{
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    const QString destination = audioStorageDirectory() + QLatin1Char('/') + fileName;
    const Status copied = PrivateFile::copyNew(sourcePath, destination);
    if (!copied) {
        qCCritical(lcRecording, "failed to persist audio file %s from %s to %s : %s", qPrintable(fileName),
                   qPrintable(sourcePath), qPrintable(destination), qPrintable(copied.error()));
        return std::nullopt;
    }
    return SavedAudioFile{fileName, destination};
}

void deleteAudioFile(const QString& fileName)
{
    if (!isPlainFileName(fileName)) {
        qCWarning(lcRecording, "Refusing to delete an audio file whose name is not a plain file name");
        return;
    }
    QFile::remove(audioStorageDirectory() + QLatin1Char('/') + fileName);
}

bool isPlainFileName(const QString& fileName)
{
    return !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QChar(u'\0')) &&
           !fileName.contains(QStringLiteral("..")) && !fileName.startsWith(QLatin1Char('-'));
}

bool isRecordingFileName(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    return pattern.match(fileName).hasMatch();
}

QStringList removeRecordingsNotIn(const QSet<QString>& named)
{
    // Looked at, not made: a start with nothing recorded yet leaves no folder behind.
    const QString folder =
        AppPaths::applicationSupportBase() + QLatin1Char('/') + AppName::displayName() + QStringLiteral("/audio");
    QStringList removed;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        if (!isRecordingFileName(name) || named.contains(name))
            continue;
        if (QFile::remove(folder + QLatin1Char('/') + name))
            removed.append(name);
    }
    if (!removed.isEmpty())
        qCInfo(lcRecording, "Removed %lld recordings that no run names", qlonglong(removed.size()));
    return removed;
}

} // namespace AudioStorage
