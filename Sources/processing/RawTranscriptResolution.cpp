/*
 * Chooses between two sources for one text: the live stream is awaited first, and the upload runs
 * when there is no stream or the stream reports an error that is not a cancellation. Stream
 * failures are swallowed here, so the caller sees a text, a cancellation or the upload's own
 * result.
 */
#include "processing/RawTranscriptResolution.h"

#include "cloud/TranscriptionService.h"
#include "platform/PostToOwner.h"
#include "processing/RealtimeTranscriptionStream.h"

#include <QPointer>

namespace RawTranscriptResolution {

CloudFailure cancellationError()
{
    return URLLoadingError(URLLoadingError::Code::cancelled);
}

namespace {

void upload(TranscriptionService& service, const Upload& upload, CloudCompletion<QString> completion)
{
    service.transcribe(upload.filePath, upload.contextSummary, upload.sourceApp, upload.customVocabulary,
                       upload.stylePromptModifier, std::move(completion));
}

void later(QObject* context, std::function<void()> work)
{
    postToOwner(context, std::move(work));
}

} // namespace

void resolve(RealtimeTranscriptionStream* stream, TranscriptionService& service, const Upload& request,
             std::function<bool()> isCancelled, QObject* context, CloudCompletion<QString> completion)
{
    // Without a stream, `isCancelled` is not asked; cancelling is then left to the service.
    if (!stream) {
        upload(service, request, std::move(completion));
        return;
    }
    if (isCancelled()) {
        later(context, [completion] { completion(cancellationError()); });
        return;
    }
    // The stream may answer after `context` is gone. The guard then reads null and the result is
    // dropped before the service pointer or the completion is touched.
    QPointer<QObject> guard(context);
    TranscriptionService* servicePtr = &service;
    stream->commitAndAwaitFinal(
        [guard, servicePtr, request, isCancelled, completion](CloudResult<QString> result) mutable {
            if (!guard)
                return;
            if (result.ok()) {
                completion(std::move(result));
                return;
            }
            // A cancelled run always ends as a cancellation, never as the stream's error.
            if (result.failure().isCancellation() || isCancelled()) {
                completion(cancellationError());
                return;
            }
            // The stream's own failure is not the user's concern: the upload takes over.
            upload(*servicePtr, request, std::move(completion));
        });
}

} // namespace RawTranscriptResolution
