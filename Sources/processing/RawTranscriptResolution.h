#pragma once

#include "cloud/CloudResult.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class RealtimeTranscriptionStream;
class TranscriptionService;

// Obtains the raw text of one dictation: the live stream's final text where a stream
// ran, else (and silently, whenever the stream fails) the upload of the recording.
namespace RawTranscriptResolution {

struct Upload {
    QString filePath;
    QString contextSummary;
    std::optional<QString> sourceApp;
    QString customVocabulary;
    QString stylePromptModifier;
};

// A cancellation, as the upload reports one.
CloudFailure cancellationError();

// Main thread. `isCancelled` is asked before the stream is awaited and again before a
// fall-back upload; a cancelled run fails with cancellationError(). The completion runs
// later on the main thread, once, while `context` exists. The stream and the service
// must outlive the call's completion (the caller cancels both to cut it short).
void resolve(RealtimeTranscriptionStream* stream, TranscriptionService& service, const Upload& upload,
             std::function<bool()> isCancelled, QObject* context, CloudCompletion<QString> completion);

} // namespace RawTranscriptResolution
