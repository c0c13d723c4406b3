#pragma once

#include "audio/AudioRecorderError.h"

#include <QString>

#include <optional>

// The worded error of a recording that could not start. Pure; any thread.
namespace RecordingStartError {

QString formattedRecordingStartError(const AudioRecorderError& error);
// A start failure that is not the recorder's own: its description and, for an
// operating-system status error, its code.
QString formattedRecordingStartError(const QString& localizedDescription, std::optional<qint64> systemStatusCode);

} // namespace RecordingStartError
