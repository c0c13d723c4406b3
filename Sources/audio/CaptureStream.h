#pragma once

#include "audio/PcmBuffer.h"
#include "platform/AudioCapture.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// One record stream of the sound server, handled on a thread of its own. No other thread
// ever waits on this one: the owner only posts to it, and what the stream has to say
// comes back through the handlers, called on the stream's thread. Each stream opens its
// own connection to the sound server, so a server that restarted since the last
// recording is reached anew.
//
// Destroying the handle severs the handlers (no call reaches the owner once the
// destructor has returned) and closes the stream: the thread ends and frees itself as
// soon as it is free again.
class CaptureStream {
public:
    enum class Outcome {
        running,   // the source runs and delivers into the buffers handler
        openError, // no sound server, or it could not open the source
        notRunning // the source did not enter the running state
    };
    struct Handlers {
        // Each fixed-size buffer of captured audio.
        std::function<void(PcmBuffer)> buffer;
        // Once, when start() has returned.
        std::function<void(Outcome)> started;
        // A running source stopped; why.
        std::function<void(const QString&)> stoppedWithError;
        // Once after drain(): the audio up to its stop has been handed to `buffer`, and
        // the source is stopped.
        std::function<void()> drained;
    };

    // Records from the source with that name (empty: the server's default source), which
    // the server hands over about every `fragmentMs`, in buffers of `bufferMs`. `capture`
    // must outlive the stream's start.
    CaptureStream(AudioCapture& capture, QByteArray sourceName, int fragmentMs, int bufferMs, Handlers handlers);
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Posts the start; returns at once.
    void start();

    // Posts the end of the audio at `stop`: the source goes on until what it captured up
    // to then has arrived from the sound server, at most `boundMs` more, and the last
    // partial buffer is handed on; then `drained`. Returns at once.
    void drain(std::chrono::steady_clock::time_point stop, int boundMs);

    // Waits, at most `timeoutMs`, until the stream's thread has stopped its source and
    // ended. For the quit only: no record stream is left running at exit. False when the
    // thread did not end in time (it is then left to end on its own).
    static bool waitUntilClosed(std::unique_ptr<CaptureStream> stream, int timeoutMs);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
