/*
 * Names the two ways a recording is triggered and converts them to and from stored text.
 */
#pragma once

#include <QString>

#include <optional>

// How a running recording was started and will be stopped.
enum class RecordingTriggerMode { hold, toggle };

namespace RecordingTriggerModes {
inline QString rawValue(RecordingTriggerMode mode)
{
    return mode == RecordingTriggerMode::hold ? QStringLiteral("hold") : QStringLiteral("toggle");
}

// The comparison is exact and case-sensitive, so the badge titles "Hold" and "Tap" are not
// accepted; unknown text gives none.
inline std::optional<RecordingTriggerMode> fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("hold"))
        return RecordingTriggerMode::hold;
    if (raw == QLatin1String("toggle"))
        return RecordingTriggerMode::toggle;
    return std::nullopt;
}

inline QString badgeTitle(RecordingTriggerMode mode)
{
    return mode == RecordingTriggerMode::hold ? QStringLiteral("Hold") : QStringLiteral("Tap");
}
} // namespace RecordingTriggerModes
