#include "processing/AudioStorage.h"

#include "app/AppName.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "settings/PrivateFile.h"

#include <QFile>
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

} // namespace AudioStorage
