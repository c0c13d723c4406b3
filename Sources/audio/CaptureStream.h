#pragma once

#include "audio/PcmBuffer.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>

#include <chrono>
#include <functional>
#include <memory>

// One record stream of the sound server, on a thread of its own. Qt 6.4's QAudioSource
// blocks inside start() for as long as the source is suspended or stuck, and its thread
// is then stuck with it; so no other thread ever waits on this one. The owner only posts
// to it, and what the stream has to say comes back through the handlers, called on the
// stream's thread.
//
// Destroying the handle severs the handlers (no call reaches the owner once the
// destructor has returned) and closes the stream: the source is stopped and the thread
// ends and frees itself as soon as it is free again, which for a stuck start is whenever
// the sound server lets go. An application that quits while a start is still stuck
// ends without the sound library's shutdown, which would abort under that start.
class CaptureStream {
public:
    enum class Outcome {
        running,   // the source runs and delivers into the buffers handler
        openError, // the sound server could not open the source
        notRunning // the source did not enter the running state
    };
    struct Handlers {
        // Each fixed-size buffer of captured audio.
        std::function<void(PcmBuffer)> buffer;
        // Once, when start() has returned.
        std::function<void(Outcome)> started;
        // A running source stopped with this error.
        std::function<void(QAudio::Error)> stoppedWithError;
        // Once after drain(): the audio up to its stop has been handed to `buffer`, and
        // the source is stopped.
        std::function<void()> drained;
    };

    CaptureStream(const QAudioDevice& device, const QAudioFormat& format, int bufferBytes, int framesPerBuffer,
                  Handlers handlers);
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
    // ended. For the quit only: the sound server's library must not be left with a
    // running stream at exit. False when the thread did not end in time (it is then left
    // to end on its own).
    static bool waitUntilClosed(std::unique_ptr<CaptureStream> stream, int timeoutMs);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
