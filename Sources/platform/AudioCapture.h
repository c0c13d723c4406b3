#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Record streams of the sound server. Each stream is a connection of its own, made when
// it is opened, so a stream opened after the server has restarted reaches the new server.
class AudioCapture {
public:
    // The layout of the captured audio: interleaved samples of the source's own channels,
    // so that nothing is mixed before the app sees it (a server's own downmix may add
    // gain), at the rate asked for.
    struct Format {
        enum class Sample { int16, int32, float32 };
        Sample sample = Sample::float32;
        int sampleRate = 0;
        int channelCount = 0;
    };
    enum class Failure {
        openError,  // no sound server, or it refused the stream (no such source, no access)
        notRunning, // the stream was created but did not start
        lost        // a running stream ended: the server went away or the source was removed
    };
    // Called on the stream's own thread, never after the stream has been destroyed.
    struct Handlers {
        // Once, when the stream runs, with the format its audio comes in.
        std::function<void(const Format&, const QString& sourceDescription)> opened;
        // Each piece of captured audio, whole frames.
        std::function<void(QByteArray)> audio;
        // At most once: the stream could not be opened, or ended.
        std::function<void(Failure, const QString& detail)> failed;
    };
    class Stream {
    public:
        virtual ~Stream() = default; // closes the stream; no handler runs once it returns
    };

    virtual ~AudioCapture() = default;
    // Opens a record stream of the source with that name (empty: the server's default
    // source) at `sampleRate`; the server hands the audio over about every `fragmentMs`.
    // Returns at once; what follows comes through the handlers.
    virtual std::unique_ptr<Stream> open(const QByteArray& sourceName, int sampleRate, int fragmentMs,
                                         Handlers handlers) = 0;
};
