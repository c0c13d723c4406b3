/*
 * Turns a failed recording start into one line of text, either from the recorder's own error or
 * from a description with an optional status code, and defines two fixed messages for recordings
 * that ended early.
 */
#include "session/RecordingStartError.h"

#include "platform/DesktopPlaces.h"

namespace RecordingStartError {

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be private to its source file.
const QString diskFullMessage = QStringLiteral("Не удаётся записать звук: на диске нет места");
const QString interruptedByQuitMessage = QStringLiteral("Запись прервана: приложение закрылось");

QString formattedRecordingStartError(const AudioRecorderError& error)
{
    // The recorder is the only source of start errors here; the wording of the others
    // (operating-system status codes) has no counterpart.
    return QStringLiteral("Failed to start recording: ") + error.message();
}

QString formattedRecordingStartError(const QString& localizedDescription, std::optional<qint64> systemStatusCode)
{
    // The description is tested before the code, so a generic "could not be completed" error gives
    // the microphone advice and its code is not shown.
    const QString lower = localizedDescription.toLower();
    if (lower.contains(QLatin1String("operation couldn't be completed")) ||
        lower.contains(QLatin1String("operation could not be completed")))
        return QStringLiteral("Failed to start recording: Аудио input error. Verify microphone access is granted and a "
                              "working mic is selected in ") +
               DesktopPlaces::soundSettings() + QStringLiteral(".");
    // Tests presence, not value: a code of 0 is still reported. With -50 the text reads "(audio
    // subsystem error -50)", and the description is left out.
    if (systemStatusCode)
        return QStringLiteral("Failed to start recording (audio subsystem error ") +
               QString::number(*systemStatusCode) +
               QStringLiteral("). Check microphone permissions and selected input device.");
    return QStringLiteral("Failed to start recording: ") + localizedDescription;
}

} // namespace RecordingStartError
