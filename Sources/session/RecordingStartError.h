#pragma once

#include "audio/AudioRecorderError.h"

#include <QString>

#include <optional>

// The worded error of a recording that could not start. Pure; any thread.
namespace RecordingStartError {

QString formattedRecordingStartError(const AudioRecorderError& error);
// The disk refused the recording's audio for want of space.
extern const QString diskFullMessage;
// The failed run of a recording that the app's quit ended.
extern const QString interruptedByQuitMessage;
// A start failure that is not the recorder's own: its description and, for an
// operating-system status error, its code.
QString formattedRecordingStartError(const QString& localizedDescription, std::optional<qint64> systemStatusCode);

} // namespace RecordingStartError
