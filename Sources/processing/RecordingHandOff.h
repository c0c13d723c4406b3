#pragma once

#include "context/AppContext.h"
#include "session/SessionIntent.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class ContextCaptureTask;

// What a stopped recording hands to the transcript pipeline.
struct RecordingHandOff {
    quint64 runID = 0;               // AppState::isCurrentRun(runID) until the run is cancelled
    std::optional<QString> filePath; // the WAV file; none when nothing usable was recorded
    std::optional<AppContext> capturedContext;
    std::shared_ptr<ContextCaptureTask> contextTask; // the collection still running at stop
    SessionIntent intent = SessionIntent::dictation();
};
