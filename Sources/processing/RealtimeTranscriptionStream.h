#pragma once

#include "cloud/CloudResult.h"

#include <QString>

// The live stream of one dictation to a realtime transcription socket, as the pipeline
// sees it once the recording has stopped. Main thread only.
class RealtimeTranscriptionStream {
public:
    virtual ~RealtimeTranscriptionStream() = default;
    // Commits the audio sent so far and delivers the stream's final text (possibly empty),
    // or why there is none. The completion runs later on the main thread, exactly once,
    // unless the stream is destroyed first. There is no time limit of its own.
    virtual void commitAndAwaitFinal(CloudCompletion<QString> completion) = 0;
    // Closes the stream at once; a pending commitAndAwaitFinal then completes with a
    // cancellation. Safe to call more than once.
    virtual void cancel() = 0;
};
